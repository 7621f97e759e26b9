#include "mainwindow/resting_pointer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace Tamble;

namespace {

// A window of the program on screen, whose events a pointer of the test's own watches.
struct Watched
{
    Watched()
    {
        window.resize(300, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::instance()->installEventFilter(&pointer);
    }
    ~Watched() { QCoreApplication::instance()->removeEventFilter(&pointer); }

    // The window told that the pointer entered it at `local`, as when the window opens, grows or
    // moves under a pointer at rest.
    void enter(QPoint local)
    {
        QEnterEvent entered(local, local, window.mapToGlobal(local));
        QCoreApplication::sendEvent(&window, &entered);
    }

    QWindow window;
    RestingPointer pointer{nullptr};
};

} // namespace

// The pointer is aimed once it has moved or pressed in a window; a window that comes or changes
// under a pointer at rest does not aim it, whatever the window is told.
TEST(RestingPointer, IsAimedByAMoveOrAPressNotByAWindowComingUnderIt)
{
    {
        SCOPED_TRACE("a window comes under the pointer, then it moves");
        Watched w;
        w.enter(QPoint(50, 50));
        w.enter(QPoint(50, 50));
        // The item a window hands the event to is not the window: it is not heard twice.
        QEnterEvent toAnItem(QPointF(0, 0), QPointF(0, 0), QPointF(900, 900));
        QObject item;
        QCoreApplication::sendEvent(&item, &toAnItem);
        EXPECT_FALSE(w.pointer.isAimed());
        QSignalSpy aimed(&w.pointer, &RestingPointer::isAimedChanged);
        QTest::mouseMove(&w.window, QPoint(120, 80));
        EXPECT_TRUE(w.pointer.isAimed());
        EXPECT_EQ(aimed.count(), 1);
    }
    {
        SCOPED_TRACE("a press where the pointer rests");
        Watched w;
        w.enter(QPoint(60, 40));
        EXPECT_FALSE(w.pointer.isAimed());
        QTest::mousePress(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
        EXPECT_TRUE(w.pointer.isAimed());
        QTest::mouseRelease(&w.window, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    }
}
