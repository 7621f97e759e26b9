#include "queue/relay/container_relay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble {
namespace {

// A request names a handful of paths; anything near this size was not written by the helper.
constexpr qint64 kMaxRequestBytes = 4 * 1024 * 1024;

QString requestsFolder(const QString &container)
{
    return QDir(container).filePath(QString::fromLatin1(ConvertRequest::kFolderName));
}

// The bytes of a plain file, read without following a link and without waiting on a pipe: the
// folder is written from outside, and a FIFO or device under a ".json" name must not stall the
// program or reach beyond the folder.
std::optional<QByteArray> readPlainFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRequestBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            done += n;
        }
        if (!failed) {
            bytes.truncate(done);
            out = bytes;
        }
    }
    ::close(fd);
    return out;
}

QStringList requestNames(const QString &container)
{
    return QDir(requestsFolder(container))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

bool writePresetManifest(qint64 version, const QList<PresetManifest::Entry> &entries,
                         const std::optional<QString> &container)
{
    if (!container)
        return false;
    const QByteArray bytes = PresetManifest{version, entries}.encode();
    if (bytes.isEmpty())
        return false;
    QSaveFile file(QDir(*container).filePath(QString::fromLatin1(PresetManifest::kFileName)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void removePresetManifest(const std::optional<QString> &container)
{
    if (!container)
        return;
    QFile::remove(QDir(*container).filePath(QString::fromLatin1(PresetManifest::kFileName)));
}

QList<ConvertRequest> takeConvertRequests(const std::optional<QString> &container)
{
    if (!container)
        return {};
    const QString folder = requestsFolder(*container);
    QList<ConvertRequest> kept;
    for (const QString &name : requestNames(*container)) {
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        const QString path = QDir(folder).filePath(name);
        if (const auto bytes = readPlainFile(path)) {
            auto request = ConvertRequest::decode(*bytes);
            if (request && request->version == ConvertRequest::kVersion)
                kept.append(std::move(*request));
        }
        // unlink removes a link itself, never what it points to.
        ::unlink(QFile::encodeName(path).constData());
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ConvertRequest &a, const ConvertRequest &b) { return a.createdAt < b.createdAt; });
    return kept;
}

bool hasPendingFinderRequests(const std::optional<QString> &container)
{
    if (!container)
        return false;
    const QStringList names = requestNames(*container);
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QString &name) { return name.endsWith(QLatin1String(".json")); });
}

} // namespace Tamble
