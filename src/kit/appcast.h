#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace LarkmoorKit {

// One release in the update feed: an RSS 2.0 item with the kit's own elements,
//   <lmk:version>2.2.0</lmk:version> <lmk:shortVersionString>2.2</lmk:shortVersionString>
// in the namespace "https://larkmoor.app/xmlns/updates", plus an optional <link> to its release page.
struct AppcastItem
{
    QString title;
    QString version;
    QString displayVersion; // the short version string, else the version
    QUrl link;
    QUrl enclosureURL;

    bool operator==(const AppcastItem &) const = default;
};

namespace Appcast {
inline constexpr const char *kNamespace = "https://larkmoor.app/xmlns/updates";

// The feed's items, or none when it is not a readable feed. Items without a version are skipped.
std::optional<QList<AppcastItem>> parse(const QByteArray &xml);
// Whether `signature` (64 bytes) is a valid Ed25519 signature of `data` under the 32-byte public key.
bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);
// Compares dotted numeric versions ("2.10" > "2.9"; missing parts count as 0): -1, 0 or 1.
int compareVersions(const QString &a, const QString &b);
// The newest item above `currentVersion`, if any.
std::optional<AppcastItem> newestAbove(const QList<AppcastItem> &items, const QString &currentVersion);
} // namespace Appcast

} // namespace LarkmoorKit
