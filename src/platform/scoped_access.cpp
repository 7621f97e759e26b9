#include "platform/scoped_access.h"

#include <atomic>

namespace Tamble {
namespace {
std::atomic<int> g_stops{0};

// Nothing on Linux needs starting: files the user can reach are reachable.
bool startAccess(const QString &)
{
    return false;
}

void stopAccess(const QString &)
{
    g_stops.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

ScopedAccess::ScopedAccess(QString url, std::shared_ptr<ScopedAccess> umbrella)
    : m_url(std::move(url)), m_umbrella(std::move(umbrella))
{
    m_didStart = startAccess(m_url);
}

ScopedAccess::~ScopedAccess()
{
    if (m_didStart)
        stopAccess(m_url);
    // End the umbrella chain in a loop: each link we alone hold is detached from its own umbrella
    // before it goes, so a long chain never ends in deep recursion. A link held elsewhere stays.
    std::shared_ptr<ScopedAccess> next = std::move(m_umbrella);
    while (next && next.use_count() == 1) {
        std::shared_ptr<ScopedAccess> after = std::move(next->m_umbrella);
        next.reset();
        next = std::move(after);
    }
}

int ScopedAccess::stopCount()
{
    return g_stops.load(std::memory_order_relaxed);
}

} // namespace Tamble
