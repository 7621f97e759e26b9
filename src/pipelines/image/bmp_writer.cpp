#include "pipelines/image/bmp_writer.h"

#include <limits>

namespace Tamble::BMPWriter {
namespace {

void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

void put32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray encode(const unsigned char *pixels, int width, int height, int bands, qsizetype stride)
{
    if (!pixels || width < 1 || height < 1 || (bands != 3 && bands != 4))
        return {};
    const bool alpha = bands == 4;
    // 24-bit rows are padded to four bytes; 32-bit rows already are.
    const quint64 rowBytes = alpha ? quint64(width) * 4 : (quint64(width) * 3 + 3) & ~quint64(3);
    // The V4 header is needed only to declare where alpha lives.
    const quint32 headerBytes = alpha ? 108 : 40;
    const quint32 offset = 14 + headerBytes;
    const quint64 imageBytes = rowBytes * quint64(height);
    if (imageBytes + offset > std::numeric_limits<quint32>::max() || imageBytes + offset > quint64(std::numeric_limits<qsizetype>::max()))
        return {};

    QByteArray out;
    out.reserve(qsizetype(offset + imageBytes));
    out.append("BM");
    put32(out, quint32(offset + imageBytes));
    put32(out, 0);
    put32(out, offset);

    put32(out, headerBytes);
    put32(out, quint32(width));
    put32(out, quint32(height)); // positive: rows are stored bottom row first
    put16(out, 1);
    put16(out, alpha ? 32 : 24);
    put32(out, alpha ? 3 : 0); // BI_BITFIELDS : BI_RGB
    put32(out, quint32(imageBytes));
    put32(out, 2835); // 72 dpi in pixels per metre
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    if (alpha) {
        put32(out, 0x00FF0000); // red mask
        put32(out, 0x0000FF00); // green
        put32(out, 0x000000FF); // blue
        put32(out, 0xFF000000); // alpha
        put32(out, 0x73524742); // colour space "sRGB"
        for (int i = 0; i < 9; ++i)
            put32(out, 0); // endpoints, unused for sRGB
        put32(out, 0);      // gamma red, green, blue
        put32(out, 0);
        put32(out, 0);
    }

    QByteArray row(qsizetype(rowBytes), '\0');
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char *src = pixels + qsizetype(y) * stride;
        char *dst = row.data();
        for (int x = 0; x < width; ++x, src += bands) {
            *dst++ = char(src[2]);
            *dst++ = char(src[1]);
            *dst++ = char(src[0]);
            if (alpha)
                *dst++ = char(src[3]);
        }
        out.append(row);
    }
    return out;
}

} // namespace Tamble::BMPWriter
