/*
 * Turns the preset manifest into JSON and back, and reads the published one from the shared
 * folder. encode builds an object from the version and one object per entry. decode walks the same
 * shape, checks the members it knows and stops at the first fault, handing back a failure that
 * carries the member's path. readPresetManifest joins the steps for a reader: it fetches the file
 * under a size limit, decodes it, compares the version, and turns a failure of any step into none.
 */
#include "shared/preset_manifest.h"

#include "platform/file_ops.h"
#include "platform/json_writer.h"
#include "platform/uuid_text.h"
#include "shared/json_fields.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace Tamble {
namespace {

// Far above any manifest the program writes (its presets' names, kinds and symbols).
constexpr qint64 kMaxManifestBytes = 8 * 1024 * 1024;

using namespace JsonFields;

QJsonObject entryJson(const PresetManifest::Entry &entry)
{
    QJsonObject o{
        {QStringLiteral("id"), UuidText::text(entry.id)},
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("symbolName"), entry.symbolName},
        {QStringLiteral("kinds"), QJsonArray::fromStringList(entry.kinds)},
        {QStringLiteral("isFormat"), entry.isFormat},
    };
    // No limit and an empty limit stay apart: none leaves the member out, while an empty list is
    // written as an empty array.
    if (entry.sourceTypes)
        o.insert(QStringLiteral("sourceTypes"), QJsonArray::fromStringList(*entry.sourceTypes));
    return o;
}

// Kinds from the members that came before "kinds": each present one must be a Boolean.
Result<QStringList> legacyKinds(const QJsonObject &o, const QString &path)
{
    QStringList kinds;
    const std::pair<const char *, const char *> members[] = {{"appliesToImages", "image"}, {"appliesToPDF", "pdf"}};
    for (const auto &[key, kind] : members) {
        const QString k = QString::fromLatin1(key);
        const auto value = member(o, k);
        if (!value)
            continue;
        const auto flag = asBool(*value, join(path, k));
        if (!flag)
            return std::unexpected(flag.error());
        if (*flag)
            kinds.append(QString::fromLatin1(kind));
    }
    // "image" already precedes "pdf"; the sort keeps the kinds ascending if the table gains
    // members or is rearranged.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

Result<PresetManifest::Entry> decodeEntry(const QJsonValue &value, const QString &path)
{
    const auto o = asObject(value, path);
    if (!o)
        return std::unexpected(o.error());
    PresetManifest::Entry entry;

    const auto id = requiredAs(*o, QStringLiteral("id"), path, &asUUID);
    if (!id)
        return std::unexpected(id.error());
    entry.id = *id;

    // Each key is paired with the address of its field, so both texts share one check and the
    // first bad one ends the decoding.
    for (auto [key, field] : {std::pair{QStringLiteral("name"), &entry.name},
                              std::pair{QStringLiteral("symbolName"), &entry.symbolName}}) {
        const auto text = requiredAs(*o, key, path, &asString);
        if (!text)
            return std::unexpected(text.error());
        *field = *text;
    }

    // A present "kinds" wins even when its list is empty, and the older members are then not even
    // checked for their type.
    if (const auto kinds = member(*o, QStringLiteral("kinds"))) {
        const auto list = asStringList(*kinds, join(path, QStringLiteral("kinds")));
        if (!list)
            return std::unexpected(list.error());
        entry.kinds = *list;
    } else {
        const auto list = legacyKinds(*o, path);
        if (!list)
            return std::unexpected(list.error());
        entry.kinds = *list;
    }

    // Optional: without the member the entry keeps the default false and counts as a preset.
    if (const auto isFormat = member(*o, QStringLiteral("isFormat"))) {
        const auto flag = asBool(*isFormat, join(path, QStringLiteral("isFormat")));
        if (!flag)
            return std::unexpected(flag.error());
        entry.isFormat = *flag;
    }

    if (const auto types = member(*o, QStringLiteral("sourceTypes"))) {
        const auto list = asStringList(*types, join(path, QStringLiteral("sourceTypes")));
        if (!list)
            return std::unexpected(list.error());
        entry.sourceTypes = *list;
    }
    return entry;
}

} // namespace

QByteArray PresetManifest::encode() const
{
    QJsonArray entries;
    for (const Entry &entry : presets)
        entries.append(entryJson(entry));
    const QJsonObject o{{QStringLiteral("version"), version}, {QStringLiteral("presets"), entries}};
    // Only numbers that are not finite can fail, and the manifest holds none but its version.
    return Json::write(o).value_or(QByteArray());
}

std::expected<PresetManifest, SharedDocumentFailure> PresetManifest::decode(const QByteArray &bytes)
{
    const auto o = documentObject(bytes);
    if (!o)
        return std::unexpected(o.error());
    PresetManifest manifest;

    const auto version = requiredAs(*o, QStringLiteral("version"), {}, &asInteger);
    if (!version)
        return std::unexpected(version.error());
    // Taken as it stands; the comparison with kVersion is left to readPresetManifest.
    manifest.version = *version;

    const auto entries = requiredAs(*o, QStringLiteral("presets"), {}, &asArray);
    if (!entries)
        return std::unexpected(entries.error());
    // The index goes into the path: with a "kinds" of the wrong type in the third entry, i is 2
    // and the failure names "presets.2.kinds".
    for (qsizetype i = 0; i < entries->size(); ++i) {
        const auto entry = decodeEntry(entries->at(i), join(QStringLiteral("presets"), QString::number(i)));
        if (!entry)
            return std::unexpected(entry.error());
        manifest.presets.append(*entry);
    }
    return manifest;
}

std::optional<PresetManifest> readPresetManifest(const std::optional<QString> &container)
{
    if (!container)
        return std::nullopt;
    // Written by the program, yet in a folder anyone of this user can reach: a pipe or a link to an
    // endless device in its place must not stall a file manager's menu.
    const auto bytes = FileOps::readRegularFile(
        QDir(*container).filePath(QString::fromLatin1(PresetManifest::kFileName)), kMaxManifestBytes);
    if (!bytes)
        return std::nullopt;
    // Decoding comes before the version test, so a manifest of another version is none either way,
    // whether its entries decode or not.
    const auto manifest = PresetManifest::decode(*bytes);
    if (!manifest || manifest->version != PresetManifest::kVersion)
        return std::nullopt;
    return *manifest;
}

} // namespace Tamble
