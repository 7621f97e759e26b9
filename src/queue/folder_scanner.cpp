#include "queue/folder_scanner.h"

#include "engine/work_clock.h"
#include "platform/file_name.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace Tamble::FolderScanner {
namespace {

bool isSkippedName(const QString &name, const QSet<QString> &skipping)
{
    return std::any_of(skipping.cbegin(), skipping.cend(),
                       [&](const QString &skip) { return name.compare(skip, Qt::CaseInsensitive) == 0; });
}

// One entry of a folder, with its type where the folder's listing tells it (DT_UNKNOWN where not).
struct Listed
{
    QString name;
    unsigned char type = DT_UNKNOWN;
};

// Entries of one folder in name order, hidden ones left out; empty when it cannot be read. Read
// as bytes, so that a name that is not UTF-8 still names its file.
QList<Listed> entriesOf(const QString &folder)
{
    QList<Listed> entries;
    DIR *dir = ::opendir(FileName::encode(folder).constData());
    if (!dir)
        return entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        entries.append(Listed{FileName::decode(entry->d_name), entry->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
    return entries;
}

// Whether the entry is a folder itself (a link to one is not). The listing's type says so without
// asking the file system again; where it does not know, the entry is asked.
bool isDirectoryEntry(const QString &path, unsigned char listedType)
{
    if (listedType != DT_UNKNOWN)
        return listedType == DT_DIR;
    struct stat st {};
    // An entry whose type cannot be read is looked at as a file.
    return ::lstat(FileName::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the entry is a symbolic link that leads to a folder. A scan leaves such a link out as it
// leaves out the folders it does not enter: the link may lead anywhere, the root or the kernel's
// files among them, and none of it was given.
bool isLinkToFolder(const QString &path, unsigned char listedType)
{
    if (listedType != DT_LNK && listedType != DT_UNKNOWN)
        return false;
    struct stat st {};
    const QByteArray encoded = FileName::encode(path);
    if (listedType == DT_UNKNOWN && (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode)))
        return false;
    return ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The walk itself, one entry at a time in the order a directory enumerator gives them: each
// folder's entries in name order, a subfolder's entries right after the subfolder.
class Walk
{
public:
    struct Entry
    {
        QString path;
        bool isDirectory = false;
        bool leadsToFolder = false; // a link to a folder, which is never entered
    };

    Walk(const QString &folder, const QSet<QString> &skipping, bool recursive)
        : m_skipping(skipping), m_recursive(recursive)
    {
        m_levels.push_back({QDir::cleanPath(folder), entriesOf(folder), 0});
    }

    std::optional<Entry> next()
    {
        while (!m_levels.empty()) {
            Level &level = m_levels.back();
            if (level.next >= level.names.size()) {
                m_levels.pop_back();
                continue;
            }
            const Listed &listed = level.names[level.next++];
            Entry entry{level.path + u'/' + listed.name, false};
            entry.isDirectory = isDirectoryEntry(entry.path, listed.type);
            entry.leadsToFolder = !entry.isDirectory && isLinkToFolder(entry.path, listed.type);
            if (entry.isDirectory && m_recursive && !isSkippedName(entry.path.section(u'/', -1), m_skipping))
                m_levels.push_back({entry.path, entriesOf(entry.path), 0});
            return entry;
        }
        return std::nullopt;
    }

private:
    struct Level
    {
        QString path;
        QList<Listed> names;
        qsizetype next = 0;
    };
    const QSet<QString> &m_skipping;
    bool m_recursive;
    std::vector<Level> m_levels;
};

std::atomic<int> g_strays{0};

// The entries taken and not yet settled, shared with the threads that look at the files. A thread
// stuck in one file may outlive the caller, so all of it lives as long as the last of them.
struct Inspectors
{
    struct Slot
    {
        QString path; // a walked entry's; its URL is made by the thread that looks at it
        QUrl url;
        bool isDirectory = false;
        bool started = false;
        double startedAt = 0; // on the work clock
        std::optional<IntakeResult> result;
    };

    std::mutex lock;
    std::condition_variable work;    // entries to look at were added, or the caller has ended
    std::condition_variable settled; // the entry being settled has its verdict
    std::deque<Slot> slots; // entries from `base` on, in order
    qint64 base = 0;
    qint64 nextToStart = 0;
    bool closed = false; // the caller has ended: the threads leave
    std::set<qint64> givenUp; // files that took too long, whose threads have not returned
    int live = 0;        // threads not stuck in a file
    std::function<IntakeResult(const QUrl &)> inspect;

    Slot *slotAt(qint64 index)
    {
        if (index < base || index >= base + qint64(slots.size()))
            return nullptr;
        return &slots[std::size_t(index - base)];
    }

    // The next file no thread has taken, marked as taken, with its URL or else its path; none when
    // there is none yet.
    struct Job
    {
        qint64 index;
        QUrl url;
        QString path;
    };
    std::optional<Job> take()
    {
        nextToStart = std::max(nextToStart, base);
        for (; nextToStart < base + qint64(slots.size()); ++nextToStart) {
            Slot &slot = slots[std::size_t(nextToStart - base)];
            if (slot.isDirectory || slot.started || slot.result)
                continue;
            slot.started = true;
            slot.startedAt = WorkClock::now();
            return Job{nextToStart++, slot.url, slot.path};
        }
        return std::nullopt;
    }

    static void run(const std::shared_ptr<Inspectors> &self)
    {
        std::unique_lock locker(self->lock);
        for (;;) {
            std::optional<Job> job;
            self->work.wait(locker, [&] { return self->closed || (job = self->take()).has_value(); });
            if (!job)
                break;
            locker.unlock();
            // Made here, side by side, rather than by the walk, which settles every entry in turn.
            if (job->url.isEmpty())
                job->url = QUrl::fromLocalFile(job->path);
            IntakeResult result = self->inspect(job->url);
            locker.lock();
            if (Slot *slot = self->slotAt(job->index); slot && !slot->result) {
                slot->url = std::move(job->url);
                slot->result = std::move(result);
            }
            if (self->givenUp.erase(job->index) > 0) {
                // Back from a file that outlived its limit: a worker again.
                --g_strays;
                ++self->live;
            }
            // Only the entry being settled is waited for: the caller is woken for it alone, and
            // the threads waiting for work are woken only when work comes.
            if (job->index == self->base)
                self->settled.notify_one();
        }
        --self->live;
    }

    void startThread(const std::shared_ptr<Inspectors> &self)
    {
        ++live;
        std::thread([self] { run(self); }).detach();
    }
};

// An entry to settle: a file given by its URL, or one walked by its path, whose URL is made when
// it is looked at.
struct Entry
{
    QUrl url;
    bool isDirectory = false;
    QString path;
};

// Looks at the entries `next` gives on `threads` threads a little ahead of the one being settled,
// and hands each to `settle` in the order `next` gave them, folders unlooked at, until `next` has
// no more or `settle` says enough. A file whose inspection outlives the limit is settled as taking
// too long. Returns false when a stop ended it.
bool inspectInOrder(int threads, const Inspection &inspection, std::stop_token stop,
                    const std::function<std::optional<Entry>()> &next,
                    const std::function<bool(const Entry &, const IntakeResult *)> &settle)
{
    // How far the inspections may run ahead of the entry being settled: enough to keep every
    // thread busy behind a slow file, little enough that a stop or the ceiling wastes little.
    const qsizetype ahead = qsizetype(threads) * 32;
    auto pool = std::make_shared<Inspectors>();
    pool->inspect = inspection.inspect ? inspection.inspect : [](const QUrl &url) { return SourceFile::inspect(url); };
    std::stop_callback wake(stop, [pool] {
        std::lock_guard locker(pool->lock);
        pool->settled.notify_all();
    });
    {
        std::lock_guard locker(pool->lock);
        for (int i = 0; i < threads; ++i)
            pool->startThread(pool);
    }
    auto close = [&pool] {
        std::lock_guard locker(pool->lock);
        pool->closed = true;
        pool->slots.clear();
        pool->work.notify_all();
    };

    bool exhausted = false;
    for (;;) {
        std::unique_lock locker(pool->lock);
        // Keep the threads fed a little ahead of the settled front.
        bool added = false;
        while (!exhausted && qsizetype(pool->slots.size()) < ahead) {
            locker.unlock();
            std::optional<Entry> entry = next();
            locker.lock();
            if (!entry) {
                exhausted = true;
                break;
            }
            Inspectors::Slot slot;
            slot.url = std::move(entry->url);
            slot.path = std::move(entry->path);
            slot.isDirectory = entry->isDirectory;
            pool->slots.push_back(std::move(slot));
            added = true;
        }
        if (added)
            pool->work.notify_all();
        if (pool->slots.empty())
            break;

        if (stop.stop_requested()) {
            locker.unlock();
            close();
            return false;
        }
        Inspectors::Slot &front = pool->slots.front();
        if (!front.isDirectory) {
            // Wait for the front file, giving up on any file that outlives its limit.
            while (!front.result && !stop.stop_requested()) {
                const double now = WorkClock::now();
                for (qint64 i = pool->base; i < pool->nextToStart; ++i) {
                    Inspectors::Slot *slot = pool->slotAt(i);
                    if (!slot || !slot->started || slot->result || now - slot->startedAt < inspection.limitSeconds)
                        continue;
                    if (slot->url.isEmpty())
                        slot->url = QUrl::fromLocalFile(slot->path);
                    qCWarning(Log::app, "Intake gave up on a file that took too long: %s",
                              qPrintable(slot->url.toDisplayString(QUrl::PreferLocalFile)));
                    slot->result = IntakeResult::rejected(slot->url, SkipReason::timedOut(), 0);
                    pool->givenUp.insert(i);
                    --pool->live;
                    if (++g_strays <= kMaxStrayInspections)
                        pool->startThread(pool);
                }
                // Every thread is stuck and none may be added: what is left is not looked at.
                if (!front.result && pool->live <= 0) {
                    if (front.url.isEmpty())
                        front.url = QUrl::fromLocalFile(front.path);
                    front.result = IntakeResult::rejected(front.url, SkipReason::timedOut(), 0);
                }
                if (!front.result)
                    pool->settled.wait_for(locker, std::chrono::milliseconds(50));
            }
            if (stop.stop_requested()) {
                locker.unlock();
                close();
                return false;
            }
        }
        const Inspectors::Slot settled = std::move(pool->slots.front());
        pool->slots.pop_front();
        ++pool->base;
        locker.unlock();

        if (!settle(Entry{settled.url, settled.isDirectory}, settled.result ? &*settled.result : nullptr))
            break;
    }
    close();
    return true;
}

int threadsFor(const Inspection &inspection)
{
    return inspection.threads > 0 ? inspection.threads : std::clamp(QThread::idealThreadCount(), 1, kMaxInspectors);
}

} // namespace

Result scanFolder(const QString &folder, const QSet<QString> &skipping, bool recursive,
                  const std::function<void(const Progress &)> &onProgress, std::stop_token stop,
                  const Inspection &inspection)
{
    Result result;
    int examined = 0;
    auto report = [&] {
        if (onProgress)
            onProgress(Progress{int(result.found.size()), examined});
    };

    Walk walk(folder, skipping, recursive);
    const auto next = [&walk]() -> std::optional<Entry> {
        std::optional<Walk::Entry> entry = walk.next();
        if (!entry)
            return std::nullopt;
        return Entry{QUrl(), entry->isDirectory || entry->leadsToFolder, std::move(entry->path)};
    };
    const auto settle = [&](const Entry &entry, const IntakeResult *intake) {
        const auto *accepted = entry.isDirectory ? nullptr : std::get_if<IntakeResult::Accepted>(&intake->value);
        // The folder is cut at the ceiling only when a file past it would have been taken: a
        // folder of exactly as many files is taken whole.
        const bool full = result.found.size() >= kFileCeiling;
        if (accepted && full) {
            result.hitCeiling = true;
            return false;
        }
        ++examined;
        if (entry.isDirectory)
            return true;
        if (accepted) {
            result.found.append(accepted->file);
        } else if (const auto *rejected = std::get_if<IntakeResult::Rejected>(&intake->value)) {
            // Past the ceiling only whether another file comes is asked.
            if (rejected->reason.is(SkipReason::Case::unsupportedType) || full)
                return true;
            result.skipped.append(SkippedSource{SourceFile{entry.url, UTType::data(), InputKind::image, 0, std::nullopt},
                                                rejected->reason});
        } else {
            return true; // a folder after all
        }

        // Full, the count of files found stays until the final report.
        if (examined % kProgressInterval == 0 && result.found.size() < kFileCeiling)
            report();
        return true;
    };
    if (!inspectInOrder(threadsFor(inspection), inspection, stop, next, settle))
        return result;

    // Each path is made once: made from its URL anew in every comparison, the paths of thousands
    // of files cost more than the sort itself.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(std::size_t(result.found.size()));
    for (qsizetype i = 0; i < result.found.size(); ++i)
        order.emplace_back(result.found.at(i).url.toLocalFile(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        return FileName::naturalCompare(a.first, b.first) < 0;
    });
    QList<SourceFile> sorted;
    sorted.reserve(result.found.size());
    for (const auto &[path, index] : order)
        sorted.append(std::move(result.found[index]));
    result.found = std::move(sorted);
    report();
    return result;
}

QList<IntakeResult> inspectFiles(const QList<QUrl> &urls, const Inspection &inspection, std::stop_token stop,
                                 const std::function<void(int)> &onAccepted)
{
    QList<IntakeResult> results;
    if (urls.isEmpty())
        return results;
    results.reserve(urls.size());
    qsizetype taken = 0;
    const auto next = [&]() -> std::optional<Entry> {
        if (taken >= urls.size())
            return std::nullopt;
        return Entry{urls.at(taken++), false};
    };
    int accepted = 0;
    const auto settle = [&](const Entry &, const IntakeResult *intake) {
        accepted += std::holds_alternative<IntakeResult::Accepted>(intake->value) ? 1 : 0;
        results.append(*intake);
        if (onAccepted && results.size() % kProgressInterval == 0)
            onAccepted(accepted);
        return true;
    };
    inspectInOrder(std::min(threadsFor(inspection), int(urls.size())), inspection, std::move(stop), next, settle);
    return results;
}

} // namespace Tamble::FolderScanner
