/*
 * Checks what WebPEncoder::encode accepts and what it writes, along with the unpremultiply helper.
 * The tests build small pictures in memory, encode them, and then either examine the bytes with
 * libwebp or compare them with a second encode. Where decoded pixel values matter the quality is
 * 1.0, because lossless output lets a difference be traced to the preparation of the pixels and
 * not to compression.
 */
#include "pipelines/image/webp_encoder.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <webp/decode.h>

using namespace Tamble;

namespace {

// A size of 0 by 0 gives a null QImage, on which fill does nothing, so this also supplies the
// empty picture for the size test.
QImage filled(int width, int height, QImage::Format format, QColor colour)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// libwebp reports format 1 for lossy and 2 for lossless. Bytes it cannot parse also return false,
// and the features are read only after a successful parse.
bool isLossless(const QByteArray &webp)
{
    WebPBitstreamFeatures features;
    return WebPGetFeatures(reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size()), &features)
               == VP8_STATUS_OK
           && features.format == 2;
}

TEST(WebPEncoder, SideLimits)
{
    // 16383 is the longest side WebP can store. Keeping the other side at 1 makes the picture
    // cheap to build.
    EXPECT_TRUE(WebPEncoder::encode(filled(16383, 1, QImage::Format_RGB32, Qt::red), 0.5).has_value());
    // Each side goes one pixel over on its own, so a check of only width or only height would be
    // caught. An empty picture is expected to report the same failure.
    for (const QSize size : {QSize(16384, 1), QSize(1, 16384), QSize(0, 0)}) {
        const auto result = WebPEncoder::encode(filled(size.width(), size.height(), QImage::Format_RGB32, Qt::red), 0.5);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), WebPEncoder::Failure::tooLarge());
    }
}

// Quality 1 or more is lossless; anything lower (absent, negative, not a number) is lossy.
TEST(WebPEncoder, QualityChoosesLosslessOrLossy)
{
    const QImage image = filled(32, 24, QImage::Format_RGB32, QColor(10, 120, 200));
    struct Case
    {
        std::optional<double> quality;
        bool lossless;
    };
    // 0.99 and 1.0 sit on either side of the switch, while 1.5, -3 and NaN show that out-of-range
    // values are still encoded and not refused.
    for (const Case &c : {Case{std::nullopt, false}, Case{1.0, true}, Case{1.5, true}, Case{0.99, false},
                          Case{-3, false}, Case{std::nan(""), false}}) {
        const auto bytes = WebPEncoder::encode(image, c.quality);
        ASSERT_TRUE(bytes.has_value());
        // The -99 only labels the absent quality in a failure message.
        EXPECT_EQ(isLossless(*bytes), c.lossless) << (c.quality ? *c.quality : -99);
    }
    // Higher quality costs bytes on a picture with detail.
    QImage detailed(64, 64, QImage::Format_RGB32);
    // Red jumps by 37 from one column to the next, modulo 256, giving the lossy encoder detail to
    // discard; a flat fill would hardly change size with quality.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            detailed.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
    EXPECT_LT(WebPEncoder::encode(detailed, 0.1)->size(), WebPEncoder::encode(detailed, 0.95)->size());
}

// Opaque RGB pictures in sRGB go to the encoder without being drawn first; the file must be the
// one the drawn route writes, and a picture in another colour space must still be converted.
TEST(WebPEncoder, OpaqueRGBHandedOverAsDrawn)
{
    // At three bytes per pixel a row takes 201 bytes, which QImage pads to 204, so code that
    // assumed tightly packed rows would skew the picture.
    QImage detailed(67, 45, QImage::Format_RGB32); // an odd width pads the RGB888 rows
    for (int y = 0; y < detailed.height(); ++y)
        for (int x = 0; x < detailed.width(); ++x)
            detailed.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
    for (const std::optional<double> quality : {std::optional<double>(0.8), std::optional<double>(1.0)}) {
        const auto drawnRoute = WebPEncoder::encode(detailed, quality);
        ASSERT_TRUE(drawnRoute.has_value());
        for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGBX8888}) {
            // The conversion keeps the 8-bit channel values, so any difference in the files comes
            // from how the encoder handles the format.
            QImage direct = detailed.convertToFormat(format);
            EXPECT_EQ(WebPEncoder::encode(direct, quality), drawnRoute) << format;
            // This only tags the picture and leaves its pixels alone; untagged and sRGB-tagged
            // input must produce identical bytes.
            direct.setColorSpace(QColorSpace(QColorSpace::SRgb));
            EXPECT_EQ(WebPEncoder::encode(direct, quality), drawnRoute) << format;
        }
    }

    QImage wide = detailed;
    // The same numbers now stand for different colours, so converting them to sRGB has to change
    // the output. Were the tag ignored, the two files compared below would be equal.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto wideDrawn = WebPEncoder::encode(wide, 1.0);
    ASSERT_TRUE(wideDrawn.has_value());
    EXPECT_NE(wideDrawn, WebPEncoder::encode(detailed, 1.0));
    // The converted copy keeps its colour space tag, so this catches an RGB888 shortcut that skips
    // the colour conversion.
    EXPECT_EQ(WebPEncoder::encode(wide.convertToFormat(QImage::Format_RGB888), 1.0), wideDrawn);
}

TEST(WebPEncoder, AlphaSurvivesAndOpaqueImagesHaveNone)
{
    QImage withAlpha = filled(16, 16, QImage::Format_ARGB32, QColor(200, 30, 30, 255));
    // Clears columns 0 to 7 and leaves 8 to 15 opaque, so the first row alone shows both cases.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 16; ++y)
            withAlpha.setPixelColor(x, y, QColor(0, 0, 0, 0));
    const auto transparent = WebPEncoder::encode(withAlpha, 1.0);
    ASSERT_TRUE(transparent.has_value());
    int width = 0, height = 0;
    // The decoder returns tightly packed RGBA rows in memory it allocates, which must be released
    // with WebPFree.
    uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(transparent->constData()), size_t(transparent->size()),
                                   &width, &height);
    ASSERT_NE(rgba, nullptr);
    // Only alpha is checked here, since an encoder may alter the invisible colour beneath clear
    // pixels.
    EXPECT_EQ(rgba[3], 0);                  // left column transparent
    EXPECT_EQ(rgba[(15) * 4 + 3], 255);     // right column opaque
    EXPECT_EQ(rgba[(15) * 4 + 0], 200);
    WebPFree(rgba);

    const auto opaque = WebPEncoder::encode(filled(16, 16, QImage::Format_RGB32, Qt::blue), 0.8);
    ASSERT_TRUE(opaque.has_value());
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const uint8_t *>(opaque->constData()), size_t(opaque->size()), &features),
              VP8_STATUS_OK);
    EXPECT_FALSE(features.has_alpha);
    // Chunk names are four bytes long, hence the trailing space in "XMP ". The search covers the
    // whole file and expects no metadata or profile.
    for (const char *chunk : {"EXIF", "XMP ", "ICCP"})
        EXPECT_FALSE(opaque->contains(chunk));
}

TEST(WebPEncoder, UnpremultiplyRoundsAndLeavesClearAndOpaquePixels)
{
    // Four RGBA pixels: 100 * 255 / 128 is 199.2 and gives 199, while 50 gives 99.6 and must round
    // up to 100. Alpha 0 must not lead to a division, alpha 255 changes nothing, and 200 at alpha
    // 100 would be 510, so it is capped at 255.
    unsigned char pixels[] = {100, 50, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 200, 200, 200, 100};
    WebPEncoder::unpremultiply(pixels, 4);
    const unsigned char expected[] = {199, 100, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 255, 255, 255, 100};
    EXPECT_TRUE(std::equal(std::begin(pixels), std::end(pixels), std::begin(expected)));
}

TEST(WebPEncoder, DrawsIntoStraightSRGB)
{
    QImage image(2, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(200, 100, 0, 128));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 255));
    // Lossless, so what comes back is what was drawn.
    const auto webp = WebPEncoder::encode(image, 1.0);
    ASSERT_TRUE(webp.has_value());
    int width = 0, height = 0;
    uint8_t *rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t *>(webp->constData()), size_t(webp->size()), &width,
                                   &height);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(std::pair(width, height), std::pair(2, 1));
    // At alpha 128, red 200 premultiplies to about 100 and comes back as 199, hence the tolerance;
    // alpha itself is not scaled and must match exactly.
    EXPECT_NEAR(rgba[0], 200, 2); // premultiplied and back, within rounding
    EXPECT_NEAR(rgba[1], 100, 2);
    EXPECT_EQ(rgba[3], 128);
    // Index 6 is the blue channel of the second pixel, which is opaque and so loses nothing.
    EXPECT_EQ(rgba[6], 255);
    WebPFree(rgba);
    EXPECT_FALSE(WebPEncoder::encode(QImage(), 1.0).has_value());
}

} // namespace
