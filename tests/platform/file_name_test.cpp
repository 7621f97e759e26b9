// File names as text and back: every name's bytes survive, whatever they are.
#include "platform/file_name.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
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
}
