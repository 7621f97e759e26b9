/*
 * Escapes text for the values of a desktop entry, a key file with one key per line. stringValue
 * blanks out control characters and then escapes; execArgument quotes one command argument first
 * and escapes last.
 */
#include "platform/desktop_entry.h"

#include <algorithm>

namespace Tamble::DesktopEntry {
namespace {

bool isLineBreakOrControl(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format;
}

} // namespace

QString withoutControls(const QString &text)
{
    // Each unwanted character becomes one space, so the length stays the same and neighbouring
    // words do not join.
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(isLineBreakOrControl(c) ? QChar(u' ') : c);
    return out;
}

QString keyFileValue(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    // Readers skip blanks after the equals sign, so a leading space has to be written as \s to
    // survive.
    if (out.startsWith(u' '))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString stringValue(const QString &text)
{
    return keyFileValue(withoutControls(text));
}

QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    const bool needsQuotes =
        argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    if (needsQuotes) {
        QString inner;
        for (QChar c : argument) {
            // These four stay special inside double quotes. The argument $x becomes "\$x" here,
            // and keyFileValue then doubles the backslash to "\\$x".
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner += u'\\';
            inner += c;
        }
        quoted = u'"' + inner + u'"';
    }
    // A single percent sign would start a field code: 50% is written as 50%%.
    quoted.replace(u'%', QStringLiteral("%%"));
    // The key file's own escaping comes on top of the quoting; a line break would end the key.
    return keyFileValue(quoted);
}

} // namespace Tamble::DesktopEntry
