#pragma once

#include "platform/launcher_entry.h"

#include <QObject>

namespace Tamble {

class DockProgress;

// Shows the queue's run progress where Linux desktops show one: the launcher entry's progress bar
// (KDE, Dash-to-Dock). Desktops without one see it in the main window's title, which the window
// itself keeps. Main thread.
class DockTile : public QObject
{
    Q_OBJECT
public:
    DockTile(DockProgress &progress, LauncherEntry entry, QObject *parent = nullptr);

private:
    void show(double fraction);
    void hide();

    LauncherEntry m_entry;
};

} // namespace Tamble
