/*
 * Turns presets into a JSON document and takes such a document back in, checking it before an
 * importing store gets its entries. The way in is a chain: readFile gives bytes, read turns them
 * into entries, and split sorts the entries by the identifiers already in use, with clashes
 * deciding for each one. No state is kept here between calls; results are returned by value and
 * failures as a Failure or, on export, a Json::WriteFailure. Reading is all or nothing: one entry
 * that readEntry turns down makes the whole document unreadable.
 */
#include "store/preset_transfer.h"

#include "platform/localization.h"
#include "store/preset_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Tamble::PresetTransfer {
namespace {

// A mirror subfolder is created beside each source; anything but one plain name could reach
// outside the source's folder.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Only a mirror destination carries a subfolder name to check; a recipe with another destination
// passes as it is.
bool isTakeable(const ConvertRecipe &recipe)
{
    const auto *mirror = std::get_if<ConvertRecipe::Destination::Mirror>(&recipe.destination.value);
    return !mirror || isPlainFolderName(mirror->subfolderName);
}

// Every text in the value, keys included, is at most kMaxFieldLength long.
bool withinFieldLength(const QJsonValue &value)
{
    // Lengths are counted in UTF-16 units, so a text of 4096 units passes and one of 4097 does
    // not. Arrays and objects are walked down to their innermost values; numbers, booleans and
    // null hold no text and pass.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().size() <= kMaxFieldLength;
    case QJsonValue::Array:
        for (const QJsonValue &item : value.toArray()) {
            if (!withinFieldLength(item))
                return false;
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().size() > kMaxFieldLength || !withinFieldLength(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Gives nullopt at the first check that fails. Fields it does not know are ignored, yet they are
// still held to the length limit, so an overlong unknown field also turns the entry down.
std::optional<Entry> readEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The name alone may run long: the store cuts it as the editor would.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != u"name" && (it.key().size() > kMaxFieldLength || !withinFieldLength(it.value())))
            return std::nullopt;
    }
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue symbolName = object.value(QStringLiteral("symbolName"));
    if (!id.isString() || !name.isString() || !symbolName.isString() || !object.contains(QStringLiteral("recipe")))
        return std::nullopt;
    // The text only has to parse as an identifier here. Whether a saved preset may have that
    // identifier is decided later by clashes, which marks the entry as clashing instead of failing
    // the document.
    const auto uuid = PresetIdentity::fromText(id.toString());
    if (!uuid)
        return std::nullopt;
    auto recipe = RecipeJson::fromJson(object.value(QStringLiteral("recipe")));
    if (!recipe || !isTakeable(*recipe))
        return std::nullopt;
    return Entry{*uuid, name.toString(), symbolName.toString(), std::move(*recipe)};
}

std::expected<Document, Failure> readDocument(const QByteArray &bytes, const std::function<void(double)> &progress,
                                              std::stop_token stop)
{
    const auto unreadable = std::unexpected(Failure::unreadable());
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return unreadable;
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue presets = object.value(QStringLiteral("presets"));
    if (!version.isDouble() || !presets.isArray())
        return unreadable;
    const double number = version.toDouble();
    // JSON numbers arrive as doubles. A version such as 1.5 is turned down, and the bound of
    // 9.0e15 stays below 2^53 (about 9.007e15), so the cast to qint64 is exact and cannot
    // overflow.
    if (number != std::trunc(number) || std::abs(number) > 9.0e15)
        return unreadable;

    Document document;
    document.version = qint64(number);
    const QJsonArray entries = presets.toArray();
    document.presets.reserve(entries.size());
    // Spaces out the progress reports and stop checks: 1000 entries give a step of 10 and so 100
    // reports. For 50 entries the division gives 0, which is raised to 1 because the loop takes a
    // remainder by it.
    const qsizetype step = std::max<qsizetype>(1, entries.size() / 100);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i % step == 0) {
            if (stop.stop_requested())
                return std::unexpected(Failure::cancelled());
            if (progress)
                progress(double(i) / double(entries.size()));
        }
        auto entry = readEntry(entries.at(i));
        if (!entry)
            return unreadable;
        document.presets.append(std::move(*entry));
    }
    // An empty list skips the loop, and with it the division by the entry count, so this is then
    // the only report.
    if (progress)
        progress(1.0);
    return document;
}

} // namespace

std::expected<QByteArray, Json::WriteFailure> exportPresets(const QList<Preset *> &presets)
{
    QJsonArray entries;
    for (const Preset *preset : presets) {
        // One recipe that cannot be written as JSON fails the whole export; no preset is silently
        // left out.
        const auto recipe = RecipeJson::toJson(decodeRecipe(preset->recipeRaw()));
        if (!recipe)
            return std::unexpected(Json::WriteFailure::nonFiniteNumber);
        entries.append(QJsonObject{{QStringLiteral("id"), PresetIdentity::text(preset->id())},
                                   {QStringLiteral("name"), preset->name()},
                                   {QStringLiteral("recipe"), *recipe},
                                   {QStringLiteral("symbolName"), preset->symbolName()}});
    }
    const QJsonObject document{{QStringLiteral("presets"), entries}, {QStringLiteral("version"), kVersion}};
    return Json::write(document, Json::Layout::pretty);
}

std::expected<Document, Failure> read(const QByteArray &bytes, const std::function<void(double)> &progress,
                                      std::stop_token stop)
{
    // The bytes need not have come through readFile, so the limit is applied here too, before the
    // parser builds a tree from them.
    if (bytes.size() > kMaxFileBytes)
        return std::unexpected(Failure::tooLarge());
    auto document = readDocument(bytes, progress, stop);
    if (document && document->version != kVersion)
        return std::unexpected(Failure::unsupportedVersion(document->version));
    return document;
}

std::expected<QByteArray, Failure> readFile(const QString &path, const std::function<void(double)> &progress,
                                            std::stop_token stop)
{
    // A pipe or a device could block the read or never end; only a plain file is taken.
    std::error_code error;
    // The status call follows symbolic links, so a link to a regular file is accepted. It has to
    // come before open(), since opening a pipe can itself block.
    const auto status = std::filesystem::status(QFile::encodeName(path).toStdString(), error);
    if (error || status.type() != std::filesystem::file_type::regular)
        return std::unexpected(Failure::unreadable());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(Failure::unreadable());
    const qint64 size = file.size();
    // Stopping here also keeps the reserve below from asking for more memory than the limit.
    if (size > kMaxFileBytes)
        return std::unexpected(Failure::tooLarge());
    QByteArray bytes;
    bytes.reserve(size);
    constexpr qint64 chunk = 1024 * 1024;
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(Failure::cancelled());
        // An empty part means either the end of the file or a read error. The file.error() check
        // after the loop tells them apart, so a partly read file is not returned as a complete
        // one.
        const QByteArray part = file.read(chunk);
        if (part.isEmpty())
            break;
        bytes.append(part);
        // The file may have grown since its size was taken.
        if (bytes.size() > kMaxFileBytes)
            return std::unexpected(Failure::tooLarge());
        // A 2.5 MiB file read in full chunks reports 0.4, 0.8 and 1.0. A file that grew would pass
        // 1, hence the min, and a reported size of 0 cannot be divided by.
        if (progress && size > 0)
            progress(std::min(1.0, double(bytes.size()) / double(size)));
    }
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(Failure::unreadable());
    return bytes;
}

QList<bool> clashes(const Document &document, const QSet<QUuid> &existingIDs)
{
    QList<bool> clashing;
    clashing.reserve(document.presets.size());
    // This copy grows as entries are visited, so the first entry with a free identifier keeps it
    // and a repeat clashes. With A in use, a document of B, B, A gives false, true, true when B is
    // one a saved preset can have.
    QSet<QUuid> taken = existingIDs;
    for (const Entry &entry : document.presets) {
        const bool storable = PresetIdentity::classOf(entry.id) == PresetIdentity::Class::stored;
        clashing.append(!storable || taken.contains(entry.id));
        taken.insert(entry.id);
    }
    return clashing;
}

Decoded split(const Document &document, const QSet<QUuid> &existingIDs)
{
    Decoded decoded;
    const QList<bool> clashing = clashes(document, existingIDs);
    // There is one flag for each entry at the same index, so both lists can be filled in a single
    // pass.
    for (qsizetype i = 0; i < document.presets.size(); ++i)
        (clashing.at(i) ? decoded.clashingEntries : decoded.newEntries).append(document.presets.at(i));
    return decoded;
}

QString copyName(const QString &name)
{
    return localized("preset.copy_suffix %@", name);
}

} // namespace Tamble::PresetTransfer
