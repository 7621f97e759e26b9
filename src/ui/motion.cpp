/*
 * Holds one answer, whether motion is reduced, and the spring curve for larger changes. The answer
 * comes from the environment, or else from the desktop once the first frame is out: the portal is
 * read and watched, and the gsettings command is run when the portal gives no value. Answers from
 * the desktop pass through apply(), which tells QML, and are dropped once the program has set a
 * value itself.
 */
#include "ui/motion.h"

#include "platform/portal_setting.h"
#include "ui/first_frame.h"

#include <QJSEngine>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace Tamble {

Motion::Motion(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      m_animations(new PortalSetting(bus, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), this))
{
    // TAMBLE_REDUCE_MOTION=1 (or 0) in the environment overrides the desktop.
    const QByteArray forced = qgetenv("TAMBLE_REDUCE_MOTION");
    // Any non-empty value settles the matter and the desktop is not asked; just "1" reduces
    // motion, so "true" leaves animations on.
    if (!forced.isEmpty()) {
        m_reduceMotion = forced == "1";
        return;
    }
    FirstFrame::after(this, [this] { followTheDesktop(); });
}

Motion &Motion::shared()
{
    static Motion *const motion = new Motion(QDBusConnection::sessionBus());
    return *motion;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    Motion *motion = &shared();
    // Otherwise the QML engine would own the shared object and delete it along with itself.
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

void Motion::followTheDesktop()
{
    if (m_setByProgram)
        return;
    // The setting is the inverse of ours: false means apply(true). The flag is tested again since
    // the program may have set a value while the answer was on its way.
    auto follow = [this](const QVariant &animations) {
        if (!m_setByProgram && animations.typeId() == QMetaType::Bool)
            apply(!animations.toBool());
    };
    connect(m_animations, &PortalSetting::changed, this, follow);
    m_animations->watch();
    m_animations->read([this, follow](const std::optional<QVariant> &animations) {
        if (animations)
            follow(*animations);
        else
            askGSettings();
    });
}

void Motion::askGSettings()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty() || m_setByProgram)
        return;
    auto *process = new QProcess(this);
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0 && !m_setByProgram)
            apply(process->readAllStandardOutput().trimmed() == "false");
    });
    // A process that failed to start never emits finished, so it is deleted here; after other
    // ends, a kill included, finished does that.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("enable-animations")});
    // A desktop that does not answer within a second leaves the animations on.
    QTimer::singleShot(1000, process, [process] { process->kill(); });
}

namespace {

// The spring's displacement at `seconds`: a unit step through a spring with a natural period of
// 0.5 s (its response) and a damping ratio of 0.9, from rest.
qreal springAt(qreal seconds)
{
    constexpr qreal response = 0.5;
    constexpr qreal damping = 0.9;
    constexpr qreal omega = 2 * std::numbers::pi / response;
    const qreal decay = damping * omega;
    const qreal damped = omega * std::sqrt(1 - damping * damping);
    // The sine term makes the speed zero at the start. At 0.6 s this gives about 1.0015, a slight
    // overshoot, which springProgress() divides out; halfway, at 0.3 s, it stands near 0.93.
    return 1 - std::exp(-decay * seconds) * (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
}

} // namespace

qreal Motion::springProgress(qreal progress)
{
    // Scaled so that it ends at exactly 1: by then the spring is within a few thousandths of it.
    static const qreal end = springAt(kSpringDuration / 1000.0);
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    return springAt(progress * kSpringDuration / 1000.0) / end;
}

QEasingCurve Motion::spring()
{
    QEasingCurve curve;
    // QEasingCurve takes a plain function pointer, so springProgress has to stay static.
    curve.setCustomType(&Motion::springProgress);
    return curve;
}

void Motion::apply(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

void Motion::setReduceMotion(bool reduce)
{
    // Set before apply(), which returns early on an equal value: the choice must hold even then.
    m_setByProgram = true;
    apply(reduce);
}

} // namespace Tamble
