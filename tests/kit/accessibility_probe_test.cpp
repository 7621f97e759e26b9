#include "kit/accessibility_probe.h"

#include "platform/user_defaults.h"
#include "support/private_bus.h"

#include <QDBusAbstractAdaptor>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace LarkmoorKit;

namespace {

// The desktop's accessibility bus launcher: where the bus is, and whether assistive technologies
// are on.
class A11yBusLauncher : public QObject
{
    Q_OBJECT
public:
    QString address;
    bool enabled = false;
    bool screenReader = false;
};

class A11yBusAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit A11yBusAdaptor(A11yBusLauncher *launcher) : QDBusAbstractAdaptor(launcher), m_launcher(launcher) {}
public Q_SLOTS:
    QString GetAddress() { return m_launcher->address; }

private:
    A11yBusLauncher *m_launcher;
};

class A11yStatusAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled READ screenReaderEnabled)
public:
    explicit A11yStatusAdaptor(A11yBusLauncher *launcher) : QDBusAbstractAdaptor(launcher), m_launcher(launcher) {}
    bool isEnabled() const { return m_launcher->enabled; }
    bool screenReaderEnabled() const { return m_launcher->screenReader; }

private:
    A11yBusLauncher *m_launcher;
};

// The registry's root on the accessibility bus. It answers from a thread of its own, as another
// process would, while the probe waits for it.
class RegistryRoot : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.atspi.Accessible")
public:
    std::atomic<int> asked = 0;
public Q_SLOTS:
    uint GetRole()
    {
        ++asked;
        return 14; // the desktop frame
    }
};

class AccessibilityProbeTest : public Tamble::Testing::PrivateBus
{
protected:
    void SetUp() override
    {
        PrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_launcher.address = address();
        new A11yBusAdaptor(&m_launcher);
        new A11yStatusAdaptor(&m_launcher);
        m_registryThread.start();
        m_registry.moveToThread(&m_registryThread);
    }
    void TearDown() override
    {
        m_registryThread.quit();
        m_registryThread.wait();
        PrivateBus::TearDown();
    }
    void serveTheAccessibilityBus()
    {
        ASSERT_TRUE(desktop().registerObject(QStringLiteral("/org/a11y/bus"), &m_launcher, QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(desktop().registerService(QStringLiteral("org.a11y.Bus")));
    }
    void serveTheRegistry()
    {
        ASSERT_TRUE(desktop().registerObject(QStringLiteral("/org/a11y/atspi/accessible/root"), &m_registry,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop().registerService(QStringLiteral("org.a11y.atspi.Registry")));
    }

    QTemporaryDir m_folder;
    Tamble::UserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.conf"))};
    A11yBusLauncher m_launcher;
    QThread m_registryThread;
    RegistryRoot m_registry;
};

} // namespace

TEST_F(AccessibilityProbeTest, TheSessionsSwitchDecidesUntilAskedThenTheRegistryAnswers)
{
    AtSpiAccessibilitySystem system(program());
    // No accessibility bus at all: nothing is on, and asking changes nothing.
    EXPECT_EQ(system.assistiveTechnologies(), std::nullopt);
    EXPECT_EQ(system.registryAnswers(), std::nullopt);
    EXPECT_FALSE(AccessibilityProbe::isTrusted(system, m_defaults));

    serveTheAccessibilityBus();
    serveTheRegistry();
    EXPECT_EQ(system.assistiveTechnologies(), (AssistiveTechnologies{false, false}));
    // Switched off and never asked: no, without a look at the registry.
    EXPECT_FALSE(AccessibilityProbe::isTrusted(system, m_defaults));
    EXPECT_EQ(m_registry.asked, 0);
    EXPECT_FALSE(m_defaults.contains(QString::fromLatin1(AccessibilityProbe::kPromptedKey)));

    // Asked: the answer is still the switch's, and it is remembered that the question was put.
    EXPECT_FALSE(AccessibilityProbe::requestTrust(system, m_defaults));
    EXPECT_EQ(m_defaults.boolValue(QString::fromLatin1(AccessibilityProbe::kPromptedKey)), std::optional<bool>(true));
    // From then on the registry's live answer counts, though the switch is off.
    EXPECT_TRUE(AccessibilityProbe::isTrusted(system, m_defaults));
    EXPECT_EQ(m_registry.asked, 1);
    ASSERT_TRUE(desktop().unregisterService(QStringLiteral("org.a11y.atspi.Registry")));
    EXPECT_FALSE(AccessibilityProbe::isTrusted(system, m_defaults)) << "a registry that is gone does not answer";
}

TEST_F(AccessibilityProbeTest, AssistiveTechnologiesOnMakeTheProgramTrusted)
{
    serveTheAccessibilityBus();
    serveTheRegistry();
    AtSpiAccessibilitySystem system(program());
    const struct
    {
        bool enabled;
        bool screenReader;
    } cases[] = {{true, false}, {false, true}};
    for (const auto &c : cases) {
        m_defaults.remove(QString::fromLatin1(AccessibilityProbe::kPromptedKey));
        m_launcher.enabled = c.enabled;
        m_launcher.screenReader = c.screenReader;
        EXPECT_EQ(system.assistiveTechnologies(), (AssistiveTechnologies{c.enabled, c.screenReader}));
        EXPECT_TRUE(AccessibilityProbe::requestTrust(system, m_defaults));
        m_defaults.remove(QString::fromLatin1(AccessibilityProbe::kPromptedKey));
        // Found trusted: remembered as asked, and the registry confirms.
        EXPECT_TRUE(AccessibilityProbe::isTrusted(system, m_defaults));
        EXPECT_EQ(m_defaults.boolValue(QString::fromLatin1(AccessibilityProbe::kPromptedKey)), std::optional<bool>(true));
    }
    EXPECT_EQ(m_registry.asked, 2);
}

#include "accessibility_probe_test.moc"
