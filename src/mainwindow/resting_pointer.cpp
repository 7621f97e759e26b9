#include "mainwindow/resting_pointer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventPoint>
#include <QMouseEvent>
#include <QQmlEngine>

namespace Tamble {

RestingPointer &RestingPointer::shared()
{
    static RestingPointer *instance = [] {
        auto *pointer = new RestingPointer(nullptr);
        QCoreApplication::instance()->installEventFilter(pointer);
        return pointer;
    }();
    return *instance;
}

RestingPointer *RestingPointer::create(QQmlEngine *, QJSEngine *)
{
    RestingPointer *pointer = &shared();
    QQmlEngine::setObjectOwnership(pointer, QQmlEngine::CppOwnership);
    return pointer;
}

RestingPointer::RestingPointer(QObject *parent) : QObject(parent) {}

void RestingPointer::moved(QPointF global)
{
    // The first place the program hears of is where the pointer already was; an entry or a move to
    // where it last was is a window that came or changed under it.
    if (m_last && (global - *m_last).manhattanLength() >= 1)
        setAimed(true);
    m_last = global;
}

void RestingPointer::pressed()
{
    setAimed(true);
}

bool RestingPointer::eventFilter(QObject *watched, QEvent *event)
{
    // The windows' own events, as the platform gives them; not again as each item is handed them.
    if (!watched->isWindowType())
        return false;
    const auto *point = dynamic_cast<const QSinglePointEvent *>(event);
    if (!point)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        moved(point->globalPosition());
        break;
    case QEvent::MouseButtonPress:
        moved(point->globalPosition());
        pressed();
        break;
    default:
        break;
    }
    return false;
}

void RestingPointer::setAimed(bool aimed)
{
    if (aimed == m_aimed)
        return;
    m_aimed = aimed;
    Q_EMIT isAimedChanged();
}

} // namespace Tamble
