#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// Whether the pointer stands where the user put it: it has moved, or pressed, in one of the
// program's windows. A pointer the program has only ever seen resting (a window that opened or grew
// under it, a list that came to lie beneath it) was put there by nobody: what moves under it moves
// under no aim. The list and the places above it keep still only for an aimed pointer, so that a
// user working by keyboard alone, the pointer parked over the window, sees no place held for it.
// Main thread.
class RestingPointer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAimed READ isAimed NOTIFY isAimedChanged)

public:
    // Watches every window of the program.
    static RestingPointer &shared();
    static RestingPointer *create(QQmlEngine *, QJSEngine *);
    // One that watches only what it is handed (QML makes none of its own: it takes the shared one).
    explicit RestingPointer(QObject *parent);

    bool isAimed() const { return m_aimed; }

    // What a window was told of the pointer: a move or an entry at that place on the screen, or a press.
    void moved(QPointF global);
    void pressed();

Q_SIGNALS:
    void isAimedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setAimed(bool aimed);

    std::optional<QPointF> m_last;
    bool m_aimed = false;
};

} // namespace Tamble
