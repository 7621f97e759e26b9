/*
 * Holds the queue's files, folders and group targets, and decides when they are planned afresh.
 * Dropped URLs enter through intake() and come back as results in finishIntake(), which leaves out
 * duplicates, appends the new items and has takeInAppended() give them targets, a plan and their
 * signals. Edits to presets, removed items and changes in the history also end in
 * scheduleReplan(). The phase governs much of this: a run blocks clearing and removal, and new
 * files after a finished run replace it through clearFinishedRun(). State is changed before its
 * signal goes out, so that listeners read the new values.
 */
#include "queue/queue_model.h"

#include "engine/batch_revert.h"
#include "engine/conversion_planner.h"
#include "platform/file_ops.h"
#include "platform/user_defaults.h"
#include "store/conversion_history.h"
#include "store/preset_store.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

namespace Tamble {
namespace {

// A burst of preset edits replans once, this long after the last one.
constexpr int kStoreDebounceMs = 80;

using ConversionPlanner::standardizedURL;

// Makes the row for a file that will not be converted. Data type and image kind merely fill the
// source; isPlannable = false is what puts the item in the skipped group. Its single output, under
// the placeholder target, carries the reason in its preview and has no outcome, so the row reads
// "skipped" and not "failed".
QueueItem rejectedItem(const QUrl &url, const SkipReason &reason, qint64 byteSize, const JobUnit &unit)
{
    QueueItem item;
    item.id = QUuid::createUuid();
    item.source = SourceFile{url, UTType::data(), InputKind::image, byteSize, std::nullopt};
    item.unit = unit;
    item.isPlannable = false;
    item.outputs = {QueueOutput{QueueOutput::placeholderTargetID(), QueueItemPreview::skipped(reason), std::nullopt}};
    return item;
}

} // namespace

QueueModel &QueueModel::shared()
{
    // Created at the first call and never deleted, so its destructor does not run during exit,
    // when other static objects may be gone. As a QObject it belongs to the thread that makes this
    // first call.
    static QueueModel *instance = new QueueModel;
    return *instance;
}

QueueModel::QueueModel(PresetStore *store, ConversionHistory *history, UserDefaults *defaults, QObject *parent)
    : QObject(parent),
      m_activity(new RunActivity(this)),
      m_store(store ? store : &PresetStore::shared()),
      m_history(history ? history : &ConversionHistory::shared()),
      m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    // The history's undo takes the files back through the engine's batch revert.
    m_history->setRevert(&revertBatches);
    // Starting a running timer begins its wait again: edits at 0, 50 and 100 ms lead to one replan
    // at 180 ms. Both store signals share the timer, so an edit that sends both still replans
    // once.
    m_storeChanges.setSingleShot(true);
    m_storeChanges.setInterval(kStoreDebounceMs);
    connect(&m_storeChanges, &QTimer::timeout, this, &QueueModel::storeDidChange);
    auto restart = [this] { m_storeChanges.start(); };
    connect(m_store, &PresetStore::changed, this, restart);
    connect(m_store, &PresetStore::presetsChanged, this, restart);
    // Outputs taken back from the history may be the very ones a file was planned away for.
    connect(m_history, &ConversionHistory::revisionChanged, this, &QueueModel::recheckFreshness);
}

QueueModel::~QueueModel()
{
    // Work under way finds the model gone and drops its answer; it is told to stop early.
    if (m_replanTask)
        m_replanTask->cancel();
    for (const QueueTaskHandle &scan : std::as_const(m_pendingScans))
        scan->cancel();
    // While packing, the run's task is left to go on instead of being cancelled.
    if (m_runTask && !m_isPacking)
        m_runTask->cancel();
}

void QueueModel::storeDidChange()
{
    // A run keeps the plan it is working through, and an empty queue has nothing to plan.
    if (!m_phase.isRunning() && !m_items.isEmpty())
        scheduleReplan();
}

void QueueModel::recheckFreshness()
{
    if (m_phase.isRunning() || m_packTask)
        return;
    // A replan is worth its cost only if an uncommitted item has an output that planning skipped
    // as already converted, since that verdict rests on the history. If ten files are all planned
    // as jobs, a change in the history schedules nothing.
    const bool plannedAway = std::any_of(m_items.cbegin(), m_items.cend(), [this](const QueueItem &item) {
        return !m_committedItemIDs.contains(item.id)
            && std::any_of(item.outputs.cbegin(), item.outputs.cend(), [](const QueueOutput &output) {
                   const SkipReason *reason = output.preview.skipReason();
                   // An output with an outcome is settled, so the reason in its preview no longer
                   // matters.
                   return !output.outcome && reason && reason->is(SkipReason::Case::alreadyConverted);
               });
    });
    if (plannedAway)
        scheduleReplan();
}

// Notifications ----------------------------------------------------------------------------------

void QueueModel::setPhase(Phase phase)
{
    // The setters from here on stay silent when nothing changes, so callers may set a value freely
    // without waking the views.
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void QueueModel::setScan(std::optional<ScanState> scan)
{
    if (m_scan == scan)
        return;
    m_scan = std::move(scan);
    Q_EMIT scanChanged();
}

void QueueModel::setIsPlanning(bool planning)
{
    if (m_isPlanning == planning)
        return;
    m_isPlanning = planning;
    Q_EMIT isPlanningChanged();
}

void QueueModel::setIsPacking(bool packing)
{
    if (m_isPacking == packing)
        return;
    m_isPacking = packing;
    Q_EMIT isPackingChanged();
}

void QueueModel::setUndoNotice(const std::optional<QString> &notice)
{
    if (m_undoNotice == notice)
        return;
    m_undoNotice = notice;
    // One signal serves all the notices, the folder names among them, so a listener has to read
    // each of them again.
    Q_EMIT noticesChanged();
}

void QueueModel::setUndoConfirmation(const std::optional<QString> &confirmation)
{
    if (m_undoConfirmation == confirmation)
        return;
    m_undoConfirmation = confirmation;
    Q_EMIT noticesChanged();
}

void QueueModel::setGroupTargets(const QueueGroup::Key &key, const QList<QUuid> &ids)
{
    // A missing entry and a stored empty list are different things: setting no targets on a group
    // without an entry still stores the empty choice and announces it.
    if (const auto found = m_groupTargets.constFind(key); found != m_groupTargets.cend() && *found == ids)
        return;
    m_groupTargets.insert(key, ids);
    Q_EMIT groupTargetsChanged();
    announceGroups();
}

void QueueModel::itemsDidChange()
{
    // Must come before the signals: a listener that asks for runnableItemCount() from its slot
    // would otherwise get the count of the old items.
    m_jobIndexValid = false;
    Q_EMIT itemsChanged();
    announceGroups();
}

void QueueModel::announceGroups()
{
    // While held, any number of changes leave just this mark, and takeInAppended() turns it into
    // one signal.
    if (m_holdsGroupsChange)
        m_groupsChangePending = true;
    else
        Q_EMIT groupsChanged();
}

void QueueModel::takeInAppended()
{
    // The plan of thousands of files is made on other threads while the window takes them in:
    // it starts before the list builds a row for each. The list hears of the items and of their
    // groups' targets once, rather than building every row for each.
    m_jobIndexValid = false;
    // The old value is kept for nested use: an inner call finds the hold already set, puts it back
    // as it was and leaves the signal to the outermost call.
    const bool held = std::exchange(m_holdsGroupsChange, true);
    // Comes before the replan, so that the plan already knows the targets a requested preset gives
    // the new groups.
    applyRequestedPreset();
    scheduleReplan();
    itemsDidChange();
    m_holdsGroupsChange = held;
    // Sent only by the outermost call, and only if something was marked. The exchange clears the
    // mark for the next time.
    if (!held && std::exchange(m_groupsChangePending, false))
        Q_EMIT groupsChanged();
}

// Intake and clearing ------------------------------------------------------------------------------

void QueueModel::intake(const QList<QUrl> &urls)
{
    intakeThen(urls, {});
}

void QueueModel::intakeThen(const QList<QUrl> &urls, std::function<void(const QSet<QUuid> &)> landed)
{
    // URLs that come while packing wait in this list. The callback is not called for them here,
    // nor for an empty drop below.
    if (m_isPacking) {
        m_heldDuringPack.append(urls);
        return;
    }
    if (urls.isEmpty())
        return;
    startIntake(urls, std::move(landed));
}

void QueueModel::finishIntake(const QList<QUrl> &urls, const QList<IntakeResult> &results, bool joinsRun,
                              int generation, const QueueTaskHandle &task,
                              const std::function<void(const QSet<QUuid> &)> &landed)
{
    // Only the scan state this intake set is taken down: if generation 3 ends while the state
    // shows 4, the newer one stays.
    if (m_scan && m_scan->generation == generation)
        setScan(std::nullopt);
    // Done before the return below, so a cancelled intake also clears out the cancelled handles.
    m_pendingScans.removeIf([](const QueueTaskHandle &pending) { return pending->isCancelled(); });
    if (task->isCancelled())
        return;
    // Packing began while the files were looked at: they wait for its end like any drop then.
    if (m_isPacking) {
        m_heldDuringPack.append(urls);
        return;
    }

    // A set keeps a large drop linear: 1000 files dropped on a queue of 5000 would otherwise take
    // up to 5 million comparisons. URLs must pass through standardizedURL on both sides, or the
    // same file could be missed.
    QSet<QUrl> queued;
    queued.reserve(m_items.size() + urls.size());
    for (const QueueItem &item : std::as_const(m_items))
        queued.insert(standardizedURL(item.source.url));

    QList<QueueItem> added;
    added.reserve(results.size());
    QList<QueueItem> rejected;
    QList<QUrl> folders;
    for (const IntakeResult &result : results) {
        if (const auto *file = std::get_if<IntakeResult::Accepted>(&result.value)) {
            // The same file twice in one drop is one item, as a file already queued is none.
            if (queued.contains(standardizedURL(file->file.url)))
                continue;
            queued.insert(standardizedURL(file->file.url));
            QueueItem item;
            item.id = QUuid::createUuid();
            item.source = file->file;
            added.append(std::move(item));
        } else if (const auto *folder = std::get_if<IntakeResult::Directory>(&result.value)) {
            folders.append(folder->url);
        } else {
            // A refused file is one row too, however often it is dropped or pasted again.
            const auto &refused = std::get<IntakeResult::Rejected>(result.value);
            if (queued.contains(standardizedURL(refused.url)))
                continue;
            queued.insert(standardizedURL(refused.url));
            rejected.append(rejectedItem(refused.url, refused.reason, refused.byteSize, JobUnit::files()));
        }
    }

    // Dropped during a run that has ended meanwhile, the files still join it, as a folder does.
    const bool joining = m_phase.isRunning() || (joinsRun && m_phase.report());
    // New files or folders after a finished run start a fresh queue. A drop of nothing but files
    // already listed leaves all three lists empty, and the finished run stays on show.
    if (!joining && m_phase.report() && (!added.isEmpty() || !rejected.isEmpty() || !folders.isEmpty()))
        clearFinishedRun();

    // Refused files go behind the accepted ones, whatever their order in the drop. Both count as
    // landed.
    added.append(std::move(rejected));
    QSet<QUuid> ids;
    for (const QueueItem &item : std::as_const(added))
        ids.insert(item.id);
    if (!added.isEmpty()) {
        // Marked before the items are taken in, so that whatever the signals set off finds them
        // marked.
        if (joining)
            m_arrivedDuringRun.unite(ids);
        m_items.append(std::move(added));
        takeInAppended();
    }

    for (const QUrl &folder : std::as_const(folders)) {
        if (joining)
            m_foldersJoiningRun.insert(standardizedURL(folder));
        // The files of a folder come later through its scan, so the ids handed to the callback
        // cover only what was dropped directly.
        startFolderScan(folder);
    }
    if (landed)
        landed(ids);
}

void QueueModel::clear()
{
    if (m_phase.isRunning())
        return;
    // Has to be called first, while the report still exists: clearFinishedRun() sets the phase
    // back to idle.
    if (m_phase.report() && onFinishedRunCleared)
        onFinishedRunCleared();
    // Stopped before the queue is emptied, so that a scan under way does not fill it again.
    cancelScans();
    clearFinishedRun();
    m_activity->reset();
    Q_EMIT cleared();
    // Comes last, after the signals have let the list models give up the rows they share with the
    // queue.
    releaseClearedMemory();
}

void QueueModel::clearFinishedRun()
{
    // What there was is noted first, then everything is emptied, and only then do signals go out.
    // No listener sees a half-cleared queue, and parts that were empty already stay silent.
    const bool hadItems = !m_items.isEmpty();
    const bool hadNotices = m_emptyFolderName || m_ceilingFolderName || m_undoNotice;
    const bool hadRecursive = !m_recursiveByFolder.isEmpty();
    const bool hadRoots = !m_folderRoots.isEmpty();
    const bool hadCollapsed = !m_collapsedGroups.isEmpty();

    m_items.clear();
    // itemsDidChange() does this too, but setPhase() below signals earlier, and a slot asking for
    // the runnable count then must not get the old one.
    m_jobIndexValid = false;
    m_emptyFolderName.reset();
    m_ceilingFolderName.reset();
    m_undoNotice.reset();
    m_recursiveByFolder.clear();
    m_folderRoots.clear();
    m_collapsedGroups.clear();
    m_committedItemIDs.clear();
    m_arrivedDuringRun.clear();
    m_foldersJoiningRun.clear();
    m_ignoresFreshness = false;
    m_requestedPresetID.reset();
    setPhase(Phase::idle());

    if (hadItems)
        itemsDidChange();
    if (hadNotices)
        Q_EMIT noticesChanged();
    if (hadRecursive)
        Q_EMIT recursiveByFolderChanged();
    if (hadRoots)
        Q_EMIT folderRootsChanged();
    if (hadCollapsed)
        Q_EMIT collapsedGroupsChanged();
}

void QueueModel::removeItems(const QSet<QUuid> &ids)
{
    // A run works on these items, so none may be taken away under it.
    if (m_phase.isRunning() || ids.isEmpty())
        return;
    const qsizetype removed = m_items.removeIf([&](const QueueItem &item) { return ids.contains(item.id); });
    if (removed > 0)
        itemsDidChange();
    pruneFolderRoots();
    scheduleReplan();
}

void QueueModel::pruneFolderRoots()
{
    QSet<QUrl> roots;
    for (const QueueItem &item : std::as_const(m_items)) {
        if (const auto *folder = std::get_if<JobUnit::Folder>(&item.unit.value))
            roots.insert(standardizedURL(folder->root));
    }
    // A root stays as long as one item still belongs to it: of a folder with three files, removing
    // two keeps its row and removing the third drops it. The stored roots were standardized in
    // addFolderRoot(), which makes them comparable with this set.
    if (m_folderRoots.removeIf([&](const QUrl &root) { return !roots.contains(root); }) > 0)
        Q_EMIT folderRootsChanged();
}

void QueueModel::addFolderRoot(const QUrl &folder)
{
    const QUrl root = standardizedURL(folder);
    if (m_folderRoots.contains(root))
        return;
    m_folderRoots.append(root);
    Q_EMIT folderRootsChanged();
}

void QueueModel::toggleCollapsed(const QueueGroup::Key &key)
{
    if (key.isSkipped())
        return;
    // remove() returns false when the key was not there, which means the group was open and is now
    // collapsed.
    if (!m_collapsedGroups.remove(key))
        m_collapsedGroups.insert(key);
    Q_EMIT collapsedGroupsChanged();
    // The group rows carry the collapsed flag, and their model listens to this signal, not to the
    // one above.
    Q_EMIT groupsChanged();
}

void QueueModel::requestPreset(const std::optional<QUuid> &presetID)
{
    if (!presetID)
        return;
    // An unknown preset changes nothing, and an earlier request stays in force.
    Preset *preset = m_store->preset(*presetID);
    if (!preset)
        return;
    // Remembered beyond this call, because files may arrive after the request; takeInAppended()
    // applies it to them.
    m_requestedPresetID = *presetID;
    const ConvertRecipe recipe = preset->recipe();
    // Replaces the choice of each group whose kind the recipe takes. With an image group and a
    // video group queued, a preset for images alone leaves the video group's targets as they were.
    for (const QueueGroup::Key &key : groupKeys()) {
        const auto *convertible = key.convertibleKey();
        if (convertible && recipe.appliesTo.contains(convertible->kind))
            setGroupTargets(key, {*presetID});
    }
    scheduleReplan();
}

bool QueueModel::requestedPresetApplies()
{
    // Without a request, or once its preset is deleted, there is nothing to object to, so the
    // answer is true. False means that the preset exists but no convertible group is of a kind it
    // takes.
    if (!m_requestedPresetID)
        return true;
    Preset *preset = m_store->preset(*m_requestedPresetID);
    if (!preset)
        return true;
    const ConvertRecipe recipe = preset->recipe();
    for (const QueueGroup::Key &key : groupKeys()) {
        const auto *convertible = key.convertibleKey();
        if (convertible && recipe.appliesTo.contains(convertible->kind))
            return true;
    }
    return false;
}

int QueueModel::runnableItemCount() const
{
    // The run bar asks at every step of a run: counted once per change of the items.
    ensureJobIndex();
    return m_runnableItemCount;
}

int QueueModel::jobCount() const
{
    // Counts jobs, not files: one file planned as a job under three targets adds three. It walks
    // all items at each call.
    int count = 0;
    for (const QueueItem &item : m_items)
        count += int(item.jobs().size());
    return count;
}

bool QueueModel::hasTargetedGroup()
{
    for (const QueueGroup::Key &key : groupKeys()) {
        // Asks for the effective targets, so a stored choice alone does not decide the answer.
        if (!key.isSkipped() && !targetPresets(key).isEmpty())
            return true;
    }
    return false;
}

void QueueModel::revealOutputs()
{
    const RunReport *report = m_phase.report();
    if (!report || report->outputs.isEmpty())
        return;
    Q_EMIT revealRequested(report->outputs);
}

void QueueModel::revealFiles(const QList<QUrl> &files)
{
    QList<QUrl> present;
    for (const QUrl &file : files) {
        // Looked up at the moment of the request, as files may have been moved or deleted since.
        // With one of three gone, the other two are still revealed; with none left, no signal is
        // sent.
        if (file.isLocalFile() && FileOps::exists(file.toLocalFile()))
            present.append(file);
    }
    if (!present.isEmpty())
        Q_EMIT revealRequested(present);
}

// For QML ------------------------------------------------------------------------------------------

QString QueueModel::phaseName() const
{
    if (m_phase.isRunning())
        return QStringLiteral("running");
    if (m_phase.report())
        return QStringLiteral("finished");
    return QStringLiteral("idle");
}

bool isMainWindowKey()
{
    // Asked by the class's name: the command line, which has no windows, then loads no Qt Gui for it.
    const QCoreApplication *application = QCoreApplication::instance();
    // The order matters: the class check comes first, so the application state is asked for only
    // when a GUI application exists.
    if (!application || !application->inherits("QGuiApplication")
        || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    // A minimised window is nobody's key window, even where the window system leaves the focus
    // with it: what ends there is seen nowhere.
    const QWindow *focused = QGuiApplication::focusWindow();
    // The main window is known by its object name, so whoever creates it has to set "main". With
    // the focus in another window, or in none, the answer is false.
    return focused && focused->objectName() == QLatin1StringView("main") && focused->isExposed()
        && !(focused->windowStates() & Qt::WindowMinimized);
}

} // namespace Tamble
