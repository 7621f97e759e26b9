#include "app/dock_tile.h"

#include "queue/dock_progress.h"


#include <algorithm>
#include <cmath>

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
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    m_entry.setProgress(clamped);
    // The title changes only on whole percents: a title change costs the window manager a redraw.
    const bool changed = !m_shows || std::floor(clamped * 100) != std::floor(m_fraction * 100);
    m_shows = true;
    m_fraction = clamped;
    if (changed)
        Q_EMIT progressChanged();
}

void DockTile::hide()
{
    m_entry.setProgress(std::nullopt);
    m_shows = false;
    m_fraction = 0;
    Q_EMIT progressChanged();
}

} // namespace Tamble
