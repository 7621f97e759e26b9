#pragma once
// A session bus of the test's own (dbus-daemon). The stand-in services live on the program's own
// connection: calls to a name the calling thread owns are answered locally, without a deadlock.
// The bus starts none of the machine's services for a name nobody owns (a desktop's
// accessibility bus, portal or keyring would answer in place of the stand-ins otherwise).

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace Tamble::Testing {

// The daemon alone, for fixtures that have a base of their own.
class BusDaemon
{
public:
    BusDaemon() = default;
    BusDaemon(const BusDaemon &) = delete;
    BusDaemon &operator=(const BusDaemon &) = delete;
    ~BusDaemon() { stop(); }

    // False when no daemon could be started (`available()` tells whether one is installed).
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }
    bool start()
    {
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!m_folder.isValid() || !config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    // A connection of its own under that name, as another process would have.
    QDBusConnection connect(const QString &name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    void stop()
    {
        for (const QString &name : std::exchange(m_names, {}))
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
    const QString &address() const { return m_address; }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

class PrivateBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!BusDaemon::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(m_bus.start());
        m_address = m_bus.address();
        m_program = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("test-program")));
        ASSERT_TRUE(m_program->isConnected());
    }
    void TearDown() override
    {
        m_program.reset();
        m_bus.stop();
    }

    // The program's side.
    QDBusConnection &program() { return *m_program; }
    // The desktop's side: stand-in services and listeners.
    QDBusConnection &desktop() { return *m_program; }
    // The bus's address, for a stand-in that needs a connection of its own (one that answers
    // through the bus, as another process would).
    const QString &address() const { return m_address; }

    BusDaemon m_bus;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_program;
};

} // namespace Tamble::Testing
