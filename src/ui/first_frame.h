#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QQuickWindow;

// Work the first window does not need waits until that window is on screen: a start shows the
// window first and then reads settings, writes the file managers' menus and the like.
namespace Tamble::FirstFrame {

// Runs `work` on the main thread, on the turn of the event loop after the watched window put its
// first frame on screen; at once (on the next turn) when that already happened; and `fallback` after
// the event loop's next turn when no window draws (none is shown, or the platform draws none).
// Dropped when `context` goes first.
void after(QObject *context, std::function<void()> work, std::chrono::milliseconds fallback = std::chrono::seconds(2));

// The window whose first frame lets the waiting work run.
void watch(QQuickWindow *window);

} // namespace Tamble::FirstFrame
