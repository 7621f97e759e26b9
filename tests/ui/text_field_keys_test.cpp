#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/motion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;

namespace {

// A text field beside a button, under a window whose commands share keys with the field: a menu
// action (as the menu bar's are made) and a window shortcut each.
const QString kWindow = QStringLiteral(R"(
Column {
    id: view
    property int cleared: 0
    property int undone: 0
    property int pasted: 0
    property int quit: 0
    TambleTextField { objectName: "field"; width: 200 }
    TambleSecondaryButton { objectName: "button"; text: "Open"; focusPolicy: Qt.StrongFocus }
    Item {
        Component.onCompleted: Qt.createQmlObject(`import QtQuick; import QtQuick.Templates as T
            QtObject {
                property list<QtObject> actions: [
                    T.Action { shortcut: "Ctrl+Backspace"; onTriggered: view.cleared++ },
                    T.Action { shortcut: "Ctrl+Z"; onTriggered: view.undone++ }
                ]
            }`, this)
    }
    Shortcut { sequence: "Ctrl+V"; onActivated: view.pasted++ }
    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: view.quit++ }
}
)");

} // namespace

// A focused text field keeps the keys it edits with over the window's commands that share them:
// Ctrl+BackSpace deletes the word before the cursor and leaves the queue alone, Ctrl+Z takes back
// the typing, Ctrl+V pastes into the field. The window's other keys (Ctrl+Q) stay its own, and away
// from the field the same keys are the window's commands.
TEST(TextFieldKeys, AFocusedFieldKeepsItsEditingKeysOverTheWindowsCommands)
{
    Motion::shared().setReduceMotion(true);
    QuickHarness harness(kWindow);
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window()));
    QQuickItem *field = harness.item(QStringLiteral("field"));
    field->forceActiveFocus(Qt::TabFocusReason);
    Testing::typeText(harness.window(), QStringLiteral("long edge 1200"));
    auto count = [&](const char *name) { return harness.rootProperty(name).toInt(); };
    auto text = [&] { return field->property("text").toString(); };

    QTest::keyClick(&harness.window(), Qt::Key_Backspace, Qt::ControlModifier);
    Testing::processEvents();
    EXPECT_EQ(count("cleared"), 0) << "the command took the field's key";
    EXPECT_EQ(text(), QStringLiteral("long edge ")) << "the word before the cursor is gone";

    QTest::keyClick(&harness.window(), Qt::Key_Z, Qt::ControlModifier);
    Testing::processEvents();
    EXPECT_EQ(count("undone"), 0);
    EXPECT_EQ(text(), QStringLiteral("long edge 1200")) << "the field took back its own edit";

    QGuiApplication::clipboard()->setText(QStringLiteral("!"));
    QTest::keyClick(&harness.window(), Qt::Key_V, Qt::ControlModifier);
    Testing::processEvents();
    EXPECT_EQ(count("pasted"), 0);
    EXPECT_EQ(text(), QStringLiteral("long edge 1200!"));

    QTest::keyClick(&harness.window(), Qt::Key_Q, Qt::ControlModifier);
    Testing::processEvents();
    EXPECT_EQ(count("quit"), 1) << "a key the field has no use for is the window's";

    harness.item(QStringLiteral("button"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&harness.window(), Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(&harness.window(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&harness.window(), Qt::Key_V, Qt::ControlModifier);
    Testing::processEvents();
    EXPECT_EQ(count("cleared"), 1);
    EXPECT_EQ(count("undone"), 1);
    EXPECT_EQ(count("pasted"), 1);
    EXPECT_EQ(text(), QStringLiteral("long edge 1200!"));
    Motion::shared().setReduceMotion(false);
}
