/*
 * Checks the sentences and short labels that describe a conversion recipe. The builders start from
 * the default recipe and override it for video, audio or PDF, and the tests change single fields
 * and ask for one phrase or the joined text. Expected texts mostly come from the same localized
 * keys and size formatter the summary is compared against, so those cases fix which phrase is
 * chosen and with what numbers. Only a few literals, in English and German, fix the wording
 * itself.
 */
#include "recipes/recipe_summary.h"

#include "platform/localization.h"
#include "recipes/formatting.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

using Recipe = ConvertRecipe;

// Lookups through localized() follow the installed language, so it must be set before a test
// builds its expected texts, and put back after the test that switches to German.
class RecipeSummaryTest : public ::testing::Test
{
protected:
    void SetUp() override { installUILanguage(QStringLiteral("en")); }
    void TearDown() override { installUILanguage(QStringLiteral("en")); }
};

// An empty codec stands for copying the streams without encoding them, except for a GIF, which is
// described by its tier. Resize, metadata and colour are set to leave the source alone, and audio
// is kept, so a test sees an audio phrase only after it changes that mode. The 128 is the bitrate
// named once audio is re-encoded.
Recipe video(const QString &output, std::optional<QString> codec)
{
    Recipe recipe = Recipe::defaultRecipe();
    recipe.appliesTo = {InputKind::video};
    recipe.output = Recipe::Output::type(output);
    recipe.resize = Recipe::Resize::none();
    recipe.metadata = Recipe::Metadata::keepAll;
    recipe.color = Recipe::ColorPolicy::keep;
    recipe.video = VideoProfile{std::move(codec), VideoProfile::Tier::high, std::nullopt, VideoProfile::AudioMode::keep,
                                128, std::nullopt, std::nullopt};
    return recipe;
}

// Metadata and colour keep the defaults, which is why an audio recipe still has the sRGB phrase
// further down. The 160 is the bitrate the phrases name for lossy output, and the final 1 reads as
// mono.
Recipe audio(const QString &output)
{
    Recipe recipe = Recipe::defaultRecipe();
    recipe.appliesTo = {InputKind::audio};
    recipe.output = Recipe::Output::type(output);
    recipe.resize = Recipe::Resize::none();
    recipe.audio = AudioProfile{std::nullopt, 160, std::nullopt, 1};
    return recipe;
}

// Output stays in the source's type, so what the summary says about the PDF comes from the profile
// passed in.
Recipe pdfKeeping(const PDFProfile &profile)
{
    Recipe recipe = Recipe::defaultRecipe();
    recipe.appliesTo = {InputKind::pdf};
    recipe.output = Recipe::Output::keepSource();
    recipe.resize = Recipe::Resize::none();
    recipe.metadata = Recipe::Metadata::keepAll;
    recipe.color = Recipe::ColorPolicy::keep;
    recipe.pdf = profile;
    return recipe;
}

TEST_F(RecipeSummaryTest, DefaultRecipeInTwoLanguages)
{
    const Recipe &recipe = Recipe::defaultRecipe();
    // The order of the parts matters, as the sentence is joined from them: conversion, size,
    // metadata, colour, destination.
    EXPECT_EQ(RecipeSummary::sentenceParts(recipe),
              (QStringList{localized("summary.convert_quality %@ %@ %@", localized("summary.source.images"), "JPEG", "80"),
                           localized("summary.resize.long_edge %lld", 1920), localized("summary.metadata.strip_all"),
                           localized("summary.color.srgb"), localized("summary.destination.mirror %@", "Tamble")}));
    EXPECT_EQ(RecipeSummary::shortSummary(recipe), QStringLiteral("JPEG · Quality 80"));
    // The long edge is written as 1920 with no thousands separator, and the last part is joined
    // with a comma and "and".
    EXPECT_EQ(RecipeSummary::summary(recipe, QLocale(QStringLiteral("en"))),
              QStringLiteral("Convert images to JPEG at quality 80, long edge 1920 px, metadata removed, colours "
                             "converted to sRGB, and saved in a “Tamble” folder beside the originals"));

    // The language and the locale argument are separate inputs, so both are switched. German joins
    // the last part with "und" and no comma, and puts the verb after the output type.
    installUILanguage(QStringLiteral("de"));
    EXPECT_EQ(RecipeSummary::shortSummary(recipe), QStringLiteral("JPEG · Qualität 80"));
    EXPECT_EQ(RecipeSummary::summary(recipe, QLocale(QStringLiteral("de"))),
              QStringLiteral("Bilder in JPEG mit Qualität 80 konvertieren, lange Kante 1920 px, Metadaten entfernt, "
                             "Farben in sRGB umgewandelt und im Ordner „Tamble“ neben den Originalen gespeichert"));
}

TEST_F(RecipeSummaryTest, OutcomeTexts)
{
    Recipe underSize = video(QStringLiteral("public.mpeg-4"), QStringLiteral("avc1"));
    // 20971520 is 20 times 1024 times 1024, but sizes are written in decimal units: 20.97 MB
    // rounds at one decimal to "21 MB".
    underSize.quality = Recipe::Quality::targetBytes(20'971'520);
    Recipe gif = video(QStringLiteral("com.compuserve.gif"), std::nullopt);
    Recipe png = Recipe::defaultRecipe();
    png.output = Recipe::Output::type(QStringLiteral("public.png"));
    Recipe keep = Recipe::defaultRecipe();
    keep.output = Recipe::Output::keepSource();
    Recipe unknown = Recipe::defaultRecipe();
    // A type the program does not know has no outcome to describe, so the result is empty, not a
    // guess.
    unknown.output = Recipe::Output::type(QStringLiteral("com.example.nothing"));

    // The cases show which fact wins. A byte target comes before the tier although the codec is
    // set, and a video without a codec reads as a copy, but a GIF without one reads by its tier. A
    // PDF profile goes by its name if it matches a named one, and by its dpi if not. WAV and PNG
    // read as lossless, whatever bitrate or quality the recipe carries.
    const std::pair<const char *, std::pair<Recipe, std::optional<QString>>> cases[] = {
        {"byte target", {underSize, localized("summary.outcome.under %@", formatByteCount(20'971'520))}},
        {"remux", {video(QStringLiteral("public.mpeg-4"), std::nullopt), localized("summary.outcome.copy")}},
        {"video tier", {video(QStringLiteral("public.mpeg-4"), QStringLiteral("hvc1")), localized("preset.editor.tier.high")}},
        {"GIF of a video", {gif, localized("preset.editor.tier.high")}},
        {"named PDF profile", {pdfKeeping({96, 0.5, 1600, false}), localized("pdf.profile.screen")}},
        {"unnamed PDF profile", {pdfKeeping({144, 0.7, 2400, true}), QStringLiteral("144 dpi")}},
        {"lossy audio", {audio(QStringLiteral("com.apple.m4a-audio")), localized("summary.audio.bitrate_short %lld", 160)}},
        {"lossless audio", {audio(QStringLiteral("com.microsoft.waveform-audio")), localized("summary.outcome.lossless")}},
        {"PNG", {png, localized("summary.outcome.lossless")}},
        {"keep source", {keep, std::nullopt}},
        {"unknown type", {unknown, std::nullopt}},
    };
    for (const auto &[label, c] : cases)
        EXPECT_EQ(RecipeSummary::outcomeText(c.first), c.second) << label;
    // No outcome exists for this recipe, but the short summary still needs a text and names the
    // kept source type alone.
    EXPECT_EQ(RecipeSummary::shortSummary(keep), localized("main.target.keep_source"));
}

TEST_F(RecipeSummaryTest, VideoPhrases)
{
    Recipe underSize = video(QStringLiteral("public.mpeg-4"), QStringLiteral("avc1"));
    underSize.quality = Recipe::Quality::targetBytes(20'971'520);
    underSize.video->frameRateCap = 30;
    underSize.video->audio = VideoProfile::AudioMode::reencode;
    // With a byte target the video phrases leave out the tier; the size is told by the separate
    // target phrase checked next.
    EXPECT_EQ(RecipeSummary::videoPhrases(underSize),
              (QStringList{localized("summary.frame_rate %lld", 30), localized("summary.audio.reencode %lld", 128)}));
    EXPECT_EQ(RecipeSummary::targetPhrase(underSize), localized("summary.target %@", formatByteCount(20'971'520)));

    Recipe remux = video(QStringLiteral("public.mpeg-4"), std::nullopt);
    remux.video->audio = VideoProfile::AudioMode::drop;
    // Without a codec the copy phrase takes the place of the tier and comes first, followed by the
    // phrase for the dropped sound.
    EXPECT_EQ(RecipeSummary::videoPhrases(remux),
              (QStringList{localized("summary.convert.remux"), localized("summary.audio.remove")}));

    Recipe gif = video(QStringLiteral("com.compuserve.gif"), std::nullopt);
    gif.video->gifMaximumSeconds = 6;
    gif.video->gifFramesPerSecond = 12;
    gif.color = Recipe::ColorPolicy::srgb;
    // Seconds come before frames per second in the arguments: at most 6 seconds at 12 frames. The
    // audio mode is still keep, and no sound phrase appears.
    EXPECT_EQ(RecipeSummary::videoPhrases(gif),
              (QStringList{localized("summary.tier %@", localized("preset.editor.tier.high")),
                           localized("summary.gif %lld %lld", 6, 12)}));
    // For video the sRGB policy is told as a change from HDR to SDR, while the image and audio
    // recipes here have the plain sRGB phrase.
    EXPECT_EQ(RecipeSummary::colorPhrase(gif), localized("summary.hdr.sdr"));
}

TEST_F(RecipeSummaryTest, PDFAndMergePhrases)
{
    Recipe merged = Recipe::defaultRecipe();
    merged.appliesTo = {InputKind::image, InputKind::pdf};
    merged.merge = Recipe::Merge::allIntoOnePDF;
    merged.pdf = PDFProfile{144, 0.7, 2400, false};
    // With images and PDFs both going into one PDF, the conversion phrase already says they are
    // combined, so the PDF phrase stays empty and the sentence does not say it twice.
    EXPECT_EQ(RecipeSummary::conversionPhrase(merged), localized("summary.combine_pdf"));
    EXPECT_FALSE(RecipeSummary::pdfPhrase(merged));

    // With images alone the conversion phrase goes back to naming JPEG and the quality, and the
    // PDF phrase is the one that tells of the merge.
    merged.appliesTo = {InputKind::image};
    EXPECT_EQ(RecipeSummary::conversionPhrase(merged),
              localized("summary.convert_quality %@ %@ %@", localized("summary.source.images"), "JPEG", "80"));
    EXPECT_EQ(RecipeSummary::pdfPhrase(merged), localized("summary.merge_pdf"));

    Recipe gray = pdfKeeping({150, 0.6, 2000, true});
    EXPECT_EQ(RecipeSummary::pdfPhrase(gray), localized("summary.pdf %@", "150 dpi"));
    EXPECT_EQ(RecipeSummary::conversionPhrase(gray),
              localized("summary.convert %@ %@", localized("summary.source.pdfs"), localized("summary.output.keep_source")));
    // Turning PDF pages into images replaces the phrase about dpi with the one about pages.
    gray.output = Recipe::Output::type(QStringLiteral("public.png"));
    EXPECT_EQ(RecipeSummary::pdfPhrase(gray), localized("summary.pages"));
}

TEST_F(RecipeSummaryTest, SourceAudioAndDestinationPhrases)
{
    Recipe heic = Recipe::defaultRecipe();
    // The set has no order, so the label's fixed sequence, HEIC before HEIF, comes from the
    // summary. Types it cannot name fall back to the general word for images.
    heic.sourceTypes = QSet<QString>{QStringLiteral("public.heif"), QStringLiteral("public.heic")};
    EXPECT_EQ(RecipeSummary::sourcePhrase(heic), QStringLiteral("HEIC / HEIF"));
    heic.sourceTypes = QSet<QString>{QStringLiteral("com.example.nothing")};
    EXPECT_EQ(RecipeSummary::sourcePhrase(heic), localized("summary.source.images"));

    Recipe wav = audio(QStringLiteral("com.microsoft.waveform-audio"));
    // The recipe carries a bitrate of 160, but WAV is lossless, so only the mono phrase is given.
    // The M4A recipe below differs just in its output type and has both.
    EXPECT_EQ(RecipeSummary::audioPhrases(wav), QStringList{localized("summary.audio.mono")});
    EXPECT_EQ(RecipeSummary::colorPhrase(wav), localized("summary.color.srgb"));
    Recipe m4a = audio(QStringLiteral("com.apple.m4a-audio"));
    EXPECT_EQ(RecipeSummary::audioPhrases(m4a),
              (QStringList{localized("summary.audio.bitrate %lld", 160), localized("summary.audio.mono")}));

    Recipe fixed = Recipe::defaultRecipe();
    // Only the last folder of the path is named, and the slash at its end must not leave the name
    // empty.
    fixed.destination = Recipe::Destination::fixed("b", QStringLiteral("/home/me/Exports/"));
    EXPECT_EQ(RecipeSummary::destinationPhrase(fixed), localized("summary.destination.fixed %@", "Exports"));
    fixed.destination = Recipe::Destination::ask();
    EXPECT_EQ(RecipeSummary::destinationPhrase(fixed), localized("summary.destination.same_folder"));
    fixed.packaging = Recipe::Packaging::zip;
    // ZIP packaging is told at the very end of the sentence; the parts before it are not checked
    // here.
    EXPECT_EQ(RecipeSummary::sentenceParts(fixed).last(), localized("summary.zip"));
}

} // namespace
