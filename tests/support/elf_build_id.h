#pragma once

#include <QByteArray>
#include <QString>

namespace Tamble::Testing {

// The GNU build ID an ELF file carries, read from the file's note segments; empty when it has none.
QByteArray fileBuildId(const QString &path);
// A build ID of 16 bytes as a UUID's upper-case 8-4-4-4-12 text.
QString uuidText(const QByteArray &sixteenBytes);

} // namespace Tamble::Testing
