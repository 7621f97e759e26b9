#pragma once

#include <QUuid>

#include <optional>

namespace Tamble::FixedIdentifier {

// Built-in presets and format targets have fixed identifiers: bytes 0-5 "Tamble", byte 6 0x40,
// byte 7 the class, byte 8 0x80, bytes 9-14 zero and byte 15 the entry's number. Ad-hoc targets
// carry "Tamble" and their class as well, the rest random. Byte 7 tells the classes apart, but only
// behind "Tamble": an identifier made anywhere else is random there, and one in 128 would read as
// a target.
enum class Class : quint8 { factoryPreset = 0x00, formatTarget = 0x01, adHocTarget = 0x02 };

QUuid make(Class cls, quint8 number);
// A fresh identifier of the class: "Tamble", the class, and random bits everywhere else that a
// version-4 UUID has them (bytes 8 to 15 and the low half of byte 6).
QUuid makeRandom(Class cls);
// Byte 7 of any identifier.
quint8 classByte(const QUuid &id);
// The class of an identifier of this scheme; none for any other identifier, whatever its byte 7.
std::optional<Class> classOf(const QUuid &id);

} // namespace Tamble::FixedIdentifier
