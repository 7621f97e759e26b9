// Work that waits for the window: it runs after the watched window's first frame, at once once that
// happened, after its fallback when no window draws (counted from the event loop's first turn, not
// from a slow start), and never after its context has gone.
#include "support/test_support.h"
#include "ui/first_frame.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Tamble;
using namespace std::chrono_literals;

TEST(FirstFrame, WorkWaitsForTheWindowsFirstFrameOrItsFallback)
{
    QObject context;
    // No window drawn yet: the fallback lets the work run.
    bool fellBack = false;
    FirstFrame::after(&context, [&] { fellBack = true; }, 100ms);
    EXPECT_FALSE(fellBack) << "never within the call";
    EXPECT_TRUE(Testing::waitUntil([&] { return fellBack; }));

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickWindow window;
    window.resize(200, 100);
    FirstFrame::watch(&window);
    bool afterFrame = false;
    bool contextGone = false;
    {
        auto shortLived = std::make_unique<QObject>();
        FirstFrame::after(shortLived.get(), [&] { contextGone = true; }, 60s);
    }
    FirstFrame::after(&context, [&] { afterFrame = true; }, 60s);
    Testing::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(afterFrame) << "the window is not shown yet";

    // A start that takes longer than the work's fallback before its event loop first turns, as on a
    // loaded machine: the window's first frame still comes before the work.
    bool drawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &context, [&] { drawn = true; });
    bool slowStartWorkRan = false;
    bool drawnBeforeSlowStartWork = false;
    FirstFrame::after(&context, [&] {
        slowStartWorkRan = true;
        drawnBeforeSlowStartWork = drawn;
    }, 2s);
    QThread::msleep(2500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(slowStartWorkRan) << "the fallback counts from the event loop's first turn, not from the start";

    window.show();
    EXPECT_TRUE(Testing::waitUntil([&] { return afterFrame && slowStartWorkRan; }));
    EXPECT_TRUE(drawnBeforeSlowStartWork);
    EXPECT_FALSE(contextGone);

    // Once the window has drawn, work runs on the next turn of the event loop.
    bool later = false;
    FirstFrame::after(&context, [&] { later = true; }, 60s);
    EXPECT_FALSE(later);
    EXPECT_TRUE(Testing::waitUntil([&] { return later; }));
}
