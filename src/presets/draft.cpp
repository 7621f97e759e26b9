/*
 * Flattens a recipe into plain editable fields and builds a recipe back from them. The constructor
 * unpacks the recipe's variants, derives the kind and saves in m_carried what the fields cannot
 * express. recipe() later combines the fields with m_carried, using the static mappers for source
 * types, resize, PDF profile and destination. The predicates over kind, output identifier and
 * merge mode decide which form of quality and which media profiles are written.
 */
#include "presets/draft.h"

#include "pipelines/pdf/pdf_pipeline.h"
#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"

#include <algorithm>
#include <cmath>

namespace Tamble {

namespace {

const QString &keepSourceMarker()
{
    static const QString marker = QString::fromLatin1(Draft::kKeepSourceMarker);
    return marker;
}

const QString &emailProfileKey()
{
    static const QString key = QStringLiteral("pdf.profile.email");
    return key;
}

bool isKnownType(const QString &identifier)
{
    return UTType::fromIdentifier(identifier).has_value();
}

} // namespace

const QSet<QString> &Draft::videoContainerOutputs() { return OutputFamilies::videoContainers(); }
const QSet<QString> &Draft::audioOutputs() { return OutputFamilies::audio(); }
const QSet<QString> &Draft::losslessAudioOutputs() { return OutputFamilies::losslessAudio(); }
const QSet<QString> &Draft::lossyImageOutputs() { return OutputFamilies::lossyImage(); }

InputKind Draft::derivedKind(const QSet<InputKind> &appliesTo)
{
    return RecipeSummary::derivedKind(appliesTo);
}

Draft::Draft(const Preset *preset)
{
    // A new draft unpacks the default recipe along the same path as a stored one, so that recipe,
    // not the member initialisers, decides fields such as resizeMode, metadata and conflict.
    const ConvertRecipe recipe = preset ? preset->recipe() : ConvertRecipe::defaultRecipe();
    if (preset) {
        name = preset->name();
        symbolName = preset->symbolName();
        m_editingID = preset->id();
        showsInFinderMenu = preset->showsInFinderMenu();
    } else {
        name = localized("preset.editor.new_name");
        symbolName = QStringLiteral("wand.and.stars");
    }

    sourceFilter = sourceFilterFor(recipe.sourceTypes);
    outputIdentifier = recipe.output.typeIdentifier().value_or(keepSourceMarker());

    // A recipe with a byte target holds no manual quality, so 80 is filled in. recipe() uses it if
    // the target is switched off or the output does not allow one.
    if (const auto *target = std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value)) {
        quality = 80;
        usesTargetSize = true;
        targetBytes = target->bytes;
    } else {
        // std::get throws if the variant holds anything but Manual, so a further quality
        // alternative needs its own branch above. The clamp turns 0 into 1 and 250 into 100.
        quality = std::clamp(std::get<ConvertRecipe::Quality::Manual>(recipe.quality.value).value, 1, 100);
    }

    // Fields that a mode has no use for keep their initial values: a long edge of 2560 sets
    // resizeWidth to 2560 and leaves resizeHeight at 1080, ready for a switch to fit.
    std::visit(
        [this](const auto &r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ConvertRecipe::Resize::LongEdge>) {
                resizeMode = ResizeMode::longEdge;
                resizeWidth = r.pixels;
            } else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Fit>) {
                resizeMode = ResizeMode::fit;
                resizeWidth = r.width;
                resizeHeight = r.height;
            } else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Percent>) {
                resizeMode = ResizeMode::percent;
                resizeWidth = r.value;
            } else if constexpr (std::is_same_v<R, ConvertRecipe::Resize::Scale>) {
                resizeMode = ResizeMode::retina;
            } else {
                resizeMode = ResizeMode::none;
            }
        },
        recipe.resize.value);

    metadata = recipe.metadata;
    preserveFileDates = recipe.preserveFileDates;
    conflict = recipe.conflict;
    nameTemplate = recipe.nameTemplate;
    merge = recipe.merge;
    convertToSRGB = recipe.color == ConvertRecipe::ColorPolicy::srgb;
    zipOutputs = recipe.packaging == ConvertRecipe::Packaging::zip;

    const UnpackedDestination unpacked(recipe.destination);
    destinationMode = unpacked.mode;
    mirrorName = unpacked.mirrorName;
    fixedFolderPath = unpacked.path;
    fixedFolderBookmark = unpacked.bookmark;

    kind = derivedKind(recipe.appliesTo);
    // A recipe without a PDF profile, or with one that has no key, selects the e-mail key.
    pdfProfileKey = recipe.pdf ? PDFPipeline::profileKey(*recipe.pdf).value_or(emailProfileKey()) : emailProfileKey();

    if (recipe.video) {
        videoCodec = recipe.video->codec;
        videoTier = recipe.video->tier;
        frameRateCap = recipe.video->frameRateCap;
        videoAudio = recipe.video->audio;
        videoAudioBitrateKbps = recipe.video->audioBitrateKbps;
    }
    if (recipe.audio)
        audioBitrateKbps = recipe.audio->bitrateKbps;

    // Has to follow the assignment of kind, because recipe() compares the two later to see whether
    // the user changed it. The initialiser is positional and follows the member order of Carried.
    m_carried = {recipe.appliesTo, kind, recipe.pdf, recipe.video, recipe.audio};
}

ConvertRecipe Draft::recipe() const
{
    ConvertRecipe out;
    // Merging images accepts PDFs as well. Otherwise an unchanged kind keeps the source recipe's
    // whole set, so {video, audio} edited as video stays {video, audio}, and a changed kind
    // narrows the set to that kind alone.
    const bool mergesIntoPDF = kind == InputKind::image && merge == ConvertRecipe::Merge::allIntoOnePDF;
    if (mergesIntoPDF)
        out.appliesTo = {InputKind::image, InputKind::pdf};
    else if (kind == m_carried.derivedKind)
        out.appliesTo = m_carried.appliesTo;
    else
        out.appliesTo = {kind};

    // An image preset that no longer merges takes no PDFs, nor the profile it rewrote them with.
    const bool mergeTurnedOff = kind == InputKind::image && !mergesIntoPDF && out.appliesTo.contains(InputKind::pdf);
    // A recipe for {image, pdf} is edited as image, so with merging switched off the carried set
    // still holds pdf. Taking it out leaves {image}.
    if (mergeTurnedOff) {
        out.appliesTo.remove(InputKind::pdf);
        out.appliesTo.insert(InputKind::image);
    }

    out.sourceTypes = sourceTypesFor(sourceFilter);
    out.output = outputIdentifier == keepSourceMarker() ? ConvertRecipe::Output::keepSource()
                                                        : ConvertRecipe::Output::type(outputIdentifier);
    // A byte target that the output cannot honour falls back to the manual quality.
    out.quality = usesTargetSize && allowsTargetSize() ? ConvertRecipe::Quality::targetBytes(targetBytes)
                                                       : ConvertRecipe::Quality::manual(int(std::lround(quality)));
    // The mapper reads just the dimensions its mode needs, so leftovers from another mode are
    // dropped here.
    out.resize = resize(resizeMode, resizeWidth, resizeHeight);
    out.metadata = metadata;
    out.preserveFileDates = preserveFileDates;
    out.conflict = conflict;
    out.nameTemplate = nameTemplate;
    out.color = convertToSRGB ? ConvertRecipe::ColorPolicy::srgb : ConvertRecipe::ColorPolicy::keep;
    out.destination = destination(destinationMode, mirrorName, fixedFolderPath, fixedFolderBookmark);
    // The merge field survives a change of kind, but it is written for images alone.
    out.merge = kind == InputKind::image ? merge : ConvertRecipe::Merge::perFile;
    // The chosen profile is written for PDF input and for merged images, and none once merging is
    // turned off. In the remaining cases the source recipe's profile passes through untouched.
    out.pdf = kind == InputKind::pdf || mergesIntoPDF ? std::optional(pdfProfile(pdfProfileKey))
              : mergeTurnedOff                          ? std::nullopt
                                                        : m_carried.pdf;

    if (usesVideoProfile()) {
        VideoProfile video;
        video.codec = videoCodec;
        video.tier = videoTier;
        video.frameRateCap = frameRateCap;
        video.audio = videoAudio;
        video.audioBitrateKbps = videoAudioBitrateKbps;
        // The two GIF settings have no field in the draft, so they are copied from the source
        // recipe. Without a carried profile they keep VideoProfile's defaults.
        if (m_carried.video) {
            video.gifFramesPerSecond = m_carried.video->gifFramesPerSecond;
            video.gifMaximumSeconds = m_carried.video->gifMaximumSeconds;
        }
        out.video = video;
    }
    if (usesAudioProfile()) {
        AudioProfile audio;
        // Codec, sample rate and channels are likewise carried over, while the bitrate comes from
        // the draft's own field.
        if (m_carried.audio) {
            audio.codec = m_carried.audio->codec;
            audio.sampleRate = m_carried.audio->sampleRate;
            audio.channels = m_carried.audio->channels;
        }
        audio.bitrateKbps = audioBitrateKbps;
        out.audio = audio;
    }
    if (zipOutputs)
        out.packaging = ConvertRecipe::Packaging::zip;
    return out;
}

PresetStore::Edit Draft::storeEdit() const
{
    // Positional, so the order has to match the members of PresetStore::Edit.
    return {name, symbolName, showsInFinderMenu, recipe()};
}

bool Draft::isAudioOutput() const
{
    // Nothing in this struct resets outputIdentifier when kind changes, so the kind is checked
    // along with the identifier.
    return (kind == InputKind::video || kind == InputKind::audio) && audioOutputs().contains(outputIdentifier);
}

bool Draft::isVideoToImage() const
{
    // Whatever is neither a container nor audio counts as an image here, the keep-source marker
    // included.
    return kind == InputKind::video && !videoContainerOutputs().contains(outputIdentifier)
           && !audioOutputs().contains(outputIdentifier);
}

bool Draft::rendersPDFPages() const
{
    return kind == InputKind::pdf && outputIdentifier != keepSourceMarker()
           && outputIdentifier != UTType::pdf().identifier();
}

bool Draft::imageOutputTakesQuality() const
{
    // With the marker the output format depends on each source, so quality stays available.
    if (outputIdentifier == keepSourceMarker())
        return true;
    return isKnownType(outputIdentifier) && lossyImageOutputs().contains(outputIdentifier);
}

bool Draft::outputTakesQuality() const
{
    switch (kind) {
    case InputKind::image:
        // Images merged into one PDF are governed by the PDF profile that recipe() attaches, not
        // by the quality value.
        return merge != ConvertRecipe::Merge::allIntoOnePDF && imageOutputTakesQuality();
    case InputKind::pdf:
        return false;
    case InputKind::video:
        if (videoContainerOutputs().contains(outputIdentifier))
            return true;
        if (audioOutputs().contains(outputIdentifier))
            return !losslessAudioOutputs().contains(outputIdentifier);
        // A still frame or a GIF: the keep-source marker is no image type here.
        return outputIdentifier != keepSourceMarker() && imageOutputTakesQuality();
    case InputKind::audio:
        return !losslessAudioOutputs().contains(outputIdentifier);
    }
    // The switch has no default, so a compiler can warn when an InputKind is added. This line is
    // reached just for a value outside the enumerators.
    return false;
}

bool Draft::allowsTargetSize() const
{
    switch (kind) {
    case InputKind::video:
        return videoContainerOutputs().contains(outputIdentifier);
    case InputKind::image:
        // Stricter than outputTakesQuality(), which rules out just the merge into one PDF: a byte
        // target needs one output per file.
        return merge == ConvertRecipe::Merge::perFile && outputTakesQuality();
    case InputKind::pdf:
    case InputKind::audio:
        return false;
    }
    return false;
}

bool Draft::usesVideoProfile() const
{
    // A carried profile is enough by itself, so a change of kind or output does not drop it on
    // save.
    return m_carried.video || (kind == InputKind::video && videoContainerOutputs().contains(outputIdentifier));
}

bool Draft::usesAudioProfile() const
{
    return m_carried.audio || isAudioOutput();
}

Draft::SourceFilter Draft::sourceFilterFor(const std::optional<QSet<QString>> &sourceTypes)
{
    // An empty set is treated like an absent one: no restriction.
    if (!sourceTypes || sourceTypes->isEmpty())
        return SourceFilter::any;
    // One matching member decides, and the order of the tests settles mixed sets: {public.heic,
    // public.png} becomes heic.
    if (sourceTypes->contains(QStringLiteral("public.camera-raw-image")))
        return SourceFilter::raw;
    if (sourceTypes->contains(QStringLiteral("public.heic")))
        return SourceFilter::heic;
    if (sourceTypes->contains(QStringLiteral("public.png")))
        return SourceFilter::png;
    return SourceFilter::any;
}

std::optional<QSet<QString>> Draft::sourceTypesFor(SourceFilter filter)
{
    switch (filter) {
    case SourceFilter::any:
        return std::nullopt;
    case SourceFilter::heic:
        // Both identifiers are written, and sourceFilterFor() recognises the pair by public.heic,
        // so the filter survives a save and reload.
        return QSet<QString>{QStringLiteral("public.heic"), QStringLiteral("public.heif")};
    case SourceFilter::raw:
        return QSet<QString>{QStringLiteral("public.camera-raw-image")};
    case SourceFilter::png:
        return QSet<QString>{QStringLiteral("public.png")};
    }
    return std::nullopt;
}

PDFProfile Draft::pdfProfile(const QString &key)
{
    for (const PDFPipeline::NamedProfile &row : PDFPipeline::namedProfiles) {
        if (key == QLatin1StringView(row.key))
            return row.profile;
    }
    // Reached when the key matches no row.
    return PDFProfile{144, 0.7, 2400, false};
}

ConvertRecipe::Resize Draft::resize(ResizeMode mode, int width, int height)
{
    // Out-of-range input is corrected here and not in the draft's fields: a long edge of 0 becomes
    // 1, a fit of -5 by 0 becomes 1 by 1, and 250 percent becomes 100.
    switch (mode) {
    case ResizeMode::none:
        return ConvertRecipe::Resize::none();
    case ResizeMode::longEdge:
        return ConvertRecipe::Resize::longEdge(std::max(width, 1));
    case ResizeMode::fit:
        return ConvertRecipe::Resize::fit(std::max(width, 1), std::max(height, 1));
    case ResizeMode::percent:
        return ConvertRecipe::Resize::percent(std::clamp(width, 1, 100));
    case ResizeMode::retina:
        return ConvertRecipe::Resize::scale(0.5);
    }
    return ConvertRecipe::Resize::none();
}

ConvertRecipe::Destination Draft::destination(DestinationMode mode, const QString &mirrorName, const QString &path,
                                              const QByteArray &bookmark)
{
    switch (mode) {
    case DestinationMode::sameFolder:
        return ConvertRecipe::Destination::sameFolder();
    case DestinationMode::mirror:
        // An empty name falls back to the same folder name that UnpackedDestination starts with.
        return ConvertRecipe::Destination::mirror(mirrorName.isEmpty() ? QStringLiteral("Tamble") : mirrorName);
    case DestinationMode::fixed:
        // A fixed destination without a folder would have nowhere to go.
        if (path.isEmpty())
            return ConvertRecipe::Destination::sameFolder();
        // The factory takes the bookmark first, the reverse of this method's parameter order.
        return ConvertRecipe::Destination::fixed(bookmark, path);
    }
    return ConvertRecipe::Destination::sameFolder();
}

// The mirror name is preset for every destination, so a draft that starts in another mode already
// has a folder name when it is switched to mirror.
UnpackedDestination::UnpackedDestination(const ConvertRecipe::Destination &destination)
    : mirrorName(QStringLiteral("Tamble"))
{
    if (const auto *mirror = std::get_if<ConvertRecipe::Destination::Mirror>(&destination.value)) {
        mode = Draft::DestinationMode::mirror;
        mirrorName = mirror->subfolderName;
    } else if (const auto *fixed = std::get_if<ConvertRecipe::Destination::Fixed>(&destination.value)) {
        mode = Draft::DestinationMode::fixed;
        path = fixed->path;
        bookmark = fixed->bookmark;
    } else {
        mode = Draft::DestinationMode::sameFolder;
    }
}

} // namespace Tamble
