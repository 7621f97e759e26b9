#include "recipes/source_file.h"

#include "pipelines/image/image_library.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/media/media_demuxers.h"
#include "pipelines/media/media_facts.h"
#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/file_name.h"
#include "platform/system_error.h"
#include "recipes/failure_cause.h"
#include "recipes/image_formats.h"
#include "recipes/input_kinds.h"
#include "shared/playable_media.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

namespace Tamble {
namespace {

QString lastPathComponent(const QUrl &url)
{
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    return name.isEmpty() ? url.fileName() : name;
}

// The root, the folders of the system itself at its top, and the kernel's pseudo file systems: a
// folder unit there would read the whole machine, or files that never end, and write a mirror tree
// beside them. A folder inside the system's own (say, of pictures the system ships) is no whole
// system and may be given.
bool isSystemFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? path : canonical;
    static const QSet<QString> wholeSystem = [] {
        QSet<QString> folders{QStringLiteral("/")};
        for (const char *top : {"bin", "boot", "etc", "lib", "lib32", "lib64", "libx32", "opt", "run", "sbin", "snap",
                                "srv", "usr", "var"})
            folders.insert(QStringLiteral("/") + QString::fromLatin1(top));
        for (const char *system : {"bin", "etc", "games", "include", "lib", "lib32", "lib64", "libexec", "libx32",
                                   "local", "sbin", "share", "src"})
            folders.insert(QStringLiteral("/usr/") + QString::fromLatin1(system));
        for (const char *system : {"backups", "cache", "lib", "local", "log", "mail", "opt", "spool"})
            folders.insert(QStringLiteral("/var/") + QString::fromLatin1(system));
        return folders;
    }();
    if (wholeSystem.contains(folder))
        return true;
    for (const char *pseudo : {"/proc", "/sys", "/dev"}) {
        const QString root = QString::fromLatin1(pseudo);
        if (folder == root || folder.startsWith(root + u'/'))
            return true;
    }
    return false;
}

} // namespace

IntakeResult SourceFile::inspect(const QUrl &url)
{
    const auto reject = [&url](SkipReason reason, qint64 size) { return IntakeResult::rejected(url, std::move(reason), size); };

    struct stat st {};
    if (!url.isLocalFile())
        return reject(SkipReason::ioFailure(lastPathComponent(url)), 0);
    if (::lstat(FileName::encode(url.toLocalFile()).constData(), &st) != 0)
        return reject(SkipReason::classify(SystemError::posix(errno), url.toLocalFile()), 0);
    // A symbolic link is judged by what it points to; the source keeps the link's URL, so outputs
    // go beside the link. A link that leads nowhere is skipped as unreadable.
    QString path = url.toLocalFile();
    QUrl judged = url;
    if (S_ISLNK(st.st_mode)) {
        // A link to nothing, or into a loop of links, leads to no file: the file is not there.
        if (::stat(FileName::encode(path).constData(), &st) != 0) {
            const int error = errno;
            if (error == ELOOP || error == ENOENT || error == ENOTDIR)
                return reject(SkipReason::destinationUnavailable(), 0);
            return reject(SkipReason::classify(SystemError::posix(error), path), 0);
        }
        const QString target = FileName::canonical(path);
        if (target.isEmpty())
            return reject(SkipReason::destinationUnavailable(), 0);
        path = target;
        judged = QUrl::fromLocalFile(target);
    }

    // A folder is for the caller to scan, unless it is the whole system or a pseudo file system.
    if (S_ISDIR(st.st_mode)) {
        if (isSystemFolder(path))
            return reject(SkipReason::systemFolder(), 0);
        return IntakeResult::directory(url);
    }

    // Only files report a size; pipes, sockets and devices have none worth the name.
    const bool hasSize = S_ISREG(st.st_mode);
    const qint64 size = hasSize ? qint64(st.st_size) : 0;
    if (hasSize && size > kAnyFileCap)
        return reject(SkipReason::tooLarge(size), size);

    // Anything that is not a file (a pipe, a socket, a device) is never opened, since opening
    // one can block for good, and its name tells nothing of what it holds: it has no type.
    if (!hasSize)
        return reject(SkipReason::unsupportedType(QString()), 0);
    // The content type and the kind it makes. A file whose name and contents say nothing (the
    // bare data type) has no content type and goes by its extension, empty when it has none.
    // The file's state is known: a regular file, not a link (a link's target was taken above).
    std::optional<UTType> type = UTType::forRegularFile(path);
    if (type && *type == UTType::data())
        type.reset();
    if (!type)
        return reject(SkipReason::unsupportedType(QFileInfo(path).suffix()), size);
    std::optional<InputKind> kind = classifyInputKind(*type);
    if (!kind)
        return reject(SkipReason::unsupportedType(type->identifier()), size);

    // The size cap of the kind; a video container that holds sound alone is audio.
    qint64 cap = kAnyFileCap;
    switch (*kind) {
    case InputKind::image:
    case InputKind::pdf:
        cap = kImageAndPDFCap;
        break;
    case InputKind::audio:
        cap = kAudioCap;
        break;
    case InputKind::video:
        if (const auto tracks = MediaFacts::countContainerTracks(judged); tracks && tracks->video == 0 && tracks->sound >= 1) {
            kind = InputKind::audio;
            cap = kAudioCap;
        }
        break;
    }
    if (size > cap)
        return reject(SkipReason::tooLarge(size), size);

    // Whether the kind's decoder takes it.
    switch (*kind) {
    case InputKind::image:
        if (!isReadableImageType(*type))
            return reject(SkipReason::unsupportedType(type->identifier()), size);
        // The header is read once: whether a decoder takes the file, and how many pixels it has.
        if (const auto header = ImageLibrary::readHeader(path, type->conforms(UTType::rawImage()), st); !header) {
            return reject(FailureCause::reading(path).value_or(SkipReason::corruptSource()), size);
        } else if (qint64(header->width) * qint64(header->height) > ImagePipeline::maxSourcePixels) {
            // A valid picture with more pixels than the pipeline decodes is too large, not damaged;
            // what is told is its pixels, as its file may well be small.
            return reject(SkipReason::tooManyPixels(qint64(header->width) * qint64(header->height)), size);
        }
        break;
    case InputKind::pdf:
        if (PDFPipeline::documentAccess(judged) == PDFPipeline::DocumentAccess::locked)
            return reject(SkipReason::encryptedPDF(), size);
        if (const auto reason = PDFPipeline::preflight(judged))
            return reject(*reason, size);
        break;
    case InputKind::video:
    case InputKind::audio:
        if (!isPlayableMedia(*type) || !MediaDemuxers::canOpen(*type))
            return reject(SkipReason::unsupportedType(type->identifier()), size);
        // An empty file holds no sound or picture at all.
        if (size == 0)
            return reject(SkipReason::corruptSource(), size);
        break;
    }

    // A source. A sound-only video container keeps its own type. The time is kept in UTC: a local
    // time asks the time zone, which every thread looking at files at once waits its turn for;
    // the outputs' names turn it into the local date.
    const QDateTime modifiedAt =
        QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
    return IntakeResult::accepted(SourceFile{url, *type, *kind, size, modifiedAt});
}

} // namespace Tamble
