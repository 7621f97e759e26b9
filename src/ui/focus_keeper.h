#pragma once

class QQuickItem;

namespace Tamble::FocusKeeper {

// Keeps the keyboard focus of every Qt Quick window of the program where the user can see it.
//
// A window that comes to the front with no control holding its focus gives it to its first
// control. A control that goes away while it holds the focus (removed, hidden or disabled, itself
// or with what holds it) hands it on: the nearest view around it that still shows and knows its
// own places (a QML function restoreKeyboardFocus(from), which gets that view's shown item nearest
// to the control, and answers true once it has placed the focus) is asked first. Else the control
// gets it back when it still shows (a question, a menu or a chooser over it closed), else the
// control the pointer pressed since (what went, went by that press), else the control after it in
// the Tab order, else the one before it, within what still shows around it but never out of the
// group it stood in (an item that tells assistive technology it is a grouping), which then takes
// the focus itself. A control whose press loses the user something (PressEffect: Remove, Clear,
// Stop, Quit, a switch that is on) is never chosen for the user. A press of the pointer on a plain
// item that acts as a tab, a button or a link gives it the focus, as a control takes it. The focus is placed as the keyboard places it, so its ring shows. A
// menu the focus leaves for a control outside it (a shortcut opened a screen while it was open)
// closes.
//
// Space reaches only a control that shows its ring: on one focused other than by the keyboard it
// shows the ring and does nothing else (Return is left to ReturnPressesButtons, which presses such a
// button never).
//
// Main thread; installing twice does nothing.
void install();

// Whether the item draws the ring of the keyboard focus while it has it: a control only when the
// keyboard took the focus to it (its visualFocus), any other item whenever it has the focus.
bool showsRing(const QQuickItem *item);

// Whether the item is one the keyboard rests on: in the Tab order, a control that takes the focus,
// or an item that tells assistive technology it is focusable.
bool isKeyStop(const QQuickItem *item);

} // namespace Tamble::FocusKeeper
