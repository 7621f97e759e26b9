#pragma once

#include <QSize>

#include <optional>

class QWindow;
class QColor;
class QRect;

namespace Tamble::Compositing {

// Whether a compositor draws the screen, so that a window may be translucent and cast its own
// shadow: always on Wayland; on X11 while a compositing manager owns the screen's
// _NET_WM_CM_S<screen> selection. Asked anew each time: a compositor can start or stop.
bool runs();

// The pointer goes through the window except inside `area`: a clear window's shadow does not
// take the clicks meant for what lies under it.
void takeInputOnlyIn(QWindow *window, const QRect &area);

// Without a compositor the X server shows a window's new size at once, before the program has
// drawn anything at it: what lay behind it shows through the new part, and the old drawing, laid
// out for the old size, stays in its corner. This has the server clear the whole window to `color`
// at every change of its size instead, until the program's drawing at the new size comes.
void fillOnResize(QWindow *window, const QColor &color);

// A frame drawn while the window's size changes may reach the screen after the window manager has
// given the window another size. From `holdServerFor` to `releaseServer` the X server serves this
// program alone, so the window keeps the size `holdServerFor` returns (none off X11, where nothing
// is held) while a frame is shown; `clear` then clears the whole window to its background, taking
// back a frame that did not fit.
std::optional<QSize> holdServerFor(QWindow *window);
void releaseServer(QWindow *window, bool clear);

} // namespace Tamble::Compositing
