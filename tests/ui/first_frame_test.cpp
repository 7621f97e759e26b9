// Work that waits for the window: it runs after the watched window's first frame, at once once that
// happened, after its fallback when no window draws, and never after its context has gone.
#include "support/test_support.h"
#include "ui/first_frame.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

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
    EXPECT_TRUE(Testing::waitUntil([&] { return fellBack; }, 5000));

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
    window.show();
    EXPECT_TRUE(Testing::waitUntil([&] { return afterFrame; }, 10000));
    EXPECT_FALSE(contextGone);

    // Once the window has drawn, work runs on the next turn of the event loop.
    bool later = false;
    FirstFrame::after(&context, [&] { later = true; }, 60s);
    EXPECT_FALSE(later);
    EXPECT_TRUE(Testing::waitUntil([&] { return later; }, 2000));
}
