#include "queue/relay/container_relay.h"

#include "platform/file_ops.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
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
    return FileOps::readRegularFile(path, kMaxRequestBytes, false);
}

// Entries that could be neither deleted nor moved aside, by name, device, inode and change time:
// passed over for the rest of the process, so that they are neither served again nor taken for
// waiting requests, while a new request under the same name still counts.
struct StuckEntries
{
    std::mutex lock;
    QSet<QString> keys;
};

StuckEntries &stuckEntries()
{
    static StuckEntries entries;
    return entries;
}

std::optional<QString> entryKey(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(path)
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

bool isStuck(const QString &path)
{
    const auto key = entryKey(path);
    StuckEntries &stuck = stuckEntries();
    std::lock_guard locker(stuck.lock);
    return key && stuck.keys.contains(*key);
}

// Deletes a taken entry; one that cannot be deleted (a folder under a request's name, a folder this
// user may not change) is renamed out of the way, else passed over from now on. Said once in the log.
void discardEntry(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    // unlink removes a link itself, never what it points to.
    if (::unlink(file.constData()) == 0 || errno == ENOENT)
        return;
    const int unlinkError = errno;
    const QString aside = path + QStringLiteral(".unusable");
    if (!FileOps::exists(aside) && ::rename(file.constData(), QFile::encodeName(aside).constData()) == 0) {
        qCWarning(Log::finder).noquote()
            << QStringLiteral("Moved aside a request that could not be deleted: %1").arg(QFileInfo(path).fileName());
        return;
    }
    if (const auto key = entryKey(path)) {
        StuckEntries &stuck = stuckEntries();
        std::lock_guard locker(stuck.lock);
        stuck.keys.insert(*key);
    }
    qCWarning(Log::finder).noquote() << QStringLiteral("Ignoring a request that can be neither deleted nor moved: %1 (%2)")
                                            .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(::strerror(unlinkError)));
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
        if (isStuck(path))
            continue;
        if (const auto bytes = readPlainFile(path)) {
            auto request = ConvertRequest::decode(*bytes);
            if (request && request->version == ConvertRequest::kVersion)
                kept.append(std::move(*request));
        }
        discardEntry(path);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ConvertRequest &a, const ConvertRequest &b) { return a.createdAt < b.createdAt; });
    return kept;
}

bool hasPendingFinderRequests(const std::optional<QString> &container)
{
    if (!container)
        return false;
    // Only what a take would consume: plain files under a request's name, in a folder whose
    // entries can be deleted, and not passed over already. Anything else would keep the window
    // hidden for a request that never comes.
    const QString folder = requestsFolder(*container);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return false;
    const QStringList names = requestNames(*container);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        if (!name.endsWith(QLatin1String(".json")))
            return false;
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && !isStuck(path);
    });
}

} // namespace Tamble
