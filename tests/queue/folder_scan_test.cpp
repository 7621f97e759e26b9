// Folder scans: the walk itself, and the queue's scans one after another with their notices.
#include "queue_test_support.h"

#include "queue/folder_scanner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::waitUntil;

namespace {

// Keeps the order of the list, so comparing the names also checks the sorting, and keeps subfolder
// parts, so it shows where a file was found.
QStringList relativeNames(const QList<SourceFile> &files, const QString &root)
{
    QStringList names;
    for (const SourceFile &file : files)
        names.append(QDir(root).relativeFilePath(file.url.toLocalFile()));
    return names;
}

// A folder of 6000 acceptable images (hard links to one small PNG), made once for the suite.
class ManyFiles
{
public:
    // 6000 images.
    static const QString &folder()
    {
        // Built on the first call and shared by later ones, as making thousands of links for each
        // test would be slow. Tests must therefore not change the folder.
        static ManyFiles many(6000, false);
        return many.m_folder;
    }
    // As many images as a scan takes, and as many files of no kind beside them.
    static const QString &atTheCeiling()
    {
        static ManyFiles exactly(FolderScanner::kFileCeiling, true);
        return exactly.m_folder;
    }

private:
    // Both originals lie beside m_folder and not in it, so a scan never meets them, and in the
    // same temporary folder, since hard links cannot cross file systems.
    ManyFiles(int count, bool withText)
    {
        m_folder = m_dir.filePath(QStringLiteral("Many"));
        QDir().mkpath(m_folder);
        const QString original = m_dir.filePath(QStringLiteral("original.png"));
        QFile::copy(Testing::fixturePath(QStringLiteral("intake/image.png")), original);
        const QByteArray source = QFile::encodeName(original);
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile::copy(Testing::fixturePath(QStringLiteral("intake/notes.txt")), text);
        // Without withText the loop does not run at all. The zz- names sort after the img ones, so
        // the walk has all its images while text files still lie ahead, and those must not count
        // as files left out.
        for (int i = 0; withText && i < count; ++i) {
            const QByteArray link = QFile::encodeName(m_folder + QStringLiteral("/zz-notes%1.txt").arg(i));
            if (::link(QFile::encodeName(text).constData(), link.constData()) != 0)
                ADD_FAILURE() << "could not link " << link.constData();
        }
        for (int i = 0; i < count; ++i) {
            // A failed link is reported with ADD_FAILURE because the ASSERT macros return from the
            // function and cannot be used in a constructor.
            const QByteArray link = QFile::encodeName(m_folder + QStringLiteral("/img%1.png").arg(i));
            if (::link(source.constData(), link.constData()) != 0)
                ADD_FAILURE() << "could not link " << link.constData();
        }
    }
    // Owns everything on disk; the tree goes when the static object is destroyed at the end of the
    // process.
    QTemporaryDir m_dir;
    QString m_folder;
};

// Takes the queue fixture as it is: the tests of the bare walk use its folder helpers, the later
// ones its queue as well.
class FolderScan : public QueueFixture
{
};

} // namespace

TEST_F(FolderScan, TheWalkSortsNaturallyAndLeavesOutHiddenSkippedAndUnsupportedEntries)
{
    const QString root = work(QStringLiteral("Walk"));
    // Plain text order would put img10.png before img2.png; natural order compares the numbers, 2
    // before 10.
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/img10.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/img2.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/.hidden.png"));
    place(QStringLiteral("intake/notes.txt"), QStringLiteral("Walk/notes.txt"));
    place(QStringLiteral("intake/truncated.jpg"), QStringLiteral("Walk/broken.jpg"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/sub/deep.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/.secret/inner.png"));
    // The set below says "Tamble" and this folder is TAMBLE, so skipped folder names have to match
    // whatever their case.
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/TAMBLE/output.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Walk/Exports/output.png"));

    const QSet<QString> skipping{QStringLiteral("Tamble"), QStringLiteral("Exports")};
    const FolderScanner::Result result = FolderScanner::scanFolder(root, skipping, true, {});
    EXPECT_EQ(relativeNames(result.found, root),
              (QStringList{QStringLiteral("img2.png"), QStringLiteral("img10.png"), QStringLiteral("sub/deep.png")}));
    EXPECT_FALSE(result.hitCeiling);
    ASSERT_EQ(result.skipped.size(), 1) << "unsupported files leave no trace";
    EXPECT_EQ(lastPathComponent(result.skipped[0].source.url), QStringLiteral("broken.jpg"));
    // A skipped file carries no size and the generic data type, so nothing read from a damaged
    // file reaches the totals.
    EXPECT_EQ(result.skipped[0].source.byteSize, 0);
    EXPECT_EQ(result.skipped[0].source.type, UTType::data());

    // The same tree without subfolders: sub/deep.png drops out, the files at the top stay.
    const FolderScanner::Result flat = FolderScanner::scanFolder(root, skipping, false, {});
    EXPECT_EQ(relativeNames(flat.found, root), (QStringList{QStringLiteral("img2.png"), QStringLiteral("img10.png")}));

    // A folder that does not exist gives an empty result and no skipped entry.
    EXPECT_EQ(FolderScanner::scanFolder(work(QStringLiteral("missing")), skipping, true, {}), FolderScanner::Result{});

    // A link to a file is taken under its own path (outputs go beside it); a link to a folder, here
    // the walk's own root or the system's folders, is never entered and leaves no trace; a dangling
    // link is skipped as unreadable.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/img2.png"), root + QStringLiteral("/sub/alias.png")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));
    // The links are named after their targets with slashes turned to dashes: "/" becomes to-,
    // "/proc" becomes to-proc. Following one of them would lead the walk through the system's own
    // folders.
    for (const char *system : {"/", "/proc", "/etc"})
        ASSERT_TRUE(QFile::link(QString::fromLatin1(system), root + QStringLiteral("/sub/to") + QString::fromLatin1(system).replace(u'/', u'-')));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone.png"), root + QStringLiteral("/sub/dangling.png")));
    const FolderScanner::Result linked = FolderScanner::scanFolder(root, skipping, true, {});
    EXPECT_EQ(relativeNames(linked.found, root), (QStringList{QStringLiteral("img2.png"), QStringLiteral("img10.png"),
                                                              QStringLiteral("sub/alias.png"), QStringLiteral("sub/deep.png")}));
    // The two are broken.jpg from before and the dangling link; the links to folders add none.
    ASSERT_EQ(linked.skipped.size(), 2) << lastPathComponent(linked.skipped.last().source.url).toStdString();
    EXPECT_EQ(lastPathComponent(linked.skipped[1].source.url), QStringLiteral("dangling.png"));
    EXPECT_EQ(linked.skipped[1].reason, SkipReason::destinationUnavailable()) << "a link to nothing leads to no file";
}

TEST_F(FolderScan, TheWalkStopsAtTheCeilingAndReportsEveryFiftyEntries)
{
    QMutex lock;
    QList<FolderScanner::Progress> reports;
    const FolderScanner::Result result =
        FolderScanner::scanFolder(ManyFiles::folder(), {}, true, [&](const FolderScanner::Progress &progress) {
            // Guards the list whichever thread the walk makes its reports on.
            QMutexLocker locker(&lock);
            reports.append(progress);
        });
    EXPECT_TRUE(result.hitCeiling);
    EXPECT_EQ(result.found.size(), FolderScanner::kFileCeiling);
    // Reports come at 50, 100 and so on up to 4950, which makes 99, and the final one at 5000. The
    // ceiling is itself a multiple of 50 and must not be reported twice.
    ASSERT_EQ(reports.size(), 100) << "99 reports on the way and the final one";
    EXPECT_EQ(reports.first(), (FolderScanner::Progress{50, 50}));
    EXPECT_EQ(reports.last(), (FolderScanner::Progress{5000, 5000}));

    // A folder of exactly as many images, beside files of no kind, is taken whole.
    const FolderScanner::Result exactly = FolderScanner::scanFolder(ManyFiles::atTheCeiling(), {}, true, {});
    // Reaching the ceiling is not enough for the notice; a further image has to be left out, as
    // with the 6000 above.
    EXPECT_FALSE(exactly.hitCeiling) << "no file was left out";
    EXPECT_EQ(exactly.found.size(), FolderScanner::kFileCeiling);
    EXPECT_TRUE(exactly.skipped.isEmpty());

    std::stop_source stop;
    int seen = 0;
    const FolderScanner::Result stopped = FolderScanner::scanFolder(
        ManyFiles::folder(), {}, true,
        [&](const FolderScanner::Progress &) {
            // The second report comes at entry 100, so a stop asked for there leaves exactly 100
            // files found.
            if (++seen == 2)
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(stopped.found.size(), 100) << "the walk ends at the next entry";
    EXPECT_FALSE(stopped.hitCeiling);
    EXPECT_EQ(seen, 2) << "no final report after a stop";
}

TEST_F(FolderScan, FilesLookedAtSideBySideGiveTheResultOfOneAfterAnother)
{
    // A tree of files whose verdicts come back out of order: later files answer sooner, some are
    // unsupported, some damaged, folders between them.
    const QString root = work(QStringLiteral("Tree"));
    for (int i = 0; i < 300; ++i) {
        // The first 30 of each 60 files lie at the top, the rest in sub0 to sub4: file 45 goes to
        // sub0, file 95 to sub1.
        const QString folder = i % 60 < 30 ? QStringLiteral("Tree") : QStringLiteral("Tree/sub%1").arg(i / 60);
        // The text test comes first, so a number that fits both, such as 38 (38 % 7 = 3, 38 % 11 =
        // 5), is a text file. The extension below must choose in the same order.
        const char *fixture = i % 7 == 3 ? "intake/notes.txt" : i % 11 == 5 ? "intake/truncated.jpg" : "intake/image.png";
        const char *extension = i % 7 == 3 ? "txt" : i % 11 == 5 ? "jpg" : "png";
        place(QString::fromLatin1(fixture), folder + QStringLiteral("/f%1.%2").arg(i).arg(QString::fromLatin1(extension)));
    }
    std::atomic<int> calls{0};
    const auto shuffled = [&calls](const QUrl &url) {
        const int n = ++calls;
        // Spreads the delays below 3 ms by call number: call 1 sleeps 1919 µs and call 2 only 838
        // µs, so with several threads the second can answer before the first.
        std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 3000));
        return SourceFile::inspect(url);
    };
    struct Run
    {
        FolderScanner::Result result;
        QList<FolderScanner::Progress> reports;
    };
    // Each call collects into a Run of its own, so walks can be compared whole. onReport gets the
    // number of reports so far, which lets a caller stop at a chosen one.
    const auto walk = [&](int threads, std::stop_token stop = {}, std::function<void(int)> onReport = {}) {
        Run run;
        QMutex lock;
        run.result = FolderScanner::scanFolder(
            root, {}, true,
            [&](const FolderScanner::Progress &progress) {
                QMutexLocker locker(&lock);
                run.reports.append(progress);
                if (onReport)
                    onReport(int(run.reports.size()));
            },
            stop, FolderScanner::Inspection{threads, 10.0, shuffled});
        return run;
    };
    const Run alone = walk(1);
    // The text files are 3, 10, 17 and so on up to 297, which is 43 of the 300.
    ASSERT_EQ(alone.result.found.size() + alone.result.skipped.size(), 300 - 43) << "text files leave no trace";
    // Without damaged files among them the comparisons below would say nothing about the order of
    // skipped ones.
    ASSERT_FALSE(alone.result.skipped.isEmpty());
    for (int threads : {2, 8}) {
        const Run sideBySide = walk(threads);
        EXPECT_EQ(sideBySide.result, alone.result) << threads << " threads";
        // The reports must match as well, so progress is counted in the order of the walk and not
        // as the answers come in.
        EXPECT_EQ(sideBySide.reports, alone.reports) << threads << " threads";
    }

    // At the ceiling and at a stop, what was found is what a walk one file after another found.
    std::stop_source stop;
    const Run stopped = walk(8, stop.get_token(), [&stop](int reports) {
        if (reports == 2)
            stop.request_stop();
    });
    EXPECT_EQ(stopped.reports.size(), 2);
    // Other threads may already have looked at files further on when the stop comes; their
    // verdicts must not be in the result.
    EXPECT_EQ(stopped.result.found.size(), stopped.reports.last().found) << "the walk ends at the next entry";
    const FolderScanner::Result many = FolderScanner::scanFolder(ManyFiles::folder(), {}, true, {});
    ASSERT_TRUE(many.hitCeiling);
    EXPECT_EQ(many, FolderScanner::scanFolder(ManyFiles::folder(), {}, true, {}, {}, FolderScanner::Inspection{1, 10.0, {}}))
        << "the same 5000 of the 6000";
}

TEST_F(FolderScan, AFileThatNeverAnswersIsSkippedAsTakingTooLongAndTheWalkGoesOn)
{
    const QString root = work(QStringLiteral("Hostile"));
    for (int i = 0; i < 40; ++i)
        place(QStringLiteral("intake/image.png"), QStringLiteral("Hostile/img%1.png").arg(i));
    const QString stuck = work(QStringLiteral("Hostile/img7.png"));

    // The stand-in for a decoder caught in a hostile file: it returns only when the test lets it.
    std::mutex lock;
    // release is read and written under the lock, or before a walk starts; returned is atomic
    // because the test polls it without the lock.
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> returned{false};
    const auto hangs = [&](const QUrl &url) {
        if (url.toLocalFile() != stuck)
            return SourceFile::inspect(url);
        {
            std::unique_lock locker(lock);
            // Waiting on a condition copes with wake-ups for no reason and with a release that
            // came before the wait began.
            released.wait(locker, [&] { return release; });
        }
        IntakeResult result = SourceFile::inspect(url);
        returned = true;
        return result;
    };
    // With one thread the stuck file holds the only worker, so another thread has to take over for
    // the remaining files to be looked at.
    for (int threads : {1, 4}) {
        // Resetting is possible because the round before waited until its stuck thread had come
        // back.
        release = false;
        returned = false;
        QElapsedTimer clock;
        clock.start();
        // The limit of 0.3 applies to a single file; the other 39 answer well within it.
        const FolderScanner::Result result = FolderScanner::scanFolder(root, {}, true, {}, {},
                                                                       FolderScanner::Inspection{threads, 0.3, hangs});
        // The stuck file is never let go meanwhile: coming back at all is coming back without it.
        EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs) << threads << " threads";
        EXPECT_EQ(result.found.size(), 39) << "every other file is taken";
        ASSERT_EQ(result.skipped.size(), 1);
        EXPECT_EQ(result.skipped.first().source.url.toLocalFile(), stuck);
        EXPECT_EQ(result.skipped.first().reason, SkipReason::timedOut());
        EXPECT_FALSE(returned) << "the walk ended without waiting for the stuck file";
        {
            // Set under the lock so that a waiter cannot miss it between checking the condition
            // and going to sleep.
            std::lock_guard locker(lock);
            release = true;
        }
        released.notify_all();
        // The stuck thread still uses the lock, the condition and both flags by reference, so the
        // test must not go on or end before it is through with them.
        ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    }
}

// A thread back from a stuck file is a worker again and no stray: a walk after walk, each with a
// stuck file let go once the walk is over, keeps replacing the stuck thread far past the number of
// strays the process allows at once.
TEST_F(FolderScan, AThreadBackFromAStuckFileNoLongerCountsAsAStray)
{
    const QString root = work(QStringLiteral("Strays"));
    for (const char *name : {"a.png", "b.png", "c.png"})
        place(QStringLiteral("intake/image.png"), QStringLiteral("Strays/") + QString::fromLatin1(name));
    const QString stuck = work(QStringLiteral("Strays/a.png"));
    // If threads that came back still counted as strays, the allowance would be used up after
    // kMaxStrayInspections walks and the last ones would get no replacement.
    for (int walk = 0; walk < FolderScanner::kMaxStrayInspections + 2; ++walk) {
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> returned{false};
        const auto hangs = [&](const QUrl &url) {
            if (url.toLocalFile() != stuck)
                return SourceFile::inspect(url);
            {
                std::unique_lock locker(lock);
                released.wait(locker, [&] { return release; });
            }
            IntakeResult result = SourceFile::inspect(url);
            returned = true;
            return result;
        };
        // There is one worker and a.png comes first, so b.png and c.png are found only if a new
        // thread takes its place.
        const FolderScanner::Result result =
            FolderScanner::scanFolder(root, {}, true, {}, {}, FolderScanner::Inspection{1, 0.1, hangs});
        EXPECT_EQ(result.found.size(), 2) << "walk " << walk << ": a new thread looked at the files after the stuck one";
        {
            std::lock_guard locker(lock);
            release = true;
        }
        released.notify_all();
        // The lock and flags belong to this round alone, so the thread has to be back before the
        // round ends.
        ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    }
}

// Files dropped one by one are looked at side by side, and give the verdicts, in the order, of
// looking at one after another; one that never answers is skipped as taking too long, and the
// others keep theirs.
TEST_F(FolderScan, LooseFilesLookedAtSideBySideGiveTheVerdictsOfOneAfterAnother)
{
    QList<QUrl> urls;
    for (int i = 0; i < 120; ++i) {
        // The same mix as in the tree test: file 3 is a text file, file 5 a truncated JPEG, file 7
        // an image.
        const char *fixture = i % 7 == 3 ? "intake/notes.txt" : i % 11 == 5 ? "intake/truncated.jpg" : "intake/image.png";
        const char *extension = i % 7 == 3 ? "txt" : i % 11 == 5 ? "jpg" : "png";
        urls.append(QUrl::fromLocalFile(
            place(QString::fromLatin1(fixture), QStringLiteral("Loose/f%1.%2").arg(i).arg(QString::fromLatin1(extension)))));
    }
    QDir().mkpath(work(QStringLiteral("Loose/folder")));
    // A folder, a missing file and a web address are mixed in because each needs a verdict at its
    // own place in the list, just as inspect() gives it.
    urls.insert(10, QUrl::fromLocalFile(work(QStringLiteral("Loose/folder"))));
    urls.insert(20, QUrl::fromLocalFile(work(QStringLiteral("Loose/missing.png"))));
    urls.insert(30, QUrl(QStringLiteral("https://example.com/a.png")));
    // Three entries were already put in before it, so index 50 holds file 47, an image. Verdicts
    // are matched by place and not by address, since both copies need one.
    urls.insert(40, urls.at(50)); // the same file twice
    // The reference is made with plain calls, without the scanner, so the single-thread case below
    // is put to the test too.
    QList<IntakeResult> oneAfterAnother;
    for (const QUrl &url : std::as_const(urls))
        oneAfterAnother.append(SourceFile::inspect(url));

    std::atomic<int> calls{0};
    const auto shuffled = [&calls](const QUrl &url) {
        const int n = ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 3000));
        return SourceFile::inspect(url);
    };
    for (int threads : {1, 2, 8})
        EXPECT_EQ(FolderScanner::inspectFiles(urls, FolderScanner::Inspection{threads, 10.0, shuffled}), oneAfterAnother)
            << threads << " threads";
    EXPECT_EQ(FolderScanner::inspectFiles(urls), oneAfterAnother) << "the program's own threads";
    EXPECT_TRUE(FolderScanner::inspectFiles({}).isEmpty());

    // The stand-in for a decoder caught in a hostile file: it returns only when the test lets it.
    const QUrl stuck = urls.at(7);
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> returned{false};
    const auto hangs = [&](const QUrl &url) {
        if (url != stuck)
            return SourceFile::inspect(url);
        {
            std::unique_lock locker(lock);
            released.wait(locker, [&] { return release; });
        }
        IntakeResult result = SourceFile::inspect(url);
        returned = true;
        return result;
    };
    QList<IntakeResult> expected = oneAfterAnother;
    // Only this one entry changes: a file given up on is rejected with a size of 0, whatever its
    // real size, and the entries after it keep their places.
    expected[7] = IntakeResult::rejected(stuck, SkipReason::timedOut(), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FolderScanner::inspectFiles(urls, FolderScanner::Inspection{4, 0.3, hangs}), expected);
    EXPECT_LT(clock.elapsed(), Testing::kStateWaitMs);
    EXPECT_FALSE(returned) << "the verdicts came without waiting for the stuck file";
    {
        std::lock_guard locker(lock);
        release = true;
    }
    released.notify_all();
    // The waiting thread refers to this function's locals, so the test may not return before it
    // has come back.
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
}

TEST_F(FolderScan, AFolderBecomesItemsOfItsUnitWithTheCeilingNotice)
{
    Preset *png = addPreset(QStringLiteral("PNG"), pngRecipe());
    const QString shoot = work(QStringLiteral("Shoot"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Shoot/a.png"));
    place(QStringLiteral("intake/truncated.jpg"), QStringLiteral("Shoot/broken.jpg"));
    place(QStringLiteral("pdf/plain.pdf"), QStringLiteral("Shoot/doc.pdf"));
    // Asked for while the queue is still empty; it takes effect on the files that the scan brings
    // in.
    queue().requestPreset(png->id());

    // Unlike a settled intake this leaves the scan under way, so the checks that follow can see it
    // and its folder name.
    takeIn({url(shoot)});
    ASSERT_TRUE(queue().scan());
    EXPECT_EQ(queue().scan()->folderName, QStringLiteral("Shoot"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(queue().scan());
    ASSERT_EQ(queue().items().size(), 3);
    for (const QueueItem &item : queue().items())
        EXPECT_EQ(item.unit, JobUnit::folder(url(shoot)));
    // By name broken.jpg stands between a.png and doc.pdf, yet it comes last, since skipped files
    // are placed after the rest.
    EXPECT_FALSE(queue().items().last().isPlannable) << "skipped files after the files to convert";
    EXPECT_EQ(queue().folderRoots(), QList<QUrl>{url(shoot)});
    const auto images = QueueGroup::Key::convertible(JobUnit::folder(url(shoot)), InputKind::image);
    const auto pdfs = QueueGroup::Key::convertible(JobUnit::folder(url(shoot)), InputKind::pdf);
    EXPECT_EQ(queue().groupTargets().value(images), QList<QUuid>{png->id()}) << "the requested preset where it applies";
    // The PNG preset does not apply to PDF input, so that group falls back to the default preset
    // for its kind.
    EXPECT_EQ(queue().groupTargets().value(pdfs), QList<QUuid>{store().defaultPreset(InputKind::pdf)->id()});
    ASSERT_TRUE(outputsOf(shoot + QStringLiteral("/a.png")).first().preview.plannedJob()) << "planned after the scan";
    EXPECT_FALSE(queue().emptyFolderName());
    EXPECT_FALSE(queue().ceilingFolderName());

    QList<int> found;
    // scanChanged is also sent when a scan ends, and then there is no scan to read a count from.
    QObject::connect(&queue(), &QueueModel::scanChanged, &queue(), [&] {
        if (queue().scan())
            found.append(queue().scan()->found);
    });
    queue().intake({url(ManyFiles::folder())});
    // The walk takes in thousands of files, so it gets a longer limit than the usual wait.
    ASSERT_TRUE(settle(60000));
    EXPECT_EQ(queue().ceilingFolderName(), QStringLiteral("Many"));
    EXPECT_EQ(queue().items().size(), 3 + FolderScanner::kFileCeiling);
    EXPECT_TRUE(std::is_sorted(found.cbegin(), found.cend())) << "the count only grows";
    // More than two values are needed, or the check that the count only grows would prove little.
    EXPECT_GT(found.size(), 2);
}

TEST_F(FolderScan, FoldersWithNothingNewGiveTheEmptyNotice)
{
    const QString notes = work(QStringLiteral("Notes"));
    place(QStringLiteral("intake/notes.txt"), QStringLiteral("Notes/a.txt"));
    const QString known = work(QStringLiteral("Known"));
    const QString photo = place(QStringLiteral("intake/image.png"), QStringLiteral("Known/a.png"));

    // The photo is taken in as a loose file, so no folder root belongs to it when its folder is
    // dropped next.
    queue().intake({url(photo), url(notes)});
    ASSERT_TRUE(settle());
    EXPECT_EQ(queue().emptyFolderName(), QStringLiteral("Notes"));
    queue().intake({url(known)});
    ASSERT_TRUE(settle());
    // The notice depends on whether anything was added, not on whether the folder holds usable
    // files: Known does hold an image.
    EXPECT_EQ(queue().emptyFolderName(), QStringLiteral("Known")) << "a file already queued is not taken twice";
    EXPECT_EQ(queue().items().size(), 1);
    EXPECT_TRUE(queue().folderRoots().isEmpty());
}

TEST_F(FolderScan, AFolderTakenInAgainListsEachOfItsFilesOnceSkippedOnesIncluded)
{
    const QString shoot = work(QStringLiteral("Shoot"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Shoot/a.png"));
    place(QStringLiteral("intake/truncated.jpg"), QStringLiteral("Shoot/broken.jpg"));
    // Sorted, so the comparisons check which files are listed and how often, but not their places
    // in the queue.
    const auto paths = [&] {
        QStringList seen;
        for (const QueueItem &item : queue().items())
            seen.append(QFileInfo(item.source.url.toLocalFile()).fileName());
        seen.sort();
        return seen;
    };

    queue().intake({url(shoot)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(paths(), (QStringList{QStringLiteral("a.png"), QStringLiteral("broken.jpg")}));
    queue().intake({url(shoot)});
    ASSERT_TRUE(settle());
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("a.png"), QStringLiteral("broken.jpg")}))
        << "the skipped file is not listed a second time";
    // Nothing was new the second time, so the folder counts as empty although both its files are
    // listed.
    EXPECT_EQ(queue().emptyFolderName(), QStringLiteral("Shoot"));

    // A single new file is enough: it is added beside the two known ones and the notice from the
    // last intake goes.
    place(QStringLiteral("intake/image.png"), QStringLiteral("Shoot/c.png"));
    queue().intake({url(shoot)});
    ASSERT_TRUE(settle());
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("a.png"), QStringLiteral("broken.jpg"), QStringLiteral("c.png")}));
    EXPECT_FALSE(queue().emptyFolderName());
}

TEST_F(FolderScan, ScansRunOneAfterAnotherAndCancellingAppendsNothing)
{
    const QString first = work(QStringLiteral("First"));
    const QString second = work(QStringLiteral("Second"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("First/a.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Second/b.png"));

    QStringList banners;
    // Progress also sends scanChanged, so a name is noted only when it differs from the last one;
    // "-" stands for no scan.
    QObject::connect(&queue(), &QueueModel::scanChanged, &queue(), [&] {
        const QString name = queue().scan() ? queue().scan()->folderName : QStringLiteral("-");
        if (banners.isEmpty() || banners.last() != name)
            banners.append(name);
    });
    queue().intake({url(first), url(second)});
    ASSERT_TRUE(settle());
    // The "-" between the names shows that the first scan is over and gone before the second is
    // shown.
    EXPECT_EQ(banners, (QStringList{QStringLiteral("First"), QStringLiteral("-"), QStringLiteral("Second"),
                                    QStringLiteral("-")}));
    QStringList order;
    for (const QueueItem &item : queue().items())
        order.append(lastPathComponent(item.source.url));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    EXPECT_TRUE(queue().pendingScans().isEmpty()) << "finished walks are no longer pending";

    queue().clear();
    // Thousands of files keep the walk busy long enough to be cancelled in the middle.
    takeIn({url(ManyFiles::folder())});
    ASSERT_TRUE(queue().scan());
    queue().cancelScans();
    EXPECT_FALSE(queue().scan());
    EXPECT_TRUE(queue().pendingScans().isEmpty());
    // The condition never comes true, so this waits the full 300 ms, time for late results of the
    // cancelled walk to appear if they were still let in.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_FALSE(queue().scan());
}

TEST_F(FolderScan, TurningSubfoldersOffRescansTheFolderWhileIdle)
{
    const QString trip = work(QStringLiteral("Trip"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Trip/top.png"));
    place(QStringLiteral("intake/image.png"), QStringLiteral("Trip/day2/inner.png"));
    place(QStringLiteral("intake/truncated.jpg"), QStringLiteral("Trip/day2/broken.jpg"));
    queue().intake({url(trip)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 3);
    EXPECT_TRUE(queue().includesSubfolders(url(trip)));
    // Kept to check that the targets chosen for the group survive the rescan, which throws out its
    // items.
    const QList<QUuid> targets = queue().groupTargets().value(queue().groups().first().key);

    // The path with day2/.. is another spelling of the same folder, so the setting must be kept by
    // standardized path.
    queue().setIncludesSubfolders(false, url(trip + QStringLiteral("/day2/..")));
    EXPECT_TRUE(queue().items().isEmpty()) << "the folder's items, skipped ones too, go at once";
    ASSERT_TRUE(settle());
    // Both files in day2 are gone, the image and the damaged one, because the rescan stays at the
    // top.
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(lastPathComponent(queue().items().first().source.url), QStringLiteral("top.png"));
    EXPECT_FALSE(queue().includesSubfolders(url(trip)));
    EXPECT_EQ(queue().groupTargets().value(queue().groups().first().key), targets);

    HeldWork held;
    // Runs are held before this one starts, so it is certain to be still going when the switch is
    // tried.
    holdRuns(held);
    queue().startRun(QUuid::createUuid());
    queue().setIncludesSubfolders(true, url(trip));
    EXPECT_FALSE(queue().includesSubfolders(url(trip))) << "the switch does nothing during a run";
    EXPECT_EQ(queue().items().size(), 1);
    held.open();
    ASSERT_TRUE(finishRun());
    // Finishing is not enough to make the queue idle again: the run's report is still up, and the
    // switch is refused until it has gone.
    queue().setIncludesSubfolders(true, url(trip));
    EXPECT_FALSE(queue().includesSubfolders(url(trip))) << "nor while a finished run is shown";
}
