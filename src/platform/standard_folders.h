#pragma once

#include <QString>

#include <optional>

namespace Tamble {

// The user's Downloads folder: the desktop's download directory, else "~/Downloads".
QString downloadsFolder();
// Where pasted images are written before they are taken in: "<data home>/Tamble/Pasted".
// None when the system names no data folder. The folder is not created here.
std::optional<QString> pasteStagingFolder();
// Whether a file lies directly in the paste staging folder.
bool isPastedImage(const QString &path);

} // namespace Tamble
