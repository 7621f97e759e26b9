#include "platform/file_name.h"

#include <QDir>
#include <QList>

#include <algorithm>

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::FileName {
namespace {

constexpr char16_t kRawByteBase = 0xF700; // a raw byte b (0x80...0xFF) stands as kRawByteBase + b

bool standsForRawByte(char16_t c)
{
    return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
}

// The length of the valid UTF-8 sequence at `at`, and its code point; 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
int utf8Sequence(QByteArrayView bytes, qsizetype at, char32_t &codePoint)
{
    // char can be signed; without the cast 0xC3 would be negative and pass the ASCII test below.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes, for refusing overlong forms at the end.
    char32_t least = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the name
    // does not read past it.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The bytes C0 AF give the value 0x2F, which is below the 0x80 a two-byte form must reach, so
    // they are refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

} // namespace

QString decode(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        char32_t codePoint = 0;
        const int length = utf8Sequence(bytes, at, codePoint);
        if (length == 0 || (codePoint <= 0xFFFF && standsForRawByte(char16_t(codePoint)))) {
            const int count = length == 0 ? 1 : length;
            for (int i = 0; i < count; ++i)
                text.append(QChar(char16_t(kRawByteBase + static_cast<unsigned char>(bytes[at + i]))));
            at += count;
            continue;
        }
        if (codePoint > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
        at += length;
    }
    return text;
}

QByteArray encode(QStringView text)
{
    if (!hasRawBytes(text))
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!standsForRawByte(text[i].unicode()))
            continue;
        bytes += text.mid(start, i - start).toUtf8();
        bytes += char(text[i].unicode() - kRawByteBase);
        start = i + 1;
    }
    bytes += text.mid(start).toUtf8();
    return bytes;
}

bool hasRawBytes(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return standsForRawByte(c.unicode()); });
}

QUrl fileURL(const QUrl &handedOver)
{
    if (!handedOver.isValid() || !handedOver.isLocalFile())
        return {};
    // Another machine's file (file://host/...) is not this machine's file of the same path.
    const QString host = handedOver.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    // Taken fully encoded so that Qt does not interpret the escapes: "%E9" becomes the byte E9 and
    // then U+F7E9.
    const QByteArray bytes = QByteArray::fromPercentEncoding(handedOver.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/'))
        return {};
    // cleanPath() works on the text alone, so "/a/b/../c" becomes "/a/c" without a look at the
    // disk.
    return QUrl::fromLocalFile(QDir::cleanPath(decode(bytes)));
}

QUrl outsideURL(const QString &path)
{
    if (!hasRawBytes(path))
        return QUrl::fromLocalFile(path);
    // The slash is left out of the escaping so that it still separates folders; U+F7E9 comes out
    // as "%E9".
    return QUrl::fromEncoded("file://" + encode(path).toPercentEncoding("/"));
}

QString shownByQt(const QString &path)
{
    constexpr QChar kReplaced(0xFFFD);
    if (!path.contains(kReplaced) || !path.startsWith(u'/'))
        return path;
    // A name can really contain U+FFFD, so a path that exists as written is kept. lstat() lets a
    // dangling link count as well.
    struct stat st {};
    if (::lstat(encode(path).constData(), &st) == 0)
        return path;
    const QList<QStringView> parts = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    QString found;
    for (const QStringView part : parts) {
        // The part found so far already has its names from disk, so a folder below a repaired one
        // can be opened.
        const QString folder = found.isEmpty() ? QStringLiteral("/") : found;
        found += u'/';
        if (!part.contains(kReplaced)) {
            found += part;
            continue;
        }
        DIR *dir = ::opendir(encode(folder).constData());
        if (!dir)
            return path;
        QByteArray match;
        int matches = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (QString::fromUtf8(name) == part) {
                match = name.toByteArray();
                ++matches;
            }
        }
        ::closedir(dir);
        // Names ending in E8 and in E9 both read as U+FFFD to Qt, so two matches leave the choice
        // open and the path is returned unchanged.
        if (matches != 1)
            return path;
        found += decode(match);
    }
    return found;
}

QString canonical(const QString &path)
{
    if (path.isEmpty())
        return {};
    // With a null buffer realpath() allocates the result, which is freed here after decoding.
    char *resolved = ::realpath(encode(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString text = decode(resolved);
    ::free(resolved);
    return text;
}

ReadableName::ReadableName(const QString &path)
{
    if (!hasRawBytes(path)) {
        m_path = path;
        return;
    }
    // O_PATH opens without reading, so a pipe put there cannot block it.
    m_fd = ::open(encode(path).constData(), O_PATH | O_CLOEXEC);
    // The name is plain ASCII, so any encoding leaves it intact. It works only within this process
    // and while m_fd is open, which is until the destructor.
    if (m_fd >= 0)
        m_path = QStringLiteral("/proc/self/fd/") + QString::number(m_fd);
}

ReadableName::~ReadableName()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    // Each round compares one run of digits or of other characters from both texts and stops at
    // the first difference. Zero does not mean identical: "img01" and "IMG1" compare equal.
    while (i < a.size() && j < b.size()) {
        const bool digitsA = a[i].isDigit();
        const bool digitsB = b[j].isDigit();
        qsizetype endA = i;
        while (endA < a.size() && a[endA].isDigit() == digitsA)
            ++endA;
        qsizetype endB = j;
        while (endB < b.size() && b[endB].isDigit() == digitsB)
            ++endB;
        QStringView runA = a.mid(i, endA - i);
        QStringView runB = b.mid(j, endB - j);
        int order = 0;
        if (digitsA && digitsB) {
            // Leading zeros are dropped but one digit is kept, so "000" and "0" are both "0".
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            // Without leading zeros the longer run is the larger number, so "9" comes before "10"
            // and no run is too long to compare, as none is converted to an integer.
            order = runA.size() != runB.size() ? (runA.size() < runB.size() ? -1 : 1) : runA.compare(runB);
        } else {
            order = runA.compare(runB, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order < 0 ? -1 : 1;
        i = endA;
        j = endB;
    }
    // All shared runs were equal, so the text with something left sorts later: "img" before
    // "img2".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace Tamble::FileName
