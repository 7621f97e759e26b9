/*
 * Judges the named files and folder entries by extension, gathers the needs for media and images
 * in one Named, then starts a detached thread for each need found. The search ends early once both
 * flags are set. The image thread alone leaves a future behind, which the destructor waits on.
 */
#include "queue/libraries_ahead.h"

#include "pipelines/image/image_library.h"
#include "pipelines/media_part.h"
#include "platform/file_name.h"
#include "shared/playable_media.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

namespace Tamble::CommandLine {
namespace {

// A folder's first entries are looked at, no more: a large folder is not read twice.
constexpr int kEntriesLooked = 256;

struct Named
{
    bool media = false;
    bool image = false;

    bool all() const { return media && image; }
};

void look(QStringView name, Named &named)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // -1 means no dot, and 0 a name such as ".png" that is all extension. "a.tar.gz" is judged by
    // "gz".
    if (dot <= 0)
        return;
    const auto type = UTType::fromFilenameExtension(name.mid(dot + 1));
    if (!type)
        return;
    // Flags are raised and never lowered, so findings add up over several names and folders.
    named.media = named.media || isPlayableMedia(*type);
    named.image = named.image || type->conforms(UTType::image());
}

void lookInto(const QByteArray &folder, Named &named)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(::opendir(folder.constData()), ::closedir);
    if (!entries)
        return;
    int looked = 0;
    while (const dirent *entry = ::readdir(entries.get())) {
        if (++looked > kEntriesLooked || named.all())
            return;
        // Some file systems report no entry type, so DT_UNKNOWN is judged by name too.
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
            look(FileName::decode(entry->d_name), named);
    }
}

} // namespace

LibrariesAhead::LibrariesAhead(const QList<QUrl> &files)
{
    Named named;
    for (const QUrl &file : files) {
        if (named.all())
            break;
        if (!file.isLocalFile())
            continue;
        const QString path = file.toLocalFile();
        const QByteArray encoded = FileName::encode(path);
        struct stat st {};
        if (::stat(encoded.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            lookInto(encoded, named);
        else if (S_ISREG(st.st_mode))
            look(path, named);
    }
    if (named.media)
        std::thread([] { (void)MediaPart::load(); }).detach();
    if (named.image) {
        // The promise moves into the thread and lives as long as it does. A future got from a
        // promise does not block when destroyed, so the destructor has to wait explicitly.
        std::promise<void> started;
        m_imageLibrary = started.get_future();
        std::thread([started = std::move(started)]() mutable {
            (void)ImageLibrary::start();
            started.set_value();
        }).detach();
    }
}

LibrariesAhead::~LibrariesAhead()
{
    // Without an image the future has no state, and waiting on it would be undefined.
    if (m_imageLibrary.valid())
        m_imageLibrary.wait_for(kImageLibraryWait);
}

} // namespace Tamble::CommandLine
