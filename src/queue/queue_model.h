#pragma once

#include "engine/conversion_runner.h"
#include "engine/output_packager.h"
#include "engine/plan_request.h"
#include "queue/folder_scanner.h"
#include "queue/group_facts.h"
#include "queue/queue_item.h"
#include "queue/queue_task.h"
#include "queue/run_activity.h"
#include "store/run_report.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tamble {

class ConversionHistory;
class Preset;
class PresetStore;
class UserDefaults;
struct FolderFacts;

// User defaults the queue reads; the settings window writes them.
inline constexpr const char *kOnboardingCompletedKey = "tamble.onboardingCompleted";
inline constexpr const char *kShowWindowOnDropKey = "tamble.showWindowOnDrop";
inline constexpr const char *kRevealAfterConvertKey = "tamble.revealAfterConvert";

// The queue of the main window: the files taken in, their groups and targets, the plan of every
// output, the run of a batch with its progress, its report, history and zip archives, and the
// folder scans that feed it. Lives on the main thread; long work (scans, planning, runs, packing)
// runs on worker threads and comes back here. An operation that the current phase forbids does
// nothing and reports nothing. Things the windows do (reveal files, the result card, bring the
// window forward) are asked for through signals.
class QueueModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY itemsChanged)
    Q_PROPERTY(int runnableItemCount READ runnableItemCount NOTIFY itemsChanged)
    Q_PROPERTY(int jobCount READ jobCount NOTIFY itemsChanged)
    Q_PROPERTY(bool hasTargetedGroup READ hasTargetedGroup NOTIFY groupsChanged)
    Q_PROPERTY(bool isPlanning READ isPlanning NOTIFY isPlanningChanged)
    Q_PROPERTY(bool isPacking READ isPacking NOTIFY isPackingChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY scanChanged)
    Q_PROPERTY(QString scanFolderName READ scanFolderName NOTIFY scanChanged)
    Q_PROPERTY(int scanFound READ scanFound NOTIFY scanChanged)
    Q_PROPERTY(QString emptyFolderName READ emptyFolderNameText NOTIFY noticesChanged)
    Q_PROPERTY(QString ceilingFolderName READ ceilingFolderNameText NOTIFY noticesChanged)
    Q_PROPERTY(QString undoNotice READ undoNoticeText NOTIFY noticesChanged)
    Q_PROPERTY(QString undoConfirmation READ undoConfirmationText NOTIFY noticesChanged)
    Q_PROPERTY(Tamble::RunActivity *activity READ activity CONSTANT)

public:
    using RunReport = Tamble::RunReport;

    // Where the queue stands.
    struct Phase
    {
        struct Running
        {
            int completed = 0;
            int total = 0;
            bool operator==(const Running &) const = default;
        };
        struct Finished
        {
            RunReport report;
            bool operator==(const Finished &) const = default;
        };
        struct Idle { bool operator==(const Idle &) const = default; };
        std::variant<Running, Finished, Idle> value = Idle{};

        static Phase running(int completed, int total) { return {Running{completed, total}}; }
        static Phase finished(RunReport report) { return {Finished{std::move(report)}}; }
        static Phase idle() { return {Idle{}}; }
        bool isRunning() const { return std::holds_alternative<Running>(value); }
        bool isIdle() const { return std::holds_alternative<Idle>(value); }
        const Running *runningState() const { return std::get_if<Running>(&value); }
        const RunReport *report() const
        {
            const auto *finished = std::get_if<Finished>(&value);
            return finished ? &finished->report : nullptr;
        }
        bool operator==(const Phase &) const = default;
    };

    // The folder scan the window shows.
    struct ScanState
    {
        QString folderName;
        int found = 0;
        int generation = 0;
        bool hitCeiling = false;
        bool operator==(const ScanState &) const = default;
    };

    // One archive to make after a run: the outputs of one target in one place.
    struct ZipPackage
    {
        QUuid targetID;
        QString name; // the archive's base name
        QList<QUrl> files;
        QSet<QUuid> jobIDs;
        bool operator==(const ZipPackage &) const = default;
    };

    // One package and what packing it gave.
    struct PackResult
    {
        ZipPackage package;
        std::expected<OutputPackager::Packed, OutputPackager::Failure> packed;
    };

    // Makes the runner of each run; tests hand in runners with their own work.
    using RunnerFactory = std::function<std::shared_ptr<ConversionRunner>()>;

    // Made on first use over the shared preset store, history and user defaults.
    static QueueModel &shared();
    // Over the given store, history and defaults; the shared ones stand in for those not given.
    explicit QueueModel(PresetStore *store = nullptr, ConversionHistory *history = nullptr,
                        UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~QueueModel() override;

    // State ------------------------------------------------------------------------------------

    const QList<QueueItem> &items() const { return m_items; }
    RunActivity *activity() const { return m_activity; }
    const Phase &phase() const { return m_phase; }
    const std::optional<ScanState> &scan() const { return m_scan; }
    const std::optional<QString> &emptyFolderName() const { return m_emptyFolderName; }
    const std::optional<QString> &ceilingFolderName() const { return m_ceilingFolderName; }
    const std::optional<QString> &undoNotice() const { return m_undoNotice; }
    const std::optional<QString> &undoConfirmation() const { return m_undoConfirmation; }
    void setUndoNotice(const std::optional<QString> &notice);
    void setUndoConfirmation(const std::optional<QString> &confirmation);
    const QHash<QueueGroup::Key, QList<QUuid>> &groupTargets() const { return m_groupTargets; }
    const QList<QUrl> &folderRoots() const { return m_folderRoots; }
    const QSet<QueueGroup::Key> &collapsedGroups() const { return m_collapsedGroups; }
    const QList<QueueTaskHandle> &pendingScans() const { return m_pendingScans; }
    PresetStore &store() const { return *m_store; }
    ConversionHistory &history() const { return *m_history; }
    UserDefaults &defaults() const { return *m_defaults; }
    const QueueTaskHandle &runTask() const { return m_runTask; }
    const std::optional<QUuid> &runningBatchID() const { return m_runningBatchID; }
    const std::optional<QDateTime> &runStartedAt() const { return m_runStartedAt; }
    bool isPacking() const { return m_isPacking; }
    const QueueTaskHandle &packTask() const { return m_packTask; }
    const QueueTaskHandle &replanTask() const { return m_replanTask; }
    bool isPlanning() const { return m_isPlanning; }

    // Called by clear() when it clears a finished run.
    std::function<void()> onFinishedRunCleared;
    void setRunnerFactory(RunnerFactory factory) { m_runnerFactory = std::move(factory); }
    // How intake and folder scans look at files; tests hand in inspections of their own.
    void setInspection(FolderScanner::Inspection inspection) { m_inspection = std::move(inspection); }

    // Intake and clearing ------------------------------------------------------------------------

    // Takes dropped, pasted, opened or requested files and folders in: files become items (those
    // that cannot be converted as skipped items), folders are scanned. Held while packing. The
    // files are looked at off the main thread (a file on a mount that does not answer must not
    // hold the window): the drop lands whole a moment later, drops in the order they came, and
    // waits like a folder scan (pendingScans, awaitScans); clearing or cancelling the scans drops it.
    Q_INVOKABLE void intake(const QList<QUrl> &urls);
    // Empties the queue; nothing during a run.
    Q_INVOKABLE void clear();
    // The part of clearing that new files apply before they replace a finished run.
    void clearFinishedRun();
    // Removes items; nothing during a run.
    void removeItems(const QSet<QUuid> &ids);
    void pruneFolderRoots();
    void addFolderRoot(const QUrl &folder);
    void toggleCollapsed(const QueueGroup::Key &key);
    // Makes a preset the target of the queued groups it applies to, and of groups yet to come.
    void requestPreset(const std::optional<QUuid> &presetID);
    // Whether planning test-encodes samples for its size estimates (on by default); a queue whose
    // estimates no one sees turns it off.
    void setSamplesSizes(bool samples) { m_samplesSizes = samples; }
    // Called on the main thread with each plan that samples sizes, once the queue has taken it in:
    // the plan's size samples wait until the given call says the plan is on screen. Without it they
    // start at once. The window's controller calls it once the plan has been drawn.
    using PlanShownWatcher = std::function<void(std::function<void()> shown)>;
    void setPlanShownWatcher(PlanShownWatcher watcher) { m_planShownWatcher = std::move(watcher); }
    // Whether the run follows the planning at once (off by default); the command line's queue
    // turns it on (PlanRequest::runsAtOnce).
    void setRunsAtOnce(bool atOnce) { m_runsAtOnce = atOnce; }
    // Whether a finished run hands the memory it freed back to the system (on by default); a
    // queue whose process ends with its run turns it off.
    void setReleasesRunMemory(bool releases) { m_releasesRunMemory = releases; }
    // Runs on the main thread before each of those hand-backs: the window's script engine collects
    // what the run's and the cleared queue's views left it, so the allocator can hand that back too.
    void setCollectsViewGarbage(std::function<void()> collect) { m_collectViewGarbage = std::move(collect); }
    // Whether the requested preset applies to some queued group (true without one).
    bool requestedPresetApplies();
    int runnableItemCount() const;
    int jobCount() const;
    bool hasTargetedGroup();
    // Asks the windows to show the finished run's outputs in the file manager.
    Q_INVOKABLE void revealOutputs();
    // Asks the windows to show these files in the file manager: those still on disk; nothing when
    // none is.
    void revealFiles(const QList<QUrl> &files);

    // Groups and targets -----------------------------------------------------------------------

    // The items by unit and kind in order of first appearance; the skipped items last.
    QList<QueueGroup> groups() const;
    // The keys of groups() in the same order, without copying the items.
    QList<QueueGroup::Key> groupKeys() const;
    // The group's targets: its stored choice as far as the store knows it, else its kind's default.
    QList<Preset *> targetPresets(const QueueGroup &group);
    QList<Preset *> targetPresets(const QueueGroup::Key &key);
    // The item's effective target presets: its own, else its group's.
    QList<Preset *> targetIDs(const QueueItem &item);
    // Adds the preset to the group's targets, or removes it when it is one of several.
    void addTarget(const QUuid &presetID, const QueueGroup::Key &key);
    void replaceTarget(const QUuid &oldID, const QUuid &newID, const QueueGroup::Key &key);
    // A target that merges everything into one PDF also becomes a target of the unit's other groups.
    void propagateMergeTargets(const QList<QUuid> &ids, const QueueGroup::Key &key);
    QSet<QUuid> chosenBaseIDs(const QueueGroup::Key &key);
    // The saved presets that take some file of the group, in list order.
    QList<Preset *> candidatePresets(const QueueGroup &group);
    std::optional<QUuid> addSuggestedTarget(const QueueGroup::Key &key);
    // Puts an edited target recipe in place of the target: the unchanged preset, its base preset
    // when the edit comes back to it, else a new unsaved preset. Returns the target now there.
    QUuid setTargetRecipe(const ConvertRecipe &recipe, const QString &symbolName, const QUuid &currentID,
                          const QueueGroup::Key &key);
    void removeGroup(const QueueGroup::Key &key);
    // What the group's header shows, and what each of its targets gives, from the queue as it is now.
    GroupFacts facts(const QueueGroup &group);
    QList<OutputFacts> outputFacts(const QueueGroup &group);
    // Converts the items again, also where an output of the same recipe exists, once planned.
    void reconvert(const QSet<QUuid> &itemIDs);
    // Plans the queue again when a file waiting to be converted is planned away as converted
    // already: those outputs may have gone since (taken back, deleted), and the file's row should
    // say so and Convert take it. Nothing during a run or while packing.
    void recheckFreshness();

    // Replanning -------------------------------------------------------------------------------

    // Plans the queue anew on a worker thread, replacing any planning under way.
    void scheduleReplan();
    QList<PlanRequest> planRequests();
    QList<std::pair<Preset *, QList<SourceFile>>> targetSources(const QueueGroup &group);
    static ConvertRecipe planRecipe(const Preset &preset, bool multipleTargets);
    QList<PlanRequest> mergeRequests(const QList<PlanRequest> &requests) const;
    QList<QUrl> claimedOutputURLs() const;
    void applyPlan(ConversionPlanner::Previews answer);
    // Sets the expected sizes that followed the plan on the jobs not yet under way.
    void applyEstimates(const ConversionPlanner::Estimates &estimates);
    void splitTargetBudgets();
    void followUpArrivals();
    // Calls `then` on the main thread once planning has settled (at most 32 waits).
    void awaitPlanning(std::function<void()> then);
    // Calls `then` on the main thread once the plan has settled, however often a newer plan
    // replaces the one under way: what Convert waits for, so that a run never starts on a plan
    // that is about to be replaced. The expected sizes still being sampled are not waited for.
    // Each planning task ends on its own; a new one starts only on a change to the queue, so the
    // wait ends once the changes stop.
    void awaitSettledPlan(std::function<void()> then);
    // Calls `then` once every folder scan has ended, scans started meanwhile included.
    void awaitScans(std::function<void()> then);

    // Runs -------------------------------------------------------------------------------------

    // Runs every planned job without an outcome under the batch; nothing when there is none.
    void startRun(const QUuid &batchID);
    // Stops the run; it ends like any other run, as cancelled.
    Q_INVOKABLE void cancelRun();
    // Stops the run because the program is quitting: it is recorded like any cancelled run, but
    // its end shows nothing (no file manager, no result card) in a program that is going away.
    void cancelRunForQuit();
    // Seconds of work the queue's planned jobs stand for, roughly.
    double estimatedRunCost() const;
    static double runCost(const ConversionJob &job);
    // The run's progress weighted by each job's cost.
    Q_INVOKABLE double weightedProgress(int completed, int total) const;
    void feedArrivalsToRunner();
    // Notes the jobs among `jobIDs` whose outputs the batch is to zip, before any is placed.
    void notePendingPacks(const QUuid &batchID, const QSet<QUuid> &jobIDs);
    void tearDown();
    QString runLabel();
    // The index in items() of the item whose output the planned job is, found without walking the queue.
    std::optional<qsizetype> itemIndexOfJob(const QUuid &id) const;
    void applyRunProgress(const ConversionRunner::Progress &progress);
    void applyFileEvent(const ConversionRunner::FileEvent &event, const QUuid &batchID);

    // Run finish, report, history and zip packing --------------------------------------------------

    void finishRun(const RunSummary &summary);
    QList<ZipPackage> planZipPackages(const RunSummary &summary);
    void startPacking(const QList<ZipPackage> &packages, const RunSummary &summary, std::optional<double> elapsed);
    void finishPacking(const QList<PackResult> &results, const RunSummary &summary, std::optional<double> elapsed);
    void applyPackResults(const QList<PackResult> &results, const RunSummary &summary);
    void presentOutcome(const RunReport &report, const RunSummary &summary);
    // After a run: the record objects no one holds, the image library's caches and the freed heap go.
    void releaseRunMemory();
    void releaseClearedMemory();
    void releaseFreedMemory();
    // After a plan that no newer plan or run followed: the media part planning loaded and the
    // freed heap go.
    void releasePlanningMemory(const QueueTaskHandle &plan);

    // Folder scanning ----------------------------------------------------------------------------

    // intake(), and `landed` told the ids of the items the files became, once they have landed.
    void intakeThen(const QList<QUrl> &urls, std::function<void(const QSet<QUuid> &)> landed);
    void startIntake(const QList<QUrl> &urls, std::function<void(const QSet<QUuid> &)> landed);
    void startFolderScan(const QUrl &folder);
    void finishIntake(const QList<QUrl> &urls, const QList<IntakeResult> &results, bool joinsRun, int generation,
                      const QueueTaskHandle &task, const std::function<void(const QSet<QUuid> &)> &landed);
    void finishFolderScan(const QUrl &folder, const FolderScanner::Result &result, const QueueTaskHandle &task);
    Q_INVOKABLE void cancelScans();
    bool includesSubfolders(const QUrl &folder) const;
    void setIncludesSubfolders(bool includes, const QUrl &folder);
    QSet<QString> scanSkipNames();
    void applyRequestedPreset();

    // Folder bar -------------------------------------------------------------------------------

    FolderFacts folderFacts(const QUrl &folder) const;

    // External requests and undo ------------------------------------------------------------------

    // How an undo went: `partial` with the number of outputs that did go to the Trash, `reverted`,
    // or `nothing` (no batch to undo, or the batch is the one running).
    struct UndoOutcome
    {
        enum class Kind { partial, reverted, nothing };
        Kind kind = Kind::nothing;
        int trashed = 0;

        static UndoOutcome partial(int trashed) { return {Kind::partial, trashed}; }
        static UndoOutcome reverted() { return {Kind::reverted, 0}; }
        static UndoOutcome nothing() { return {Kind::nothing, 0}; }
        bool operator==(const UndoOutcome &) const = default;
    };

    // Files opened from outside (before the window existed, or from the file manager with a preset).
    // A busy queue takes them in, gives the preset to those it applies to and asks for the window.
    // An empty queue, or one showing a finished run, takes them in alone, waits for their scans and
    // planning, and then runs them at once, or asks for the window when the user wants to see drops,
    // folder access is missing or nothing can run. `done` is called once that is decided.
    void handleRequest(const QList<QUrl> &urls, const std::optional<QUuid> &presetID,
                       std::function<void()> done = {});
    // Gives the items a request added to a busy queue the preset as their own target, where it applies.
    void applyPresetToArrivals(const QUuid &presetID, const QSet<QUuid> &itemIDs);
    // Turns the plannable items the preset cannot take into skipped items.
    void skipItemsOutside(const QUuid &presetID);
    // Before a run nobody started by hand: asks for the working card when the run looks long.
    void announceLongRun();
    // The newest batch of this launch with an output that is not undone.
    std::optional<QUuid> latestUndoableBatchID();
    // Takes back the batch, or the newest undoable one.
    UndoOutcome undo(const std::optional<QUuid> &batchID = std::nullopt);
    // After a batch was taken back, here or by the history screens.
    void didUndo(const QUuid &batchID);
    // Shows the confirmation of an undo of `count` outputs for `undoConfirmationLifetime`.
    void showUndoConfirmation(int count);
    std::chrono::milliseconds undoConfirmationLifetime{4000};

    // Folder access ----------------------------------------------------------------------------

    // Whether the folder-access notice should show: a source was turned away because reading it was
    // refused or failed, or a planned output folder takes no new file (probed). Linux has no folder
    // grant that could open either; the user changes permissions and tries again.
    bool needsFolderAccess() const;
    // Whether a source was turned away because reading it was refused or failed.
    bool hasUnreadableSource() const;
    // The first such folder in queue order, as the folder whose permissions refuse (the nearest one
    // that exists), or none.
    std::optional<QString> unwritableOutputFolder() const;
    // After the user changed permissions: probes the output folders afresh and takes the files that
    // could not be planned (the unreadable ones among them) in again.
    void retryAfterFolderGrant();

    // The main window asks for the queue to be shown (a paste took files in).
    void showQueue() { Q_EMIT showQueueRequested(); }

    // For QML.
    QString phaseName() const;
    bool isEmpty() const { return m_items.isEmpty(); }
    bool isScanning() const { return m_scan.has_value(); }
    QString scanFolderName() const { return m_scan ? m_scan->folderName : QString(); }
    int scanFound() const { return m_scan ? m_scan->found : 0; }
    QString emptyFolderNameText() const { return m_emptyFolderName.value_or(QString()); }
    QString ceilingFolderNameText() const { return m_ceilingFolderName.value_or(QString()); }
    QString undoNoticeText() const { return m_undoNotice.value_or(QString()); }
    QString undoConfirmationText() const { return m_undoConfirmation.value_or(QString()); }

Q_SIGNALS:
    void itemsChanged();
    void phaseChanged();
    void scanChanged();
    void noticesChanged();
    void groupTargetsChanged();
    // Anything the groups or their targets are made of changed.
    void groupsChanged();
    void recursiveByFolderChanged();
    void folderRootsChanged();
    void collapsedGroupsChanged();
    void isPackingChanged();
    void isPlanningChanged();
    // The queue was cleared: the thumbnails of its files can go.
    void cleared();
    // The file manager should show these files selected.
    void revealRequested(const QList<QUrl> &urls);
    // The result card's working state should rise to this fraction.
    void workingProgress(double fraction);
    // The result card should announce the finished run (when the application is ready).
    void resultCardRequested(const Tamble::RunReport &report, const QString &presetName);
    // The finished run's result is seen in the main window, so the card has none to show.
    void resultShownInWindow();
    void showQueueRequested();
    // The result card should show its working state for a run nobody started by hand.
    void workingCardRequested(int files, const QString &duration);
    // What `needsFolderAccess` answers may have changed.
    void folderAccessChanged();

private:
    void setPhase(Phase phase);
    void setScan(std::optional<ScanState> scan);
    void setIsPlanning(bool planning);
    void setIsPacking(bool packing);
    void setGroupTargets(const QueueGroup::Key &key, const QList<QUuid> &ids);
    void itemsDidChange();
    // groupsChanged, or only a note of it while the announcement is held.
    void announceGroups();
    // Items just appended to the queue: their groups take their targets and their plan starts
    // first, then the rest of the program hears of them, the list's rows built once.
    void takeInAppended();
    void storeDidChange();
    QList<Preset *> resolvePresets(const QList<QUuid> &ids);
    std::optional<QueueGroup> group(const QueueGroup::Key &key) const;
    void awaitPlanning(std::function<void()> then, int awaitsLeft);
    std::shared_ptr<ConversionRunner> makeRunner(const QUuid &batchID);
    int batchRecordCount(const QUuid &batchID);
    void decideRequest(const QList<QUrl> &urls, const std::optional<QUuid> &presetID, std::function<void()> done);

    // Where each planned job is and what all of them cost, built at the first question after the
    // items changed; it gives the run activity the jobs' weights. A run's reports find their job and
    // its progress through it without walking the queue.
    struct JobPlace
    {
        qsizetype item = 0;
        qsizetype output = 0;
    };
    void ensureJobIndex() const;
    const ConversionJob *plannedJob(const QUuid &id) const;

    QList<QueueItem> m_items;
    mutable QHash<QUuid, JobPlace> m_jobIndex;
    mutable double m_plannedCost = 0;
    mutable int m_runnableItemCount = 0;
    mutable bool m_jobIndexValid = false;
    // While set, groupsChanged waits; `m_groupsChangePending` says one is owed.
    bool m_holdsGroupsChange = false;
    bool m_groupsChangePending = false;
    // The history's name for the running batch: its groups' first targets when it started, or when
    // arrivals joined it.
    std::optional<QString> m_runLabel;
    RunActivity *m_activity;
    Phase m_phase;
    std::optional<ScanState> m_scan;
    std::optional<QString> m_emptyFolderName;
    std::optional<QString> m_ceilingFolderName;
    std::optional<QString> m_undoNotice;
    std::optional<QString> m_undoConfirmation;
    quint64 m_undoConfirmationToken = 0; // which confirmation shows, for its timer
    QList<QUuid> m_sessionBatches;
    bool m_ignoresFreshness = false;
    bool m_samplesSizes = true;
    PlanShownWatcher m_planShownWatcher;
    bool m_runsAtOnce = false;
    bool m_releasesRunMemory = true;
    std::function<void()> m_collectViewGarbage;
    QSet<QUuid> m_committedItemIDs;
    QSet<QUuid> m_arrivedDuringRun;
    QSet<QUrl> m_foldersJoiningRun;
    QHash<QueueGroup::Key, QList<QUuid>> m_groupTargets;
    QHash<QUrl, bool> m_recursiveByFolder;
    QList<QUrl> m_folderRoots;
    QSet<QueueGroup::Key> m_collapsedGroups;
    std::optional<QUuid> m_requestedPresetID;
    QueueTaskHandle m_scanTask;
    QueueTaskHandle m_intakeTask; // the latest drop being looked at
    QList<QueueTaskHandle> m_pendingScans;
    int m_scanGeneration = 0;
    PresetStore *m_store;
    ConversionHistory *m_history;
    UserDefaults *m_defaults;
    QueueTaskHandle m_runTask;
    std::shared_ptr<ConversionRunner> m_runner;
    std::optional<QUuid> m_runningBatchID;
    std::optional<QDateTime> m_runStartedAt;
    bool m_isPacking = false;
    bool m_endsForQuit = false;
    QList<QUrl> m_heldDuringPack;
    QueueTaskHandle m_packTask;
    QueueTaskHandle m_replanTask;
    QueueTaskHandle m_plannedStage; // ends when m_replanTask's plan is shown, before its sampled sizes
    bool m_isPlanning = false;
    QTimer m_storeChanges; // the debounce of the preset store's announcements
    RunnerFactory m_runnerFactory;
    FolderScanner::Inspection m_inspection;
};

// Whether the main window is the focused window of the active application.
bool isMainWindowKey();

} // namespace Tamble
