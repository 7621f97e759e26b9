#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <expected>

namespace Tamble::Json {

enum class Layout { compact, pretty };

enum class WriteFailure { nonFiniteNumber };

// JSON text with every object's keys in ascending order, solidus written as "\/", non-ASCII as
// UTF-8, whole numbers without a fraction and other numbers in their shortest round-trip form.
// The pretty layout puts one member per line, indented by two spaces, as `"key" : value`.
std::expected<QByteArray, WriteFailure> write(const QJsonValue &value, Layout layout = Layout::compact);

} // namespace Tamble::Json
