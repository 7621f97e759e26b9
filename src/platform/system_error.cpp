/*
 * Builds error values from an errno or a text and words them for reading.
 */
#include "platform/system_error.h"

#include <cstring>

namespace Tamble {

SystemError SystemError::posix(int errnum)
{
    SystemError e;
    e.domain = Domain::posix;
    e.code = errnum;
    return e;
}

SystemError SystemError::other(QString message)
{
    SystemError e;
    e.domain = Domain::other;
    e.message = std::move(message);
    return e;
}

QString SystemError::localizedDescription() const
{
    // An explicit message wins. A POSIX error without one is worded from its code, so only the
    // other domain reaches the underlying error.
    if (!message.isEmpty())
        return message;
    if (domain == Domain::posix)
        return QString::fromLocal8Bit(std::strerror(code));
    if (underlying)
        return underlying->localizedDescription();
    return QStringLiteral("File error %1").arg(code);
}

} // namespace Tamble
