#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/focus_keeper.h"
#include "ui/motion.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

class FocusKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override { Motion::shared().setReduceMotion(false); }
};

QString focusedName(QuickHarness &harness)
{
    QQuickItem *focused = harness.window().activeFocusItem();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

// Waits until the named control has the focus with its ring; false (naming where the focus is) when
// it never comes there.
::testing::AssertionResult settlesOn(QuickHarness &harness, const QString &name)
{
    const bool reached = Testing::waitUntil([&] {
        QQuickItem *focused = harness.window().activeFocusItem();
        return focused && focused->objectName() == name && FocusKeeper::showsRing(focused);
    }, 5000);
    if (reached)
        return ::testing::AssertionSuccess();
    QQuickItem *focused = harness.window().activeFocusItem();
    return ::testing::AssertionFailure() << "the focus is on " << focusedName(harness).toStdString()
                                         << (focused && !FocusKeeper::showsRing(focused) ? " without its ring" : "")
                                         << ", not on " << name.toStdString();
}

// A menu bar at the window's top, made as the window's own is.
const QString kMenuBar = QStringLiteral(R"(
    Item {
        width: 200
        height: 24
        Component.onCompleted: Qt.createQmlObject('import QtQuick.Templates as T; T.MenuBar { '
                                                  + 'objectName: "menus"; width: 200; height: 24 }', this)
    }
)");

} // namespace

// A window that comes with no control holding its focus gives it to its first control, ringed; never
// to one that removes or stops something, nor to a text a screen reader reads.
TEST_F(FocusKeeperTest, AWindowThatComesWithoutAFocusGivesItToItsFirstControl)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    Text { objectName: "title"; text: "Files"; Accessible.role: Accessible.StaticText; Accessible.name: text }
    GlyphButton { objectName: "remove"; systemImage: "xmark"; help: "Remove"; pressEffect: PressEffect.Removes }
    TambleSecondaryButton { objectName: "open"; text: "Open" }
    TamblePrimaryButton { objectName: "convert"; text: "Convert" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("open")));
}

// A window's menu bar stands first in its tree, yet it shows no ring and is reached by F10: the
// focus goes to the first control below it.
TEST_F(FocusKeeperTest, AWindowThatComesWithoutAFocusPassesOverItsMenuBar)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
)") + kMenuBar + QStringLiteral(R"(
    TambleSecondaryButton { objectName: "open"; text: "Open" }
    TamblePrimaryButton { objectName: "convert"; text: "Convert" }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    ASSERT_NE(harness.item("menus"), nullptr);
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("open")));
}

// A window that comes before its content is ready (shown later, then faded in, as the main window
// after the onboarding) has no control at first beside its menu bar: the focus waits for the content
// and goes to its first control, ringed, not to the menu bar nor nowhere.
TEST_F(FocusKeeperTest, AWindowWhoseContentComesLateGivesTheFocusToItsFirstControlOnceItShows)
{
    Motion::shared().setReduceMotion(false);
    QuickHarness harness(QStringLiteral(R"(
Column {
)") + kMenuBar + QStringLiteral(R"(
    Column {
        id: content
        objectName: "content"
        visible: false
        opacity: 0
        TambleSecondaryButton { objectName: "open"; text: "Open" }
        TamblePrimaryButton { objectName: "convert"; text: "Convert" }
        NumberAnimation on opacity { id: fade; running: false; to: 1; duration: 220 }
    }
    // Ready well after the window has drawn its first frames.
    Timer { interval: 1000; running: true; onTriggered: { content.visible = true; fade.start() } }
})"));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    ASSERT_NE(harness.item("menus"), nullptr);
    ASSERT_TRUE(Testing::waitUntil([&] { return harness.item("content")->isVisible(); }));
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("open")));
}

// A control that goes away while it holds the focus (hidden, disabled, destroyed, or with the card
// that holds it) hands the focus to the control after it, else the one before it, within what still
// shows around it; a destructive neighbour is passed over. The focus comes with its ring.
TEST_F(FocusKeeperTest, AControlThatGoesAwayHandsTheFocusToItsNeighbour)
{
    struct Case
    {
        const char *what;
        const char *focused;
        std::function<void(QuickHarness &)> takeAway;
        const char *expected;
    };
    const QList<Case> cases = {
        {"hidden", "b", [](QuickHarness &h) { h.item("b")->setVisible(false); }, "c"},
        {"disabled", "b", [](QuickHarness &h) { h.item("b")->setEnabled(false); }, "c"},
        {"destroyed", "b", [](QuickHarness &h) { delete h.item("b"); }, "c"},
        {"the last of its card", "c", [](QuickHarness &h) { h.item("c")->setVisible(false); }, "b"},
        {"next to a Remove", "e", [](QuickHarness &h) { h.item("e")->setVisible(false); }, "d"},
        {"its card hidden", "d", [](QuickHarness &h) { h.item("second")->setVisible(false); }, "g"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QuickHarness harness(QStringLiteral(R"(
Column {
    Row {
        objectName: "first"
        TambleSecondaryButton { objectName: "a"; text: "A" }
        TambleSecondaryButton { objectName: "b"; text: "B" }
        TambleSecondaryButton { objectName: "c"; text: "C" }
    }
    Row {
        objectName: "second"
        TambleSecondaryButton { objectName: "d"; text: "D" }
        TambleSecondaryButton { objectName: "e"; text: "E" }
        GlyphButton { objectName: "remove"; systemImage: "xmark"; help: "Remove"; pressEffect: PressEffect.Removes }
    }
    TambleSecondaryButton { objectName: "g"; text: "G" }
})"), QSize(480, 200));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        ASSERT_TRUE(settlesOn(harness, QStringLiteral("a")));
        harness.item(QString::fromLatin1(c.focused))->forceActiveFocus(Qt::TabFocusReason);
        c.takeAway(harness);
        EXPECT_TRUE(settlesOn(harness, QString::fromLatin1(c.expected)));
    }
}

// What a control's press does decides, not a flag its screen sets: whatever the control, one whose
// press removes, quits, discards or turns something off (a switch that is on) is passed over as the
// focus leaves a control that went, also when it shows in the same moment (Allow turning into
// Remove). One whose press loses nothing takes the focus.
TEST_F(FocusKeeperTest, AControlWhosePressLosesSomethingIsPassedOverWhateverItIs)
{
    struct Case
    {
        const char *what;
        const char *control;
        bool passedOver;
    };
    const Case cases[] = {
        {"a danger button", R"(TamblePrimaryButton { text: "Delete"; pressEffect: PressEffect.Removes })", true},
        {"the quit door", R"(TambleToolbarDoorButton { text: "Quit"; pressEffect: PressEffect.Quits })", true},
        {"a permission's Remove", R"(TambleSecondaryButton { text: "Remove"; pressEffect: PressEffect.TurnsOff })", true},
        {"an undo drawn in the accent", R"(TambleTertiaryButton { text: "Undo"; pressEffect: PressEffect.Discards; dangerLook: false })", true},
        {"a glyph that removes", R"(GlyphButton { systemImage: "xmark"; help: "Remove"; pressEffect: PressEffect.Removes })", true},
        {"a switch that is on", R"(TambleSwitch { stored: true })", true},
        {"a switch that is off", R"(TambleSwitch { stored: false })", false},
        {"a plain button", R"(TambleSecondaryButton { text: "Open" })", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QuickHarness harness(QStringLiteral(R"(
Row {
    TambleSecondaryButton { objectName: "before"; text: "Before" }
    TamblePrimaryButton { objectName: "allow"; text: "Allow" }
    Item {
        objectName: "slot"
        visible: false
        width: 120
        height: 32
        Component.onCompleted: Qt.createQmlObject('import Tamble.UI; %1', this).objectName = "control"
    }
    TambleSecondaryButton { objectName: "after"; text: "After" }
})").arg(QString::fromLatin1(c.control)), QSize(600, 120));
        ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
        ASSERT_NE(harness.item(QStringLiteral("control")), nullptr);
        ASSERT_TRUE(settlesOn(harness, QStringLiteral("before")));
        harness.item(QStringLiteral("allow"))->forceActiveFocus(Qt::TabFocusReason);
        harness.item(QStringLiteral("allow"))->setVisible(false);
        harness.item(QStringLiteral("slot"))->setVisible(true);
        EXPECT_TRUE(settlesOn(harness, QString::fromLatin1(c.passedOver ? "after" : "control")));
    }
}

// A view that knows its own places is asked first, with its shown item nearest to the control that
// went away; a view that declines leaves the choice to the Tab order.
TEST_F(FocusKeeperTest, AViewAroundTheControlPlacesTheFocusFirst)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    property var askedWith: null
    property bool places: true
    TambleSecondaryButton { objectName: "before"; text: "Before" }
    Item {
        id: view
        objectName: "view"
        width: 300
        height: 40
        function restoreKeyboardFocus(from) {
            parent.askedWith = from
            if (!parent.places)
                return false
            chosen.forceActiveFocus(Qt.TabFocusReason)
            return true
        }
        Row {
            objectName: "row"
            TambleSecondaryButton { objectName: "inside"; text: "Inside" }
            TambleSecondaryButton { objectName: "chosen"; id: chosen; text: "Chosen" }
        }
    }
    TambleSecondaryButton { objectName: "after"; text: "After" }
})"), QSize(480, 200));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    ASSERT_TRUE(settlesOn(harness, QStringLiteral("before")));
    harness.item(QStringLiteral("inside"))->forceActiveFocus(Qt::TabFocusReason);
    harness.item(QStringLiteral("inside"))->setVisible(false);
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("chosen")));
    EXPECT_EQ(harness.rootProperty("askedWith").value<QObject *>(), harness.item(QStringLiteral("row")));

    harness.root()->setProperty("places", false);
    harness.item(QStringLiteral("chosen"))->setVisible(false);
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("after")));
}

// Space acts only on a control that shows its ring: on one focused other than by the keyboard, the
// first Space shows the ring and does nothing else; the next presses. A text field takes its spaces.
TEST_F(FocusKeeperTest, SpaceActsOnlyOnAControlThatShowsItsRing)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    property int removed: 0
    TambleTextField { objectName: "field" }
    GlyphButton { objectName: "remove"; systemImage: "xmark"; help: "Remove"; onClicked: parent.removed++ }
    TambleSwitch { accessibilityID: "switch"; onRequested: (on) => stored = on }
})"), QSize(480, 200));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    ASSERT_TRUE(settlesOn(harness, QStringLiteral("field")));

    QQuickItem *remove = harness.item(QStringLiteral("remove"));
    remove->forceActiveFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(FocusKeeper::showsRing(remove));
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    Testing::processEvents();
    EXPECT_EQ(harness.rootProperty("removed").toInt(), 0) << "Space pressed a button that showed no ring";
    EXPECT_TRUE(FocusKeeper::showsRing(remove));
    EXPECT_TRUE(remove->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    Testing::processEvents();
    EXPECT_EQ(harness.rootProperty("removed").toInt(), 1);

    QQuickItem *toggle = harness.item(QStringLiteral("switch"));
    harness.click(toggle);
    ASSERT_TRUE(toggle->property("checked").toBool());
    ASSERT_TRUE(toggle->hasActiveFocus());
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    Testing::processEvents();
    EXPECT_TRUE(toggle->property("checked").toBool()) << "Space flipped a switch that showed no ring";
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    Testing::processEvents();
    EXPECT_FALSE(toggle->property("checked").toBool());

    harness.item(QStringLiteral("field"))->forceActiveFocus(Qt::OtherFocusReason);
    Testing::typeText(harness.window(), QStringLiteral("a b"));
    EXPECT_EQ(harness.property(QStringLiteral("field"), "text").toString(), QStringLiteral("a b"));
}

// A menu open when a shortcut takes the focus to a control outside it (the screen it opened placed
// the focus there) closes: left open, it would take no keys and would cover that control's ring.
// The control keeps the focus, ringed. The focus moving within the menu leaves it open.
TEST_F(FocusKeeperTest, AMenuTheFocusLeftForAControlClosesAndTheControlKeepsItsRing)
{
    QuickHarness harness(QStringLiteral(R"(
Column {
    TambleSecondaryButton { objectName: "open"; text: "Open" }
    TamblePrimaryButton { objectName: "convert"; text: "Convert" }
    Item {
        width: 200
        height: 60
        Component.onCompleted: Qt.createQmlObject(`import QtQuick; import QtQuick.Templates as T
            T.Menu {
                id: menu
                objectName: "menu"
                contentItem: ListView { implicitWidth: 120; implicitHeight: contentHeight; model: menu.contentModel }
                T.MenuItem { text: "First"; implicitWidth: 120; implicitHeight: 24 }
                T.MenuItem { text: "Second"; implicitWidth: 120; implicitHeight: 24 }
            }`, this)
    }
})"), QSize(480, 320));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    ASSERT_TRUE(settlesOn(harness, QStringLiteral("open")));
    QObject *menu = harness.root()->findChild<QObject *>(QStringLiteral("menu"));
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(Testing::waitUntil([&] { return menu->property("opened").toBool(); }));
    QTest::keyClick(&harness.window(), Qt::Key_Down);
    QTest::keyClick(&harness.window(), Qt::Key_Down);
    Testing::processEvents();
    ASSERT_TRUE(menu->property("opened").toBool()) << "the menu closed as its items were walked";
    ASSERT_EQ(menu->property("currentIndex").toInt(), 1);
    harness.item(QStringLiteral("convert"))->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(Testing::waitUntil([&] { return !menu->property("visible").toBool(); }))
        << "the menu stayed open over the control the focus went to";
    EXPECT_TRUE(settlesOn(harness, QStringLiteral("convert")));
}
