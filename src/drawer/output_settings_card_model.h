#pragma once

#include "presets/draft.h"
#include "queue/queue_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tamble {

class DraftBinding;
class Preset;
class PresetStore;
class QueueModel;

// The state and actions behind the editable card of one target of a queue group: the draft the
// recipe editor edits, the id of the group target the card stands for, the debounce that hands
// edits to the queue 0.25 s after the last change (or at once when a run is about to start), and
// the choices of another preset, revert, update of the base preset and save as a new preset.
// Inline edits never change a saved preset: the queue puts an unsaved ad-hoc target in place of
// the group's target, or the base preset back when the edit undoes every change. Main thread.
class OutputSettingsCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *queue READ queueObject WRITE setQueueObject NOTIFY queueChanged)
    // The token of the group's key (QueueGroup::Key::token) and the target the drawer
    // built the card for.
    Q_PROPERTY(QString groupIdentifier READ groupIdentifier WRITE setGroupIdentifier NOTIFY groupChanged)
    Q_PROPERTY(QString targetID READ targetIDText WRITE setTargetIDText NOTIFY targetIDChanged)
    // The main window's router: its `expandedOutput` follows the card's target as it is replaced.
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)

    Q_PROPERTY(bool isEditedTarget READ isEditedTarget NOTIFY stateChanged)
    Q_PROPERTY(bool hasCurrentPreset READ hasCurrentPreset NOTIFY stateChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY stateChanged)
    Q_PROPERTY(QString currentSymbol READ currentSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY stateChanged)
    Q_PROPERTY(bool hasBase READ hasBase NOTIFY stateChanged)
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY stateChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY stateChanged)
    Q_PROPERTY(QString pickerSelection READ pickerSelection NOTIFY stateChanged)
    Q_PROPERTY(QVariantList pickerSections READ pickerSections NOTIFY stateChanged)
    Q_PROPERTY(bool keepsOriginals READ keepsOriginals NOTIFY stateChanged)
    Q_PROPERTY(bool isNamingPreset READ isNamingPreset NOTIFY presetNameChanged)
    Q_PROPERTY(QString presetName READ presetNameText WRITE setPresetName NOTIFY presetNameChanged)
    Q_PROPERTY(bool canSavePreset READ canSavePreset NOTIFY presetNameChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    // What the last update or save as a new preset could not store; empty after one that could.
    Q_PROPERTY(QString storeFailure READ storeFailure NOTIFY storeFailureChanged)
    // The longest name a preset takes.
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    // The recipe editor's hold on the card's draft: what the editor writes is an edit of the card.
    Q_PROPERTY(QObject *draftBinding READ draftBindingObject CONSTANT)

public:
    static constexpr int kDebounceMs = 250;

    explicit OutputSettingsCardModel(QObject *parent = nullptr);

    QObject *queueObject() const;
    void setQueueObject(QObject *queue);
    QString groupIdentifier() const { return m_key ? m_key->token() : QString(); }
    void setGroupIdentifier(const QString &identifier);
    QString targetIDText() const { return idText(m_targetID); }
    void setTargetIDText(const QString &id);
    QObject *router() const { return m_router.data(); }
    void setRouter(QObject *router);

    // The draft ---------------------------------------------------------------------------------

    // The recipe editor writes into the binding's draft; a change of the recipe restarts the
    // debounce.
    QObject *draftBindingObject() const;

    // State --------------------------------------------------------------------------------------

    QUuid currentID() const { return m_currentID; }
    bool isEditedTarget() const;
    Preset *currentPreset() const;
    bool hasCurrentPreset() const { return currentPreset() != nullptr; }
    QString currentName() const;
    QString currentSymbol() const;
    // The current preset's stored recipe in one line (not the draft's); empty without a preset.
    QString summary() const;
    // The preset an edited target came from, while the store knows it; none for other targets.
    Preset *basePreset() const;
    bool hasBase() const { return basePreset() != nullptr; }
    // Update is offered for a base preset the user saved that is still in the store's list.
    bool canUpdate() const;
    QString updateTitle() const;
    QString pickerSelection() const;
    QVariantList pickerSections() const;
    bool keepsOriginals() const;
    const std::optional<QString> &presetName() const { return m_presetName; }
    bool isNamingPreset() const { return m_presetName.has_value(); }
    QString presetNameText() const { return m_presetName.value_or(QString()); }
    void setPresetName(const QString &name);
    bool canSavePreset() const;
    // A debounce is waiting, or was cancelled without a commit since (a replaced draft).
    bool hasPending() const { return m_hasPending; }
    QString storeFailure() const { return m_storeFailure; }
    static int nameLimit();

    // Actions -------------------------------------------------------------------------------------

    // Stores the draft's recipe as the group's target now.
    Q_INVOKABLE void commit();
    // The answer to the notice that a run is about to start: commits when anything is pending.
    Q_INVOKABLE void commitPending();
    // The dropdown's choice: that preset in place of the target; its own selection changes nothing.
    Q_INVOKABLE void choosePreset(const QString &id);
    Q_INVOKABLE void revert();
    Q_INVOKABLE void updatePreset();
    Q_INVOKABLE void beginSaveAs();
    Q_INVOKABLE void saveAsPreset();
    // The card leaves the screen: whatever is waiting is stored.
    Q_INVOKABLE void disappeared() { commit(); }

Q_SIGNALS:
    void queueChanged();
    void groupChanged();
    void targetIDChanged();
    void routerChanged();
    void stateChanged();
    void presetNameChanged();
    void pendingChanged();
    void storeFailureChanged();
    // The draft was replaced by the card itself (a target change, choice, revert, update or save);
    // an editor showing it reads it again.
    void draftReplaced();

private:
    static QString idText(const QUuid &id);
    PresetStore *store() const;
    std::optional<QueueGroup> liveGroup() const;
    void adoptTarget(const QUuid &id);
    void followTarget(const QUuid &id);
    void replaceDraft(const Draft &draft);
    // Shows the card's draft in the editor.
    void showDraft();
    void scheduleCommit();
    void cancelPending();
    void setHasPending(bool pending);
    void setStoreFailure(const QString &failure);
    std::optional<QUuid> expandedOutput() const;
    void setExpandedOutput(const std::optional<QUuid> &id);

    QPointer<QueueModel> m_queue;
    std::optional<QueueGroup::Key> m_key;
    QString m_pendingIdentifier; // a group asked for before the queue was known
    QUuid m_targetID;
    QPointer<QObject> m_router;

    Draft m_draft;
    QUuid m_currentID;
    std::optional<QString> m_presetName;
    QTimer m_debounce;
    bool m_hasPending = false;
    QString m_storeFailure;
    QList<QMetaObject::Connection> m_queueConnections;
    DraftBinding *m_binding;
    bool m_showingDraft = false; // the card itself hands the binding a draft
};

} // namespace Tamble
