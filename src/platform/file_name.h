#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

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

// A file URL handed over from elsewhere (a drop, the clipboard, a file chooser, a start's argument)
// as this program names the file: its escapes are the name's bytes, which need not be UTF-8, where
// QUrl::toLocalFile() reads them as UTF-8 and replaces the others. An empty URL for one that names
// no file on this machine. Only for URLs from outside: a URL made here from a decoded path is read
// back with toLocalFile(), as taking its escapes for bytes again would escape its stand-ins twice.
QUrl fileURL(const QUrl &handedOver);

// The file's URL as other programs read it (a file manager, a viewer): its escapes are the name's
// bytes, where QUrl::fromLocalFile() would escape the stand-ins' own UTF-8 and name another file.
QUrl outsideURL(const QString &path);

// A path Qt's own listing gave (a file chooser's choice), where each byte that is not UTF-8 became
// U+FFFD, as the name on disk it shows: each such part of the path is matched against its folder's
// names as they are read by Qt. The path itself when it holds no U+FFFD, names a file as it is,
// or reads as no name or as more than one.
QString shownByQt(const QString &path);

// The path with every link in it followed, as QFileInfo::canonicalFilePath() gives it for names
// that are UTF-8; empty when it leads to nothing.
QString canonical(const QString &path);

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

// The order a person expects of file names: runs of digits by their value ("img2" before
// "img10"), letters without regard to case. Negative, zero or positive.
int naturalCompare(QStringView a, QStringView b);

} // namespace Tamble::FileName
