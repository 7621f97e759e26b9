#pragma once

#include <QString>

namespace Tamble::GraphicsDevice {

// Whether this user can draw with a graphics processor: a kernel graphics device under
// deviceRoot ("dri/renderD*", "dri/card*", or NVIDIA's "nvidiactl") open to reading and writing.
// Mesa's switch "LIBGL_ALWAYS_SOFTWARE", set to a true value, says not to use one.
bool hasAccelerator(const QString &deviceRoot = QStringLiteral("/dev"));

} // namespace Tamble::GraphicsDevice
