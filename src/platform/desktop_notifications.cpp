/*
 * Sends notifications over D-Bus without blocking and matches the server's later signals to the
 * requests they came from. post() subscribes on its first connected call and sends the message; a
 * successful reply brings the server's id, under which the request's identifier and user info are
 * kept in m_posted. The signals carry only that id, so the slots look it up there: an action emits
 * responded(), a close drops the entry.
 */
#include "platform/desktop_notifications.h"

#include "platform/bundle_info.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace Tamble {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool DesktopNotifications::post(const Request &request)
{
    // False here means no posted() follows; after true it is emitted once the call finishes, also
    // on failure.
    if (!m_bus.isConnected())
        return false;
    if (!m_subscribed) {
        // The empty service name accepts the signal from whichever process sends it on this path
        // and interface.
        m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onClosed(uint, uint)));
        m_subscribed = true;
    }
    // Actions are pairs of key and title; "default" is what a click on the notification invokes.
    QStringList actions{QString::fromLatin1(kDefaultActionIdentifier), QString()};
    for (const Category &category : m_categories) {
        if (category.identifier != request.categoryIdentifier)
            continue;
        for (const Action &action : category.actions)
            actions << action.identifier << action.title;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), BundleInfo::bundleIdentifier());
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));

    // Notify is typed, so the casts matter: uint(0) replaces no earlier notification, and int(-1)
    // leaves the expiry to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The icon is the program's, by its name in the icon theme (the desktop entry's name).
    call << BundleInfo::name() << uint(0) << BundleInfo::bundleIdentifier() << request.title << request.body << actions << hints
         << int(-1);
    // Never waits on the main thread: the answer comes back through the event loop.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    // The identifier and user info are copied into the lambda, as the request reference may be
    // gone when the reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = request.identifier, userInfo = request.userInfo](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                // An error, the 5000 ms timeout included, carries no id to keep.
                if (!reply.isError())
                    m_posted.insert(reply.value(), {identifier, userInfo});
                Q_EMIT posted(identifier, !reply.isError());
            });
    return true;
}

void DesktopNotifications::onActionInvoked(uint serverID, const QString &actionKey)
{
    const auto found = m_posted.constFind(serverID);
    if (found == m_posted.constEnd())
        return; // another program's notification
    Q_EMIT responded(actionKey, found->identifier, found->userInfo);
}

void DesktopNotifications::onClosed(uint serverID, uint)
{
    // An id this object never stored is not in the hash, so removing it does nothing.
    m_posted.remove(serverID);
}

} // namespace Tamble
