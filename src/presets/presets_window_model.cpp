#include "presets/presets_window_model.h"

#include "platform/localization.h"
#include "store/preset.h"
#include "store/preset_store.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

namespace Tamble {

PresetsWindowModel &PresetsWindowModel::shared()
{
    static PresetsWindowModel *instance = new PresetsWindowModel(PresetStore::shared());
    return *instance;
}

PresetsWindowModel::PresetsWindowModel(PresetStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    // Queued: the model looks at the store after the announced change is complete, never from
    // inside the store's own mutation. The connection ends with the model.
    connect(&m_store, &PresetStore::changed, this, &PresetsWindowModel::storeDidChange, Qt::QueuedConnection);
}

void PresetsWindowModel::setEditor(std::optional<Editor> editor)
{
    m_editor = std::move(editor);
    setSaveFailure(QString());
    Q_EMIT editorChanged();
}

void PresetsWindowModel::setSaveFailure(const QString &failure)
{
    if (m_saveFailure == failure)
        return;
    m_saveFailure = failure;
    Q_EMIT saveFailureChanged();
}

void PresetsWindowModel::editDraft(const std::function<void(Draft &)> &edit)
{
    if (!m_editor)
        return;
    edit(m_editor->draft);
    Q_EMIT editorChanged();
}

void PresetsWindowModel::setPending(std::optional<Move> move)
{
    m_pending = std::move(move);
    Q_EMIT pendingChanged();
}

void PresetsWindowModel::clear()
{
    setEditor(std::nullopt);
    setPending(std::nullopt);
}

std::optional<QUuid> PresetsWindowModel::editingPresetID() const
{
    if (!m_editor || !m_editor->target.preset)
        return std::nullopt;
    return m_editor->target.id;
}

bool PresetsWindowModel::hasUnsavedChanges() const
{
    if (!m_editor)
        return false;
    const Draft &draft = m_editor->draft;
    const Draft &baseline = m_editor->baseline;
    if (draft.recipe() != baseline.recipe())
        return true;
    if (draft.name != baseline.name || draft.symbolName != baseline.symbolName)
        return true;
    return draft.showsInFinderMenu != baseline.showsInFinderMenu;
}

void PresetsWindowModel::open(Preset *preset)
{
    const Draft draft(preset);
    if (!preset) {
        setEditor(Editor{{QUuid::createUuid(), nullptr}, draft, draft});
        return;
    }
    setEditor(Editor{{preset->id(), preset}, draft, draft});
    // Only the way the user chose from the window's word brings a refused save back: a preset
    // opened otherwise (the first one when the window opens) leaves it to be told.
    if (std::exchange(m_bringingBack, std::nullopt) != preset->id())
        return;
    const auto refused = std::find_if(m_refused.begin(), m_refused.end(),
                                      [&](const Refused &each) { return each.id == preset->id(); });
    if (refused == m_refused.end())
        return;
    // A save the file refused comes back as the unsaved edits it was, with the reason.
    m_editor->draft = refused->draft;
    m_refused.erase(refused);
    Q_EMIT editorChanged();
    setSaveFailure(localized("preset.editor.save_failed"));
    Q_EMIT refusedChanged();
}

void PresetsWindowModel::request(const Move &move)
{
    if (const auto *select = std::get_if<Select>(&move)) {
        if (select->preset && editingPresetID() == select->preset->id())
            return;
    }
    if (hasUnsavedChanges()) {
        setPending(move);
        return;
    }
    perform(move);
}

void PresetsWindowModel::perform(const Move &move)
{
    if (std::holds_alternative<Close>(move)) {
        m_closeWindow();
    } else if (std::holds_alternative<New>(move)) {
        open(nullptr);
    } else if (Preset *preset = std::get<Select>(move).preset) {
        open(preset);
    }
}

bool PresetsWindowModel::save()
{
    return save({}, {});
}

bool PresetsWindowModel::save(std::function<void()> whenStored, std::function<void()> whenRefused)
{
    if (!m_editor)
        return false;
    // The file takes an edited preset on a thread of its own: the editor shows it saved at once,
    // and hears back only when the file refused it.
    const QUuid target = m_editor->target.id;
    const Draft saving = m_editor->draft;
    const quint64 number = ++m_saves;
    m_latestSave.insert(target, number);
    auto answered = std::make_shared<std::optional<bool>>();
    QPointer<PresetsWindowModel> self(this);
    m_store.commitInBackground(
        saving.storeEdit(), m_editor->target.preset,
        [self, answered, target, saving, number, whenStored,
         whenRefused](const std::expected<Preset *, PresetStore::Failure> &stored) {
            if (!self)
                return;
            const bool latest = self->m_latestSave.value(target) == number;
            if (latest)
                self->m_latestSave.remove(target);
            if (!answered->has_value()) {
                *answered = bool(stored);
                if (stored) {
                    // Reloaded through the store, so the editor shows the preset as it was written.
                    self->open(*stored);
                    if (whenStored)
                        whenStored();
                } else {
                    // A blank name has its own line in the editor; a failed write is said here.
                    self->setSaveFailure(stored.error().kind == PresetStore::Failure::Kind::notSaved
                                             ? localized("preset.editor.save_failed")
                                             : QString());
                    if (whenRefused)
                        whenRefused();
                }
                return;
            }
            // A refusal of a save made before another of the same preset is the later one's to decide.
            if (!stored && latest)
                self->writeFailed(target, saving);
            if (stored && whenStored)
                whenStored();
            else if (!stored && whenRefused)
                whenRefused();
            if (--self->m_savesInFlight == 0)
                Q_EMIT self->savingChanged();
        });
    if (answered->has_value())
        return **answered;
    // On its way to the file.
    *answered = true;
    if (m_savesInFlight++ == 0)
        Q_EMIT savingChanged();
    if (Preset *preset = m_store.preset(target))
        open(preset);
    return true;
}

void PresetsWindowModel::writeFailed(const QUuid &target, const Draft &saving)
{
    if (!m_editor || m_editor->target.id != target) {
        // The editor has left the preset (another one is open, or the window closed): the edits
        // are kept, to be told and brought back. A preset deleted meanwhile has nothing to take them.
        if (!m_store.preset(target))
            return;
        const auto earlier = std::find_if(m_refused.begin(), m_refused.end(),
                                          [&](const Refused &each) { return each.id == target; });
        if (earlier != m_refused.end())
            earlier->draft = saving;
        else
            m_refused.append(Refused{target, saving});
        Q_EMIT refusedChanged();
        Q_EMIT saveRefusedElsewhere();
        return;
    }
    // The store took the preset back to what its file holds; the edits that were not written are
    // unsaved again, unless others were made meanwhile.
    const bool editedSince = hasUnsavedChanges();
    if (Preset *preset = m_store.preset(target)) {
        m_editor->target.preset = preset;
        m_editor->baseline = Draft(preset);
    }
    if (!editedSince)
        m_editor->draft = saving;
    Q_EMIT editorChanged();
    setSaveFailure(localized("preset.editor.save_failed"));
}

QString PresetsWindowModel::refusedName() const
{
    if (m_refused.isEmpty())
        return QString();
    const Preset *preset = m_store.preset(m_refused.first().id);
    return preset ? preset->name() : QString();
}

void PresetsWindowModel::showRefused()
{
    if (m_refused.isEmpty())
        return;
    Preset *preset = m_store.preset(m_refused.first().id);
    if (!preset)
        return;
    if (editingPresetID() == preset->id()) {
        // Open already (clean, or the edits would have come back when the file refused them).
        m_bringingBack = preset->id();
        open(preset);
        return;
    }
    m_bringingBack = preset->id();
    request(Select{preset});
}

void PresetsWindowModel::discardRefused()
{
    if (m_refused.isEmpty())
        return;
    m_refused.removeFirst();
    Q_EMIT refusedChanged();
}

void PresetsWindowModel::revert()
{
    if (!m_editor)
        return;
    m_editor->draft = m_editor->baseline;
    setSaveFailure(QString());
    Q_EMIT editorChanged();
}

void PresetsWindowModel::discardNew()
{
    if (m_editor && m_editor->target.preset)
        return;
    setEditor(std::nullopt);
    openFirstPresetIfIdle();
}

void PresetsWindowModel::openFirstPresetIfIdle()
{
    if (m_editor)
        return;
    const QList<Preset *> presets = m_store.presets();
    if (!presets.isEmpty())
        perform(Select{presets.first()});
}

bool PresetsWindowModel::deletePreset(Preset *preset)
{
    if (!preset)
        return false;
    const bool wasOpen = editingPresetID() == preset->id();
    const qsizetype position = m_store.presets().indexOf(preset);
    if (!m_store.deletePreset(preset))
        return false;
    if (!wasOpen)
        return true;
    setEditor(std::nullopt);
    const QList<Preset *> presets = m_store.presets();
    if (position >= 0 && !presets.isEmpty())
        perform(Select{presets.at(std::min(position, presets.size() - 1))});
    return true;
}

void PresetsWindowModel::storeDidChange()
{
    // A refused save of a preset deleted since has nothing left to come back to; a renamed one is
    // told under its new name.
    if (!m_refused.isEmpty()) {
        m_refused.removeIf([this](const Refused &each) { return !m_store.preset(each.id); });
        Q_EMIT refusedChanged();
    }
    if (!m_editor || !m_editor->target.preset)
        return;
    Preset *stored = m_store.preset(m_editor->target.id);
    if (!stored) {
        clear();
        openFirstPresetIfIdle();
        return;
    }
    m_editor->target.preset = stored;
    if (hasUnsavedChanges()) {
        // The list's Finder-menu switch acts on the stored preset at once; the other edits stay.
        const bool shows = stored->showsInFinderMenu();
        if (m_editor->draft.showsInFinderMenu != shows || m_editor->baseline.showsInFinderMenu != shows) {
            m_editor->draft.showsInFinderMenu = shows;
            m_editor->baseline.showsInFinderMenu = shows;
            Q_EMIT editorChanged();
        }
        return;
    }
    if (stored->showsInFinderMenu() == m_editor->baseline.showsInFinderMenu && stored->name() == m_editor->baseline.name)
        return;
    open(stored);
}

} // namespace Tamble
