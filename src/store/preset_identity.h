#pragma once

#include "recipes/fixed_identifier.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace Tamble::PresetIdentity {

// What an identifier stands for, read from its byte 7 behind "Tamble" (the fixed-identifier
// scheme): 1 a format target, 2 an ad-hoc target; every other identifier a stored preset, factory
// or the user's.
enum class Class { stored, formatTarget, adHoc };

Class classOf(const QUuid &id);

// "54616D62-6C65-4000-8000-0000000000NN": the factory preset with ordinal NN.
QUuid factoryPresetID(int ordinal);

// A fresh identifier of the ad-hoc class: "Tamble", byte 7 set to 2, random where a version-4
// identifier is.
QUuid makeAdHocID();
// A fresh random version-4 identifier for a preset the user saves. Byte 7 is never 1 or 2 either,
// so that programs that read byte 7 alone never take the preset for a target.
QUuid makeUserPresetID();

// Reads the 36-character text form (hex groups of 8, 4, 4, 4 and 12 joined by hyphens), in either
// case; anything else gives none.
std::optional<QUuid> fromText(QStringView text);
// The upper-case 36-character text form, as stored in settings and written to exports.
QString text(const QUuid &id);

} // namespace Tamble::PresetIdentity
