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
#include <functional>
#include <stop_token>

namespace Tamble {

// The preset export document: one JSON object {"presets": [...], "version": 1}, written pretty with
// sorted keys. Export returns bytes and import takes bytes; choosing files is the caller's.
namespace PresetTransfer {

inline constexpr int kVersion = 1;
// A file larger than this is no preset export: thousands of presets take a few megabytes.
inline constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
// The longest text any field of an entry but its name may hold (a path, a template, a symbol);
// names are cut to the editor's length by the store.
inline constexpr qsizetype kMaxFieldLength = 4096;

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
        tooLarge,           // a file over kMaxFileBytes
        notSaved,           // the store could not write the imported presets; nothing was added
        cancelled,          // the import was stopped before it finished
    };
    Kind kind = Kind::unreadable;
    qint64 version = 0;
    QString description; // for the log

    static Failure unsupportedVersion(qint64 version) { return {Kind::unsupportedVersion, version, {}}; }
    static Failure unreadable() { return {Kind::unreadable, 0, {}}; }
    static Failure tooLarge() { return {Kind::tooLarge, 0, {}}; }
    static Failure notSaved(const QString &description) { return {Kind::notSaved, 0, description}; }
    static Failure cancelled() { return {Kind::cancelled, 0, {}}; }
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

// Reads a document's entries in order, without splitting them; `progress`, when given, hears the
// share of entries read (0 to 1) now and then, and a stop request ends the reading as cancelled.
// An entry with a field other than its name longer than kMaxFieldLength is unreadable, and so is
// the whole document. Safe on any thread.
std::expected<Document, Failure> read(const QByteArray &bytes, const std::function<void(double)> &progress = {},
                                      std::stop_token stop = {});

// Splits a document's entries by the identifiers in use. An entry goes to the clashing list when its identifier is in use, repeats an
// earlier entry's, or is one a saved preset cannot have (a format target's or an ad-hoc target's).
// A document with an entry whose recipe sends outputs to a mirror folder that is not one plain
// folder name is unreadable as a whole.
Decoded split(const Document &document, const QSet<QUuid> &existingIDs);
// For each entry of the document, in order, whether split() puts it in the clashing list.
QList<bool> clashes(const Document &document, const QSet<QUuid> &existingIDs);

// The bytes of a file the user chose to import: at most kMaxFileBytes of a regular file, read with
// progress (0 to 1) and a stop request. A file that cannot be read is unreadable.
std::expected<QByteArray, Failure> readFile(const QString &path, const std::function<void(double)> &progress = {},
                                            std::stop_token stop = {});

// "<name> copy" in the current language.
QString copyName(const QString &name);

} // namespace PresetTransfer
} // namespace Tamble
