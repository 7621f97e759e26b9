/*
 * Loads the permission card list into a QML harness over a scripted permissions object, then
 * checks which chips, buttons and texts each state brings up and which call a click makes. A test
 * changes a state with set, which also runs the event loop, and then looks at the cards by name
 * through shows and text. The scripted functions only append a word to a list on the root, so a
 * click never moves a state by itself and the test has to do that. The list grows through a test,
 * so later expectations repeat the earlier clicks.
 */
#include "platform/localization.h"
#include "settings/settings_kit.h"
#include "support/test_support.h"
#include "ui/quick_harness.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// The three cards over a stand-in of the permissions model whose states the test sets.
class PermissionCards : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The functions of the inner object reach calls through QML scope, since it belongs to the
        // component's root, where rootProperty reads it. push changes the array in place and
        // signals nothing, which is enough because the test reads it on demand.
        m_cards = std::make_unique<Testing::QuickHarness>(QStringLiteral(R"(import Tamble.Settings
PermissionCardList {
    width: 560
    property var calls: []
    permissions: QtObject {
        property string notifications: "unknown"
        property string fileAccess: "unknown"
        property string finderExtension: "granted"
        property string homeFolder: "/home/alice"
        property bool offersNotificationSettings: false
        property bool requestingNotifications: false
        function requestNotificationAuthorization() { calls.push("request") }
        function openNotificationSettings() { calls.push("settings") }
        function recheckFileAccess() { calls.push("recheck") }
        function installFileManagerMenus() { calls.push("menus") }
        function removeFileManagerMenus() { calls.push("remove menus") }
    }
})"),
                                                           QSize(600, 600),
                                                           [](QQmlEngine &engine) { SettingsKit::install(engine); });
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // root that did not load.
        ASSERT_TRUE(m_cards->loaded()) << m_cards->errors().toStdString();
    }

    QObject *permissions() const { return m_cards->rootProperty("permissions").value<QObject *>(); }
    void set(const char *name, const QVariant &value)
    {
        // The name must be one the QML object declares. For any other, setProperty would add a
        // dynamic property that no binding reads, and the cards would not change.
        permissions()->setProperty(name, value);
        Testing::processEvents();
    }
    bool shows(const QString &name) const
    {
        // A missing item and a hidden one both count as not shown, so a false does not tell
        // whether the item exists. isVisible also takes hidden parents into account.
        QQuickItem *item = m_cards->item(name);
        return item && item->isVisible();
    }
    QString text(const QString &name) const { return m_cards->property(name, "text").toString(); }
    QStringList calls() const { return m_cards->rootProperty("calls").toStringList(); }

    std::unique_ptr<Testing::QuickHarness> m_cards;
};

TEST_F(PermissionCards, TheHomeFolderCardTellsWhetherTheFolderTakesFilesAndOnlyLooksAgain)
{
    const QString card = QStringLiteral("settings.permissions.fileAccess");
    const struct
    {
        const char *grant;
        bool chip;
        bool retry;
        QString detail;
    } cases[] = {
        {"granted", true, false, localized("permissions.fileAccess.writable %@", QStringLiteral("/home/alice"))},
        {"notGranted", true, true, localized("permissions.fileAccess.unwritable %@", QStringLiteral("/home/alice"))},
        {"unknown", true, false, localized("permissions.fileAccess.body")},
    };
    // One card walks through all rows, so the order matters: retry is absent for granted, appears
    // for notGranted and must go away again for unknown.
    for (const auto &c : cases) {
        set("fileAccess", QString::fromLatin1(c.grant));
        EXPECT_EQ(shows(card + QStringLiteral(".status")), c.chip) << c.grant;
        EXPECT_EQ(shows(card + QStringLiteral(".action.retry")), c.retry) << c.grant;
        // Nothing to grant on Linux: no allow button and no folder panel.
        EXPECT_FALSE(shows(card + QStringLiteral(".action.allow"))) << c.grant;
        EXPECT_FALSE(shows(card + QStringLiteral(".action.openSettings"))) << c.grant;
        EXPECT_EQ(text(card + QStringLiteral(".detail")), c.detail) << c.grant;
    }
    set("fileAccess", QStringLiteral("notGranted"));
    // The loop ended on unknown, which hides retry, so the state had to go back to notGranted
    // before this click.
    m_cards->click(m_cards->item(card + QStringLiteral(".action.retry")));
    EXPECT_EQ(calls(), QStringList{QStringLiteral("recheck")});
}

TEST_F(PermissionCards, ADeniedNotificationCardOpensSettingsOnlyWhereThereAreAnyElseAsksAgain)
{
    const QString card = QStringLiteral("settings.permissions.notifications");
    set("notifications", QStringLiteral("denied"));
    EXPECT_TRUE(shows(card + QStringLiteral(".status")));
    EXPECT_FALSE(shows(card + QStringLiteral(".action.openSettings")));
    // Asserted rather than expected, because the lines below use the button without a null check.
    ASSERT_TRUE(shows(card + QStringLiteral(".action.retry")));
    EXPECT_EQ(text(card + QStringLiteral(".action.retry")), localized("permissions.action.retry"));
    EXPECT_EQ(text(card + QStringLiteral(".detail")), localized("permissions.notifications.no_service"));
    m_cards->click(m_cards->item(card + QStringLiteral(".action.retry")));
    EXPECT_EQ(calls(), QStringList{QStringLiteral("request")});

    // While that request runs the button waits beside a progress indicator.
    set("requestingNotifications", true);
    // The state is still denied, so the button keeps its place and is only disabled.
    EXPECT_FALSE(m_cards->item(card + QStringLiteral(".action.retry"))->isEnabled());
    EXPECT_TRUE(shows(card + QStringLiteral(".progress")));
    set("requestingNotifications", false);

    // A desktop with a settings place keeps the open-settings button.
    set("offersNotificationSettings", true);
    EXPECT_TRUE(shows(card + QStringLiteral(".action.openSettings")));
    EXPECT_FALSE(shows(card + QStringLiteral(".action.retry")));
    EXPECT_EQ(text(card + QStringLiteral(".detail")), localized("permissions.notifications.body"));
    m_cards->click(m_cards->item(card + QStringLiteral(".action.openSettings")));
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("request"), QStringLiteral("settings")}));

    // Not yet asked: the allow button alone.
    set("notifications", QStringLiteral("notGranted"));
    EXPECT_TRUE(shows(card + QStringLiteral(".action.allow")));
    EXPECT_FALSE(shows(card + QStringLiteral(".action.retry")));
    // The home folder's card keeps its chip when notGranted; this one drops it.
    EXPECT_FALSE(shows(card + QStringLiteral(".status")));
}

// The file managers' menus, once added, can be taken away from the same card; the other cards
// offer no such button.
TEST_F(PermissionCards, TheFileManagerCardRemovesTheMenusItAdded)
{
    const QString card = QStringLiteral("settings.permissions.finderExtension");
    set("finderExtension", QStringLiteral("granted"));
    set("notifications", QStringLiteral("granted"));
    EXPECT_TRUE(shows(card + QStringLiteral(".status")));
    ASSERT_TRUE(shows(card + QStringLiteral(".action.remove")));
    EXPECT_EQ(text(card + QStringLiteral(".action.remove")), localized("permissions.action.remove"));
    // Both cards are granted at this point, so the missing button comes from the kind of card and
    // not from its state.
    EXPECT_FALSE(shows(QStringLiteral("settings.permissions.notifications.action.remove")));
    m_cards->click(m_cards->item(card + QStringLiteral(".action.remove")));
    EXPECT_EQ(calls(), QStringList{QStringLiteral("remove menus")});

    set("finderExtension", QStringLiteral("notGranted"));
    // The click above only recorded its word, so the button goes because of the new state.
    EXPECT_FALSE(shows(card + QStringLiteral(".action.remove")));
    ASSERT_TRUE(shows(card + QStringLiteral(".action.allow")));
    m_cards->click(m_cards->item(card + QStringLiteral(".action.allow")));
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("remove menus"), QStringLiteral("menus")}));
}

} // namespace
