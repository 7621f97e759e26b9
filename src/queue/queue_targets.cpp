// Groups of the queue and the presets each group converts to.
#include "queue/queue_model.h"

#include "store/preset_store.h"

#include <QPointer>

namespace Tamble {
namespace {

// Keeps the order of the presets, which carries over into the target list that gets stored.
QList<QUuid> idsOf(const QList<Preset *> &presets)
{
    QList<QUuid> ids;
    ids.reserve(presets.size());
    for (const Preset *preset : presets)
        ids.append(preset->id());
    return ids;
}

} // namespace

// Walks the items twice: first to find the groups and count them, then to copy each item into its
// group. Groups stand in the order their first item has in the queue, and the skipped group, if
// there is one, comes last. The result is a snapshot, so callers may change the model while going
// through it.
QList<QueueGroup> QueueModel::groups() const
{
    // The groups and their sizes come first, so that each group's list is made once at its full
    // size instead of growing (and moving every item it holds) as a large folder's items come in.
    QList<QueueGroup> convertible;
    // Gives a key's position in both `convertible` and `counts`, so the two lists must grow
    // together. Items of groups A, B, A give positions 0 and 1 and counts 2 and 1.
    QHash<QueueGroup::Key, qsizetype> index;
    QList<qsizetype> counts;
    qsizetype skippedCount = 0;
    for (const QueueItem &item : m_items) {
        if (!item.isPlannable) {
            ++skippedCount;
            continue;
        }
        const QueueGroup::Key key = QueueGroup::Key::convertible(item.unit, item.source.kind);
        if (const auto found = index.constFind(key); found != index.cend()) {
            ++counts[*found];
        } else {
            index.insert(key, convertible.size());
            // Only the stored choice goes in here, and it may be empty. The default for the kind
            // is filled in later by targetPresets().
            convertible.append(QueueGroup{key, m_groupTargets.value(key), {}});
            counts.append(1);
        }
    }
    for (qsizetype i = 0; i < convertible.size(); ++i)
        convertible[i].items.reserve(counts.at(i));
    std::optional<QueueGroup> skipped;
    if (skippedCount) {
        skipped = QueueGroup{QueueGroup::Key::skipped(), m_groupTargets.value(QueueGroup::Key::skipped()), {}};
        skipped->items.reserve(skippedCount);
    }
    for (const QueueItem &item : m_items) {
        // `skipped` holds a value whenever this branch is taken, because the first pass counted
        // the same item.
        if (!item.isPlannable)
            skipped->items.append(item);
        else
            convertible[index.value(QueueGroup::Key::convertible(item.unit, item.source.kind))].items.append(item);
    }
    if (skipped)
        convertible.append(std::move(*skipped));
    return convertible;
}

// The same keys in the same order as groups(), without copying any items.
QList<QueueGroup::Key> QueueModel::groupKeys() const
{
    QList<QueueGroup::Key> keys;
    QSet<QueueGroup::Key> seen;
    bool anySkipped = false;
    for (const QueueItem &item : m_items) {
        if (!item.isPlannable) {
            anySkipped = true;
            continue;
        }
        QueueGroup::Key key = QueueGroup::Key::convertible(item.unit, item.source.kind);
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(std::move(key));
        }
    }
    if (anySkipped)
        keys.append(QueueGroup::Key::skipped());
    return keys;
}

// Builds every group to hand out one, so each call costs a full walk of the queue. Empty when no
// item belongs to the key.
std::optional<QueueGroup> QueueModel::group(const QueueGroup::Key &key) const
{
    for (QueueGroup &candidate : groups()) {
        if (candidate.key == key)
            return std::move(candidate);
    }
    return std::nullopt;
}

// Ids the store does not know are dropped, so the result can be shorter than the input or empty.
QList<Preset *> QueueModel::resolvePresets(const QList<QUuid> &ids)
{
    QList<Preset *> presets;
    for (const QUuid &id : ids) {
        if (Preset *preset = m_store->preset(id))
            presets.append(preset);
    }
    return presets;
}

// The stored choice wins as long as one of its presets still resolves; otherwise the default for
// the kind stands in. The skipped group has no kind and so no default.
QList<Preset *> QueueModel::targetPresets(const QueueGroup &group)
{
    if (QList<Preset *> chosen = resolvePresets(group.targetIDs); !chosen.isEmpty())
        return chosen;
    const auto *convertible = group.key.convertibleKey();
    if (!convertible)
        return {};
    if (Preset *fallback = m_store->defaultPreset(convertible->kind))
        return {fallback};
    return {};
}

// Passes a group without items, since the lookup reads only the key and the target ids. This
// spares building all groups.
QList<Preset *> QueueModel::targetPresets(const QueueGroup::Key &key)
{
    return targetPresets(QueueGroup{key, m_groupTargets.value(key), {}});
}

QList<Preset *> QueueModel::targetIDs(const QueueItem &item)
{
    // An item's own override goes before its group's targets, but one in which no preset resolves
    // counts as no override.
    if (item.targetOverride) {
        if (QList<Preset *> own = resolvePresets(*item.targetOverride); !own.isEmpty())
            return own;
    }
    const QueueGroup::Key key = QueueGroup::Key::convertible(item.unit, item.source.kind);
    if (item.isPlannable)
        return targetPresets(key);
    // A skipped item gets targets only if the queue also holds a convertible item of the same unit
    // and kind. Without one it has none, not even the default.
    if (const auto found = group(key))
        return targetPresets(*found);
    return {};
}

// Works as a toggle: a preset that is already a target is taken off again. It starts from the
// targets in effect, so a default becomes part of the stored choice: with only default D in
// effect, adding P stores D, P, and adding P again stores D.
void QueueModel::addTarget(const QUuid &presetID, const QueueGroup::Key &key)
{
    if (m_phase.isRunning())
        return;
    QList<QUuid> ids = idsOf(targetPresets(key));
    if (!ids.contains(presetID)) {
        ids.append(presetID);
    } else if (ids.size() >= 2) {
        ids.removeOne(presetID);
    } else {
        return; // a group never loses its last target this way
    }
    setGroupTargets(key, ids);
    propagateMergeTargets(ids, key);
    scheduleReplan();
}

void QueueModel::replaceTarget(const QUuid &oldID, const QUuid &newID, const QueueGroup::Key &key)
{
    const auto found = group(key);
    if (!found)
        return;
    QList<QUuid> ids = idsOf(targetPresets(*found));
    // Replacing A by C in A, B, C first drops the later C and then gives C, B. Going backwards
    // keeps a removal from shifting entries not yet visited.
    if (const qsizetype at = ids.indexOf(oldID); at >= 0) {
        // The new target takes the old one's place; a second standing of it elsewhere goes.
        for (qsizetype i = ids.size() - 1; i >= 0; --i) {
            if (i != at && ids[i] == newID)
                ids.removeAt(i);
        }
        // The position is looked up again because a removal before it shifts it: in C, A the old A
        // moves from 1 to 0 once C is gone.
        ids[ids.indexOf(oldID)] = newID;
    } else if (!ids.contains(newID)) {
        ids.append(newID);
    }
    if (m_phase.isRunning() || ids.isEmpty())
        return;
    setGroupTargets(key, ids);
    propagateMergeTargets(ids, key);
    scheduleReplan();
}

// Carries presets that merge everything into one PDF over to the other groups of the same unit,
// where they apply to the kind, so that those files can go into the merge as well.
void QueueModel::propagateMergeTargets(const QList<QUuid> &ids, const QueueGroup::Key &key)
{
    const auto *source = key.convertibleKey();
    if (!source)
        return;
    QList<std::pair<QUuid, ConvertRecipe>> merging;
    for (Preset *preset : resolvePresets(ids)) {
        ConvertRecipe recipe = preset->recipe();
        if (recipe.merge == ConvertRecipe::Merge::allIntoOnePDF)
            merging.append({preset->id(), std::move(recipe)});
    }
    if (merging.isEmpty())
        return;
    for (const QueueGroup &other : groups()) {
        const auto *sibling = other.key.convertibleKey();
        if (!sibling || other.key == key || !(sibling->unit == source->unit))
            continue;
        for (const auto &[id, recipe] : std::as_const(merging)) {
            if (!recipe.appliesTo.contains(sibling->kind))
                continue;
            // Read afresh for each merging preset, so a second one builds on what the first has
            // just stored.
            QList<QUuid> current = m_groupTargets.value(other.key);
            if (current.contains(id))
                continue;
            const Preset *fallback = m_store->defaultPreset(sibling->kind);
            // A sibling with no choice, or with just its default, converts to the merging preset
            // alone. One set to X gets X and the merging preset.
            if (current.isEmpty() || (fallback && current == QList<QUuid>{fallback->id()}))
                current = {id};
            else
                current.append(id);
            setGroupTargets(other.key, current);
        }
    }
}

// Holds each target and its base, so a preset counts as chosen while an ad hoc variant of it is in
// use.
QSet<QUuid> QueueModel::chosenBaseIDs(const QueueGroup::Key &key)
{
    QSet<QUuid> chosen;
    for (const Preset *preset : targetPresets(key)) {
        chosen.insert(preset->id());
        if (const Preset *base = m_store->basePreset(preset->id()))
            chosen.insert(base->id());
    }
    return chosen;
}

QList<Preset *> QueueModel::candidatePresets(const QueueGroup &group)
{
    const auto *convertible = group.key.convertibleKey();
    if (!convertible)
        return {};
    QList<UTType> types;
    for (const QueueItem &item : group.items) {
        if (!types.contains(item.source.type))
            types.append(item.source.type);
    }
    QList<Preset *> candidates;
    for (Preset *preset : m_store->presets()) {
        const ConvertRecipe recipe = preset->recipe();
        if (!recipe.appliesTo.contains(convertible->kind))
            continue;
        bool takes = false;
        // A recipe that names no source types takes any file, but a group without items still gets
        // no candidates.
        if (!recipe.sourceTypes || recipe.sourceTypes->isEmpty()) {
            takes = !types.isEmpty();
        } else {
            for (const QString &identifier : *recipe.sourceTypes) {
                const auto wanted = UTType::fromIdentifier(identifier);
                if (!wanted)
                    continue;
                // One matching type in the group is enough; the other items need not fit.
                takes = std::any_of(types.cbegin(), types.cend(), [&](const UTType &t) { return t.conforms(*wanted); });
                if (takes)
                    break;
            }
        }
        if (takes)
            candidates.append(preset);
    }
    return candidates;
}

std::optional<QUuid> QueueModel::addSuggestedTarget(const QueueGroup::Key &key)
{
    if (m_phase.isRunning() || key.isSkipped())
        return std::nullopt;
    const QSet<QUuid> chosen = chosenBaseIDs(key);
    std::optional<QUuid> suggestion;
    const auto found = group(key);
    for (const Preset *preset : candidatePresets(found ? *found : QueueGroup{key, m_groupTargets.value(key), {}})) {
        if (!chosen.contains(preset->id())) {
            suggestion = preset->id();
            break;
        }
    }
    if (!suggestion) {
        // The key has a kind here, as skipped keys were turned away at the top.
        for (const Preset *preset : m_store->formatPresets(key.convertibleKey()->kind)) {
            if (!chosen.contains(preset->id())) {
                suggestion = preset->id();
                break;
            }
        }
    }
    // The suggestion must not be a target yet, since addTarget() would then remove it. The checks
    // against `chosen` see to that.
    if (suggestion)
        addTarget(*suggestion, key);
    return suggestion;
}

// Returns the id that stands for the recipe afterwards, which is the current one if nothing had to
// change or a run is under way.
QUuid QueueModel::setTargetRecipe(const ConvertRecipe &recipe, const QString &symbolName, const QUuid &currentID,
                                  const QueueGroup::Key &key)
{
    if (m_phase.isRunning())
        return currentID;
    if (const Preset *current = m_store->preset(currentID); current && current->recipe() == recipe)
        return currentID;
    const Preset *base = m_store->basePreset(currentID);
    // An edit that leads back to the base recipe returns to the base preset instead of making
    // another ad hoc one.
    if (base && base->recipe() == recipe) {
        const QUuid baseID = base->id();
        replaceTarget(currentID, baseID, key);
        return baseID;
    }
    const QUuid adHocID = m_store->makeAdHocPreset(recipe, symbolName, base)->id();
    replaceTarget(currentID, adHocID, key);
    return adHocID;
}

void QueueModel::removeGroup(const QueueGroup::Key &key)
{
    const auto found = group(key);
    if (!found)
        return;
    QSet<QUuid> ids;
    for (const QueueItem &item : found->items)
        ids.insert(item.id);
    removeItems(ids);
}

void QueueModel::reconvert(const QSet<QUuid> &itemIDs)
{
    if (m_phase.isRunning() || itemIDs.isEmpty())
        return;
    bool changed = false;
    for (QueueItem &item : m_items) {
        if (!itemIDs.contains(item.id))
            continue;
        for (QueueOutput &output : item.outputs) {
            // Must be read before the reset below. Listeners are told only if an outcome was
            // really cleared.
            changed = changed || output.outcome.has_value();
            output.outcome.reset();
        }
    }
    if (changed)
        itemsDidChange();
    for (const QUuid &id : itemIDs)
        m_committedItemIDs.remove(id);
    // Set before the replan is asked for, so that the planning can already see it.
    m_ignoresFreshness = true;
    scheduleReplan();
    // The model may be gone by the time planning ends, so the callback checks for it before
    // starting the run.
    QPointer<QueueModel> self(this);
    awaitPlanning([self] {
        if (self)
            self->startRun(QUuid::createUuid());
    });
}

} // namespace Tamble
