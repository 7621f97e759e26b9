/*
 * Serializes a JSON value by recursive descent into one byte buffer that all the helpers append
 * to. The value writer picks a form by type and calls itself for array elements and object
 * members, passing a depth that only the pretty layout's indentation uses. A number that is not
 * finite makes it return false, which stops every enclosing level; the entry point then drops the
 * partial text and returns the error.
 */
#include "platform/json_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace Tamble::Json {
namespace {

void writeString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        // Where char is signed, a UTF-8 byte above 0x7F would be negative without this cast and
        // pass the control character test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out.append(buffer);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

bool writeNumber(QByteArray &out, double d)
{
    if (!std::isfinite(d))
        return false;
    // Below 9.0e15, which is under 2^53, every whole double converts to qint64 exactly, so 3.0 is
    // written as 3. The finite check must come first, since casting an infinity or NaN is
    // undefined.
    if (d == std::trunc(d) && std::fabs(d) < 9.0e15) {
        out.append(QByteArray::number(static_cast<qint64>(d)));
        return true;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
    return true;
}

void newline(QByteArray &out, Layout layout, int depth)
{
    if (layout == Layout::pretty) {
        out.append('\n');
        out.append(QByteArray(depth * 2, ' '));
    }
}

bool writeValue(QByteArray &out, const QJsonValue &value, Layout layout, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return true;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double: {
        // Integers that a double cannot hold exactly keep their digits.
        const qint64 asInteger = value.toInteger(std::numeric_limits<qint64>::min());
        // The smallest qint64 serves as the "not an integer" answer, so that value itself goes on
        // to writeNumber. An integer stored as 9007199254740993 equals its double after rounding
        // to 9007199254740992 and is written from the integer, keeping the final 3. 1e300 has no
        // qint64 form and also goes to writeNumber.
        if (asInteger != std::numeric_limits<qint64>::min() && double(asInteger) == value.toDouble()
            && std::fabs(value.toDouble()) >= 9.0e15) {
            out.append(QByteArray::number(asInteger));
            return true;
        }
        return writeNumber(out, value.toDouble());
    }
    case QJsonValue::String:
        writeString(out, value.toString());
        return true;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // Empty containers stay on one line in the pretty layout too.
        if (array.isEmpty()) {
            out.append("[]");
            return true;
        }
        out.append('[');
        bool first = true;
        for (const QJsonValue &element : array) {
            if (!first)
                out.append(',');
            first = false;
            newline(out, layout, depth + 1);
            if (!writeValue(out, element, layout, depth + 1))
                return false;
        }
        newline(out, layout, depth);
        out.append(']');
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out.append("{}");
            return true;
        }
        QStringList keys = object.keys();
        // QString compares by UTF-16 code unit, not by locale, so "B" sorts before "a" and the
        // order is the same on every system.
        std::sort(keys.begin(), keys.end());
        out.append('{');
        bool first = true;
        for (const QString &key : keys) {
            if (!first)
                out.append(',');
            first = false;
            newline(out, layout, depth + 1);
            writeString(out, key);
            out.append(layout == Layout::pretty ? " : " : ":");
            if (!writeValue(out, object.value(key), layout, depth + 1))
                return false;
        }
        newline(out, layout, depth);
        out.append('}');
        return true;
    }
    }
    return true;
}

} // namespace

std::expected<QByteArray, WriteFailure> write(const QJsonValue &value, Layout layout)
{
    QByteArray out;
    if (!writeValue(out, value, layout, 0))
        return std::unexpected(WriteFailure::nonFiniteNumber);
    return out;
}

} // namespace Tamble::Json
