// File names as text and back: every name's bytes survive, whatever they are.
#include "platform/file_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tamble;

TEST(FileName, EveryNameComesBackAsItsOwnBytesAndUTF8ReadsAsItself)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"plain", "photo.jpg", true},
        {"accented", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.jpg", true},
        {"a lone high byte", "photo-\xff.jpg", false},
        {"Latin-1", "r\xe9sum\xe9.pdf", false},
        {"a cut sequence", "a\xc3", false},
        {"an overlong slash", "a\xc0\xaf" "b", false},
        {"a surrogate", "a\xed\xa0\x80" "b", false},
        {"past U+10FFFF", "a\xf4\x90\x80\x80", false},
        {"the stand-in characters themselves", "x\xef\x9e\x80\xef\x9f\xbf", false},
        {"a stand-in beside a raw byte", "\xef\x9f\xbf\xff", false},
        {"empty", "", true},
    };
    for (const Case &c : cases) {
        const QString text = FileName::decode(c.bytes);
        EXPECT_EQ(FileName::encode(text), c.bytes) << c.what;
        EXPECT_EQ(FileName::hasRawBytes(text), !c.utf8) << c.what;
        if (c.utf8) {
            EXPECT_EQ(text, QString::fromUtf8(c.bytes)) << c.what;
        }
    }
    // Distinct names stay distinct, where Qt's own decoding makes them one.
    EXPECT_NE(FileName::decode("a\xfe"), FileName::decode("a\xff"));
    EXPECT_EQ(QString::fromUtf8("a\xfe"), QString::fromUtf8("a\xff"));
}

TEST(FileName, AReadableNameOpensAFileWhoseNameIsNotUTF8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/photo-\xff.txt";
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "inside", 6), 6);
    ::close(fd);

    const QString path = FileName::decode(bytes);
    {
        const FileName::ReadableName readable(path);
        QFile file(readable.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << readable.path().toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("inside"));
    }
    EXPECT_EQ(FileName::ReadableName(dir.path()).path(), dir.path()) << "a UTF-8 path is its own";
    EXPECT_TRUE(FileName::ReadableName(FileName::decode(QFile::encodeName(dir.path()) + "/gone-\xff")).path().isEmpty());
    std::filesystem::remove_all(QFile::encodeName(dir.path()).toStdString()); // Qt's own removal cannot name it
}

// A file URL from a drop, the clipboard or a start's arguments: its escapes are the name's bytes.
TEST(FileName, AHandedOverFileURLNamesTheFileOfItsEscapedBytes)
{
    struct Case
    {
        const char *url;
        QByteArray bytes; // empty: names no file here
    };
    const Case cases[] = {
        {"file:///tmp/caf%E9.jpg", "/tmp/caf\xe9.jpg"},
        {"file:///tmp/caf%C3%A9%20b.jpg", "/tmp/caf\xc3\xa9 b.jpg"},
        {"file:///tmp/caf\xc3\xa9.jpg", "/tmp/caf\xc3\xa9.jpg"}, // as some file managers write it, unescaped
        {"file:///tmp/x%EF%9F%A9", "/tmp/x\xef\x9f\xa9"},         // a stand-in character's own UTF-8
        {"file:///tmp/d/../e.png", "/tmp/e.png"},
        {"file://localhost/tmp/f.png", "/tmp/f.png"},
        {"file://elsewhere/tmp/f.png", ""},
        {"https://example.com/f.png", ""},
        {"file:", ""},
    };
    for (const Case &c : cases) {
        const QUrl url = FileName::fileURL(QUrl(QString::fromUtf8(c.url)));
        if (c.bytes.isEmpty()) {
            EXPECT_TRUE(url.isEmpty()) << c.url;
            continue;
        }
        EXPECT_EQ(FileName::encode(url.toLocalFile()), c.bytes) << c.url;
    }
    // What Qt made of a decoded path reads back as it was, not as its escapes.
    const QString odd = FileName::decode("/tmp/r\xe9sum\xe9.pdf");
    EXPECT_EQ(QUrl::fromLocalFile(odd).toLocalFile(), odd);
    // A URL the way a file manager puts it on the clipboard comes back as the same bytes, and the
    // URL handed to other programs is that one.
    const QByteArray raw = "/tmp/photo-\xff \xe9.jpg";
    const QString fileManagers = QStringLiteral("file://") + QString::fromLatin1(raw.toPercentEncoding("/"));
    EXPECT_EQ(FileName::encode(FileName::fileURL(QUrl(fileManagers)).toLocalFile()), raw);
    EXPECT_EQ(FileName::outsideURL(FileName::decode(raw)).toString(QUrl::FullyEncoded), fileManagers);
    EXPECT_EQ(FileName::outsideURL(QStringLiteral("/tmp/caf\u00e9 b.jpg")).toString(QUrl::FullyEncoded),
              QStringLiteral("file:///tmp/caf%C3%A9%20b.jpg"));
}

// Qt's own listing (its file chooser's) shows each byte that is not UTF-8 as U+FFFD; the name it
// shows is matched back to the file on disk, unless two names read the same.
TEST(FileName, ANameQtShowsIsTheFileOnDiskItReadsAs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    const auto put = [&](const QByteArray &relative) {
        const int fd = ::open((base + '/' + relative).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << relative.toStdString();
        ::close(fd);
    };
    ASSERT_EQ(::mkdir((base + "/d\xe9").constData(), 0700), 0);
    put("d\xe9/caf\xe9.jpg");
    put("twin\xfe.jpg");
    put("twin\xff.jpg");
    put("plain.jpg");

    struct Case
    {
        const char *what;
        QString shown;
        QByteArray onDisk; // empty: the path is left as Qt gave it
    };
    // Qt's reading of each name: U+FFFD for each byte that is not UTF-8.
    const auto shown = [&](const char *relative) { return dir.path() + QString::fromUtf8(relative); };
    const Case cases[] = {
        {"a folder and a file that are not UTF-8", shown("/d\xef\xbf\xbd/caf\xef\xbf\xbd.jpg"), base + "/d\xe9/caf\xe9.jpg"},
        {"two names that read the same", shown("/twin\xef\xbf\xbd.jpg"), {}},
        {"no name reads so", shown("/gone\xef\xbf\xbd.jpg"), {}},
        {"a UTF-8 name", shown("/plain.jpg"), base + "/plain.jpg"},
    };
    for (const Case &c : cases) {
        const QString found = FileName::shownByQt(c.shown);
        if (c.onDisk.isEmpty())
            EXPECT_EQ(found, c.shown) << c.what;
        else
            EXPECT_EQ(FileName::encode(found), c.onDisk) << c.what;
    }
    // Qt's own removal cannot name these files.
    std::filesystem::remove_all(base.toStdString());
}

TEST(FileName, TheCanonicalPathOfALinkWhoseNamesAreNotUTF8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath());
    const int fd = ::open((base + "/t\xe9.jpg").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::symlink("t\xe9.jpg", (base + "/l\xff.jpg").constData()), 0);
    EXPECT_EQ(FileName::encode(FileName::canonical(FileName::decode(base + "/l\xff.jpg"))), base + "/t\xe9.jpg");
    EXPECT_TRUE(FileName::canonical(FileName::decode(base + "/none\xff")).isEmpty());
    std::filesystem::remove_all(base.toStdString());
}
