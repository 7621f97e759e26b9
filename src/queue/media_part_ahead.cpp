/*
 * Goes through the named files and folders until one name has a playable media type, then loads
 * the media part on a detached thread. The caller goes on at once and gets no handle to wait on or
 * result to check.
 */
#include "queue/media_part_ahead.h"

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

bool namesMedia(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const auto type = UTType::fromFilenameExtension(name.mid(dot + 1));
    return type && isPlayableMedia(*type);
}

bool holdsMedia(const QByteArray &folder)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(::opendir(folder.constData()), ::closedir);
    if (!entries)
        return false;
    int looked = 0;
    while (const dirent *entry = ::readdir(entries.get())) {
        // Every entry counts, "." and ".." and subfolders included, so the look ends at the 257th
        // entry whatever the first 256 were.
        if (++looked > kEntriesLooked)
            return false;
        if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && namesMedia(FileName::decode(entry->d_name)))
            return true;
    }
    return false;
}

} // namespace

void loadMediaPartAhead(const QList<QUrl> &files)
{
    bool media = false;
    for (const QUrl &file : files) {
        if (!file.isLocalFile())
            continue;
        const QString path = file.toLocalFile();
        const QByteArray encoded = FileName::encode(path);
        struct stat st {};
        if (::stat(encoded.constData(), &st) != 0)
            continue;
        // stat() followed any link, so the target decides which branch applies. Something neither
        // folder nor regular file, such as a pipe, gives false.
        media = S_ISDIR(st.st_mode) ? holdsMedia(encoded) : S_ISREG(st.st_mode) && namesMedia(path);
        if (media)
            break;
    }
    if (media)
        std::thread([] { (void)MediaPart::load(); }).detach();
}

} // namespace Tamble::CommandLine
