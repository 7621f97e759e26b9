#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace Tamble::UuidText {

// Reads the 36-character text form (hex groups of 8, 4, 4, 4 and 12 joined by hyphens), in either
// case; anything else (braces, other lengths, stray characters) gives none.
std::optional<QUuid> fromText(QStringView text);
// The upper-case 36-character text form, as stored in settings and written to shared documents.
QString text(const QUuid &id);

} // namespace Tamble::UuidText
