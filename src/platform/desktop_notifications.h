#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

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
        bool operator==(const Request &) const = default;
    };
    // The action of clicking the notification itself.
    static constexpr const char *kDefaultActionIdentifier = "default";

    // Over the session bus (none when the process has none).
    static DesktopNotifications &shared();
    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);

    // Replaces every category.
    void setCategories(const QList<Category> &categories) { m_categories = categories; }
    const QList<Category> &categories() const { return m_categories; }

    // Whether a notification server answers.
    bool serverAvailable() const;
    // Sends the notification with the actions of its category (those of a category no longer
    // registered are left out); false when no server took it.
    bool post(const Request &request);

Q_SIGNALS:
    // The user chose an action of a notification this object posted (or clicked the notification:
    // `kDefaultActionIdentifier`).
    void responded(const QString &actionIdentifier, const QString &requestIdentifier);

private Q_SLOTS:
    void onActionInvoked(uint serverID, const QString &actionKey);
    void onClosed(uint serverID, uint reason);

private:
    QDBusConnection m_bus;
    QList<Category> m_categories;
    QHash<uint, QString> m_posted; // server id -> request identifier
    bool m_subscribed = false;
};

} // namespace Tamble
