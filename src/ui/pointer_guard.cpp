#include "ui/pointer_guard.h"

#include "ui/press_effect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTimer>

namespace Tamble::PointerGuard {
namespace {

int doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

qreal doubleClickDistance()
{
    return qMax(1, QGuiApplication::styleHints()->mouseDoubleClickDistance());
}

// Whether the item places its children by its position alone (no scale, rotation or transform).
bool onlyMoves(QQuickItem *item)
{
    QQmlListProperty<QQuickTransform> transforms = item->transform();
    return item->scale() == 1 && item->rotation() == 0 && (!transforms.count || transforms.count(&transforms) == 0);
}

// The item a press at the point (in the item's own coordinates) goes to, as Qt Quick delivers it:
// the topmost shown, usable item there that takes the button, children over their parent, higher z
// over lower. Looked for at every frame the pointer rests over: the point follows each child by its
// position where it can, rather than by mapping it from the scene again.
QQuickItem *pressTaker(QQuickItem *item, QPointF local)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    if (std::any_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return child->z() != 0; }))
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        const QPointF there = onlyMoves(*child) ? local - (*child)->position() : (*child)->mapFromItem(item, local);
        if (QQuickItem *taker = pressTaker(*child, there))
            return taker;
    }
    return inside && (item->acceptedMouseButtons() & Qt::LeftButton) ? item : nullptr;
}

// The control under the scene point that a press there would reach: the program's control the item
// that takes the press is part of (a switch for its track), else that item. The same control whatever
// its press does now: a switch that a click turned on is still the control that was under the pointer.
QQuickItem *controlUnder(QQuickWindow *window, QPointF scene)
{
    QQuickItem *content = window->contentItem();
    QQuickItem *taker = content ? pressTaker(content, content->mapFromScene(scene)) : nullptr;
    for (QQuickItem *at = taker; at; at = at->parentItem()) {
        if (at->metaObject()->indexOfProperty("pressEffect") >= 0)
            return at;
    }
    return taker;
}

// The least time between two looks under the pointer for the frames a window draws.
constexpr qint64 kFrameLookSpacing = 50;

class Guard : public QObject
{
public:
    explicit Guard(QObject *parent) : QObject(parent) { m_clock.start(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
            windowEvent(window, event);
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            if (auto *item = qobject_cast<QQuickItem *>(watched))
                return itemEvent(item, static_cast<QMouseEvent *>(event));
            return false;
        default:
            return false;
        }
    }

private:
    // The control under the pointer (whatever its press does), since when, and whether the user put
    // the pointer there.
    struct Arrival
    {
        QPointer<QQuickItem> control;
        qint64 at = 0;
        QPointF pointer;
        bool aimed = false;
    };
    struct Watch
    {
        bool inside = false;
        bool movedSinceFrame = false;
        Arrival under;
        // Frames come faster than a hand clicks: a frame soon after the last look is looked at a
        // little later, or at once when a press comes first.
        qint64 lookedAt = -kFrameLookSpacing;
        QTimer *later = nullptr;
    };

    void windowEvent(QQuickWindow *window, QEvent *event)
    {
        switch (event->type()) {
        case QEvent::Enter: {
            const QPointF global = static_cast<QEnterEvent *>(event)->globalPosition();
            // A window that came under a resting pointer was not aimed at; one the pointer moved into was.
            const bool moved = m_knowsPointer && (global - m_global).manhattanLength() >= 1;
            m_global = global;
            m_knowsPointer = true;
            Watch &state = watch(window);
            state.inside = true;
            look(window, moved);
            break;
        }
        case QEvent::Leave:
            if (m_windows.contains(window)) {
                m_windows[window].inside = false;
                m_windows[window].under = {};
            }
            break;
        case QEvent::MouseMove: {
            const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
            const bool moved = !m_knowsPointer || (global - m_global).manhattanLength() >= 1;
            Watch &state = watch(window);
            // What frames drawn before the move showed came there without it, where the pointer was.
            if (moved && state.later->isActive())
                lookAtFrame(window);
            m_global = global;
            m_knowsPointer = true;
            state.inside = true;
            if (moved) {
                state.movedSinceFrame = true;
                look(window, true);
            }
            break;
        }
        case QEvent::MouseButtonPress:
            pressed(window, static_cast<QMouseEvent *>(event));
            break;
        default:
            break;
        }
    }

    Watch &watch(QQuickWindow *window)
    {
        auto found = m_windows.find(window);
        if (found != m_windows.end())
            return *found;
        // Each frame may have moved something under the pointer: looked at once it is drawn.
        connect(window, &QQuickWindow::frameSwapped, this, [this, window] { frameDrawn(window); });
        connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
        Watch &state = *m_windows.insert(window, {});
        state.later = new QTimer(window);
        state.later->setSingleShot(true);
        connect(state.later, &QTimer::timeout, this, [this, window] { lookAtFrame(window); });
        return state;
    }

    void frameDrawn(QQuickWindow *window)
    {
        auto found = m_windows.find(window);
        if (found == m_windows.end() || !found->inside)
            return;
        // The frame after a move is looked at at once: what it shows came with the move.
        if (found->movedSinceFrame) {
            lookAtFrame(window);
            return;
        }
        if (found->later->isActive())
            return;
        const qint64 since = m_clock.elapsed() - found->lookedAt;
        if (since < kFrameLookSpacing)
            found->later->start(int(kFrameLookSpacing - since));
        else
            lookAtFrame(window);
    }

    void lookAtFrame(QQuickWindow *window)
    {
        auto found = m_windows.find(window);
        if (found == m_windows.end())
            return;
        found->later->stop();
        found->lookedAt = m_clock.elapsed();
        // What a move of the pointer revealed (a row's Remove shown while hovered) comes with the
        // frame after it: the user's aim too.
        const bool moved = found->movedSinceFrame;
        found->movedSinceFrame = false;
        look(window, moved);
    }

    // Notes whether the control under the pointer came there now, and how.
    void look(QQuickWindow *window, bool moved)
    {
        Watch &state = m_windows[window];
        if (!state.inside)
            return;
        QQuickItem *control = controlUnder(window, window->mapFromGlobal(m_global));
        if (!control) {
            state.under = {};
        } else if (state.under.control != control) {
            state.under = {control, m_clock.elapsed(), m_global, moved};
        } else if (!state.under.aimed && moved
                   && (m_global - state.under.pointer).manhattanLength() >= doubleClickDistance()) {
            // A hand that trembles between two clicks does not make its aim: a move across the
            // control does.
            state.under.aimed = true;
        }
    }

    void pressed(QQuickWindow *window, const QMouseEvent *event)
    {
        const QPointF global = event->globalPosition();
        const ulong time = event->timestamp();
        Watch &state = watch(window);
        // A frame not looked at yet has what the press comes to.
        if (state.later->isActive())
            lookAtFrame(window);
        m_global = global;
        m_knowsPointer = true;
        state.inside = true;
        // The next press of the same clicks comes soon after the last, at about its place, with the
        // same button, as the desktop counts a double-click.
        const QPointF step = global - m_lastPressPlace;
        m_continues = m_lastPressTime != 0 && event->button() == m_lastButton
                      && time - m_lastPressTime < ulong(doubleClickInterval())
                      && qAbs(step.x()) <= doubleClickDistance() && qAbs(step.y()) <= doubleClickDistance();
        m_lastPressTime = time;
        m_lastPressPlace = global;
        m_lastButton = event->button();
        if (!m_continues)
            m_firstPressTarget = controlUnder(window, event->scenePosition());
    }

    bool refuses(QQuickItem *control) const
    {
        if (m_continues && m_firstPressTarget != control)
            return true;
        for (const Watch &state : m_windows) {
            if (state.under.control == control)
                return !state.under.aimed && m_clock.elapsed() - state.under.at < doubleClickInterval();
        }
        return false;
    }

    bool itemEvent(QQuickItem *item, QMouseEvent *event)
    {
        if (m_refused && item == m_refused) {
            // The press went nowhere: so do its moves, its double-click and its release.
            event->accept();
            if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
                m_refused.clear();
            return true;
        }
        if (event->type() != QEvent::MouseButtonPress || !PressEffect::losesSomething(item) || !refuses(item))
            return false;
        // Taken, so that it goes to nothing beneath either; the control becomes its grabber, and its
        // release comes here too.
        event->accept();
        m_refused = item;
        return true;
    }

    QElapsedTimer m_clock;
    QHash<QQuickWindow *, Watch> m_windows;
    QPointF m_global;
    bool m_knowsPointer = false;
    ulong m_lastPressTime = 0;
    QPointF m_lastPressPlace;
    Qt::MouseButton m_lastButton = Qt::NoButton;
    bool m_continues = false;
    // The control the first press of the clicks went to, if any.
    QPointer<QQuickItem> m_firstPressTarget;
    QPointer<QQuickItem> m_refused;
};

} // namespace

void install()
{
    static QPointer<Guard> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Guard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace Tamble::PointerGuard
