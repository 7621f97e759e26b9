/*
 * Reads a control's declared effect anew on each call, so nothing here goes stale.
 */
#include "ui/press_effect.h"

#include <QVariant>

namespace Tamble::PressEffect {

Effect of(const QObject *control)
{
    if (!control)
        return None;
    const QVariant value = control->property("pressEffect");
    const int effect = value.isValid() ? value.toInt() : None;
    // A number that names no effect, such as 7 or -1, counts as None.
    return effect > None && effect <= TurnsOff ? Effect(effect) : None;
}

bool losesSomething(const QObject *control)
{
    return of(control) != None;
}

} // namespace Tamble::PressEffect
