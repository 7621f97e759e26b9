#pragma once

#include "shared/shared_document.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

// Readers of single members of the shared documents. Missing and null mean the same, as the
// documents' writers never write null but older or foreign writers may.
namespace Tamble::JsonFields {

using Failure = SharedDocumentFailure;
template <typename T>
using Result = std::expected<T, Failure>;

QString join(const QString &path, const QString &key);

// The object of a whole document; notJSON for anything else.
Result<QJsonObject> documentObject(const QByteArray &bytes);

// The member when present and not null.
std::optional<QJsonValue> member(const QJsonObject &object, const QString &key);
Result<QJsonValue> required(const QJsonObject &object, const QString &key, const QString &path);

Result<QString> asString(const QJsonValue &value, const QString &path);
Result<bool> asBool(const QJsonValue &value, const QString &path);
// A whole number that fits in 64 bits.
Result<qint64> asInteger(const QJsonValue &value, const QString &path);
Result<double> asNumber(const QJsonValue &value, const QString &path);
// The 36-character text form, in either case.
Result<QUuid> asUUID(const QJsonValue &value, const QString &path);
Result<QStringList> asStringList(const QJsonValue &value, const QString &path);
Result<QJsonArray> asArray(const QJsonValue &value, const QString &path);
Result<QJsonObject> asObject(const QJsonValue &value, const QString &path);

// A required member read by one of the readers above.
template <typename T>
Result<T> requiredAs(const QJsonObject &object, const QString &key, const QString &path,
                     Result<T> (*read)(const QJsonValue &, const QString &))
{
    const auto value = required(object, key, path);
    if (!value)
        return std::unexpected(value.error());
    return read(*value, join(path, key));
}

} // namespace Tamble::JsonFields
