#include "platform/file_manager.h"

#include "platform/file_name.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace Tamble::FileManager {
namespace {

// Long enough for a file manager that starts on the call.
constexpr int kCallTimeoutMs = 25000;

QUrl folderOf(const QUrl &file)
{
    return FileName::outsideURL(QFileInfo(file.toLocalFile()).path());
}

} // namespace

QList<QUrl> firstOfEachFolder(const QList<QUrl> &files)
{
    // The file each folder lists first, by name as file managers sort ("img9" before "img10"), not
    // the first handed over: a run's outputs come in the order their jobs happened to end.
    QList<QUrl> first;
    QHash<QString, qsizetype> slotOfFolder;
    for (const QUrl &file : files) {
        const QString folder = file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toString();
        const auto found = slotOfFolder.constFind(folder);
        if (found == slotOfFolder.cend()) {
            slotOfFolder.insert(folder, first.size());
            first.append(file);
        } else if (QUrl &shown = first[*found]; FileName::naturalCompare(file.fileName(), shown.fileName()) < 0) {
            shown = file;
        }
    }
    return first;
}

void showItems(const QDBusConnection &bus, const QList<QUrl> &files, std::function<void(const QUrl &folder)> openFolder)
{
    if (files.isEmpty())
        return;
    const QList<QUrl> shown = firstOfEachFolder(files);
    // Without a file manager that selects them, each folder opens once, as it would have shown.
    const auto openEachFolder = [shown](const std::function<void(const QUrl &)> &open) {
        for (const QUrl &file : shown)
            open(folderOf(file));
    };
    if (!bus.isConnected()) {
        if (openFolder)
            openEachFolder(openFolder);
        return;
    }
    QStringList uris;
    for (const QUrl &file : shown)
        uris.append((file.isLocalFile() ? FileName::outsideURL(file.toLocalFile()) : file).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openEachFolder, openFolder = std::move(openFolder)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         if (!reply.isError() || !openFolder)
                             return;
                         // Unanswered is not refused: the file manager may still show them.
                         const QDBusError::ErrorType error = reply.error().type();
                         if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut)
                             return;
                         openEachFolder(openFolder);
                     });
}

} // namespace Tamble::FileManager
