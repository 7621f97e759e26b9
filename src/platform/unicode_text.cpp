/*
 * Compares, normalizes and cuts Unicode text, with pure ASCII taking a short path because
 * normalization leaves it unchanged. Cutting and capitalizing work on grapheme clusters, so a base
 * letter is not parted from its combining marks.
 */
#include "platform/unicode_text.h"

#include <QTextBoundaryFinder>

namespace Tamble::UnicodeText {
namespace {

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Counts UTF-8 bytes without encoding: a surrogate pair takes 4, and a lone surrogate counts 3,
// the size of U+FFFD.
qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

} // namespace

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Two differing ASCII texts can't be canonically equivalent, so neither needs normalizing.
    if (isAscii(a) && isAscii(b))
        return false;
    return canonical(a) == canonical(b);
}

QString canonical(const QString &text)
{
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
}

QString truncatedToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = utf8Length(text);
    if (bytes <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype end = text.size();
    // Drops clusters from the end: "aé" (precomposed) has 3 bytes, so a limit of 2 removes "é" and
    // leaves "a" with 1.
    while (bytes > maxBytes && end > 0) {
        const qsizetype start = finder.toPreviousBoundary();
        if (start < 0)
            return QString();
        bytes -= utf8Length(QStringView(text).mid(start, end - start));
        end = start;
    }
    return text.left(end);
}

QString upperCasedFirstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A first cluster of "e" plus a combining accent is upper-cased as one piece.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    const qsizetype firstEnd = end < 0 ? text.size() : end;
    return text.left(firstEnd).toUpper() + text.mid(firstEnd);
}

} // namespace Tamble::UnicodeText
