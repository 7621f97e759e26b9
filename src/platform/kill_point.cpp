#include "platform/kill_point.h"

#include <QByteArray>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace Tamble::KillPoint {
namespace {

struct Wanted
{
    QByteArray step;
    int reach = 1; // the how-manyth time the step is reached
};

Wanted wanted()
{
    const QByteArray text = qgetenv("TAMBLE_KILL_AT");
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return {text, 1};
    bool ok = false;
    const int reach = text.mid(colon + 1).toInt(&ok);
    return {text.left(colon), ok && reach > 0 ? reach : 1};
}

} // namespace

void reach(const char *step)
{
    static const Wanted kill = wanted();
    static std::atomic<int> reached{0};
    if (kill.step.isEmpty() || std::strcmp(kill.step.constData(), step) != 0)
        return;
    if (reached.fetch_add(1) + 1 != kill.reach)
        return;
    // Said first, so that the one who asked knows the step was reached.
    const QByteArray said = "Killed at " + kill.step + '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, said.constData(), size_t(said.size()));
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137); // not reached
}

} // namespace Tamble::KillPoint
