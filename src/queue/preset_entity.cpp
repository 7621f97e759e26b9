/*
 * Turns stored presets into plain value copies for the command line and resolves typed text to
 * them. `matching()` compares names first and falls back to `entities()` for an identifier.
 * `suggestedEntities()` joins the store's own list with what `formatPresets()` collects from the
 * same store.
 */
#include "queue/preset_entity.h"

#include "platform/uuid_text.h"
#include "recipes/format_targets.h"
#include "recipes/input_kinds.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "store/preset_store.h"

namespace Tamble {

PresetEntity::PresetEntity(const Preset &preset)
    : id(preset.id()), name(preset.name()), symbolName(preset.symbolName())
{
    if (PresetIdentity::classOf(preset.id()) != PresetIdentity::Class::formatTarget)
        return;
    const QSet<InputKind> kinds = preset.recipe().appliesTo;
    // A set has no order to rely on, so the kinds are walked in the order of `allCases` and the
    // first hit gives the title. A target that applies to several kinds thus gets the same title
    // every time; one that applies to none keeps it empty.
    for (InputKind kind : allCases<InputKind>()) {
        if (kinds.contains(kind)) {
            kindTitle = defaultPresetTitle(kind);
            return;
        }
    }
}

namespace PresetQuery {

QList<PresetEntity> entities(const QList<QUuid> &ids, PresetStore &store)
{
    QList<PresetEntity> out;
    for (const QUuid &id : ids) {
        if (const Preset *preset = store.preset(id))
            out.append(PresetEntity(*preset));
    }
    return out;
}

QList<Preset *> formatPresets(const QList<InputKind> &kinds, PresetStore &store)
{
    QList<Preset *> out;
    // A kind given twice adds its presets twice; nothing is filtered here.
    for (InputKind kind : kinds)
        out.append(store.formatPresets(kind));
    return out;
}

QList<PresetEntity> suggestedEntities(PresetStore &store)
{
    QList<PresetEntity> out;
    for (const Preset *preset : store.presets())
        out.append(PresetEntity(*preset));
    for (const Preset *preset : formatPresets(FormatTargets::kindsWithTargets(), store))
        out.append(PresetEntity(*preset));
    return out;
}

QList<PresetEntity> matching(const QString &nameOrID, PresetStore &store)
{
    QList<PresetEntity> named;
    // The format targets are listed only when one of them could carry the name: listing them
    // starts the image library (which image types it writes), which a video job never needs.
    QList<PresetEntity> candidates;
    if (FormatTargets::mayBeNamed(nameOrID))
        candidates = suggestedEntities(store);
    else {
        for (const Preset *preset : store.presets())
            candidates.append(PresetEntity(*preset));
    }
    // The comparison is exact, including case, and goes on after a hit so that presets sharing a
    // name are all returned.
    for (const PresetEntity &candidate : candidates) {
        if (candidate.name == nameOrID)
            named.append(candidate);
    }
    if (!named.isEmpty())
        return named;
    // Reached only without a name match, so a preset named like an identifier wins over the preset
    // having that identifier. An identifier unknown to the store gives an empty list, as does text
    // that is no identifier.
    if (const auto id = UuidText::fromText(nameOrID))
        return entities({*id}, store);
    return {};
}

} // namespace PresetQuery
} // namespace Tamble
