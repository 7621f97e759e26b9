#include "platform/power_mode.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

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

// A bus of the test's own.
class PrivateBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("power-mode-test")));
        ASSERT_TRUE(m_bus->isConnected());
    }
    void TearDown() override
    {
        if (m_bus)
            QDBusConnection::disconnectFromBus(QStringLiteral("power-mode-test"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace

TEST_F(PrivateBus, PowerSaverProfileIsLowPowerMode)
{
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(*m_bus)) << "no service on the bus";

    PowerProfiles service;
    ASSERT_TRUE(m_bus->registerObject(QStringLiteral("/net/hadess/PowerProfiles"), &service,
                                      QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(m_bus->registerService(QStringLiteral("net.hadess.PowerProfiles")));
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(*m_bus));
    service.profile = QStringLiteral("power-saver");
    EXPECT_TRUE(PowerMode::isLowPowerModeEnabled(*m_bus));
    service.profile = QStringLiteral("performance");
    EXPECT_FALSE(PowerMode::isLowPowerModeEnabled(*m_bus));
}

#include "power_mode_test.moc"
