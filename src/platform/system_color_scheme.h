#pragma once

#include "platform/portal_setting.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace Tamble {

// The desktop's light or dark preference as the freedesktop settings portal publishes it
// ("org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light). Main thread.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    enum class Preference { none, dark, light };

    // Over the session bus.
    static SystemColorScheme &shared();
    explicit SystemColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // The portal's answer, read at once; none without a portal or an answer it understands.
    std::optional<Preference> read() const;
    // Listens for the portal's changes; a second call does nothing.
    void watch();

Q_SIGNALS:
    void changed(Tamble::SystemColorScheme::Preference preference);

private:
    PortalSetting m_setting;
};

} // namespace Tamble
