/*
 * Puts a recipe into localized words, either as a short label with an outcome or as a sentence
 * listing its settings. shortSummary joins the recipe's target label to outcomeText, while summary
 * has the locale join the phrases gathered by sentenceParts. Each phrase function looks at the
 * recipe alone and returns nothing when its setting isn't worth a mention, and sentenceParts drops
 * those gaps. Several of them stay silent because another has already covered the point, so their
 * conditions need to be changed together. The only shared state is the constant identifier sets,
 * which decide which wording fits an output.
 */
#include "recipes/recipe_summary.h"

#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "recipes/formatting.h"
#include "recipes/image_formats.h"
#include "recipes/input_kinds.h"

#include <algorithm>

namespace Tamble {

namespace OutputFamilies {

const QSet<QString> &videoContainers()
{
    // Built on the first call and kept for the rest of the program, so callers may hold on to the
    // reference. The sets below work the same way.
    static const QSet<QString> set{QStringLiteral("public.mpeg-4"), QStringLiteral("com.apple.quicktime-movie"),
                                   QStringLiteral("com.apple.m4v-video")};
    return set;
}

const QSet<QString> &audio()
{
    static const QSet<QString> set{QStringLiteral("com.apple.m4a-audio"), QStringLiteral("com.microsoft.waveform-audio"),
                                   QStringLiteral("public.aiff-audio"), QStringLiteral("com.apple.coreaudio-format"),
                                   QStringLiteral("org.xiph.flac")};
    return set;
}

const QSet<QString> &losslessAudio()
{
    // A subset of audio(): everything there except "com.apple.m4a-audio". A new lossless format
    // belongs in both sets, since outcomeText accepts an output through audio() and then uses this
    // set to leave out the bitrate.
    static const QSet<QString> set{QStringLiteral("com.microsoft.waveform-audio"), QStringLiteral("public.aiff-audio"),
                                   QStringLiteral("com.apple.coreaudio-format"), QStringLiteral("org.xiph.flac")};
    return set;
}

const QSet<QString> &lossyImage()
{
    // Decides whether a manual quality number is shown. A known output that is missing from this
    // set gets no number, and in outcomeText it can end up worded as lossless.
    static const QSet<QString> set{QStringLiteral("public.jpeg"), QStringLiteral("public.heic"),
                                   QStringLiteral("public.avif"), QStringLiteral("public.heics"),
                                   QStringLiteral("public.jpeg-2000"), QStringLiteral("org.webmproject.webp")};
    return set;
}

} // namespace OutputFamilies

namespace RecipeSummary {

namespace {

// The output's identifier when it names a type the program knows.
std::optional<QString> knownOutput(const ConvertRecipe &recipe)
{
    const std::optional<QString> identifier = recipe.output.typeIdentifier();
    // Stricter than outputIn, which only compares identifiers: the type must also resolve through
    // UTType. A recipe without an output identifier gives nullopt.
    if (!identifier || !UTType::fromIdentifier(*identifier))
        return std::nullopt;
    return identifier;
}

bool outputIn(const ConvertRecipe &recipe, const QSet<QString> &family)
{
    const std::optional<QString> identifier = recipe.output.typeIdentifier();
    return identifier && family.contains(*identifier);
}

// Null unless the quality is a byte target. The pointer leads into the recipe itself, so it must
// not outlive it.
const ConvertRecipe::Quality::TargetBytes *byteTarget(const ConvertRecipe &recipe)
{
    return std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value);
}

QString tierText(VideoProfile::Tier tier)
{
    // There is no default label, which lets the compiler warn when a new tier has no text. The
    // empty return covers a value outside the enumerators.
    switch (tier) {
    case VideoProfile::Tier::small:
        return localized("preset.editor.tier.small");
    case VideoProfile::Tier::balanced:
        return localized("preset.editor.tier.balanced");
    case VideoProfile::Tier::high:
        return localized("preset.editor.tier.high");
    case VideoProfile::Tier::maximum:
        return localized("preset.editor.tier.maximum");
    }
    return {};
}

// The named profile's title, else its resolution.
QString pdfProfileText(const PDFProfile &profile)
{
    // A profile that matches none of the named ones is described by its resolution alone, for
    // example "150 dpi"; its quality and other settings are not mentioned.
    if (const std::optional<QString> key = PDFPipeline::profileKey(profile))
        return TambleLocalizedBundle::localizedString(*key);
    return QString::number(profile.dpi) + QStringLiteral(" dpi");
}

} // namespace

InputKind derivedKind(const QSet<InputKind> &appliesTo)
{
    // The comparison is exact: {image, pdf} gives image, but {image, pdf, video} falls through to
    // the loop and gives pdf, which comes first there. An empty set ends up as image.
    if (appliesTo == QSet<InputKind>{InputKind::image, InputKind::pdf})
        return InputKind::image;
    for (InputKind kind : {InputKind::pdf, InputKind::video, InputKind::audio}) {
        if (appliesTo.contains(kind))
            return kind;
    }
    return InputKind::image;
}

QString typeLabel(const QString &identifier)
{
    const std::optional<UTType> type = UTType::fromIdentifier(identifier);
    return type ? imageTypeLabel(*type) : identifier;
}

// The checks run from the most specific to the most general and the first match wins, so their
// order is part of the result. A byte target, for example, hides any tier or bitrate.
std::optional<QString> outcomeText(const ConvertRecipe &recipe)
{
    if (const auto *target = byteTarget(recipe))
        return localized("summary.outcome.under %@", formatByteCount(target->bytes));
    const bool forVideo = recipe.appliesTo.contains(InputKind::video);
    // Without a codec and with a video container as output, the streams are described as copied.
    // videoPhrases uses the same test for its remux phrase.
    if (recipe.video && !recipe.video->codec && forVideo && outputIn(recipe, OutputFamilies::videoContainers()))
        return localized("summary.outcome.copy");
    // Stands before the knownOutput test because a PDF profile can be described even when the
    // recipe names no output type. Everything below needs a known one.
    if (recipe.pdf && recipe.appliesTo.contains(InputKind::pdf))
        return pdfProfileText(*recipe.pdf);
    const std::optional<QString> output = knownOutput(recipe);
    if (!output)
        return std::nullopt;
    // The output test lets a recipe that takes video but produces audio show its bitrate as well.
    // Lossless formats are left out and move on to the checks below, where FLAC from audio files
    // ends as "lossless".
    if (recipe.audio && (recipe.appliesTo.contains(InputKind::audio) || OutputFamilies::audio().contains(*output))
        && !OutputFamilies::losslessAudio().contains(*output))
        return localized("summary.audio.bitrate_short %lld", recipe.audio->bitrateKbps);
    if (recipe.video && forVideo)
        return tierText(recipe.video->tier);
    if (OutputFamilies::lossyImage().contains(*output)) {
        if (const auto *manual = std::get_if<ConvertRecipe::Quality::Manual>(&recipe.quality.value))
            return localized("summary.outcome.quality %lld", manual->value);
    }
    return localized("summary.outcome.lossless");
}

QString sourcePhrase(const ConvertRecipe &recipe)
{
    if (recipe.sourceTypes && !recipe.sourceTypes->isEmpty()) {
        QStringList labels;
        // Unknown identifiers are skipped here, not shown raw as typeLabel would do. If none is
        // known, the general word for images stands in, so the phrase is never blank.
        for (const QString &identifier : *recipe.sourceTypes) {
            if (const std::optional<UTType> type = UTType::fromIdentifier(identifier))
                labels << imageTypeLabel(*type);
        }
        if (labels.isEmpty())
            return localized("summary.source.images");
        // The set has no fixed order, so sorting keeps the wording stable: the labels HEIC and
        // AVIF always read "AVIF / HEIC".
        std::sort(labels.begin(), labels.end());
        return labels.join(QStringLiteral(" / "));
    }
    return summaryTitle(derivedKind(recipe.appliesTo));
}

std::optional<QString> qualityNumber(const ConvertRecipe &recipe)
{
    const auto *manual = std::get_if<ConvertRecipe::Quality::Manual>(&recipe.quality.value);
    const std::optional<QString> output = knownOutput(recipe);
    // All three conditions are needed: a manual level, a known output and a lossy image format. A
    // level stored with a lossless output is therefore not mentioned.
    if (!manual || !output || !OutputFamilies::lossyImage().contains(*output))
        return std::nullopt;
    return QString::number(manual->value);
}

QString conversionPhrase(const ConvertRecipe &recipe)
{
    // Merging with PDFs among the inputs replaces the whole convert phrase. pdfPhrase returns
    // nothing under the same condition, so the two tests must stay alike or the merge is mentioned
    // twice or not at all.
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF && recipe.appliesTo.contains(InputKind::pdf))
        return localized("summary.combine_pdf");
    // Takes the raw identifier instead of knownOutput, so an unknown output type still appears,
    // under its identifier, instead of reading as if the source type were kept.
    const std::optional<QString> identifier = recipe.output.typeIdentifier();
    const QString target = identifier ? typeLabel(*identifier) : localized("summary.output.keep_source");
    if (const std::optional<QString> quality = qualityNumber(recipe))
        return localized("summary.convert_quality %@ %@ %@", sourcePhrase(recipe), target, *quality);
    return localized("summary.convert %@ %@", sourcePhrase(recipe), target);
}

std::optional<QString> targetPhrase(const ConvertRecipe &recipe)
{
    if (const auto *target = byteTarget(recipe))
        return localized("summary.target %@", formatByteCount(target->bytes));
    return std::nullopt;
}

std::optional<QString> pdfPhrase(const ConvertRecipe &recipe)
{
    const bool forPDF = recipe.appliesTo.contains(InputKind::pdf);
    if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF) {
        // Merged with PDFs among the inputs, the conversion phrase says it already.
        if (forPDF)
            return std::nullopt;
        return localized("summary.merge_pdf");
    }
    const std::optional<QString> identifier = recipe.output.typeIdentifier();
    // Applies only when PDF is the sole input and the output is something else. It comes before
    // the profile check because the pages phrase then replaces the profile.
    if (recipe.appliesTo == QSet<InputKind>{InputKind::pdf} && identifier && *identifier != UTType::pdf().identifier())
        return localized("summary.pages");
    if (recipe.pdf && forPDF)
        return localized("summary.pdf %@", pdfProfileText(*recipe.pdf));
    return std::nullopt;
}

std::optional<QString> resizePhrase(const ConvertRecipe &recipe)
{
    // The else branch covers None, which needs no phrase. A new alternative would also land there
    // and go unmentioned.
    return std::visit(
        [](const auto &r) -> std::optional<QString> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ConvertRecipe::Resize::LongEdge>)
                return localized("summary.resize.long_edge %lld", r.pixels);
            else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Fit>)
                return localized("summary.resize.fit %lld %lld", r.width, r.height);
            else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Percent>)
                return localized("summary.resize.percent %lld", r.value);
            else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Scale>)
                return localized("summary.resize.retina");
            else
                return std::nullopt;
        },
        recipe.resize.value);
}

QStringList videoPhrases(const ConvertRecipe &recipe)
{
    QStringList out;
    if (!recipe.video || !recipe.appliesTo.contains(InputKind::video))
        return out;
    const VideoProfile &video = *recipe.video;
    // A copy has no tier to speak of, so the remux phrase takes its place. With a byte target the
    // tier is left out too, because targetPhrase already names the size.
    if (!video.codec && outputIn(recipe, OutputFamilies::videoContainers()))
        out << localized("summary.convert.remux");
    else if (!byteTarget(recipe))
        out << localized("summary.tier %@", tierText(video.tier));
    // The phrase needs both numbers, so it is left out if either is unset.
    if (video.gifMaximumSeconds && video.gifFramesPerSecond)
        out << localized("summary.gif %lld %lld", *video.gifMaximumSeconds, *video.gifFramesPerSecond);
    if (video.frameRateCap)
        out << localized("summary.frame_rate %lld", *video.frameRateCap);
    // Any audio mode other than these two adds nothing to the sentence.
    if (video.audio == VideoProfile::AudioMode::reencode)
        out << localized("summary.audio.reencode %lld", video.audioBitrateKbps);
    else if (video.audio == VideoProfile::AudioMode::drop)
        out << localized("summary.audio.remove");
    return out;
}

QStringList audioPhrases(const ConvertRecipe &recipe)
{
    QStringList out;
    // Narrower than outcomeText, which also accepts an audio output: here audio has to be among
    // the inputs.
    if (!recipe.audio || !recipe.appliesTo.contains(InputKind::audio))
        return out;
    if (!outputIn(recipe, OutputFamilies::losslessAudio()))
        out << localized("summary.audio.bitrate %lld", recipe.audio->bitrateKbps);
    // Comparing the optional directly with 1 is false when no channel count is set, so only an
    // explicit mono is mentioned.
    if (recipe.audio->channels == 1)
        out << localized("summary.audio.mono");
    return out;
}

std::optional<QString> metadataPhrase(const ConvertRecipe &recipe)
{
    switch (recipe.metadata) {
    case ConvertRecipe::Metadata::stripLocation:
        return localized("summary.metadata.strip_location");
    case ConvertRecipe::Metadata::stripAll:
        return localized("summary.metadata.strip_all");
    case ConvertRecipe::Metadata::keepAll:
        break;
    }
    return std::nullopt;
}

std::optional<QString> colorPhrase(const ConvertRecipe &recipe)
{
    // The same sRGB policy has two wordings: video recipes are described by the dynamic range they
    // end up with, the others by colour space.
    if (recipe.color != ConvertRecipe::ColorPolicy::srgb)
        return std::nullopt;
    if (derivedKind(recipe.appliesTo) == InputKind::video)
        return localized("summary.hdr.sdr");
    return localized("summary.color.srgb");
}

QString destinationPhrase(const ConvertRecipe &recipe)
{
    if (const auto *mirror = std::get_if<ConvertRecipe::Destination::Mirror>(&recipe.destination.value))
        return localized("summary.destination.mirror %@", mirror->subfolderName);
    if (const auto *fixed = std::get_if<ConvertRecipe::Destination::Fixed>(&recipe.destination.value)) {
        QString path = fixed->path;
        // A trailing slash would leave the last section empty, so "/data/out/" is first cut to
        // "/data/out" and then shown as "out". Only the folder name is used, not the full path.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return localized("summary.destination.fixed %@", path.section(u'/', -1));
    }
    return localized("summary.destination.same_folder");
}

QStringList sentenceParts(const ConvertRecipe &recipe)
{
    // The order of these calls is the order of the sentence. The conversion and the destination
    // are always present, so the list never has fewer than two parts.
    QStringList parts{conversionPhrase(recipe)};
    auto add = [&parts](const std::optional<QString> &phrase) {
        if (phrase)
            parts << *phrase;
    };
    add(targetPhrase(recipe));
    add(pdfPhrase(recipe));
    add(resizePhrase(recipe));
    parts << videoPhrases(recipe) << audioPhrases(recipe);
    add(metadataPhrase(recipe));
    add(colorPhrase(recipe));
    parts << destinationPhrase(recipe);
    if (recipe.packaging == ConvertRecipe::Packaging::zip)
        parts << localized("summary.zip");
    return parts;
}

QString shortSummary(const ConvertRecipe &recipe)
{
    const QString label = recipe.targetLabel();
    // With no outcome, as for a recipe that keeps the source type and has no target or profile to
    // mention, the label stands alone without the dot.
    if (const std::optional<QString> outcome = outcomeText(recipe))
        return label + QStringLiteral(" \u00B7 ") + *outcome;
    return label;
}

QString summary(const ConvertRecipe &recipe, const QLocale &locale)
{
    return locale.createSeparatedList(sentenceParts(recipe));
}

} // namespace RecipeSummary

} // namespace Tamble
