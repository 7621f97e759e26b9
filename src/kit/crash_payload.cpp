#include "kit/crash_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LarkmoorKit {
namespace {

template <typename T>
void putOptional(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1StringView(key), *value);
}

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<qint64> integerMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toInteger();
}

std::optional<double> doubleMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

QJsonObject imageToJson(const BinaryImage &image)
{
    QJsonObject object{{QStringLiteral("name"), image.name},
                       {QStringLiteral("uuid"), image.uuid},
                       {QStringLiteral("loadAddress"), qint64(image.loadAddress)}};
    putOptional(object, "arch", image.arch);
    return object;
}

std::optional<BinaryImage> imageFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = stringMember(object, "name");
    const auto uuid = stringMember(object, "uuid");
    const auto load = integerMember(object, "loadAddress");
    if (!name || !uuid || !load)
        return std::nullopt;
    return BinaryImage{*name, *uuid, quint64(*load), stringMember(object, "arch")};
}

} // namespace

QByteArray CrashPayload::toJson() const
{
    QJsonArray frameArray;
    for (const QString &frame : frames)
        frameArray.append(frame);
    QJsonObject object{
        {QStringLiteral("slug"), slug},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("osVersion"), osVersion},
        {QStringLiteral("installId"), installId},
        {QStringLiteral("kind"), Tamble::name(kind)},
        {QStringLiteral("frames"), frameArray},
        {QStringLiteral("occurredAt"), occurredAt},
    };
    if (signal)
        object.insert(QStringLiteral("signal"), *signal);
    putOptional(object, "exception", exception);
    if (returnAddresses) {
        QJsonArray addresses;
        for (quint64 address : *returnAddresses)
            addresses.append(qint64(address));
        object.insert(QStringLiteral("returnAddresses"), addresses);
    }
    if (binaryImages) {
        QJsonArray images;
        for (const BinaryImage &image : *binaryImages)
            images.append(imageToJson(image));
        object.insert(QStringLiteral("binaryImages"), images);
    }
    putOptional(object, "buildUuid", buildUuid);
    putOptional(object, "threadName", threadName);
    putOptional(object, "queueLabel", queueLabel);
    putOptional(object, "appUptimeMs", appUptimeMs);
    putOptional(object, "deviceModel", deviceModel);
    putOptional(object, "osBuild", osBuild);
    putOptional(object, "usedMemoryMB", usedMemoryMB);
    putOptional(object, "freeMemoryMB", freeMemoryMB);
    putOptional(object, "thermalState", thermalState);
    putOptional(object, "locale", locale);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CrashPayload> CrashPayload::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    CrashPayload payload;
    const auto slug = stringMember(object, "slug");
    const auto version = stringMember(object, "version");
    const auto build = stringMember(object, "build");
    const auto osVersion = stringMember(object, "osVersion");
    const auto installId = stringMember(object, "installId");
    const auto kindText = stringMember(object, "kind");
    const auto occurredAt = integerMember(object, "occurredAt");
    const QJsonValue frames = object.value(QLatin1StringView("frames"));
    if (!slug || !version || !build || !osVersion || !installId || !kindText || !occurredAt || !frames.isArray())
        return std::nullopt;
    const auto kind = Tamble::fromName<Kind>(*kindText);
    if (!kind)
        return std::nullopt;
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
    if (const auto signal = integerMember(object, "signal"))
        payload.signal = qint32(*signal);
    payload.exception = stringMember(object, "exception");
    if (const QJsonValue addresses = object.value(QLatin1StringView("returnAddresses")); addresses.isArray()) {
        QList<quint64> list;
        for (const QJsonValue &address : addresses.toArray())
            list.append(quint64(address.toInteger()));
        payload.returnAddresses = list;
    }
    if (const QJsonValue images = object.value(QLatin1StringView("binaryImages")); images.isArray()) {
        QList<BinaryImage> list;
        for (const QJsonValue &image : images.toArray()) {
            if (const auto decoded = imageFromJson(image))
                list.append(*decoded);
        }
        payload.binaryImages = list;
    }
    payload.buildUuid = stringMember(object, "buildUuid");
    payload.threadName = stringMember(object, "threadName");
    payload.queueLabel = stringMember(object, "queueLabel");
    payload.appUptimeMs = integerMember(object, "appUptimeMs");
    payload.deviceModel = stringMember(object, "deviceModel");
    payload.osBuild = stringMember(object, "osBuild");
    payload.usedMemoryMB = doubleMember(object, "usedMemoryMB");
    payload.freeMemoryMB = doubleMember(object, "freeMemoryMB");
    payload.thermalState = stringMember(object, "thermalState");
    payload.locale = stringMember(object, "locale");
    return payload;
}

} // namespace LarkmoorKit
