#pragma once

#include <QUuid>

namespace Tamble::FixedIdentifier {

// Built-in presets and format targets have fixed identifiers: bytes 0-5 "Tamble", byte 6 0x40,
// byte 7 the class, byte 8 0x80, bytes 9-14 zero and byte 15 the entry's number. Byte 7 alone tells
// the classes apart wherever they matter; ad-hoc targets carry 0x02 there in an otherwise random UUID.
enum class Class : quint8 { factoryPreset = 0x00, formatTarget = 0x01, adHocTarget = 0x02 };

QUuid make(Class cls, quint8 number);
// Byte 7 of any identifier.
quint8 classByte(const QUuid &id);

} // namespace Tamble::FixedIdentifier
