#pragma once

#include "platform/json_writer.h"
#include "recipes/convert_recipe.h"
#include "store/preset.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <expected>

namespace Tamble {

// The preset export document: one JSON object {"presets": [...], "version": 1}, written pretty with
// sorted keys. Export returns bytes and import takes bytes; choosing files is the caller's.
namespace PresetTransfer {

inline constexpr int kVersion = 1;

struct Entry
{
    QUuid id;
    QString name;
    QString symbolName;
    ConvertRecipe recipe;

    bool operator==(const Entry &) const = default;
};

struct Document
{
    qint64 version = kVersion;
    QList<Entry> presets;

    bool operator==(const Document &) const = default;
};

struct Failure
{
    enum class Kind {
        unsupportedVersion, // a document of another version (in `version`)
        unreadable,         // not a document, or an entry that cannot be taken in
    };
    Kind kind = Kind::unreadable;
    qint64 version = 0;

    static Failure unsupportedVersion(qint64 version) { return {Kind::unsupportedVersion, version}; }
    static Failure unreadable() { return {Kind::unreadable, 0}; }
    bool operator==(const Failure &) const = default;
};

// A fixed output folder an imported preset named, under the name the preset was stored with.
struct ImportedFolder
{
    QString presetName;
    QString path;

    bool operator==(const ImportedFolder &) const = default;
};

// The entries of a document split by what the importing store makes of them, each in document order.
struct Decoded
{
    QList<Entry> newEntries;      // taken in under their own identifiers
    QList<Entry> clashingEntries; // taken in as renamed copies under fresh identifiers
    // Filled by the store's import: the fixed folders kept (they exist here and take new files),
    // and those given up, whose presets now save beside the originals.
    QList<ImportedFolder> keptFolders;
    QList<ImportedFolder> droppedFolders;

    bool operator==(const Decoded &) const = default;
};

// The document of these presets, in this order; a preset whose recipe does not decode carries the
// default recipe.
std::expected<QByteArray, Json::WriteFailure> exportPresets(const QList<Preset *> &presets);

// Reads a document. An entry goes to the clashing list when its identifier is in use, repeats an
// earlier entry's, or is one a saved preset cannot have (a format target's or an ad-hoc target's).
// A document with an entry whose recipe sends outputs to a mirror folder that is not one plain
// folder name is unreadable as a whole.
std::expected<Decoded, Failure> decode(const QByteArray &bytes, const QSet<QUuid> &existingIDs);

// "<name> copy" in the current language.
QString copyName(const QString &name);

} // namespace PresetTransfer
} // namespace Tamble
