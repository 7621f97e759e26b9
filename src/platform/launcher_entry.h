#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace Tamble {

// The program's entry in the desktop's launcher or task bar: a progress bar over its icon, through
// the "com.canonical.Unity.LauncherEntry" signal that KDE's task manager and Dash-to-Dock show.
// A desktop without a listener simply ignores the signal.
class LauncherEntry
{
public:
    // For the desktop file "<desktopFileId>.desktop".
    LauncherEntry(const QDBusConnection &bus, const QString &desktopFileId);

    // Shows the bar at the fraction (clamped to 0...1), or hides it with none; false when the
    // signal could not be sent (no session bus).
    bool setProgress(std::optional<double> fraction);

    QString appURI() const;
    QString objectPath() const;

private:
    QDBusConnection m_bus;
    QString m_desktopFileId;
};

} // namespace Tamble
