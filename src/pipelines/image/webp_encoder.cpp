/*
 * Turns a QImage into WebP bytes in memory. libwebp takes straight alpha, so a picture that is not
 * plain opaque sRGB is first redrawn premultiplied and then un-premultiplied in place. The quality
 * picks lossless or lossy settings, the pixels are copied into libwebp's picture, and a memory
 * writer gathers what the encoder puts out.
 */
#include "pipelines/image/webp_encoder.h"

#include <QColorSpace>

#include <webp/encode.h>

#include <cmath>
#include <cstring>

namespace Tamble::WebPEncoder {

void unpremultiply(unsigned char *rgba, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i) {
        unsigned char *p = rgba + i * 4;
        const int alpha = p[3];
        // Alpha 0 would divide by zero, and at 255 the colours are already right.
        if (alpha == 0 || alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c) {
            // A colour of 64 at alpha 128 gives 127.5 and becomes 128; a colour above its alpha,
            // such as 200 at 100, gives 510 and is capped.
            const double value = std::round(p[c] * 255.0 / alpha);
            p[c] = static_cast<unsigned char>(std::min(value, 255.0));
        }
    }
}

namespace {

bool inSRGB(const QImage &image)
{
    // An image without a colour space counts as sRGB, so its values are used unconverted.
    return !image.colorSpace().isValid() || image.colorSpace() == QColorSpace(QColorSpace::SRgb);
}

// The image drawn onto an sRGB canvas with premultiplied alpha and un-premultiplied in place:
// straight RGBA rows, 4 bytes a pixel without padding.
QImage drawnStraight(const QImage &image)
{
    QImage source = image;
    if (!inSRGB(source))
        source.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // Drawing onto an sRGB canvas with premultiplied alpha, as a plain format conversion.
    QImage drawn = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (drawn.isNull())
        return {};
    const std::size_t rowBytes = std::size_t(drawn.width()) * 4;
    // bits() and scanLine() detach shared pixels first, so the caller's image stays as it was even
    // when it already had this format.
    if (std::size_t(drawn.bytesPerLine()) == rowBytes) {
        unpremultiply(drawn.bits(), std::size_t(drawn.width()) * drawn.height());
    } else {
        for (int y = 0; y < drawn.height(); ++y)
            unpremultiply(drawn.scanLine(y), std::size_t(drawn.width()));
    }
    return drawn;
}

} // namespace

std::expected<QByteArray, Failure> encode(const QImage &image, std::optional<double> quality)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || width > maxSide || height < 1 || height > maxSide)
        return std::unexpected(Failure::tooLarge());

    // An opaque 8-bit RGB picture in sRGB is handed over as it is; anything else is drawn first.
    const bool hasAlpha = image.hasAlphaChannel();
    const bool direct = !hasAlpha && inSRGB(image)
                        && (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGBX8888);
    QImage drawn;
    if (!direct) {
        drawn = image.isNull() ? QImage() : drawnStraight(image);
        if (drawn.isNull())
            return std::unexpected(Failure::drawFailed());
    }

    double q = quality.value_or(0.9);
    // NaN compares false with every number and would pass through std::min, so it is tested on its
    // own.
    if (std::isnan(q) || q < 0)
        q = 0;
    q = std::min(q, 1.0);

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return std::unexpected(Failure::encodeFailed(-1));
    // A quality of 1.7 was cut to 1 and goes lossless; 0.9 goes lossy at 90.
    if (q >= 1.0) {
        config.lossless = 1;
        config.exact = 0;
        config.quality = 75; // the effort of lossless coding
    } else {
        config.method = 5;
        config.quality = static_cast<float>(q * 100);
    }
    config.use_sharp_yuv = 1;
    if (!WebPValidateConfig(&config))
        return std::unexpected(Failure::encodeFailed(-2));

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return std::unexpected(Failure::encodeFailed(-3));
    // The pixels stay ARGB, as lossless coding needs; for lossy coding WebPEncode converts them to
    // YUV itself, which is where use_sharp_yuv applies.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    int imported = 0;
    if (!direct) {
        // The canvas format has an alpha channel either way, so the caller's image decides; RGBX
        // ignores the fourth byte.
        imported = hasAlpha ? WebPPictureImportRGBA(&picture, drawn.constBits(), int(drawn.bytesPerLine()))
                            : WebPPictureImportRGBX(&picture, drawn.constBits(), int(drawn.bytesPerLine()));
        // The drawn pixels now live in the picture; no need to hold them twice while encoding.
        drawn = QImage();
    } else if (image.format() == QImage::Format_RGB888) {
        imported = WebPPictureImportRGB(&picture, image.constBits(), int(image.bytesPerLine()));
    } else {
        imported = WebPPictureImportRGBX(&picture, image.constBits(), int(image.bytesPerLine()));
    }
    if (!imported) {
        WebPPictureFree(&picture);
        return std::unexpected(Failure::encodeFailed(-4));
    }

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &picture);

    std::expected<QByteArray, Failure> result = std::unexpected(Failure::encodeFailed(picture.error_code));
    // QByteArray copies the bytes, so the writer's memory can be released below.
    if (ok && writer.mem && writer.size > 0)
        result = QByteArray(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return result;
}

} // namespace Tamble::WebPEncoder
