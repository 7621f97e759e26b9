#include "ui/accessible_press.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

namespace Tamble::AccessiblePress {
namespace {

// What Qt Quick's accessibility attachment (the QML type Accessible) is called in C++.
constexpr const char *kAttachedClass = "QQuickAccessibleAttached";

// Counts the receivers of a signal, which QObject keeps to itself.
struct Receivers : QObject
{
    static int of(const QObject *object, const char *signal)
    {
        return (object->*(&Receivers::receivers))(signal);
    }
};

QObject *attachment(QObject *control, bool create)
{
    for (QObject *child : control->children()) {
        if (qstrcmp(child->metaObject()->className(), kAttachedClass) == 0)
            return child;
    }
    if (!create || !qmlContext(control))
        return nullptr;
    // Reading an attached property makes the attachment.
    QQmlProperty(control, QStringLiteral("Accessible.role"), qmlContext(control)).read();
    return attachment(control, false);
}

} // namespace

Relay::Relay(QObject *control, QObject *attached)
    : QObject(attached)
    , m_control(qobject_cast<QQuickItem *>(control))
{
}

void Relay::press()
{
    QQuickItem *control = m_control;
    if (!control || !control->isEnabled() || !control->isVisible())
        return;
    // A view that answers the action itself (Accessible.onPressAction) keeps its answer; its
    // handler may have come after this relay.
    if (Receivers::of(parent(), SIGNAL(pressAction())) > 1)
        return;
    if (control->inherits("QQuickComboBox")) {
        if (QObject *popup = control->property("popup").value<QObject *>())
            QMetaObject::invokeMethod(popup, "open");
        return;
    }
    if (control->inherits("QQuickMenuBarItem")) {
        // The bar opens a title's menu on its trigger, not on its click.
        QMetaObject::invokeMethod(control, "triggered");
        return;
    }
    if (control->property("checkable").toBool()) {
        // A click on a checked radio button leaves it checked.
        if (!(control->property("autoExclusive").toBool() && control->property("checked").toBool())) {
            QMetaObject::invokeMethod(control, "toggle");
            QMetaObject::invokeMethod(control, "toggled");
        }
        QMetaObject::invokeMethod(control, "clicked");
        return;
    }
    QObject *action = control->property("action").value<QObject *>();
    if (action && action->property("enabled").toBool()) {
        QMetaObject::invokeMethod(action, "trigger");
        return;
    }
    QMetaObject::invokeMethod(control, "clicked");
}

bool wire(QObject *object)
{
    auto *control = qobject_cast<QQuickItem *>(object);
    if (!control || !(control->inherits("QQuickAbstractButton") || control->inherits("QQuickComboBox")))
        return false;
    QObject *attached = attachment(control, true);
    if (!attached)
        return false;
    if (attached->findChild<Relay *>(QString(), Qt::FindDirectChildrenOnly))
        return true;
    auto *relay = new Relay(control, attached);
    QObject::connect(attached, SIGNAL(pressAction()), relay, SLOT(press()));
    if (control->property("checkable").toBool() && Receivers::of(attached, SIGNAL(toggleAction())) == 0)
        QObject::connect(attached, SIGNAL(toggleAction()), relay, SLOT(press()));
    return true;
}

namespace {

// Called for every class of an object when its accessible interface is first asked for, before
// Qt Quick's own factory: it wires the control and leaves the interface to Qt Quick.
QAccessibleInterface *hook(const QString &, QObject *object)
{
    static QPointer<QObject> last;
    if (object != last) {
        last = object;
        wire(object);
    }
    return nullptr;
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(hook);
}

} // namespace Tamble::AccessiblePress

