#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace Tamble {

// The desktop's notifications (org.freedesktop.Notifications on the session bus): the program's
// categories with their actions, posting a notification of a category, and the user's response.
// A notification server shows a notification when it is sent, so nothing is ever scheduled.
// Main thread.
class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    struct Action
    {
        QString identifier;
        QString title;
        bool operator==(const Action &) const = default;
    };
    struct Category
    {
        QString identifier;
        QList<Action> actions;
        bool operator==(const Category &) const = default;
    };
    struct Request
    {
        QString identifier; // the program's own, answered back with a response
        QString title;
        QString body;
        QString categoryIdentifier;
        QVariantMap userInfo; // kept here, handed back with the user's response
        bool operator==(const Request &) const = default;
    };
    // The action of clicking the notification itself.
    static constexpr const char *kDefaultActionIdentifier = "default";

    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);

    // Replaces every category.
    void setCategories(const QList<Category> &categories) { m_categories = categories; }
    const QList<Category> &categories() const { return m_categories; }

    // Sends the notification with the actions of its category (those of a category no longer
    // registered are left out) and returns at once: a server can take seconds to answer, or never
    // answer. False when there is no bus to send it on; `posted` tells how the server took it.
    bool post(const Request &request);

Q_SIGNALS:
    // The server showed the request's notification (`shown`), or refused it or never answered.
    void posted(const QString &requestIdentifier, bool shown);
    // The user chose an action of a notification this object posted (or clicked the notification:
    // `kDefaultActionIdentifier`).
    void responded(const QString &actionIdentifier, const QString &requestIdentifier, const QVariantMap &userInfo);

private Q_SLOTS:
    void onActionInvoked(uint serverID, const QString &actionKey);
    void onClosed(uint serverID, uint reason);

private:
    QDBusConnection m_bus;
    QList<Category> m_categories;
    struct Posted
    {
        QString identifier;
        QVariantMap userInfo;
    };
    QHash<uint, Posted> m_posted; // server id -> the request
    bool m_subscribed = false;
};

} // namespace Tamble
