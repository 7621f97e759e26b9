#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace Tamble {

// What a control's press does to what the user has, declared by the control as
// `property int pressEffect` (the shared controls have it; a switch declares its own while it is
// on). A control with an effect other than None is never where the program puts the focus for the
// user, a click on it that it came under after the pointer rested counts for nothing (see
// PointerGuard), and the shared controls take their warning look from it.
namespace PressEffect {
Q_NAMESPACE
QML_ELEMENT

enum Effect { None, Removes, Clears, Stops, Quits, Discards, TurnsOff };
Q_ENUM_NS(Effect)

// The effect the control's press has now: None for an object that declares none.
Effect of(const QObject *control);
// Whether that effect loses the user something (any effect but None).
bool losesSomething(const QObject *control);

} // namespace PressEffect

} // namespace Tamble
