#pragma once

#include "presets/draft.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace Tamble {

class Preset;
class PresetStore;

// What the presets window's editor is open on: a stored preset, or a new one never saved (no
// preset, a fresh identifier no stored preset has).
struct PresetEditorTarget
{
    QUuid id;
    QPointer<Preset> preset;
};

// The state behind the presets window: the preset open in the editor with its draft and the state
// it started from, a navigation held back while the user answers the unsaved-changes question, and
// the open editor kept in step with the store when presets change underneath it. Main thread only.
class PresetsWindowModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasEditor READ hasEditor NOTIFY editorChanged)
    Q_PROPERTY(bool isNewPreset READ isNewPreset NOTIFY editorChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY editorChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    // Why the last save did not store the draft; empty once the editor saves or changes.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)
    // The name of the preset whose save the file refused after the editor had left it; empty
    // while no such save waits to be told.
    Q_PROPERTY(QString refusedName READ refusedName NOTIFY refusedChanged)

public:
    struct Editor
    {
        PresetEditorTarget target;
        Draft draft;    // what the user edits
        Draft baseline; // the draft as it was when the editor opened or was last saved
    };

    struct Select
    {
        QPointer<Preset> preset;
    };
    struct New
    {
    };
    struct Close
    {
    };
    using Move = std::variant<Select, New, Close>;

    // The one model of the presets window, over the shared preset store; never released.
    static PresetsWindowModel &shared();

    explicit PresetsWindowModel(PresetStore &store, QObject *parent = nullptr);

    const std::optional<Editor> &editor() const { return m_editor; }
    const std::optional<Move> &pending() const { return m_pending; }
    PresetStore &store() const { return m_store; }

    // The views' edits of the open draft; nothing without an editor.
    void editDraft(const std::function<void(Draft &)> &edit);
    // Sets or clears the held navigation (the New buttons and close attempts, the alert's answers).
    void setPending(std::optional<Move> move);
    // Clears the editor and the held move (the window closed).
    void clear();
    // Closes the window; does nothing until the presenter sets it.
    void setCloseWindow(std::function<void()> closeWindow) { m_closeWindow = std::move(closeWindow); }

    // The stored preset open in the editor; none without an editor or for a new preset.
    std::optional<QUuid> editingPresetID() const;
    bool hasUnsavedChanges() const;
    bool hasEditor() const { return m_editor.has_value(); }
    bool isNewPreset() const { return m_editor && !m_editor->target.preset; }
    bool hasPending() const { return m_pending.has_value(); }

    // Navigates, holding the move back while there are unsaved changes.
    void request(const Move &move);
    // Carries a move out now, without asking; never touches the held move.
    void perform(const Move &move);

    QString saveFailure() const { return m_saveFailure; }
    // Saves on their way to the file, not yet answered.
    bool isSaving() const { return m_savesInFlight > 0; }
    // A save the file refused once the editor had left its preset (another preset open, or the
    // window closed) keeps its edits here, the first of them told, until the user opens that
    // preset, which brings them back as unsaved edits with the reason, or lets them go.
    bool hasRefused() const { return !m_refused.isEmpty(); }
    QString refusedName() const;
    // Opens the preset of the first refused save, asking first about unsaved edits of the open one.
    Q_INVOKABLE void showRefused();
    // Lets the edits of the first refused save go; the preset keeps what the file holds.
    Q_INVOKABLE void discardRefused();
    // The folder of the last preset file exported or imported while the program runs; empty before.
    QString lastTransferFolder() const { return m_lastTransferFolder; }
    void setLastTransferFolder(const QString &folder) { m_lastTransferFolder = folder; }

    // False when the draft was not stored (a blank name, or a failed write): the editor stays as
    // it is, with its unsaved changes. The write of an edited preset goes on after the answer; when
    // the file refuses it, `saveFailure` says so and the edits are unsaved again, or, when the
    // editor has left the preset meanwhile, they are kept as a refused save.
    Q_INVOKABLE bool save();
    // The same; `whenStored` is called once the file has taken the preset, `whenRefused` once it
    // has refused it (a save of the same preset made later decides instead).
    bool save(std::function<void()> whenStored, std::function<void()> whenRefused = {});
    Q_INVOKABLE void revert();
    Q_INVOKABLE void discardNew();
    // Deletes a preset; when it was open, the preset now at its place (or the new last one) opens.
    // Unsaved edits of it are dropped: the list asks before it calls.
    // False when the store could not delete it; nothing changes then.
    Q_INVOKABLE bool deletePreset(Tamble::Preset *preset);
    Q_INVOKABLE void openFirstPresetIfIdle();
    // Brings the open editor in line with the store after a change of it.
    void storeDidChange();

Q_SIGNALS:
    void editorChanged();
    void pendingChanged();
    void saveFailureChanged();
    void refusedChanged();
    // The file refused a save after the editor had left its preset: the window has to say so.
    void saveRefusedElsewhere();
    void savingChanged();

private:
    void open(Preset *preset);
    void setEditor(std::optional<Editor> editor);
    void setSaveFailure(const QString &failure);
    void writeFailed(const QUuid &target, const Draft &saving);

    struct Refused
    {
        QUuid id;
        Draft draft; // what was saved and not written
    };

    PresetStore &m_store;
    std::optional<Editor> m_editor;
    std::optional<Move> m_pending;
    QString m_saveFailure;
    QList<Refused> m_refused;
    // The preset whose refused save the user asked to see, on its way to the editor.
    std::optional<QUuid> m_bringingBack;
    int m_savesInFlight = 0;
    // The last save made of each preset: a refusal of an earlier one is decided by the later.
    QHash<QUuid, quint64> m_latestSave;
    quint64 m_saves = 0;
    QString m_lastTransferFolder;
    std::function<void()> m_closeWindow = [] {};
};

} // namespace Tamble
