// Folder scans: one after another in the order they were started, each walking its folder off the
// main thread and turning what it found into items of that folder.
#include "queue/queue_model.h"

#include "engine/conversion_planner.h"
#include "store/preset_store.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace Tamble {
namespace {

using ConversionPlanner::standardizedURL;

QThreadPool &scanPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // A folder walk, the drop being looked at, and a cancelled walk winding down.
        p->setMaxThreadCount(3);
        return p;
    }();
    return *pool;
}

} // namespace

void QueueModel::startIntake(const QList<QUrl> &urls, std::function<void(const QSet<QUuid> &)> landed)
{
    // Drops land in the order they came: each is looked at once the one before it has landed.
    const QueueTaskHandle predecessor = m_intakeTask;
    const QueueTaskHandle task = QueueTask::make();
    m_intakeTask = task;
    m_pendingScans.append(task);
    const bool joinsRun = m_phase.isRunning();
    const int generation = ++m_scanGeneration;
    const FolderScanner::Inspection inspection = m_inspection;

    QPointer<QueueModel> self(this);
    auto begin = [self, task, urls, joinsRun, generation, inspection, landed = std::move(landed)] {
        if (!self || task->isCancelled()) {
            task->finish();
            return;
        }
        // Files are no folder: the scan notice, which names a folder being walked, is not theirs.
        scanPool().start([self, task, urls, joinsRun, generation, inspection, landed] {
            QList<IntakeResult> results = FolderScanner::inspectFiles(urls, inspection, task->stopToken(), {});
            postToMainThread([self, task, urls, joinsRun, generation, landed, results = std::move(results)] {
                if (self)
                    self->finishIntake(urls, results, joinsRun, generation, task, landed);
                task->finish();
                // Landed: no longer pending (its waiters have been told).
                if (self)
                    self->m_pendingScans.removeOne(task);
            });
        });
    };
    if (predecessor && !predecessor->isFinished())
        predecessor->whenFinished(nullptr, std::move(begin));
    else
        begin();
}

void QueueModel::startFolderScan(const QUrl &folder)
{
    const QueueTaskHandle predecessor = m_scanTask;
    const QSet<QString> skipping = scanSkipNames();
    const bool recursive = includesSubfolders(folder);
    const int generation = ++m_scanGeneration;
    const QString folderName = lastPathComponent(folder);
    if (!m_scan)
        setScan(ScanState{folderName, 0, generation, false});

    const QueueTaskHandle task = QueueTask::make();
    m_scanTask = task;
    m_pendingScans.append(task);

    QPointer<QueueModel> self(this);
    const FolderScanner::Inspection inspection = m_inspection;
    auto begin = [self, task, folder, folderName, generation, skipping, recursive, inspection] {
        if (task->isCancelled()) {
            task->finish();
            return;
        }
        if (self)
            self->setScan(ScanState{folderName, 0, generation, false});
        QPointer<QObject> guard(self.data());
        scanPool().start([self, guard, task, folder, generation, skipping, recursive, inspection] {
            auto onProgress = [self, guard, generation](const FolderScanner::Progress &progress) {
                postToMainThread(guard, [self, generation, found = progress.found] {
                    const auto &scan = self->m_scan;
                    if (scan && scan->generation == generation && scan->found < found) {
                        ScanState grown = *scan;
                        grown.found = found;
                        self->setScan(grown);
                    }
                });
            };
            FolderScanner::Result result =
                FolderScanner::scanFolder(folder.toLocalFile(), skipping, recursive, onProgress, task->stopToken(),
                                          inspection);
            postToMainThread([self, task, folder, result = std::move(result)] {
                if (self)
                    self->finishFolderScan(folder, result, task);
                task->finish();
                // Walked: no longer pending (its waiters have been told).
                if (self)
                    self->m_pendingScans.removeOne(task);
            });
        });
    };
    // Each scan waits for the one started before it, so walks never overlap.
    if (predecessor)
        predecessor->whenFinished(nullptr, std::move(begin));
    else
        postToMainThread(std::move(begin));
}

void QueueModel::finishFolderScan(const QUrl &folder, const FolderScanner::Result &result, const QueueTaskHandle &task)
{
    setScan(std::nullopt);
    m_pendingScans.removeIf([](const QueueTaskHandle &pending) { return pending->isCancelled(); });
    if (task && task->isCancelled())
        return;

    QSet<QUrl> queued;
    for (const QueueItem &item : std::as_const(m_items))
        queued.insert(standardizedURL(item.source.url));
    const JobUnit unit = JobUnit::folder(folder);
    QList<QueueItem> added;
    added.reserve(result.found.size() + result.skipped.size());
    for (const SourceFile &source : result.found) {
        // A folder's files are each one once: only a file queued before can be there twice.
        if (!queued.isEmpty() && queued.contains(standardizedURL(source.url)))
            continue;
        QueueItem item;
        item.id = QUuid::createUuid();
        item.source = source;
        item.unit = unit;
        added.append(std::move(item));
    }
    for (const SkippedSource &skipped : result.skipped) {
        // A file that cannot be converted is one row too, however often its folder comes again.
        if (!queued.isEmpty() && queued.contains(standardizedURL(skipped.source.url)))
            continue;
        QueueItem item;
        item.id = QUuid::createUuid();
        item.source = skipped.source;
        item.unit = unit;
        item.isPlannable = false;
        item.outputs = {QueueOutput{QueueOutput::placeholderTargetID(), QueueItemPreview::skipped(skipped.reason),
                                    std::nullopt}};
        added.append(std::move(item));
    }

    const QString folderName = lastPathComponent(folder);
    if (added.isEmpty()) {
        if (m_emptyFolderName != folderName) {
            m_emptyFolderName = folderName;
            Q_EMIT noticesChanged();
        }
        return;
    }
    const std::optional<QString> ceiling = result.hitCeiling ? std::optional<QString>(folderName) : std::nullopt;
    if (m_emptyFolderName || m_ceilingFolderName != ceiling) {
        m_emptyFolderName.reset();
        m_ceilingFolderName = ceiling;
        Q_EMIT noticesChanged();
    }
    if (m_foldersJoiningRun.remove(standardizedURL(folder))) {
        for (const QueueItem &item : std::as_const(added))
            m_arrivedDuringRun.insert(item.id);
    }
    // Into an empty queue the list is taken whole, rather than each item moved again.
    if (m_items.isEmpty())
        m_items = std::move(added);
    else
        m_items.append(std::move(added));
    takeInAppended();
    // The folder's bar (and the window's change to the list it brings) comes once the plan is
    // under way.
    addFolderRoot(folder);
}

void QueueModel::cancelScans()
{
    for (const QueueTaskHandle &task : std::as_const(m_pendingScans))
        task->cancel();
    m_pendingScans.clear();
    m_scanTask.reset();
    m_intakeTask.reset();
    setScan(std::nullopt);
}

bool QueueModel::includesSubfolders(const QUrl &folder) const
{
    return m_recursiveByFolder.value(standardizedURL(folder), true);
}

void QueueModel::setIncludesSubfolders(bool includes, const QUrl &folder)
{
    if (!m_phase.isIdle() || includesSubfolders(folder) == includes)
        return;
    const QUrl root = standardizedURL(folder);
    m_recursiveByFolder.insert(root, includes);
    Q_EMIT recursiveByFolderChanged();
    const qsizetype removed = m_items.removeIf([&](const QueueItem &item) {
        const auto *unit = std::get_if<JobUnit::Folder>(&item.unit.value);
        return unit && standardizedURL(unit->root) == root;
    });
    if (removed > 0)
        itemsDidChange();
    startFolderScan(folder);
}

QSet<QString> QueueModel::scanSkipNames()
{
    QSet<QString> names{QStringLiteral("Tamble")};
    for (const Preset *preset : m_store->presets()) {
        const ConvertRecipe recipe = preset->recipe();
        if (const auto *mirror = std::get_if<ConvertRecipe::Destination::Mirror>(&recipe.destination.value);
            mirror && !mirror->subfolderName.isEmpty())
            names.insert(mirror->subfolderName);
    }
    return names;
}

void QueueModel::applyRequestedPreset()
{
    Preset *requested = m_requestedPresetID ? m_store->preset(*m_requestedPresetID) : nullptr;
    const std::optional<ConvertRecipe> requestedRecipe =
        requested ? std::optional<ConvertRecipe>(requested->recipe()) : std::nullopt;
    for (const QueueGroup::Key &key : groupKeys()) {
        const auto *convertible = key.convertibleKey();
        if (!convertible || !m_groupTargets.value(key).isEmpty())
            continue;
        if (requestedRecipe && requestedRecipe->appliesTo.contains(convertible->kind))
            setGroupTargets(key, {requested->id()});
        else if (const Preset *fallback = m_store->defaultPreset(convertible->kind))
            setGroupTargets(key, {fallback->id()});
    }
}

} // namespace Tamble
