#include "presets/presets_window_model.h"

#include "platform/localization.h"
#include "store/preset.h"
#include "store/preset_store.h"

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
    if (preset)
        setEditor(Editor{{preset->id(), preset}, draft, draft});
    else
        setEditor(Editor{{QUuid::createUuid(), nullptr}, draft, draft});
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
    if (!m_editor)
        return false;
    const auto stored = m_store.commit(m_editor->draft.storeEdit(), m_editor->target.preset);
    if (!stored) {
        // A blank name has its own line in the editor; a failed write is said here.
        setSaveFailure(stored.error().kind == PresetStore::Failure::Kind::notSaved
                           ? localized("preset.editor.save_failed")
                           : QString());
        return false;
    }
    // Reloaded through the store, so the editor shows the preset as it was written.
    open(*stored);
    return true;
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
