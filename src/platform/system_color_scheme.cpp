#include "platform/system_color_scheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace Tamble {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read wraps the value in one variant more than SettingChanged does; either unwraps here.
std::optional<SystemColorScheme::Preference> preferenceOf(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint code = value.toUInt(&ok);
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
    static SystemColorScheme *instance = new SystemColorScheme(QDBusConnection::sessionBus());
    return *instance;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

std::optional<SystemColorScheme::Preference> SystemColorScheme::read() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return preferenceOf(reply.arguments().constFirst());
}

void SystemColorScheme::watch()
{
    if (m_watching || !m_bus.isConnected())
        return;
    m_watching = m_bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kGroup || key != kKey)
        return;
    if (const auto preference = preferenceOf(value.variant()))
        Q_EMIT changed(*preference);
}

} // namespace Tamble
