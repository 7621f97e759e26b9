#include "queue/relay/container_relay.h"

#include "platform/file_ops.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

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

// Entries that could be neither deleted nor moved aside, by path, device, inode and change time:
// passed over from then on, also after a restart, so that they are neither served again nor taken
// for waiting requests, while a new request under the same name (another inode or change time)
// still counts. Kept in a small file in the data folder; only when that cannot be written are they
// remembered for the rest of the process alone.
struct PassedOver
{
    std::mutex lock;
    QHash<QString, QString> unsaved; // path to identity
};

PassedOver &passedOver()
{
    static PassedOver entries;
    return entries;
}

QString passedOverFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Tamble/Requests/passed-over.json");
}

// What tells this entry from a later one at the same path.
std::optional<QString> entryIdentity(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return QStringLiteral("%1:%2:%3.%4").arg(st.st_dev).arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec);
}

// The saved entries, path to identity. A file that is not a small plain file reads as none.
QHash<QString, QString> readPassedOver()
{
    QHash<QString, QString> entries;
    const auto bytes = FileOps::readRegularFile(passedOverFile(), kMaxRequestBytes, false);
    if (!bytes)
        return entries;
    for (const QJsonValue &value : QJsonDocument::fromJson(*bytes).array()) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QLatin1String("path")).toString();
        const QString identity = entry.value(QLatin1String("identity")).toString();
        if (!path.isEmpty() && !identity.isEmpty())
            entries.insert(path, identity);
    }
    return entries;
}

bool writePassedOver(const QHash<QString, QString> &entries)
{
    QJsonArray array;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        array.append(QJsonObject{{QStringLiteral("path"), it.key()}, {QStringLiteral("identity"), it.value()}});
    const QString file = passedOverFile();
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool isStuck(const QString &path)
{
    const auto identity = entryIdentity(path);
    if (!identity)
        return false;
    PassedOver &state = passedOver();
    std::lock_guard locker(state.lock);
    return state.unsaved.value(path) == *identity || readPassedOver().value(path) == *identity;
}

void passOver(const QString &path)
{
    const auto identity = entryIdentity(path);
    if (!identity)
        return;
    PassedOver &state = passedOver();
    std::lock_guard locker(state.lock);
    QHash<QString, QString> entries = readPassedOver();
    // Entries that are gone or were replaced since are forgotten, so the list stays as small as
    // what is stuck now.
    for (auto it = entries.begin(); it != entries.end();) {
        if (entryIdentity(it.key()) != it.value())
            it = entries.erase(it);
        else
            ++it;
    }
    entries.insert(path, *identity);
    if (!writePassedOver(entries))
        state.unsaved.insert(path, *identity);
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
    passOver(path);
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
