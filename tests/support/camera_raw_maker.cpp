/*
 * Writes a little-endian TIFF/DNG file byte by byte. Entries carry a tag, a type, a count and
 * encoded value bytes; ifdAt lays them out as a directory, and cameraRaw joins header,
 * directories, preview and mosaic pieces. The pieces are encoded first, because their sizes go
 * into the directory; the directories are then measured with placeholder offsets and built again
 * with the real ones. Sample values depend only on position and shape, so the same shape gives the
 * same bytes.
 */
#include "support/camera_raw_maker.h"

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace Tamble::Testing {
namespace {

// TIFF's own codes for field types, written to the file as they stand.
enum Type : quint16 { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

// Low byte first, as the `II` header promises; anything above 16 bits is dropped.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct Entry
{
    quint16 tag;
    quint16 type;
    // The number of values, not of bytes: three shorts have a count of 3 and six bytes in `value`.
    quint32 count;
    QByteArray value;
};

Entry bytes(quint16 tag, std::initializer_list<int> values)
{
    QByteArray value;
    for (int v : values)
        value.append(char(v));
    return {tag, kByte, quint32(values.size()), value};
}

Entry text(quint16 tag, const char *string)
{
    // An ASCII field's count includes the closing zero, so "Tamble" has a count of 7.
    const QByteArray value = QByteArray(string) + '\0';
    return {tag, kAscii, quint32(value.size()), value};
}

Entry shorts(quint16 tag, const QList<quint32> &values)
{
    QByteArray value;
    for (quint32 v : values)
        put16(value, v);
    return {tag, kShort, quint32(values.size()), value};
}

Entry longs(quint16 tag, const QList<quint32> &values)
{
    QByteArray value;
    for (quint32 v : values)
        put32(value, v);
    return {tag, kLong, quint32(values.size()), value};
}

// Each pair is one value of eight bytes. Signed and unsigned types share this path, as the cast to
// quint32 keeps the bits of a negative number.
Entry rationals(quint16 tag, quint16 type, const QList<std::pair<qint32, qint32>> &values)
{
    QByteArray value;
    for (const auto &[numerator, denominator] : values) {
        put32(value, quint32(numerator));
        put32(value, quint32(denominator));
    }
    return {tag, type, quint32(values.size()), value};
}

// An IFD as it is written at `at`: its entries sorted by tag, values longer than four bytes right
// after it, and the offset of the next IFD (none).
QByteArray ifdAt(QList<Entry> entries, quint32 at)
{
    // TIFF requires ascending tags; sorting here lets callers join lists of entries in whatever
    // order suits them.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    QByteArray table;
    QByteArray values;
    // The table takes 2 bytes for the entry count, 12 for each entry and 4 for the next IFD's
    // offset: 11 entries at offset 8 put the values at 8 + 2 + 132 + 4 = 146.
    const quint32 valuesAt = at + 2 + 12 * quint32(entries.size()) + 4;
    put16(table, quint32(entries.size()));
    for (const Entry &entry : std::as_const(entries)) {
        put16(table, entry.tag);
        put16(table, entry.type);
        put32(table, entry.count);
        // Up to four bytes sit in the entry itself, so a single short 7 is stored as 07 00 00 00.
        // A longer value leaves its offset there, counted from the start of the file.
        if (entry.value.size() <= 4) {
            table.append(entry.value.leftJustified(4, '\0'));
        } else {
            put32(table, valuesAt + quint32(values.size()));
            values.append(entry.value);
            // TIFF wants values on even offsets. The padding also makes the whole IFD an even
            // length, so whatever follows it starts even too.
            if (values.size() % 2)
                values.append('\0');
        }
    }
    put32(table, 0);
    return table + values;
}

// The sample at (x, y): red, green and blue sites of a gradient, 14 bits.
int sampleAt(const CameraRawShape &shape, int x, int y)
{
    // The gradient is scaled to the picture's size: across it adds less than 7680, down less than
    // 3840. With the largest site value the sum stays below 15520, inside 14 bits.
    const int base = 1000 + 120 * x * 64 / std::max(shape.width, 1) + 80 * y * 48 / std::max(shape.height, 1);
    // Even row and even column is red, odd and odd is blue, the rest green. This must agree with
    // the 0, 1, 1, 2 pattern written under tag 33422.
    const int site = y % 2 == 0 && x % 2 == 0 ? 2000 : y % 2 == 1 && x % 2 == 1 ? 500 : 3000;
    return std::min(base + site, 16383);
}

// Samples as the file holds them uncompressed.
QByteArray packed(const CameraRawShape &shape, const QList<int> &values)
{
    QByteArray out;
    for (int value : values) {
        // Keeps the top eight of the 14 bits: 16383 >> 6 is 255, which is also the white level
        // written for this depth.
        if (shape.bitsPerSample == 8)
            out.append(char(std::min(value >> 6, 255)));
        else
            put16(out, quint32(value));
    }
    return out;
}

// The samples of the mosaic's rectangle at (x, y), row by row.
QList<int> samples(const CameraRawShape &shape, int x, int y, int width, int height)
{
    QList<int> out;
    for (int row = y; row < y + height; ++row) {
        // For a picture 40 wide with tiles of 32, the second tile's columns 40 to 63 all read
        // column 39.
        for (int col = x; col < x + width; ++col)
            out.append(sampleAt(shape, std::min(col, shape.width - 1), std::min(row, shape.height - 1)));
    }
    return out;
}

// Bits into bytes as JPEG's entropy-coded data takes them: most significant first, a zero byte
// after every 0xFF, the last byte filled with ones.
class BitWriter
{
public:
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8(m_byte << 1 | ((bits >> i) & 1));
            if (++m_filled == 8)
                flushByte();
        }
    }
    QByteArray finish()
    {
        // With three bits pending this puts five ones, which completes the byte and sends it
        // through flushByte like the others.
        if (m_filled > 0)
            put((1u << (8 - m_filled)) - 1, 8 - m_filled);
        return m_out;
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        // Without the zero a decoder would take the 0xFF for the start of a marker.
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_filled = 0;
    }
    QByteArray m_out;
    quint8 m_byte = 0;
    int m_filled = 0;
};

void putMarker(QByteArray &out, quint16 marker, const QByteArray &segment)
{
    out.append(char(0xFF)).append(char(marker & 0xFF));
    // The length counts its own two bytes but not the marker, and is written high byte first, as
    // JPEG has it, unlike the TIFF fields around it.
    const quint32 length = quint32(segment.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF)).append(segment);
}

// One picture of 14-bit samples as lossless JPEG: one component, the left neighbour as predictor
// (the first column from the row above), each difference's size class a 5-bit code.
QByteArray losslessJPEG(const QList<int> &pixels, int width, int height)
{
    constexpr int kPrecision = 14;
    QByteArray out("\xFF\xD8", 2);
    // The Huffman table is an id byte, sixteen counts of codes by length, then the symbols. All 17
    // codes are five bits long, and JPEG numbers them upwards from zero, so the code for size
    // class n is n itself. That is why the loop below can put `size` directly.
    QByteArray table(1, '\0');
    for (int length = 1; length <= 16; ++length)
        table.append(char(length == 5 ? 17 : 0));
    for (int size = 0; size <= 16; ++size)
        table.append(char(size));
    putMarker(out, 0xFFC4, table);
    const char frame[] = {char(kPrecision), char(height >> 8), char(height & 0xFF), char(width >> 8),
                          char(width & 0xFF), 1, 1, 0x11, 0};
    putMarker(out, 0xFFC3, QByteArray(frame, sizeof frame));
    // One component, its id and table, then predictor 1, the left neighbour; the loop below has to
    // predict the same way.
    const char scan[] = {1, 1, 0, 1, 0, 0};
    putMarker(out, 0xFFDA, QByteArray(scan, sizeof scan));
    BitWriter bits;
    // The very first sample has no neighbour and is predicted as half the range, 8192 for 14 bits.
    int above = 1 << (kPrecision - 1);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int value = pixels[row * width + col];
            // `above` still holds the previous row's first sample here; it may be replaced only
            // after the prediction is taken.
            const int predicted = col == 0 ? above : pixels[row * width + col - 1];
            if (col == 0)
                above = value;
            const int difference = value - predicted;
            int size = 0;
            // Counts the bits of the difference's magnitude: 5 needs 3, and 0 needs none, so
            // nothing follows its code.
            while ((std::abs(difference) >> size) != 0)
                ++size;
            bits.put(quint32(size), 5);
            // A negative difference is stored as difference + 2^size - 1, which makes its first
            // bit 0: -5 in three bits becomes 2 (010), while 5 stays 101.
            if (size > 0)
                bits.put(quint32(difference >= 0 ? difference : difference + (1 << size) - 1), size);
        }
    }
    out.append(bits.finish());
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace

QByteArray cameraRaw(const CameraRawShape &shape)
{
    using Strips = CameraRawShape::Strips;
    const bool tiled = shape.tileSize > 0;
    const int pieceWidth = tiled ? shape.tileSize : shape.width;
    // Zero or fewer rows per strip means one strip for the whole picture.
    const int pieceHeight = tiled ? shape.tileSize : shape.rowsPerStrip > 0 ? shape.rowsPerStrip : shape.height;
    // Strips or tiles, in the order of their offsets: across, then down. Tiles are whole, filled
    // past the picture's edges with its last row and column.
    QList<QByteArray> strips;
    for (int y = 0; y < shape.height; y += pieceHeight) {
        for (int x = 0; x < shape.width; x += pieceWidth) {
            // The last strip is cut to what is left: 20 rows in strips of 8 give 8, 8 and 4.
            const int height = tiled ? pieceHeight : std::min(pieceHeight, shape.height - y);
            const QList<int> values = samples(shape, x, y, pieceWidth, height);
            strips.append(shape.compression == CameraRawShape::Compression::losslessJPEG
                              ? losslessJPEG(values, pieceWidth, height)
                              : packed(shape, values));
        }
    }
    const auto outside = [&](int strip) {
        switch (shape.strips) {
        case Strips::inFile:
            return false;
        case Strips::firstOutside:
            return strip == 0;
        case Strips::laterOutside:
            return strip > 0;
        case Strips::allOutside:
            return true;
        }
        return false;
    };

    // An eighth of each side, but at least one pixel: 96 by 64 gives 12 by 8, or 288 bytes of RGB.
    const int previewWidth = std::max(shape.width / 8, 1);
    const int previewHeight = std::max(shape.height / 8, 1);
    QByteArray preview;
    for (int i = 0; i < previewWidth * previewHeight; ++i)
        preview.append(char(200)).append(char(120)).append(char(40));

    // Tags that describe the camera belong in IFD 0, so they join the preview's IFD when there is
    // one and the mosaic's otherwise.
    const QList<Entry> common{
        text(271, "Tamble"),
        text(272, "Fixture"),
        bytes(50706, {1, 4, 0, 0}),
        bytes(50707, {1, 1, 0, 0}),
        text(50708, "Tamble Fixture"),
        rationals(50721, kSRational, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}),
        rationals(50727, kRational, {{1, 1}, {1, 1}, {1, 1}}),
        rationals(50728, kRational, {{1, 2}, {1, 1}, {2, 3}}),
        shorts(50778, {21}),
    };
    const auto rawIFD = [&](const QList<quint32> &stripOffsets) {
        QList<quint32> stripBytes;
        for (const QByteArray &strip : strips)
            stripBytes.append(quint32(strip.size()));
        QList<Entry> raw{
            longs(254, {0}),
            longs(256, {quint32(shape.width)}),
            longs(257, {quint32(shape.height)}),
            shorts(258, {quint32(shape.bitsPerSample)}),
            shorts(259, {shape.compression == CameraRawShape::Compression::losslessJPEG ? 7u : 1u}),
            shorts(262, {32803}),
            shorts(277, {1}),
            shorts(284, {1}),
            shorts(33421, {2, 2}),
            bytes(33422, {0, 1, 1, 2}),
            shorts(50717, {shape.bitsPerSample == 8 ? 255u : 16383u}),
        };
        if (tiled) {
            raw += {longs(322, {quint32(pieceWidth)}), longs(323, {quint32(pieceHeight)}), longs(324, stripOffsets),
                    longs(325, stripBytes)};
        } else {
            raw += {longs(273, stripOffsets), longs(278, {quint32(pieceHeight)}), longs(279, stripBytes)};
        }
        return shape.previewFirst ? raw : raw + common;
    };
    const auto previewIFD = [&](quint32 previewAt, quint32 rawIFDAt) {
        return QList<Entry>{
                   longs(254, {1}),
                   longs(256, {quint32(previewWidth)}),
                   longs(257, {quint32(previewHeight)}),
                   shorts(258, {8, 8, 8}),
                   shorts(259, {1}),
                   shorts(262, {2}),
                   longs(273, {previewAt}),
                   shorts(277, {3}),
                   longs(278, {quint32(previewHeight)}),
                   longs(279, {quint32(preview.size())}),
                   shorts(284, {1}),
                   longs(330, {rawIFDAt}),
               }
               + common;
    };

    // Values never change the length of an IFD: the layout is learnt from stand-in offsets.
    const QList<quint32> standIns(strips.size(), 0);
    const quint32 rawIFDAt = shape.previewFirst ? 8 + quint32(ifdAt(previewIFD(0, 0), 8).size()) : 8;
    // The preview's pixels, when there is one, then the strips.
    const quint32 previewAt = rawIFDAt + quint32(ifdAt(rawIFD(standIns), rawIFDAt).size());
    const quint32 next = previewAt + (shape.previewFirst ? quint32(preview.size()) : 0);
    QByteArray data;
    QList<quint32> offsets;
    for (int i = 0; i < strips.size(); ++i) {
        // A dropped piece takes no room, so the kept ones close up. The 0 only holds its place
        // until the end of the file is known.
        if (outside(i) && shape.dropOutsideData) {
            offsets.append(0);
            continue;
        }
        offsets.append(next + quint32(data.size()));
        data.append(strips[i]);
    }
    const quint32 end = next + quint32(data.size()) + quint32(std::max(shape.trailingBytes, 0));
    // Far past the end, where no file of this size reaches.
    for (int i = 0; i < strips.size(); ++i) {
        if (outside(i))
            offsets[i] = end + (1u << 20) + quint32(i) * quint32(strips[i].size());
    }
    // The length is given because the literal contains a zero byte. The 8 after it is the offset
    // of IFD 0, right behind this header.
    QByteArray file("II*\0", 4);
    put32(file, 8);
    if (shape.previewFirst)
        file.append(ifdAt(previewIFD(previewAt, rawIFDAt), 8));
    // The parts must be appended in the order used for the offsets above: preview IFD, mosaic IFD,
    // preview pixels, pieces, trailing bytes.
    file.append(ifdAt(rawIFD(offsets), rawIFDAt));
    if (shape.previewFirst)
        file.append(preview);
    file.append(data);
    // Bytes that are no sensor data: a repeating pattern, as compressed data would look.
    for (int i = 0; i < shape.trailingBytes; ++i)
        file.append(char("\x5A\xA5\x33"[i % 3]));
    return file;
}

qsizetype cameraRawDataStart(const CameraRawShape &shape)
{
    // The same file without its pieces: offsets take the same room whatever they say.
    CameraRawShape header = shape;
    // The number of pieces stays the same, as the length of the offset and size lists, and so of
    // the IFD, depends on it.
    header.strips = CameraRawShape::Strips::allOutside;
    header.dropOutsideData = true;
    header.trailingBytes = 0;
    return cameraRaw(header).size();
}

} // namespace Tamble::Testing
