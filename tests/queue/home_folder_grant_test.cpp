/*
 * Tests how access to the home folder is granted, stored, restored and given up. Each fixture test
 * builds its own home inside a temporary directory and keeps the bookmark in a settings file
 * beside it. Grants made in one test share that file, so a bookmark written by one object can be
 * read back by the next. Results are checked through the grant's state, the stored bytes and the
 * exact log lines under one category.
 */
#include "queue/home_folder_grant.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::LogCapture;

namespace {

const QString kAccess = QStringLiteral("com.larkmoor.tamble.access");

// Resolves every bookmark to a folder that cannot be listed.
class UnlistableBookmarks final : public FolderBookmarkResolving
{
public:
    // The stored bytes are ignored and resolving succeeds, so a restore using this class can only
    // fail at the later step that reads the folder.
    std::expected<ResolvedFolderBookmark, SystemError> resolve(const QByteArray &) const override
    {
        return ResolvedFolderBookmark{QStringLiteral("/nonexistent/tamble-home"), false};
    }
    std::expected<QByteArray, SystemError> makeBookmark(const QString &) const override { return QByteArray("b"); }
};

class HomeFolderGrantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp keeps the test body from running without a usable directory.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(home()));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("tamble.conf")));
    }

    QString home() const { return m_dir.filePath(QStringLiteral("home/ana")); }

    // Returning the new object directly needs no copy or move, which a QObject does not offer.
    // Each call uses the same defaults, so a second grant sees what the first one stored.
    HomeFolderGrant make(std::shared_ptr<const FolderBookmarkResolving> bookmarks = std::make_shared<FolderBookmark>())
    {
        return HomeFolderGrant(home(), std::move(bookmarks), *m_defaults);
    }

    // Reads the settings key directly instead of asking the grant, so tests can tell what is
    // stored from what is live.
    std::optional<QByteArray> stored() const { return m_defaults->dataValue(QStringLiteral("tamble.homeFolderBookmark")); }

    // Declared before the defaults so that it is destroyed after them: the settings file's folder
    // outlives the object using it.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

TEST_F(HomeFolderGrantTest, OnlyTheHomeFolderItselfIsAcceptedAndLinksToItCount)
{
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Pictures")));
    // The link has another name and another parent than the home folder, so accepting it requires
    // comparing the folders and not the path text.
    ASSERT_TRUE(QFile::link(home(), m_dir.filePath(QStringLiteral("home-link"))));
    HomeFolderGrant grant(home(), std::make_shared<FolderBookmark>(), *m_defaults);
    LogCapture log;

    EXPECT_FALSE(grant.grant(ScopedAccess::make(home() + QStringLiteral("/Pictures"))));
    // A folder above the home is refused just like one below it, although it contains the home.
    EXPECT_FALSE(grant.grant(ScopedAccess::make(m_dir.path())));
    EXPECT_FALSE(grant.isGranted());
    EXPECT_FALSE(stored().has_value());

    // The spy starts after the two refusals, so the count of 1 belongs to the accepted grant
    // alone.
    QSignalSpy changed(&grant, &HomeFolderGrant::grantChanged);
    EXPECT_TRUE(grant.grant(ScopedAccess::make(m_dir.filePath(QStringLiteral("home-link")))));
    EXPECT_TRUE(grant.isGranted());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(stored().has_value());
    const auto resolved = FolderBookmark().resolve(*stored());
    ASSERT_TRUE(resolved.has_value());
    // Both sides are made canonical because the access came in through a link, and the temporary
    // directory may itself lie behind one.
    EXPECT_EQ(QFileInfo(resolved->url).canonicalFilePath(), QFileInfo(home()).canonicalFilePath());

    EXPECT_EQ(log.texts(kAccess, QtCriticalMsg),
              QStringList(2, QStringLiteral("Folder grant refused: the chosen folder is not the home folder")));
    EXPECT_EQ(log.texts(kAccess, QtInfoMsg), QStringList{QStringLiteral("Folder granted")});
}

TEST_F(HomeFolderGrantTest, ASecondGrantReplacesTheFirstAccessAndBookmark)
{
    HomeFolderGrant grant = make();
    // The trailing slash is deliberate: this spelling of the home path must be accepted too.
    auto first = ScopedAccess::make(m_dir.filePath(QStringLiteral("home/ana/")));
    // A weak pointer watches the access without keeping it alive. The strong one is moved into the
    // grant, so expiry shows that the grant has let go.
    std::weak_ptr<ScopedAccess> firstHeld = first;
    ASSERT_TRUE(grant.grant(std::move(first)));
    const QByteArray firstBookmark = stored().value();
    EXPECT_FALSE(firstHeld.expired());

    // The same folder, moved aside and made anew, gives another bookmark.
    ASSERT_TRUE(QDir().rename(home(), home() + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkpath(home()));
    ASSERT_TRUE(grant.grant(ScopedAccess::make(home())));
    EXPECT_TRUE(firstHeld.expired()) << "the first access is released";
    EXPECT_NE(stored().value(), firstBookmark);
    EXPECT_TRUE(grant.isGranted());
}

TEST_F(HomeFolderGrantTest, RestoreBringsBackAStoredGrantAndRenewsAStaleOne)
{
    {
        // The inner scope destroys this grant before the next one is made, leaving the stored
        // bookmark as the only thing carried over.
        HomeFolderGrant earlier = make();
        EXPECT_FALSE(earlier.restore()) << "nothing stored";
        ASSERT_TRUE(earlier.grant(ScopedAccess::make(home())));
    }
    const QByteArray original = stored().value();

    HomeFolderGrant grant = make();
    LogCapture log;
    EXPECT_TRUE(grant.restore());
    EXPECT_TRUE(grant.isGranted());
    EXPECT_EQ(stored().value(), original) << "a fresh bookmark is kept as it is";
    EXPECT_EQ(log.texts(kAccess, QtInfoMsg), QStringList{QStringLiteral("The folder grant is live")});

    // While live, restore answers without looking at the defaults.
    m_defaults->remove(QStringLiteral("tamble.homeFolderBookmark"));
    EXPECT_TRUE(grant.restore());
    // Puts the same bytes back, since the restore after relinquishing needs a stored bookmark
    // again.
    m_defaults->set(QStringLiteral("tamble.homeFolderBookmark"), original);

    // Torn down, then the folder replaced by another at the same path: stale, renewed, live.
    grant.relinquish();
    EXPECT_FALSE(grant.isGranted());
    EXPECT_EQ(stored().value(), original) << "relinquishing keeps the bookmark";
    // Renaming keeps the old directory in existence, so the file system cannot give its inode
    // number to the new one.
    ASSERT_TRUE(QDir().rename(home(), home() + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkpath(home()));
    EXPECT_TRUE(grant.restore());
    EXPECT_NE(stored().value(), original);
    // Resolving the rewritten bookmark separately shows that it describes the new folder and would
    // not need renewing again.
    const auto renewed = FolderBookmark().resolve(stored().value());
    ASSERT_TRUE(renewed.has_value());
    EXPECT_FALSE(renewed->isStale);
}

TEST_F(HomeFolderGrantTest, AGrantThatNoLongerResolvesOrCannotBeListedStaysAbsent)
{
    {
        HomeFolderGrant earlier = make();
        ASSERT_TRUE(earlier.grant(ScopedAccess::make(home())));
    }
    const QByteArray original = stored().value();
    // Removes the folder and leaves the bookmark, so resolving has nothing to find.
    ASSERT_TRUE(QDir(home()).removeRecursively());

    LogCapture log;
    HomeFolderGrant gone = make();
    EXPECT_FALSE(gone.restore());
    EXPECT_EQ(stored().value(), original) << "the bookmark stays for a later try";

    // The bookmark kept by the failed restore is still stored, so this one gets past the empty
    // case and reaches the resolver.
    HomeFolderGrant unlistable = make(std::make_shared<UnlistableBookmarks>());
    EXPECT_FALSE(unlistable.restore());
    EXPECT_FALSE(unlistable.isGranted());

    EXPECT_EQ(log.texts(kAccess, QtCriticalMsg),
              (QStringList{QStringLiteral("The folder grant no longer resolves"),
                           QStringLiteral("The folder grant resolved but is not readable")}));
}

TEST(HomeFolderGrantHome, IsTheAccountsHomeFolderWhateverHOMESays)
{
    // The test process runs with HOME pointed at an empty folder of its own.
    EXPECT_NE(HomeFolderGrant::realHomeFolder(), QDir::cleanPath(QDir::homePath()));
    EXPECT_TRUE(QFileInfo(HomeFolderGrant::realHomeFolder()).isAbsolute());
    EXPECT_EQ(HomeFolderGrant::shared().home(), HomeFolderGrant::realHomeFolder());
}
