#pragma once

#include "platform/launcher_entry.h"

#include <QObject>

namespace Tamble {

class DockProgress;

// Shows the queue's run progress where Linux desktops show one: the launcher entry's progress bar
// (KDE, Dash-to-Dock) and, for desktops without one, the main window's title. Main thread.
class DockTile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY progressChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
public:
    DockTile(DockProgress &progress, LauncherEntry entry, QObject *parent = nullptr);

    bool showsProgress() const { return m_shows; }
    double fraction() const { return m_fraction; }

Q_SIGNALS:
    void progressChanged();

private:
    void show(double fraction);
    void hide();

    LauncherEntry m_entry;
    bool m_shows = false;
    double m_fraction = 0;
};

} // namespace Tamble
