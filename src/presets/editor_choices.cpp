/*
 * Builds the option lists, labels, hints and name preview that a preset form shows, pairing values
 * a Draft can hold with localized text. Lists are assembled afresh on each call from the input
 * kind, the installed encoders or fixed rows. codecChoices() refines the titles from
 * videoCodecOptions(), and targetSizeOptions() cleans its titles through withoutTrailingRemark().
 * The labels and hints read a draft or one of its modes and change nothing.
 */
#include "presets/editor_choices.h"

#include "pipelines/media/media_facts.h"
#include "platform/localization.h"
#include "platform/uniform_type.h"
#include "recipes/format_targets.h"
#include "recipes/formatting.h"
#include "recipes/image_formats.h"
#include "recipes/naming_template.h"
#include "recipes/recipe_summary.h"

#include <QRegularExpression>

#include <cmath>

namespace Tamble::EditorChoices {

namespace {

// Looks the titles up when called, not when the rows are written. The keys arrive as variables,
// which is why callers wrap them in QT_TRID_NOOP: it lets the translation tools find them.
template <typename T>
QList<EditorOption<T>> titled(std::initializer_list<std::pair<T, const char *>> rows)
{
    QList<EditorOption<T>> out;
    for (const auto &[value, key] : rows)
        out.append({value, TambleLocalizedBundle::localizedString(key), std::nullopt});
    return out;
}

} // namespace

QList<EditorOption<QString>> formatChoices(InputKind kind)
{
    QList<EditorOption<QString>> out;
    const QString marker = QString::fromLatin1(Draft::kKeepSourceMarker);
    switch (kind) {
    case InputKind::image:
        out.append({marker, localized("preset.editor.keep_format"), std::nullopt});
        for (const UTType &type : writableImageTypes())
            out.append({type.identifier(), imageTypeLabel(type), std::nullopt});
        break;
    case InputKind::pdf:
        // For a PDF the marker means that it stays a PDF. The image types below it are the choices
        // for which Draft::rendersPDFPages() is true.
        out.append({marker, localized("preset.editor.keep_pdf"), std::nullopt});
        for (const UTType &type : writableImageTypes())
            out.append({type.identifier(), localized("preset.editor.pages_as %@", imageTypeLabel(type)), std::nullopt});
        break;
    case InputKind::video:
    case InputKind::audio: {
        // Several targets may share one output type, so the first one adds the row and later ones
        // are skipped, which keeps the order of the target list.
        QSet<QString> seen;
        for (const FormatTargetSpec &target : FormatTargets::targets(kind)) {
            const std::optional<QString> identifier = target.recipe.output.typeIdentifier();
            // A target that keeps the source's format has no identifier and gets no row, so these
            // two kinds offer no keep-source choice.
            if (!identifier || seen.contains(*identifier))
                continue;
            const std::optional<UTType> type = UTType::fromIdentifier(*identifier);
            if (!type)
                continue;
            seen.insert(*identifier);
            out.append({*identifier, imageTypeLabel(*type), std::nullopt});
        }
        break;
    }
    }
    return out;
}

QList<EditorOption<std::optional<QString>>> videoCodecOptions(const QSet<QString> &installedEncoders)
{
    // The first row has no value, which is how Draft::videoCodec says that the source's codec is
    // kept. It is offered whatever encoders are installed.
    QList<EditorOption<std::optional<QString>>> out{{std::nullopt, localized("preset.editor.codec.copy"), std::nullopt}};
    // The order of this list is the order shown, whatever the order of the set. With just hvc1
    // installed, the result is the copy row followed by hvc1.
    for (const char *code : {"avc1", "hvc1", "apcn"}) {
        const QString text = QString::fromLatin1(code);
        if (installedEncoders.contains(text))
            out.append({text, MediaFacts::videoCodecName(text), std::nullopt});
    }
    return out;
}

QList<EditorOption<std::optional<QString>>> codecChoices()
{
    return codecChoices(MediaFacts::installedVideoEncoders());
}

QList<EditorOption<std::optional<QString>>> codecChoices(const QSet<QString> &installedEncoders)
{
    QList<EditorOption<std::optional<QString>>> out = videoCodecOptions(installedEncoders);
    for (EditorOption<std::optional<QString>> &option : out) {
        // The copy row has no code to build a key from and keeps its title.
        if (!option.value)
            continue;
        const QString key = QStringLiteral("editor.codec.") + *option.value;
        const QString text = TambleLocalizedBundle::localizedString(key);
        // A lookup that returns the key itself is taken as having no translation. If
        // "editor.codec.hvc1" comes back unchanged, the title from videoCodecOptions() stays.
        if (text != key)
            option.title = text;
    }
    return out;
}

QList<EditorOption<QString>> pdfProfileOptions()
{
    QList<EditorOption<QString>> out;
    // Each key is both the stored value and the title's key. Draft::pdfProfile() looks it up among
    // the named profiles and falls back to the e-mail one, so a misspelt key would go unnoticed.
    for (const char *key : {"pdf.profile.screen", "pdf.profile.email", "pdf.profile.print", "pdf.profile.archive"})
        out.append({QString::fromLatin1(key), TambleLocalizedBundle::localizedString(key), std::nullopt});
    return out;
}

QString withoutTrailingRemark(const QString &title)
{
    // Matches a bracketed remark at the very end, in ASCII or full-width brackets, with the space
    // before it. "Mail (25 MB)" becomes "Mail", while "Mail (work) box" is unchanged.
    static const QRegularExpression remark(QStringLiteral("\\s*[(\uFF08][^)\uFF09]*[)\uFF09]$"));
    QString out = title;
    out.remove(remark);
    return out;
}

QList<EditorOption<qint64>> targetSizeOptions()
{
    // Sizes are multiples of 1'048'576 bytes: 15'728'640 is 15 of them. The second row equals the
    // initial Draft::targetBytes, so a fresh draft matches a listed choice.
    static constexpr std::pair<qint64, const char *> rows[] = {
        {15'728'640, QT_TRID_NOOP("preset.editor.target.whatsapp")},
        {18'874'368, QT_TRID_NOOP("preset.editor.target.gmail")},
        {14'680'064, QT_TRID_NOOP("preset.editor.target.outlook")},
        {20'971'520, QT_TRID_NOOP("preset.editor.target.discord")},
        {104'857'600, QT_TRID_NOOP("preset.editor.target.imessage")},
        {1'073'741'824, QT_TRID_NOOP("preset.editor.target.slack")},
    };
    QList<EditorOption<qint64>> out;
    for (const auto &[bytes, key] : rows) {
        // The title's own remark goes first, since the size added here comes from the row's byte
        // count and would otherwise follow a second pair of brackets.
        const QString title = withoutTrailingRemark(TambleLocalizedBundle::localizedString(key)) + QStringLiteral(" (")
                              + formatByteCount(bytes) + QStringLiteral(")");
        out.append({bytes, title, std::nullopt});
    }
    return out;
}

QList<EditorOption<VideoProfile::Tier>> videoTierOptions()
{
    using T = VideoProfile::Tier;
    return titled<T>({{T::small, QT_TRID_NOOP("preset.editor.tier.small")},
                      {T::balanced, QT_TRID_NOOP("preset.editor.tier.balanced")},
                      {T::high, QT_TRID_NOOP("preset.editor.tier.high")},
                      {T::maximum, QT_TRID_NOOP("preset.editor.tier.maximum")}});
}

QList<EditorOption<std::optional<int>>> frameRateOptions()
{
    // The rates are shown as they are in every language.
    return {{std::nullopt, localized("preset.editor.frame_rate.keep"), std::nullopt},
            {60, QStringLiteral("60 fps"), std::nullopt},
            {30, QStringLiteral("30 fps"), std::nullopt},
            {24, QStringLiteral("24 fps"), std::nullopt}};
}

QList<EditorOption<VideoProfile::AudioMode>> audioTrackOptions()
{
    using A = VideoProfile::AudioMode;
    return titled<A>({{A::keep, QT_TRID_NOOP("preset.editor.audio_track.keep")},
                      {A::reencode, QT_TRID_NOOP("preset.editor.audio_track.reencode")},
                      {A::drop, QT_TRID_NOOP("preset.editor.audio_track.drop")}});
}

QList<std::pair<ConvertRecipe::Metadata, QString>> metadataOptions()
{
    using M = ConvertRecipe::Metadata;
    return {{M::keepAll, localized("preset.editor.metadata.keep")},
            {M::stripLocation, localized("preset.editor.metadata.strip_location")},
            {M::stripAll, localized("preset.editor.metadata.strip_all")}};
}

QList<std::pair<ConvertRecipe::Conflict, QString>> conflictOptions()
{
    using C = ConvertRecipe::Conflict;
    return {{C::keepBoth, localized("preset.editor.conflict.keep_both")},
            {C::replaceOriginal, localized("preset.editor.conflict.replace")}};
}

QString qualityLabel(const Draft &draft)
{
    // Rounds as Draft::recipe() does, so the label fits the number that is saved: 39.4 becomes 39
    // and reads low, 39.5 becomes 40 and reads medium.
    const long rounded = std::lround(draft.quality);
    if (rounded <= 39)
        return localized("preset.editor.quality.low");
    if (rounded <= 74)
        return localized("preset.editor.quality.medium");
    if (rounded <= 94)
        return localized("preset.editor.quality.high");
    return localized("preset.editor.quality.max");
}

std::optional<QString> conflictHint(const Draft &draft, bool keepsOriginals)
{
    if (draft.conflict != ConvertRecipe::Conflict::replaceOriginal)
        return std::nullopt;
    // Tested after the conflict mode, so this hint replaces the usual one just when replacing was
    // chosen.
    if (keepsOriginals)
        return localized("editor.conflict.multi_output_hint");
    return localized("preset.editor.conflict.replace_hint");
}

QString resizeWidthLabel(Draft::ResizeMode mode)
{
    switch (mode) {
    case Draft::ResizeMode::fit:
        return localized("preset.editor.width");
    case Draft::ResizeMode::percent:
        return localized("preset.editor.percent");
    // Covers longEdge as well as none and retina, which have no width label of their own.
    default:
        return localized("preset.editor.long_edge");
    }
}

QString destinationLabel(Draft::DestinationMode mode)
{
    switch (mode) {
    case Draft::DestinationMode::sameFolder:
        return localized("preset.editor.destination.same");
    case Draft::DestinationMode::mirror:
        return localized("preset.editor.destination.mirror");
    case Draft::DestinationMode::fixed:
        return localized("preset.editor.destination.fixed");
    }
    return {};
}

QString namingPreview(const Draft &draft)
{
    std::optional<UTType> type;
    if (draft.outputIdentifier != QLatin1StringView(Draft::kKeepSourceMarker))
        type = UTType::fromIdentifier(draft.outputIdentifier);
    // Both the keep-source marker and an identifier that does not resolve end up here, so the
    // preview has a type to work with in either case.
    if (!type)
        type = UTType::jpeg();

    // A fixed sample file and date stand in for a real source, so the preview does not vary with
    // the clock or with files on disk.
    NamingContext context;
    context.sourceName = QStringLiteral("IMG_4021.HEIC");
    context.sourceDate = QDateTime::fromSecsSinceEpoch(1757000000, Qt::UTC);
    context.counter = 1;
    const bool resizes = draft.resizeMode != Draft::ResizeMode::none;
    context.pixelWidth = resizes ? draft.resizeWidth : 4032;
    context.pixelHeight = resizes ? draft.resizeHeight : 3024;
    context.formatName = imageTypeLabel(*type);
    context.presetName = draft.name;

    QString name = NamingTemplate{draft.nameTemplate}.render(context);
    // JPEG gets "jpg" directly instead of the type's preferred extension. A type with no extension
    // gets "dat", so the name does not end in a bare dot.
    QString extension = *type == UTType::jpeg() ? QStringLiteral("jpg") : type->preferredFilenameExtension();
    if (extension.isEmpty())
        extension = QStringLiteral("dat");
    return name + u'.' + extension;
}

} // namespace Tamble::EditorChoices
