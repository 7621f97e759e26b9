#include "ui/focus_keeper.h"

#include "ui/press_effect.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace Tamble::FocusKeeper {
namespace {

// A window whose focus is lost looks for a place for it at every frame until its content is ready
// to take it: a list has made its rows, a screen has loaded, a window that came before its content
// has it shown and faded in. It gives up once it has waited this long, and at least this many
// frames, without a control to take the focus.
constexpr int kFramesToSettle = 8;
constexpr int kSettleMs = 5000;

QObject *accessibleAttachment(const QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

bool isTextInput(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// A plain item that tells assistive technology it is a control the user presses: a tab, a button,
// a link.
bool actsAsControl(const QQuickItem *item)
{
    const QObject *attached = accessibleAttachment(item);
    if (!attached)
        return false;
    const int role = attached->property("role").toInt();
    return role == QAccessible::PageTab || role == QAccessible::Button || role == QAccessible::Link;
}

// An item that tells assistive technology it groups controls (a card of its own subject).
bool isGroup(const QQuickItem *item)
{
    const QObject *attached = accessibleAttachment(item);
    return attached && attached->property("role").toInt() == QAccessible::Grouping;
}

// What holds a window's content as a whole (the window's own item, an application window's content
// item): the focus there is on no control.
bool isWholeContent(const QQuickItem *item)
{
    return (item->window() && item == item->window()->contentItem()) || item->inherits("QQuickContentItem");
}

bool isMenuItem(const QQuickItem *item)
{
    return item->inherits("QQuickMenuItem") || item->inherits("QQuickMenuBarItem");
}

// Shown and usable: visible and enabled with everything that holds it, in a window.
bool isShown(const QQuickItem *item)
{
    return item && item->window() && item->isVisible() && item->isEnabled();
}

// Inside an open popup (a menu, a dropdown's list, a question): the popup keeps its own focus and
// gives it back as it closes.
bool inPopup(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

// The menu an item stands in, when it is in one: the popup that holds the popup item around it.
QObject *menuOf(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->inherits("QQuickPopupItem"))
            continue;
        for (QObject *owner = at->parent(); owner; owner = owner->parent()) {
            if (owner->inherits("QQuickPopup"))
                return owner->inherits("QQuickMenu") ? owner : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

bool inMenuBar(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at->inherits("QQuickMenuBar"))
            return true;
    }
    return false;
}

// Gives the item the focus as Tab does, so that it shows its ring, also when it had the focus already
// for another reason.
void focusAsKeyboard(QQuickItem *item)
{
    item->forceActiveFocus(Qt::TabFocusReason);
    if (item->hasActiveFocus() && item->property("focusReason").isValid())
        item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
}

// Calls a view's restoreKeyboardFocus(from) when it has one; true when it placed the focus.
bool askView(QObject *view, QQuickItem *from)
{
    const QMetaObject *meta = view->metaObject();
    const int index = meta->indexOfMethod("restoreKeyboardFocus(QVariant)");
    if (index < 0)
        return false;
    QVariant placed;
    meta->method(index).invoke(view, Qt::DirectConnection, Q_RETURN_ARG(QVariant, placed),
                               Q_ARG(QVariant, QVariant::fromValue<QObject *>(from)));
    return placed.toBool();
}

class Keeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto *window = qobject_cast<QQuickWindow *>(watched))
                watch(window);
            return false;
        case QEvent::FocusIn:
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                watch(window);
                m_windows[window].activated = true;
                m_windows[window].behind = false;
                schedule(window);
            }
            return false;
        case QEvent::FocusOut:
            if (auto *window = qobject_cast<QQuickWindow *>(watched); window && m_windows.contains(window))
                m_windows[window].behind = true;
            return false;
        case QEvent::MouseButtonPress:
            if (auto *window = qobject_cast<QQuickWindow *>(watched))
                takeFocusFromPointer(window, static_cast<QMouseEvent *>(event)->scenePosition());
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (auto *window = qobject_cast<QQuickWindow *>(watched))
                return holdSpace(window, static_cast<QKeyEvent *>(event));
            return false;
        default:
            return false;
        }
    }

private:
    struct Watch
    {
        // The control that last held the window's focus, and what held it then, nearest first.
        QPointer<QQuickItem> holder;
        QList<QPointer<QQuickItem>> around;
        // Where it stood in the window's tree then.
        QList<int> path;
        bool hadHolder = false;
        // Whether the control showed its ring while it held the focus.
        bool holderRinged = false;
        // The control the pointer pressed last while that one held the focus.
        QPointer<QQuickItem> pressed;
        // The group the focus rests on, its control gone and none other usable in it.
        QPointer<QQuickItem> resting;
        QList<QMetaObject::Connection> holderSignals;
        bool pending = false;
        int frames = 0;
        QElapsedTimer waiting;
        // The window came to the front since the last frame; another window took its focus since.
        bool activated = false;
        bool behind = false;
        // The item that had the focus last, whether it showed its ring then, and the last control
        // outside popups that had it with its ring.
        QPointer<QQuickItem> focused;
        bool focusedRinged = false;
        QPointer<QQuickItem> ringedBefore;
    };

    void watch(QQuickWindow *window)
    {
        if (m_windows.contains(window))
            return;
        m_windows.insert(window, {});
        connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] { focusMoved(window); });
        connect(window, &QQuickWindow::afterAnimating, this, [this, window] { frame(window); });
        connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
        focusMoved(window);
    }

    // Whether the window's focus is somewhere the user can see and the keyboard rests.
    bool settled(QQuickWindow *window) const
    {
        QQuickItem *item = window->activeFocusItem();
        if (!item || isWholeContent(item) || !isShown(item))
            return false;
        if (inPopup(item) || isKeyStop(item))
            return true;
        // An item a view gave the focus on purpose (a list as a whole, a step of a flow), unless it
        // got it from a control that went away.
        const Watch &state = m_windows[window];
        if (item == state.resting)
            return true;
        return !state.hadHolder || isShown(state.holder);
    }

    void focusMoved(QQuickWindow *window)
    {
        Watch &state = m_windows[window];
        QQuickItem *item = window->activeFocusItem();
        // Qt gives the focus back to a control as a popup over it closes, for a reason that draws no
        // ring: the control shows its ring again when it had it, unless the pointer clicked it.
        if (state.focused && state.focusedRinged && isKeyStop(state.focused) && !inPopup(state.focused))
            state.ringedBefore = state.focused;
        if (item && item == state.ringedBefore && !showsRing(item)
            && item->property("focusReason").toInt() != Qt::MouseFocusReason && item->property("focusReason").isValid())
            item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
        // A shortcut taken while a menu is open (F10, then Ctrl+Y) may move the focus out of the menu
        // to the screen it opens: the menu, left open, would no longer take the keys and would cover
        // where they go now. It closes, with the menus it opened from, as if its item had been chosen.
        if (item && !inPopup(item) && !inMenuBar(item) && state.focused && inPopup(state.focused)) {
            if (QObject *menu = menuOf(state.focused); menu && menu->property("opened").toBool())
                QMetaObject::invokeMethod(menu, "dismiss", Qt::QueuedConnection);
        }
        state.focused = item;
        state.focusedRinged = item && showsRing(item);
        if (item && isShown(item) && isKeyStop(item) && !inPopup(item)) {
            hold(window, state, item);
            return;
        }
        // Looked at again once the window has taken in the change: a control that goes away hands
        // the focus up before it is gone.
        schedule(window);
    }

    // The ring was drawn on the control that has the focus after it came there: noted, so that the
    // ring comes back with the focus after a popup over it.
    static void noteRing(Watch &state)
    {
        state.focusedRinged = state.focused && showsRing(state.focused);
        if (state.focused && state.focused == state.holder)
            state.holderRinged = state.focusedRinged;
    }

    void release(Watch &state)
    {
        for (const auto &connection : std::as_const(state.holderSignals))
            disconnect(connection);
        state.holderSignals.clear();
        state.holder.clear();
        state.hadHolder = false;
    }

    void hold(QQuickWindow *window, Watch &state, QQuickItem *item)
    {
        release(state);
        state.holder = item;
        state.hadHolder = true;
        state.holderRinged = showsRing(item);
        state.pressed.clear();
        state.resting.clear();
        state.around.clear();
        for (QQuickItem *at = item->parentItem(); at; at = at->parentItem())
            state.around.append(at);
        state.path = treePath(item);
        const auto changed = [this, window] { check(window); };
        state.holderSignals = {connect(item, &QQuickItem::visibleChanged, this, changed),
                               connect(item, &QQuickItem::enabledChanged, this, changed),
                               connect(item, &QObject::destroyed, this, changed)};
    }

    void check(QQuickWindow *window)
    {
        if (m_windows.contains(window) && !settled(window))
            schedule(window);
    }

    void schedule(QQuickWindow *window)
    {
        Watch &state = m_windows[window];
        if (!state.pending) {
            state.pending = true;
            state.frames = 0;
            state.waiting.start();
        }
        window->update();
    }

    // Once the window has taken in what changed (its views laid out for the next frame).
    void frame(QQuickWindow *window)
    {
        Watch &state = m_windows[window];
        if (!state.pending)
            return;
        if (state.activated) {
            // Qt gives the focus back to a window that comes to the front for a reason that draws no
            // ring: the control that has it shows its ring again.
            state.activated = false;
            QQuickItem *item = window->activeFocusItem();
            if (item && isShown(item) && isKeyStop(item) && !inPopup(item) && !showsRing(item)
                && item->property("focusReason").isValid())
                item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
            noteRing(state);
        }
        // A window another one took the focus from has none to keep: it gets back the control it had
        // as it comes to the front again, and only then is what went away meanwhile looked for.
        if (state.behind) {
            state.pending = false;
            return;
        }
        if (settled(window) || !window->isVisible()) {
            state.pending = false;
            // A view gave the focus to an item of its own on purpose (a list as a whole): the last
            // control is no longer the one to follow.
            QQuickItem *item = window->activeFocusItem();
            if (item && !isKeyStop(item) && !inPopup(item))
                release(state);
            return;
        }
        // The first frame after the change animates before its views lay out: the places are looked
        // for from the next one on.
        if (state.frames++ == 0) {
            window->update();
            return;
        }
        if (restore(window, state)) {
            state.pending = false;
            return;
        }
        if (state.frames < kFramesToSettle || !state.waiting.hasExpired(kSettleMs)) {
            window->update();
            return;
        }
        state.pending = false;
    }

    bool restore(QQuickWindow *window, Watch &state)
    {
        // What still shows around the control that had the focus; the window's content when none
        // does, or when nothing had it yet.
        QQuickItem *around = nullptr;
        for (const QPointer<QQuickItem> &at : std::as_const(state.around)) {
            if (at && isShown(at)) {
                around = at;
                break;
            }
        }
        if (!around)
            around = window->contentItem();

        // The views around it that know their own places, nearest first, then the window.
        for (QQuickItem *at = around; at; at = at->parentItem()) {
            if (askView(at, around) && settled(window)) {
                noteRing(state);
                return true;
            }
        }
        if (askView(window, around) && settled(window)) {
            noteRing(state);
            return true;
        }

        // The control that had the focus still shows (a popup over it gave the focus to the window's
        // content as it closed, a window over it did as it went): it gets the focus back, as it had
        // it, rather than a neighbour the user never aimed at.
        if (QQuickItem *held = state.holder; held && isShown(held) && isKeyStop(held) && !inPopup(held)
            && !PressEffect::losesSomething(held)) {
            if (state.holderRinged)
                focusAsKeyboard(held);
            else
                held->forceActiveFocus(Qt::OtherFocusReason);
            noteRing(state);
            return settled(window);
        }

        // The control the pointer pressed since then (Continue, which leaves the focus in the page it
        // takes away): what closed went by that press, and the keyboard goes on from there.
        if (QQuickItem *pressed = state.pressed; pressed && pressed != state.holder && isShown(pressed)
            && isKeyStop(pressed) && !inPopup(pressed) && !PressEffect::losesSomething(pressed)) {
            pressed->forceActiveFocus(Qt::MouseFocusReason);
            noteRing(state);
            if (settled(window))
                return true;
        }

        const QQuickItem *lost = state.holder;
        const auto usable = [&](const QQuickItem *item) {
            return item != lost && isShown(item) && isKeyStop(item) && !PressEffect::losesSomething(item) && !inPopup(item);
        };
        // The control after it in the order the keyboard reads the window, else the one before it,
        // among those that show within what is left around it; further out when none does there,
        // but never out of the group it stood in (a permission's card, whose Allow gave way to a
        // Remove): the group itself takes the focus then, rather than another group's control.
        for (QQuickItem *within = around; within; within = within->parentItem()) {
            QList<QQuickItem *> candidates;
            collectUsable(within, usable, candidates);
            if (candidates.isEmpty() && isGroup(within) && within != window->contentItem()) {
                state.resting = within;
                within->forceActiveFocus(Qt::OtherFocusReason);
                noteRing(state);
                return settled(window);
            }
            if (candidates.isEmpty())
                continue;
            QQuickItem *chosen = nullptr;
            // A control that was destroyed leaves its place to the one after it.
            for (QQuickItem *candidate : std::as_const(candidates)) {
                if (treePath(candidate) >= state.path) {
                    chosen = candidate;
                    break;
                }
            }
            if (!chosen) {
                for (QQuickItem *candidate : std::as_const(candidates)) {
                    if (treePath(candidate) < state.path)
                        chosen = candidate;
                }
            }
            focusAsKeyboard(chosen ? chosen : candidates.first());
            noteRing(state);
            return settled(window);
        }
        return false;
    }

    // Where an item stands in its window's tree: its place among its parent's children, and so on up.
    static QList<int> treePath(const QQuickItem *item)
    {
        QList<int> path;
        for (const QQuickItem *at = item; at && at->parentItem(); at = at->parentItem())
            path.prepend(int(at->parentItem()->childItems().indexOf(const_cast<QQuickItem *>(at))));
        return path;
    }

    // The usable items below `item`, in the tree's order, which is the Tab order's.
    template<typename Usable>
    static void collectUsable(QQuickItem *item, const Usable &usable, QList<QQuickItem *> &found)
    {
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (!child->isVisible() || !child->isEnabled())
                continue;
            if (usable(child))
                found.append(child);
            collectUsable(child, usable, found);
        }
    }

    // A press of the pointer notes the control it lands on, where the focus goes should the control
    // that has it go away by that press. An item drawn as a plain item that acts as a control (a
    // sidebar's section, a link) takes the focus, as a control takes it when clicked: what the
    // keyboard does next starts where the user pointed, not where it was before. Controls decide
    // for themselves by their focus policy; a text takes it by its own press.
    void takeFocusFromPointer(QQuickWindow *window, QPointF scenePosition)
    {
        QQuickItem *at = window->contentItem();
        QQuickItem *hit = nullptr;
        while (at) {
            QQuickItem *inner = nullptr;
            const QList<QQuickItem *> children = at->childItems();
            for (auto child = children.crbegin(); child != children.crend(); ++child) {
                QQuickItem *item = *child;
                if (!item->isVisible() || !item->isEnabled())
                    continue;
                if (item->contains(item->mapFromScene(scenePosition))) {
                    inner = item;
                    break;
                }
            }
            if (!inner)
                break;
            hit = at = inner;
        }
        QQuickItem *pressed = hit;
        while (pressed && !isKeyStop(pressed))
            pressed = pressed->parentItem();
        if (!pressed || inPopup(pressed))
            return;
        if (auto state = m_windows.find(window); state != m_windows.end())
            state->pressed = pressed;
        if (!isTextInput(pressed) && !pressed->property("focusPolicy").isValid() && pressed->activeFocusOnTab()
            && actsAsControl(pressed) && !pressed->hasActiveFocus())
            pressed->forceActiveFocus(Qt::MouseFocusReason);
    }

    // Space on a control that shows no ring shows the ring and does nothing else.
    bool holdSpace(QQuickWindow *window, QKeyEvent *event)
    {
        if (event->key() != Qt::Key_Space || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (event->type() == QEvent::KeyRelease) {
            if (!m_heldSpace || event->isAutoRepeat())
                return m_heldSpace && event->isAutoRepeat();
            m_heldSpace.clear();
            return true;
        }
        QQuickItem *item = window->activeFocusItem();
        if (m_heldSpace && event->isAutoRepeat())
            return true;
        if (!item || !item->property("visualFocus").isValid() || showsRing(item) || isTextInput(item)
            || isMenuItem(item) || !isShown(item))
            return false;
        item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
        if (m_windows.contains(window))
            noteRing(m_windows[window]);
        m_heldSpace = item;
        return true;
    }

    QHash<QQuickWindow *, Watch> m_windows;
    QPointer<QQuickItem> m_heldSpace;
};

} // namespace

bool showsRing(const QQuickItem *item)
{
    if (!item || !item->hasActiveFocus())
        return false;
    const QVariant visual = item->property("visualFocus");
    return visual.isValid() ? visual.toBool() : true;
}

bool isKeyStop(const QQuickItem *item)
{
    if (!item || isWholeContent(item))
        return false;
    // A menu bar draws no ring and is reached by F10, never by Tab: with the focus, it would show
    // the user no place at all.
    if (item->inherits("QQuickMenuBar"))
        return false;
    if (item->activeFocusOnTab())
        return true;
    const QVariant policy = item->property("focusPolicy");
    if (policy.isValid())
        return policy.toInt() != Qt::NoFocus;
    // A text a screen reader may rest on (Qt marks every static text focusable) is no place for the
    // keyboard: the focus there would take the keys from the view around it.
    const QObject *attached = accessibleAttachment(item);
    return attached && attached->property("focusable").toBool() && !attached->property("ignored").toBool()
           && attached->property("role").toInt() != QAccessible::StaticText;
}

void install()
{
    static QPointer<Keeper> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Keeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace Tamble::FocusKeeper
