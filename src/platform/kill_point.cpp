#include "platform/kill_point.h"

#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace Tamble::KillPoint {

void reach(const char *step)
{
    static const QByteArray wanted = qgetenv("TAMBLE_KILL_AT");
    if (wanted.isEmpty() || std::strcmp(wanted.constData(), step) != 0)
        return;
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137); // not reached
}

} // namespace Tamble::KillPoint
