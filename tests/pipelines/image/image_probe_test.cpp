#include "pipelines/image/container_header.h"
#include "pipelines/image/image_probe.h"
#include "image_test_support.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QImageWriter>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using ResizePlan::ImageProbe;
using ResizePlan::probeImage;

namespace {

QUrl fixture(const char *name)
{
    return QUrl::fromLocalFile(Testing::fixturePath(QStringLiteral("intake/") + QString::fromUtf8(name)));
}

} // namespace

TEST(ImageProbe, ReadsDisplayedSizeResolutionAndFrameCountFromTheHeader)
{
    struct Case { const char *file; std::optional<ImageProbe> expected; };
    const Case cases[] = {
        {"photo.jpg", ImageProbe{40, 30, std::nullopt, 1}},
        {"rotated-144dpi.jpg", ImageProbe{30, 40, 144, 1}}, // orientation 6 swaps the sides
        {"upside-down.jpg", ImageProbe{40, 30, std::nullopt, 1}}, // orientation 3 does not
        {"image.png", ImageProbe{40, 30, std::nullopt, 1}},
        {"animated-12.gif", ImageProbe{40, 30, std::nullopt, 12}},
        {"animated-3.png", ImageProbe{40, 30, std::nullopt, 3}},
        {"two-pages.tif", ImageProbe{40, 30, 25, 2}}, // states 1 pixel per millimetre
        {"camera.dng", ImageProbe{24, 32, std::nullopt, 1}}, // LibRaw, turned a quarter
        {"truncated.jpg", std::nullopt},
        {"notes.txt", std::nullopt},
        {"clip.mp4", std::nullopt},
        {"no-such-file.jpg", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto probe = probeImage(fixture(c.file));
        EXPECT_EQ(probe.has_value(), c.expected.has_value()) << c.file;
        if (probe && c.expected) {
            EXPECT_EQ(probe->width, c.expected->width) << c.file;
            EXPECT_EQ(probe->height, c.expected->height) << c.file;
            EXPECT_EQ(probe->dpi, c.expected->dpi) << c.file;
            EXPECT_EQ(probe->frameCount, c.expected->frameCount) << c.file;
        }
    }
}

TEST(ImageProbe, HEICWhenLibheifDecodesIt)
{
    const auto probe = probeImage(fixture("photo.heic"));
    if (!probe)
        GTEST_SKIP() << "libheif on this machine has no HEVC decoder";
    EXPECT_EQ(probe->width, 40);
    EXPECT_EQ(probe->height, 30);
    EXPECT_EQ(probe->frameCount, 1);
}

TEST(ImageProbe, EmptyFilesAndDamagedHeadersProbeAsNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    EXPECT_EQ(probeImage(write(QStringLiteral("empty.png"), {})), std::nullopt);
    // A PNG whose header says it is 0 pixels wide.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray("\x00\x00\x00\x0dIHDR\x00\x00\x00\x00\x00\x00\x00\x1e\x08\x02\x00\x00\x00", 21);
    png += QByteArray(4, '\0');
    EXPECT_EQ(probeImage(write(QStringLiteral("zero-width.png"), png)), std::nullopt);
    // An animation chunk that claims no frames does not turn the count to 0.
    QFile still(Testing::fixturePath(QStringLiteral("intake/image.png")));
    ASSERT_TRUE(still.open(QIODevice::ReadOnly));
    QByteArray bytes = still.readAll();
    bytes.insert(33, QByteArray("\x00\x00\x00\x08" "acTL" "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 20));
    const auto probe = probeImage(write(QStringLiteral("bad-actl.png"), bytes));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->frameCount, 1);
    EXPECT_EQ(probeImage(QUrl(QStringLiteral("https://example.com/photo.jpg"))), std::nullopt);
}

// Headers are remembered between intake and planning; a file that changes in between must not be
// answered from memory, whether it is rewritten in place, replaced or put in place of a broken one.
TEST(ImageProbe, AFileThatChangesIsReadAfresh)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    const auto copyOver = [&](const char *name) {
        const QByteArray bytes = Testing::readFile(Testing::fixturePath(QStringLiteral("intake/") + QString::fromUtf8(name)));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)); // same inode
        file.write(bytes);
    };
    const QUrl url = QUrl::fromLocalFile(path);

    copyOver("truncated.jpg");
    EXPECT_EQ(probeImage(url), std::nullopt);
    copyOver("image.png");
    EXPECT_EQ(probeImage(url), (ImageProbe{40, 30, std::nullopt, 1}));
    copyOver("rotated-144dpi.jpg");
    EXPECT_EQ(probeImage(url), (ImageProbe{30, 40, 144, 1}));

    // Replaced by another file under the same name.
    const QString other = dir.filePath(QStringLiteral("other.gif"));
    ASSERT_TRUE(QFile::copy(Testing::fixturePath(QStringLiteral("intake/animated-12.gif")), other));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    EXPECT_EQ(probeImage(url), (ImageProbe{40, 30, std::nullopt, 12}));
}

// The resolution is read from wherever the format keeps it: a PNG's pHYs chunk (per metre only),
// a JPEG's JFIF header or its EXIF block alone; a 144 dpi screenshot is then halved by a scale.
TEST(ImageProbe, ResolutionFromEveryPlaceTheFormatKeepsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto bytesOf = [](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.setDotsPerMeterX(5669); // 144 dpi
    picture.setDotsPerMeterY(5669);
    const QByteArray png = bytesOf(picture, "PNG");
    ASSERT_TRUE(png.contains("pHYs"));
    // The same PNG with its pHYs unit set to 0: the numbers give an aspect only.
    QByteArray aspectOnly = png;
    const qsizetype phys = aspectOnly.indexOf("pHYs");
    aspectOnly[phys + 4 + 8] = '\0';
    quint32 crc = 0xffffffffu;
    for (const char byte : aspectOnly.mid(phys, 4 + 9)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k)
        aspectOnly[phys + 4 + 9 + k] = char(crc >> (24 - 8 * k));

    // A JPEG without its JFIF header, carrying 144 dpi in an EXIF block (big-endian IFD0 with
    // XResolution, YResolution and ResolutionUnit inches).
    QByteArray jpeg = bytesOf(picture, "JPG");
    ASSERT_EQ(quint8(jpeg[2]), 0xFF);
    ASSERT_EQ(quint8(jpeg[3]), 0xE0);
    const int app0Length = (quint8(jpeg[4]) << 8) | quint8(jpeg[5]);
    QByteArray bare = jpeg;
    bare.remove(2, 2 + app0Length);
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x03", 2);
    tiff += QByteArray("\x01\x1a\x00\x05\x00\x00\x00\x01\x00\x00\x00\x32", 12);
    tiff += QByteArray("\x01\x1b\x00\x05\x00\x00\x00\x01\x00\x00\x00\x3a", 12);
    tiff += QByteArray("\x01\x28\x00\x03\x00\x00\x00\x01\x00\x02\x00\x00", 12);
    tiff += QByteArray(4, '\0');
    tiff += QByteArray("\x00\x00\x00\x90\x00\x00\x00\x01\x00\x00\x00\x90\x00\x00\x00\x01", 16);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
    QByteArray exifOnly = bare;
    exifOnly.insert(2, app1 + exif);

    struct Case { const char *name; QByteArray bytes; std::optional<int> dpi; };
    const Case cases[] = {
        {"phys.png", png, 144},
        {"aspect-only.png", aspectOnly, std::nullopt},
        {"jfif.jpg", jpeg, 144},
        {"exif-only.jpg", exifOnly, 144},
        {"bare.jpg", bare, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        Testing::writeFile(path, c.bytes);
        const auto probe = probeImage(QUrl::fromLocalFile(path));
        ASSERT_TRUE(probe.has_value()) << c.name;
        EXPECT_EQ(probe->dpi, c.dpi) << c.name;
    }
}

namespace {

QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A JPEG's JFIF block with this density unit and these densities.
QByteArray withDensity(QByteArray jpeg, char unit, quint16 x, quint16 y)
{
    const qsizetype jfif = jpeg.indexOf(QByteArrayView("JFIF\0", 5));
    EXPECT_GT(jfif, 0);
    jpeg[jfif + 7] = unit;
    jpeg[jfif + 8] = char(x >> 8);
    jpeg[jfif + 9] = char(x & 0xFF);
    jpeg[jfif + 10] = char(y >> 8);
    jpeg[jfif + 11] = char(y & 0xFF);
    return jpeg;
}

} // namespace

// Plain JPEG and PNG headers are read without libvips. Whatever that reader answers must be what
// libvips' loader answers for the same file: every image fixture, files made here in the forms the
// reader takes, and copies of them cut short at every length and damaged at every header byte. The
// reader may leave any file to libvips, but must take the plain ones and the cameras' JPEGs, and
// must leave animation to it.
TEST(ImageProbe, TheContainerReaderAgreesWithTheLibraryOnEveryPlainDamagedOrCutHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file"));
    int agreed = 0;
    // Compares the two readers on these bytes; returns whether the container reader answered.
    const auto compare = [&](const QByteArray &bytes, const std::string &what) {
        const auto own = ImageLibrary::readContainerHeader(bytes.left(ImageLibrary::kContainerHeaderBytes));
        if (!own)
            return false;
        Testing::writeFile(path, bytes);
        const auto library = ImageLibrary::readLibraryHeader(path);
        EXPECT_EQ(own, library) << what;
        ++agreed;
        return true;
    };

    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(Qt::darkCyan);
    colour.setPixel(3, 4, qRgb(200, 10, 10));
    QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    QImage palette = colour.convertToFormat(QImage::Format_Indexed8);
    QImage alpha = colour.convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QImage deep = colour.convertToFormat(QImage::Format_RGBA64);
    QImage dense = colour;
    dense.setDotsPerMeterX(5669); // 144 dpi
    dense.setDotsPerMeterY(5669);
    dense.setText(QStringLiteral("Software"), QStringLiteral("Tamble"));
    const QByteArray jpeg = encoded(colour, "JPG");
    const QByteArray progressive = encoded(colour, "JPG", true);
    const QByteArray seeds[] = {
        jpeg,
        progressive,
        encoded(grey, "JPG"),
        withDensity(jpeg, 1, 144, 144),
        withDensity(jpeg, 1, 96, 72),
        withDensity(jpeg, 2, 50, 50),
        withDensity(jpeg, 1, 300, 1),
        withDensity(jpeg, 0, 72, 72),
        withDensity(jpeg, 3, 72, 72),
        encoded(colour, "PNG"),
        encoded(grey, "PNG"),
        encoded(palette, "PNG"),
        encoded(alpha, "PNG"),
        encoded(deep, "PNG"),
        encoded(dense, "PNG"),
    };
    for (std::size_t i = 0; i < std::size(seeds); ++i)
        EXPECT_TRUE(compare(seeds[i], "made file " + std::to_string(i))) << "a plain file left to the library";

    // Every JPEG and PNG fixture; those with Exif or animation go to the library.
    QDirIterator fixtures(Testing::fixturePath(QString()), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                            QStringLiteral("*.png")},
                          QDir::Files, QDirIterator::Subdirectories);
    int fixtureCount = 0;
    while (fixtures.hasNext()) {
        const QString fixture = fixtures.next();
        ++fixtureCount;
        compare(Testing::readFile(fixture), fixture.toStdString());
    }
    EXPECT_GT(fixtureCount, 10);
    for (const char *camera : {"images/orientation6_gps.jpg", "intake/rotated-144dpi.jpg"})
        EXPECT_TRUE(compare(Testing::readFile(Testing::fixturePath(QString::fromLatin1(camera))), camera));
    for (const char *libraryOnly : {"images/anim_apng.png", "intake/animated-3.png"}) {
        const QByteArray bytes = Testing::readFile(Testing::fixturePath(QString::fromLatin1(libraryOnly)));
        ASSERT_FALSE(bytes.isEmpty()) << libraryOnly;
        EXPECT_EQ(ImageLibrary::readContainerHeader(bytes), std::nullopt) << libraryOnly;
    }

    // Cut short at every length, and each byte before the image data set to other values.
    for (const QByteArray &seed : {jpeg, progressive, encoded(palette, "PNG"), encoded(dense, "PNG")}) {
        const qsizetype data = seed.startsWith("\xFF\xD8") ? seed.indexOf("\xFF\xDA") + 14 : seed.indexOf("IDAT") + 4;
        ASSERT_GT(data, 14);
        // Past the start of the image data a cut changes nothing the header reads.
        for (qsizetype length = 0; length < std::min(seed.size(), data + 16); ++length)
            compare(seed.left(length), "cut at " + std::to_string(length));
        for (qsizetype at = 0; at < data; ++at) {
            for (const int change : {0x00, 0xFF, 0x01, 0x80}) {
                QByteArray damaged = seed;
                damaged[at] = char(change == 0x00 || change == 0xFF ? change : quint8(seed[at]) ^ change);
                compare(damaged, "byte " + std::to_string(at) + " set to " + std::to_string(quint8(damaged[at])));
            }
        }
    }
    EXPECT_GT(agreed, 100);
}

namespace {

// A TIFF block as cameras write one into a JPEG's Exif segment, in either byte order. Directories
// are added one after another, each followed by its long values; IFD0 is named in the header.
class TiffBlock
{
public:
    struct Field
    {
        quint16 tag;
        quint16 type;
        quint32 count;
        QByteArray value; // in the block's byte order
    };

    explicit TiffBlock(bool little) : m_little(little), m_bytes(little ? QByteArray("II*\0\0\0\0\0", 8) : QByteArray("MM\0*\0\0\0\0", 8)) { }

    QByteArray u16(quint32 v) const { return number(v, 2); }
    QByteArray u32(quint32 v) const { return number(v, 4); }
    Field shorts(quint16 tag, std::initializer_list<quint32> values) const
    {
        QByteArray value;
        for (quint32 v : values)
            value += u16(v);
        return {tag, 3, quint32(values.size()), value};
    }
    Field longValue(quint16 tag, quint32 v) const { return {tag, 4, 1, u32(v)}; }
    Field rational(quint16 tag, quint32 numerator, quint32 denominator) const
    {
        return {tag, 5, 1, u32(numerator) + u32(denominator)};
    }
    Field text(quint16 tag, const QByteArray &text) const { return {tag, 2, quint32(text.size() + 1), text + '\0'}; }
    static Field opaque(quint16 tag, const QByteArray &bytes) { return {tag, 7, quint32(bytes.size()), bytes}; }

    quint32 directory(const QList<Field> &fields, quint32 next = 0)
    {
        const quint32 at = quint32(m_bytes.size());
        QByteArray entries = u16(quint32(fields.size()));
        QByteArray values;
        const quint32 valuesAt = at + 2 + 12 * quint32(fields.size()) + 4;
        for (const Field &f : fields) {
            entries += u16(f.tag) + u16(f.type) + u32(f.count);
            if (f.value.size() > 4) {
                entries += u32(valuesAt + quint32(values.size()));
                values += f.value;
                if (values.size() % 2)
                    values += '\0';
            } else {
                entries += f.value.leftJustified(4, '\0');
            }
        }
        m_bytes += entries + u32(next) + values;
        return at;
    }
    quint32 append(const QByteArray &bytes)
    {
        const quint32 at = quint32(m_bytes.size());
        m_bytes += bytes;
        return at;
    }
    // The block with IFD0 at `ifd0`, as it stands (as a PNG holds it).
    QByteArray block(quint32 ifd0) const
    {
        QByteArray body = m_bytes;
        return body.replace(4, 4, u32(ifd0));
    }
    // The block with IFD0 at `ifd0`, as an Exif segment.
    QByteArray segment(quint32 ifd0) const
    {
        const QByteArray body = QByteArray("Exif\0\0", 6) + block(ifd0);
        return QByteArray("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
    }

private:
    QByteArray number(quint32 v, int width) const
    {
        QByteArray out(width, '\0');
        for (int i = 0; i < width; ++i)
            out[m_little ? i : width - 1 - i] = char(v >> (8 * i));
        return out;
    }

    bool m_little;
    QByteArray m_bytes;
};

struct CameraExif
{
    bool little = false;
    std::optional<quint32> orientation = 6;
    std::optional<std::pair<quint32, quint32>> xResolution = std::pair{72u, 1u};
    std::optional<std::pair<quint32, quint32>> yResolution = std::pair{72u, 1u};
    std::optional<quint32> unit = 2;
    bool gps = true;
    bool gpsUnknownTagsOnly = false;
    bool gpsFromExifIFD = false;
    bool orientationAsLong = false;
};

// An Exif segment as a phone writes it: IFD0 (make, model, orientation, resolution, the pointers),
// the Exif IFD with a maker's note, a GPS block, and IFD1 with its JPEG thumbnail; or the TIFF block
// alone.
QByteArray cameraExif(const CameraExif &c, const QByteArray &thumbnail, bool blockAlone = false)
{
    TiffBlock t(c.little);
    const QList<TiffBlock::Field> gpsFields =
        c.gpsUnknownTagsOnly ? QList{t.rational(0x1F, 48, 10)}
                             : QList{t.text(1, "N"), t.rational(2, 52, 1), t.text(3, "E"), t.rational(4, 13, 1),
                                     t.rational(0x1F, 48, 10)};
    const quint32 gps = c.gps ? t.directory(gpsFields) : 0;
    QByteArray note = QByteArray("Apple iOS\0\0\x01MM", 14) + QByteArray("\x00\x01\x00\x01\x00\x09\x00\x00\x00\x01\x00\x00\x00\x0e", 14) + QByteArray(4, '\0');
    note += QByteArray(400, '\x5A');
    QList<TiffBlock::Field> exifFields{t.rational(0x829A, 1, 120), t.shorts(0x8827, {64}), t.opaque(0x9000, "0232"),
                                       t.text(0x9003, "2024:05:18 14:03:27"), TiffBlock::opaque(0x927C, note),
                                       t.shorts(0xA001, {65535}), t.longValue(0xA002, 40), t.longValue(0xA003, 30)};
    if (c.gps && c.gpsFromExifIFD)
        exifFields.append(t.longValue(0x8825, gps));
    const quint32 exifIFD = t.directory(exifFields);
    const quint32 thumbnailAt = t.append(thumbnail);
    const quint32 ifd1 = t.directory({t.shorts(0x103, {6}), t.rational(0x11A, 72, 1), t.rational(0x11B, 72, 1),
                                      t.shorts(0x128, {2}), t.longValue(0x201, thumbnailAt),
                                      t.longValue(0x202, quint32(thumbnail.size()))});
    QList<TiffBlock::Field> ifd0{t.text(0x10F, "Apple"), t.text(0x110, "iPhone 13")};
    if (c.orientation)
        ifd0.append(c.orientationAsLong ? t.longValue(0x112, *c.orientation) : t.shorts(0x112, {*c.orientation}));
    if (c.xResolution)
        ifd0.append(t.rational(0x11A, c.xResolution->first, c.xResolution->second));
    if (c.yResolution)
        ifd0.append(t.rational(0x11B, c.yResolution->first, c.yResolution->second));
    if (c.unit)
        ifd0.append(t.shorts(0x128, {*c.unit}));
    ifd0.append(t.text(0x131, "17.1.2"));
    ifd0.append(t.longValue(0x8769, exifIFD));
    if (c.gps && !c.gpsFromExifIFD)
        ifd0.append(t.longValue(0x8825, gps));
    const quint32 at = t.directory(ifd0, ifd1);
    return blockAlone ? t.block(at) : t.segment(at);
}

// A JPEG with these segments put right after its start, and its JFIF block kept or taken out.
QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments, bool keepJFIF)
{
    QByteArray out = jpeg;
    if (!keepJFIF && quint8(out[3]) == 0xE0)
        out.remove(2, 2 + ((quint8(out[4]) << 8) | quint8(out[5])));
    return out.insert(2, segments);
}

} // namespace

// A camera's or phone's JPEG (Exif with a maker's note, GPS and a thumbnail, XMP) is read without
// libvips too, to libvips' answer: the orientation, GPS, and the resolution of IFD0 over JFIF's.
// Exif that libexif would take in a way not followed is left to the library; whatever the reader
// answers for a block damaged at any byte or cut short is the library's answer too.
TEST(ImageProbe, TheContainerReaderReadsCameraExifAsTheLibraryDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QImage colour(40, 30, QImage::Format_RGB32);
    colour.fill(Qt::darkCyan);
    const QByteArray jpeg = withDensity(encoded(colour, "JPG"), 1, 144, 144);
    const QByteArray thumbnail = encoded(colour.scaled(8, 6), "JPG");
    const QByteArray xmp = [] {
        const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                                + "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
        return QByteArray("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
    }();
    const auto library = [&](const QByteArray &bytes) {
        Testing::writeFile(path, bytes);
        return ImageLibrary::readLibraryHeader(path);
    };

    struct Case
    {
        const char *name;
        CameraExif exif;
        bool keepJFIF;
        bool taken; // read here, not left to the library
    };
    const auto with = [](auto change) {
        CameraExif exif;
        change(exif);
        return exif;
    };
    const Case cases[] = {
        {"phone, big-endian", {}, false, true},
        {"phone, JFIF too", {}, true, true},
        {"little-endian, upside down, per centimetre",
         with([](CameraExif &e) { e.little = true, e.orientation = 3, e.xResolution = e.yResolution = std::pair{118u, 1u}, e.unit = 3; }),
         false, true},
        {"no unit, JFIF's kept", with([](CameraExif &e) { e.unit = 1; }), true, true},
        {"no unit, no JFIF", with([](CameraExif &e) { e.unit = 1; }), false, true},
        {"unit not named: inches", with([](CameraExif &e) { e.unit.reset(); }), true, true},
        {"no resolution, JFIF's kept", with([](CameraExif &e) { e.xResolution.reset(), e.yResolution.reset(), e.unit.reset(); }),
         true, true},
        {"one resolution missing", with([](CameraExif &e) { e.yResolution.reset(); }), true, true},
        {"no orientation, no GPS, 300 dpi",
         with([](CameraExif &e) { e.orientation.reset(), e.gps = false, e.xResolution = e.yResolution = std::pair{600u, 2u}; }),
         false, true},
        {"every turn", with([](CameraExif &e) { e.orientation = 8; }), false, true},
        {"GPS named from the Exif IFD", with([](CameraExif &e) { e.gpsFromExifIFD = true; }), false, false},
        {"GPS block of tags libexif drops", with([](CameraExif &e) { e.gpsUnknownTagsOnly = true; }), false, false},
        {"orientation as a long", with([](CameraExif &e) { e.orientationAsLong = true; }), false, false},
        {"orientation out of range", with([](CameraExif &e) { e.orientation = 9; }), false, false},
        {"resolution over zero", with([](CameraExif &e) { e.xResolution = std::pair{72u, 0u}; }), true, false},
        {"unknown unit", with([](CameraExif &e) { e.unit = 4; }), true, false},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = withSegments(jpeg, cameraExif(c.exif, thumbnail) + xmp, c.keepJFIF);
        const auto own = ImageLibrary::readContainerHeader(bytes);
        const auto theirs = library(bytes);
        ASSERT_TRUE(theirs.has_value()) << c.name;
        EXPECT_EQ(own.has_value(), c.taken) << c.name;
        if (own)
            EXPECT_EQ(*own, *theirs) << c.name;
    }
    // The reader's answers are what the orientation, GPS and resolutions say, not a constant.
    const auto phone = ImageLibrary::readContainerHeader(withSegments(jpeg, cameraExif({}, thumbnail) + xmp, false));
    ASSERT_TRUE(phone.has_value());
    EXPECT_EQ(phone->orientation, 6);
    EXPECT_TRUE(phone->hasGPS);
    EXPECT_EQ(phone->pixelsPerInch, 72.0);

    // Two Exif blocks: which one counts is left to the library.
    const QByteArray twice = withSegments(jpeg, cameraExif({}, thumbnail) + cameraExif({}, thumbnail), false);
    EXPECT_EQ(ImageLibrary::readContainerHeader(twice), std::nullopt);

    // Each byte of the Exif block set to other values, and the block cut short (its segment's length
    // kept, so the scan begins inside it).
    CameraExif small;
    small.little = true;
    const QByteArray exif = cameraExif(small, QByteArray());
    const QByteArray seed = withSegments(jpeg, exif, true);
    const qsizetype from = seed.indexOf("Exif");
    int taken = 0;
    for (qsizetype at = from; at < from + exif.size() - 4; ++at) {
        for (const int change : {0x00, 0xFF, 0x01, 0x80}) {
            QByteArray damaged = seed;
            damaged[at] = char(change == 0x00 || change == 0xFF ? change : quint8(seed[at]) ^ change);
            if (const auto own = ImageLibrary::readContainerHeader(damaged)) {
                ++taken;
                EXPECT_EQ(own, library(damaged)) << "byte " << at - from << " set to " << int(quint8(damaged[at]));
            }
        }
    }
    EXPECT_GT(taken, 100);
    for (qsizetype length = 0; length < exif.size() - 4; length += 7) {
        QByteArray cut = seed;
        cut.remove(from + length, exif.size() - 4 - length);
        cut.insert(from + length, QByteArray(exif.size() - 4 - length, '\0'));
        if (const auto own = ImageLibrary::readContainerHeader(cut))
            EXPECT_EQ(own, library(cut)) << "cut at " << length;
    }
}

namespace {

// PNG's checksum (that of zlib and ISO 3309), bit by bit.
quint32 pngCRC(const QByteArray &bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(QByteArrayView type, const QByteArray &body)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(body.size() >> shift);
    const QByteArray checked = type.toByteArray() + body;
    const quint32 crc = pngCRC(checked);
    out += checked;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(crc >> shift);
    return out;
}

// A PNG with these chunks between its header and its image data.
QByteArray pngWith(const QByteArray &png, const QByteArray &chunks)
{
    QByteArray out = png;
    return out.insert(8 + 25, chunks);
}

QByteArray deflated(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4); // Qt's length first, then the zlib stream
}

// Every chunk of a PNG before its image data with its checksum made anew (after a change inside it).
QByteArray withChecksumsMended(QByteArray png)
{
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16)
                               | (quint32(quint8(png[at + 2])) << 8) | quint8(png[at + 3]);
        if (png.mid(at + 4, 4) == "IDAT" || length > quint32(png.size() - at - 12))
            break;
        const QByteArray mended = pngChunk(png.mid(at + 4, 4), png.mid(at + 8, qsizetype(length)));
        png.replace(at, mended.size(), mended);
        at += 12 + qsizetype(length);
    }
    return png;
}

} // namespace

// A phone's screenshot PNG (a colour profile, Exif with a GPS block, XMP in international text, the
// physical size, a private chunk of the phone's) is read without libvips too, to libvips' answer:
// Exif's orientation, GPS and resolutions over the physical size's. What the reader answers for a
// copy damaged at any byte before the image data (its checksums broken or made anew), or cut short,
// is the library's answer too.
TEST(ImageProbe, TheContainerReaderReadsAScreenshotPNGAsTheLibraryDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("screenshot.png"));
    const auto library = [&](const QByteArray &bytes) {
        Testing::writeFile(path, bytes);
        return ImageLibrary::readLibraryHeader(path);
    };
    QImage pixels(40, 30, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    // Without the physical size the encoder writes: each case names its own.
    QByteArray png = encoded(pixels, "PNG");
    ASSERT_EQ(png.mid(12, 4), "IHDR");
    if (const qsizetype phys = png.indexOf("pHYs"); phys > 0)
        png.remove(phys - 4, 4 + 4 + 9 + 4);
    ASSERT_EQ(png.indexOf("pHYs"), -1);
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    const QByteArray iccp = pngChunk("iCCP", QByteArray("Display P3\0\0", 12) + deflated(profile));
    const QByteArray xmp = pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22)
                                               + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    const QByteArray phys = pngChunk("pHYs", QByteArray("\0\0\x16\x25\0\0\x16\x25\x01", 9)); // 144 dpi
    const QByteArray idot = pngChunk("iDOT", QByteArray(28, '\x01'));
    const auto exif = [](auto change) {
        CameraExif e;
        e.orientation = 1;
        change(e);
        return pngChunk("eXIf", cameraExif(e, QByteArray(), true));
    };
    const QByteArray phone = exif([](CameraExif &) {});

    struct Case
    {
        const char *name;
        QByteArray chunks;
        bool taken; // read here, not left to the library
    };
    const Case cases[] = {
        {"a phone's screenshot", iccp + phone + phys + xmp + idot, true},
        {"Exif after the physical size", iccp + phys + phone + xmp, true},
        {"little-endian, turned, per centimetre",
         exif([](CameraExif &e) { e.little = true, e.orientation = 6, e.xResolution = e.yResolution = std::pair{118u, 1u}, e.unit = 3; })
             + phys,
         true},
        {"Exif without a unit: the physical size stands", exif([](CameraExif &e) { e.unit = 1; }) + phys, true},
        {"Exif without a unit or a physical size", exif([](CameraExif &e) { e.unit = 1; }), true},
        {"unit not named: inches", exif([](CameraExif &e) { e.unit.reset(); }) + phys, true},
        {"no resolution in Exif", exif([](CameraExif &e) { e.xResolution.reset(), e.yResolution.reset(); }) + phys, true},
        {"no GPS, upside down", exif([](CameraExif &e) { e.gps = false, e.orientation = 3; }), true},
        {"compressed text", pngChunk("zTXt", QByteArray("Comment\0\0", 9) + deflated("taken on a phone")) + phone, true},
        {"compressed XMP", pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\x01\0\0\0", 22) + deflated("<x/>")) + phone, true},
        {"a profile that does not inflate", pngChunk("iCCP", QByteArray("ICC\0\0", 5) + QByteArray(40, 'z')) + phone, true},
        {"text that does not inflate", pngChunk("zTXt", QByteArray("Comment\0\0", 9) + QByteArray(12, 'z')), true},
        {"GPS named from the Exif IFD", exif([](CameraExif &e) { e.gpsFromExifIFD = true; }), false},
        {"Exif with a JPEG's marker", pngChunk("eXIf", QByteArray("Exif\0\0", 6) + cameraExif({}, QByteArray(), true)), false},
        {"Exif twice", phone + phone, false},
        {"a profile beside sRGB", iccp + pngChunk("sRGB", QByteArray(1, '\0')), false},
        {"an animation", pngChunk("acTL", QByteArray("\0\0\0\x01\0\0\0\0", 8)), false},
        {"a chunk of the phone's own", pngChunk("cRIT", QByteArray(4, '\0')), true},
        {"a chunk the decoder must know", pngChunk("CRIT", QByteArray(4, '\0')), false},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = pngWith(png, c.chunks);
        const auto own = ImageLibrary::readContainerHeader(bytes);
        EXPECT_EQ(own.has_value(), c.taken) << c.name;
        if (own)
            EXPECT_EQ(*own, library(bytes)) << c.name;
    }
    // The reader's answers are what the chunks say, not a constant.
    const auto screenshot = ImageLibrary::readContainerHeader(pngWith(png, iccp + phone + phys + xmp + idot));
    ASSERT_TRUE(screenshot.has_value());
    EXPECT_EQ(screenshot->orientation, 1);
    EXPECT_TRUE(screenshot->hasGPS);
    EXPECT_EQ(screenshot->pixelsPerInch, 72.0);
    const auto turned = ImageLibrary::readContainerHeader(pngWith(png, exif([](CameraExif &e) { e.orientation = 8, e.gps = false; }) + phys));
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->orientation, 8);
    EXPECT_FALSE(turned->hasGPS);

    // Each byte before the image data set to other values, its checksum broken or made anew, and
    // the file cut short.
    CameraExif small;
    small.little = true;
    const QByteArray seed = pngWith(png, pngChunk("iCCP", QByteArray("ICC\0\0", 5) + deflated(profile.left(200)))
                                             + pngChunk("eXIf", cameraExif(small, QByteArray(), true)) + phys
                                             + pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x/>")
                                             + pngChunk("zTXt", QByteArray("Comment\0\0", 9) + deflated("a")) + idot);
    const qsizetype data = seed.indexOf("IDAT");
    int taken = 0;
    for (qsizetype at = 8; at < data; ++at) {
        for (const int change : {0x00, 0xFF, 0x01, 0x80}) {
            QByteArray damaged = seed;
            damaged[at] = char(change == 0x00 || change == 0xFF ? change : quint8(seed[at]) ^ change);
            for (const QByteArray &bytes : {damaged, withChecksumsMended(damaged)}) {
                if (const auto own = ImageLibrary::readContainerHeader(bytes)) {
                    ++taken;
                    EXPECT_EQ(own, library(bytes)) << "byte " << at << " set to " << int(quint8(damaged[at]));
                }
            }
        }
    }
    EXPECT_GT(taken, 1000);
    for (qsizetype length = 0; length < data + 8; ++length) {
        if (const auto own = ImageLibrary::readContainerHeader(seed.left(length)))
            EXPECT_EQ(own, library(seed.left(length))) << "cut at " << length;
    }
}

namespace {

// The HEIF fixture (a grid of one coded tile, with an Exif block) with a few of its bytes changed,
// its size kept: `pattern` replaced by `replacement` once.
QByteArray patched(QByteArray bytes, QByteArrayView pattern, QByteArrayView replacement)
{
    const qsizetype at = bytes.indexOf(pattern);
    EXPECT_GE(at, 0) << pattern.toByteArray().toStdString();
    if (at >= 0)
        bytes.replace(at, pattern.size(), replacement.toByteArray());
    return bytes;
}

} // namespace

// GIF and HEIF headers are read without libvips as well: the GIF whole (its frames run to its end),
// the HEIF from its metadata box and Exif block. The same rule as above: whatever the reader
// answers is libvips' answer, for the fixtures, files changed here in the ways cameras, phones and
// editors write them, and copies cut short at every length and damaged at every byte of their
// header; and it takes the plain ones.
TEST(ImageProbe, TheContainerReaderAgreesWithTheLibraryOnGIFAndHEIF)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file"));
    int agreed = 0;
    const auto compare = [&](const QByteArray &bytes, const std::string &what) {
        const auto own = ImageLibrary::readContainerHeader(bytes.left(ImageLibrary::kContainerHeaderBytes), bytes.size());
        if (!own)
            return false;
        Testing::writeFile(path, bytes);
        const auto library = ImageLibrary::readLibraryHeader(path);
        EXPECT_EQ(own, library) << what;
        ++agreed;
        return true;
    };
    const QByteArray gif = Testing::readFile(Testing::fixturePath(QStringLiteral("intake/animated-12.gif")));
    const QByteArray still = Testing::readFile(Testing::fixturePath(QStringLiteral("images/anim.gif")));
    ASSERT_FALSE(gif.isEmpty());
    EXPECT_TRUE(compare(gif, "animated-12.gif"));
    EXPECT_TRUE(compare(still, "anim.gif"));
    const auto gifHeader = ImageLibrary::readContainerHeader(gif);
    ASSERT_TRUE(gifHeader);
    EXPECT_EQ(gifHeader->imageCount, 12);

    const QByteArray heif = Testing::readFile(Testing::fixturePath(QStringLiteral("intake/photo.heic")));
    ASSERT_FALSE(heif.isEmpty());
    const bool decodes = ImageLibrary::readLibraryHeader(Testing::fixturePath(QStringLiteral("intake/photo.heic"))).has_value();
    QList<std::pair<QByteArray, std::string>> heifs;
    if (decodes) {
        heifs.append({heif, "photo.heic"});
        // The tile as the primary image, shown beside the grid: two images at the top.
        QByteArray tile = patched(heif, QByteArrayView("pitm\0\0\0\0\0\2", 10), QByteArrayView("pitm\0\0\0\0\0\1", 10));
        tile = patched(tile, QByteArrayView("infe\2\0\0\1\0\1", 10), QByteArrayView("infe\2\0\0\0\0\1", 10));
        heifs.append({tile, "the tile as the primary image"});
        // Turned a quarter, where its pixel facts were.
        heifs.append({patched(tile, QByteArrayView("pixi\0\0\0\0\3\x08\x08\x08", 12), QByteArrayView("irot\1\0\0\0\0\0\0\0", 12)),
                      "turned a quarter"});
        heifs.append({patched(tile, QByteArrayView("pixi\0\0\0\0\3\x08\x08\x08", 12), QByteArrayView("irot\2\0\0\0\0\0\0\0", 12)),
                      "turned upside down"});
        // Exif blocks as editors write them: resolutions in inches, in centimetres, a GPS position.
        if (Testing::Images::hasExiftool()) {
            int made = 0;
            for (const QStringList &tags :
                 {QStringList{QStringLiteral("-XResolution=300"), QStringLiteral("-YResolution=300"),
                              QStringLiteral("-ResolutionUnit=inches")},
                  QStringList{QStringLiteral("-ResolutionUnit=cm")}, QStringList{QStringLiteral("-ResolutionUnit=none")},
                  QStringList{QStringLiteral("-GPSLatitude=48.1"), QStringLiteral("-GPSLatitudeRef=N")},
                  QStringList{QStringLiteral("-Orientation#=6")}}) {
                const QString copy = dir.filePath(QStringLiteral("edited-%1.heic").arg(made++));
                Testing::writeFile(copy, heif);
                QProcess exiftool;
                exiftool.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                                                                + tags + QStringList{copy});
                ASSERT_TRUE(exiftool.waitForFinished(60000));
                heifs.append({Testing::readFile(copy), "exiftool " + tags.join(u' ').toStdString()});
            }
        }
        for (const auto &[bytes, what] : std::as_const(heifs))
            EXPECT_TRUE(compare(bytes, what)) << "a plain HEIF file left to the library";
        // The Exif block past the bytes first read is read on its own, and read whole.
        const qsizetype metadata = heif.indexOf("mdat") + 4; // up to the media data box's header
        QList<std::pair<qint64, qsizetype>> asked;
        const auto more = [&](qint64 offset, qsizetype length) {
            asked.append({offset, length});
            return heif.mid(offset, length);
        };
        EXPECT_EQ(ImageLibrary::readContainerHeader(heif.left(metadata), heif.size(), more),
                  ImageLibrary::readContainerHeader(heif));
        EXPECT_EQ(asked.size(), 1);
        const auto cut = [&](qint64 offset, qsizetype length) { return heif.mid(offset, length - 1); };
        EXPECT_EQ(ImageLibrary::readContainerHeader(heif.left(metadata), heif.size(), cut), std::nullopt);
    }

    // Cut short at every length, and each byte of the header set to other values.
    QList<std::pair<QByteArray, qsizetype>> seeds{{gif, gif.size()}, {still, still.size()}};
    if (decodes)
        seeds.append({heif, heif.indexOf("mdat") + 4});
    for (const auto &[seed, header] : std::as_const(seeds)) {
        for (qsizetype length = 0; length < seed.size(); ++length)
            compare(seed.left(length), "cut at " + std::to_string(length));
        for (qsizetype at = 0; at < std::min<qsizetype>(header, 600); ++at) {
            for (const int change : {0x00, 0xFF, 0x01, 0x80}) {
                QByteArray damaged = seed;
                damaged[at] = char(change == 0x00 || change == 0xFF ? change : quint8(seed[at]) ^ change);
                compare(damaged, "byte " + std::to_string(at) + " set to " + std::to_string(quint8(damaged[at])));
            }
        }
    }
    EXPECT_GT(agreed, decodes ? 200 : 20);
}
