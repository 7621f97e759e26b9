#include "platform/file_ops.h"
#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {



} // namespace

TEST(FileOps, MovesNeverReplace)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    writeFile(a, "first");
    writeFile(b, "second");
    const auto refused = FileOps::moveNoReplace(a, b);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(b), "second");
    EXPECT_EQ(readFile(a), "first");

    const QString c = dir.filePath(QStringLiteral("c.txt"));
    ASSERT_TRUE(FileOps::moveNoReplace(a, c).has_value());
    EXPECT_FALSE(FileOps::exists(a));
    EXPECT_EQ(readFile(c), "first");
}

TEST(Trash, TrashesIntoAFreshHomeAndPutsBack)
{
    // The test home starts without a data folder: the Trash must be made, private, inside it.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(dataHome.startsWith(QDir::homePath()));
    QDir(dataHome).removeRecursively();

    QTemporaryDir work(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
    const QString original = work.filePath(QStringLiteral("Holiday 1.jpg"));
    writeFile(original, "pixels");

    const auto trashed = Trash::moveToTrash(original);
    ASSERT_TRUE(trashed.has_value()) << trashed.error().localizedDescription().toStdString();
    EXPECT_FALSE(FileOps::exists(original));
    EXPECT_EQ(QFileInfo(trashed->trashedPath).path(), Trash::homeTrash() + QStringLiteral("/files"));
    EXPECT_TRUE(Trash::isInTrash(trashed->trashedPath));
    EXPECT_EQ(readFile(trashed->trashedPath), "pixels");
    EXPECT_EQ(QFileInfo(Trash::homeTrash()).permissions() & QFileDevice::ReadOther, 0);
    const QByteArray info = readFile(trashed->infoPath);
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
    EXPECT_TRUE(info.contains(QUrl::toPercentEncoding(original, "/"))) << info.constData();
    EXPECT_FALSE(QDir(QDir::currentPath() + QStringLiteral("/files")).exists());

    // A second file of the same name gets its own entry.
    writeFile(original, "other pixels");
    const auto second = Trash::moveToTrash(original);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->trashedPath, trashed->trashedPath);

    // An independent reader of the Trash agrees.
    if (!QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()) {
        QProcess list;
        list.start(QStringLiteral("trash-list"), {});
        ASSERT_TRUE(list.waitForFinished(Testing::kStateWaitMs));
        const QString listed = QString::fromUtf8(list.readAllStandardOutput());
        EXPECT_EQ(listed.count(original), 2) << listed.toStdString();
    }

    // Putting back never replaces: the place is taken now, so the caller picks another name.
    writeFile(original, "new file in its place");
    const auto refused = Trash::restore(trashed->trashedPath, original);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(readFile(original), "new file in its place");
    const QString elsewhere = work.filePath(QStringLiteral("Holiday 2.jpg"));
    ASSERT_TRUE(Trash::restore(trashed->trashedPath, elsewhere).has_value());
    EXPECT_EQ(readFile(elsewhere), "pixels");
    EXPECT_FALSE(QFile::exists(trashed->infoPath));

    const auto gone = Trash::restore(trashed->trashedPath, work.filePath(QStringLiteral("again.jpg")));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().code, ENOENT);
    EXPECT_FALSE(Trash::isInTrash(original));
}

TEST(Trash, AMissingFileCannotBeTrashed)
{
    EXPECT_FALSE(Trash::moveToTrash(QDir::homePath() + QStringLiteral("/no such file")).has_value());
}

// A name as long as a file name may be still goes to the Trash, twice over, though its info file
// adds ".trashinfo" to it: the entry's name is cut, on a character boundary, and the info file
// keeps the original's path, so it comes back under its own name.
TEST(Trash, AFileWithTheLongestNameIsTrashedAndPutBack)
{
    QTemporaryDir work(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
    for (const QString &name : {QString(251, u'a') + QStringLiteral(".jpg"), QString(125, QChar(0xE9)) + QStringLiteral(".jpg")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GE(name.toUtf8().size(), 254);
        const QString original = work.filePath(name);
        QStringList entries;
        for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
            writeFile(original, content);
            const auto trashed = Trash::moveToTrash(original);
            ASSERT_TRUE(trashed.has_value()) << trashed.error().localizedDescription().toStdString();
            EXPECT_FALSE(FileOps::exists(original));
            EXPECT_EQ(readFile(trashed->trashedPath), content);
            EXPECT_TRUE(readFile(trashed->infoPath).contains("\nPath=" + QUrl::toPercentEncoding(original, "/") + "\n"));
            // Whole characters: the folder's listing, read as UTF-8, shows the name as it was made.
            EXPECT_TRUE(QDir(QFileInfo(trashed->infoPath).path()).entryList().contains(QFileInfo(trashed->infoPath).fileName()));
            entries << trashed->trashedPath;
        }
        EXPECT_NE(entries.at(0), entries.at(1));
        ASSERT_TRUE(Trash::restore(entries.at(0), original).has_value());
        EXPECT_EQ(readFile(original), "first");
    }
}
