#pragma once

#include <QByteArray>
#include <QImage>

#include <expected>
#include <optional>
#include <vector>

namespace Tamble::WebPEncoder {

// Why an image could not be encoded as WebP.
struct Failure
{
    enum class Case { encodeFailed, tooLarge, drawFailed };

    Case kind = Case::encodeFailed;
    // For encodeFailed: -1 configuration not initialised, -2 configuration rejected, -3 picture not
    // initialised, -4 pixels not imported; 0 or above is libwebp's own error code.
    int code = 0;

    static Failure encodeFailed(int code) { return {Case::encodeFailed, code}; }
    static Failure tooLarge() { return {Case::tooLarge, 0}; }
    static Failure drawFailed() { return {Case::drawFailed, 0}; }
    bool operator==(const Failure &) const = default;
};

// The largest side libwebp accepts.
inline constexpr int maxSide = 16383;

// The bytes of a still WebP file for the image: lossless at quality 1 (or more), else lossy at
// quality x 100; no quality means 0.9. Writes no metadata and no animation.
std::expected<QByteArray, Failure> encode(const QImage &image, std::optional<double> quality);

// Undoes alpha premultiplication in place: for alpha strictly between 0 and 255 each colour is
// multiplied by 255 / alpha, rounded half away from zero and capped at 255.
void unpremultiply(unsigned char *rgba, std::size_t pixelCount);

} // namespace Tamble::WebPEncoder
