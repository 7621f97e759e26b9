#pragma once

class QQuickItem;

namespace Tamble::PointerGuard {

// A click acts on a control whose press loses the user something (see PressEffect) only where the
// user aimed it. A press on such a control counts for nothing when the control came under the
// pointer after the first press of the same clicks (the first click of a double-click closed the
// drawer that lay over it), or came there while the pointer stood still less than a double-click's
// interval before (a notice, a screen or a fold went away, a row was removed, the window grew). A
// control comes under the pointer by the user's aim when the pointer moves onto it, or across it by
// more than a double-click's distance. The control sees neither that press nor its release or
// double-click: nothing below it gets them either. Every window of the program; main thread;
// installing twice does nothing.
void install();

} // namespace Tamble::PointerGuard
