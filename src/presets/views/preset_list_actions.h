#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include "store/preset_transfer.h"

#include <expected>
#include <optional>

namespace Tamble {

class Preset;
class PresetListModel;
class PresetStore;
class PresetsWindowModel;
class PresetImport;

// What the presets window's list column does, and the little it remembers while its window is
// open: the last export or import result, the preset whose Finder-menu switch was refused last,
// and the preset whose deletion waits for the user's answer. Selection and deletion go through
// the window model; everything else goes to the preset store. One per window; main thread.
class PresetListActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the presets window")
    Q_PROPERTY(QObject *presets READ presetsObject CONSTANT)
    // Moves on every change of the store or of the open editor; rows bind their derived looks to it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(int finderMenuCount READ finderMenuCount NOTIFY changed)
    Q_PROPERTY(bool finderMenuFull READ finderMenuFull NOTIFY changed)
    Q_PROPERTY(QString menuCountText READ menuCountText NOTIFY changed)
    Q_PROPERTY(QString menuFullText READ menuFullText NOTIFY changed)
    Q_PROPERTY(bool canRestoreFactory READ canRestoreFactory NOTIFY changed)
    // The position of the open preset in the list; -1 when none is open.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString transferNotice READ transferNotice NOTIFY transferNoticeChanged)
    // An import is reading its file or adding its presets; its progress from 0 to 1.
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importingChanged)
    // Where the export and import dialogs open: the folder of the last file exported or imported,
    // else the home folder.
    Q_PROPERTY(QUrl transferFolder READ transferFolder NOTIFY transferFolderChanged)
    // What the last duplicate, delete, move, restore or menu switch could not store; empty after one
    // that could.
    Q_PROPERTY(QString storeFailure READ storeFailure NOTIFY storeFailureChanged)
    Q_PROPERTY(bool hasPendingDelete READ hasPendingDelete NOTIFY pendingDeleteChanged)
    Q_PROPERTY(QString pendingDeleteTitle READ pendingDeleteTitle NOTIFY pendingDeleteChanged)
    Q_PROPERTY(QString pendingDeleteMessage READ pendingDeleteMessage NOTIFY pendingDeleteChanged)

public:
    PresetListActions(PresetsWindowModel &model, PresetStore &store, QObject *parent = nullptr);
    ~PresetListActions() override;

    PresetListModel &presets() const { return *m_presets; }
    QObject *presetsObject() const;
    int revision() const { return m_revision; }
    int finderMenuCount() const;
    bool finderMenuFull() const;
    QString menuCountText() const;
    QString menuFullText() const;
    bool canRestoreFactory() const;
    int selectedIndex() const;
    QString transferNotice() const { return m_transferNotice; }
    QString storeFailure() const { return m_storeFailure; }
    bool importing() const;
    double importProgress() const;
    QUrl transferFolder() const;
    bool hasPendingDelete() const { return bool(m_pendingDelete); }
    QString pendingDeleteTitle() const;
    QString pendingDeleteMessage() const;

    // What a row shows.
    Q_INVOKABLE bool isSelected(Tamble::Preset *preset) const;
    Q_INVOKABLE bool isDefault(Tamble::Preset *preset) const;
    // Whether the store takes the preset as its kind's default (one for every file of the kind).
    Q_INVOKABLE bool canBeDefault(Tamble::Preset *preset) const;
    Q_INVOKABLE bool hasUnsavedChanges(Tamble::Preset *preset) const;
    Q_INVOKABLE bool limitReached(Tamble::Preset *preset) const;
    Q_INVOKABLE QString summary(Tamble::Preset *preset) const;
    // What the default mark does, also where it cannot (the row says why).
    Q_INVOKABLE QString defaultHelp(Tamble::Preset *preset) const;

    // What a row does.
    Q_INVOKABLE void select(Tamble::Preset *preset);
    // The arrow keys: the preset `step` places from the open one (the first or last when none is
    // open), asking first as a click would.
    Q_INVOKABLE void selectNeighbour(int step);
    Q_INVOKABLE void makeDefault(Tamble::Preset *preset);
    Q_INVOKABLE void toggleFinderMenu(Tamble::Preset *preset);
    Q_INVOKABLE void duplicate(Tamble::Preset *preset);
    Q_INVOKABLE void requestDelete(Tamble::Preset *preset);
    // The delete confirmation's answers.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissDelete();
    // A row dragged from one place of the list to another (both are positions in the list).
    Q_INVOKABLE void move(int from, int to);

    // The column's header.
    Q_INVOKABLE void newPreset();
    Q_INVOKABLE void restoreFactoryPresets();
    // The export document of the stored presets written to the file the save dialog gave.
    Q_INVOKABLE void exportTo(const QUrl &file);
    // Reads the file off the main thread; the notice follows when the presets are in (or not).
    // Ignored while another import runs.
    Q_INVOKABLE void importFrom(const QUrl &file);

Q_SIGNALS:
    void changed();
    void transferNoticeChanged();
    void storeFailureChanged();
    void pendingDeleteChanged();
    void importingChanged();
    void transferFolderChanged();

private:
    void importFinished(const std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> &imported);
    void rememberFolderOf(const QUrl &file);
    void bump();
    void setTransferNotice(const QString &notice);
    void setStoreFailure(const QString &failure);

    PresetsWindowModel *m_model;
    PresetStore *m_store;
    PresetListModel *m_presets;
    int m_revision = 0;
    QString m_transferNotice;
    QString m_storeFailure;
    std::optional<QUuid> m_limitReachedFor;
    QPointer<Preset> m_pendingDelete;
    PresetImport *m_import;
};

} // namespace Tamble
