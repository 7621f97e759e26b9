#include "platform/file_manager.h"

#include "platform/file_name.h"

#include <QDBusMessage>
#include <QStringList>

namespace Tamble::FileManager {

bool showItems(const QDBusConnection &bus, const QList<QUrl> &files)
{
    if (!bus.isConnected() || files.isEmpty())
        return false;
    QStringList uris;
    for (const QUrl &file : files)
        uris.append((file.isLocalFile() ? FileName::outsideURL(file.toLocalFile()) : file).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace Tamble::FileManager
