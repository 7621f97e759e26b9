#pragma once

#include <QString>

#include <memory>

namespace Tamble {

// Keeps the machine from going to sleep while this object lives, through a logind inhibitor on
// the system bus. Where there is no such bus (a container, a session without logind) it holds
// nothing and the work simply runs.
class ProcessActivity
{
public:
    explicit ProcessActivity(const QString &reason);
    ~ProcessActivity();
    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

private:
    int m_fd = -1;
};

} // namespace Tamble
