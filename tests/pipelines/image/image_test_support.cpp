/*
 * Turns encoded image bytes into plain values that a test can compare. Both readBack and colourAt
 * ask sniffType for the container first: BMP goes to Qt, and everything else, unrecognised bytes
 * included, goes to libvips through load. A libvips error ends as ok being false or as an invalid
 * QColor, never as an exception for the test to catch. The exiftool helper stands apart, since it
 * takes file paths and reads the output of a child process.
 */
#include "image_test_support.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <vips/vips8>

#include <mutex>

namespace Tamble::Testing::Images {
namespace {

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] { VIPS_INIT("tamble-tests"); });
}

// libvips does not copy the buffer and decodes lazily, so the bytes must outlive the returned
// image, and a damaged file may only throw once pixels are requested.
vips::VImage load(const QByteArray &bytes, bool allPages)
{
    startVips();
    auto *options = vips::VImage::option();
    // With n at -1 libvips stacks the pages vertically and the height covers them all; without it,
    // the height is that of one page.
    if (allPages)
        options->set("n", -1);
    return vips::VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "", options);
}

} // namespace

QString sniffType(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    // The lengths are explicit because both signatures contain a zero byte, where a plain C string
    // would end: the second would shrink to "MM".
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tiff");
    // RIFF holds other kinds of data too; bytes 4 to 7 are a size, so the form type sits at offset
    // 8.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    if (bytes.mid(4, 4) == "ftyp") {
        const QByteArray brand = bytes.mid(8, 4);
        if (brand == "avif" || brand == "avis")
            return QStringLiteral("avif");
        if (brand == "heic" || brand == "heix" || brand == "mif1")
            return QStringLiteral("heic");
    }
    return {};
}

ReadBack readBack(const QByteArray &bytes)
{
    ReadBack out;
    if (sniffType(bytes) == u"bmp") {
        const QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull())
            return out;
        out.ok = true;
        out.width = image.width();
        out.height = image.height();
        // Depth counts the whole pixel: four 8-bit channels make 32, four 16-bit channels make 64.
        out.eightBit = image.depth() <= 32;
        out.hasAlpha = image.hasAlphaChannel();
        return out;
    }
    try {
        // Only header fields are asked for below, so ok does not prove that the pixel data
        // decodes.
        vips::VImage first = load(bytes, false);
        out.width = first.width();
        out.height = first.height();
        out.eightBit = first.format() == VIPS_FORMAT_UCHAR;
        out.hasAlpha = first.has_alpha();
        // Asking for a missing field would throw, so the type check lets an absent profile leave
        // icc empty instead of failing the read.
        if (first.get_typeof(VIPS_META_ICC_NAME) == VIPS_TYPE_BLOB) {
            size_t length = 0;
            const void *data = first.get_blob(VIPS_META_ICC_NAME, &length);
            out.icc = QByteArray(static_cast<const char *>(data), qsizetype(length));
        }
        if (first.get_typeof(VIPS_META_N_PAGES) == G_TYPE_INT)
            out.frames = first.get_int(VIPS_META_N_PAGES);
        if (first.get_typeof("delay") == VIPS_TYPE_ARRAY_INT)
            out.delays = first.get_array_int("delay");
        if (first.get_typeof("loop") == G_TYPE_INT)
            out.loop = first.get_int("loop");
        out.ok = true;
    } catch (const vips::VError &) {
        vips_error_clear();
    }
    return out;
}

QColor colourAt(const QByteArray &bytes, double fx, double fy)
{
    if (sniffType(bytes) == u"bmp") {
        const QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull())
            return {};
        // Scaling by width - 1 keeps 1.0 on the last pixel; the result is truncated, so 0.5 of 100
        // columns gives 49.
        return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
    }
    try {
        vips::VImage image = load(bytes, false);
        // The embedded profile is preferred, with libvips' built-in CMYK profile as the fallback.
        if (image.interpretation() == VIPS_INTERPRETATION_CMYK)
            image = image.icc_import(vips::VImage::option()->set("input_profile", "cmyk")->set("embedded", true));
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR)
            image = image.cast(VIPS_FORMAT_UCHAR);
        const std::vector<double> p = image.getpoint(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
        if (p.size() < 3)
            return {};
        QColor colour = QColor::fromRgb(int(p[0]), int(p[1]), int(p[2]));
        if (p.size() >= 4)
            colour.setAlpha(int(p[3]));
        return colour;
    } catch (const vips::VError &) {
        vips_error_clear();
        return {};
    }
}

bool hasExiftool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
}

std::vector<QJsonObject> exiftool(const QStringList &files)
{
    std::vector<QJsonObject> out;
    if (!hasExiftool() || files.isEmpty())
        return out;
    QProcess process;
    process.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-j"), QStringLiteral("-G1"),
                                                           QStringLiteral("-a"), QStringLiteral("-n")}
                                                  + files);
    // Waits up to two minutes. Output cut short by the timeout does not parse as JSON, which
    // yields an empty result.
    process.waitForFinished(120000);
    const QJsonArray array = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    for (const QJsonValue &value : array)
        out.push_back(value.toObject());
    return out;
}

} // namespace Tamble::Testing::Images
