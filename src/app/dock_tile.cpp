/*
 * Passes the queue's progress on to the launcher entry: a fraction held within 0 and 1 on each
 * refresh, and no value, rather than 0, once cleared.
 */
#include "app/dock_tile.h"

#include "queue/dock_progress.h"

#include <algorithm>

namespace Tamble {

DockTile::DockTile(DockProgress &progress, LauncherEntry entry, QObject *parent)
    : QObject(parent)
    , m_entry(std::move(entry))
{
    connect(&progress, &DockProgress::refreshed, this, &DockTile::show);
    connect(&progress, &DockProgress::cleared, this, &DockTile::hide);
}

void DockTile::show(double fraction)
{
    m_entry.setProgress(std::clamp(fraction, 0.0, 1.0));
}

void DockTile::hide()
{
    m_entry.setProgress(std::nullopt);
}

} // namespace Tamble
