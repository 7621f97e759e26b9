/*
 * Keeps one target's draft in step with the recipe editor, the queue that holds the group's
 * targets, and the preset store. An edit arrives through the binding and restarts the debounce;
 * commit() then hands the recipe to the queue, and the id it returns becomes the card's current
 * one. Choosing, reverting, updating and saving share a pattern: replace the target in the queue,
 * follow its id, then replace the draft. m_currentID is the target the card works on, while
 * m_targetID is what the drawer last set, so the two can differ after a replacement.
 */
#include "drawer/output_settings_card_model.h"

#include "drawer/router_access.h"
#include "mainwindow/in_process_notifications.h"
#include "platform/localization.h"
#include "presets/views/draft_binding.h"
#include "queue/queue_model.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "store/preset_store.h"

#include <QVariantMap>

namespace Tamble {
namespace {

// The value is written by PresetIdentity::text, as pickerSelection() is, so the dropdown can match
// the two as plain text.
QVariantMap option(const Preset *preset)
{
    return {{QStringLiteral("value"), PresetIdentity::text(preset->id())},
            {QStringLiteral("title"), preset->name()},
            {QStringLiteral("symbol"), preset->symbolName()}};
}

QVariantMap section(const QString &title, const QVariantList &options)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("options"), options}};
}

// Spaces and tabs go, line breaks stay: what the name field trims before a save.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    // A line break ends the scan: "  Web " becomes "Web", but "Web \n" keeps its trailing space.
    // For text of blanks only, start reaches end and the result is empty.
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

OutputSettingsCardModel::OutputSettingsCardModel(QObject *parent)
    : QObject(parent)
    , m_binding(new DraftBinding(this))
{
    // The editor writes into the binding's draft; each write is an edit of the card's draft.
    connect(m_binding, &DraftBinding::changed, this, [this] {
        // A change signalled while showDraft() hands over the card's own draft is no edit; without
        // this check it could schedule a commit nobody asked for.
        if (m_showingDraft)
            return;
        // Only a different recipe starts the debounce. A change to another part of the draft, such
        // as the symbol, is kept and goes along with the next commit.
        const ConvertRecipe before = m_draft.recipe();
        m_draft = m_binding->draft();
        if (!(m_draft.recipe() == before))
            scheduleCommit();
    });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    // A stopped timer never fires: an edit that was replaced or cancelled cannot commit late.
    connect(&m_debounce, &QTimer::timeout, this, &OutputSettingsCardModel::commit);
    // Texts such as the update title and the section titles are built when read, so a new language
    // only needs them read again.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this,
            &OutputSettingsCardModel::stateChanged);
    // A run is about to start: what waits in the debounce goes to the queue now.
    connect(&InProcessNotifications::shared(), &InProcessNotifications::applyOutputEdits, this,
            &OutputSettingsCardModel::commitPending);
}

QObject *OutputSettingsCardModel::draftBindingObject() const
{
    return m_binding;
}

void OutputSettingsCardModel::showDraft()
{
    // The flag covers just this call, which is enough because the binding lives on the same thread
    // and its signal reaches the handler before setDraft() returns.
    m_showingDraft = true;
    m_binding->setDraft(m_draft);
    m_showingDraft = false;
}

QString OutputSettingsCardModel::idText(const QUuid &id)
{
    return id.isNull() ? QString() : PresetIdentity::text(id);
}

QObject *OutputSettingsCardModel::queueObject() const
{
    return m_queue.data();
}

void OutputSettingsCardModel::setQueueObject(QObject *object)
{
    auto *queue = qobject_cast<QueueModel *>(object);
    if (m_queue == queue)
        return;
    // Without this the former queue and its store would go on triggering stateChanged for a card
    // that no longer shows them.
    for (const QMetaObject::Connection &connection : std::as_const(m_queueConnections))
        disconnect(connection);
    m_queueConnections.clear();
    m_queue = queue;
    // The binding gets its store before a waiting target is loaded below, so it already has it
    // when showDraft() passes the first draft.
    m_binding->setStore(queue ? &queue->store() : nullptr);
    if (queue) {
        m_queueConnections = {
            connect(queue, &QueueModel::groupsChanged, this, &OutputSettingsCardModel::stateChanged),
            connect(queue, &QueueModel::groupTargetsChanged, this, &OutputSettingsCardModel::stateChanged),
            connect(queue, &QueueModel::itemsChanged, this, &OutputSettingsCardModel::stateChanged),
            connect(&queue->store(), &PresetStore::presetsChanged, this, &OutputSettingsCardModel::stateChanged),
        };
        if (!m_pendingIdentifier.isEmpty())
            setGroupIdentifier(m_pendingIdentifier);
        // The draft waits for the store that knows the target's preset.
        if (!m_targetID.isNull() && m_currentID.isNull()) {
            // setTargetIDText() ignores an id equal to m_targetID, so the field is cleared first
            // to let the same id through and load its draft.
            const QUuid target = m_targetID;
            m_targetID = QUuid();
            setTargetIDText(idText(target));
        }
    }
    Q_EMIT queueChanged();
    Q_EMIT stateChanged();
}

void OutputSettingsCardModel::setGroupIdentifier(const QString &identifier)
{
    if (!m_queue) {
        m_pendingIdentifier = identifier;
        return;
    }
    m_pendingIdentifier.clear();
    for (const QueueGroup &group : m_queue->groups()) {
        if (group.key.token() == identifier) {
            m_key = group.key;
            Q_EMIT groupChanged();
            Q_EMIT stateChanged();
            return;
        }
    }
}

void OutputSettingsCardModel::setTargetIDText(const QString &text)
{
    // Text that is no id counts as the null id. That is recorded and announced, but the draft and
    // m_currentID stay as they are.
    const QUuid id = PresetIdentity::fromText(text).value_or(QUuid());
    if (id == m_targetID)
        return;
    m_targetID = id;
    Q_EMIT targetIDChanged();
    if (!m_queue || id.isNull())
        return;
    if (m_currentID.isNull()) {
        // The card's first target: its draft is where editing starts, not an edit.
        m_currentID = id;
        // Set directly and not through replaceDraft(), which would compare it with the initial
        // empty draft and could schedule a commit for a preset nobody has edited.
        m_draft = Draft(store()->preset(id));
        showDraft();
        Q_EMIT draftReplaced();
        Q_EMIT stateChanged();
        return;
    }
    adoptTarget(id);
}

void OutputSettingsCardModel::setRouter(QObject *router)
{
    if (m_router == router)
        return;
    m_router = router;
    Q_EMIT routerChanged();
}

std::optional<QUuid> OutputSettingsCardModel::expandedOutput() const
{
    return RouterAccess::expandedOutput(m_router);
}

void OutputSettingsCardModel::setExpandedOutput(const std::optional<QUuid> &id)
{
    RouterAccess::setExpandedOutput(m_router, id);
}

PresetStore *OutputSettingsCardModel::store() const
{
    // The store is reached through the queue, so it is null until a queue is set and again once
    // that queue is destroyed.
    return m_queue ? &m_queue->store() : nullptr;
}

std::optional<QueueGroup> OutputSettingsCardModel::liveGroup() const
{
    if (!m_queue || !m_key)
        return std::nullopt;
    // Looked up anew on each call: m_key outlives its group, and a removed group then gives none
    // instead of an outdated copy.
    for (QueueGroup &group : m_queue->groups()) {
        if (group.key == *m_key)
            return std::move(group);
    }
    return std::nullopt;
}

// The draft -------------------------------------------------------------------------------------

void OutputSettingsCardModel::replaceDraft(const Draft &draft)
{
    // Taken before the draft is overwritten. A replacement with another recipe starts a debounce
    // of its own, even right after cancelPending(), and that commit goes to whatever m_currentID
    // is when it fires.
    const ConvertRecipe before = m_draft.recipe();
    m_draft = draft;
    showDraft();
    Q_EMIT draftReplaced();
    if (!(m_draft.recipe() == before))
        scheduleCommit();
}

void OutputSettingsCardModel::scheduleCommit()
{
    m_debounce.start(); // restarts a debounce already under way
    setHasPending(true);
}

void OutputSettingsCardModel::cancelPending()
{
    // The slot keeps the cancelled task: the run-start notice still commits the draft.
    m_debounce.stop();
}

void OutputSettingsCardModel::setHasPending(bool pending)
{
    if (m_hasPending == pending)
        return;
    m_hasPending = pending;
    Q_EMIT pendingChanged();
}

// State -------------------------------------------------------------------------------------------

bool OutputSettingsCardModel::isEditedTarget() const
{
    // The id alone tells an edited target, so this works without a queue or a store.
    return !m_currentID.isNull() && PresetIdentity::classOf(m_currentID) == PresetIdentity::Class::adHoc;
}

Preset *OutputSettingsCardModel::currentPreset() const
{
    PresetStore *presets = store();
    return presets && !m_currentID.isNull() ? presets->preset(m_currentID) : nullptr;
}

QString OutputSettingsCardModel::currentName() const
{
    const Preset *preset = currentPreset();
    return preset ? preset->name() : QString();
}

QString OutputSettingsCardModel::currentSymbol() const
{
    const Preset *preset = currentPreset();
    return preset ? preset->symbolName() : QString();
}

QString OutputSettingsCardModel::summary() const
{
    const Preset *preset = currentPreset();
    return preset ? RecipeSummary::shortSummary(decodeRecipe(preset->recipeRaw())) : QString();
}

Preset *OutputSettingsCardModel::basePreset() const
{
    // Only an edited target has a base; the store is never asked for one of another target.
    if (!isEditedTarget() || !store())
        return nullptr;
    return store()->basePreset(m_currentID);
}

bool OutputSettingsCardModel::canUpdate() const
{
    Preset *base = basePreset();
    return base && !base->isFactory() && store()->presets().contains(base);
}

QString OutputSettingsCardModel::updateTitle() const
{
    const Preset *base = basePreset();
    return base ? localized("editor.output.update %@", base->name()) : QString();
}

QString OutputSettingsCardModel::pickerSelection() const
{
    // An edited target shows as its base in the dropdown. Once the base is unknown, the selection
    // falls back to the target's own id.
    const Preset *base = basePreset();
    return idText(base ? base->id() : m_currentID);
}

QVariantList OutputSettingsCardModel::pickerSections() const
{
    QVariantList sections;
    if (!m_queue || !m_key)
        return sections;
    const std::optional<QueueGroup> group = liveGroup();
    // For a group that is gone, one without items is built from the key and the targets the queue
    // still lists under it, so the picker can be filled all the same.
    const QList<Preset *> candidates =
        m_queue->candidatePresets(group ? *group : QueueGroup{*m_key, m_queue->groupTargets().value(*m_key), {}});
    const QString selection = pickerSelection();
    const bool selectionIsCandidate = std::any_of(candidates.cbegin(), candidates.cend(), [&](const Preset *preset) {
        return idText(preset->id()) == selection;
    });
    // The selected preset gets an untitled section at the top when it is no candidate, so the
    // dropdown has an entry to show. With an edited target based on B and candidates A and C, the
    // first section holds B alone.
    if (!selectionIsCandidate) {
        const Preset *lead = basePreset();
        if (!lead)
            lead = currentPreset();
        if (lead)
            sections.append(section(QString(), {option(lead)}));
    }
    QVariantList suggested;
    QVariantList mine;
    // Each list keeps the order of the candidates, and an empty one adds no section.
    for (const Preset *preset : candidates)
        (preset->isFactory() ? suggested : mine).append(option(preset));
    if (!suggested.isEmpty())
        sections.append(section(TambleLocalizedBundle::localizedString("inspector.pick.suggested"), suggested));
    if (!mine.isEmpty())
        sections.append(section(TambleLocalizedBundle::localizedString("inspector.pick.mine"), mine));
    return sections;
}

bool OutputSettingsCardModel::keepsOriginals() const
{
    if (!m_queue || !m_key)
        return false;
    const std::optional<QueueGroup> group = liveGroup();
    // One target gives false, two or more give true. A group that is gone is rebuilt from its key
    // as in pickerSections().
    return m_queue->targetPresets(group ? *group : QueueGroup{*m_key, m_queue->groupTargets().value(*m_key), {}}).size()
        >= 2;
}

void OutputSettingsCardModel::setPresetName(const QString &name)
{
    // An absent name differs from an empty one, so the empty name set by beginSaveAs() passes this
    // check and is announced.
    if (m_presetName == name)
        return;
    m_presetName = name;
    Q_EMIT presetNameChanged();
}

bool OutputSettingsCardModel::canSavePreset() const
{
    return m_presetName && !PresetStore::isBlankName(*m_presetName);
}

// Actions -----------------------------------------------------------------------------------------

void OutputSettingsCardModel::commit()
{
    // Done before the checks below, so a commit that stores nothing still leaves nothing pending,
    // and a direct call is not repeated by the timer.
    m_debounce.stop();
    setHasPending(false);
    // A group that is gone keeps the edit in the draft; so does a target removed from the group,
    // which a late commit would otherwise bring back as an edited target.
    const std::optional<QueueGroup> group = liveGroup();
    if (!group)
        return;
    const QList<Preset *> targets = m_queue->targetPresets(*group);
    if (std::none_of(targets.cbegin(), targets.cend(), [&](const Preset *p) { return p->id() == m_currentID; }))
        return;
    // The queue may answer with another id than the one passed in. The card has to follow it, or
    // the next commit would not find m_currentID among the targets and would drop the edit.
    followTarget(m_queue->setTargetRecipe(m_draft.recipe(), m_draft.symbolName, m_currentID, *m_key));
}

void OutputSettingsCardModel::commitPending()
{
    if (m_hasPending)
        commit();
}

void OutputSettingsCardModel::followTarget(const QUuid &id)
{
    const QUuid old = m_currentID;
    m_currentID = id;
    // Keeps the card open when its target is replaced under it.
    const std::optional<QUuid> expanded = expandedOutput();
    // Moving from A to B opens B when A was open or no card was. If the user has opened C
    // meanwhile, C stays open.
    if (!expanded || *expanded == old)
        setExpandedOutput(id);
    Q_EMIT stateChanged();
}

void OutputSettingsCardModel::adoptTarget(const QUuid &id)
{
    if (id == m_currentID)
        return; // the card moved there itself
    // Stops the timer of the former target's edits. replaceDraft() below may start it again for
    // the new target's recipe.
    cancelPending();
    m_currentID = id;
    replaceDraft(Draft(store() ? store()->preset(id) : nullptr));
    // The failure text and a half-typed name belonged to the former target.
    setStoreFailure(QString());
    m_presetName.reset();
    Q_EMIT presetNameChanged();
    Q_EMIT stateChanged();
}

void OutputSettingsCardModel::choosePreset(const QString &text)
{
    const std::optional<QUuid> id = PresetIdentity::fromText(text);
    // For an edited target the selection is its base, so picking the base here does nothing;
    // revert() is the way back to it. Ids are compared without regard to letter case.
    if (!id || text.compare(pickerSelection(), Qt::CaseInsensitive) == 0 || !m_queue || !m_key)
        return;
    Preset *chosen = store()->preset(*id);
    if (!chosen)
        return;
    cancelPending(); // edits still waiting are dropped
    // The queue needs the outgoing id, so this comes before followTarget() overwrites m_currentID.
    m_queue->replaceTarget(m_currentID, *id, *m_key);
    followTarget(*id);
    replaceDraft(Draft(chosen));
    setStoreFailure(QString());
    m_presetName.reset();
    Q_EMIT presetNameChanged();
}

void OutputSettingsCardModel::revert()
{
    Preset *base = basePreset();
    if (!base)
        return;
    // Kept because basePreset() finds nothing once followTarget() has made the base itself the
    // current target.
    const QUuid baseID = base->id();
    cancelPending(); // edits still waiting are dropped
    m_queue->replaceTarget(m_currentID, baseID, *m_key);
    followTarget(baseID);
    replaceDraft(Draft(store()->preset(baseID)));
    setStoreFailure(QString());
}

void OutputSettingsCardModel::updatePreset()
{
    Preset *base = basePreset();
    if (!base)
        return;
    // Remembered before commit(), which may move m_currentID and with it the answer of
    // basePreset().
    const QUuid baseID = base->id();
    commit(); // an edit still waiting is stored first
    const ConvertRecipe recipe = m_draft.recipe();
    PresetStore *presets = store();
    if (Preset *stored = presets->preset(baseID); stored && PresetStore::isEditable(stored)) {
        // The raw bytes let a failed save put back exactly what was stored, without decoding and
        // encoding the recipe again.
        const QByteArray before = stored->recipeRaw();
        stored->setRecipe(recipe);
        if (!presets->save()) {
            // The preset keeps what its file holds, and the target stays the edited one, so the
            // edits are not lost with the failed write.
            stored->setRecipeRaw(before);
            presets->setPresets(presets->fetchPresets());
            setStoreFailure(localized("editor.output.update_failed %@", stored->name()));
            return;
        }
        presets->setPresets(presets->fetchPresets());
    }
    setStoreFailure(QString());
    // The edit now lives in the base preset, so the group points to that again in place of the
    // ad-hoc target.
    m_queue->replaceTarget(m_currentID, baseID, *m_key);
    followTarget(baseID);
    // When the preset now holds the draft's recipe, replaceDraft() sees no difference and starts
    // no debounce.
    replaceDraft(Draft(presets->preset(baseID)));
}

void OutputSettingsCardModel::beginSaveAs()
{
    // An empty name is enough for isNamingPreset() to be true, while canSavePreset() stays false
    // until something other than blanks is typed.
    setPresetName(QString());
}

void OutputSettingsCardModel::saveAsPreset()
{
    if (!m_presetName || !m_queue || !m_key)
        return;
    // A name of nothing but blanks and line breaks is no name.
    if (PresetStore::isBlankName(*m_presetName))
        return;
    const QString name = trimmedOfBlanks(*m_presetName);
    // Puts the edits into the group's target first, so the queue has them even if the new preset
    // cannot be stored.
    commit();
    const ConvertRecipe recipe = m_draft.recipe();
    // An identifier of the user-preset kind: a plain random one could read as an ad-hoc target.
    const auto saved = store()->add(PresetIdentity::makeUserPresetID(), name, m_draft.symbolName, recipe);
    if (!saved) {
        // The name field stays open with the name, and the target stays the edited one.
        setStoreFailure(localized("editor.output.save_failed"));
        return;
    }
    setStoreFailure(QString());
    const QUuid savedID = (*saved)->id();
    // m_currentID is read only here because the commit() above may have changed it.
    m_queue->replaceTarget(m_currentID, savedID, *m_key);
    followTarget(savedID);
    replaceDraft(Draft(store()->preset(savedID)));
    // Clearing the name ends the naming, which happens only once the preset is stored.
    m_presetName.reset();
    Q_EMIT presetNameChanged();
}

int OutputSettingsCardModel::nameLimit()
{
    return PresetStore::kMaxNameLength;
}

void OutputSettingsCardModel::setStoreFailure(const QString &failure)
{
    // The same failure twice in a row is announced once. A success in between clears the text, so
    // the next failure is announced again.
    if (m_storeFailure == failure)
        return;
    m_storeFailure = failure;
    Q_EMIT storeFailureChanged();
}

} // namespace Tamble
