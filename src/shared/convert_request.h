#pragma once

#include "shared/shared_document.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <optional>

namespace Tamble {

// One hand-off from the file-manager helper to the program: a JSON file named "<ID>.json" in the
// shared folder's "requests" folder, read and deleted by the program. Both executables compile this.
struct ConvertRequest
{
    // The program acts only on requests of exactly this version.
    static constexpr qint64 kVersion = 1;
    static constexpr const char *kFolderName = "requests";

    QUuid id;
    qint64 version = kVersion;
    std::optional<QUuid> presetID; // a manifest entry; none asks only to queue the files and show the window
    QStringList paths;             // absolute paths of the chosen files and folders, in the order given
    double createdAt = 0;          // seconds since 2001-01-01 00:00:00 UTC, fraction kept as written

    bool operator==(const ConvertRequest &) const = default;

    // The paths as file URLs, one per path, in order.
    QList<QUrl> fileURLs() const;
    // "<ID>.json", the identifier in upper case.
    QString fileName() const;

    static double secondsSinceReferenceDate(const QDateTime &date);

    // Compact JSON with sorted keys; no "presetID" member without a preset. Fails only for a
    // creation time that is not a finite number.
    std::expected<QByteArray, SharedDocumentFailure> encode() const;
    // Any version. A request is taken whole or not at all: every path must be a non-empty
    // absolute path, as a request from outside could otherwise name files relative to wherever
    // the program happens to run.
    static std::expected<ConvertRequest, SharedDocumentFailure> decode(const QByteArray &bytes);
};

} // namespace Tamble
