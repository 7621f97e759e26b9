#pragma once

// Included before every source of the media and PDF parts (see CMakeLists.txt). A part is unloaded
// while the program still holds what it returned: media facts, failure texts, codec names. The text
// of a QStringLiteral or QByteArrayLiteral is not copied; it stays in the library that spells it, and
// a string made from one would read unmapped memory once its part is gone. In the parts, both make
// their text on the heap instead.
#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>

#undef QStringLiteral
#define QStringLiteral(str) QString::fromUtf8(str)
#undef QByteArrayLiteral
#define QByteArrayLiteral(str) QByteArray(str, sizeof(str) - 1)
