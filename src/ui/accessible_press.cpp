#include "ui/accessible_press.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include <optional>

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

void Relay::expansionChanged()
{
    if (!m_control || !QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(m_control.data(), changed);
    QAccessible::updateAccessibility(&event);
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
    // A reader keeps what it was told of a control's state: a change of whether it can be used is
    // told, as Qt Quick tells a change of its checked state.
    QObject::connect(control, &QQuickItem::enabledChanged, relay, [control] {
        if (!QAccessible::isActive())
            return;
        QAccessible::State changed;
        changed.disabled = true;
        changed.focusable = true;
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    });
    // A control that shows or hides something of its own (a group's fold) tells whether that is
    // shown, as its `expanded` property says, and tells each change of it.
    if (control->property("expanded").isValid()) {
        const QMetaProperty expanded =
            control->metaObject()->property(control->metaObject()->indexOfProperty("expanded"));
        if (expanded.hasNotifySignal())
            QObject::connect(control, expanded.notifySignal(), relay,
                             relay->metaObject()->method(relay->metaObject()->indexOfSlot("expansionChanged()")));
    }
    if (control->property("checkable").toBool() && Receivers::of(attached, SIGNAL(toggleAction())) == 0)
        QObject::connect(attached, SIGNAL(toggleAction()), relay, SLOT(press()));
    return true;
}

namespace {

// A control as Qt Quick exposes it, with what Qt Quick 6.4 leaves out: a disabled control says so
// (it reads as usable otherwise), a menu bar's title has the role of an item of the bar that opens a
// menu (Qt Quick gives it the role of the bar itself, and its interface ignores a role the view
// sets), and a text that only shows cannot take the focus (Qt Quick marks every item given the
// text's role as focusable, and screen readers put their focus on chips and notices that Tab never
// reaches).
class QuickControl : public QAccessibleInterface
{
public:
    QuickControl(QAccessibleInterface *quick, std::optional<QAccessible::Role> role)
        : m_quick(quick), m_id(QAccessible::uniqueId(quick)), m_object(quick->object()), m_role(role)
    {
    }
    // Qt Quick's own interface stays in the cache under an id of its own, and as the program ends
    // the cache may delete it before this one: then nothing here reaches it.
    ~QuickControl() override { QAccessible::deleteAccessibleInterface(m_id); }

    bool isValid() const override { return QAccessible::accessibleInterface(m_id) && m_quick->isValid(); }
    QObject *object() const override { return m_object; }
    QWindow *window() const override { return m_quick->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override { return m_quick->relations(match); }
    QAccessibleInterface *focusChild() const override { return m_quick->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_quick->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_quick->parent(); }
    QAccessibleInterface *child(int index) const override { return m_quick->child(index); }
    int childCount() const override { return m_quick->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_quick->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return m_quick->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_quick->setText(t, text); }
    QRect rect() const override { return m_quick->rect(); }
    QAccessible::Role role() const override { return m_role.value_or(m_quick->role()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = m_quick->state();
        const auto *item = qobject_cast<const QQuickItem *>(object());
        if (item && !item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        if (item && role() == QAccessible::StaticText && !item->activeFocusOnTab())
            state.focusable = false;
        if (const QVariant expanded = item ? item->property("expanded") : QVariant(); expanded.isValid()) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_quick->interface_cast(type); }

private:
    QAccessibleInterface *m_quick;
    QAccessible::Id m_id;
    QPointer<QObject> m_object;
    std::optional<QAccessible::Role> m_role;
};

// Whether the view tells assistive technologies of the item itself (a role, a name): then it may
// be a text that only shows, now or later. Its interface can be asked for before its role is set,
// as its name is told.
bool describedByView(QObject *object)
{
    return qobject_cast<QQuickItem *>(object) && attachment(object, false);
}

// Called for every class of an object when its accessible interface is first asked for, before
// Qt Quick's own factory: it wires the control, and wraps the interface Qt Quick makes for it and
// for an item the view describes.
QAccessibleInterface *hook(const QString &, QObject *object)
{
    static QPointer<QObject> last;
    static bool wrapping = false;
    if (wrapping || object == last)
        return nullptr;
    last = object;
    if (!wire(object) && !describedByView(object))
        return nullptr;
    wrapping = true;
    QAccessibleInterface *quick = QAccessible::queryAccessibleInterface(object);
    wrapping = false;
    if (!quick)
        return nullptr;
    return new QuickControl(quick, object->inherits("QQuickMenuBarItem") ? std::optional(QAccessible::MenuItem)
                                                                         : std::nullopt);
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

