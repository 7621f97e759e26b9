#pragma once

#include <QUuid>

namespace Tamble::PresetIdentity {

// What an identifier stands for, read from its byte 7 alone: factory presets and format targets
// carry fixed identifiers ("Tamble", 0x40, class, 0x80, zeros, number); ad-hoc targets random
// version-4 identifiers with byte 7 set to 2. Every other value names a stored preset.
enum class Class { stored, formatTarget, adHoc };

inline constexpr quint8 kFactoryClassByte = 0x00;
inline constexpr quint8 kFormatTargetClassByte = 0x01;
inline constexpr quint8 kAdHocClassByte = 0x02;

Class classOf(const QUuid &id);
// Byte `index` (0 to 15) of an identifier, in the order of its text form.
quint8 byteAt(const QUuid &id, int index);

// "54616D62-6C65-40CC-8000-0000000000NN": the fixed identifier with class byte CC and number NN.
QUuid fixedID(quint8 classByte, quint8 number);
QUuid factoryPresetID(int ordinal);

// A fresh random version-4 identifier with byte 7 set to 2.
QUuid makeAdHocID();
// A fresh random version-4 identifier for a preset the user saves. Byte 7 is never 1 or 2, so the
// preset can never be taken for a format target or an ad-hoc target.
QUuid makeUserPresetID();

// Reads the 36-character text form (hex groups of 8, 4, 4, 4 and 12 joined by hyphens), in either
// case; anything else gives none.
std::optional<QUuid> fromText(QStringView text);
// The upper-case 36-character text form, as stored in settings and written to exports.
QString text(const QUuid &id);

} // namespace Tamble::PresetIdentity
