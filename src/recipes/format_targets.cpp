/*
 * Builds the lists of ready-made conversion targets and the labels that recipes are shown under.
 * targets() hands each input kind to its own builder, which starts from baseRecipe(), changes what
 * that kind needs and takes the identifier from a fixed number, so a target keeps its identifier
 * from call to call. Image and PDF lists depend on the set of writable types, while video and
 * audio lists come from two constant tables. targetLabel() searches those tables the other way,
 * from container and codec to a name, and presetTargetTitle() builds on that label.
 */
#include "recipes/format_targets.h"

#include "platform/localization.h"
#include "recipes/fixed_identifier.h"
#include "recipes/image_formats.h"

#include <QHash>

namespace Tamble {
namespace FormatTargets {
namespace {

using Recipe = ConvertRecipe;

// These numbers end up in identifiers, so changing one gives that target a new identity. A type
// without a row reads as 0 through QHash::value, and several such types would share one
// identifier.
const QHash<QString, quint8> &imageNumbers()
{
    static const QHash<QString, quint8> numbers{
        {QStringLiteral("public.jpeg"), 1}, {QStringLiteral("public.png"), 2},
        {QStringLiteral("public.heic"), 3}, {QStringLiteral("public.avif"), 4},
        {QStringLiteral("public.tiff"), 5}, {QStringLiteral("com.compuserve.gif"), 6},
        {QStringLiteral("com.microsoft.bmp"), 7}, {QStringLiteral("org.webmproject.webp"), 8},
    };
    return numbers;
}

// Page targets reuse the image numbers moved up by 20: JPEG 1 becomes 21 and WebP 8 becomes 28.
// That keeps them clear of the PDF profiles (17 to 20) and the video rows (from 33).
const QHash<QString, quint8> &pagesAsNumbers()
{
    static const QHash<QString, quint8> numbers = [] {
        QHash<QString, quint8> out;
        for (auto it = imageNumbers().cbegin(); it != imageNumbers().cend(); ++it)
            out.insert(it.key(), quint8(it.value() + 20));
        return out;
    }();
    return numbers;
}

// The fields every catalogue recipe shares; each kind sets the rest.
Recipe baseRecipe(InputKind kind, Recipe::Output output, int quality)
{
    Recipe recipe;
    recipe.appliesTo = {kind};
    recipe.sourceTypes = std::nullopt;
    recipe.output = std::move(output);
    recipe.quality = Recipe::Quality::manual(quality);
    recipe.resize = Recipe::Resize::none();
    // Metadata, file dates and colour differ here from ConvertRecipe's own defaults (stripAll,
    // false, srgb), so dropping one of these lines would change the targets that do not set it
    // themselves.
    recipe.metadata = Recipe::Metadata::stripLocation;
    recipe.preserveFileDates = true;
    recipe.color = Recipe::ColorPolicy::keep;
    recipe.destination = Recipe::Destination::sameFolder();
    recipe.conflict = Recipe::Conflict::keepBoth;
    recipe.merge = Recipe::Merge::perFile;
    recipe.nameTemplate = QStringLiteral("{name}");
    // The optional sections start empty; a builder fills at most the one that belongs to its kind.
    recipe.pdf = std::nullopt;
    recipe.video = std::nullopt;
    recipe.audio = std::nullopt;
    recipe.packaging = std::nullopt;
    return recipe;
}

int defaultImageQuality(const UTType &type)
{
    return type == UTType::jpeg() || type == UTType::heic() || isLossyImageIdentifier(type.identifier()) ? 90 : 100;
}

QList<FormatTargetSpec> imageTargets(const QSet<QString> &writable)
{
    QList<FormatTargetSpec> out;
    // writableImageTypes() decides both which types are offered and their order.
    for (const UTType &type : writableImageTypes(writable)) {
        out.append({identifier(imageNumbers().value(type.identifier())), imageTypeLabel(type), QStringLiteral("photo"),
                    baseRecipe(InputKind::image, Recipe::Output::type(type.identifier()), defaultImageQuality(type))});
    }
    return out;
}

// Holds the translation key and not the text, so the static table below stays right when the
// interface language changes between calls.
struct PDFProfileRow
{
    quint8 number;
    const char *nameKey;
    PDFProfile profile;
};

QList<FormatTargetSpec> pdfTargets(const QSet<QString> &writable)
{
    // The profile values are positional: dpi, quality, longest image side, grayscale. The e-mail
    // row thus means 144 dpi, quality 0.7 and images up to 2400 pixels; the 0 in the archive row
    // means no cap.
    static const PDFProfileRow profiles[] = {
        {17, QT_TRID_NOOP("pdf.profile.screen"), {96, 0.5, 1600, false}},
        {18, QT_TRID_NOOP("pdf.profile.email"), {144, 0.7, 2400, false}},
        {19, QT_TRID_NOOP("pdf.profile.print"), {200, 0.85, 3200, false}},
        {20, QT_TRID_NOOP("pdf.profile.archive"), {300, 0.95, 0, false}},
    };
    QList<FormatTargetSpec> out;
    for (const PDFProfileRow &row : profiles) {
        // With no output type and PDF as the only kind, targetLabel() gives "PDF" for all four
        // rows; the spec's name is what tells them apart.
        Recipe recipe = baseRecipe(InputKind::pdf, Recipe::Output::keepSource(), 100);
        recipe.metadata = Recipe::Metadata::keepAll;
        recipe.pdf = row.profile;
        out.append({identifier(row.number), localized(row.nameKey), QStringLiteral("doc"), std::move(recipe)});
    }
    // A PDF's pages as images: only these four formats are offered.
    const UTType pageTypes[] = {UTType::jpeg(), UTType::png(), UTType::heic(), UTType::webP()};
    for (const UTType &type : pageTypes) {
        // WebP is offered even if the set lacks it, the other three only if it lists them. With
        // the four profiles, the PDF list therefore has five to eight entries.
        if (type != UTType::webP() && !writable.contains(type.identifier()))
            continue;
        Recipe recipe = baseRecipe(InputKind::pdf, Recipe::Output::type(type.identifier()), defaultImageQuality(type));
        recipe.metadata = Recipe::Metadata::stripAll;
        recipe.preserveFileDates = false;
        out.append({identifier(pagesAsNumbers().value(type.identifier())),
                    localized(QT_TRID_NOOP("preset.editor.pages_as %@"), imageTypeLabel(type)),
                    QStringLiteral("doc.richtext"), std::move(recipe)});
    }
    return out;
}

// The order of use matters less than the fallback: the GIF and still-frame rows of the video table
// are in neither set and get "photo", while its M4A row gets "waveform".
QString mediaSymbol(const QString &container)
{
    static const QSet<QString> film{QStringLiteral("public.mpeg-4"), QStringLiteral("com.apple.quicktime-movie"),
                                    QStringLiteral("com.apple.m4v-video")};
    static const QSet<QString> sound{QStringLiteral("com.apple.m4a-audio"), QStringLiteral("com.microsoft.waveform-audio"),
                                     QStringLiteral("public.aiff-audio"), QStringLiteral("com.apple.coreaudio-format"),
                                     QStringLiteral("org.xiph.flac")};
    if (film.contains(container))
        return QStringLiteral("film");
    if (sound.contains(container))
        return QStringLiteral("waveform");
    return QStringLiteral("photo");
}

QList<FormatTargetSpec> videoTargets()
{
    QList<FormatTargetSpec> out;
    for (const MediaTargetSpec &row : mediaTargets()) {
        Recipe recipe = baseRecipe(InputKind::video, Recipe::Output::type(row.container), 100);
        // Apart from the codec, these values equal VideoProfile's defaults; written out, they keep
        // the catalogue unchanged if those defaults move.
        VideoProfile video;
        video.codec = row.codec;
        video.tier = VideoProfile::Tier::balanced;
        video.frameRateCap = std::nullopt;
        video.audio = VideoProfile::AudioMode::keep;
        video.audioBitrateKbps = 128;
        video.gifFramesPerSecond = std::nullopt;
        video.gifMaximumSeconds = std::nullopt;
        recipe.video = video;
        out.append({identifier(row.discriminator), row.name, mediaSymbol(row.container), std::move(recipe)});
    }
    return out;
}

QList<FormatTargetSpec> soundTargets()
{
    QList<FormatTargetSpec> out;
    for (const MediaTargetSpec &row : audioTargets()) {
        Recipe recipe = baseRecipe(InputKind::audio, Recipe::Output::type(row.container), 100);
        AudioProfile audio;
        audio.codec = std::nullopt;
        // Not redundant: AudioProfile's own default is 256.
        audio.bitrateKbps = 192;
        audio.sampleRate = std::nullopt;
        audio.channels = std::nullopt;
        recipe.audio = audio;
        out.append({identifier(row.discriminator), row.name, QStringLiteral("waveform"), std::move(recipe)});
    }
    return out;
}

// A null codec becomes an absent one, not an empty string; mediaTargetName() compares optionals,
// and an empty string would not equal an absent codec.
MediaTargetSpec row(quint8 number, const char *name, const char *container, const char *codec = nullptr)
{
    return {number, QString::fromUtf8(name), QString::fromLatin1(container),
            codec ? std::optional<QString>(QString::fromLatin1(codec)) : std::nullopt};
}

} // namespace

// No two rows here share both container and codec, so each can be found again by
// mediaTargetName(). A new row needs its own pair as well as its own number.
const QList<MediaTargetSpec> &mediaTargets()
{
    static const QList<MediaTargetSpec> rows{
        row(33, "MP4", "public.mpeg-4"),
        row(34, "MOV", "com.apple.quicktime-movie"),
        row(35, "MP4 (H.264)", "public.mpeg-4", "avc1"),
        row(36, "MP4 (HEVC)", "public.mpeg-4", "hvc1"),
        row(37, "MOV (HEVC)", "com.apple.quicktime-movie", "hvc1"),
        row(38, "MOV (ProRes 422)", "com.apple.quicktime-movie", "apcn"),
        row(39, "M4A", "com.apple.m4a-audio"),
        row(40, "GIF", "com.compuserve.gif"),
        row(41, "JPG (frame)", "public.jpeg"),
    };
    return rows;
}

// The M4A row has the same container and absent codec as row 39 of the video table, which is
// searched first; both carry the same name, so the label does not depend on which one matches.
const QList<MediaTargetSpec> &audioTargets()
{
    static const QList<MediaTargetSpec> rows{
        row(49, "M4A", "com.apple.m4a-audio"),
        row(50, "WAV", "com.microsoft.waveform-audio"),
        row(51, "AIFF", "public.aiff-audio"),
        row(52, "FLAC", "org.xiph.flac"),
    };
    return rows;
}

// The input kind is not part of the identifier, so numbers must be unique across the whole
// catalogue: images 1 to 8, PDF profiles 17 to 20, pages 21 to 28, video 33 to 41, audio 49 to 52.
QUuid identifier(quint8 number)
{
    return FixedIdentifier::make(FixedIdentifier::Class::formatTarget, number);
}

QList<FormatTargetSpec> targets(InputKind kind, const QSet<QString> &writableImageIdentifiers)
{
    switch (kind) {
    case InputKind::image:
        return imageTargets(writableImageIdentifiers);
    case InputKind::pdf:
        return pdfTargets(writableImageIdentifiers);
    case InputKind::video:
        return videoTargets();
    case InputKind::audio:
        return soundTargets();
    }
    return {};
}

QList<FormatTargetSpec> targets(InputKind kind)
{
    return targets(kind, writableImageTypeIdentifiers());
}

QList<InputKind> kindsWithTargets()
{
    // PDF, video and audio have entries on any machine, so only the image kind can drop out.
    QList<InputKind> out;
    for (InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}) {
        if (!targets(kind).isEmpty())
            out.append(kind);
    }
    return out;
}

bool mayBeNamed(const QString &name)
{
    // The keys of imageNumbers() stand in for the writable types, so an image type added elsewhere
    // must get a number there before its name is recognised. Names are compared in the current
    // interface language.
    static const QSet<QString> everyImageType(imageNumbers().keyBegin(), imageNumbers().keyEnd());
    for (InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}) {
        for (const FormatTargetSpec &target : targets(kind, everyImageType)) {
            if (target.name == name)
                return true;
        }
    }
    return false;
}

// Both parts must match: "public.mpeg-4" with "hvc1" gives "MP4 (HEVC)", but with "apcn" gives
// none, and targetLabel() then falls back to the type's own label.
std::optional<QString> mediaTargetName(const QString &container, const std::optional<QString> &codec)
{
    for (const QList<MediaTargetSpec> *table : {&mediaTargets(), &audioTargets()}) {
        for (const MediaTargetSpec &spec : *table) {
            if (spec.container == container && spec.codec == codec)
                return spec.name;
        }
    }
    return std::nullopt;
}

} // namespace FormatTargets

QString ConvertRecipe::targetLabel() const
{
    // Merging wins over the output type, so this test has to come first.
    if (merge == Merge::allIntoOnePDF)
        return QStringLiteral("PDF");
    if (const auto identifier = output.typeIdentifier()) {
        // The media tables also list image containers. For a video recipe "public.jpeg" reads "JPG
        // (frame)"; for one limited to images or including PDFs it must take the image label
        // below.
        if (!appliesTo.contains(InputKind::pdf)
            && (appliesTo.contains(InputKind::video) || appliesTo.contains(InputKind::audio))) {
            // A recipe without video settings searches with an absent codec, which is how the
            // audio rows are stored.
            const std::optional<QString> codec = video ? video->codec : std::nullopt;
            if (const auto name = FormatTargets::mediaTargetName(*identifier, codec))
                return *name;
        }
        const auto type = UTType::fromIdentifier(*identifier);
        if (!type)
            return *identifier;
        return imageTypeLabel(*type);
    }
    // Exact equality: PDF together with another kind gets the general text.
    if (appliesTo == QSet<InputKind>{InputKind::pdf})
        return QStringLiteral("PDF");
    return localized(QT_TRID_NOOP("main.target.keep_source"));
}

QString presetTargetTitle(const QUuid &id, const QString &presetName, const ConvertRecipe &recipe)
{
    const QString label = recipe.targetLabel();
    const auto cls = FixedIdentifier::classOf(id);
    // An optional without a value equals neither class, so identifiers of other origin, like
    // factory presets, get the label with the preset's name.
    if (cls == FixedIdentifier::Class::formatTarget || cls == FixedIdentifier::Class::adHocTarget)
        return label;
    return localized(QT_TRID_NOOP("main.target.format_and_preset %@ %@"), label, presetName);
}

} // namespace Tamble
