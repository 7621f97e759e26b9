/*
 * Asks the power profiles service over D-Bus for its active profile. The overload without a bus
 * passes the system bus to the other one, which tries the service's names in table order and lets
 * the first usable reply decide. Failures read as false, so callers cannot tell them from a normal
 * profile.
 */
#include "platform/power_mode.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace Tamble::PowerMode {
namespace {

// The service under its current name and under the name it had before it joined UPower.
struct Service
{
    const char *name;
    const char *path;
    const char *interface;
};
constexpr Service kServices[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
};

// A slow bus must not hold up a conversion.
constexpr int kTimeoutMs = 250;

} // namespace

bool isLowPowerModeEnabled(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    for (const Service &service : kServices) {
        // Checked first because a call to a name without an owner can make the bus try to start
        // that service.
        if (!bus.interface()->isServiceRegistered(QString::fromLatin1(service.name)).value())
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service.name), QString::fromLatin1(service.path),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QString::fromLatin1(service.interface) << QStringLiteral("ActiveProfile");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
        // An error or a timeout also arrives as a message, so its type is checked before the next
        // name is tried.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        // Properties.Get wraps the value in a D-Bus variant, which has to be unwrapped before its
        // text can be compared.
        const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
        return value.toString() == u"power-saver";
    }
    return false;
}

bool isLowPowerModeEnabled()
{
    return isLowPowerModeEnabled(QDBusConnection::systemBus());
}

} // namespace Tamble::PowerMode
