#pragma once

#include <QString>

namespace Tamble::UnicodeText {

// Whether two texts are the same Unicode text: canonically equivalent spellings (a precomposed
// letter and its decomposed form) are equal.
bool canonicallyEqual(const QString &a, const QString &b);
// The canonical (NFC) form of a text.
QString canonical(const QString &text);
// The text cut at the end, whole grapheme clusters at a time, until its UTF-8 form has at most
// `maxBytes` bytes.
QString truncatedToUtf8Bytes(const QString &text, qsizetype maxBytes);
// The text with its first grapheme cluster upper-cased (locale-independent), the rest unchanged.
QString upperCasedFirstGrapheme(const QString &text);

} // namespace Tamble::UnicodeText
