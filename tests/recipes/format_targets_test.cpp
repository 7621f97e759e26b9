/*
 * Checks the catalogue of built-in format targets: which ones are offered for each kind of input,
 * in what order, under which identifiers, names and symbols, and with which recipe. Expected
 * recipes are built from `catalogueRecipe` and then adjusted, so a comparison covers the whole
 * recipe and not just the fields a test mentions. The remaining tests cover how labels and titles
 * are derived from a recipe and an identifier, and how they follow the interface language. Names
 * are compared with English texts, so a test that switches the language must switch it back.
 */
#include "platform/localization.h"
#include "recipes/fixed_identifier.h"
#include "recipes/format_targets.h"
#include "recipes/image_formats.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;
using Recipe = ConvertRecipe;

namespace {

// Passing the writable types explicitly keeps the expected lists independent of the image formats
// the machine running the tests can write.
const QSet<QString> kAllEight{"public.jpeg", "public.png", "org.webmproject.webp", "public.heic",
                              "public.avif", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"};

// Gives short decimal numbers to compare in place of whole identifiers: one ending in hexadecimal
// 28 comes out as 40.
QList<int> numbers(const QList<FormatTargetSpec> &targets)
{
    QList<int> out;
    for (const FormatTargetSpec &t : targets)
        out << quint8(t.id.toRfc4122().at(15)); // the entry's number, the identifier's last byte
    return out;
}

QStringList names(const QList<FormatTargetSpec> &targets)
{
    QStringList out;
    for (const FormatTargetSpec &t : targets)
        out << t.name;
    return out;
}

// The recipe every catalogue entry starts from.
Recipe catalogueRecipe(InputKind kind, Recipe::Output output, int quality)
{
    // The PDF, video and audio profiles are not set here; tests that expect one add it to the
    // result. Equality compares whole recipes, so a changed value in this function affects each
    // expectation built on it.
    Recipe r;
    r.appliesTo = {kind};
    r.output = std::move(output);
    r.quality = Recipe::Quality::manual(quality);
    r.resize = Recipe::Resize::none();
    r.metadata = Recipe::Metadata::stripLocation;
    r.preserveFileDates = true;
    r.color = Recipe::ColorPolicy::keep;
    r.destination = Recipe::Destination::sameFolder();
    r.conflict = Recipe::Conflict::keepBoth;
    r.merge = Recipe::Merge::perFile;
    r.nameTemplate = QStringLiteral("{name}");
    return r;
}

// Restores English when the test's scope ends, including when a failed assertion returns early.
// Otherwise later tests would compare English names with another language.
class LanguageGuard
{
public:
    ~LanguageGuard()
    {
        installUILanguage(QStringLiteral("en"));
        Testing::processEvents();
    }
};

} // namespace

TEST(FormatTargets, IdentifiersFollowTheFixedScheme)
{
    // `QUuid` prints lowercase hexadecimal, hence the `toUpper` before comparing.
    EXPECT_EQ(FormatTargets::identifier(1).toString(QUuid::WithoutBraces).toUpper(),
              QStringLiteral("54616D62-6C65-4001-8000-000000000001"));
    EXPECT_EQ(FormatTargets::identifier(0x28).toString(QUuid::WithoutBraces).toUpper(),
              QStringLiteral("54616D62-6C65-4001-8000-000000000028"));
    // The class shows in the third group: 4000 for a factory preset, 4001 for a format target. The
    // number 14 appears as 0E in the last byte.
    EXPECT_EQ(FixedIdentifier::make(FixedIdentifier::Class::factoryPreset, 14).toString(QUuid::WithoutBraces).toUpper(),
              QStringLiteral("54616D62-6C65-4000-8000-00000000000E"));
    // The class byte is byte 7, the second half of the third group. It is read from any
    // identifier, so the unrelated one below yields 2 from its `4a02`; the byte alone does not
    // prove that an identifier follows the scheme.
    EXPECT_EQ(FixedIdentifier::classByte(FormatTargets::identifier(7)), 0x01);
    EXPECT_EQ(FixedIdentifier::classByte(QUuid(QStringLiteral("{0f3e1a52-9c1d-4a02-b4a1-1234567890ab}"))), 0x02);
}

TEST(FormatTargets, ImageTargetsOneForEachWritableTypeInOfferOrder)
{
    const auto targets = FormatTargets::targets(InputKind::image, kAllEight);
    // WebP has number 8 but is offered third, so the order of the list does not follow the
    // numbers.
    EXPECT_EQ(numbers(targets), (QList<int>{1, 2, 8, 3, 4, 5, 6, 7}));
    EXPECT_EQ(names(targets), (QStringList{"JPEG", "PNG", "WebP", "HEIC", "AVIF", "TIFF", "GIF", "BMP"}));
    for (const FormatTargetSpec &t : targets)
        EXPECT_EQ(t.symbolName, QStringLiteral("photo"));

    // Stops the test here if the count is wrong, before the fixed indexes below read past the end.
    ASSERT_EQ(targets.size(), 8);
    EXPECT_EQ(targets[0].recipe, catalogueRecipe(InputKind::image, Recipe::Output::type("public.jpeg"), 90));
    EXPECT_EQ(targets[1].recipe, catalogueRecipe(InputKind::image, Recipe::Output::type("public.png"), 100));
    const int expectedQuality[] = {90, 100, 90, 90, 90, 100, 100, 100}; // lossy formats 90, the rest 100
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(targets[i].recipe.quality, Recipe::Quality::manual(expectedQuality[i])) << i;

    // Only what can be written, WebP always.
    EXPECT_EQ(numbers(FormatTargets::targets(InputKind::image, {"public.png", "public.jpeg"})), (QList<int>{1, 2, 8}));
    // And on this machine: JPEG, PNG and WebP at least, BMP by the program's own writer.
    const auto here = numbers(FormatTargets::targets(InputKind::image));
    EXPECT_EQ(here.mid(0, 3), (QList<int>{1, 2, 8}));
    EXPECT_TRUE(here.contains(7));
}

TEST(FormatTargets, PDFProfilesThenPagesAsImages)
{
    const auto targets = FormatTargets::targets(InputKind::pdf, kAllEight);
    // The four profiles come first, then the page images. WebP's number 28 does not continue the
    // run that ends at 23, which again shows that numbers identify and do not order.
    EXPECT_EQ(numbers(targets), (QList<int>{17, 18, 19, 20, 21, 22, 23, 28}));
    EXPECT_EQ(names(targets), (QStringList{"Screen", "Email", "Print", "Archive", "Pages as JPEG", "Pages as PNG",
                                           "Pages as HEIC", "Pages as WebP"}));

    // The fields are resolution, quality, largest image size and grayscale, in declaration order,
    // listed from Screen to Archive.
    const PDFProfile profiles[] = {{96, 0.5, 1600, false}, {144, 0.7, 2400, false}, {200, 0.85, 3200, false},
                                   {300, 0.95, 0, false}};
    for (int i = 0; i < 4; ++i) {
        // A profile keeps the file a PDF, so the output stays the source type and the settings
        // that matter sit in `pdf`. Metadata is kept whole here, unlike the shared starting
        // recipe, which strips the location.
        Recipe expected = catalogueRecipe(InputKind::pdf, Recipe::Output::keepSource(), 100);
        expected.metadata = Recipe::Metadata::keepAll;
        expected.pdf = profiles[i];
        EXPECT_EQ(targets[i].recipe, expected) << i;
        EXPECT_EQ(targets[i].symbolName, QStringLiteral("doc"));
    }
    EXPECT_EQ(targets[3].recipe.pdf->imageSizeMax, 0);

    // Page images are new files of another type: they drop all metadata, do not take over the file
    // dates and carry no PDF profile.
    Recipe pagesAsPNG = catalogueRecipe(InputKind::pdf, Recipe::Output::type("public.png"), 100);
    pagesAsPNG.metadata = Recipe::Metadata::stripAll;
    pagesAsPNG.preserveFileDates = false;
    EXPECT_EQ(targets[5].recipe, pagesAsPNG);
    EXPECT_EQ(targets[5].symbolName, QStringLiteral("doc.richtext"));
    EXPECT_EQ(targets[4].recipe.quality, Recipe::Quality::manual(90));
    EXPECT_EQ(targets[7].recipe.quality, Recipe::Quality::manual(90));

    // HEIC not writable: its pages-as target goes, WebP stays; AVIF, TIFF, GIF, BMP are never offered.
    EXPECT_EQ(numbers(FormatTargets::targets(InputKind::pdf, {"public.jpeg", "public.png", "public.avif",
                                                               "public.tiff", "com.microsoft.bmp"})),
              (QList<int>{17, 18, 19, 20, 21, 22, 28}));
}

TEST(FormatTargets, VideoAndAudioTargetsFromTheMediaTables)
{
    const auto video = FormatTargets::targets(InputKind::video);
    // The numbers of the four kinds start sixteen apart, at 1, 17, 33 and 49, so for the targets
    // listed in these tests the last byte's upper hexadecimal digit tells the kind.
    EXPECT_EQ(numbers(video), (QList<int>{33, 34, 35, 36, 37, 38, 39, 40, 41}));
    EXPECT_EQ(names(video), (QStringList{"MP4", "MOV", "MP4 (H.264)", "MP4 (HEVC)", "MOV (HEVC)", "MOV (ProRes 422)",
                                         "M4A", "GIF", "JPG (frame)"}));
    // The symbol follows what comes out, not what goes in: M4A from a video shows a waveform, and
    // GIF and the single frame show a photo.
    QStringList symbols;
    for (const auto &t : video)
        symbols << t.symbolName;
    EXPECT_EQ(symbols, (QStringList{"film", "film", "film", "film", "film", "film", "waveform", "photo", "photo"}));

    Recipe proRes = catalogueRecipe(InputKind::video, Recipe::Output::type("com.apple.quicktime-movie"), 100);
    VideoProfile profile;
    profile.codec = QStringLiteral("apcn");
    profile.tier = VideoProfile::Tier::balanced;
    profile.audio = VideoProfile::AudioMode::keep;
    profile.audioBitrateKbps = 128;
    proRes.video = profile;
    EXPECT_EQ(video[5].recipe, proRes);
    // Plain MP4 does carry a video profile but leaves its codec unset, whereas the ProRes target
    // above names `apcn`.
    EXPECT_EQ(video[0].recipe.video->codec, std::nullopt);
    EXPECT_EQ(video[8].recipe.output, Recipe::Output::type("public.jpeg"));

    const auto audio = FormatTargets::targets(InputKind::audio);
    EXPECT_EQ(numbers(audio), (QList<int>{49, 50, 51, 52}));
    EXPECT_EQ(names(audio), (QStringList{"M4A", "WAV", "AIFF", "FLAC"}));
    // The audio profile sets only the bitrate; its other fields must stay at their defaults for
    // the recipes to be equal.
    Recipe flac = catalogueRecipe(InputKind::audio, Recipe::Output::type("org.xiph.flac"), 100);
    AudioProfile sound;
    sound.bitrateKbps = 192;
    flac.audio = sound;
    EXPECT_EQ(audio[3].recipe, flac);
    EXPECT_EQ(audio[3].symbolName, QStringLiteral("waveform"));

    EXPECT_EQ(FormatTargets::kindsWithTargets(),
              (QList<InputKind>{InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}));
}

TEST(FormatTargets, MediaTargetNames)
{
    using FormatTargets::mediaTargetName;
    // The name comes from the pair of container type and codec. A pair that is not known gives no
    // name, even when the container alone has one: MPEG-4 with `vp09` yields nothing, as does WAV
    // with a video codec.
    EXPECT_EQ(mediaTargetName("public.mpeg-4", QStringLiteral("hvc1")), QStringLiteral("MP4 (HEVC)"));
    EXPECT_EQ(mediaTargetName("public.mpeg-4", std::nullopt), QStringLiteral("MP4"));
    EXPECT_EQ(mediaTargetName("public.mpeg-4", QStringLiteral("vp09")), std::nullopt);
    EXPECT_EQ(mediaTargetName("com.microsoft.waveform-audio", std::nullopt), QStringLiteral("WAV"));
    EXPECT_EQ(mediaTargetName("com.microsoft.waveform-audio", QStringLiteral("avc1")), std::nullopt);
    EXPECT_EQ(mediaTargetName("public.png", std::nullopt), std::nullopt);
}

TEST(FormatTargets, EveryTargetsNameMayBeATargetsAndNoOtherName)
{
    // Whatever image types a machine writes, its targets' names are among those told without asking.
    for (const QSet<QString> &writable : {kAllEight, QSet<QString>{}, QSet<QString>{"public.jpeg"}}) {
        for (InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}) {
            for (const FormatTargetSpec &target : FormatTargets::targets(kind, writable))
                EXPECT_TRUE(FormatTargets::mayBeNamed(target.name)) << target.name.toStdString();
        }
    }
    // The match is exact: `gif` fails on case and `MP4 ` on its trailing space.
    for (const char *name : {"Remux to MP4", "Web Image", "gif", "MP4 ", ""})
        EXPECT_FALSE(FormatTargets::mayBeNamed(QString::fromUtf8(name))) << name;
}

TEST(FormatTargets, TargetLabels)
{
    // `codec` takes effect only when `withVideo` is true, because it is stored inside the video
    // profile.
    const auto recipe = [](QSet<InputKind> kinds, Recipe::Output output, std::optional<QString> codec = std::nullopt,
                           bool withVideo = true) {
        Recipe r = catalogueRecipe(InputKind::image, std::move(output), 100);
        r.appliesTo = std::move(kinds);
        if (withVideo) {
            r.video = VideoProfile{};
            r.video->codec = std::move(codec);
        }
        return r;
    };
    using K = InputKind;
    struct Case { Recipe recipe; const char *label; };
    // The output type says MPEG-4, yet the expected label is PDF: merging into one PDF decides the
    // label before the type does.
    Recipe merged = recipe({K::image}, Recipe::Output::type("public.mpeg-4"));
    merged.merge = Recipe::Merge::allIntoOnePDF;
    // An unknown codec falls back to the container's name, so `vp09` gives plain MP4. JPEG reads
    // as a frame only when video is the sole input kind; with PDF added it is the image format
    // again. Keeping the source reads as PDF only for PDF input alone, and a type without a known
    // name is shown as its raw identifier.
    const Case cases[] = {
        {recipe({K::video}, Recipe::Output::type("public.mpeg-4"), QStringLiteral("hvc1")), "MP4 (HEVC)"},
        {recipe({K::video}, Recipe::Output::type("public.mpeg-4")), "MP4"},
        {recipe({K::video}, Recipe::Output::type("public.mpeg-4"), std::nullopt, false), "MP4"},
        {recipe({K::video}, Recipe::Output::type("public.mpeg-4"), QStringLiteral("vp09")), "MP4"},
        {recipe({K::video}, Recipe::Output::type("com.apple.quicktime-movie"), QStringLiteral("apcn")), "MOV (ProRes 422)"},
        {recipe({K::video}, Recipe::Output::type("com.apple.m4a-audio"), std::nullopt, false), "M4A"},
        {recipe({K::audio}, Recipe::Output::type("public.aiff-audio"), std::nullopt, false), "AIFF"},
        {recipe({K::video}, Recipe::Output::type("public.jpeg")), "JPG (frame)"},
        {recipe({K::image, K::pdf}, Recipe::Output::type("public.mpeg-4")), "MP4"},
        {recipe({K::video, K::pdf}, Recipe::Output::type("public.jpeg")), "JPEG"},
        {recipe({K::image}, Recipe::Output::type("org.webmproject.webp")), "WebP"},
        {merged, "PDF"},
        {recipe({K::pdf}, Recipe::Output::keepSource()), "PDF"},
        {recipe({K::image}, Recipe::Output::keepSource()), "Same format"},
        {recipe({K::image, K::pdf}, Recipe::Output::keepSource()), "Same format"},
        {recipe({K::image}, Recipe::Output::type("com.example.unknown")), "com.example.unknown"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.recipe.targetLabel(), QString::fromUtf8(c.label)) << c.label;
}

TEST(FormatTargets, PresetTitlesTellTargetsFromPresetsByTheirFixedIdentifiers)
{
    Recipe jpeg = catalogueRecipe(InputKind::image, Recipe::Output::type("public.jpeg"), 80);
    const QUuid factory = FixedIdentifier::make(FixedIdentifier::Class::factoryPreset, 2);
    const QUuid user(QStringLiteral("{6a1f0c2e-4b7d-4e3a-9c5f-0123456789ab}"));
    const QUuid adHoc = FixedIdentifier::makeRandom(FixedIdentifier::Class::adHocTarget);
    // Random identifiers have a 1 or a 2 in byte 7 now and then; they name presets all the same.
    const QUuid userWithOne(QStringLiteral("{6a1f0c2e-4b7d-4101-9c5f-0123456789ab}"));
    // The third groups `4101` and `4e02` end in the same bytes as class values 1 and 2, but the
    // identifiers as a whole are ordinary random ones. A check of byte 7 alone would take these
    // presets for targets and drop their names.
    const QUuid userWithTwo(QStringLiteral("{6a1f0c2e-4b7d-4e02-9c5f-0123456789ab}"));

    EXPECT_EQ(presetTargetTitle(FormatTargets::identifier(1), QStringLiteral("JPEG"), jpeg), QStringLiteral("JPEG"));
    // An ad hoc target shows only the label derived from its recipe, so its stored name does not
    // appear. Presets below show the label followed by their own name.
    EXPECT_EQ(presetTargetTitle(adHoc, QStringLiteral("Web (edited)"), jpeg), QStringLiteral("JPEG"));
    EXPECT_EQ(presetTargetTitle(userWithOne, QStringLiteral("Web"), jpeg), QStringLiteral("JPEG · Web"));
    EXPECT_EQ(presetTargetTitle(userWithTwo, QStringLiteral("Web"), jpeg), QStringLiteral("JPEG · Web"));
    EXPECT_EQ(presetTargetTitle(user, QStringLiteral("Web"), jpeg), QStringLiteral("JPEG · Web"));
    EXPECT_EQ(presetTargetTitle(factory, QStringLiteral("Web"), jpeg), QStringLiteral("JPEG · Web"));
}

TEST(FormatTargets, NamesAndLabelsFollowALanguageSwitch)
{
    LanguageGuard guard;
    // The English texts are taken before the switch, so that the comparisons below have something
    // to differ from.
    Recipe keep = catalogueRecipe(InputKind::image, Recipe::Output::keepSource(), 100);
    const QString englishKeep = keep.targetLabel();
    const QStringList englishPDF = names(FormatTargets::targets(InputKind::pdf, kAllEight));

    installUILanguage(QStringLiteral("de"));
    // A target holds its name as finished text, so the list is fetched again after the switch. The
    // label is worked out on each call, which is why the same `keep` recipe gives both languages.
    const QStringList germanPDF = names(FormatTargets::targets(InputKind::pdf, kAllEight));
    // `value` returns an empty string for an index past the end, so a list that is too short fails
    // the comparison instead of crashing.
    EXPECT_EQ(germanPDF.value(0), localized("pdf.profile.screen"));
    EXPECT_EQ(germanPDF.value(4), QStringLiteral("Seiten als JPEG"));
    EXPECT_NE(germanPDF, englishPDF);
    EXPECT_NE(keep.targetLabel(), englishKeep);
    EXPECT_EQ(keep.targetLabel(), QStringLiteral("Gleiches Format"));
    // Media names are not localized.
    EXPECT_EQ(names(FormatTargets::targets(InputKind::video)).value(3), QStringLiteral("MP4 (HEVC)"));

    installUILanguage(QStringLiteral("ja"));
    EXPECT_EQ(names(FormatTargets::targets(InputKind::pdf, kAllEight)).value(7), QStringLiteral("ページをWebPに"));
}

TEST(FormatTargets, EveryTargetsSymbolIsAGlyphTheProgramCarries)
{
    // The output card draws the symbol by name from the program's glyphs; an unknown name shows none.
    for (const InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}) {
        for (const FormatTargetSpec &target : FormatTargets::targets(kind, kAllEight)) {
            // Looks in the source tree, with the path fixed at build time by `TAMBLE_SOURCE_DIR`,
            // so a target with a new symbol needs an SVG file of that name there.
            EXPECT_TRUE(QFile::exists(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/symbols/%1.svg").arg(target.symbolName)))
                << target.name.toStdString() << ": " << target.symbolName.toStdString();
        }
    }
}
