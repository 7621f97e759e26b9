#include "pipelines/image/container_header.h"

#include <array>
#include <cstdint>

namespace Tamble::ImageLibrary {
namespace {

// The bytes read so far, every read checked against their end.
class Bytes
{
public:
    explicit Bytes(QByteArrayView bytes) : m_data(reinterpret_cast<const uchar *>(bytes.data())), m_size(bytes.size()) { }

    bool has(qsizetype offset, qsizetype length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    uchar at(qsizetype offset) const { return m_data[offset]; }
    quint32 big16(qsizetype offset) const { return (quint32(m_data[offset]) << 8) | m_data[offset + 1]; }
    quint32 big32(qsizetype offset) const { return (big16(offset) << 16) | big16(offset + 2); }
    bool startsWith(qsizetype offset, QByteArrayView prefix) const
    {
        return has(offset, prefix.size())
               && QByteArrayView(reinterpret_cast<const char *>(m_data + offset), prefix.size()) == prefix;
    }
    const uchar *data(qsizetype offset) const { return m_data + offset; }

private:
    const uchar *m_data;
    qsizetype m_size;
};

// JPEG's sizes in one dimension stop here in the decoder.
constexpr quint32 kJPEGMaxDimension = 65500;

// A quantisation segment the decoder takes whole: whole 8-bit or 16-bit tables, of the four slots.
bool isSoundQuantisation(const Bytes &bytes, qsizetype offset, qsizetype length)
{
    if (length < 1)
        return false;
    for (qsizetype at = offset, end = offset + length; at < end;) {
        const uchar spec = bytes.at(at);
        const int precision = spec >> 4;
        if (precision > 1 || (spec & 0x0F) >= 4)
            return false;
        const qsizetype size = 1 + 64 * (precision + 1);
        if (size > end - at)
            return false;
        at += size;
    }
    return true;
}

// A Huffman segment the decoder takes whole: tables of the four slots of each class, each of 1 to
// 256 codes, exactly filling the segment.
bool isSoundHuffman(const Bytes &bytes, qsizetype offset, qsizetype length)
{
    if (length < 1)
        return false;
    for (qsizetype at = offset, end = offset + length; at < end;) {
        if (end - at < 17)
            return false;
        const uchar spec = bytes.at(at);
        if ((spec >> 4) > 1 || (spec & 0x0F) >= 4)
            return false;
        int codes = 0;
        for (int i = 1; i <= 16; ++i)
            codes += bytes.at(at + i);
        if (codes < 1 || codes > 256 || codes > end - at - 17)
            return false;
        at += 17 + codes;
    }
    return true;
}

std::optional<Header> readJPEG(const Bytes &bytes)
{
    struct Component
    {
        uchar id;
    };
    std::array<Component, 3> components{};
    int componentCount = 0;
    quint32 width = 0;
    quint32 height = 0;
    bool sawFrame = false;
    // The JFIF density as the loader turns it into a resolution: a stated unit (inch or
    // centimetre) and neither density 1.
    std::optional<double> pixelsPerInch;

    qsizetype at = 2;
    for (;;) {
        // Every marker follows the segment before it directly: stray bytes or fill bytes, which
        // the decoder skips with a warning, leave the file to it.
        if (!bytes.has(at, 4) || bytes.at(at) != 0xFF)
            return std::nullopt;
        const uchar marker = bytes.at(at + 1);
        const quint32 segment = bytes.big16(at + 2);
        if (segment < 2 || !bytes.has(at + 2, segment))
            return std::nullopt;
        const qsizetype body = at + 4;
        const qsizetype length = qsizetype(segment) - 2;
        if (marker == 0xE0) {
            // The decoder looks at the first 14 bytes of a JFIF block; a shorter one is no JFIF.
            if (length >= 14 && bytes.startsWith(body, QByteArrayView("JFIF\0", 5))) {
                const uchar unit = bytes.at(body + 7);
                const quint32 x = bytes.big16(body + 8);
                const quint32 y = bytes.big16(body + 10);
                pixelsPerInch.reset();
                // The loader keeps pixels per millimetre; the same steps give the same number.
                if (x != 1 && y != 1 && unit == 1)
                    pixelsPerInch = double(x) / 25.4 * 25.4;
                else if (x != 1 && y != 1 && unit == 2)
                    pixelsPerInch = double(x) / 10.0 * 25.4;
            }
        } else if (marker == 0xE1) {
            // Exif tells the orientation, a resolution and a GPS block, as the library reads it.
            if (length > 4 && bytes.startsWith(body, "Exif"))
                return std::nullopt;
        } else if ((marker >= 0xE2 && marker <= 0xEF) || marker == 0xFE) {
            // Other application blocks and comments: profiles, XMP, IPTC, Adobe; none of them
            // changes the size, orientation or resolution.
        } else if (marker == 0xDB) {
            if (!isSoundQuantisation(bytes, body, length))
                return std::nullopt;
        } else if (marker == 0xC4) {
            if (!isSoundHuffman(bytes, body, length))
                return std::nullopt;
        } else if (marker == 0xDD) {
            if (length != 2)
                return std::nullopt;
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Baseline, extended and progressive Huffman frames of 8-bit samples.
            if (sawFrame || length < 6)
                return std::nullopt;
            sawFrame = true;
            height = bytes.big16(body + 1);
            width = bytes.big16(body + 3);
            componentCount = bytes.at(body + 5);
            if (bytes.at(body) != 8 || (componentCount != 1 && componentCount != 3) || length != 6 + 3 * componentCount
                || width < 1 || height < 1 || width > kJPEGMaxDimension || height > kJPEGMaxDimension)
                return std::nullopt;
            for (int i = 0; i < componentCount; ++i) {
                const qsizetype spec = body + 6 + 3 * i;
                const uchar sampling = bytes.at(spec + 1);
                const int horizontal = sampling >> 4;
                const int vertical = sampling & 0x0F;
                if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4 || bytes.at(spec + 2) >= 4)
                    return std::nullopt;
                for (int j = 0; j < i; ++j) {
                    if (components[std::size_t(j)].id == bytes.at(spec))
                        return std::nullopt;
                }
                components[std::size_t(i)].id = bytes.at(spec);
            }
        } else if (marker == 0xDA) {
            // The first scan ends the header; its components are the frame's, each once.
            if (!sawFrame || length < 1)
                return std::nullopt;
            const int inScan = bytes.at(body);
            if (inScan < 1 || inScan > componentCount || length != 1 + 2 * inScan + 3)
                return std::nullopt;
            std::array<bool, 3> seen{};
            for (int i = 0; i < inScan; ++i) {
                const uchar id = bytes.at(body + 1 + 2 * i);
                const uchar tables = bytes.at(body + 2 + 2 * i);
                if ((tables >> 4) >= 4 || (tables & 0x0F) >= 4)
                    return std::nullopt;
                int found = -1;
                for (int j = 0; j < componentCount; ++j) {
                    if (components[std::size_t(j)].id == id)
                        found = j;
                }
                if (found < 0 || seen[std::size_t(found)])
                    return std::nullopt;
                seen[std::size_t(found)] = true;
            }
            Header header;
            header.width = int(width);
            header.height = int(height);
            header.pixelsPerInch = pixelsPerInch;
            return header;
        } else {
            // Arithmetic coding, lossless and hierarchical frames, restart or end markers out of
            // place, and anything unknown.
            return std::nullopt;
        }
        at += 2 + qsizetype(segment);
    }
}

quint32 crc32(const uchar *data, qsizetype length)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG's own limit on a size, and the decoder's default limit on the width and height it reads.
constexpr quint32 kPNGMaxSide = 1'000'000;

bool isKnownPNGDepth(int colourType, int depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

std::optional<Header> readPNG(const Bytes &bytes)
{
    // The image header first, whole and intact.
    if (!bytes.has(8, 25) || bytes.big32(8) != 13 || !bytes.startsWith(12, "IHDR")
        || crc32(bytes.data(12), 17) != bytes.big32(29))
        return std::nullopt;
    const quint32 width = bytes.big32(16);
    const quint32 height = bytes.big32(20);
    const int depth = bytes.at(24);
    const int colourType = bytes.at(25);
    if (width < 1 || height < 1 || width > kPNGMaxSide || height > kPNGMaxSide || !isKnownPNGDepth(colourType, depth)
        || bytes.at(26) != 0 || bytes.at(27) != 0 || bytes.at(28) > 1)
        return std::nullopt;

    int paletteEntries = 0;
    bool sawTransparency = false;
    QList<QByteArrayView> seen;
    std::optional<double> pixelsPerInch;
    for (qsizetype at = 33;;) {
        if (!bytes.has(at, 8))
            return std::nullopt;
        const quint32 length = bytes.big32(at);
        const QByteArrayView type(reinterpret_cast<const char *>(bytes.data(at + 4)), 4);
        // No chunk is longer than PNG's largest number, the image data's included.
        if (length > 0x7FFFFFFFu)
            return std::nullopt;
        if (type == "IDAT") {
            // A palette image needs its palette before its data.
            if (colourType == 3 && paletteEntries == 0)
                return std::nullopt;
            Header header;
            header.width = int(width);
            header.height = int(height);
            header.pixelsPerInch = pixelsPerInch;
            return header;
        }
        if (!bytes.has(at + 8, qsizetype(length) + 4)
            || crc32(bytes.data(at + 4), 4 + qsizetype(length)) != bytes.big32(at + 8 + qsizetype(length)))
            return std::nullopt;
        // Each ancillary chunk known here once: a second one the decoder warns about.
        if (type != "tEXt") {
            if (seen.contains(type))
                return std::nullopt;
            seen.append(type);
        }
        const qsizetype body = at + 8;
        if (type == "PLTE") {
            const int limit = colourType == 3 ? 1 << depth : 256;
            if ((colourType != 2 && colourType != 3 && colourType != 6) || length % 3 != 0 || length == 0
                || int(length / 3) > limit || sawTransparency)
                return std::nullopt;
            paletteEntries = int(length / 3);
        } else if (type == "tRNS") {
            sawTransparency = true;
            const bool fits = (colourType == 0 && length == 2) || (colourType == 2 && length == 6)
                              || (colourType == 3 && paletteEntries > 0 && length >= 1 && int(length) <= paletteEntries);
            if (!fits)
                return std::nullopt;
        } else if (type == "gAMA" || type == "cHRM" || type == "sRGB") {
            // Colour facts come before the palette.
            const quint32 expected = type == "gAMA" ? 4 : type == "cHRM" ? 32 : 1;
            if (length != expected || paletteEntries > 0)
                return std::nullopt;
        } else if (type == "pHYs") {
            if (length != 9)
                return std::nullopt;
            // Only a stated metre says how large a pixel is; unit 0 gives the aspect alone.
            const quint32 perMetre = bytes.big32(body);
            if (bytes.at(body + 8) == 1 && perMetre != 0)
                pixelsPerInch = double(perMetre) * 0.0254;
        } else if (type == "tIME") {
            if (length != 7)
                return std::nullopt;
        } else if (type == "tEXt") {
            // A keyword of 1 to 79 bytes, ended by a zero byte.
            qsizetype keyword = -1;
            for (qsizetype i = 0; i < qsizetype(length) && i < 80; ++i) {
                if (bytes.at(body + i) == 0) {
                    keyword = i;
                    break;
                }
            }
            if (keyword < 1)
                return std::nullopt;
        } else {
            // Exif, colour profiles, compressed or international text, animation, the end before
            // any data, and every other chunk.
            return std::nullopt;
        }
        at = body + qsizetype(length) + 4;
    }
}

} // namespace

std::optional<Header> readContainerHeader(QByteArrayView data)
{
    const Bytes bytes(data);
    if (bytes.startsWith(0, "\xFF\xD8"))
        return readJPEG(bytes);
    if (bytes.startsWith(0, QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return readPNG(bytes);
    return std::nullopt;
}

} // namespace Tamble::ImageLibrary
