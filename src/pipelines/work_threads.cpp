/*
 * Keeps one thread share per calling thread; a scope saves the old value, sets its own and
 * restores it.
 */
#include "pipelines/work_threads.h"

#include <algorithm>

namespace Tamble::WorkThreads {
namespace {
thread_local int t_threads = 0;
} // namespace

int current()
{
    return t_threads;
}

Scope::Scope(int threads) : m_previous(t_threads)
{
    // Negative counts become 0, the same as no share set.
    t_threads = std::max(threads, 0);
}

Scope::~Scope()
{
    t_threads = m_previous;
}

} // namespace Tamble::WorkThreads
