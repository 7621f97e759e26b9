/*
 * Reads an animated PNG in two independent ways: a walk over the file's chunks that gathers size,
 * frame count, plays and delays without decompressing a pixel, and a full decode that turns each
 * composed picture into an sRGB libvips image. Neither calls the other, so the announced frame
 * count is not checked against the frames decoded.
 */
#include "pipelines/image/image_source.h"

#include <QFile>

// libvips reads only the first frame of an animated PNG; FFmpeg's APNG decoder (in the media part)
// composes them all.
namespace Tamble::ImagePipeline::Detail {
namespace {

// Needs four readable bytes at `p`. They are widened as unsigned, since a plain char of 0x80 or
// more could sign-extend and spoil the sum.
quint32 readBigEndian(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

} // namespace

// A file that breaks off after its acTL chunk still gives a result, so `delays` may hold fewer
// entries than `frames`.
std::optional<AnimatedPNGInfo> readAnimatedPNGInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return std::nullopt;

    AnimatedPNGInfo info;
    bool animated = false;
    bool sawImageData = false;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            break;
        const quint32 length = readBigEndian(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (length > 0x7FFFFFFF)
            break;
        if (type == "IHDR" || type == "acTL" || type == "fcTL") {
            const QByteArray data = file.read(std::min<quint32>(length, 64));
            if (data.size() < qsizetype(std::min<quint32>(length, 64)))
                break;
            if (type == "IHDR" && data.size() >= 8) {
                info.width = int(readBigEndian(data.constData()));
                info.height = int(readBigEndian(data.constData() + 4));
            } else if (type == "acTL" && data.size() >= 8 && !sawImageData) {
                animated = true;
                // Capped before the cast: 0xFFFFFFFF would otherwise turn into a negative int.
                info.frames = int(std::min<quint32>(readBigEndian(data.constData()), 1u << 20));
                info.plays = int(std::min<quint32>(readBigEndian(data.constData() + 4), 0xFFFF));
            } else if (type == "fcTL" && data.size() >= 26) {
                const auto *u = reinterpret_cast<const unsigned char *>(data.constData());
                const int numerator = (u[20] << 8) | u[21];
                int denominator = (u[22] << 8) | u[23];
                if (denominator == 0)
                    denominator = 100; // as the format defines it
                // In seconds: 5 over a denominator of 0 gives 5 / 100 = 0.05.
                info.delays.push_back(double(numerator) / denominator);
            }
            // Goes back over what was read, then past the whole chunk and its 4-byte checksum: of
            // 100 bytes 64 were read, so it moves on 40.
            if (!file.seek(file.pos() - data.size() + length + 4))
                break;
            continue;
        }
        if (type == "IDAT") {
            // The animation control chunk comes before the image data or not at all.
            if (!animated)
                break;
            sawImageData = true;
        }
        if (type == "IEND" || !file.seek(file.pos() + qint64(length) + 4))
            break;
    }
    // Also turns away sizes above the int range, which the casts made negative.
    if (!animated || info.frames < 1 || info.width < 1 || info.height < 1)
        return std::nullopt;
    return info;
}

Result<std::vector<vips::VImage>> decodeAnimatedPNGFrames(const QString &path, DecodeGuard &guard)
{
    std::vector<vips::VImage> frames;
    const auto composed = composeAnimatedPNG(path, guard.stopToken(), [&](const uint8_t *rgba, int width, int height) {
        try {
            // Widened before multiplying, so that a large picture's byte count does not overflow
            // int.
            vips::VImage image = imageFromMemory(rgba, std::size_t(width) * height * 4, width, height, 4);
            frames.push_back(image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
            return true;
        } catch (const vips::VError &) {
            // The exception ends here and is reported as false, rather than unwinding through the
            // composer.
            return false;
        }
    });
    if (!composed)
        return std::unexpected(composed.error());
    if (frames.empty())
        return std::unexpected(Failure::undecodable);
    return frames;
}

} // namespace Tamble::ImagePipeline::Detail
