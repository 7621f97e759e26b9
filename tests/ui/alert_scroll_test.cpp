#include "quick_harness.h"
#include "support/test_support.h"
#include "ui/motion.h"
#include "ui/palette.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::QuickHarness;
using Tamble::Testing::waitUntil;

namespace {

class AlertAndScrollTest : public ::testing::Test
{
protected:
    void SetUp() override { Motion::shared().setReduceMotion(true); }
    void TearDown() override { Motion::shared().setReduceMotion(false); }
};

const char *const alertSource = R"(
import QtQuick.Controls.Basic
Item {
    property alias alert: alert
    TambleAlert {
        id: alert
        objectName: "alert"
        anchors.centerIn: parent
        title: "Stop converting?"
        message: "Files already converted are kept."
        focusButton: keep
        actions: [
            TambleSecondaryButton { objectName: "stop"; text: "Stop" },
            TamblePrimaryButton { id: keep; objectName: "keep"; text: "Keep Converting" }
        ]
    }
})";

// The accessible roles of the objects an item sits in, innermost first.
QList<QAccessible::Role> containerRoles(QQuickItem *item)
{
    QList<QAccessible::Role> roles;
    for (QAccessibleInterface *node = Testing::accessible(item); node && (node = node->parent());)
        roles.append(node->role());
    return roles;
}

} // namespace

TEST_F(AlertAndScrollTest, AnAlertAccentsItsDefaultAnswerStartsOnItAndStacksAnswersTooWideForARow)
{
    QuickHarness harness(QString::fromLatin1(alertSource), QSize(640, 420));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    harness.window().requestActivate();
    QObject *alert = harness.rootProperty("alert").value<QObject *>();
    QMetaObject::invokeMethod(alert, "open");
    QQuickItem *keep = harness.item(QStringLiteral("keep"));
    QQuickItem *stop = harness.item(QStringLiteral("stop"));
    ASSERT_TRUE(keep && stop);
    ASSERT_TRUE(waitUntil([&] { return keep->hasActiveFocus(); })) << "the focus starts on the default answer";

    // The default answer is filled with the accent, the other outlined on the surface; the card is
    // the surface colour, not the grey of a plain dialog.
    EXPECT_EQ(keep->property("fillColor").value<QColor>(), Palette::accentFill().light);
    EXPECT_EQ(stop->property("background").value<QQuickItem *>()->property("color").value<QColor>(),
              Palette::surface().light);
    auto *card = alert->property("background").value<QQuickItem *>()->findChild<QQuickItem *>(QStringLiteral("card"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->property("color").value<QColor>(), Palette::surface().light);

    // Side by side, the default at the right; read as the alert's buttons, never as tabs.
    EXPECT_DOUBLE_EQ(stop->mapToScene({}).y(), keep->mapToScene({}).y());
    EXPECT_LT(stop->mapToScene({}).x(), keep->mapToScene({}).x());
    EXPECT_EQ(Testing::accessible(keep)->role(), QAccessible::Button);
    EXPECT_FALSE(containerRoles(keep).contains(QAccessible::PageTabList)) << containerRoles(keep).size();

    // In a narrow window the answers go one under the other, each as wide as the alert.
    harness.window().resize(260, 420);
    harness.root()->setWidth(260);
    ASSERT_TRUE(waitUntil([&] { return keep->mapToScene({}).y() > stop->mapToScene({}).y(); }));
    EXPECT_DOUBLE_EQ(keep->width(), stop->width());
    EXPECT_LE(keep->mapToScene({keep->width(), 0}).x(), 260);

    // Escape dismisses it.
    QSignalSpy rejected(alert, SIGNAL(rejected()));
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(alert->property("visible").toBool());
}

TEST_F(AlertAndScrollTest, ALongListShowsAThumbThatCanBeSeenWhileItMovesHoweverItIsMoved)
{
    QuickHarness harness(QStringLiteral(R"(
import QtQuick.Controls.Basic
ListView {
    objectName: "list"
    width: 300
    height: 300
    model: 5000
    delegate: Text { text: index; height: 40 }
    ScrollBar.vertical: TambleScrollBar { objectName: "bar" }
})"), QSize(320, 320));
    ASSERT_TRUE(harness.loaded()) << harness.errors().toStdString();
    QQuickItem *list = harness.item(QStringLiteral("list"));
    QQuickItem *bar = harness.item(QStringLiteral("bar"));
    ASSERT_TRUE(list && bar);
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(thumb);
    EXPECT_DOUBLE_EQ(thumb->opacity(), 0) << "at rest, the list shows no bar";

    // Moved as the keys or a jump to a row move it (no flick, no wheel): the thumb shows, long
    // enough to be seen among 5000 rows, then goes.
    list->setProperty("contentY", 100000);
    ASSERT_TRUE(waitUntil([&] { return thumb->opacity() > 0.5; }));
    EXPECT_GE(thumb->height(), 32);
    EXPECT_TRUE(waitUntil([&] { return thumb->opacity() == 0; }));
}
