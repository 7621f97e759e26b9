/*
 * Checks that low power mode follows the profile a service publishes on a private bus, with the
 * test playing that service on the same connection it asks through.
 */
#include "platform/power_mode.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// The power profiles service as it answers on the bus: one property.
class PowerProfiles : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.hadess.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)

public:
    QString activeProfile() const { return profile; }
    QString profile = QStringLiteral("balanced");
};

using PowerModeOnBus = Testing::PrivateBus;

} // namespace

TEST_F(PowerModeOnBus, PowerSaverProfileIsLowPowerMode)
{
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(program())) << "no service on the bus";

    PowerProfiles service;
    // The object goes up before the name is claimed, so whoever finds the name finds the property
    // too. Without the export flag the property would not be readable over the bus.
    ASSERT_TRUE(program().registerObject(QStringLiteral("/net/hadess/PowerProfiles"), &service,
                                      QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(program().registerService(QStringLiteral("net.hadess.PowerProfiles")));
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(program()));
    // No change signal goes out, so an answer remembered from the previous call would fail here.
    service.profile = QStringLiteral("power-saver");
    EXPECT_TRUE(PowerMode::isLowPowerModeEnabled(program()));
    service.profile = QStringLiteral("performance");
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(program()));
}

#include "power_mode_test.moc"
