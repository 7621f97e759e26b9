/*
 * Runs the image pipeline end to end: a request names a source, an output type and policies,
 * convert() sends the result to a file or to memory, and the bytes are read back with other
 * decoders or exiftool and compared with what the fixture is known to show. Further tests cover
 * failures, cancellation, sizes, thumbnails, images without a file, animation and colour. The
 * thread tests depend on process-wide state (libvips' thread count, the counters of the orc lock),
 * so they compare counters before and after and put back what they change. Tests that call
 * libvips' thread or vector functions start ImageLibrary first.
 */
#include "pipelines/image/image_library.h"
#include "pipelines/image/image_metadata.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/image_source.h"
#include "pipelines/image/orc_code_lock.h"
#include "pipelines/work_threads.h"
#include "recipes/image_formats.h"

#include "image_test_support.h"
#include "support/test_support.h"

#include <QColor>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vector.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>

#include <thread>
#include <vector>

#include <unistd.h>

using namespace Tamble;
using namespace Tamble::Testing;
using namespace Tamble::ImagePipeline;
using namespace Tamble::Testing::Images;
using Metadata = ConvertRecipe::Metadata;
using ColorPolicy = ConvertRecipe::ColorPolicy;

namespace {

QString fixture(const char *name)
{
    return Testing::fixturePath(QStringLiteral("images/") + QLatin1String(name));
}


UTType type(const char *identifier)
{
    // The lookup's result is dereferenced here, so the identifier has to be one that UTType knows.
    return *UTType::fromIdentifier(QString::fromLatin1(identifier));
}

// The types the pipeline writes, with the container each must produce.
struct OutputKind
{
    const char *identifier;
    // Serves twice: as the name sniffType must report for the output bytes, and as the suffix of
    // the output's file name.
    const char *container;
    bool carriesProfile; // writes an ICC profile when the picture has one
    bool keepsAlpha;
    bool keepsFrames; // an animated source keeps all its frames
};

// The conversion test walks the types that are writable on this machine and looks each one up
// here, so a new writable type without a row fails the test. A row whose encoder is not installed
// is simply not used. WebP keeps alpha but neither profile nor frames, so an animated source gives
// a one-frame WebP.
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
    // Width and height are those of the upright picture. orientation6_gps.jpg is listed as 48 x 64
    // because its orientation tag turns the stored pixels by a quarter.
    int shownWidth; // after orientation
    int shownHeight;
    // Names the layout that the pixel checks sample: which colour lies where, a light-to-dark
    // ramp, or a first frame that is red.
    enum class Picture { redAboveBlue, redLeftOfBlue, greenLeftOfClear, gradient, frames } picture;
    int frames = 1;
    // Frame durations in milliseconds, one per frame, compared when the output is a GIF; empty for
    // still pictures.
    std::vector<int> delays = {};
    int loop = 0; // the repeat count a GIF made from it must store
};

// The repeat count in a GIF's NETSCAPE2.0 block; -1 without one.
int gifRepeatCount(const QByteArray &gif)
{
    // The 11-byte name is followed by a sub-block: length 3, id 1, the count as two little-endian
    // bytes, and a terminator. That makes 16 bytes from the name's start, hence the bound. The
    // bytes 03 01 02 00 give 2; any other length or id gives -1.
    const qsizetype at = gif.indexOf("NETSCAPE2.0");
    if (at < 0 || at + 16 > gif.size())
        return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(gif.constData() + at + 11);
    return p[0] == 3 && p[1] == 1 ? p[2] | (p[3] << 8) : -1;
}

void PrintTo(const SourceCase &source, std::ostream *out)
{
    *out << source.file;
}

std::string caseName(const testing::TestParamInfo<SourceCase> &info)
{
    // googletest accepts letters, digits and underscores in a parameter name, so "scan.tiff"
    // becomes "scan_tiff". Two fixtures must not differ in punctuation alone, since their names
    // would then collide. The cast is needed because isalnum is undefined for negative char
    // values.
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
    // Red has to lead both other channels by more than 50: (200, 100, 90) passes, while (200, 160,
    // 90) fails on green.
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
    // The long edge becomes 32 and the other side follows, rounded and held at 1 or more: 48 x 64
    // has the factor 0.5 and becomes 24 x 32. The factor is not capped at 1 here, which works
    // because the fixtures' long edges are all above 32.
    const double factor = double(longEdge) / std::max(source.shownWidth, source.shownHeight);
    const int expectedWidth = std::max(1, int(std::lround(source.shownWidth * factor)));
    const int expectedHeight = std::max(1, int(std::lround(source.shownHeight * factor)));

    const QList<UTType> writable = writableImageTypes();
    // Without this check an empty list of writable types would let the loop below pass without
    // testing anything.
    ASSERT_TRUE(writable.contains(UTType::jpeg()) && writable.contains(UTType::webP()));
    for (const UTType &writableType : writable) {
        SCOPED_TRACE(writableType.identifier().toStdString());
        const auto known = std::find_if(std::begin(outputKinds), std::end(outputKinds), [&](const OutputKind &k) {
            return writableType.identifier() == QLatin1String(k.identifier);
        });
        ASSERT_NE(known, std::end(outputKinds)) << "a writable type the pipeline has no check for";
        const OutputKind &kind = *known;
        Request request;
        request.source = fixture(source.file);
        request.outputType = type(kind.identifier);
        request.maxPixelSize = longEdge;
        request.quality = 0.9;
        // These two settings apply to the whole matrix; the other policies have tests of their own
        // further down.
        request.metadata = Metadata::stripLocation;
        request.color = ColorPolicy::srgb;

        const QString path = folder.filePath(QStringLiteral("out-") + QLatin1String(kind.container));
        const auto toFile = convert(request, Sink::file(path));
        ASSERT_TRUE(toFile.has_value()) << name(toFile.error()).toStdString();
        // The same request goes to both sinks, and both results pass through the same checks
        // below, so a difference between the file path and the memory path shows up.
        const auto toMemory = convert(request, Sink::memory());
        ASSERT_TRUE(toMemory.has_value()) << name(toMemory.error()).toStdString();

        const QByteArray written = readFile(path);
        // A file sink reports a byte count but hands back no data; a memory sink hands back the
        // data, with a count that matches its size.
        EXPECT_FALSE(toFile->data.has_value());
        EXPECT_EQ(toFile->byteCount, written.size());
        ASSERT_TRUE(toMemory->data.has_value());
        EXPECT_EQ(toMemory->byteCount, toMemory->data->size());
        // The pattern matches temporary names of the form "<output>.sb-<suffix>". Hidden files are
        // listed too, so a leftover cannot escape by starting with a dot.
        EXPECT_TRUE(QDir(folder.path()).entryList(QStringList{QStringLiteral("*.sb-*")}, QDir::Files | QDir::Hidden).isEmpty());

        for (const QByteArray &bytes : {written, *toMemory->data}) {
            EXPECT_EQ(sniffType(bytes), QLatin1String(kind.container));
            const ReadBack back = readBack(bytes);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.width, expectedWidth);
            EXPECT_EQ(back.height, expectedHeight);
            EXPECT_TRUE(back.eightBit);
            // The check runs one way: containers that carry a profile must hold a compact sRGB
            // one, while nothing is demanded of the others here.
            if (kind.carriesProfile) {
                EXPECT_TRUE(ImageMetadata::isSRGBProfile(back.icc)) << "no sRGB profile";
                EXPECT_LT(back.icc.size(), 1024) << "not a compact profile";
            }

            // Frames survive when both the source has several and the type keeps them: anim.gif to
            // TIFF gives 3, to PNG gives 1.
            const bool animated = source.frames > 1 && kind.keepsFrames;
            EXPECT_EQ(back.frames, animated ? source.frames : 1);
            // Delays and the repeat count are compared for GIF alone; an animated TIFF output is
            // checked by its number of frames.
            if (animated && QLatin1String(kind.container) == u"gif") {
                EXPECT_EQ(back.delays, source.delays);
                EXPECT_EQ(gifRepeatCount(bytes), source.loop);
            }

            switch (source.picture) {
            case SourceCase::Picture::redAboveBlue:
                // The sample points lie at 15 % and 85 % of the height, well away from the edge
                // between the colours, where resampling and lossy coding mix them. A missed
                // rotation would put red and blue side by side and fail one of the two checks.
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
                // Checked in both directions: a type that keeps alpha must report it, and one that
                // does not must come out without it.
                EXPECT_EQ(back.hasAlpha, kind.keepsAlpha);
                if (kind.keepsAlpha) {
                    EXPECT_EQ(left.alpha(), 255);
                    // The clear side may be slightly above zero, because lossy encoders do not
                    // reproduce alpha exactly.
                    EXPECT_LT(colourAt(bytes, 0.85, 0.1).alpha(), 20);
                }
                break;
            }
            case SourceCase::Picture::gradient: {
                const QColor light = colourAt(bytes, 0.02, 0.5);
                const QColor dark = colourAt(bytes, 0.98, 0.5);
                // The ramp has to keep at least 100 steps of lightness between its ends, so a
                // 16-bit source cut down to 8 bits wrongly, to flat or wrapped values, would fail.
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

// Still fixtures leave frames, delays and loop at their defaults. The animated ones list three
// frames of 100, 200 and 300 ms and the repeat count a GIF made from them must store: 2 for the
// GIF and WebP sources, 4 for the APNG.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertsFixture,
    testing::Values(SourceCase{"orientation6_gps.jpg", 48, 64, SourceCase::Picture::redAboveBlue},
                    SourceCase{"camera.dng", 48, 64, SourceCase::Picture::redAboveBlue},
                    SourceCase{"alpha.png", 64, 48, SourceCase::Picture::greenLeftOfClear},
                    SourceCase{"deep16.png", 64, 48, SourceCase::Picture::gradient},
                    SourceCase{"cmyk.jpg", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"photo.heic", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"scan.tiff", 64, 48, SourceCase::Picture::redLeftOfBlue},
                    SourceCase{"anim.gif", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}, 2},
                    SourceCase{"anim.webp", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}, 2},
                    SourceCase{"anim_apng.png", 64, 48, SourceCase::Picture::frames, 3, {100, 200, 300}, 4}),
    caseName);

} // namespace

namespace {

bool hasKeyWithPrefix(const QJsonObject &tags, const char *prefix)
{
    // Keys have the form "Group:Tag". "GPS:" with its colon therefore matches one whole group,
    // while "XMP-" without one matches every XMP namespace, such as XMP-dc and XMP-tiff.
    const QStringList keys = tags.keys();
    return std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return key.startsWith(QLatin1String(prefix)); });
}

// Which blocks libvips writes for each container: TIFF gets no EXIF or IPTC from it.
struct MetadataCarrier
{
    const char *identifier;
    const char *suffix;
    // The two flags gate the checks that a tag is present. Checks that a tag is gone mostly run
    // for every container, since a block that is not written cannot hold it either.
    bool exif;
    bool iptc;
};

const MetadataCarrier metadataCarriers[] = {
    {"public.jpeg", "jpg", true, true},
    {"public.png", "png", true, false},
    {"public.tiff", "tif", false, false},
    {"public.heic", "heic", true, false},
    {"public.avif", "avif", true, false},
};

// Each policy to each container that carries metadata, read back by exiftool.
TEST(ImagePipelineMetadata, PoliciesKeepStripLocationOrStripAll)
{
    // A skip, not a failure: without exiftool nothing here could read the outputs back
    // independently.
    if (!hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Written
    {
        // Points into the static table above, so it stays valid as the vector grows.
        const MetadataCarrier *carrier;
        Metadata policy;
        QString path;
    };
    std::vector<Written> written;
    QStringList paths;
    const QList<UTType> writable = writableImageTypes();
    for (const MetadataCarrier &carrier : metadataCarriers) {
        if (!writable.contains(type(carrier.identifier)))
            continue; // no encoder for it on this machine (HEIC needs libheif's x265 plug-in)
        for (Metadata policy : {Metadata::keepAll, Metadata::stripLocation, Metadata::stripAll}) {
            Request request;
            request.source = fixture("orientation6_gps.jpg");
            request.outputType = type(carrier.identifier);
            request.metadata = policy;
            // Policy and suffix together make the name unique, so no output overwrites another
            // before exiftool has read them.
            const QString path = folder.filePath(name(policy) + QLatin1Char('.') + QLatin1String(carrier.suffix));
            ASSERT_TRUE(convert(request, Sink::file(path)).has_value()) << carrier.identifier;
            written.push_back({&carrier, policy, path});
            paths << path;
        }
    }
    // One exiftool run reads all the files. Its results are matched to `written` by index, so the
    // two lists must keep the same order, and the size check has to come before the indexing
    // below.
    const std::vector<QJsonObject> read = exiftool(paths);
    ASSERT_EQ(read.size(), written.size());

    for (std::size_t i = 0; i < written.size(); ++i) {
        const Written &w = written[i];
        const QJsonObject &tags = read[i];
        SCOPED_TRACE(QFileInfo(w.path).fileName().toStdString());
        const bool exif = w.carrier->exif;
        const bool iptc = w.carrier->iptc;
        switch (w.policy) {
        case Metadata::keepAll:
            if (exif) {
                EXPECT_EQ(tags.value("IFD0:Make").toString(), "TambleCam");
                EXPECT_TRUE(tags.contains("GPS:GPSLatitude"));
                // The source's tag says 6, but the pixels have been turned upright. Keeping 6
                // would make a viewer turn them a second time.
                EXPECT_EQ(tags.value("IFD0:Orientation").toInt(), 1);
                // The size tags must describe the output: 48 x 64 as shown, not the width and
                // height of the stored, unrotated source.
                EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth").toInt(), 48);
                EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight").toInt(), 64);
            }
            if (iptc) {
                EXPECT_EQ(tags.value("IPTC:City").toString(), "Paris");
                EXPECT_EQ(tags.value("IPTC:Keywords").toString(), "holiday");
            }
            EXPECT_EQ(tags.value("XMP-dc:Title").toString(), "Tamble test");
            EXPECT_EQ(tags.value("XMP-photoshop:City").toString(), "Paris");
            // Even the policy that keeps everything drops these, since they describe the source's
            // stored pixels and would contradict the output.
            for (const char *gone : {"XMP-tiff:Orientation", "XMP-tiff:ImageWidth", "XMP-tiff:ImageHeight",
                                     "XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight"})
                EXPECT_FALSE(tags.contains(QLatin1String(gone))) << gone;
            break;
        case Metadata::stripLocation:
            if (exif) {
                EXPECT_EQ(tags.value("IFD0:Make").toString(), "TambleCam");
                EXPECT_TRUE(tags.contains("ExifIFD:DateTimeOriginal"));
            }
            // Demanded of every container, including those for which no EXIF is expected.
            EXPECT_FALSE(hasKeyWithPrefix(tags, "GPS:"));
            if (iptc) {
                // IPTC is edited dataset by dataset: keywords and by-line survive while the five
                // location datasets go.
                EXPECT_EQ(tags.value("IPTC:Keywords").toString(), "holiday");
                EXPECT_EQ(tags.value("IPTC:By-line").toString(), "Ann");
            }
            for (const char *gone : {"IPTC:City", "IPTC:Sub-location", "IPTC:Province-State",
                                     "IPTC:Country-PrimaryLocationName", "IPTC:Country-PrimaryLocationCode"})
                EXPECT_FALSE(tags.contains(QLatin1String(gone))) << gone;
            // XMP is dropped as a whole under this policy, so even the harmless title that keepAll
            // preserves is gone.
            EXPECT_FALSE(hasKeyWithPrefix(tags, "XMP-"));
            break;
        case Metadata::stripAll:
            for (const char *gone : {"IFD0:Make", "IFD0:Model", "ExifIFD:DateTimeOriginal"})
                EXPECT_FALSE(tags.contains(QLatin1String(gone))) << gone;
            EXPECT_FALSE(hasKeyWithPrefix(tags, "GPS:"));
            EXPECT_FALSE(hasKeyWithPrefix(tags, "IPTC:"));
            EXPECT_FALSE(hasKeyWithPrefix(tags, "XMP-"));
            // At most the orientation: no pixel sizes, no resolution, no colour space that an
            // encoder fills in on its own (a TIFF's resolution is part of the TIFF itself).
            EXPECT_FALSE(hasKeyWithPrefix(tags, "ExifIFD:"));
            if (QLatin1String(w.carrier->identifier) != u"public.tiff") {
                for (const char *gone : {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"})
                    EXPECT_FALSE(tags.contains(QLatin1String(gone))) << gone;
            }
            // A JPEG must state orientation 1 explicitly. For the other containers toInt(1)
            // supplies 1 when the tag is missing, so both no tag and a tag of 1 pass, and any
            // other value fails.
            if (QLatin1String(w.carrier->identifier) == u"public.jpeg")
                EXPECT_EQ(tags.value("IFD0:Orientation").toInt(), 1);
            else
                EXPECT_EQ(tags.value("IFD0:Orientation").toInt(1), 1);
            break;
        }
    }
}

// A camera raw file's shot facts travel into the EXIF of its conversions, by the same policies.
TEST(ImagePipelineMetadata, CameraRawFactsFollowThePolicy)
{
    if (!hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    // The order matters: read[0] and read[1] below stand for keepAll and stripLocation.
    for (Metadata policy : {Metadata::keepAll, Metadata::stripLocation}) {
        Request request;
        request.source = fixture("camera.dng");
        request.outputType = UTType::jpeg();
        request.metadata = policy;
        paths << folder.filePath(name(policy) + QStringLiteral(".jpg"));
        ASSERT_TRUE(convert(request, Sink::file(paths.last())).has_value());
    }
    const std::vector<QJsonObject> read = exiftool(paths);
    ASSERT_EQ(read.size(), 2u);
    for (const QJsonObject &tags : read) {
        EXPECT_EQ(tags.value("IFD0:Make").toString(), "TambleCam");
        EXPECT_EQ(tags.value("IFD0:Model").toString(), "RawOne");
        EXPECT_EQ(tags.value("ExifIFD:ISO").toInt(), 200);
        EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2023:03:04 05:06:07");
    }
    // The tolerance covers the rounding of degrees, minutes and seconds into EXIF fractions and
    // back.
    EXPECT_NEAR(read[0].value("GPS:GPSLatitude").toDouble(), 52.5166, 0.001);
    EXPECT_FALSE(hasKeyWithPrefix(read[1], "GPS:"));
}

// The TIFF loader reads no EXIF: a TIFF's own camera tags are carried by the pipeline, by the same
// policies as a JPEG's, and its GPS directory counts as a location.
TEST(ImagePipelineMetadata, TIFFCameraTagsFollowThePolicy)
{
    if (!hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Works on a copy, because exiftool rewrites the file in place and the fixture is shared with
    // other tests.
    const QString tiff = folder.filePath(QStringLiteral("tagged.tiff"));
    ASSERT_TRUE(QFile::copy(fixture("scan.tiff"), tiff));
    // The copy takes over the fixture's permissions, which may be read-only; exiftool needs to
    // write to it.
    QFile::setPermissions(tiff, QFile::ReadOwner | QFile::WriteOwner);
    QProcess tagging;
    // -overwrite_original keeps exiftool from leaving a backup copy in the folder. The tags cover
    // the main directory (Make, Model, Artist), the Exif directory (date, ISO) and the GPS
    // directory, so each of the three has to be carried or dropped correctly.
    tagging.start(QStringLiteral("exiftool"),
                  {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=TambleCam"),
                   QStringLiteral("-Model=TiffOne"), QStringLiteral("-Artist=Ann"),
                   QStringLiteral("-DateTimeOriginal=2023:03:04 05:06:07"), QStringLiteral("-ISO=400"),
                   QStringLiteral("-GPSLatitude=52.5166"), QStringLiteral("-GPSLatitudeRef=N"),
                   QStringLiteral("-GPSLongitude=13.4"), QStringLiteral("-GPSLongitudeRef=E"), tiff});
    ASSERT_TRUE(tagging.waitForFinished(60000));
    ASSERT_EQ(tagging.exitCode(), 0) << tagging.readAllStandardError().toStdString();
    EXPECT_TRUE(ImageLibrary::readHeader(tiff, false).value_or(ImageLibrary::Header{}).hasGPS);
    // The untagged fixture is the control: the location reported above comes from the tags just
    // added, not from the TIFF itself.
    EXPECT_FALSE(ImageLibrary::readHeader(fixture("scan.tiff"), false).value_or(ImageLibrary::Header{}).hasGPS);

    struct Case
    {
        Metadata policy;
        const char *identifier;
        const char *suffix;
    };
    // The policies are told apart on JPEG; the extra PNG case checks that the carried tags also
    // reach a second container.
    const Case cases[] = {
        {Metadata::keepAll, "public.jpeg", "jpg"},
        {Metadata::keepAll, "public.png", "png"},
        {Metadata::stripLocation, "public.jpeg", "jpg"},
        {Metadata::stripAll, "public.jpeg", "jpg"},
    };
    QStringList paths;
    for (const Case &c : cases) {
        Request request;
        request.source = tiff;
        request.outputType = type(c.identifier);
        request.metadata = c.policy;
        // The source is 64 pixels wide, so the tags have to survive a resize as well as a change
        // of format.
        request.maxPixelSize = 32;
        paths << folder.filePath(name(c.policy) + QLatin1Char('.') + QLatin1String(c.suffix));
        ASSERT_TRUE(convert(request, Sink::file(paths.last())).has_value()) << paths.last().toStdString();
    }
    const std::vector<QJsonObject> read = exiftool(paths);
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const QJsonObject &tags = read[i];
        SCOPED_TRACE(QFileInfo(paths[int(i)]).fileName().toStdString());
        // Under stripAll the checks end here; the ones below expect the camera tags to be present.
        if (cases[i].policy == Metadata::stripAll) {
            for (const char *gone : {"IFD0:Make", "IFD0:Model", "IFD0:Artist", "ExifIFD:DateTimeOriginal"})
                EXPECT_FALSE(tags.contains(QLatin1String(gone))) << gone;
            EXPECT_FALSE(hasKeyWithPrefix(tags, "GPS:"));
            continue;
        }
        EXPECT_EQ(tags.value("IFD0:Make").toString(), "TambleCam");
        EXPECT_EQ(tags.value("IFD0:Model").toString(), "TiffOne");
        EXPECT_EQ(tags.value("IFD0:Artist").toString(), "Ann");
        EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal").toString(), "2023:03:04 05:06:07");
        EXPECT_EQ(tags.value("ExifIFD:ISO").toInt(), 400);
        // The pixels' own layout is the output's, not the TIFF's.
        EXPECT_FALSE(tags.contains("IFD0:StripOffsets"));
        if (cases[i].policy == Metadata::keepAll)
            EXPECT_NEAR(tags.value("GPS:GPSLatitude").toDouble(), 52.5166, 0.001);
        else
            EXPECT_FALSE(hasKeyWithPrefix(tags, "GPS:"));
    }
}

// What the README tells users Tamble does not do names every image format whose outputs keep none
// of a photo's metadata (camera, dates, location) even when a preset keeps all of it, and no other.
TEST(ImagePipelineMetadata, TheReadmeNamesEveryFormatThatCarriesNoMetadata)
{
    if (!hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<UTType> types;
    QStringList paths;
    for (const UTType &type : writableImageTypes()) {
        Request request;
        request.source = fixture("orientation6_gps.jpg");
        request.outputType = type;
        request.metadata = Metadata::keepAll;
        types << type;
        // The running number keeps names apart even where two types share a file extension.
        paths << folder.filePath(QStringLiteral("out%1.%2").arg(paths.size()).arg(type.preferredFilenameExtension()));
        ASSERT_TRUE(convert(request, Sink::file(paths.last())).has_value()) << type.identifier().toStdString();
    }
    const std::vector<QJsonObject> read = exiftool(paths);
    ASSERT_EQ(read.size(), std::size_t(types.size()));
    QStringList bare;
    for (qsizetype i = 0; i < types.size(); ++i) {
        const QJsonObject &tags = read[std::size_t(i)];
        // One surviving mark of any kind is enough for a type to count as carrying metadata: the
        // camera make, the XMP title or a GPS tag. A TIFF, which gets no EXIF, still qualifies
        // through its XMP title.
        const bool keeps = tags.contains("IFD0:Make") || tags.contains("XMP-dc:Title") || hasKeyWithPrefix(tags, "GPS:");
        if (!keeps)
            bare << imageTypeLabel(types[i]);
    }
    // Guards the comparison below: had the reading gone wrong so that every type seemed to keep
    // metadata, the list would be empty and would match a README that names none.
    ASSERT_TRUE(bare.contains(QStringLiteral("WebP"))) << "the WebP encoder writes no metadata";

    QFile readme(QStringLiteral(TAMBLE_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## What Tamble does not do"));
    ASSERT_GE(start, 0);
    // The section runs up to the next heading of the same level. The search for that heading
    // starts one character on, so that it does not find this heading again.
    const QString section = text.mid(start, text.indexOf(QStringLiteral("\n## "), start + 1) - start);
    QString line; // the item that names them
    // Splitting on a newline and dash gives one string per top-level item, with wrapped lines kept
    // together. If several items match, the last one counts.
    for (const QString &item : section.split(QStringLiteral("\n- "))) {
        if (item.contains(QStringLiteral("no metadata")))
            line = item;
    }
    ASSERT_FALSE(line.isEmpty()) << "no item of the README says which outputs carry no metadata: "
                                 << bare.join(QStringLiteral(", ")).toStdString();
    for (const UTType &type : std::as_const(types)) {
        const QString label = imageTypeLabel(type);
        // Word boundaries keep a label from matching inside a longer word, as "PNG" would in
        // "APNG", and escaping makes any punctuation in a label literal.
        const bool named = line.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(label))));
        // Fails both ways: for a format that carries nothing but is not named, and for one that is
        // named although it keeps metadata.
        EXPECT_EQ(named, bare.contains(label)) << label.toStdString();
    }
}

// WebP is written by the program's own encoder, which adds no metadata under any policy.
TEST(ImagePipelineMetadata, WebPCarriesNoMetadata)
{
    Request request;
    request.source = fixture("orientation6_gps.jpg");
    request.outputType = UTType::webP();
    request.metadata = Metadata::keepAll;
    request.color = ColorPolicy::srgb;
    const auto output = convert(request, Sink::memory());
    ASSERT_TRUE(output.has_value());
    // These are the four-character chunk ids of a WebP file; "XMP " includes its trailing space.
    // The search covers the whole output, so a chunk is found wherever it stands.
    for (const char *chunk : {"EXIF", "XMP ", "ICCP"})
        EXPECT_FALSE(output->data->contains(chunk)) << chunk;
}

} // namespace

namespace {

// Damaged and hostile inputs end in the pipeline's failures, never in a crash or an output file.
TEST(ImagePipelineFailures, DamagedOrHostileInputsFailWithoutOutput)
{
    struct Case
    {
        const char *file;
        const char *outputType;
        Failure expected;
    };
    // The failures mark how far a conversion gets. A missing file or one that is no picture is
    // unreadable, a picture that starts well but breaks off is undecodable, and a sound source
    // with a type the pipeline does not write is unwritable. The truncated sources go to several
    // output types because WebP and BMP have writers of their own, which have to pass on a
    // decoding failure too.
    const Case cases[] = {
        {"garbage.jpg", "public.png", Failure::unreadable},
        {"does-not-exist.jpg", "public.png", Failure::unreadable},
        {"truncated.jpg", "public.png", Failure::undecodable},
        {"truncated.jpg", "com.microsoft.bmp", Failure::undecodable},
        {"truncated.png", "public.jpeg", Failure::undecodable},
        {"truncated.png", "org.webmproject.webp", Failure::undecodable},
        {"truncated_anim.png", "com.compuserve.gif", Failure::undecodable},
        {"huge_dimensions.png", "public.jpeg", Failure::undecodable},
        {"alpha.png", "public.heics", Failure::unwritable},
        {"alpha.png", "com.adobe.pdf", Failure::unwritable},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.outputType);
        Request request;
        request.source = fixture(c.file);
        request.outputType = type(c.outputType);
        request.maxPixelSize = 32;
        const QString path = folder.filePath(QStringLiteral("out"));
        const auto toFile = convert(request, Sink::file(path));
        ASSERT_FALSE(toFile.has_value());
        // Comparing names instead of enum values makes a mismatch readable in the test log.
        EXPECT_EQ(name(toFile.error()), name(c.expected));
        const auto toMemory = convert(request, Sink::memory());
        ASSERT_FALSE(toMemory.has_value());
        EXPECT_EQ(name(toMemory.error()), name(c.expected));
        // The folder is shared by all cases and must be empty after each of them, hidden files
        // included, so the first case to leave something behind is the one that reports it.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST(ImagePipelineFailures, OutputFolderThatDoesNotExistIsUnwritable)
{
    QTemporaryDir folder;
    Request request;
    request.source = fixture("alpha.png");
    // WebP and BMP are written by the program's own encoders and PNG is not, so both ways of
    // opening the output have to report the same failure.
    for (const UTType &output : {UTType::png(), UTType::webP(), UTType::bmp()}) {
        request.outputType = output;
        // The "missing" folder is not created by the test, and the pipeline must not create it
        // either.
        const auto result = convert(request, Sink::file(folder.filePath(QStringLiteral("missing/out"))));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), Failure::unwritable);
    }
}

// A file sink replaces what is at its path only when the output is complete.
TEST(ImagePipelineFailures, FailedConversionLeavesTheCallersFileAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("staging"));
    QFile staging(path);
    ASSERT_TRUE(staging.open(QIODevice::WriteOnly));
    staging.write("placeholder");
    staging.close();
    Request request;
    request.source = fixture("truncated.jpg");
    request.outputType = UTType::png();
    ASSERT_FALSE(convert(request, Sink::file(path)).has_value());
    // The source opens and fails later, during decoding, so this also shows that the path is not
    // truncated at the start of a conversion.
    EXPECT_EQ(readFile(path), QByteArray("placeholder"));

    request.source = fixture("alpha.png");
    // The second half proves the opposite case: once a conversion succeeds, the placeholder is
    // replaced by the finished picture.
    const auto output = convert(request, Sink::file(path));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(sniffType(readFile(path)), QStringLiteral("png"));
}

// How far this process has read into the file it opened as `path`: the furthest position among
// the descriptors it holds open on it, or none while it holds none.
std::optional<qint64> furthestRead(const QByteArray &path)
{
    // Stays empty unless a matching descriptor is found, which lets the caller tell "not open"
    // from "open but nothing read yet", which is position 0.
    std::optional<qint64> furthest;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink gives the path the file was opened under and adds no terminator, so the length
        // it returns bounds the comparison. `path` must match that text exactly. A hard link
        // opened under another name does not match, which the cancellation test relies on.
        const ssize_t length = ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(), target, sizeof target);
        if (length <= 0 || QByteArray(target, length) != path)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue; // closed meanwhile
        for (const QByteArray &line : info.readAll().split('\n')) {
            // The kernel reports the offset as a "pos:" line in fdinfo. The largest one wins,
            // because the file may be open more than once.
            if (line.startsWith("pos:"))
                furthest = std::max(furthest.value_or(0), line.mid(4).trimmed().toLongLong());
        }
    }
    return furthest;
}

// A stop request ends a long decode through libvips' kill flag: the file is read no further,
// nothing is written and the result says cancelled.
TEST(ImagePipelineCancellation, StopTokenEndsALongConversion)
{
    QTemporaryDir folder;
    const QString large = folder.filePath(QStringLiteral("large.png"));
    {
        // A big noisy picture whose PNG decode takes a while.
        vips::VImage noise = vips::VImage::gaussnoise(5000, 5000, vips::VImage::option()->set("sigma", 60.0))
                                 .cast(VIPS_FORMAT_UCHAR);
        // Three joined bands of noise make a colour picture of 75 MB of raw pixels that hardly
        // compresses. The file is therefore long, and its read position says well how far the
        // decode has come.
        noise.bandjoin({noise, noise}).pngsave(QFile::encodeName(large).constData(),
                                               vips::VImage::option()->set("compression", 1));
    }
    const qint64 size = QFileInfo(large).size();
    Request request;
    request.source = large;
    request.outputType = UTType::tiff();

    std::stop_source alreadyStopped;
    alreadyStopped.request_stop();
    // A token that is stopped beforehand must end the conversion with cancelled, not with some
    // output or another failure.
    const auto early = convert(request, Sink::memory(), alreadyStopped.get_token());
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error(), Failure::cancelled);
    // The control: an uninterrupted conversion of this file succeeds, so the failures around it
    // come from the stop alone.
    ASSERT_TRUE(convert(request, Sink::file(folder.filePath(QStringLiteral("full.tif")))).has_value())
        << "the same file converts when nothing stops it";

    // The stop comes once the decode is under way, seen by how far it has read. Where the decode
    // ran past half the file before the watcher could stop it (a starved thread on a loaded
    // machine), the attempt tells nothing and another is made, under a name of its own: libvips
    // keeps what it loaded by name.
    bool stoppedEarly = false;
    for (int attempt = 0; attempt < 5 && !stoppedEarly; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString source = folder.filePath(QStringLiteral("attempt%1.png").arg(attempt));
        // A hard link gives the new name without copying the large file.
        ASSERT_EQ(::link(QFile::encodeName(large).constData(), QFile::encodeName(source).constData()), 0);
        const QByteArray opened = QFile::encodeName(source);
        const QString output = folder.filePath(QStringLiteral("cancelled%1.tif").arg(attempt));
        std::stop_source stop;
        // Atomic because both threads use it while running. The two plain variables below are
        // written by the watcher, and this thread reads them after join().
        std::atomic<bool> ended{false};
        std::optional<qint64> readWhenStopped;
        qint64 furthest = 0;
        std::thread watcher([&] {
            while (!ended) {
                const std::optional<qint64> read = furthestRead(opened);
                furthest = std::max(furthest, read.value_or(0));
                // One sixteenth of the file shows that the decode has really begun, and still
                // leaves most of the file for the stop to cut off.
                if (!readWhenStopped && read && *read >= size / 16) {
                    stop.request_stop();
                    // The position is read again after the stop, because the decode may have moved
                    // on in between. If the file is no longer open, the full size is recorded, and
                    // the attempt is then discarded below as too late.
                    readWhenStopped = furthestRead(opened).value_or(size);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        Request attempted = request;
        attempted.source = source;
        const auto result = convert(attempted, Sink::file(output), stop.get_token());
        // Has to be set before the join, as the watcher loops until it sees it.
        ended = true;
        watcher.join();
        // A descriptor libvips still holds says exactly how far it read.
        furthest = std::max(furthest, furthestRead(opened).value_or(0));
        // Leaves out attempts where the stop was not requested at all or came at half the file or
        // later.
        if (!readWhenStopped || *readWhenStopped >= size / 2)
            continue;
        stoppedEarly = true;
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), Failure::cancelled);
        // A decode that ignored the stop would have gone to the end of the file, so the furthest
        // position tells a real cancellation from a result merely discarded afterwards.
        EXPECT_LT(furthest, size) << "the decode read on to the end of the file";
        // Nor anything beside it: no partial file, no encoder's leftovers.
        QStringList written = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The large source, its links and the control output are expected here; whatever remains
        // came from the cancelled conversion.
        written.removeIf([](const QString &entry) { return entry.endsWith(QStringLiteral(".png")) || entry == QStringLiteral("full.tif"); });
        EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
    }
    EXPECT_TRUE(stoppedEarly) << "every attempt's decode read past half the file before it could be stopped";
}

} // namespace

namespace {

TEST(ImagePipelineSizes, LongEdgeIsCappedNeverEnlargedAndAtLeastOne)
{
    struct Case
    {
        std::optional<int> maxPixelSize;
        QSize expected;
    };
    // The source is shown at 48 x 64. A cap of 40 scales by 0.625 to 30 x 40, a cap of 1000
    // changes nothing, and 0 or a negative cap still gives one pixel, not an empty picture or a
    // failure.
    for (const Case &c : {Case{std::nullopt, {48, 64}}, Case{1000, {48, 64}}, Case{40, {30, 40}}, Case{0, {1, 1}},
                          Case{-5, {1, 1}}}) {
        Request request;
        request.source = fixture("orientation6_gps.jpg");
        request.outputType = UTType::png();
        request.maxPixelSize = c.maxPixelSize;
        const auto output = convert(request, Sink::memory());
        ASSERT_TRUE(output.has_value());
        EXPECT_EQ(QSize(output->pixelWidth, output->pixelHeight), c.expected);
        // The size reported in the result and the size of the encoded picture are checked
        // separately, since a caller may rely on either.
        const ReadBack back = readBack(*output->data);
        EXPECT_EQ(QSize(back.width, back.height), c.expected);
    }
    // A camera raw asked for no size keeps its own.
    Request raw;
    raw.source = fixture("camera.dng");
    raw.outputType = UTType::png();
    const auto rawOutput = convert(raw, Sink::memory());
    ASSERT_TRUE(rawOutput.has_value());
    EXPECT_EQ(std::max(rawOutput->pixelWidth, rawOutput->pixelHeight), 64);
}

// A JPEG much larger than asked for is read at a reduced size (a half, a quarter, an eighth). A
// thin strip reduced more than its short side allows made libvips end the process: each case is
// read first in a child process, and its sizes checked here once it lived.
TEST(ImagePipelineSizes, ThinJPEGStripsAreConvertedAndDrafted)
{
    // In this style the child starts the test program afresh instead of carrying on from a fork,
    // which matters because libvips may already have threads running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(ImageLibrary::start());
    struct Case
    {
        QSize size;
        int edge;
        QSize converted; // at `edge`
        int draftEdge;
        QSize drafted;
    };
    // The long side becomes `edge` and the short side follows, rounded and held at 1. For 2000 x 3
    // at 100 the short side would be 0.15 and becomes 1; for 1600 x 40 at 100 it is 2.5 and
    // becomes 3.
    const Case cases[] = {
        {{2000, 3}, 100, {100, 1}, 40, {40, 1}},
        {{900, 1}, 100, {100, 1}, 60, {60, 1}},
        {{5, 1600}, 100, {1, 100}, 40, {1, 40}},
        // Reduced as far as before: the short side allows it.
        {{1600, 40}, 100, {100, 3}, 25, {25, 1}},
    };
    QTemporaryDir dir;
    const auto strip = [&](const Case &c) {
        const QString path = dir.filePath(QStringLiteral("strip-%1x%2.jpg").arg(c.size.width()).arg(c.size.height()));
        if (!QFile::exists(path)) {
            // Starts from black and adds 200, 40 and 40 to the three bands, which gives a uniform
            // red that the colour checks below can recognise.
            vips::VImage::black(c.size.width(), c.size.height(), vips::VImage::option()->set("bands", 3))
                .linear(std::vector<double>{1, 1, 1}, std::vector<double>{200, 40, 40})
                .cast(VIPS_FORMAT_UCHAR)
                .jpegsave(path.toUtf8().constData());
        }
        Request request;
        request.source = path;
        request.outputType = UTType::png();
        request.maxPixelSize = c.edge;
        return std::pair{convert(request, Sink::memory()), draftThumbnail(path, c.draftEdge)};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        // The comma runs the case first and then leaves with status 0. If libvips ends the process
        // earlier, the status differs and the expectation fails without taking this process down.
        EXPECT_EXIT((strip(c), std::_Exit(0)), testing::ExitedWithCode(0), "");
    }
    // Running a case here that killed its child would end the whole test program, so the test
    // stops after any failure.
    if (HasFailure())
        return;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        const auto [converted, drafted] = strip(c);
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(QSize(converted->pixelWidth, converted->pixelHeight), c.converted);
        const ReadBack back = readBack(*converted->data);
        EXPECT_EQ(QSize(back.width, back.height), c.converted);
        ASSERT_TRUE(drafted.has_value());
        EXPECT_EQ(drafted->size(), c.drafted);
        // The strip's colour, not a block of black or noise from a bad read.
        const QColor middle = drafted->pixelColor(drafted->width() / 2, drafted->height() / 2);
        // The margin of 12 allows for JPEG rounding, yet lies far from black (0) and from a grey
        // block.
        EXPECT_NEAR(middle.red(), 200, 12);
        EXPECT_NEAR(middle.green(), 40, 12);
    }
}

TEST(ImagePipelineSizes, LowerQualityGivesFewerBytes)
{
    Request request;
    request.source = fixture("truncated_anim.png"); // noise: every byte of quality shows
    request.outputType = UTType::jpeg();
    request.quality = 0.2;
    const auto low = convert(request, Sink::memory());
    request.quality = 0.95;
    const auto high = convert(request, Sink::memory());
    ASSERT_TRUE(low && high);
    // Asks for less than half the bytes, not merely fewer, so a quality setting that barely
    // reaches the encoder would fail.
    EXPECT_LT(low->byteCount * 2, high->byteCount);
}

TEST(ImagePipelineStill, ThumbnailIsUprightAndUnconverted)
{
    const auto image = thumbnail(fixture("orientation6_gps.jpg"), 32);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(24, 32));
    // In the 24 x 32 thumbnail, rows 4 and 28 lie deep in the red upper and blue lower part.
    EXPECT_TRUE(redDominant(image->pixelColor(12, 4)));
    EXPECT_TRUE(blueDominant(image->pixelColor(12, 28)));
    // Without an edge the picture keeps its own size; the source here has 16 bits per channel, so
    // the reduction to a displayable image is exercised too.
    const auto deep = thumbnail(fixture("deep16.png"), std::nullopt);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->size(), QSize(64, 48));
    // A thumbnail reports the same failures as a full conversion for the same kinds of damage.
    EXPECT_EQ(thumbnail(fixture("garbage.jpg"), 10).error(), Failure::unreadable);
    EXPECT_EQ(thumbnail(fixture("truncated.png"), 10).error(), Failure::undecodable);
}

// A picture without a file (a rendered page) is encoded with the request's type, quality and colour.
TEST(ImagePipelineStill, EncodesAnImageWithoutASourceFile)
{
    QImage page(40, 30, QImage::Format_RGB32);
    page.fill(QColor(30, 30, 220));
    Request request;
    request.metadata = Metadata::stripAll;
    request.color = ColorPolicy::srgb;
    for (const UTType &output : {UTType::jpeg(), UTType::png(), UTType::webP(), UTType::bmp()}) {
        request.outputType = output;
        const auto encoded = encodeRetryingInSRGB(page, request, Sink::memory());
        ASSERT_TRUE(encoded.has_value()) << output.identifier().toStdString();
        EXPECT_EQ(QSize(encoded->pixelWidth, encoded->pixelHeight), QSize(40, 30));
        EXPECT_TRUE(blueDominant(colourAt(*encoded->data, 0.5, 0.5)));
    }
    request.outputType = type("public.heics");
    // The same answer as for a file source: a known type without a writer is refused as
    // unwritable.
    EXPECT_EQ(encodeRetryingInSRGB(page, request, Sink::memory()).error(), Failure::unwritable);
    request.outputType = UTType::webP();
    // WebP allows at most 16383 pixels a side. The type is writable but this picture does not fit
    // it, so the failure is encodeFailed and not unwritable.
    EXPECT_EQ(encodeRetryingInSRGB(QImage(20000, 2, QImage::Format_RGB32), request, Sink::memory()).error(),
              Failure::encodeFailed);
}

TEST(ImagePipelineStill, RedrawInSRGB)
{
    QImage plain(4, 4, QImage::Format_RGB32);
    plain.fill(Qt::red);
    const auto same = redrawInSRGB(plain, false);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->format(), QImage::Format_RGB32); // already 8-bit sRGB: untouched

    QImage wide = plain;
    // Setting the colour space only labels the pixels: (255, 0, 0) stays as it is but now means
    // the red of Display P3, which leaves real work for the conversion.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto converted = redrawInSRGB(wide, false);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(converted->pixelColor(0, 0).green(), 0); // P3 red lies beyond sRGB: clipped
    EXPECT_GT(converted->pixelColor(0, 0).red(), 250);

    QImage grey(4, 4, QImage::Format_Grayscale16);
    grey.fill(Qt::gray);
    // With the flag set, the 16-bit grey picture comes back in the one fixed 8-bit format. The
    // call with an unset flag above could return the picture in its own format.
    const auto forced = redrawInSRGB(grey, true);
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->format(), QImage::Format_RGBX8888);
    // An empty image gives no value, even when the redraw is forced.
    EXPECT_FALSE(redrawInSRGB(QImage(), true).has_value());
}

TEST(ImagePipelineStill, RemovesOnlyTheLeftoversOfItsOutput)
{
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("photo.jpg"));
    // Two names carry the ".sb-" suffix of this output and must go. The rest are near misses: the
    // output itself, another output's leftover, and a suffix without the dash.
    for (const char *name : {"photo.jpg.sb-1234", "photo.jpg.sb-x", "photo.jpg", "other.jpg.sb-1", "photo.jpg.sbx"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A leftover may also be a directory, which a plain file removal would miss.
    QDir(folder.path()).mkdir(QStringLiteral("photo.jpg.sb-dir"));
    removeImageIOTemporaries(output);
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("other.jpg.sb-1"), QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg.sbx")}));
}

// Frame 0 only for types that keep no animation; a one-frame GIF takes the still path.
TEST(ImagePipelineAnimation, OneFrameSourcesAndStillTypes)
{
    Request request;
    request.source = fixture("anim.gif");
    request.outputType = UTType::png();
    const auto still = convert(request, Sink::memory());
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(readBack(*still->data).frames, 1);

    // A GIF made from one frame, converted to GIF again.
    QTemporaryDir folder;
    const QString single = folder.filePath(QStringLiteral("single.gif"));
    // A still PNG is the source for the one-frame GIF, so `single` holds exactly one frame by
    // construction.
    request.source = fixture("alpha.png");
    request.outputType = UTType::gif();
    ASSERT_TRUE(convert(request, Sink::file(single)).has_value());
    request.source = single;
    const auto again = convert(request, Sink::memory());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(readBack(*again->data).frames, 1);
    // No size was asked for, so two conversions in a row must keep the 64 x 48 of the original.
    EXPECT_EQ(QSize(again->pixelWidth, again->pixelHeight), QSize(64, 48));
}

} // namespace

namespace {

// Pages of different sizes (a scan of mixed paper) become pages of the first page's size.
TEST(ImagePipelineAnimation, PagesOfMixedSizesTakeTheFirstPagesSize)
{
    Request request;
    request.source = fixture("pages_mixed.tiff");
    request.outputType = UTType::tiff();
    const auto output = convert(request, Sink::memory());
    ASSERT_TRUE(output.has_value()) << name(output.error()).toStdString();
    const ReadBack back = readBack(*output->data);
    // Both pages have to remain: the odd-sized page is fitted to the first page's size, not
    // dropped.
    EXPECT_EQ(back.frames, 2);
    EXPECT_EQ(QSize(back.width, back.height), QSize(64, 48));
    EXPECT_EQ(QSize(output->pixelWidth, output->pixelHeight), QSize(64, 48));
}

} // namespace

namespace {

// File names are taken literally: libvips reads "[...]" after a name as options, never here.
TEST(ImagePipelineStill, NamesWithBracketsAreTakenLiterally)
{
    QTemporaryDir folder;
    // Read as options, this name would mean a file photo.jpg with a page setting, and no such file
    // exists, so the conversion would fail.
    const QString source = folder.filePath(QStringLiteral("photo[page=1].jpg"));
    ASSERT_TRUE(QFile::copy(fixture("orientation6_gps.jpg"), source));
    Request request;
    request.source = source;
    request.outputType = UTType::jpeg();
    // Read as options, this target would write out.jpg at quality 1, which the last check looks
    // for.
    const QString target = folder.filePath(QStringLiteral("out.jpg[Q=1,strip]"));
    const auto output = convert(request, Sink::file(target));
    ASSERT_TRUE(output.has_value()) << name(output.error()).toStdString();
    EXPECT_EQ(readBack(readFile(target)).width, 48);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("out.jpg"))));
}

} // namespace

namespace {

// Decoders that libvips marks untrusted (SVG through librsvg, anything through ImageMagick) never see a file.
TEST(ImagePipelineFailures, UntrustedDecodersAreNotUsed)
{
    QTemporaryDir folder;
    const QString svg = folder.filePath(QStringLiteral("drawing.svg"));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The drawing is valid and small, so the failure comes from the decoder being shut off and not
    // from a broken file.
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)");
    file.close();
    Request request;
    request.source = svg;
    request.outputType = UTType::png();
    const auto result = convert(request, Sink::memory());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Failure::unreadable);
}

} // namespace

TEST(ImagePipelineThreads, ComputedImagesCarryTheCallingThreadsShare)
{
    ASSERT_TRUE(ImageLibrary::start());
    const vips::VImage image = vips::VImage::black(8, 8);
    // A type of 0 means that the image has no such field.
    EXPECT_EQ(ImagePipeline::Detail::withThreadShare(image).get_typeof(VIPS_META_CONCURRENCY), GType(0))
        << "without a share libvips sizes its pool itself";
    {
        const WorkThreads::Scope share(1);
        // Inside the scope the calling thread's share of 1 is attached as metadata to the returned
        // image, which libvips reads when it computes that image.
        const vips::VImage limited = ImagePipeline::Detail::withThreadShare(image);
        ASSERT_EQ(limited.get_typeof(VIPS_META_CONCURRENCY), G_TYPE_INT);
        EXPECT_EQ(limited.get_int(VIPS_META_CONCURRENCY), 1);
        EXPECT_EQ(image.get_typeof(VIPS_META_CONCURRENCY), GType(0)) << "the image handed in is left alone";
        {
            // Scopes nest: this one counts until the closing brace, and its destructor brings back
            // the share of 1.
            const WorkThreads::Scope inner(3);
            EXPECT_EQ(WorkThreads::current(), 3);
        }
        EXPECT_EQ(WorkThreads::current(), 1) << "an inner share gives the outer one back";
    }
    // Zero stands for "no share set", the state in which the first check above found no field.
    EXPECT_EQ(WorkThreads::current(), 0);
}

// libvips' vector paths run code orc compiles at run time; orc's list of that code breaks when a
// compile and a free overlap. Photos resampled on many threads at once keep the vector paths, every
// compile and free of libvips' goes through the program's lock, and each output is its photo's colour.
TEST(ImagePipelineThreads, PhotosResampledOnManyThreadsKeepTheVectorPathsBehindOneLock)
{
    ASSERT_TRUE(ImageLibrary::start());
    if (!qEnvironmentVariableIsEmpty("VIPS_NOVECTOR"))
        GTEST_SKIP() << "VIPS_NOVECTOR turns the vector paths off";
    ASSERT_TRUE(vips_vector_isenabled()) << "the lock is reached in this process: the vector paths stay on";

    constexpr int kThreads = 8;
    constexpr int kPhotos = 6;
    QTemporaryDir dir;
    // Spreads the channels over 30 to 219, away from pure black and white, with a different colour
    // for each photo: photo 1 gets 67, 121, 83. An output that picked up another thread's pixels
    // therefore shows.
    const auto colourOf = [](int i) { return std::array<int, 3>{30 + i * 37 % 190, 30 + i * 91 % 190, 30 + i * 53 % 190}; };
    std::vector<QString> photos;
    for (int i = 0; i < kThreads; ++i) {
        const std::array<int, 3> colour = colourOf(i);
        photos.push_back(dir.filePath(QStringLiteral("photo-%1.jpg").arg(i)));
        vips::VImage::black(600 + 13 * i, 400 + 7 * i, vips::VImage::option()->set("bands", 3))
            .linear(std::vector<double>{1, 1, 1}, std::vector<double>{double(colour[0]), double(colour[1]), double(colour[2])})
            .cast(VIPS_FORMAT_UCHAR)
            .jpegsave(photos.back().toUtf8().constData());
    }
    // The counters cover the whole process and earlier tests have raised them, so only the
    // difference counts.
    const OrcCodeLock::Calls before = OrcCodeLock::calls();
    // The threads add up their errors here, and the main thread checks the total after joining
    // them.
    std::atomic_int wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPhotos; ++i) {
                Request request;
                request.source = photos[size_t(t)];
                request.outputType = UTType::png();
                // Sizes run from 97 to 252. With a different scale each time, libvips needs new
                // resampling code instead of reusing an earlier conversion's.
                request.maxPixelSize = 97 + 31 * i;
                const auto result = convert(request, Sink::memory());
                if (!result) {
                    ++wrong;
                    continue;
                }
                const QColor middle = colourAt(*result->data, 0.5, 0.5);
                const std::array<int, 3> colour = colourOf(t);
                // A difference of 6 per channel covers JPEG rounding on a flat colour.
                if (std::abs(middle.red() - colour[0]) > 6 || std::abs(middle.green() - colour[1]) > 6
                    || std::abs(middle.blue() - colour[2]) > 6)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const OrcCodeLock::Calls after = OrcCodeLock::calls();
    // A lower bound of 48, one per conversion, because a single conversion may compile several
    // programs. If the vector paths were off, or went round the lock, the count would stay below
    // it.
    EXPECT_GE(after.compiled - before.compiled, std::uint64_t(kThreads * kPhotos));
    EXPECT_GE(after.freed - before.freed, std::uint64_t(kThreads * kPhotos));
}

// libvips compiles the code of its vector paths with orc under a lock of its own but frees it, when
// an image goes, under none; orc keeps all compiled code in one list of chunks that a compile and a
// free both change. Pipelines built on many threads end together, as the images of a batch do: each
// thread compiles programs of different lengths, then all free theirs at once, round after round.
// Every compile must succeed and the process must live (a broken list shows as heap corruption).
TEST(ImagePipelineThreads, VectorCodeCompiledAndFreedOnManyThreadsAtOnceKeepsTheHeapWhole)
{
    ASSERT_TRUE(ImageLibrary::start());
    const OrcCodeLock::Calls before = OrcCodeLock::calls();
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    constexpr int kPrograms = 8;
    std::atomic_int compiled = 0;
    // The threads meet twice per round. The first meeting lets all the frees start together; the
    // second keeps any thread from compiling the next round's programs until the last one has
    // freed its own.
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<VipsVector *> programs;
                for (int i = 0; i < kPrograms; ++i) {
                    VipsVector *vector = vips_vector_new("stress", 1);
                    vips_vector_source_name(vector, "s1", 1);
                    char constant[256];
                    // The constant, from 1 to 100, varies by thread and program. libvips writes
                    // the name it gives the constant into the buffer, and the instructions below
                    // refer to it by that name.
                    vips_vector_constant(vector, constant, 1 + (t * 31 + i) % 100, 1);
                    vips_vector_temporary(vector, "t1", 1);
                    vips_vector_asm3(vector, "addusb", "t1", "s1", constant);
                    // Adds nought to five further additions depending on thread, program and
                    // round, so the compiled pieces differ in length and the list of chunks is
                    // split and merged in changing patterns.
                    for (int more = 0; more < (t + i + round) % 6; ++more)
                        vips_vector_asm3(vector, "addusb", "t1", "t1", constant);
                    vips_vector_asm2(vector, "copyb", "d1", "t1");
                    if (vips_vector_compile(vector))
                        ++compiled;
                    // Kept whether or not it compiled: each program created has to be freed, and
                    // the count of frees below relies on it.
                    programs.push_back(vector);
                }
                together.arrive_and_wait();
                for (VipsVector *vector : programs)
                    vips_vector_free(vector);
                together.arrive_and_wait();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // 8 threads x 300 rounds x 8 programs = 19200.
    EXPECT_EQ(compiled.load(), kThreads * kRounds * kPrograms);
    const OrcCodeLock::Calls after = OrcCodeLock::calls();
    // An exact match this time, since the programs are made by hand and nothing else compiles
    // between the two readings.
    EXPECT_EQ(after.compiled - before.compiled, std::uint64_t(kThreads * kRounds * kPrograms))
        << "every compile goes through the program's lock";
    EXPECT_EQ(after.freed - before.freed, std::uint64_t(kThreads * kRounds * kPrograms));
}

// libvips sizes a computation's buffers for its process-wide thread count, the machine's processors
// unless told, whatever pool the image asks for: a lone photo on its one or two threads held the
// buffers of eight. The lines a computation buffers are what the library works out for a photo
// read front to back, as the runner has one converted.
TEST(ImagePipelineThreads, APicturesBuffersAreSizedForTheThreadsItGetsNotForTheMachine)
{
    ASSERT_TRUE(ImageLibrary::start());
    if (!qEnvironmentVariableIsEmpty("VIPS_CONCURRENCY"))
        GTEST_SKIP() << "VIPS_CONCURRENCY chooses the count";
    // ImageLibrary::start() has set the process-wide count to the number of threads that help a
    // single picture, instead of leaving it at the number of processors.
    EXPECT_EQ(vips_concurrency_get(), WorkThreads::kThreadsThatHelpAPicture);

    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("tall.jpg"));
    const vips::VImage grey = vips::VImage::gaussnoise(3000, 4000, vips::VImage::option()->set("sigma", 40.0))
                                  .cast(VIPS_FORMAT_UCHAR);
    grey.bandjoin({grey, grey}).jpegsave(photo.toUtf8().constData());
    // Sequential access stands for reading front to back; it affects how many lines libvips plans
    // to buffer.
    const vips::VImage loaded = vips::VImage::new_from_file(
        photo.toUtf8().constData(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const auto bufferedLines = [&loaded] {
        int tileWidth = 0, tileHeight = 0, lines = 0;
        // libvips works out the line count from the process-wide thread count at the moment of the
        // call, so the same loaded image gives different answers before and after the count is
        // changed.
        vips_get_tile_size(loaded.get_image(), &tileWidth, &tileHeight, &lines);
        return lines;
    };
    const int started = vips_concurrency_get();
    const int asStarted = bufferedLines();
    // The same computation in a library sized for a machine of eight processors.
    vips_concurrency_set(8);
    const int forEight = bufferedLines();
    // Restored before the checks, because a failing ASSERT leaves the test at once and would pass
    // the count of eight on to later tests.
    vips_concurrency_set(started);
    // Zero lines would satisfy the comparison below without showing anything.
    ASSERT_GT(asStarted, 0);
    // Asks for at least 30 % fewer lines than with eight threads, a margin that a small rounding
    // difference in the tile size could not produce.
    EXPECT_LE(double(asStarted), 0.7 * double(forEight));
}

// JPEG has no alpha: a transparent picture comes out on white, its opaque parts unchanged; a
// half-transparent red is blended towards white, never towards black.
TEST(ImagePipelineStill, TransparencyWrittenToJPEGLiesOnWhite)
{
    QTemporaryDir dir;
    for (const bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        // Bands wider than a JPEG block of colour: opaque blue, half-transparent red, clear.
        QImage picture(96, 32, sixteenBit ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        // Leaves columns 64 to 95 clear; the loops then paint the opaque and the half-transparent
        // band.
        picture.fill(Qt::transparent);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                picture.setPixelColor(x, y, QColor(0, 0, 255));
                picture.setPixelColor(x + 32, y, QColor(255, 0, 0, 128));
            }
        }
        // Separate names keep the second round from being served the first round's picture, as
        // libvips keeps loaded files by name.
        const QString source = dir.filePath(sixteenBit ? QStringLiteral("deep.png") : QStringLiteral("alpha.png"));
        ASSERT_TRUE(picture.save(source));
        Request request;
        request.source = source;
        request.outputType = UTType::jpeg();
        request.quality = 0.95;
        const auto output = convert(request, Sink::memory());
        ASSERT_TRUE(output.has_value());
        const QImage back = QImage::fromData(*output->data, "JPEG");
        ASSERT_FALSE(back.isNull());
        // The samples lie 8 pixels into each 32-pixel band, away from the borders, where JPEG
        // blurs the colours into each other.
        const QColor blue = back.pixelColor(8, 16);
        const QColor half = back.pixelColor(40, 16);
        const QColor clear = back.pixelColor(72, 16);
        EXPECT_GT(std::min({clear.red(), clear.green(), clear.blue()}), 240) << "transparent parts are white";
        // Alpha 128 of 255 on white gives red 255 and green and blue about 127. On black it would
        // give red 128 and green 0, which fails both this check and the next.
        EXPECT_GT(half.red(), 230);
        EXPECT_GT(half.green(), 90) << "half-transparent red is pink, not dark red";
        EXPECT_LT(blue.red(), 30);
        EXPECT_GT(blue.blue(), 220);
    }
}

// A wide-gamut picture made for the web arrives in sRGB with its colours, tagged with a compact
// sRGB profile, or with none where the metadata is stripped (untagged pixels are read as sRGB).
TEST(ImagePipelineColour, SRGBOutputsCarryACompactProfileOrNoneAndKeepTheirColours)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<UTType> writable = writableImageTypes();
    // Saturated patches, where the wide gamuts differ most from sRGB, and a grey.
    const QColor patches[] = {QColor(190, 60, 50), QColor(60, 170, 80), QColor(50, 70, 180), QColor(128, 128, 128)};
    for (const QColorSpace::NamedColorSpace wide : {QColorSpace::DisplayP3, QColorSpace::AdobeRgb}) {
        QImage picture(64, 64, QImage::Format_RGB32);
        // The patches form a 2 x 2 grid of 32-pixel squares: i % 2 picks the column and i / 2 the
        // row, so patch 3 is at the lower right.
        for (int i = 0; i < 4; ++i) {
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x)
                    picture.setPixelColor((i % 2) * 32 + x, (i / 2) * 32 + y, patches[i]);
            }
        }
        // Tags the picture without changing its numbers, so (190, 60, 50) now stands for a
        // stronger red than the same numbers in sRGB.
        picture.setColorSpace(QColorSpace(wide));
        const QString source = folder.filePath(QStringLiteral("wide-%1.png").arg(int(wide)));
        ASSERT_TRUE(picture.save(source));
        // Qt's own conversion is the reference, independent of the colour handling in the
        // pipeline.
        const QImage expected = picture.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));

        for (const char *identifier : {"public.jpeg", "public.avif", "public.png", "org.webmproject.webp", "public.heic"}) {
            if (!writable.contains(type(identifier)))
                continue; // no encoder for it on this machine
            for (const Metadata policy : {Metadata::stripAll, Metadata::keepAll}) {
                SCOPED_TRACE(std::string(identifier) + " " + name(policy).toStdString() + " from "
                             + QColorSpace(wide).description().toStdString());
                Request request;
                request.source = source;
                request.outputType = type(identifier);
                request.quality = 0.9;
                request.metadata = policy;
                request.color = ColorPolicy::srgb;
                const auto output = convert(request, Sink::memory());
                ASSERT_TRUE(output.has_value()) << name(output.error()).toStdString();
                const ReadBack back = readBack(*output->data);
                ASSERT_TRUE(back.ok);
                // WebP belongs here under both policies, since its encoder writes no profile.
                if (policy == Metadata::stripAll || QLatin1String(identifier) == u"org.webmproject.webp") {
                    EXPECT_TRUE(back.icc.isEmpty()) << back.icc.size() << " bytes of profile";
                } else {
                    EXPECT_TRUE(ImageMetadata::isSRGBProfile(back.icc));
                    EXPECT_LT(back.icc.size(), 1024);
                    // Its primaries and curves are sRGB's, not only its name.
                    EXPECT_EQ(QColorSpace::fromIccProfile(back.icc), QColorSpace(QColorSpace::SRgb));
                }
                for (int i = 0; i < 4; ++i) {
                    // Samples the middle of each patch: patch 1 has fx 0.75 and fy 0.25, which is
                    // pixel (47, 15) of the reference.
                    const double fx = (i % 2) * 0.5 + 0.25;
                    const double fy = (i / 2) * 0.5 + 0.25;
                    const QColor want = expected.pixelColor(int(fx * 63), int(fy * 63));
                    const QColor got = colourAt(*output->data, fx, fy);
                    // Pixels passed on unconverted, or converted twice, would miss the saturated
                    // patches by more than the tolerance of 8, which is there for lossy encoding;
                    // the grey patch shows that neutral colours gain no tint.
                    EXPECT_NEAR(got.red(), want.red(), 8) << "patch " << i;
                    EXPECT_NEAR(got.green(), want.green(), 8) << "patch " << i;
                    EXPECT_NEAR(got.blue(), want.blue(), 8) << "patch " << i;
                }
            }
        }
    }
}
