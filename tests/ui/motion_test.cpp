#include "support/private_bus.h"
#include "support/test_support.h"
#include "ui/motion.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// org.freedesktop.portal.Settings with GNOME's animation switch.
class AnimationsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    bool animations = true;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != u"org.gnome.desktop.interface" || key != u"enable-animations")
            return QDBusVariant(QString());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

public:
    // Sets a value and announces it, as the desktop's settings do.
    void change(const QString &group, const QString &key, bool value)
    {
        if (group == u"org.gnome.desktop.interface" && key == u"enable-animations")
            animations = value;
        Q_EMIT SettingChanged(group, key, QDBusVariant(value));
    }
};

// Counts the portal's announcements as the program's connection receives them: once it has one,
// every receiver of the program has had the ones before.
class Announcements : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void received(const QString &, const QString &, const QDBusVariant &) { ++count; }
};

class MotionTest : public Testing::PrivateBus
{
protected:
    void listen()
    {
        ASSERT_TRUE(program().connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                                      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"),
                                      &m_announcements, SLOT(received(QString, QString, QDBusVariant))));
    }
    // Announces a change and waits until the program has received it.
    void announce(const QString &group, const QString &key, bool value)
    {
        const int before = m_announcements.count;
        m_portal.change(group, key, value);
        ASSERT_TRUE(Testing::waitUntil([&] { return m_announcements.count > before; }));
    }

    void servePortal()
    {
        ASSERT_TRUE(desktop().registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(desktop().registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    AnimationsPortal m_portal;
    Announcements m_announcements;
};

const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

} // namespace

TEST_F(MotionTest, ReducedMotionFollowsTheDesktopWhileTheProgramRuns)
{
    m_portal.animations = false;
    servePortal();
    Motion motion(program());
    ASSERT_TRUE(Testing::waitUntil([&] { return motion.reduceMotion(); })) << "the desktop's animations are off";
    listen();
    EXPECT_EQ(motion.duration(), 0);

    // The user switches the animations on and off again in the desktop's settings.
    announce(kInterface, kAnimations, true);
    EXPECT_FALSE(motion.reduceMotion());
    EXPECT_EQ(motion.duration(), 120);
    announce(kInterface, kAnimations, false);
    EXPECT_TRUE(motion.reduceMotion());

    // Other settings change nothing.
    announce(kInterface, QStringLiteral("gtk-theme"), true);
    announce(QStringLiteral("org.freedesktop.appearance"), kAnimations, true);
    EXPECT_TRUE(motion.reduceMotion());

    // A choice the program made stays whatever the desktop says.
    motion.setReduceMotion(false);
    announce(kInterface, kAnimations, false);
    EXPECT_FALSE(motion.reduceMotion());
}

#include "motion_test.moc"
