#pragma once

#include "shared/shared_document.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

namespace Tamble {

// What the file-manager helper may offer in its context menu: "presets.json" at the top of the
// shared folder, written by the program while its window is up. Both executables compile this.
struct PresetManifest
{
    // The helper uses a manifest of exactly this version and treats any other as none.
    static constexpr qint64 kVersion = 3;
    static constexpr const char *kFileName = "presets.json";

    // One offer: a saved preset or a ready-made format target.
    struct Entry
    {
        QUuid id;                              // what a convert request names
        QString name;                          // shown in the menu as it is
        QString symbolName;                    // the icon beside it
        QStringList kinds;                     // input kind names, ascending; readers skip unknown names
        bool isFormat = false;                 // a format target rather than a preset
        std::optional<QStringList> sourceTypes; // the type identifiers the recipe is limited to, ascending

        bool operator==(const Entry &) const = default;
    };

    qint64 version = kVersion;
    QList<Entry> presets; // format targets first, then the presets chosen for the menu

    bool operator==(const PresetManifest &) const = default;

    // Compact JSON with sorted keys; "sourceTypes" only when the entry has them.
    QByteArray encode() const;
    // Any version; a bad entry refuses the whole manifest. An entry without "kinds" takes them from
    // the older "appliesToImages" and "appliesToPDF" members.
    static std::expected<PresetManifest, SharedDocumentFailure> decode(const QByteArray &bytes);
};

// The manifest the program published in this shared folder: none when there is no folder, no
// readable file, no decodable manifest, or one of another version than kVersion.
std::optional<PresetManifest> readPresetManifest(const std::optional<QString> &container);

} // namespace Tamble
