#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// A file name or path as text, and back, byte for byte. Linux names are bytes; most are UTF-8,
// which reads as itself. A byte that is not part of valid UTF-8 stands as a character of its own,
// U+F700 plus the byte (from the private use area); a name whose UTF-8 spells one of those
// characters has its bytes stood for the same way. So encode(decode(bytes)) == bytes for every
// name, and text that came from decode() names the file it came from. Qt's own conversion
// replaces such bytes, which loses the file: every path handed to the system goes through encode().
namespace Tamble::FileName {

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// Whether the text stands for bytes that are not UTF-8, which Qt's own file classes cannot name.
bool hasRawBytes(QStringView text);

// A name under which a library that takes a path as text (and encodes it the way Qt does) opens the
// file for reading: the path itself, or for one with bytes that are not UTF-8, the name of an open
// handle under /proc/self/fd. Hold it while the library opens the file; the library's own open
// file stays valid after. path() is empty when the file cannot be opened.
class ReadableName
{
public:
    explicit ReadableName(const QString &path);
    ~ReadableName();
    ReadableName(const ReadableName &) = delete;
    ReadableName &operator=(const ReadableName &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace Tamble::FileName
