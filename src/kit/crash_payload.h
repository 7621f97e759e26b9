#pragma once

#include "platform/enum_names.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace LarkmoorKit {

// A loaded image (the program or a shared library) at the time of a crash.
struct BinaryImage
{
    QString name;         // the last path component
    QString uuid;         // the GNU build ID in UUID form (CrashContext::imageUUID); empty when the image has none or is not 64-bit
    quint64 loadAddress = 0; // where the image's ELF header lies in this process
    std::optional<QString> arch;

    // The compact JSON object of the image, as a report holds it.
    QByteArray toJson() const;

    bool operator==(const BinaryImage &) const = default;
};

// One crash report, stored as one compact JSON object whose keys are the field names. Absent
// optional fields are left out, never written as null.
struct CrashPayload
{
    enum class Kind { exception, signal };

    QString slug;
    QString version;
    QString build;
    QString osVersion;
    QString installId;
    Kind kind = Kind::signal;
    std::optional<qint32> signal;
    std::optional<QString> exception;
    QStringList frames;
    qint64 occurredAt = 0;
    std::optional<QList<quint64>> returnAddresses;
    std::optional<QList<BinaryImage>> binaryImages;
    std::optional<QString> buildUuid;
    std::optional<QString> threadName;
    std::optional<QString> queueLabel;
    std::optional<qint64> appUptimeMs;
    std::optional<QString> deviceModel;
    std::optional<QString> osBuild;
    std::optional<double> usedMemoryMB;
    std::optional<double> freeMemoryMB;
    std::optional<QString> thermalState;
    std::optional<QString> locale;

    QByteArray toJson() const;

    bool operator==(const CrashPayload &) const = default;
};

} // namespace LarkmoorKit

template <>
struct Tamble::EnumNames<LarkmoorKit::CrashPayload::Kind>
{
    static constexpr std::array<std::pair<LarkmoorKit::CrashPayload::Kind, const char *>, 2> cases{{
        {LarkmoorKit::CrashPayload::Kind::exception, "exception"},
        {LarkmoorKit::CrashPayload::Kind::signal, "signal"},
    }};
};
