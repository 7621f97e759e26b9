/*
 * Passes the held fraction on as signals; a refresh without one sends 0, and a repeated clear
 * sends nothing.
 */
#include "queue/dock_progress.h"

namespace Tamble {

DockProgress &DockProgress::shared()
{
    static DockProgress *instance = new DockProgress;
    return *instance;
}

void DockProgress::refresh()
{
    Q_EMIT refreshed(m_fraction.value_or(0));
}

void DockProgress::clear()
{
    if (!m_fraction)
        return;
    m_fraction.reset();
    Q_EMIT cleared();
}

} // namespace Tamble
