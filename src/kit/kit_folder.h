#pragma once

#include <QString>

namespace LarkmoorKit {

// The kit's folder for an application: "<data folder>/<bundle id>/larkmoor-kit", with the
// temporary folder standing in when the system names no data folder. Not created here.
QString kitFolder(const QString &bundleId);

} // namespace LarkmoorKit
