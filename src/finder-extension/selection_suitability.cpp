/*
 * Narrows a list of preset entries to those that fit a set of file URLs. The work has two stages:
 * selectionTraits reduces the URLs to kinds and types, and suitablePresets filters the entries
 * against that result. The overloads taking URLs chain both stages, while a caller that already
 * holds traits, perhaps merged with SelectionTraits::add, can go straight to the last one. An
 * entry has to pass a kind test and a source type test, and in each test one matching file is
 * enough.
 */
#include "finder-extension/selection_suitability.h"

#include "finder-extension/image_source_types.h"
#include "shared/input_kind.h"
#include "shared/playable_media.h"

#include <QFileInfo>

namespace Tamble {
namespace {

// The first family that matches decides, so the order of the tests matters. An image type the
// decoders do not read falls through to no kind, just like a type outside the four families.
std::optional<InputKind> kindOf(const UTType &type, const SuitabilityTypes &types)
{
    if (type.conforms(UTType::pdf()))
        return InputKind::pdf;
    // A movie or sound the media side does not take gets no kind at all: it is not tried again as
    // something else.
    if (type.conforms(UTType::movie()) || type.conforms(UTType::video()))
        return isPlayableMedia(type, types.audiovisualTypeIdentifiers) ? std::optional(InputKind::video) : std::nullopt;
    if (type.conforms(UTType::audio()))
        return isPlayableMedia(type, types.audiovisualTypeIdentifiers) ? std::optional(InputKind::audio) : std::nullopt;
    if (type.conforms(UTType::image()) && isReadableImage(type, types.imageSourceTypeIdentifiers))
        return InputKind::image;
    return std::nullopt;
}

// Names that match no kind are dropped, so "pdf" beside an unknown name limits the entry to PDFs.
// If nothing is left, the entry counts as unlimited and passes.
bool passesKindTest(const PresetManifest::Entry &entry, const QSet<InputKind> &selectionKinds)
{
    QSet<InputKind> kinds;
    for (const QString &name : entry.kinds) {
        if (const auto kind = fromName<InputKind>(name))
            kinds.insert(*kind);
    }
    return kinds.isEmpty() || kinds.intersects(selectionKinds);
}

// An absent list and a list whose identifiers all fail to resolve both come back empty, which the
// callers read as "not limited".
QList<UTType> sourceTypesOf(const PresetManifest::Entry &entry)
{
    QList<UTType> sources;
    if (!entry.sourceTypes)
        return sources;
    for (const QString &identifier : *entry.sourceTypes) {
        if (const auto type = UTType::fromIdentifier(identifier))
            sources.append(*type);
    }
    return sources;
}

bool passesSourceTypeTest(const PresetManifest::Entry &entry, const QList<UTType> &selectionTypes)
{
    const QList<UTType> sources = sourceTypesOf(entry);
    if (sources.isEmpty())
        return true;
    for (const UTType &type : selectionTypes) {
        for (const UTType &source : sources) {
            if (type.conforms(source))
                return true;
        }
    }
    return false;
}

} // namespace

const SuitabilityTypes &SuitabilityTypes::process()
{
    // Built on the first call and kept until the program ends, so later changes to the lists are
    // not noticed. The Tamble:: prefix is needed: inside this struct the bare names would find its
    // data members instead of the functions.
    static const SuitabilityTypes types{Tamble::imageSourceTypeIdentifiers(), Tamble::audiovisualTypeIdentifiers()};
    return types;
}

QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const QList<QUrl> &selection)
{
    return suitablePresets(entries, selection, SuitabilityTypes::process());
}

QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const QList<QUrl> &selection,
                                             const SuitabilityTypes &types)
{
    return suitablePresets(entries, selectionTraits(selection, types));
}

// Types are appended without removing duplicates, which costs a few repeated checks but changes no
// result.
void SelectionTraits::add(const SelectionTraits &other)
{
    keepsEverything = keepsEverything || other.keepsEverything;
    kinds.unite(other.kinds);
    types.append(other.types);
}

SelectionTraits selectionTraits(const QList<QUrl> &selection, const SuitabilityTypes &types)
{
    SelectionTraits traits;
    for (const QUrl &url : selection) {
        const QString path = url.path(QUrl::FullyDecoded);
        // One such item settles the answer, so whatever was gathered from earlier URLs is dropped.
        if (path.endsWith(u'/'))
            return {true, {}, {}};
        // Only the last suffix counts: "a.tar.gz" is judged as "gz".
        const auto type = UTType::fromFilenameExtension(QFileInfo(path).suffix(), UTType::data());
        if (!type || type->isDynamic())
            return {true, {}, {}};
        // A file of known type but without a kind is skipped rather than ending the loop: a text
        // file beside a PNG leaves just the image traits. Kinds and types are filled together, so
        // one is empty exactly when the other is.
        if (const auto kind = kindOf(*type, types)) {
            traits.kinds.insert(*kind);
            traits.types.append(*type);
        }
    }
    return traits;
}

QList<PresetManifest::Entry> suitablePresets(const QList<PresetManifest::Entry> &entries, const SelectionTraits &traits)
{
    // Has to come before the test for empty kinds, because selectionTraits returns this flag with
    // no kinds at all.
    if (traits.keepsEverything)
        return entries;
    // Without this, entries limited neither by kind nor by source type would pass both tests
    // below. An empty selection ends here too.
    if (traits.kinds.isEmpty())
        return {};
    QList<PresetManifest::Entry> kept;
    for (const PresetManifest::Entry &entry : entries) {
        if (passesKindTest(entry, traits.kinds) && passesSourceTypeTest(entry, traits.types))
            kept.append(entry);
    }
    return kept;
}

bool takesSourceType(const PresetManifest::Entry &entry, const UTType &type)
{
    // Checks the source types alone; the entry's kinds play no part here.
    return passesSourceTypeTest(entry, {type});
}

bool hasSourceTypes(const PresetManifest::Entry &entry)
{
    return !sourceTypesOf(entry).isEmpty();
}

bool isReadableImage(const UTType &type, const QSet<QString> &imageIdentifiers)
{
    // A direct hit spares resolving the listed identifiers one by one; those that do not resolve
    // are skipped below.
    if (imageIdentifiers.contains(type.identifier()))
        return true;
    for (const QString &identifier : imageIdentifiers) {
        const auto readable = UTType::fromIdentifier(identifier);
        if (readable && type.conforms(*readable))
            return true;
    }
    return false;
}

} // namespace Tamble
