/*
 * Checks the path a preset takes through the editor: a stored recipe is decoded into a draft, the
 * draft's plain fields are edited, and recipe() builds a recipe from them again. Small builders
 * make presets and recipes in memory, and most expectations are written as differences from the
 * default recipe. The tests pin down what survives that path untouched, what is normalised or
 * clamped, and which fields count under the selected kind, output and mode. Fields that do not
 * count keep their values, so going back to an earlier choice restores the earlier recipe.
 */
#include "presets/draft.h"

#include "platform/localization.h"
#include "store/preset.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Tamble;

namespace {

using Recipe = ConvertRecipe;

// Passes the recipe in its encoded form, so a draft made from this preset has to decode it as it
// would a saved one. Each call creates a new id; a test that compares ids must hold on to the
// preset.
std::unique_ptr<Preset> presetOf(const Recipe &recipe, const QString &name = QStringLiteral("Mine"),
                                 bool showsInFinderMenu = false)
{
    return std::make_unique<Preset>(QUuid::createUuid(), name, QStringLiteral("bolt"), 0, false, showsInFinderMenu,
                                    encodeRecipeRaw(recipe));
}

// The preset is a temporary that dies at the end of the return statement, while the draft lives on
// in the caller. A draft may therefore use the pointer during construction but must not keep it.
Draft draftOf(const Recipe &recipe)
{
    return Draft(presetOf(recipe).get());
}

// Sets no video or audio profile, so callers can test both a bare recipe and one with a profile
// they add. The default long-edge resize is switched off.
Recipe videoRecipe(const QString &output)
{
    Recipe recipe = Recipe::defaultRecipe();
    recipe.appliesTo = {InputKind::video};
    recipe.output = Recipe::Output::type(output);
    recipe.resize = Recipe::Resize::none();
    return recipe;
}

TEST(DraftTest, NewDraftHasTheDefaultsAndGivesTheDefaultRecipe)
{
    const Draft draft;
    EXPECT_EQ(draft.name, localized("preset.editor.new_name"));
    // Catches a missing translation, where the lookup would hand back the key itself and the
    // comparison above would still pass.
    EXPECT_NE(draft.name, QStringLiteral("preset.editor.new_name"));
    EXPECT_EQ(draft.symbolName, QStringLiteral("wand.and.stars"));
    EXPECT_FALSE(draft.editingID());
    EXPECT_FALSE(draft.showsInFinderMenu);
    EXPECT_EQ(draft.sourceFilter, Draft::SourceFilter::any);
    EXPECT_EQ(draft.outputIdentifier, QStringLiteral("public.jpeg"));
    EXPECT_EQ(draft.quality, 80.0);
    EXPECT_EQ(draft.resizeMode, Draft::ResizeMode::longEdge);
    EXPECT_EQ(draft.resizeWidth, 1920);
    EXPECT_EQ(draft.resizeHeight, 1080);
    EXPECT_EQ(draft.metadata, Recipe::Metadata::stripAll);
    EXPECT_TRUE(draft.convertToSRGB);
    EXPECT_EQ(draft.destinationMode, Draft::DestinationMode::mirror);
    EXPECT_EQ(draft.mirrorName, QStringLiteral("Tamble"));
    EXPECT_TRUE(draft.fixedFolderPath.isEmpty());
    EXPECT_EQ(draft.nameTemplate, QStringLiteral("{name}"));
    EXPECT_EQ(draft.kind, InputKind::image);
    EXPECT_EQ(draft.pdfProfileKey, QStringLiteral("pdf.profile.email"));
    EXPECT_FALSE(draft.videoCodec);
    EXPECT_EQ(draft.videoTier, VideoProfile::Tier::balanced);
    EXPECT_EQ(draft.videoAudioBitrateKbps, 128);
    EXPECT_EQ(draft.audioBitrateKbps, 192);
    EXPECT_FALSE(draft.usesTargetSize);
    // 18 MiB, that is 18 * 1024 * 1024. It has no effect until usesTargetSize is set.
    EXPECT_EQ(draft.targetBytes, 18874368);
    EXPECT_FALSE(draft.zipOutputs);
    // Ties the field defaults above to the recipe defaults: changing one side alone breaks this
    // line.
    EXPECT_EQ(draft.recipe(), Recipe::defaultRecipe());
}

// The spaces around the name have to pass through both the draft and the store edit, so neither
// step may trim it.
TEST(DraftTest, PresetFieldsAndIdentityComeFromThePreset)
{
    const auto preset = presetOf(Recipe::defaultRecipe(), QStringLiteral("  Spaced  "), true);
    const Draft draft(preset.get());
    EXPECT_EQ(draft.name, QStringLiteral("  Spaced  "));
    EXPECT_EQ(draft.symbolName, QStringLiteral("bolt"));
    EXPECT_EQ(draft.editingID(), preset->id());
    EXPECT_TRUE(draft.showsInFinderMenu);
    const PresetStore::Edit edit = draft.storeEdit();
    EXPECT_EQ(edit.name, draft.name);
    EXPECT_TRUE(edit.showsInFinderMenu);
    EXPECT_EQ(edit.recipe, Recipe::defaultRecipe());
}

// Recipes that a draft carries through unchanged, including what the editor never shows.
TEST(DraftTest, RecipesRoundTripThroughADraft)
{
    std::vector<std::pair<const char *, Recipe>> cases;
    Recipe everything = Recipe::defaultRecipe();
    // A draft keeps a source filter and not the set itself, so this has to be exactly the set that
    // the HEIC filter writes back. Another set would be normalised, as the next test shows.
    everything.sourceTypes = QSet<QString>{QStringLiteral("public.heic"), QStringLiteral("public.heif")};
    everything.output = Recipe::Output::type(QStringLiteral("org.webmproject.webp"));
    // A byte target survives here because an image preset writing WebP allows one; with PNG it
    // would come back as a manual quality.
    everything.quality = Recipe::Quality::targetBytes(5'000'000);
    everything.resize = Recipe::Resize::fit(800, 600);
    everything.metadata = Recipe::Metadata::stripLocation;
    everything.preserveFileDates = true;
    everything.color = Recipe::ColorPolicy::keep;
    // Path and bytes have to travel together: the destination compares equal after the trip with
    // both in place.
    everything.destination = Recipe::Destination::fixed(QByteArray("mark"), QStringLiteral("/data/out"));
    everything.conflict = Recipe::Conflict::replaceOriginal;
    everything.nameTemplate = QStringLiteral("{name}-{n}");
    everything.packaging = Recipe::Packaging::zip;
    // Profiles of other kinds that the image editor does not show.
    everything.pdf = PDFProfile{72, 0.33, 999, true};
    // The last two numbers are the GIF frame rate and the GIF length in seconds.
    everything.video = VideoProfile{QStringLiteral("hvc1"), VideoProfile::Tier::high, 30, VideoProfile::AudioMode::drop,
                                    96, 12, 7};
    everything.audio = AudioProfile{QStringLiteral("aac"), 160, 44100, 1};
    cases.push_back({"image with every field set", everything});

    Recipe merged = Recipe::defaultRecipe();
    merged.appliesTo = {InputKind::image, InputKind::pdf};
    merged.merge = Recipe::Merge::allIntoOnePDF;
    merged.output = Recipe::Output::type(QStringLiteral("com.adobe.pdf"));
    // A merging image preset does use its PDF profile, and the draft holds that as a key. The
    // numbers must be those of a named profile, here pdf.profile.print, or they would not come
    // back.
    merged.pdf = PDFProfile{200, 0.85, 3200, false};
    cases.push_back({"images merged into a PDF", merged});

    Recipe pdf = Recipe::defaultRecipe();
    pdf.appliesTo = {InputKind::pdf};
    pdf.output = Recipe::Output::keepSource();
    pdf.resize = Recipe::Resize::none();
    // These are the numbers of pdf.profile.screen, for the same reason.
    pdf.pdf = PDFProfile{96, 0.5, 1600, false};
    pdf.destination = Recipe::Destination::sameFolder();
    cases.push_back({"PDF shrunk for the screen", pdf});

    Recipe gif = videoRecipe(QStringLiteral("com.compuserve.gif"));
    gif.video = VideoProfile{std::nullopt, VideoProfile::Tier::small, std::nullopt, VideoProfile::AudioMode::keep, 128, 10, 6};
    cases.push_back({"video to GIF", gif});

    Recipe hevc = videoRecipe(QStringLiteral("public.mpeg-4"));
    hevc.video = VideoProfile{QStringLiteral("hvc1"), VideoProfile::Tier::maximum, 24, VideoProfile::AudioMode::reencode,
                              256, std::nullopt, std::nullopt};
    // 20 MiB. MP4 from a video preset is an output that allows a byte target, so the number is
    // kept.
    hevc.quality = Recipe::Quality::targetBytes(20'971'520);
    cases.push_back({"video under a byte size", hevc});

    Recipe audio = Recipe::defaultRecipe();
    audio.appliesTo = {InputKind::audio};
    audio.output = Recipe::Output::type(QStringLiteral("com.apple.m4a-audio"));
    // A resize other than the default shows that the mode and its number are carried for an audio
    // preset as well.
    audio.resize = Recipe::Resize::percent(50);
    audio.audio = AudioProfile{std::nullopt, 96, 22050, 2};
    cases.push_back({"audio", audio});

    Recipe scaled = Recipe::defaultRecipe();
    // One half is the one factor that comes back unchanged, since a draft stores no scale factor;
    // 0.25 would return as 0.5.
    scaled.resize = Recipe::Resize::scale(0.5);
    scaled.sourceTypes = QSet<QString>{QStringLiteral("public.camera-raw-image")};
    cases.push_back({"half-size raw", scaled});

    for (const auto &[label, recipe] : cases)
        EXPECT_EQ(draftOf(recipe).recipe(), recipe) << label;
}

// Loss on the way through a draft is accepted here, but only in the listed form. Everything else
// in the recipe must stay at its default, because whole recipes are compared.
TEST(DraftTest, RoundTripNormalisesWhatTheDraftCannotHold)
{
    // Both functions edit a fresh default recipe: source makes what is loaded into the draft,
    // expected makes what must come out. The label is printed when a case fails.
    struct Case
    {
        const char *label;
        std::function<void(Recipe &)> source;
        std::function<void(Recipe &)> expected;
    };
    // Manual quality is held between 1 and 100, so 150 returns as 100 and 0 as 1. Destinations
    // that the draft cannot express, asking or a fixed folder with an empty path, become the
    // source's own folder. Packaging as plain files is the same as no packaging and returns unset.
    const Case cases[] = {
        {"other source types", [](Recipe &r) { r.sourceTypes = QSet<QString>{QStringLiteral("public.tiff")}; },
         [](Recipe &r) { r.sourceTypes = std::nullopt; }},
        {"any scale is one half", [](Recipe &r) { r.resize = Recipe::Resize::scale(0.25); },
         [](Recipe &r) { r.resize = Recipe::Resize::scale(0.5); }},
        {"ask", [](Recipe &r) { r.destination = Recipe::Destination::ask(); },
         [](Recipe &r) { r.destination = Recipe::Destination::sameFolder(); }},
        {"fixed without a path", [](Recipe &r) { r.destination = Recipe::Destination::fixed("m", QString()); },
         [](Recipe &r) { r.destination = Recipe::Destination::sameFolder(); }},
        {"files packaging", [](Recipe &r) { r.packaging = Recipe::Packaging::files; },
         [](Recipe &r) { r.packaging = std::nullopt; }},
        {"quality above 100", [](Recipe &r) { r.quality = Recipe::Quality::manual(150); },
         [](Recipe &r) { r.quality = Recipe::Quality::manual(100); }},
        {"quality 0", [](Recipe &r) { r.quality = Recipe::Quality::manual(0); },
         [](Recipe &r) { r.quality = Recipe::Quality::manual(1); }},
        {"byte target on PNG", [](Recipe &r) {
             r.output = Recipe::Output::type(QStringLiteral("public.png"));
             // PNG allows no byte target, so the 1000 bytes give way to manual quality 80, the
             // draft's default.
             r.quality = Recipe::Quality::targetBytes(1000);
         },
         [](Recipe &r) {
             r.output = Recipe::Output::type(QStringLiteral("public.png"));
             r.quality = Recipe::Quality::manual(80);
         }},
        {"unnamed PDF profile of a PDF recipe", [](Recipe &r) {
             r.appliesTo = {InputKind::pdf};
             // A PDF preset shows its profile as a key, so the true flag cannot be held: the key
             // found is pdf.profile.email, and that stands for the same numbers with false.
             r.pdf = PDFProfile{144, 0.7, 2400, true};
         },
         [](Recipe &r) {
             r.appliesTo = {InputKind::pdf};
             r.pdf = PDFProfile{144, 0.7, 2400, false};
         }},
    };
    for (const Case &c : cases) {
        Recipe source = Recipe::defaultRecipe();
        c.source(source);
        Recipe expected = Recipe::defaultRecipe();
        c.expected(expected);
        EXPECT_EQ(draftOf(source).recipe(), expected) << c.label;
    }
}

// No single ranking gives these rows. PDF wins over video and video wins over image, yet image
// with PDF counts as image, because that is the pair a merging image preset applies to. An empty
// set falls back to image.
TEST(DraftTest, KindFollowsWhatTheRecipeAppliesTo)
{
    const std::pair<QSet<InputKind>, InputKind> cases[] = {
        {{InputKind::image}, InputKind::image},
        {{InputKind::image, InputKind::pdf}, InputKind::image},
        {{InputKind::image, InputKind::video}, InputKind::video},
        {{InputKind::pdf, InputKind::video}, InputKind::pdf},
        {{InputKind::audio}, InputKind::audio},
        {{}, InputKind::image},
    };
    for (const auto &[appliesTo, kind] : cases)
        EXPECT_EQ(Draft::derivedKind(appliesTo), kind) << appliesTo.size();
}

// One draft goes through several switches in turn, and each is undone before the next begins, so
// the last line can compare the whole recipe with the source.
TEST(DraftTest, SwitchingKindAndModesBackKeepsTheValues)
{
    Recipe source = Recipe::defaultRecipe();
    source.appliesTo = {InputKind::image, InputKind::audio}; // an odd set the editor cannot show
    source.resize = Recipe::Resize::fit(640, 480);
    source.destination = Recipe::Destination::fixed("bm", QStringLiteral("/srv/out"));
    Draft draft = draftOf(source);
    // Checked first because the steps below return to audio as the kind that was loaded; image
    // with audio counts as audio.
    ASSERT_EQ(draft.kind, InputKind::audio);

    // A different kind narrows the recipe to that kind alone. Returning to the loaded kind brings
    // back the loaded set, image included, so the draft has to remember it.
    draft.kind = InputKind::video;
    EXPECT_EQ(draft.recipe().appliesTo, QSet<InputKind>{InputKind::video});
    draft.kind = InputKind::audio;
    EXPECT_EQ(draft.recipe().appliesTo, source.appliesTo);

    // Long edge and fit share the width field, so 640 becomes the long edge. The height of 480 is
    // ignored meanwhile but stays in its field for the return to fit.
    draft.resizeMode = Draft::ResizeMode::longEdge;
    EXPECT_EQ(draft.recipe().resize, Recipe::Resize::longEdge(640));
    draft.resizeMode = Draft::ResizeMode::fit;
    EXPECT_EQ(draft.recipe().resize, Recipe::Resize::fit(640, 480));

    // The source had a fixed folder and no mirror name, so the name used here is the draft's
    // default.
    draft.destinationMode = Draft::DestinationMode::mirror;
    EXPECT_EQ(draft.recipe().destination, Recipe::Destination::mirror(QStringLiteral("Tamble")));
    draft.destinationMode = Draft::DestinationMode::fixed;
    // The comparison covers the stored bytes as well as the path; both outlast the detour through
    // mirror.
    EXPECT_EQ(draft.recipe().destination, source.destination);
    EXPECT_EQ(draft.recipe(), source);
}

// Images merged into a PDF take PDFs too; without the merge the preset is for images only again,
// or it would start rewriting every PDF it meets with the profile it merged with.
TEST(DraftTest, TurningTheMergeOffLeavesAnImagePresetForImagesOnly)
{
    Recipe merged = Recipe::defaultRecipe();
    merged.appliesTo = {InputKind::image, InputKind::pdf};
    merged.merge = Recipe::Merge::allIntoOnePDF;
    merged.output = Recipe::Output::type(QStringLiteral("com.adobe.pdf"));
    // The numbers of pdf.profile.print, so that the draft can hold them as a key and restore them
    // at the end.
    merged.pdf = PDFProfile{200, 0.85, 3200, false};
    Draft draft = draftOf(merged);
    ASSERT_EQ(draft.kind, InputKind::image);

    draft.merge = Recipe::Merge::perFile;
    // Turning the merge off has to change three things together: PDF leaves the input kinds, the
    // PDF profile goes, and the merge mode is per file.
    const Recipe unmerged = draft.recipe();
    EXPECT_EQ(unmerged.appliesTo, QSet<InputKind>{InputKind::image});
    EXPECT_EQ(unmerged.pdf, std::nullopt);
    EXPECT_EQ(unmerged.merge, Recipe::Merge::perFile);
    // Saved and opened again, it stays so.
    EXPECT_EQ(draftOf(unmerged).recipe(), unmerged);

    // This is still the first draft, not the reopened one. It kept its profile key while the merge
    // was off, so merging again yields PDF input and 200, 0.85, 3200 as before.
    draft.merge = Recipe::Merge::allIntoOnePDF;
    EXPECT_EQ(draft.recipe(), merged);
}

// The second draft differs from the first only in fields that its selected kind and modes ignore,
// so both must build the same recipe.
TEST(DraftTest, ValuesOfUnselectedModesDoNotReachTheRecipe)
{
    Draft a;
    Draft b;
    b.resizeHeight = 17;               // long edge has no height
    b.fixedFolderPath = QStringLiteral("/x"); // destination is mirror
    b.videoTier = VideoProfile::Tier::maximum; // an image preset has no video profile
    // Without a merge, an image preset has no PDF profile for this key to fill, and its JPEG
    // output needs no audio profile for the bitrate below.
    b.pdfProfileKey = QStringLiteral("pdf.profile.archive");
    b.audioBitrateKbps = 32;
    EXPECT_EQ(a.recipe(), b.recipe());
}

// Fields may hold numbers out of range while the user types; the limits apply when recipe() builds
// the result.
TEST(DraftTest, RecipeClampsAndRounds)
{
    // Each case edits a fresh default draft, and its check looks at the affected parts of the
    // recipe rather than at the whole.
    struct Case
    {
        const char *label;
        std::function<void(Draft &)> edit;
        std::function<bool(const Recipe &)> check;
    };
    // Percent and long edge both read resizeWidth: 250 is cut to 100 percent, and -5 is raised to
    // a long edge of 1. For fit, a height of 0 becomes 1 while the width stays 1920. An empty
    // mirror name falls back to the default name.
    const Case cases[] = {
        {"79.5 rounds up", [](Draft &d) { d.quality = 79.5; },
         [](const Recipe &r) { return r.quality == Recipe::Quality::manual(80); }},
        {"80.4 rounds down", [](Draft &d) { d.quality = 80.4; },
         [](const Recipe &r) { return r.quality == Recipe::Quality::manual(80); }},
        {"percent above 100", [](Draft &d) { d.resizeMode = Draft::ResizeMode::percent; d.resizeWidth = 250; },
         [](const Recipe &r) { return r.resize == Recipe::Resize::percent(100); }},
        {"fit with height 0", [](Draft &d) { d.resizeMode = Draft::ResizeMode::fit; d.resizeHeight = 0; },
         [](const Recipe &r) { return r.resize == Recipe::Resize::fit(1920, 1); }},
        {"negative long edge", [](Draft &d) { d.resizeWidth = -5; },
         [](const Recipe &r) { return r.resize == Recipe::Resize::longEdge(1); }},
        {"empty mirror name", [](Draft &d) { d.mirrorName.clear(); },
         [](const Recipe &r) { return r.destination == Recipe::Destination::mirror(QStringLiteral("Tamble")); }},
        {"fixed without a path", [](Draft &d) { d.destinationMode = Draft::DestinationMode::fixed; },
         [](const Recipe &r) { return r.destination == Recipe::Destination::sameFolder(); }},
        {"byte target for audio", [](Draft &d) {
             d.kind = InputKind::audio;
             d.outputIdentifier = QStringLiteral("com.apple.m4a-audio");
             // M4A takes a quality but no byte target, so the flag is ignored and the default
             // manual quality of 80 applies.
             d.usesTargetSize = true;
         },
         [](const Recipe &r) { return r.quality == Recipe::Quality::manual(80); }},
        {"byte target for merged PDF", [](Draft &d) {
             // The output identifier is still JPEG, which alone would allow a byte target. The
             // merge overrules it, because what gets written is a PDF.
             d.merge = Recipe::Merge::allIntoOnePDF;
             d.usesTargetSize = true;
         },
         [](const Recipe &r) {
             // Merging also adds PDF to the input kinds and fills in the profile of the default
             // key, pdf.profile.email.
             return r.quality == Recipe::Quality::manual(80)
                    && r.appliesTo == QSet<InputKind>{InputKind::image, InputKind::pdf}
                    && r.pdf == PDFProfile{144, 0.7, 2400, false};
         }},
        {"byte target for MP4", [](Draft &d) {
             d.kind = InputKind::video;
             d.outputIdentifier = QStringLiteral("public.mpeg-4");
             // The target is the draft's default of 18 MiB. The output also needs a video profile,
             // so one is built although none was loaded.
             d.usesTargetSize = true;
         },
         [](const Recipe &r) { return r.quality == Recipe::Quality::targetBytes(18874368) && r.video.has_value(); }},
        {"merge only for images", [](Draft &d) {
             d.kind = InputKind::pdf;
             // The merge field keeps its value, but a PDF preset does not use it and the recipe
             // says per file.
             d.merge = Recipe::Merge::allIntoOnePDF;
         },
         [](const Recipe &r) { return r.merge == Recipe::Merge::perFile; }},
    };
    for (const Case &c : cases) {
        Draft draft;
        c.edit(draft);
        EXPECT_TRUE(c.check(draft.recipe())) << c.label;
    }
}

TEST(DraftTest, ProfilesAreBuiltOnlyWhereTheOutputNeedsThem)
{
    // A video preset without profiles that writes sound gains an audio profile of the draft's bitrate.
    Draft sound = draftOf(videoRecipe(QStringLiteral("com.apple.m4a-audio")));
    const Recipe soundRecipe = sound.recipe();
    // 192 is the draft's default audio bitrate. The other three fields stay unset, as the loaded
    // recipe gave no values for them.
    EXPECT_EQ(soundRecipe.audio, (AudioProfile{std::nullopt, 192, std::nullopt, std::nullopt}));
    EXPECT_FALSE(soundRecipe.video);

    // A GIF's frame rate and length survive an edit of the tier.
    Recipe gif = videoRecipe(QStringLiteral("com.compuserve.gif"));
    gif.video = VideoProfile{std::nullopt, VideoProfile::Tier::balanced, std::nullopt, VideoProfile::AudioMode::keep, 128, 12, 5};
    Draft gifDraft = draftOf(gif);
    // The editor changes the tier alone, so the new profile has to take its GIF values from the
    // loaded one instead of from defaults.
    gifDraft.videoTier = VideoProfile::Tier::high;
    const std::optional<VideoProfile> video = gifDraft.recipe().video;
    // Stops the test here if there is no profile, because the lines below dereference the
    // optional.
    ASSERT_TRUE(video);
    EXPECT_EQ(video->tier, VideoProfile::Tier::high);
    EXPECT_EQ(video->gifFramesPerSecond, 12);
    EXPECT_EQ(video->gifMaximumSeconds, 5);

    // A still frame of a video preset without a profile needs none.
    EXPECT_FALSE(draftOf(videoRecipe(QStringLiteral("public.png"))).recipe().video);
}

// A key is found by exact numbers, and a profile that matches none gets pdf.profile.email. So
// 0.9500001 in place of 0.95 is no longer the archive profile. The row with the flag set to true
// gives the email key whether by match or by fallback.
TEST(DraftTest, PDFProfileKeys)
{
    Recipe pdf = Recipe::defaultRecipe();
    pdf.appliesTo = {InputKind::pdf};
    const std::pair<PDFProfile, const char *> cases[] = {
        {{96, 0.5, 1600, false}, "pdf.profile.screen"},
        {{144, 0.7, 2400, false}, "pdf.profile.email"},
        {{200, 0.85, 3200, false}, "pdf.profile.print"},
        {{300, 0.95, 0, false}, "pdf.profile.archive"},
        {{144, 0.7, 2400, true}, "pdf.profile.email"},
        {{300, 0.9500001, 0, false}, "pdf.profile.email"},
    };
    for (const auto &[profile, key] : cases) {
        pdf.pdf = profile;
        EXPECT_EQ(draftOf(pdf).pdfProfileKey, QString::fromLatin1(key)) << key;
    }
    EXPECT_EQ(Draft::pdfProfile(QStringLiteral("pdf.profile.print")), (PDFProfile{200, 0.85, 3200, false}));
    // An unknown key gives the numbers of the email profile, the same fallback as in the other
    // direction.
    EXPECT_EQ(Draft::pdfProfile(QStringLiteral("nonsense")), (PDFProfile{144, 0.7, 2400, false}));
}

// When a set holds several known types, raw wins over HEIC and HEIC over PNG. An empty set means
// the same as no set, and a set without a known type, such as TIFF alone, also counts as any.
TEST(DraftTest, SourceFilters)
{
    using SF = Draft::SourceFilter;
    const std::pair<std::optional<QSet<QString>>, SF> cases[] = {
        {std::nullopt, SF::any},
        {QSet<QString>{}, SF::any},
        {QSet<QString>{QStringLiteral("public.png"), QStringLiteral("public.camera-raw-image")}, SF::raw},
        {QSet<QString>{QStringLiteral("public.png"), QStringLiteral("public.heic")}, SF::heic},
        {QSet<QString>{QStringLiteral("public.png")}, SF::png},
        {QSet<QString>{QStringLiteral("public.tiff")}, SF::any},
    };
    for (const auto &[types, filter] : cases)
        EXPECT_EQ(Draft::sourceFilterFor(types), filter) << name(filter).toStdString();
    // Covers each filter value: the types written for a filter must lead back to that filter, or a
    // saved preset would reopen with another one.
    for (SF filter : allCases<SF>())
        EXPECT_EQ(Draft::sourceFilterFor(Draft::sourceTypesFor(filter)), filter) << name(filter).toStdString();
    EXPECT_EQ(fromName<SF>(u"heic"), SF::heic);
    // A recipe can hold a scale, but no resize mode of the draft goes by that name, so the lookup
    // finds nothing.
    EXPECT_FALSE(fromName<Draft::ResizeMode>(u"scale"));
}

// The answers depend on kind, output and merge together. JPEG takes a quality from an image
// preset, but not when merging and not for PDF pages.
TEST(DraftTest, OutputPredicates)
{
    struct Case
    {
        InputKind kind;
        const char *output;
        Recipe::Merge merge;
        // Wherever a row allows a byte target it takes a quality too, but not the reverse: a HEIC
        // still from a video has a quality and no target.
        bool takesQuality, allowsTarget, audioOutput, videoToImage, rendersPages;
    };
    const auto per = Recipe::Merge::perFile;
    // A GIF made from a video counts as an image, and FLAC and WAV count as sound without a
    // quality. An output that does not belong to the kind, such as M4A for images, or an unknown
    // type answers false throughout.
    const Case cases[] = {
        {InputKind::image, "public.jpeg", per, true, true, false, false, false},
        {InputKind::image, "tamble.keepSource", per, true, true, false, false, false},
        {InputKind::image, "public.png", per, false, false, false, false, false},
        {InputKind::image, "org.webmproject.webp", per, true, true, false, false, false},
        {InputKind::image, "com.example.unknown", per, false, false, false, false, false},
        {InputKind::image, "public.jpeg", Recipe::Merge::allIntoOnePDF, false, false, false, false, false},
        {InputKind::pdf, "tamble.keepSource", per, false, false, false, false, false},
        {InputKind::pdf, "com.adobe.pdf", per, false, false, false, false, false},
        {InputKind::pdf, "public.jpeg", per, false, false, false, false, true},
        {InputKind::video, "public.mpeg-4", per, true, true, false, false, false},
        {InputKind::video, "com.compuserve.gif", per, false, false, false, true, false},
        {InputKind::video, "public.heic", per, true, false, false, true, false},
        {InputKind::video, "com.apple.m4a-audio", per, true, false, true, false, false},
        {InputKind::video, "org.xiph.flac", per, false, false, true, false, false},
        {InputKind::audio, "com.apple.m4a-audio", per, true, false, true, false, false},
        {InputKind::audio, "com.microsoft.waveform-audio", per, false, false, true, false, false},
        {InputKind::image, "com.apple.m4a-audio", per, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        Draft draft;
        draft.kind = c.kind;
        draft.outputIdentifier = QString::fromLatin1(c.output);
        draft.merge = c.merge;
        const std::string label = name(c.kind).toStdString() + " " + c.output;
        EXPECT_EQ(draft.outputTakesQuality(), c.takesQuality) << label;
        EXPECT_EQ(draft.allowsTargetSize(), c.allowsTarget) << label;
        EXPECT_EQ(draft.isAudioOutput(), c.audioOutput) << label;
        EXPECT_EQ(draft.isVideoToImage(), c.videoToImage) << label;
        EXPECT_EQ(draft.rendersPDFPages(), c.rendersPages) << label;
    }
}

} // namespace
