#pragma once

#include <QDBusConnection>
#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

class PortalSetting;

// The timing of the shared controls' hover, press, focus and value changes: an ease-out of
// 0.12 s, or no animation at all while reduced motion is asked for (the controls switch their
// animations off then, rather than run them for a millisecond).
class Motion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(int duration READ duration NOTIFY reduceMotionChanged)
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)
    Q_PROPERTY(int springDuration READ springDuration CONSTANT)

public:
    // Over the session bus.
    static Motion &shared();
    static Motion *create(QQmlEngine *, QJSEngine *);
    // Follows the desktop's setting over the given bus, once the first window is on screen.
    explicit Motion(const QDBusConnection &bus, QObject *parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }
    // Set by the program or a test: the desktop's answer, when it comes later, changes it no more.
    void setReduceMotion(bool reduce);
    // Milliseconds of every animation of the shared controls.
    int duration() const { return m_reduceMotion ? 0 : 120; }

    // The spring the window's larger changes move with (the window's size as work comes and goes,
    // the list following a run): a response of 0.5 s damped to 0.9, which has come to rest after
    // springDuration. Like every animation, it is switched off while reduced motion is asked for.
    static constexpr int kSpringDuration = 600;
    static QEasingCurve spring();
    static int springDuration() { return kSpringDuration; }
    // Where that spring stands at `progress` (0 to 1) of springDuration: 0 at the start, 1 at the end.
    static qreal springProgress(qreal progress);

Q_SIGNALS:
    void reduceMotionChanged();

private:
    // Whether the desktop asks for reduced motion (GNOME's animations switched off), through the
    // settings portal, which also tells every change while the program runs. Asked once the first
    // window is on screen.
    void followTheDesktop();
    // Without a portal that knows the setting, GNOME's own settings are read once, by a process.
    void askGSettings();
    void apply(bool reduce);

    PortalSetting *m_animations;
    bool m_reduceMotion = false;
    bool m_setByProgram = false;
};

} // namespace Tamble
