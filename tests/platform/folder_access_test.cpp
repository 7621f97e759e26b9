/*
 * Checks two kinds of hold on a folder: a bookmark, made from an existing folder and later
 * resolved to its path and a staleness flag, and a chain of access objects in which each new one
 * keeps the one before it alive.
 */
#include "platform/folder_bookmark.h"
#include "platform/scoped_access.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;

TEST(FolderBookmark, ResolvesWhileTheFolderStaysAndIsStaleWhenReplaced)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderBookmark bookmarks;
    const auto bookmark = bookmarks.makeBookmark(folder);
    ASSERT_TRUE(bookmark.has_value());

    EXPECT_EQ(bookmarks.resolve(*bookmark), (ResolvedFolderBookmark{folder, false}));

    // With nothing left at the old path, resolving fails instead of following the rename; a new
    // folder there resolves again, but as stale.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath(QStringLiteral("Moved"))));
    EXPECT_FALSE(bookmarks.resolve(*bookmark).has_value());
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(bookmarks.resolve(*bookmark), (ResolvedFolderBookmark{folder, true}));

    EXPECT_FALSE(bookmarks.resolve(QByteArray("garbage")).has_value());
    EXPECT_FALSE(bookmarks.makeBookmark(dir.filePath(QStringLiteral("missing"))).has_value());
}

TEST(ScopedAccess, LongUmbrellaChainsEndWithoutRecursionAndHeldLinksSurvive)
{
    std::shared_ptr<ScopedAccess> head;
    std::weak_ptr<ScopedAccess> middle;
    std::shared_ptr<ScopedAccess> held;
    for (int i = 0; i < 200000; ++i) {
        head = ScopedAccess::make(QStringLiteral("/f/%1").arg(i), head);
        if (i == 1000)
            held = head;
        if (i == 1001)
            middle = head;
    }
    head.reset(); // a recursive end would overflow the stack here
    // Link 1001 has lost its last owner, while held stops the release at link 1000, which still
    // owns links 999 down to 0.
    EXPECT_TRUE(middle.expired());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->url(), QStringLiteral("/f/1000"));
    EXPECT_TRUE(held->umbrella());
    held.reset();
}
