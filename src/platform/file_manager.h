#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>

namespace Tamble::FileManager {

// Asks the desktop's file manager (org.freedesktop.FileManager1) to show the files selected; false
// when none answered, so the caller can open their folder instead.
bool showItems(const QDBusConnection &bus, const QList<QUrl> &files);

} // namespace Tamble::FileManager
