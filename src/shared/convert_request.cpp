/*
 * Turns a conversion request into JSON bytes and back, and derives its file name and file URLs.
 * Encoding writes the members and leaves the preset out when there is none. Decoding reads them
 * one at a time through the JsonFields readers and returns at the first failure, so a caller gets
 * either a complete request or the path of the member that was refused.
 */
#include "shared/convert_request.h"

#include "platform/json_writer.h"
#include "platform/uuid_text.h"
#include "shared/json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace Tamble {
namespace {

using namespace JsonFields;

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

// The leading slash rules out empty and relative paths: "/a/b" passes, "a/b" and "" do not. An
// embedded NUL is refused because C file functions would stop reading the path there.
bool isUsablePath(const QString &path)
{
    return path.startsWith(u'/') && !path.contains(QChar(u'\0'));
}

} // namespace

QList<QUrl> ConvertRequest::fileURLs() const
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

QString ConvertRequest::fileName() const
{
    return UuidText::text(id) + QStringLiteral(".json");
}

// Milliseconds become fractional seconds before the epoch shift: 978307200500 ms gives
// 978307200.5, then 0.5. Dates before 2001 come out negative.
double ConvertRequest::secondsSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

std::expected<QByteArray, SharedDocumentFailure> ConvertRequest::encode() const
{
    QJsonObject o{
        {QStringLiteral("id"), UuidText::text(id)},
        {QStringLiteral("version"), version},
        {QStringLiteral("paths"), QJsonArray::fromStringList(paths)},
        {QStringLiteral("createdAt"), createdAt},
    };
    if (presetID)
        o.insert(QStringLiteral("presetID"), UuidText::text(*presetID));
    // The creation time is the only floating-point member, so a failed write is reported against
    // it.
    auto bytes = Json::write(o);
    if (!bytes)
        return std::unexpected(SharedDocumentFailure{SharedDocumentFailure::Kind::dataCorrupted,
                                                     QStringLiteral("createdAt")});
    return *bytes;
}

std::expected<ConvertRequest, SharedDocumentFailure> ConvertRequest::decode(const QByteArray &bytes)
{
    const auto o = documentObject(bytes);
    if (!o)
        return std::unexpected(o.error());
    ConvertRequest request;

    // The empty parent path marks the document's root, so a failure here is reported as plain
    // "id".
    const auto id = requiredAs(*o, QStringLiteral("id"), {}, &asUUID);
    if (!id)
        return std::unexpected(id.error());
    request.id = *id;

    const auto version = requiredAs(*o, QStringLiteral("version"), {}, &asInteger);
    if (!version)
        return std::unexpected(version.error());
    // Taken as it stands, even when it differs from kVersion; comparing the two is left to the
    // caller.
    request.version = *version;

    // Missing or null means no preset, but a value that is present and malformed fails the whole
    // request instead of being dropped.
    if (const auto preset = member(*o, QStringLiteral("presetID"))) {
        const auto presetID = asUUID(*preset, QStringLiteral("presetID"));
        if (!presetID)
            return std::unexpected(presetID.error());
        request.presetID = *presetID;
    }

    const auto paths = requiredAs(*o, QStringLiteral("paths"), {}, &asStringList);
    if (!paths)
        return std::unexpected(paths.error());
    // One bad path refuses the entire list, and the failure carries its zero-based index: a
    // relative second entry gives "paths.1". An empty list passes.
    for (qsizetype i = 0; i < paths->size(); ++i) {
        if (!isUsablePath(paths->at(i)))
            return std::unexpected(SharedDocumentFailure{SharedDocumentFailure::Kind::dataCorrupted,
                                                         QStringLiteral("paths.%1").arg(i)});
    }
    request.paths = *paths;

    const auto createdAt = requiredAs(*o, QStringLiteral("createdAt"), {}, &asNumber);
    if (!createdAt)
        return std::unexpected(createdAt.error());
    request.createdAt = *createdAt;
    return request;
}

} // namespace Tamble
