/*
 * Turns crash reports and their image entries into compact JSON. Both public conversions build a
 * QJsonObject, and an image goes through the same helper whether it is written alone or inside a
 * report, so the two forms can't drift apart. QJsonObject keeps its keys sorted, so the output
 * order doesn't follow the order of insertion.
 */
#include "kit/crash_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LarkmoorKit {
namespace {

// Serves the field types that QJsonValue can be built from directly; lists need their own loops
// below.
template <typename T>
void putOptional(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (value)
        object.insert(QLatin1StringView(key), *value);
}

QJsonObject imageToJson(const BinaryImage &image)
{
    // QJsonValue has no unsigned 64-bit form, so the address is stored as qint64. 0x7f0000001000
    // comes out as 139637976731648.
    QJsonObject object{{QStringLiteral("name"), image.name},
                       {QStringLiteral("uuid"), image.uuid},
                       {QStringLiteral("loadAddress"), qint64(image.loadAddress)}};
    putOptional(object, "arch", image.arch);
    return object;
}

} // namespace

QByteArray BinaryImage::toJson() const
{
    return QJsonDocument(imageToJson(*this)).toJson(QJsonDocument::Compact);
}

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
    // A list that is present but empty is still written, as [], which keeps it distinct from an
    // absent one.
    if (returnAddresses) {
        QJsonArray addresses;
        for (quint64 address : *returnAddresses)
            addresses.append(qint64(address));
        object.insert(QStringLiteral("returnAddresses"), addresses);
    }
    // Images are nested as objects, not as the bytes of BinaryImage::toJson, which would end up as
    // quoted strings.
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

} // namespace LarkmoorKit
