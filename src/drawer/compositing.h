#pragma once

class QWindow;
class QRect;

namespace Tamble::Compositing {

// Whether a compositor draws the screen, so that a window may be translucent and cast its own
// shadow: always on Wayland; on X11 while a compositing manager owns the screen's
// _NET_WM_CM_S<screen> selection. Asked anew each time: a compositor can start or stop.
bool runs();

// The pointer goes through the window except inside `area`: a clear window's shadow does not
// take the clicks meant for what lies under it.
void takeInputOnlyIn(QWindow *window, const QRect &area);

} // namespace Tamble::Compositing
