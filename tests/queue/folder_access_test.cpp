// The write probe with its cache, and the folder bar's facts.
#include "queue_test_support.h"

#include "queue/folder_facts.h"
#include "platform/home_folder.h"
#include "queue/writable_folder.h"
#include "recipes/formatting.h"

#include <QDirIterator>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Clock = std::chrono::steady_clock;

namespace {

// The cache of answers outlives a single test, so it is emptied before and after each one;
// otherwise an answer could carry over into the next test.
class WriteProbe : public ::testing::Test
{
protected:
    void SetUp() override { clearWritableFolderCache(); }
    void TearDown() override { clearWritableFolderCache(); }

    // No file can be made in /proc, whoever asks (also root, which ignores folder modes).
    static bool procRefusesWrites() { return QFileInfo(QStringLiteral("/proc/self")).exists() && !probeWrite(QStringLiteral("/proc")); }

    QTemporaryDir m_dir;
};

// The probe's names begin with a dot, so QDir::Hidden is needed to see them. Subfolders are
// searched too.
QStringList probeFiles(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".tamble-probe-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

TEST_F(WriteProbe, TheNearestExistingFolderIsProbedAndNothingIsLeftBehind)
{
    const QString base = m_dir.path();
    // None of the three last parts exists, so the answer is base, the first folder above them that
    // does.
    EXPECT_EQ(nearestExistingFolder(base + QStringLiteral("/not/yet/there")), base);
    EXPECT_EQ(nearestExistingFolder(base), base);
    Testing::writeFile(base + QStringLiteral("/file"), "x");
    EXPECT_EQ(nearestExistingFolder(base + QStringLiteral("/file")), base) << "a file is not a folder";
    EXPECT_EQ(nearestExistingFolder(QStringLiteral("/")), QStringLiteral("/"));

    // A folder that does not exist yet is judged by its nearest existing parent, which here is the
    // writable temporary folder.
    EXPECT_TRUE(isWritableFolder(base + QStringLiteral("/not/yet/there")));
    EXPECT_TRUE(probeWrite(base));
    EXPECT_TRUE(probeFiles(base).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/not"))) << "the probe makes no folder";
    // Skipping leaves the test at once, so this stands after the checks that need no unwritable
    // folder.
    if (!procRefusesWrites())
        GTEST_SKIP() << "this system lets files be made in /proc";
    EXPECT_FALSE(isWritableFolder(QStringLiteral("/proc/nothing/here")));
}

TEST_F(WriteProbe, AnswersAreKeptForFiveSecondsPerStandardizedFolder)
{
    if (!procRefusesWrites())
        GTEST_SKIP() << "this system lets files be made in /proc";
    const QString folder = m_dir.filePath(QStringLiteral("out"));
    QDir().mkpath(folder);
    // Times are passed in as offsets from one start, so the test checks expiry without waiting for
    // it.
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(isWritableFolder(folder, start));

    // The folder now leads somewhere nothing can be written; the cache does not look.
    QDir(folder).removeRecursively();
    // From here a real probe of this path would land in /proc and answer false, so a true answer
    // can only come from the cache.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder));
    EXPECT_TRUE(isWritableFolder(folder, start + std::chrono::milliseconds(4900)));
    EXPECT_TRUE(isWritableFolder(m_dir.filePath(QStringLiteral("out/../out")), start + std::chrono::seconds(1)))
        << "one entry for a path and its standardized form";
    // Exactly five seconds already counts as expired: 4.9 s gave the old answer, 5 s probes anew.
    // The false found now is cached in its turn.
    EXPECT_FALSE(isWritableFolder(folder, start + std::chrono::seconds(5))) << "expired";

    // Removes the link itself, not what it leads to. The folder is writable again, but the false
    // answer from second 5 is just one second old at second 6.
    QFile::remove(folder);
    QDir().mkpath(folder);
    const Clock::time_point later = start + std::chrono::seconds(6);
    EXPECT_FALSE(isWritableFolder(folder, later)) << "cached";
    clearWritableFolderCache();
    EXPECT_TRUE(isWritableFolder(folder, later)) << "probed again after clearing";
}

// QDir::homePath() follows HOME, so a differing answer shows that the real home is found in some
// other way.
TEST(FolderFactsTest, TheRealHomeIsTheAccountsHomeFolderWhateverHOMESays)
{
    // The test process runs with HOME pointed at an empty folder of its own.
    EXPECT_NE(realHomeFolder(), QDir::cleanPath(QDir::homePath()));
    EXPECT_TRUE(QFileInfo(realHomeFolder()).isAbsolute());
}

TEST(FolderFactsTest, DisplayPathsAreWrittenFromTheRealHome)
{
    const QString home = realHomeFolder();
    struct Case
    {
        QString folder;
        QString parent;
        QString name;
    };
    // With a home of /home/user, /home/user/Trip/ gives "~/" and "Trip", the trailing slash
    // dropped. /home/userextra/Trip merely shares the first letters and keeps its full path. The
    // home itself and the root have no parent part.
    const QList<Case> cases{
        {home + QStringLiteral("/Pictures/Trip"), QStringLiteral("~/Pictures/"), QStringLiteral("Trip")},
        {home + QStringLiteral("/Trip/"), QStringLiteral("~/"), QStringLiteral("Trip")},
        {home, QString(), QStringLiteral("~")},
        {QStringLiteral("/srv/photos/Trip"), QStringLiteral("/srv/photos/"), QStringLiteral("Trip")},
        {home + QStringLiteral("extra/Trip"), home + QStringLiteral("extra/"), QStringLiteral("Trip")},
        {QStringLiteral("/"), QString(), QStringLiteral("/")},
    };
    for (const Case &c : cases) {
        const auto [parent, name] = folderDisplayParts(QUrl::fromLocalFile(c.folder));
        EXPECT_EQ(parent, c.parent) << c.folder.toStdString();
        EXPECT_EQ(name, c.name) << c.folder.toStdString();
    }
    // Only 1 takes the singular; 0 is written with the plural.
    EXPECT_EQ(queueCountText(1), QStringLiteral("1 file"));
    EXPECT_EQ(queueCountText(0), QStringLiteral("0 files"));
    EXPECT_EQ(queueCountText(12), QStringLiteral("12 files"));
}

// Adds nothing to the queue fixture; it gives the tests that need a queue a suite of their own
// beside the plain ones above.
class FolderFactsOfQueue : public QueueFixture
{
};

TEST_F(FolderFactsOfQueue, AFolderCountsItsItemsSkippedOnesIncluded)
{
    const QString album = work(QStringLiteral("Album"));
    const QString png = place(QStringLiteral("intake/image.png"), QStringLiteral("Album/a.png"));
    place(QStringLiteral("intake/truncated.jpg"), QStringLiteral("Album/broken.jpg"));
    queue().intake({url(album)});
    ASSERT_TRUE(settle());
    const FolderFacts facts = queue().folderFacts(url(album));
    EXPECT_EQ(facts.root, url(album));
    EXPECT_EQ(facts.name, QStringLiteral("Album"));
    // The damaged JPEG becomes a skipped item and counts, so the folder has 2 files, while the
    // size is that of the PNG alone.
    EXPECT_EQ(facts.count, queueCountText(2));
    EXPECT_EQ(facts.size, formatByteCount(QFileInfo(png).size())) << "a skipped file adds no bytes";
    EXPECT_TRUE(facts.isRecursive);
    // The same folder spelled with "/./" must find the same items, so the path is standardized
    // before the lookup.
    EXPECT_EQ(queue().folderFacts(url(album + QStringLiteral("/./"))).count, queueCountText(2));
}
