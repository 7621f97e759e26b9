#pragma once

#include <QByteArray>

namespace Tamble::BMPWriter {

// A BMP file for 8-bit sRGB pixels given top row first, `bands` bytes a pixel in the order red,
// green, blue (and alpha), `stride` bytes a row. Three bands give a 24-bit file; four give a
// 32-bit file whose header declares the alpha channel. Empty when the size cannot be stored.
QByteArray encode(const unsigned char *pixels, int width, int height, int bands, qsizetype stride);

} // namespace Tamble::BMPWriter
