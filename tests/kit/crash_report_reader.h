/*
 * Turns the JSON text of a crash report back into a CrashPayload that tests can compare.
 * readCrashReport checks the required keys first, then the kind, and starts to fill the payload
 * once both hold. The small helpers it calls fold a missing key and a wrongly typed one into
 * std::nullopt, so a required field rejects the report on it while an optional scalar field just
 * stays empty. Frames and binary images are checked entry by entry, and one bad entry rejects the
 * whole report.
 */
#pragma once

#include "kit/crash_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

// Reads a crash report the way the maker's service does, strictly: a report that lacks one of
// the eight keys every report carries, has a key of the wrong type, or names another kind does
// not read. So every test that reads a stored or posted report also checks its shape.
namespace LarkmoorKit::Testing {
namespace CrashReportReading {

// A missing key yields an undefined QJsonValue, which is no string, so absent, null and wrongly
// typed all give nullopt. An empty string still counts as a value, which lets a required key be
// present but empty.
inline std::optional<QString> string(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

inline std::optional<qint64> integer(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isDouble() ? std::optional<qint64>(value.toInteger()) : std::nullopt;
}

inline std::optional<double> real(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace CrashReportReading

inline std::optional<CrashPayload> readCrashReport(const QByteArray &json)
{
    using namespace CrashReportReading;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const auto slug = string(object, "slug");
    const auto version = string(object, "version");
    const auto build = string(object, "build");
    const auto osVersion = string(object, "osVersion");
    const auto installId = string(object, "installId");
    const auto kindText = string(object, "kind");
    const auto occurredAt = integer(object, "occurredAt");
    // Held as a raw value because just its type matters at this point; an empty array passes.
    const QJsonValue frames = object.value(QLatin1StringView("frames"));
    if (!slug || !version || !build || !osVersion || !installId || !kindText || !occurredAt || !frames.isArray())
        return std::nullopt;
    const auto kind = Tamble::fromName<CrashPayload::Kind>(*kindText);
    if (!kind)
        return std::nullopt;

    CrashPayload payload;
    payload.slug = *slug;
    payload.version = *version;
    payload.build = *build;
    payload.osVersion = *osVersion;
    payload.installId = *installId;
    payload.kind = *kind;
    payload.occurredAt = *occurredAt;
    for (const QJsonValue &frame : frames.toArray()) {
        if (!frame.isString())
            return std::nullopt;
        payload.frames.append(frame.toString());
    }
    if (const auto signal = integer(object, "signal"))
        payload.signal = qint32(*signal);
    payload.exception = string(object, "exception");
    // An empty array gives an empty list, not nullopt, so a report that has the key stays distinct
    // from one without it.
    if (const QJsonValue addresses = object.value(QLatin1StringView("returnAddresses")); addresses.isArray()) {
        QList<quint64> list;
        for (const QJsonValue &address : addresses.toArray())
            list.append(quint64(address.toInteger()));
        payload.returnAddresses = list;
    }
    if (const QJsonValue images = object.value(QLatin1StringView("binaryImages")); images.isArray()) {
        QList<BinaryImage> list;
        for (const QJsonValue &value : images.toArray()) {
            // An entry that is no object turns into an empty one here and so fails the check
            // below. A missing arch is accepted.
            const QJsonObject image = value.toObject();
            const auto name = string(image, "name");
            const auto uuid = string(image, "uuid");
            const auto load = integer(image, "loadAddress");
            if (!name || !uuid || !load)
                return std::nullopt;
            list.append(BinaryImage{*name, *uuid, quint64(*load), string(image, "arch")});
        }
        payload.binaryImages = list;
    }
    payload.buildUuid = string(object, "buildUuid");
    payload.threadName = string(object, "threadName");
    payload.queueLabel = string(object, "queueLabel");
    payload.appUptimeMs = integer(object, "appUptimeMs");
    payload.deviceModel = string(object, "deviceModel");
    payload.osBuild = string(object, "osBuild");
    payload.usedMemoryMB = real(object, "usedMemoryMB");
    payload.freeMemoryMB = real(object, "freeMemoryMB");
    payload.thermalState = string(object, "thermalState");
    payload.locale = string(object, "locale");
    return payload;
}

} // namespace LarkmoorKit::Testing
