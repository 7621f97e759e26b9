#include "platform/scoped_access.h"

namespace Tamble {

ScopedAccess::ScopedAccess(QString url, std::shared_ptr<ScopedAccess> umbrella)
    : m_url(std::move(url)), m_umbrella(std::move(umbrella))
{
}

ScopedAccess::~ScopedAccess()
{
    // End the umbrella chain in a loop: each link we alone hold is detached from its own umbrella
    // before it goes, so a long chain never ends in deep recursion. A link held elsewhere stays.
    std::shared_ptr<ScopedAccess> next = std::move(m_umbrella);
    while (next && next.use_count() == 1) {
        std::shared_ptr<ScopedAccess> after = std::move(next->m_umbrella);
        next.reset();
        next = std::move(after);
    }
}

} // namespace Tamble
