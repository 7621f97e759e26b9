#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

#include <functional>

namespace Tamble::FileManager {

// The files to name when showing these: the first of each folder by name, the folders in their
// order. GNOME Files opens a window for every item it is asked to show.
QList<QUrl> firstOfEachFolder(const QList<QUrl> &files);

// Asks the desktop's file manager (org.freedesktop.FileManager1) to show the files selected, the
// first of each folder only, and returns at once. When no file manager takes the call (none on
// the bus, or it refuses), `openFolder` gets each of those files' folders instead, once each, in
// order; a file manager that is only slow to answer gets no second window through another path.
void showItems(const QDBusConnection &bus, const QList<QUrl> &files, std::function<void(const QUrl &folder)> openFolder);

} // namespace Tamble::FileManager
