/*
 * Checks byte-level metadata editing and the BMP encoder on inputs built in memory, so an expected
 * result is either known to the byte or read back by another library: libexif for EXIF, QImage for
 * BMP. Small builders assemble IPTC datasets, Photoshop blocks, a TIFF file and ICC profiles, and
 * the tests hand their bytes to the code under test. The Photoshop block builder takes the dataset
 * builder's output as one of its resources. The tests share no state, and the TIFF one alone
 * writes files, into a temporary folder.
 */
#include "pipelines/image/image_metadata.h"
#include "pipelines/image/bmp_writer.h"

#include <QImage>
#include <QTemporaryDir>

#include <libexif/exif-data.h>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// Layout: the 0x1C marker, record, number, a big-endian 16-bit length, then the value. "holiday"
// gives length bytes 00 07 and 12 bytes in total. Values must stay under 32768 bytes, because IPTC
// reads a set top bit in the length as an extended form.
QByteArray dataset(int record, int number, const QByteArray &value)
{
    QByteArray out;
    out.append(char(0x1C));
    out.append(char(record));
    out.append(char(number));
    out.append(char(value.size() >> 8));
    out.append(char(value.size() & 0xFF));
    out.append(value);
    return out;
}

QByteArray photoshopBlock(const QList<std::pair<int, QByteArray>> &resources)
{
    // The explicit length 14 keeps the signature's closing NUL, which a plain C string conversion
    // would drop.
    QByteArray out("Photoshop 3.0\0", 14);
    for (const auto &[id, data] : resources) {
        out.append("8BIM");
        out.append(char(id >> 8));
        out.append(char(id & 0xFF));
        out.append(QByteArray(2, '\0')); // empty name, padded
        for (int shift : {24, 16, 8, 0})
            out.append(char((data.size() >> shift) & 0xFF));
        out.append(data);
        // Resource data is padded to an even length, while the size field above keeps the unpadded
        // count. The 27 bytes of `keep` below are written with size 27 and take up 28.
        if (data.size() % 2)
            out.append('\0');
    }
    return out;
}

TEST(ImageMetadata, IptcLosesOnlyItsLocationDatasets)
{
    const QByteArray keep = dataset(2, 0, QByteArray("\0\4", 2)) + dataset(2, 25, "holiday") + dataset(2, 80, "Ann");
    // City, sub-location, province, country code and country name: 48 bytes, which turn the 27 of
    // `keep` into 75.
    const QByteArray location = dataset(2, 90, "Paris") + dataset(2, 92, "Louvre") + dataset(2, 95, "IDF")
                                + dataset(2, 100, "FRA") + dataset(2, 101, "France");
    EXPECT_EQ(ImageMetadata::iptcWithoutLocation(keep + location), keep);
    EXPECT_EQ(ImageMetadata::iptcWithoutLocation(keep), keep);
    EXPECT_TRUE(ImageMetadata::iptcWithoutLocation(location).isEmpty());

    // Inside a Photoshop block, other resources stay and the stale IPTC digest goes.
    const QByteArray resolution(16, '\1');
    const QByteArray block = photoshopBlock({{0x03ED, resolution}, {0x0404, keep + location}, {0x0425, QByteArray(16, '\7')}});
    // The shortened IPTC resource needs its size field rewritten from 75 to 27 as well, or a
    // reader would run into whatever follows.
    EXPECT_EQ(ImageMetadata::iptcWithoutLocation(block), photoshopBlock({{0x03ED, resolution}, {0x0404, keep}}));
    // With no location to remove the digest still matches the datasets, so it has to stay.
    const QByteArray untouched = photoshopBlock({{0x0404, keep}, {0x0425, QByteArray(16, '\7')}});
    EXPECT_EQ(ImageMetadata::iptcWithoutLocation(untouched), untouched);
    // A block it cannot walk is passed on as it came.
    const QByteArray broken = block.left(block.size() - 5);
    // The cut leaves 11 bytes of a last resource whose header announces 16.
    EXPECT_EQ(ImageMetadata::iptcWithoutLocation(broken), broken);
}

TEST(ImageMetadata, XmpLosesTheTagsOfTheStoredPixels)
{
    // Layout tags appear both as attributes (Orientation, PixelXDimension) and as child elements
    // (ImageWidth, ImageLength, PixelYDimension), because XMP allows either form and both have to
    // go.
    const QByteArray packet = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:t="http://ns.adobe.com/tiff/1.0/" xmlns:exif="http://ns.adobe.com/exif/1.0/"
 xmlns:dc="http://purl.org/dc/elements/1.1/" t:Orientation="6" t:Make="Cam" exif:PixelXDimension="64">
<t:ImageWidth>64</t:ImageWidth><t:ImageLength>48</t:ImageLength><exif:PixelYDimension>48</exif:PixelYDimension>
<exif:DateTimeOriginal>2024-05-06</exif:DateTimeOriginal>
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Title</rdf:li></rdf:Alt></dc:title>
</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
    const auto edited = ImageMetadata::xmpWithoutLayoutTags(packet);
    ASSERT_TRUE(edited.has_value());
    for (const char *gone : {"Orientation", "ImageWidth", "ImageLength", "PixelXDimension", "PixelYDimension"})
        EXPECT_FALSE(edited->contains(gone)) << gone;
    for (const char *kept : {"Make=\"Cam\"", "DateTimeOriginal", "xml:lang=\"x-default\"", ">Title<", "<?xpacket end"})
        EXPECT_TRUE(edited->contains(kept)) << kept;
    // Malformed XML yields no value, which a caller can tell apart from an edited packet.
    EXPECT_FALSE(ImageMetadata::xmpWithoutLayoutTags("<x:xmpmeta><unclosed>").has_value());
}

TEST(ImageMetadata, JpegExifSegmentIsReplacedInsertedOrRemoved)
{
    const QByteArray soi("\xFF\xD8", 2);
    // A segment's length counts its own two bytes but not the marker: 2 + 5 for "JFIF" and its NUL
    // makes 7.
    const QByteArray jfif = QByteArray("\xFF\xE0\x00\x07JFIF\0", 9);
    // Two literals are needed: directly after \x0A, the E of "Exif" would be read as another hex
    // digit of the escape.
    const QByteArray oldExif = QByteArray("\xFF\xE1\x00\x0A", 4) + QByteArray("Exif\0\0AB", 8);
    const QByteArray rest = QByteArray("\xFF\xDA\x00\x02scan\xFF\xD9", 10);
    const QByteArray exif = ImageMetadata::orientationOnlyExif();
    ASSERT_TRUE(exif.startsWith(QByteArray("Exif\0\0", 6)));
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xFF) + exif;

    EXPECT_EQ(ImageMetadata::jpegWithExif(soi + jfif + oldExif + rest, exif), soi + jfif + segment + rest);
    // Without an old EXIF segment the new one goes in behind the JFIF segment, which has to follow
    // the start marker directly.
    EXPECT_EQ(ImageMetadata::jpegWithExif(soi + jfif + rest, exif), soi + jfif + segment + rest);
    EXPECT_EQ(ImageMetadata::jpegWithExif(soi + jfif + oldExif + rest, {}), soi + jfif + rest);
    EXPECT_EQ(ImageMetadata::jpegWithExif("not a jpeg", exif), QByteArray("not a jpeg"));
}

// A TIFF file of one directory in either byte order: Make "Cam", a strip offset, and a pointer
// to an Exif directory holding ISO 400 (at `exifAt`, or past the end of the file when asked).
QByteArray taggedTIFF(bool bigEndian, bool exifPastTheEnd)
{
    QByteArray out;
    // Writes `width` bytes in the chosen order: 400 in two bytes is 01 90 big-endian and 90 01
    // little-endian.
    const auto put = [&](quint32 value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out.append(char((value >> shift) & 0xFF));
        }
    };
    // TIFF left-justifies a short value in its four-byte field, so the zero padding comes after
    // the value in both byte orders.
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value, int valueWidth) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, valueWidth);
        if (valueWidth < 4)
            put(0, 4 - valueWidth);
    };
    // Offsets are fixed by hand: 8 header bytes, 2 for the count, three 12-byte entries and a
    // 4-byte next pointer end at 50, where the Exif directory starts. Adding an entry moves that
    // number.
    out.append(bigEndian ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(3, 2);
    put(0x010F, 2); // Make, ASCII, inline
    put(2, 2);
    put(4, 4);
    out.append("Cam", 4);
    entry(0x0111, 4, 1, 0, 4); // StripOffsets: the stored pixels' layout, never copied
    entry(0x8769, 4, 1, exifPastTheEnd ? 100000 : 50, 4);
    put(0, 4);
    put(1, 2); // the Exif directory, at 50
    entry(0x8827, 3, 1, 400, 2);
    put(0, 4);
    return out;
}

struct ParsedExif
{
    // Holds the one reference to the libexif data and drops it on destruction; entries handed out
    // by entry() point into it and must not outlive it.
    std::unique_ptr<ExifData, void (*)(ExifData *)> data{nullptr, exif_data_unref};
    ExifEntry *entry(ExifIfd ifd, ExifTag tag) const { return exif_content_get_entry(data->ifd[ifd], tag); }
};

ParsedExif parse(const QByteArray &exif)
{
    ParsedExif parsed;
    parsed.data.reset(exif_data_new_from_data(reinterpret_cast<const unsigned char *>(exif.constData()), unsigned(exif.size())));
    return parsed;
}

TEST(ImageMetadata, ReadsTheEXIFOfATIFFFileInEitherByteOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is closed as the lambda returns, so its bytes are on disk before the caller reads
    // them.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        const QByteArray exif = ImageMetadata::exifOfTIFFFile(write(QStringLiteral("t.tif"), taggedTIFF(bigEndian, false)));
        ASSERT_TRUE(exif.startsWith(QByteArray("Exif\0\0", 6) + (bigEndian ? "MM" : "II")));
        const ParsedExif parsed = parse(exif);
        ASSERT_TRUE(parsed.data);
        ExifEntry *make = parsed.entry(EXIF_IFD_0, EXIF_TAG_MAKE);
        ASSERT_NE(make, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char *>(make->data), "Cam");
        ExifEntry *iso = parsed.entry(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS);
        ASSERT_NE(iso, nullptr);
        // libexif keeps entry values as raw bytes, so the number has to be read in the byte order
        // of the parsed block.
        EXPECT_EQ(exif_get_short(iso->data, exif_data_get_byte_order(parsed.data.get())), 400);
        EXPECT_EQ(parsed.entry(EXIF_IFD_0, EXIF_TAG_STRIP_OFFSETS), nullptr);
        EXPECT_FALSE(ImageMetadata::exifHasGPS(exif));

        // A pointer past the end of the file is passed over; what could be read stays.
        const QByteArray cut = ImageMetadata::exifOfTIFFFile(write(QStringLiteral("cut.tif"), taggedTIFF(bigEndian, true)));
        const ParsedExif partial = parse(cut);
        ASSERT_TRUE(partial.data);
        EXPECT_NE(partial.entry(EXIF_IFD_0, EXIF_TAG_MAKE), nullptr);
        EXPECT_EQ(partial.entry(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS), nullptr);
    }
    EXPECT_TRUE(ImageMetadata::exifOfTIFFFile(write(QStringLiteral("not.tif"), "GIF89a not a tiff")).isEmpty());
    // Six bytes end in the middle of the directory offset, after a correct signature.
    EXPECT_TRUE(ImageMetadata::exifOfTIFFFile(write(QStringLiteral("short.tif"), QByteArray("II*\0\x08\0", 6))).isEmpty());
    EXPECT_TRUE(ImageMetadata::exifOfTIFFFile(folder.filePath(QStringLiteral("missing.tif"))).isEmpty());
}

TEST(ImageMetadata, RecognisesSRGBProfiles)
{
    // A version 2 profile header with one "desc" tag naming its colour space.
    const auto profile = [](const char *space, const QByteArray &description) {
        // 128 header bytes and a 4-byte tag count, then one 12-byte tag entry; the tag's data
        // therefore starts at 144.
        QByteArray icc(132 + 12, '\0');
        icc.replace(16, 4, space);
        icc[131] = 1; // one tag
        icc.replace(132, 4, "desc");
        const int offset = icc.size();
        QByteArray tag("desc\0\0\0\0", 8);
        tag.append(char(0)).append(char(0)).append(char(0)).append(char(description.size() + 1));
        tag.append(description).append('\0');
        icc.append(tag);
        for (int i = 0; i < 4; ++i) {
            icc[136 + i] = char((offset >> (24 - 8 * i)) & 0xFF);
            icc[140 + i] = char((tag.size() >> (24 - 8 * i)) & 0xFF);
        }
        return icc;
    };
    EXPECT_TRUE(ImageMetadata::isSRGBProfile(profile("RGB ", "sRGB IEC61966-2.1")));
    EXPECT_FALSE(ImageMetadata::isSRGBProfile(profile("RGB ", "Adobe RGB (1998)")));
    // The description alone does not decide: the header's colour space has to be RGB too.
    EXPECT_FALSE(ImageMetadata::isSRGBProfile(profile("CMYK", "sRGB lookalike")));
    EXPECT_FALSE(ImageMetadata::isSRGBProfile(QByteArray(40, 'x')));
}

TEST(BMPWriter, WritesRowsBottomUpWithOrWithoutAlpha)
{
    // 3 x 2: top row red, green, blue; bottom row white, black, half-clear grey.
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                  255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 128};
    const QByteArray with = BMPWriter::encode(rgba, 3, 2, 4, 12);
    const QImage withAlpha = QImage::fromData(with, "BMP");
    ASSERT_FALSE(withAlpha.isNull());
    EXPECT_TRUE(withAlpha.hasAlphaChannel());
    EXPECT_EQ(withAlpha.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(withAlpha.pixelColor(2, 0), QColor(0, 0, 255));
    EXPECT_EQ(withAlpha.pixelColor(2, 1).alpha(), 128);

    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 255, 255, 255, 0, 0, 0, 1, 2, 3, 9};
    // The source stride is 10 for 9 bytes of pixels. If the filler byte 9 were taken for a pixel,
    // the bottom row would shift by one and (2, 1) would no longer read 1, 2, 3.
    const QByteArray without = BMPWriter::encode(rgb, 3, 2, 3, 10); // rows padded in the source too
    EXPECT_EQ(without.size(), 14 + 40 + 2 * 12);                    // 9 bytes a row padded to 12
    const QImage opaque = QImage::fromData(without, "BMP");
    ASSERT_FALSE(opaque.isNull());
    EXPECT_FALSE(opaque.hasAlphaChannel());
    EXPECT_EQ(opaque.pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(opaque.pixelColor(2, 1), QColor(1, 2, 3));
    EXPECT_TRUE(BMPWriter::encode(rgb, 0, 2, 3, 10).isEmpty());
}

} // namespace
