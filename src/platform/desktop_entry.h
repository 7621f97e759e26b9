#pragma once

#include <QString>

// Values written into freedesktop desktop entries and the key files shaped like them.
namespace Tamble::DesktopEntry {

// The text with line breaks and control characters as blanks.
QString withoutControls(const QString &text);
// A string key's value as the key file spells it: backslashes, tabs and line breaks escaped, and a
// leading blank.
QString keyFileValue(const QString &text);
// A value for a string key out of a shown text: line breaks and control characters as blanks, then
// escaped as above.
QString stringValue(const QString &text);
// One argument of an Exec line, quoted when it needs to be and with "%" doubled, so that no
// character of it can split it, expand or change the command.
QString execArgument(const QString &argument);

} // namespace Tamble::DesktopEntry
