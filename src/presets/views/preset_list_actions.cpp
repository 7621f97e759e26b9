/*
 * Turns clicks, keys and drags in the preset list into calls on the window model and the preset
 * store, and words their outcome for the column. Opening, creating and deleting a preset go
 * through the model; the other list edits go to the store. Signals from the store, the open editor
 * and the language meet in bump(), which makes bindings read their derived state again. Outcomes
 * appear as two separate texts, a transfer notice for exports and imports and a store failure for
 * list edits. Deletion takes two steps, requestDelete() and then confirmDelete() or
 * dismissDelete(), and an import ends later in importFinished().
 */
#include "presets/views/preset_list_actions.h"

#include "platform/home_folder.h"
#include "platform/localization.h"
#include "presets/draft.h"
#include "presets/presets_window_model.h"
#include "recipes/input_kinds.h"
#include "recipes/formatting.h"
#include "recipes/recipe_summary.h"
#include "store/preset.h"
#include "store/preset_list_model.h"
#include "store/preset_store.h"
#include "store/preset_import.h"
#include "store/preset_transfer.h"
#include "platform/localized_count.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace Tamble {

namespace {

// The kind a preset is the default among: images merged into a PDF count as images.
InputKind presetKind(const Preset *preset)
{
    return Draft::derivedKind(preset->recipe().appliesTo);
}

} // namespace

// The model and store are borrowed and must outlive this object; the list model and the importer
// are its children and are destroyed with it.
PresetListActions::PresetListActions(PresetsWindowModel &model, PresetStore &store, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_store(&store)
    , m_presets(new PresetListModel(&store, this))
    , m_import(new PresetImport(store, this))
{
    // Running state and progress share one notify signal, so bindings on either are read again
    // when one of them moves.
    connect(m_import, &PresetImport::runningChanged, this, &PresetListActions::importingChanged);
    connect(m_import, &PresetImport::progressChanged, this, &PresetListActions::importingChanged);
    connect(&store, &PresetStore::changed, this, &PresetListActions::bump);
    connect(&store, &PresetStore::presetsChanged, this, &PresetListActions::bump);
    connect(&model, &PresetsWindowModel::editorChanged, this, &PresetListActions::bump);
    // Summaries and counts are worded in the interface language.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &PresetListActions::bump);
}

PresetListActions::~PresetListActions() = default;

QObject *PresetListActions::presetsObject() const
{
    return m_presets;
}

// Rows call methods such as isSelected() and isDefault(), which have no notify signal of their
// own. Reading the revision in the same binding gets them evaluated again after each step of the
// counter.
void PresetListActions::bump()
{
    ++m_revision;
    Q_EMIT changed();
}

int PresetListActions::finderMenuCount() const
{
    return m_store->finderMenuCount();
}

bool PresetListActions::finderMenuFull() const
{
    return finderMenuCount() >= PresetStore::kFinderMenuLimit;
}

QString PresetListActions::menuCountText() const
{
    return localized("settings.presets.menu_count %lld %lld", finderMenuCount(), PresetStore::kFinderMenuLimit);
}

QString PresetListActions::menuFullText() const
{
    return localizedCount("settings.presets.menu_full %lld", PresetStore::kFinderMenuLimit, PresetStore::kFinderMenuLimit);
}

bool PresetListActions::canRestoreFactory() const
{
    return !m_store->deletedFactoryIDs().isEmpty();
}

QString PresetListActions::pendingDeleteTitle() const
{
    return localized("settings.presets.delete.title %@", m_pendingDelete ? m_pendingDelete->name() : QString());
}

QString PresetListActions::pendingDeleteMessage() const
{
    if (m_pendingDelete && m_pendingDelete->isFactory())
        return localized("settings.presets.delete.factory_message");
    return localized("settings.presets.delete.custom_message");
}

// With no preset open the model's ID is an empty optional, which equals no preset's ID, so no row
// is selected.
bool PresetListActions::isSelected(Preset *preset) const
{
    return preset && m_model->editingPresetID() == preset->id();
}

bool PresetListActions::isDefault(Preset *preset) const
{
    if (!preset)
        return false;
    const Preset *chosen = m_store->defaultPreset(presetKind(preset));
    return chosen && chosen->id() == preset->id();
}

// Membership is tested by pointer in the store's list for the preset's kind, so it must be the
// store's own object, not a copy.
bool PresetListActions::canBeDefault(Preset *preset) const
{
    return preset && m_store->presets(presetKind(preset)).contains(preset);
}

bool PresetListActions::hasUnsavedChanges(Preset *preset) const
{
    return isSelected(preset) && m_model->hasUnsavedChanges();
}

// Holds for at most one row, the one refused last; an empty mark matches no ID.
bool PresetListActions::limitReached(Preset *preset) const
{
    return preset && m_limitReachedFor == preset->id();
}

QString PresetListActions::summary(Preset *preset) const
{
    return preset ? RecipeSummary::summary(preset->recipe(), QLocale(currentUILanguageCode())) : QString();
}

QString PresetListActions::defaultHelp(Preset *preset) const
{
    if (!preset)
        return QString();
    // The kind's title ("Default for images") already says what the mark does; wrapped in
    // "Use for new %@" it would read "Use for new Default for images".
    return defaultPresetTitle(presetKind(preset));
}

void PresetListActions::select(Preset *preset)
{
    if (preset)
        m_model->request(PresetsWindowModel::Select{preset});
}

// The open preset is looked up by ID on each call, so the answer stays right after a move or
// deletion. It is also -1 when the open preset is not in the store's list.
int PresetListActions::selectedIndex() const
{
    const auto id = m_model->editingPresetID();
    if (!id)
        return -1;
    const QList<Preset *> presets = m_store->presets();
    for (int i = 0; i < presets.size(); ++i) {
        if (presets.at(i)->id() == *id)
            return i;
    }
    return -1;
}

void PresetListActions::selectNeighbour(int step)
{
    const QList<Preset *> presets = m_store->presets();
    if (presets.isEmpty() || step == 0)
        return;
    const int at = selectedIndex();
    // With five presets, the last open (4) and a step of 1, 5 is clamped to 4, so the keys stop at
    // the ends instead of wrapping. With none open, a step of -1 starts at 4 and a step of 1 at 0.
    const int to = at < 0 ? (step > 0 ? 0 : int(presets.size()) - 1)
                          : std::clamp(at + step, 0, int(presets.size()) - 1);
    select(presets.at(to));
}

void PresetListActions::makeDefault(Preset *preset)
{
    if (!preset)
        return;
    setTransferNotice(QString());
    m_store->setDefaultPreset(preset->id(), presetKind(preset));
}

void PresetListActions::toggleFinderMenu(Preset *preset)
{
    if (!preset)
        return;
    setTransferNotice(QString());
    // The result has three outcomes: switched, not saved, or refused for another reason. The last
    // is not a storage failure; it is shown as the limit mark on the row.
    const auto switched = m_store->setShowsInFinderMenu(!preset->showsInFinderMenu(), preset);
    if (!switched && switched.error().kind == PresetStore::Failure::Kind::notSaved) {
        // Not the limit: the row keeps its flag and the column says why.
        setStoreFailure(localized("settings.presets.menu_failed %@", preset->name()));
        // The flag has not changed, but the row must read it again in case its switch already
        // shows the new position. The limit mark is left as it was.
        bump();
        return;
    }
    setStoreFailure(QString());
    // Only a refusal marks the row; any accepted switch, on any row, clears the mark.
    m_limitReachedFor = switched ? std::nullopt : std::optional(preset->id());
    bump();
}

void PresetListActions::duplicate(Preset *preset)
{
    if (!preset)
        return;
    setTransferNotice(QString());
    // Taken before the store call, so that the failure text does not depend on the preset
    // afterwards.
    const QString name = preset->name();
    const auto copy = m_store->duplicate(preset);
    setStoreFailure(copy ? QString() : localized("settings.presets.duplicate_failed %@", name));
    // The copy opens, so that it is seen (the list scrolls to it) and can be renamed at once.
    if (copy && *copy)
        select(*copy);
}

void PresetListActions::requestDelete(Preset *preset)
{
    // Held by a QPointer, so it turns null if the preset is destroyed while the question is open;
    // confirmDelete() then does nothing more than close the question.
    m_pendingDelete = preset;
    Q_EMIT pendingDeleteChanged();
}

void PresetListActions::confirmDelete()
{
    // The pending preset is cleared and announced before the deletion, so the question is already
    // closed when the model and store start to signal their changes.
    Preset *preset = m_pendingDelete;
    m_pendingDelete = nullptr;
    Q_EMIT pendingDeleteChanged();
    if (!preset)
        return;
    setTransferNotice(QString());
    // The name is copied first because the preset may no longer exist once deletePreset() returns.
    const QString name = preset->name();
    setStoreFailure(m_model->deletePreset(preset) ? QString() : localized("settings.presets.delete_failed %@", name));
}

void PresetListActions::dismissDelete()
{
    if (!m_pendingDelete)
        return;
    m_pendingDelete = nullptr;
    Q_EMIT pendingDeleteChanged();
}

void PresetListActions::move(int from, int to)
{
    const int count = int(m_store->presets().size());
    // Positions outside the list and a drop on the same place are ignored, and leave the notice
    // and failure texts alone. An empty list rejects every position.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // Moving row 1 to position 3 passes 4, since the row's own place still counts; moving row 3 to
    // position 1 passes 1 unchanged.
    setTransferNotice(QString());
    // The store takes the place in the list before the move.
    setStoreFailure(m_store->move({from}, to > from ? to + 1 : to) ? QString()
                                                                     : localized("settings.presets.move_failed"));
}

void PresetListActions::newPreset()
{
    setTransferNotice(QString());
    // Unsaved edits in the open draft would be lost by starting a new one at once, so the request
    // is parked in the model as pending; without edits it runs directly.
    if (m_model->hasUnsavedChanges())
        m_model->setPending(PresetsWindowModel::New{});
    else
        m_model->perform(PresetsWindowModel::New{});
}

void PresetListActions::restoreFactoryPresets()
{
    setTransferNotice(QString());
    setStoreFailure(m_store->restoreFactoryPresets() ? QString() : localized("settings.presets.restore_failed"));
    bump();
}

bool PresetListActions::importing() const
{
    return m_import->isRunning();
}

double PresetListActions::importProgress() const
{
    return m_import->progress();
}

// Never the working folder: a file manager that started the program left that wherever it was
// showing.
QUrl PresetListActions::transferFolder() const
{
    const QString last = m_model->lastTransferFolder();
    // The remembered folder may have been removed or unmounted since, so it is checked on each
    // read and the home folder takes its place.
    return QUrl::fromLocalFile(!last.isEmpty() && QFileInfo(last).isDir() ? last : realHomeFolder());
}

// Keeps the folder, not the file: for /a/b/x.json it stores /a/b. The signal is sent only when the
// stored folder changes.
void PresetListActions::rememberFolderOf(const QUrl &file)
{
    if (!file.isLocalFile())
        return;
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    if (!QFileInfo(folder).isDir() || folder == m_model->lastTransferFolder())
        return;
    m_model->setLastTransferFolder(folder);
    Q_EMIT transferFolderChanged();
}

// The notice tells the result of the last export or import; any later action on the list makes
// it old news, and it goes.
void PresetListActions::setTransferNotice(const QString &notice)
{
    // Actions clear the notice whether or not one is shown; the comparison keeps those calls from
    // signalling a change that did not happen.
    if (notice == m_transferNotice)
        return;
    m_transferNotice = notice;
    Q_EMIT transferNoticeChanged();
}

void PresetListActions::setStoreFailure(const QString &failure)
{
    if (m_storeFailure == failure)
        return;
    m_storeFailure = failure;
    Q_EMIT storeFailureChanged();
}

void PresetListActions::exportTo(const QUrl &file)
{
    const QList<Preset *> presets = m_store->presets();
    const auto bytes = PresetTransfer::exportPresets(presets);
    if (!bytes) {
        setTransferNotice(localized("settings.presets.export_failed"));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(). If an earlier step
    // fails, the chain stops before it and a file already at that path keeps its content.
    QSaveFile out(file.toLocalFile());
    const bool written = file.isLocalFile() && out.open(QIODevice::WriteOnly) && out.write(*bytes) == bytes->size()
                         && out.commit();
    if (written)
        rememberFolderOf(file);
    setTransferNotice(written ? localizedCount("settings.presets.exported %lld", presets.size(), presets.size())
                              : localized("settings.presets.export_failed"));
}

void PresetListActions::importFrom(const QUrl &file)
{
    if (m_import->isRunning())
        return;
    if (!file.isLocalFile()) {
        setTransferNotice(localized("settings.presets.import_failed"));
        return;
    }
    // Remembered before the file is read, so the next dialog opens there even if this import
    // fails.
    rememberFolderOf(file);
    // The callback runs after this method has returned, possibly when the window and this object
    // are gone; the guarded pointer turns null then and the result is dropped.
    QPointer<PresetListActions> self(this);
    m_import->start(file.toLocalFile(), [self](const std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> &imported) {
        if (self)
            self->importFinished(imported);
    });
}

void PresetListActions::importFinished(const std::expected<PresetTransfer::Decoded, PresetTransfer::Failure> &imported)
{
    if (!imported) {
        const PresetTransfer::Failure &failure = imported.error();
        switch (failure.kind) {
        case PresetTransfer::Failure::Kind::unsupportedVersion:
            setTransferNotice(localized("settings.presets.import_version %lld", failure.version));
            break;
        case PresetTransfer::Failure::Kind::tooLarge:
            setTransferNotice(localized("settings.presets.import_too_large %@",
                                        formatByteCount(PresetTransfer::kMaxFileBytes)));
            break;
        case PresetTransfer::Failure::Kind::notSaved:
            setTransferNotice(localized("settings.presets.import_not_saved"));
            break;
        case PresetTransfer::Failure::Kind::unreadable:
        case PresetTransfer::Failure::Kind::cancelled:
            setTransferNotice(localized("settings.presets.import_failed"));
            break;
        }
        return;
    }
    // Clashing entries alone still count as a result: none new and two clashing are reported as 0
    // and 2, not as an empty file.
    if (imported->newEntries.isEmpty() && imported->clashingEntries.isEmpty()) {
        setTransferNotice(localized("settings.presets.import_empty"));
        return;
    }
    // The notice grows to at most three sentences, joined by spaces: the counts, the folders kept
    // and the folders dropped.
    QStringList notice{localized("settings.presets.imported %lld %lld", imported->newEntries.size(),
                                 imported->clashingEntries.size())};
    // Folders the user never chose are named, kept or not.
    const auto listed = [](const QList<PresetTransfer::ImportedFolder> &folders) {
        // Gives each folder as the quoted preset name and its path, such as "Web" (/a/b), "Print"
        // (/c), with the quotation marks of the interface language.
        const QLocale locale(currentUILanguageCode());
        QStringList items;
        for (const PresetTransfer::ImportedFolder &folder : folders)
            items.append(locale.quoteString(folder.presetName) + QStringLiteral(" (") + folder.path + u')');
        return items.join(QStringLiteral(", "));
    };
    if (!imported->keptFolders.isEmpty())
        notice.append(localized("settings.presets.import_folders_kept %@", listed(imported->keptFolders)));
    if (!imported->droppedFolders.isEmpty())
        notice.append(localized("settings.presets.import_folders_dropped %@", listed(imported->droppedFolders)));
    setTransferNotice(notice.join(u' '));
}

} // namespace Tamble
