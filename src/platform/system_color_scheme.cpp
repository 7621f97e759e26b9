/*
 * Turns a raw desktop portal setting into a typed light or dark preference. Direct reads and
 * change signals go through the same conversion, so both accept the same values. Change signals
 * depend on watch() being called.
 */
#include "platform/system_color_scheme.h"

namespace Tamble {
namespace {

std::optional<SystemColorScheme::Preference> preferenceOf(const QVariant &value)
{
    bool ok = false;
    const uint code = value.toUInt(&ok);
    // A value that is not a number converts to 0, which would otherwise pass for "no preference".
    if (!ok)
        return std::nullopt;
    switch (code) {
    case 0: return SystemColorScheme::Preference::none;
    case 1: return SystemColorScheme::Preference::dark;
    case 2: return SystemColorScheme::Preference::light;
    default: return std::nullopt;
    }
}

} // namespace

SystemColorScheme &SystemColorScheme::shared()
{
    // Created on first use and never deleted, so its destructor does not run during exit.
    static SystemColorScheme *instance = new SystemColorScheme(QDBusConnection::sessionBus());
    return *instance;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_setting(bus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), this)
{
    connect(&m_setting, &PortalSetting::changed, this, [this](const QVariant &value) {
        if (const auto preference = preferenceOf(value))
            Q_EMIT changed(*preference);
    });
}

std::optional<SystemColorScheme::Preference> SystemColorScheme::read() const
{
    const auto value = m_setting.read();
    return value ? preferenceOf(*value) : std::nullopt;
}

void SystemColorScheme::watch()
{
    m_setting.watch();
}

} // namespace Tamble
