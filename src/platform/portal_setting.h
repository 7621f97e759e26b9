#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

namespace Tamble {

// One value of the desktop's settings as the freedesktop settings portal publishes it
// ("org.freedesktop.portal.Settings": a namespace and a key), read and followed over a given bus.
// Main thread.
class PortalSetting : public QObject
{
    Q_OBJECT
public:
    PortalSetting(const QDBusConnection &bus, QString group, QString key, QObject *parent = nullptr);

    // The value now, waiting at most two seconds; none without a portal or such a setting.
    std::optional<QVariant> read() const;
    // The same without waiting: `answer` runs on this object's thread once the portal answered (or
    // failed to, within two seconds).
    void read(std::function<void(const std::optional<QVariant> &)> answer);
    // Follows the portal's announcements of this setting; a second call does nothing.
    void watch();

Q_SIGNALS:
    void changed(const QVariant &value);

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    QString m_group;
    QString m_key;
    bool m_watching = false;
};

} // namespace Tamble
