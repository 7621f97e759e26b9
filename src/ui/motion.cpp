#include "ui/motion.h"

#include <QJSEngine>
#include <QProcess>
#include <QStandardPaths>

namespace Tamble {

Motion::Motion() : m_reduceMotion(systemReducesMotion()) {}

Motion &Motion::shared()
{
    static Motion *const motion = new Motion;
    return *motion;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    Motion *motion = &shared();
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

bool Motion::systemReducesMotion()
{
    const QByteArray forced = qgetenv("TAMBLE_REDUCE_MOTION");
    if (!forced.isEmpty())
        return forced == "1";
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    if (!process.waitForFinished(1000) || process.exitCode() != 0)
        return false;
    return process.readAllStandardOutput().trimmed() == "false";
}

void Motion::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

} // namespace Tamble
