#include "pipelines/image/image_pipeline.h"

#include "image_test_support.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Tamble;
using namespace Tamble::ImagePipeline;
using namespace Tamble::Testing::Images;
using Metadata = ConvertRecipe::Metadata;
using ColorPolicy = ConvertRecipe::ColorPolicy;

namespace {

QString fixture(const char *name)
{
    return Testing::fixturePath(QStringLiteral("images/") + QLatin1String(name));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

UTType type(const char *identifier)
{
    return *UTType::fromIdentifier(QString::fromLatin1(identifier));
}

// The types the pipeline writes, with the container each must produce.
struct OutputKind
{
    const char *identifier;
    const char *container;
    bool carriesProfile; // writes an ICC profile when the picture has one
    bool keepsAlpha;
    bool keepsFrames; // an animated source keeps all its frames
};

const OutputKind outputKinds[] = {
    {"public.jpeg", "jpeg", true, false, false},
    {"public.png", "png", true, true, false},
    {"org.webmproject.webp", "webp", false, true, false},
    {"public.heic", "heic", true, true, false},
    {"public.avif", "avif", true, true, false},
    {"public.tiff", "tiff", true, true, true},
    {"com.compuserve.gif", "gif", false, true, true},
    {"com.microsoft.bmp", "bmp", false, true, false},
};

// What a fixture shows, so that every output can be checked against it.
struct SourceCase
{
    const char *file;
    int shownWidth; // after orientation
    int shownHeight;
    enum class Picture { redAboveBlue, redLeftOfBlue, greenLeftOfClear, gradient, frames } picture;
    int frames = 1;
    std::vector<int> delays = {};
};

std::string caseName(const testing::TestParamInfo<SourceCase> &info)
{
    std::string name = info.param.file;
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// Loose on purpose: a CMYK source goes through a press profile and comes back muted.
bool redDominant(const QColor &c)
{
    return c.red() > c.blue() + 50 && c.red() > c.green() + 50;
}
bool blueDominant(const QColor &c)
{
    return c.blue() > c.red() + 50 && c.blue() > c.green() + 50;
}

class ConvertsFixture : public testing::TestWithParam<SourceCase>
{};

// Every fixture to every writable type, into a file and into memory, read back with other decoders.
TEST_P(ConvertsFixture, ToEveryWritableTypeAndReadsBack)
{
    const SourceCase &source = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int longEdge = 32;
    const double factor = double(longEdge) / std::max(source.shownWidth, source.shownHeight);
    const int expectedWidth = std::max(1, int(std::lround(source.shownWidth * factor)));
    const int expectedHeight = std::max(1, int(std::lround(source.shownHeight * factor)));

    for (const OutputKind &kind : outputKinds) {
        SCOPED_TRACE(kind.identifier);
        Request request;
        request.source = fixture(source.file);
        request.outputType = type(kind.identifier);
        request.maxPixelSize = longEdge;
        request.quality = 0.9;
        request.metadata = Metadata::stripLocation;
        request.color = ColorPolicy::srgb;

        const QString path = folder.filePath(QStringLiteral("out-") + QLatin1String(kind.container));
        const auto toFile = convert(request, Sink::file(path));
        ASSERT_TRUE(toFile.has_value()) << name(toFile.error()).toStdString();
        const auto toMemory = convert(request, Sink::memory());
        ASSERT_TRUE(toMemory.has_value()) << name(toMemory.error()).toStdString();

        const QByteArray written = readFile(path);
        EXPECT_FALSE(toFile->data.has_value());
        EXPECT_EQ(toFile->byteCount, written.size());
        ASSERT_TRUE(toMemory->data.has_value());
        EXPECT_EQ(toMemory->byteCount, toMemory->data->size());
        EXPECT_TRUE(QDir(folder.path()).entryList(QStringList{QStringLiteral("*.sb-*")}, QDir::Files | QDir::Hidden).isEmpty());

        for (const QByteArray &bytes : {written, *toMemory->data}) {
            EXPECT_EQ(sniffType(bytes), QLatin1String(kind.container));
            const ReadBack back = readBack(bytes);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.width, expectedWidth);
            EXPECT_EQ(back.height, expectedHeight);
            EXPECT_TRUE(back.eightBit);
            if (kind.carriesProfile) {
                EXPECT_TRUE(back.icc.contains("sRGB")) << "no sRGB profile";
            }

            const bool animated = source.frames > 1 && kind.keepsFrames;
            EXPECT_EQ(back.frames, animated ? source.frames : 1);
            if (animated && QLatin1String(kind.container) == u"gif") {
                EXPECT_EQ(back.delays, source.delays);
            }

            switch (source.picture) {
            case SourceCase::Picture::redAboveBlue:
                EXPECT_TRUE(redDominant(colourAt(bytes, 0.5, 0.15))) << "not upright";
                EXPECT_TRUE(blueDominant(colourAt(bytes, 0.5, 0.85))) << "not upright";
                break;
            case SourceCase::Picture::redLeftOfBlue:
                EXPECT_TRUE(redDominant(colourAt(bytes, 0.15, 0.5)));
                EXPECT_TRUE(blueDominant(colourAt(bytes, 0.85, 0.5)));
                break;
            case SourceCase::Picture::greenLeftOfClear: {
                const QColor left = colourAt(bytes, 0.15, 0.1);
                EXPECT_GT(left.green(), 120);
                EXPECT_EQ(back.hasAlpha, kind.keepsAlpha);
                if (kind.keepsAlpha) {
                    EXPECT_EQ(left.alpha(), 255);
                    EXPECT_LT(colourAt(bytes, 0.85, 0.1).alpha(), 20);
                }
                break;
            }
            case SourceCase::Picture::gradient: {
                const QColor light = colourAt(bytes, 0.02, 0.5);
                const QColor dark = colourAt(bytes, 0.98, 0.5);
                EXPECT_LT(dark.lightness() + 100, light.lightness());
                break;
            }
            case SourceCase::Picture::frames:
                EXPECT_TRUE(redDominant(colourAt(bytes, 0.5, 0.5))) << "first frame is red";
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertsFixture,
    testing::Values(SourceCase{"orientation6_gps.jpg", 48, 64, SourceCase::Picture::redAboveBlue},
                    SourceCase{"camera.dng", 48, 64, SourceCase::Picture::redAboveBlue},
                    SourceCase{"alpha.png", 64, 48, SourceCase::Picture::greenLeftOfClear},
                    SourceCase{"deep16.png", 64, 48, SourceCase::Picture::gradient},
                    SourceCase{"cmyk.jpg", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"photo.heic", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"scan.tiff", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"anim.gif", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}},
                    SourceCase{"anim.webp", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}},
                    SourceCase{"anim_apng.png", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}}),
    caseName);

} // namespace
