/*
 * Reads typed values out of parsed JSON and reports what went wrong and where. documentObject
 * yields the root object, member and required look up a key, and the as... readers check a value's
 * type before converting it, since Qt's own conversions quietly return defaults on a mismatch. The
 * path handed to a reader is used only to label its failures.
 */
#include "shared/json_fields.h"

#include "platform/uuid_text.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace Tamble::JsonFields {
namespace {

// Returns std::unexpected rather than a full Result, so the same helper converts to the Result of
// whichever type the caller returns.
std::unexpected<Failure> fail(Failure::Kind kind, const QString &path)
{
    return std::unexpected(Failure{kind, path});
}

} // namespace

// Builds dotted paths: "paths" and "2" give "paths.2", while an empty parent gives the key alone,
// without a leading dot.
QString join(const QString &path, const QString &key)
{
    return path.isEmpty() ? key : path + u'.' + key;
}

Result<QJsonObject> documentObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose root is an array is refused just like a syntax error, with an empty path
    // because no member is involved.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(Failure::Kind::notJSON, {});
    return document.object();
}

std::optional<QJsonValue> member(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// Built on member, so an explicit null is reported as keyNotFound and not as a type mismatch.
Result<QJsonValue> required(const QJsonObject &object, const QString &key, const QString &path)
{
    auto value = member(object, key);
    if (!value)
        return fail(Failure::Kind::keyNotFound, join(path, key));
    return *value;
}

Result<QString> asString(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        return fail(Failure::Kind::typeMismatch, path);
    return value.toString();
}

// Only JSON true and false count; 0, 1 and "true" are type mismatches.
Result<bool> asBool(const QJsonValue &value, const QString &path)
{
    if (!value.isBool())
        return fail(Failure::Kind::typeMismatch, path);
    return value.toBool();
}

Result<qint64> asInteger(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        return fail(Failure::Kind::typeMismatch, path);
    const double d = value.toDouble();
    // A fraction such as 1.5 differs from its truncation and is refused, while 3.0 passes as 3.
    // The bounds are -2^63, which fits a qint64, and 2^63, which does not, hence the exclusive
    // upper comparison.
    if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return fail(Failure::Kind::dataCorrupted, path);
    // Read from the value again instead of cast from d, because a double rounds integers beyond
    // 2^53: 9007199254740993 would become 9007199254740992.
    return value.toInteger();
}

Result<double> asNumber(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        return fail(Failure::Kind::typeMismatch, path);
    return value.toDouble();
}

// Two different failures: a value that is not a string is a typeMismatch, a string that does not
// parse as an identifier is dataCorrupted.
Result<QUuid> asUUID(const QJsonValue &value, const QString &path)
{
    const auto text = asString(value, path);
    if (!text)
        return std::unexpected(text.error());
    const auto id = UuidText::fromText(*text);
    if (!id)
        return fail(Failure::Kind::dataCorrupted, path);
    return *id;
}

Result<QJsonArray> asArray(const QJsonValue &value, const QString &path)
{
    if (!value.isArray())
        return fail(Failure::Kind::typeMismatch, path);
    return value.toArray();
}

Result<QJsonObject> asObject(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        return fail(Failure::Kind::typeMismatch, path);
    return value.toObject();
}

Result<QStringList> asStringList(const QJsonValue &value, const QString &path)
{
    const auto array = asArray(value, path);
    if (!array)
        return std::unexpected(array.error());
    QStringList out;
    out.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        // Each element is labelled with its index, so ["a", 3] read at "paths" fails as "paths.1".
        // The first bad element discards the strings gathered so far; an empty array gives an
        // empty list.
        const auto text = asString(array->at(i), join(path, QString::number(i)));
        if (!text)
            return std::unexpected(text.error());
        out.append(*text);
    }
    return out;
}

} // namespace Tamble::JsonFields
