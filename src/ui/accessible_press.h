#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;

namespace Tamble::AccessiblePress {

// Qt Quick's buttons offer a screen reader the press action but do nothing when it is invoked
// (Qt 6.4 has no handler for it), and its checkable buttons flip their state on the toggle action
// without the signals that the views act on. Once installed, every button, switch, check box and
// dropdown that an assistive technology reaches acts on its press (and toggle) action as on a
// click: buttons emit clicked (a menu item then triggers), checkable ones toggle and emit toggled
// and clicked, dropdowns open their list. A control whose view handles the action itself
// (Accessible.onPressAction) keeps its own handler; a menu bar's title opens its menu. Those
// controls also tell a reader when they are disabled, which Qt Quick 6.4 does not. Main thread;
// installing twice does nothing.
void install();

// Wires one control now (what the installed hook does when the control is first reached); false
// when the object is no such control or has no accessibility attachment yet.
bool wire(QObject *control);

// Carries one control's press (and toggle) action to it; a child of the control's attachment.
class Relay : public QObject
{
    Q_OBJECT
public:
    Relay(QObject *control, QObject *attached);

public Q_SLOTS:
    void press();
    // The control's `expanded` changed.
    void expansionChanged();

private:
    QPointer<QQuickItem> m_control;
};

} // namespace Tamble::AccessiblePress
