#include "pipelines/image/container_header.h"

#include <QHash>
#include <QList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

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
    quint64 big64(qsizetype offset) const { return (quint64(big32(offset)) << 32) | big32(offset + 4); }
    quint32 little16(qsizetype offset) const { return (quint32(m_data[offset + 1]) << 8) | m_data[offset]; }
    qsizetype size() const { return m_size; }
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

// TIFF field types and their sizes; 0 for none.
int tiffTypeSize(quint32 type)
{
    static constexpr int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// Numbers of a TIFF block in its byte order.
struct TiffOrder
{
    const Bytes &bytes;
    bool little;
    quint32 u16(qsizetype at) const { return little ? bytes.little16(at) : bytes.big16(at); }
    quint32 u32(qsizetype at) const { return little ? (u16(at + 2) << 16) | u16(at) : bytes.big32(at); }
};

// An image file directory of a TIFF block, every field whole and inside the block; none otherwise.
struct TiffField
{
    quint32 tag = 0;
    quint32 type = 0;
    quint32 count = 0;
    qsizetype valueAt = 0; // where its value is, in the block
};

std::optional<QList<TiffField>> tiffDirectory(const TiffOrder &order, qsizetype tiff, qsizetype end, quint32 offset)
{
    const qsizetype at = tiff + qsizetype(offset);
    if (offset < 8 || offset > quint32(end - tiff) || end - at < 2)
        return std::nullopt;
    const quint32 count = order.u16(at);
    if (count == 0 || (end - at - 2) / 12 < qsizetype(count))
        return std::nullopt;
    QList<TiffField> fields;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = at + 2 + 12 * qsizetype(i);
        TiffField field{order.u16(entry), order.u16(entry + 2), order.u32(entry + 4), entry + 8};
        const int size = tiffTypeSize(field.type);
        if (size == 0 || field.count == 0 || field.count > 0xFFFF)
            return std::nullopt;
        const qsizetype length = qsizetype(size) * field.count;
        if (length > 4) {
            const quint32 valueOffset = order.u32(entry + 8);
            if (valueOffset > quint32(end - tiff) || qsizetype(end - tiff - valueOffset) < length)
                return std::nullopt;
            field.valueAt = tiff + qsizetype(valueOffset);
        }
        fields.append(field);
    }
    return fields;
}

// What a JPEG's Exif block gives its header, as libvips reads it through libexif: IFD0's orientation
// and resolution, and whether the GPS block holds a tag libexif knows.
struct JPEGExifFacts
{
    int orientation = 1;
    int resolutionUnit = 0; // 1 none, 2 inch (also when none is named), 3 centimetre; 0 without both resolutions
    double xResolution = 0;
    bool hasGPS = false;
};

// libexif loads IFD0, IFD1 after it, and every directory a pointer in them names (once each); the
// GPS block may be named from any of them. Only a block whose directories are all whole, each
// tag once, the GPS block named by IFD0 alone, and IFD0's fields of the types libvips reads, is
// read here; libexif passes over the rest in ways not followed here.
std::optional<JPEGExifFacts> tiffExif(const Bytes &bytes, qsizetype tiff, qsizetype end)
{
    if (end - tiff < 8)
        return std::nullopt;
    const bool little = bytes.startsWith(tiff, QByteArrayView("II*\0", 4));
    if (!little && !bytes.startsWith(tiff, QByteArrayView("MM\0*", 4)))
        return std::nullopt;
    const TiffOrder order{bytes, little};

    enum class Kind { ifd0, gps, other };
    struct Directory
    {
        quint32 offset;
        Kind kind;
    };
    QVarLengthArray<Directory, 6> directories{{order.u32(tiff + 4), Kind::ifd0}};
    JPEGExifFacts facts;
    facts.resolutionUnit = 2;
    bool xResolution = false, yResolution = false;
    for (qsizetype d = 0; d < directories.size(); ++d) {
        const Directory directory = directories[d];
        const auto fields = tiffDirectory(order, tiff, end, directory.offset);
        if (!fields)
            return std::nullopt;
        QVarLengthArray<quint32, 64> tags;
        for (const TiffField &field : *fields)
            tags.append(field.tag);
        std::sort(tags.begin(), tags.end());
        if (std::adjacent_find(tags.cbegin(), tags.cend()) != tags.cend())
            return std::nullopt;
        if (directory.kind == Kind::ifd0) {
            // IFD1 follows IFD0's fields.
            const qsizetype next = tiff + qsizetype(directory.offset) + 2 + 12 * fields->size();
            if (end - next < 4)
                return std::nullopt;
            if (const quint32 ifd1 = order.u32(next))
                directories.append({ifd1, Kind::other});
        }
        for (const TiffField &field : *fields) {
            const bool pointer = field.tag == 0x8769 || field.tag == 0x8825 || field.tag == 0xA005;
            if (pointer) {
                if (field.type != 4 || field.count != 1 || (field.tag == 0x8825 && directory.kind != Kind::ifd0))
                    return std::nullopt;
                const quint32 offset = order.u32(field.valueAt);
                for (const Directory &seen : directories) {
                    if (seen.offset == offset)
                        return std::nullopt;
                }
                if (directories.size() == 6)
                    return std::nullopt;
                directories.append({offset, field.tag == 0x8825 ? Kind::gps : Kind::other});
            } else if (directory.kind == Kind::ifd0) {
                if (field.tag == 0x0112) {
                    if (field.type != 3 || field.count != 1 || order.u16(field.valueAt) < 1 || order.u16(field.valueAt) > 8)
                        return std::nullopt;
                    facts.orientation = int(order.u16(field.valueAt));
                } else if (field.tag == 0x011A || field.tag == 0x011B) {
                    if (field.type != 5 || field.count != 1 || order.u32(field.valueAt + 4) == 0)
                        return std::nullopt;
                    (field.tag == 0x011A ? xResolution : yResolution) = true;
                    if (field.tag == 0x011A)
                        facts.xResolution = double(order.u32(field.valueAt)) / order.u32(field.valueAt + 4);
                } else if (field.tag == 0x0128) {
                    if (field.type != 3 || field.count != 1 || order.u16(field.valueAt) < 1 || order.u16(field.valueAt) > 3)
                        return std::nullopt;
                    facts.resolutionUnit = int(order.u16(field.valueAt));
                }
            }
        }
        if (directory.kind == Kind::gps) {
            // The GPS tags libexif knows; it drops the others.
            facts.hasGPS = std::any_of(fields->cbegin(), fields->cend(), [](const TiffField &f) { return f.tag <= 0x1E; });
            if (!facts.hasGPS)
                return std::nullopt;
        }
    }
    if (!xResolution || !yResolution)
        facts.resolutionUnit = 0;
    return facts;
}

// A JPEG's Exif segment: the Exif marker and a TIFF block.
std::optional<JPEGExifFacts> jpegExif(const Bytes &bytes, qsizetype from, qsizetype end)
{
    if (end - from < 6 + 8 || !bytes.startsWith(from, QByteArrayView("Exif\0\0", 6)))
        return std::nullopt;
    return tiffExif(bytes, from + 6, end);
}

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
    std::optional<JPEGExifFacts> exif;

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
            // Exif tells the orientation, a resolution and a GPS block. Of two Exif blocks, which
            // one counts is left to the library.
            if (length > 4 && bytes.startsWith(body, "Exif")) {
                if (exif)
                    return std::nullopt;
                exif = jpegExif(bytes, body, body + length);
                if (!exif)
                    return std::nullopt;
            }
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
            if (exif) {
                // Both resolutions in the Exif block replace the JFIF ones, in inches unless it
                // names another unit; the loader keeps pixels per millimetre, and the same steps
                // give the same number.
                header.orientation = exif->orientation;
                header.hasGPS = exif->hasGPS;
                // Without a unit the numbers are taken as they are, the JFIF unit staying.
                if (exif->resolutionUnit == 1 && header.pixelsPerInch)
                    header.pixelsPerInch = exif->xResolution * 25.4;
                else if (exif->resolutionUnit == 2)
                    header.pixelsPerInch = exif->xResolution / 25.4 * 25.4;
                else if (exif->resolutionUnit == 3)
                    header.pixelsPerInch = exif->xResolution / 10.0 * 25.4;
            }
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

// The ancillary chunks the decoder reads and checks, apart from text.
bool isKnownPNGChunk(QByteArrayView type)
{
    static constexpr const char *kKnown[] = {"PLTE", "bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP",
                                             "oFFs", "pCAL", "pHYs", "sBIT", "sCAL", "sPLT", "sRGB",
                                             "tIME", "tRNS", "IDAT", "IEND", "IHDR"};
    return std::any_of(std::begin(kKnown), std::end(kKnown), [&](const char *known) { return type == known; });
}

// Four letters, as the decoder requires of a chunk's name.
bool isPNGChunkName(QByteArrayView type)
{
    return std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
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
    std::optional<JPEGExifFacts> exif;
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
            if (exif) {
                // The Exif block's orientation and GPS; its resolutions, with an inch or centimetre
                // unit (inches when it names none), replace the physical size's. Without a unit the
                // loader names none, and the physical size's stands.
                header.orientation = exif->orientation;
                header.hasGPS = exif->hasGPS;
                if (exif->resolutionUnit == 2)
                    header.pixelsPerInch = exif->xResolution / 25.4 * 25.4;
                else if (exif->resolutionUnit == 3)
                    header.pixelsPerInch = exif->xResolution / 10.0 * 25.4;
            }
            return header;
        }
        if (!bytes.has(at + 8, qsizetype(length) + 4)
            || crc32(bytes.data(at + 4), 4 + qsizetype(length)) != bytes.big32(at + 8 + qsizetype(length)))
            return std::nullopt;
        // Each ancillary chunk known here once: a second one the decoder warns about. Text may
        // come in any number, and the decoder passes over chunks it does not know.
        const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        const bool known = text || isKnownPNGChunk(type);
        if (!text && known) {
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
            if (length != expected || paletteEntries > 0 || (type == "sRGB" && seen.contains("iCCP")))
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
        } else if (text || type == "iCCP") {
            // A keyword of 1 to 79 bytes, ended by a zero byte; a profile or compressed text
            // names the one compression there is. A profile comes before the palette, and not
            // beside the sRGB chunk, which the decoder would choose between.
            qsizetype keyword = -1;
            for (qsizetype i = 0; i < qsizetype(length) && i < 80; ++i) {
                if (bytes.at(body + i) == 0) {
                    keyword = i;
                    break;
                }
            }
            if (keyword < 1)
                return std::nullopt;
            const qsizetype after = body + keyword + 1;
            const qsizetype end = body + qsizetype(length);
            if (type == "iCCP" || type == "zTXt") {
                if (end - after < 1 || bytes.at(after) != 0)
                    return std::nullopt;
                if (type == "iCCP" && (paletteEntries > 0 || seen.contains("sRGB")))
                    return std::nullopt;
            } else if (type == "iTXt") {
                // Whether it is compressed (with the one compression), then the language and the
                // translated keyword, each ended by a zero byte.
                if (end - after < 2 || bytes.at(after) > 1 || bytes.at(after + 1) != 0)
                    return std::nullopt;
                qsizetype at = after + 2;
                for (int field = 0; field < 2; ++field) {
                    while (at < end && bytes.at(at) != 0)
                        ++at;
                    if (at == end)
                        return std::nullopt;
                    ++at;
                }
            }
        } else if (type == "eXIf") {
            // A TIFF block as it stands, without a JPEG's Exif marker: a block the loader would
            // read otherwise is left to it.
            exif = tiffExif(bytes, body, body + qsizetype(length));
            if (!exif)
                return std::nullopt;
        } else if (!known && (bytes.at(at + 4) & 0x20) != 0) {
            // A chunk the decoder does not know and may pass over (its first letter small); an
            // animation's chunks are known to the library's reader.
            if (type == "acTL" || type == "fcTL" || type == "fdAT" || !isPNGChunkName(type))
                return std::nullopt;
        } else {
            // Exif, colour profiles, compressed or international text, animation, the end before
            // any data, and every other chunk.
            return std::nullopt;
        }
        at = body + qsizetype(length) + 4;
    }
}

// ---- HEIF ---------------------------------------------------------------------------------------

constexpr quint32 fourCC(const char (&code)[5])
{
    return (quint32(uchar(code[0])) << 24) | (quint32(uchar(code[1])) << 16) | (quint32(uchar(code[2])) << 8)
           | quint32(uchar(code[3]));
}

// A box of the ISO base media format inside [at, limit): its type and where its body begins and
// its end. `toEnd` says what a size of 0 means: up to the limit, or (where the format allows no
// such box) a box the reader does not take.
struct Box
{
    quint32 type = 0;
    qsizetype body = 0;
    qsizetype end = 0;
};

std::optional<Box> boxAt(const Bytes &bytes, qsizetype at, qsizetype limit, bool toEnd = false)
{
    if (limit - at < 8 || !bytes.has(at, 8))
        return std::nullopt;
    quint64 size = bytes.big32(at);
    qsizetype header = 8;
    if (size == 1) {
        if (limit - at < 16 || !bytes.has(at, 16))
            return std::nullopt;
        size = bytes.big64(at + 8);
        header = 16;
    } else if (size == 0) {
        if (!toEnd)
            return std::nullopt;
        size = quint64(limit - at);
    }
    if (size < quint64(header) || size > quint64(limit - at))
        return std::nullopt;
    const quint32 type = bytes.big32(at + 4);
    if (type == fourCC("uuid"))
        return std::nullopt;
    return Box{type, at + header, at + qsizetype(size)};
}

// The children of a box's body, in order; none when they do not exactly fill it.
std::optional<QList<Box>> childrenOf(const Bytes &bytes, qsizetype from, qsizetype end)
{
    QList<Box> children;
    for (qsizetype at = from; at < end;) {
        const auto child = boxAt(bytes, at, end);
        if (!child)
            return std::nullopt;
        children.append(*child);
        at = child->end;
    }
    return children;
}

// A number of 0, 4 or 8 bytes (the widths an item location states).
std::optional<quint64> sizedNumber(const Bytes &bytes, qsizetype &at, qsizetype end, int width)
{
    if (width == 0)
        return 0;
    if ((width != 4 && width != 8) || end - at < width)
        return std::nullopt;
    const quint64 value = width == 4 ? bytes.big32(at) : bytes.big64(at);
    at += width;
    return value;
}

struct HeifItem
{
    quint32 type = 0;
    bool hidden = false;
    bool located = false;
    int construction = 0;       // 0: in the file, 1: in the metadata's data box
    QList<std::pair<quint64, quint64>> extents; // offset and length, the base offset added
    QList<int> properties;      // 1-based indexes into the property container
    quint32 referenceType = 0;  // of the one reference box that starts from the item
    QList<quint32> references;
};

// The facts an Exif block of a HEIF image gives its header, as libvips reads them.
struct ExifFacts
{
    bool statesResolution = false; // both resolutions and an inch or centimetre unit
    bool hasGPS = false;
};

// The Exif item of a HEIF image: the offset of its TIFF header (4 bytes, which libvips skips), the
// Exif marker and a TIFF block. Only a block every field of which is whole is read here: libexif
// passes over what is not, in ways not followed here.
std::optional<ExifFacts> heifExif(const Bytes &bytes, qsizetype from, qsizetype end)
{
    if (end - from < 4 + 6 + 8 || !bytes.startsWith(from + 4, QByteArrayView("Exif\0\0", 6)))
        return std::nullopt;
    const qsizetype tiff = from + 10;
    const bool little = bytes.startsWith(tiff, QByteArrayView("II*\0", 4));
    if (!little && !bytes.startsWith(tiff, QByteArrayView("MM\0*", 4)))
        return std::nullopt;
    const TiffOrder order{bytes, little};
    const auto main = tiffDirectory(order, tiff, end, order.u32(tiff + 4));
    if (!main)
        return std::nullopt;
    ExifFacts facts;
    bool xResolution = false, yResolution = false;
    std::optional<quint32> unit;
    std::optional<quint32> gpsAt;
    QList<quint32> seen;
    for (const TiffField &field : *main) {
        // libexif keeps one field of each tag.
        if (seen.contains(field.tag))
            return std::nullopt;
        seen.append(field.tag);
        const bool rational = field.type == 5 || field.type == 10;
        if (field.tag == 0x011A || field.tag == 0x011B) {
            if (!rational)
                return std::nullopt;
            (field.tag == 0x011A ? xResolution : yResolution) = field.count == 1;
        } else if (field.tag == 0x0128) {
            if (field.type != 3 || field.count != 1)
                return std::nullopt;
            unit = order.u16(field.valueAt);
        } else if (field.tag == 0x8825) {
            if (field.type != 4 || field.count != 1)
                return std::nullopt;
            gpsAt = order.u32(field.valueAt);
        }
    }
    facts.statesResolution = xResolution && yResolution && unit && (*unit == 2 || *unit == 3);
    // A unit of neither kind libvips takes as none or warns about; the header it reads is the same.
    if (gpsAt) {
        const auto gps = tiffDirectory(order, tiff, end, *gpsAt);
        if (!gps)
            return std::nullopt;
        // The GPS tags libexif knows; it drops the others.
        facts.hasGPS = std::any_of(gps->cbegin(), gps->cend(), [](const TiffField &f) { return f.tag <= 0x1E; });
        if (!facts.hasGPS)
            return std::nullopt;
    }
    return facts;
}

// An HEVC decoder configuration of version 1 whose arrays of parameter sets exactly fill it.
bool isWholeHEVCConfiguration(const Bytes &bytes, const Box &box)
{
    if (box.end - box.body < 23 || bytes.at(box.body) != 1)
        return false;
    qsizetype at = box.body + 23;
    for (int arrays = bytes.at(box.body + 22); arrays > 0; --arrays) {
        if (box.end - at < 3)
            return false;
        const quint32 units = bytes.big16(at + 1);
        at += 3;
        for (quint32 i = 0; i < units; ++i) {
            if (box.end - at < 2 || box.end - at - 2 < qsizetype(bytes.big16(at)))
                return false;
            at += 2 + qsizetype(bytes.big16(at));
        }
    }
    return at == box.end;
}

// The largest side libheif and libvips both take without a question of their limits.
constexpr quint32 kHEIFMaxSide = 16384;

// A HEIF still image (HEVC, one picture or a grid of them), read from its metadata box: the primary
// image's size as it is shown (its rotation applied), the number of images libheif lists at the
// top, and from its Exif block the resolution libvips states (a unit with a resolution of one pixel
// per millimetre: libvips' HEIF loader keeps the unit and drops the numbers) and the GPS block.
// Everything the file refers to must lie inside it: libheif reads the items at once. Anything
// else is left to the library.
std::optional<Header> readHEIF(const Bytes &bytes, qint64 fileSize, const MoreBytes &more)
{
    if (fileSize < bytes.size())
        return std::nullopt;
    // The boxes at the top: the file type first, one metadata box, media data, free space; the last
    // one seen reaches the end of the file, so that none lies beyond what was read.
    const auto type = boxAt(bytes, 0, bytes.size());
    if (!type || type->type != fourCC("ftyp") || type->end - type->body < 8)
        return std::nullopt;
    const quint32 brand = bytes.big32(type->body);
    if (brand != fourCC("heic") && brand != fourCC("heix") && brand != fourCC("mif1"))
        return std::nullopt;
    std::optional<Box> meta;
    for (qsizetype at = type->end; at != fileSize;) {
        // Each box's header is in what was read; only the last one may run past it.
        const auto box = boxAt(bytes, at, qsizetype(fileSize), true);
        if (!box)
            return std::nullopt;
        if (box->type == fourCC("meta")) {
            if (meta || box->end > bytes.size())
                return std::nullopt;
            meta = box;
        } else if (box->type != fourCC("mdat") && box->type != fourCC("free") && box->type != fourCC("skip")) {
            return std::nullopt;
        }
        at = box->end;
    }
    // The metadata box: version 0, its children each once.
    if (!meta || meta->end - meta->body < 4 || bytes.big32(meta->body) != 0)
        return std::nullopt;
    const auto children = childrenOf(bytes, meta->body + 4, meta->end);
    if (!children)
        return std::nullopt;
    QHash<quint32, Box> parts;
    for (const Box &child : *children) {
        static const quint32 known[] = {fourCC("hdlr"), fourCC("pitm"), fourCC("iloc"), fourCC("iinf"),
                                        fourCC("iprp"), fourCC("iref"), fourCC("idat"), fourCC("dinf")};
        if (std::find(std::begin(known), std::end(known), child.type) == std::end(known) || parts.contains(child.type))
            return std::nullopt;
        parts.insert(child.type, child);
    }
    for (const quint32 required : {fourCC("hdlr"), fourCC("pitm"), fourCC("iloc"), fourCC("iinf"), fourCC("iprp")}) {
        if (!parts.contains(required))
            return std::nullopt;
    }
    // A picture handler, its name ended inside it.
    const Box handler = parts.value(fourCC("hdlr"));
    if (handler.end - handler.body < 25 || bytes.big32(handler.body) != 0
        || bytes.big32(handler.body + 8) != fourCC("pict") || bytes.at(handler.end - 1) != 0)
        return std::nullopt;
    // The primary item.
    const Box primaryBox = parts.value(fourCC("pitm"));
    if (primaryBox.end - primaryBox.body < 6)
        return std::nullopt;
    const int primaryVersion = bytes.at(primaryBox.body);
    const qsizetype primaryWidth = primaryVersion == 0 ? 2 : 4;
    if (primaryVersion > 1 || primaryBox.end - primaryBox.body != 4 + primaryWidth)
        return std::nullopt;
    const quint32 primary = primaryVersion == 0 ? bytes.big16(primaryBox.body + 4) : bytes.big32(primaryBox.body + 4);

    // The items, each with its type and whether it is hidden (entries of version 2 or 3, unprotected).
    QHash<quint32, HeifItem> items;
    const Box info = parts.value(fourCC("iinf"));
    if (info.end - info.body < 6)
        return std::nullopt;
    const int infoVersion = bytes.at(info.body);
    if (infoVersion > 1)
        return std::nullopt;
    const qsizetype countWidth = infoVersion == 0 ? 2 : 4;
    const quint32 itemCount = infoVersion == 0 ? bytes.big16(info.body + 4) : bytes.big32(info.body + 4);
    const auto entries = childrenOf(bytes, info.body + 4 + countWidth, info.end);
    if (!entries || quint32(entries->size()) != itemCount)
        return std::nullopt;
    for (const Box &entry : *entries) {
        if (entry.type != fourCC("infe") || entry.end - entry.body < 4)
            return std::nullopt;
        const int version = bytes.at(entry.body);
        if (version != 2 && version != 3)
            return std::nullopt;
        qsizetype at = entry.body + 4;
        const qsizetype idWidth = version == 2 ? 2 : 4;
        if (entry.end - at < idWidth + 2 + 4)
            return std::nullopt;
        const quint32 id = version == 2 ? bytes.big16(at) : bytes.big32(at);
        at += idWidth;
        if (bytes.big16(at) != 0 || items.contains(id))
            return std::nullopt;
        HeifItem item;
        item.type = bytes.big32(at + 2);
        item.hidden = (bytes.at(entry.body + 3) & 1) != 0;
        at += 6;
        // The item's name, and a MIME item's content type, each ended by a zero byte.
        for (int strings = item.type == fourCC("mime") ? 2 : 1; strings > 0; --strings) {
            while (at < entry.end && bytes.at(at) != 0)
                ++at;
            if (at == entry.end)
                return std::nullopt;
            ++at;
        }
        if (item.type != fourCC("hvc1") && item.type != fourCC("grid") && item.type != fourCC("Exif")
            && item.type != fourCC("mime"))
            return std::nullopt;
        items.insert(id, item);
    }

    // Where each item's data is: in the file, or in the metadata's own data box.
    const Box locations = parts.value(fourCC("iloc"));
    {
        qsizetype at = locations.body;
        if (locations.end - at < 6)
            return std::nullopt;
        const int version = bytes.at(at);
        if (version > 2)
            return std::nullopt;
        const int offsetWidth = bytes.at(at + 4) >> 4;
        const int lengthWidth = bytes.at(at + 4) & 0x0F;
        const int baseWidth = bytes.at(at + 5) >> 4;
        const int indexWidth = version == 0 ? 0 : bytes.at(at + 5) & 0x0F;
        at += 6;
        const qsizetype countWidth = version < 2 ? 2 : 4;
        if (locations.end - at < countWidth)
            return std::nullopt;
        const quint32 count = version < 2 ? bytes.big16(at) : bytes.big32(at);
        at += countWidth;
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype idWidth = version < 2 ? 2 : 4;
            if (locations.end - at < idWidth)
                return std::nullopt;
            const quint32 id = version < 2 ? bytes.big16(at) : bytes.big32(at);
            at += idWidth;
            auto found = items.find(id);
            if (found == items.end() || found->located)
                return std::nullopt;
            HeifItem &item = *found;
            item.located = true;
            if (version > 0) {
                if (locations.end - at < 2)
                    return std::nullopt;
                item.construction = int(bytes.big16(at) & 0x0F);
                at += 2;
                if (item.construction > 1)
                    return std::nullopt;
            }
            if (locations.end - at < 2 || bytes.big16(at) != 0)
                return std::nullopt; // data in another file
            at += 2;
            const auto base = sizedNumber(bytes, at, locations.end, baseWidth);
            if (!base || locations.end - at < 2)
                return std::nullopt;
            const quint32 extents = bytes.big16(at);
            at += 2;
            if (extents == 0)
                return std::nullopt;
            for (quint32 e = 0; e < extents; ++e) {
                const auto index = sizedNumber(bytes, at, locations.end, indexWidth);
                const auto offset = index ? sizedNumber(bytes, at, locations.end, offsetWidth) : std::nullopt;
                const auto length = offset ? sizedNumber(bytes, at, locations.end, lengthWidth) : std::nullopt;
                // A length of 0 (up to the end of the file) is left to the library.
                if (!length || *length == 0 || *offset > std::numeric_limits<quint64>::max() - *base
                    || *length > std::numeric_limits<quint64>::max() - *base - *offset)
                    return std::nullopt;
                item.extents.append({*base + *offset, *length});
            }
        }
        if (at != locations.end)
            return std::nullopt;
    }
    // Every item's data lies inside the file or the data box.
    const std::optional<Box> inlineData =
        parts.contains(fourCC("idat")) ? std::optional(parts.value(fourCC("idat"))) : std::nullopt;
    for (const HeifItem &item : std::as_const(items)) {
        if (!item.located)
            return std::nullopt;
        for (const auto &[offset, length] : item.extents) {
            const quint64 room = item.construction == 0 ? quint64(fileSize)
                                 : inlineData ? quint64(inlineData->end - inlineData->body)
                                              : 0;
            if (offset > room || length > room - offset)
                return std::nullopt;
        }
    }
    // An item's data: from what was read, or a small part of the file beyond it read now.
    const auto dataOf = [&](const HeifItem &item) -> std::optional<QByteArray> {
        QByteArray data;
        for (const auto &[offset, length] : item.extents) {
            const qsizetype start = item.construction == 0 ? qsizetype(offset) : inlineData->body + qsizetype(offset);
            if (bytes.has(start, qsizetype(length))) {
                data.append(reinterpret_cast<const char *>(bytes.data(start)), qsizetype(length));
                continue;
            }
            if (item.construction != 0 || !more || length > quint64(kContainerHeaderBytes))
                return std::nullopt;
            const QByteArray read = more(qint64(offset), qsizetype(length));
            if (read.size() != qsizetype(length))
                return std::nullopt;
            data.append(read);
        }
        return data;
    };

    // The item properties and which items have which.
    const Box properties = parts.value(fourCC("iprp"));
    const auto propertyParts = childrenOf(bytes, properties.body, properties.end);
    if (!propertyParts || propertyParts->size() != 2 || propertyParts->at(0).type != fourCC("ipco")
        || propertyParts->at(1).type != fourCC("ipma"))
        return std::nullopt;
    const auto container = childrenOf(bytes, propertyParts->at(0).body, propertyParts->at(0).end);
    if (!container)
        return std::nullopt;
    {
        const Box associations = propertyParts->at(1);
        qsizetype at = associations.body;
        if (associations.end - at < 8)
            return std::nullopt;
        const int version = bytes.at(at);
        const bool wide = (bytes.at(at + 3) & 1) != 0;
        if (version > 1)
            return std::nullopt;
        const quint32 count = bytes.big32(at + 4);
        at += 8;
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype idWidth = version == 0 ? 2 : 4;
            if (associations.end - at < idWidth + 1)
                return std::nullopt;
            const quint32 id = version == 0 ? bytes.big16(at) : bytes.big32(at);
            at += idWidth;
            const int many = bytes.at(at++);
            auto found = items.find(id);
            if (found == items.end() || !found->properties.isEmpty() || associations.end - at < many * (wide ? 2 : 1))
                return std::nullopt;
            for (int j = 0; j < many; ++j) {
                const int index = wide ? int(bytes.big16(at) & 0x7FFF) : int(bytes.at(at) & 0x7F);
                at += wide ? 2 : 1;
                if (index < 1 || index > container->size())
                    return std::nullopt;
                found->properties.append(index);
            }
        }
        if (at != associations.end)
            return std::nullopt;
    }

    // The references between items: one box from each item at most.
    if (parts.contains(fourCC("iref"))) {
        const Box references = parts.value(fourCC("iref"));
        if (references.end - references.body < 4)
            return std::nullopt;
        const int version = bytes.at(references.body);
        if (version > 1)
            return std::nullopt;
        const qsizetype idWidth = version == 0 ? 2 : 4;
        const auto boxes = childrenOf(bytes, references.body + 4, references.end);
        if (!boxes)
            return std::nullopt;
        for (const Box &box : *boxes) {
            if (box.type != fourCC("dimg") && box.type != fourCC("thmb") && box.type != fourCC("cdsc"))
                return std::nullopt;
            qsizetype at = box.body;
            if (box.end - at < idWidth + 2)
                return std::nullopt;
            const quint32 from = version == 0 ? bytes.big16(at) : bytes.big32(at);
            const quint32 count = bytes.big16(at + idWidth);
            at += idWidth + 2;
            auto found = items.find(from);
            if (found == items.end() || found->referenceType != 0 || count == 0
                || box.end - at != qsizetype(count) * idWidth)
                return std::nullopt;
            found->referenceType = box.type;
            for (quint32 i = 0; i < count; ++i, at += idWidth) {
                const quint32 to = version == 0 ? bytes.big16(at) : bytes.big32(at);
                if (!items.contains(to))
                    return std::nullopt;
                found->references.append(to);
            }
        }
    }

    // The properties of a coded picture: one size, at most one rotation and one mirroring, its
    // decoder configuration (with the depth libvips asks for) and colour facts.
    struct Picture
    {
        quint32 width = 0;
        quint32 height = 0;
        bool turned = false;
    };
    const auto pictureOf = [&](const HeifItem &item) -> std::optional<Picture> {
        Picture picture;
        int sizes = 0, rotations = 0, mirrors = 0, configurations = 0;
        for (const int index : item.properties) {
            const Box &property = container->at(index - 1);
            const qsizetype length = property.end - property.body;
            if (property.type == fourCC("ispe")) {
                if (length != 12 || bytes.big32(property.body) != 0)
                    return std::nullopt;
                picture.width = bytes.big32(property.body + 4);
                picture.height = bytes.big32(property.body + 8);
                ++sizes;
            } else if (property.type == fourCC("irot")) {
                if (length < 1)
                    return std::nullopt;
                picture.turned = (bytes.at(property.body) & 1) != 0;
                ++rotations;
            } else if (property.type == fourCC("imir")) {
                if (length < 1)
                    return std::nullopt;
                ++mirrors;
            } else if (property.type == fourCC("hvcC")) {
                if (item.type != fourCC("hvc1") || !isWholeHEVCConfiguration(bytes, property))
                    return std::nullopt;
                ++configurations;
            } else if (property.type == fourCC("pixi")) {
                // Its channels' depths, one byte each.
                if (length < 5 || bytes.big32(property.body) != 0 || length != 5 + bytes.at(property.body + 4))
                    return std::nullopt;
            } else if (property.type != fourCC("colr")) {
                return std::nullopt;
            }
        }
        if (sizes != 1 || rotations > 1 || mirrors > 1 || configurations != (item.type == fourCC("hvc1") ? 1 : 0)
            || picture.width < 1 || picture.height < 1 || picture.width > kHEIFMaxSide || picture.height > kHEIFMaxSide)
            return std::nullopt;
        return picture;
    };

    const auto primaryItem = items.constFind(primary);
    if (primaryItem == items.cend() || primaryItem->hidden
        || (primaryItem->referenceType != 0 && primaryItem->referenceType != fourCC("dimg")))
        return std::nullopt;
    const auto shown = pictureOf(*primaryItem);
    if (!shown)
        return std::nullopt;
    if (primaryItem->type == fourCC("grid")) {
        // A grid of hidden coded tiles that its own data sizes as the size property says.
        const auto grid = dataOf(*primaryItem);
        if (!grid || grid->size() < 8 || grid->at(0) != 0 || primaryItem->referenceType != fourCC("dimg"))
            return std::nullopt;
        const bool wide = (grid->at(1) & 1) != 0;
        const Bytes g(*grid);
        if (grid->size() != (wide ? 12 : 8))
            return std::nullopt;
        const quint32 width = wide ? g.big32(4) : g.big16(4);
        const quint32 height = wide ? g.big32(8) : g.big16(6);
        const qsizetype tiles = (qsizetype(g.at(2)) + 1) * (qsizetype(g.at(3)) + 1);
        if (width != shown->width || height != shown->height || primaryItem->references.size() != tiles)
            return std::nullopt;
        for (const quint32 tile : primaryItem->references) {
            const HeifItem coded = items.value(tile);
            if (coded.type != fourCC("hvc1") || !coded.hidden || coded.referenceType != 0 || !pictureOf(coded))
                return std::nullopt;
        }
    } else if (primaryItem->referenceType != 0) {
        return std::nullopt;
    }

    // The images at the top: those shown that are no thumbnail. Each thumbnail stands for one image,
    // itself none.
    Header header;
    header.width = int(shown->turned ? shown->height : shown->width);
    header.height = int(shown->turned ? shown->width : shown->height);
    header.imageCount = 0;
    std::optional<ExifFacts> exif;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const HeifItem &item = *it;
        if (item.type == fourCC("Exif") || item.type == fourCC("mime")) {
            if (item.referenceType == 0)
                continue;
            const quint32 described = item.references.value(0);
            if (item.referenceType != fourCC("cdsc") || item.references.size() != 1
                || (items.value(described).type != fourCC("hvc1") && items.value(described).type != fourCC("grid")))
                return std::nullopt;
            if (item.type == fourCC("Exif") && item.references.first() == primary) {
                const auto data = dataOf(item);
                if (exif || !data)
                    return std::nullopt;
                exif = heifExif(Bytes(*data), 0, data->size());
                if (!exif)
                    return std::nullopt;
            }
            continue;
        }
        if (item.referenceType == fourCC("thmb")) {
            const auto master = items.constFind(item.references.value(0));
            if (item.references.size() != 1 || master == items.cend() || master->referenceType == fourCC("thmb")
                || (master->type != fourCC("hvc1") && master->type != fourCC("grid")) || !pictureOf(item))
                return std::nullopt;
            continue;
        }
        // libheif takes the size of every picture in, and refuses the file for one it cannot.
        if (!pictureOf(item))
            return std::nullopt;
        if (!item.hidden)
            ++header.imageCount;
        else if (item.referenceType != 0 || !primaryItem->references.contains(it.key()))
            return std::nullopt; // a hidden picture that is no tile of the primary grid
    }
    if (exif) {
        header.hasGPS = exif->hasGPS;
        if (exif->statesResolution)
            header.pixelsPerInch = 25.4;
    }
    return header;
}

// ---- GIF ----------------------------------------------------------------------------------------

// The data sub-blocks from `at`, up to and with their zero block; the position after them, or none.
std::optional<qsizetype> skipSubBlocks(const Bytes &bytes, qsizetype at)
{
    for (;;) {
        if (!bytes.has(at, 1))
            return std::nullopt;
        const int length = bytes.at(at);
        if (length == 0)
            return at + 1;
        if (!bytes.has(at + 1, length))
            return std::nullopt;
        at += 1 + length;
    }
}

// A whole GIF read through to its trailer: its screen's size, and its frames, each inside the
// screen with a colour table and the usual code size. The frames' data is not decoded.
std::optional<Header> readGIF(const Bytes &bytes)
{
    if (!bytes.has(0, 13))
        return std::nullopt;
    const quint32 width = bytes.little16(6);
    const quint32 height = bytes.little16(8);
    const uchar screen = bytes.at(10);
    // The decoder takes a screen the size of a common display, or larger than 2048, for a
    // writer's mistake and sizes the image by its frames instead.
    static constexpr std::pair<quint32, quint32> kDisplays[] = {{640, 480}, {640, 512}, {800, 600},
                                                               {1024, 768}, {1280, 1024}, {1600, 1200}};
    if (width < 1 || height < 1 || width > 2048 || height > 2048
        || std::find(std::begin(kDisplays), std::end(kDisplays), std::pair(width, height)) != std::end(kDisplays))
        return std::nullopt;
    const bool globalTable = (screen & 0x80) != 0;
    qsizetype at = 13 + (globalTable ? 3 * (qsizetype(2) << (screen & 7)) : 0);
    int frames = 0;
    for (;;) {
        if (!bytes.has(at, 1))
            return std::nullopt;
        const uchar block = bytes.at(at);
        if (block == 0x3B) {
            // The trailer ends the file.
            if (frames == 0 || at + 1 != bytes.size())
                return std::nullopt;
            Header header;
            header.width = int(width);
            header.height = int(height);
            header.imageCount = frames;
            return header;
        }
        if (block == 0x21) {
            if (!bytes.has(at, 2))
                return std::nullopt;
            const uchar label = bytes.at(at + 1);
            // Frame control, an application's block and comments; not plain text.
            if (label == 0xF9 && (!bytes.has(at + 2, 1) || bytes.at(at + 2) != 4))
                return std::nullopt;
            if (label != 0xF9 && label != 0xFF && label != 0xFE)
                return std::nullopt;
            const auto next = skipSubBlocks(bytes, at + 2);
            if (!next)
                return std::nullopt;
            at = *next;
        } else if (block == 0x2C) {
            if (!bytes.has(at, 11))
                return std::nullopt;
            const quint32 left = bytes.little16(at + 1);
            const quint32 top = bytes.little16(at + 3);
            const quint32 frameWidth = bytes.little16(at + 5);
            const quint32 frameHeight = bytes.little16(at + 7);
            const uchar layout = bytes.at(at + 9);
            const bool localTable = (layout & 0x80) != 0;
            if (frameWidth < 1 || frameHeight < 1 || left + frameWidth > width || top + frameHeight > height
                || (!globalTable && !localTable))
                return std::nullopt;
            at += 10 + (localTable ? 3 * (qsizetype(2) << (layout & 7)) : 0);
            if (!bytes.has(at, 1) || bytes.at(at) < 2 || bytes.at(at) > 8)
                return std::nullopt;
            const auto next = skipSubBlocks(bytes, at + 1);
            if (!next)
                return std::nullopt;
            at = *next;
            ++frames;
        } else {
            return std::nullopt;
        }
    }
}

} // namespace

std::optional<Header> readContainerHeader(QByteArrayView data, qint64 fileSize, const MoreBytes &more)
{
    const Bytes bytes(data);
    if (fileSize < 0)
        fileSize = data.size();
    if (bytes.startsWith(0, "\xFF\xD8"))
        return readJPEG(bytes);
    if (bytes.startsWith(0, QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return readPNG(bytes);
    if (bytes.startsWith(0, "GIF87a") || bytes.startsWith(0, "GIF89a"))
        return fileSize == bytes.size() ? readGIF(bytes) : std::nullopt;
    if (bytes.startsWith(4, "ftyp"))
        return readHEIF(bytes, fileSize, more);
    return std::nullopt;
}

} // namespace Tamble::ImageLibrary
