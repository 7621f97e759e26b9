#pragma once

#include "platform/uniform_type.h"
#include "shared/input_kind.h"
#include "shared/preset_manifest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace Tamble {

// The type lists the suitability test consults, fetched once per process.
struct SuitabilityTypes
{
    QSet<QString> imageSourceTypeIdentifiers;
    QSet<QString> audiovisualTypeIdentifiers;

    static const SuitabilityTypes &process();
};

// The manifest entries that make sense for a selection, in manifest order. Only names are looked
// at, never contents, so it is cheap enough to run while the file manager waits: a folder (a URL
// whose path ends in a slash) or a file of unknown type anywhere in the selection keeps every
// entry, as only the program can judge it; a selection in which no file is an image, PDF, video
// or audio the program takes keeps none.
QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const QList<QUrl> &selection);
QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const QList<QUrl> &selection,
                                             const SuitabilityTypes &types);

// What of a selection the suitability test looks at: whether it keeps every entry (a folder or a
// file of unknown type), else the kinds of its files the program takes and their types. The
// traits of a selection are the union of its items' traits.
struct SelectionTraits
{
    bool keepsEverything = false;
    QSet<InputKind> kinds;
    QList<UTType> types;

    void add(const SelectionTraits &other);
};
SelectionTraits selectionTraits(const QList<QUrl> &selection, const SuitabilityTypes &types);
QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const SelectionTraits &traits);

// Whether an entry limited to source types takes a file of this type; true for an entry without
// known source types.
bool takesSourceType(const PresetManifest::Entry &entry, const UTType &type);
// Whether the entry names source types that narrow it at all.
bool hasSourceTypes(const PresetManifest::Entry &entry);

// Whether the program's decoders read images of this type: its identifier is listed, or it
// conforms to a listed type.
bool isReadableImage(const UTType &type, const QSet<QString> &imageIdentifiers);

} // namespace Tamble
