#pragma once

#include <QString>

#include <memory>

namespace Tamble {

// A failure reported by the system, with the failure underneath it when there is one. The POSIX
// domain carries an errno value.
struct SystemError
{
    enum class Domain { posix, other };

    Domain domain = Domain::other;
    int code = 0;
    QString message;
    std::shared_ptr<const SystemError> underlying;

    static SystemError posix(int errnum);
    static SystemError other(QString message);

    // A sentence describing the failure, for logs.
    QString localizedDescription() const;
};

} // namespace Tamble
