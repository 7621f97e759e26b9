#include "ui/return_presses_buttons.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

namespace Tamble::ReturnPressesButtons {
namespace {

bool isReturn(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A push button: not a menu's item, nor a switch, check box or radio button, nor a kit control that
// handles Return itself (a dropdown).
bool isPushButton(const QObject *item)
{
    return item->inherits("QQuickAbstractButton") && !item->inherits("QQuickMenuItem")
        && !item->inherits("QQuickMenuBarItem") && !item->property("checkable").toBool()
        && !item->property("usesReturnKey").toBool();
}

// The focused push button that Return should press, if any: of a window (which a key press is sent
// to), or the focused item itself (which a shortcut override is sent to). Only a button the keyboard
// took the focus to, which shows its ring, is pressed.
QQuickItem *pressableButton(QObject *watched)
{
    QQuickItem *item = nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(watched))
        item = window->activeFocusItem();
    else if (auto *focused = qobject_cast<QQuickItem *>(watched); focused && focused->hasActiveFocus())
        item = focused;
    if (!item || !item->isEnabled() || !item->isVisible() || !isPushButton(item))
        return nullptr;
    if (!item->property("visualFocus").toBool())
        return nullptr;
    return item;
}

class Filter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            takeNoFocusOnPress(watched);
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            // Once the window has handed the release on (a platform may focus on release).
            if (!m_unfocusable.isEmpty() && qobject_cast<QQuickWindow *>(watched))
                QMetaObject::invokeMethod(this, &Filter::giveBackClickFocus, Qt::QueuedConnection);
            return false;
        case QEvent::ShortcutOverride: {
            // Taken here, Return reaches the button rather than a window-wide shortcut.
            auto *key = static_cast<QKeyEvent *>(event);
            if (isReturn(key) && pressableButton(watched)) {
                key->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!isReturn(key))
                return false;
            QQuickItem *button = pressableButton(watched);
            if (!button)
                return false;
            if (!key->isAutoRepeat()) {
                m_pressed = button;
                QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QCoreApplication::sendEvent(watched, &space);
            }
            return true;
        }
        case QEvent::KeyRelease: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!isReturn(key) || key->isAutoRepeat() || !m_pressed)
                return false;
            const QPointer<QQuickItem> button = m_pressed;
            m_pressed.clear();
            if (!button || !button->hasActiveFocus())
                return false;
            QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(watched, &space);
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A press of the pointer on a push button gives it no keyboard focus: the focus stays where it
    // was, so that Return does not press again what the mouse pressed. The button takes that press
    // without its click focus and has it back once the pointer lets go: it stays a control the
    // keyboard rests on, whose ring comes back with the focus after a screen or a menu over it.
    void takeNoFocusOnPress(QObject *watched)
    {
        giveBackClickFocus();
        auto *item = qobject_cast<QQuickItem *>(watched);
        if (!item || !isPushButton(item))
            return;
        const int policy = item->property("focusPolicy").toInt();
        if (policy & Qt::ClickFocus) {
            item->setProperty("focusPolicy", policy & ~int(Qt::ClickFocus));
            m_unfocusable.append(item);
        }
    }
    void giveBackClickFocus()
    {
        for (const QPointer<QQuickItem> &item : std::exchange(m_unfocusable, {})) {
            if (item)
                item->setProperty("focusPolicy", item->property("focusPolicy").toInt() | int(Qt::ClickFocus));
        }
    }

    QPointer<QQuickItem> m_pressed;
    QList<QPointer<QQuickItem>> m_unfocusable;
};

} // namespace

void install()
{
    static QPointer<Filter> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Filter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace Tamble::ReturnPressesButtons
