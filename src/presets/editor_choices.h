#pragma once

#include "presets/draft.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace Tamble {

// One entry of a dropdown of the recipe editor.
template <typename T>
struct EditorOption
{
    T value;
    QString title;
    std::optional<QString> symbol;

    bool operator==(const EditorOption &) const = default;
};

// The choices and small texts the recipe editor shows for a draft. Every list is built afresh on
// each call with its titles in the current user-interface language, so a language switch needs no
// rebuild.
namespace EditorChoices {

// Output identifiers offered for a kind (the keep-source marker first for images and PDFs).
QList<EditorOption<QString>> formatChoices(InputKind kind);
// The video codecs: copy the source's first, then H.264, HEVC and ProRes where an encoder exists.
QList<EditorOption<std::optional<QString>>> videoCodecOptions(const QSet<QString> &installedEncoders);
// The same, titled by the editor's own name of a codec where the catalogs have one.
QList<EditorOption<std::optional<QString>>> codecChoices();
QList<EditorOption<std::optional<QString>>> codecChoices(const QSet<QString> &installedEncoders);
QList<EditorOption<QString>> pdfProfileOptions();
QList<EditorOption<qint64>> targetSizeOptions();
QList<EditorOption<VideoProfile::Tier>> videoTierOptions();
QList<EditorOption<std::optional<int>>> frameRateOptions();
QList<EditorOption<VideoProfile::AudioMode>> audioTrackOptions();
QList<std::pair<ConvertRecipe::Metadata, QString>> metadataOptions();
QList<std::pair<ConvertRecipe::Conflict, QString>> conflictOptions();

// The word under the quality slider: low, medium, high, maximum.
QString qualityLabel(const Draft &draft);
// The footnote under the conflict choice; none unless the draft replaces originals.
std::optional<QString> conflictHint(const Draft &draft, bool keepsOriginals);
QString resizeWidthLabel(Draft::ResizeMode mode);
QString destinationLabel(Draft::DestinationMode mode);
// A sample output file name for the draft's naming template.
QString namingPreview(const Draft &draft);

// A localized title with a trailing parenthesised remark removed (ASCII or full-width).
QString withoutTrailingRemark(const QString &title);

} // namespace EditorChoices

} // namespace Tamble
