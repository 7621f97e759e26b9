#include "store/preset_transfer.h"

#include "platform/localization.h"
#include "store/preset_identity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace Tamble::PresetTransfer {
namespace {

// A mirror subfolder is created beside each source; anything but one plain name could reach
// outside the source's folder.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

bool isTakeable(const ConvertRecipe &recipe)
{
    const auto *mirror = std::get_if<ConvertRecipe::Destination::Mirror>(&recipe.destination.value);
    return !mirror || isPlainFolderName(mirror->subfolderName);
}

std::optional<Entry> readEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue symbolName = object.value(QStringLiteral("symbolName"));
    if (!id.isString() || !name.isString() || !symbolName.isString() || !object.contains(QStringLiteral("recipe")))
        return std::nullopt;
    const auto uuid = PresetIdentity::fromText(id.toString());
    if (!uuid)
        return std::nullopt;
    auto recipe = RecipeJson::fromJson(object.value(QStringLiteral("recipe")));
    if (!recipe || !isTakeable(*recipe))
        return std::nullopt;
    return Entry{*uuid, name.toString(), symbolName.toString(), std::move(*recipe)};
}

std::optional<Document> readDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue presets = object.value(QStringLiteral("presets"));
    if (!version.isDouble() || !presets.isArray())
        return std::nullopt;
    const double number = version.toDouble();
    if (number != std::trunc(number) || std::abs(number) > 9.0e15)
        return std::nullopt;

    Document document;
    document.version = qint64(number);
    for (const QJsonValue &value : presets.toArray()) {
        auto entry = readEntry(value);
        if (!entry)
            return std::nullopt;
        document.presets.append(std::move(*entry));
    }
    return document;
}

} // namespace

std::expected<QByteArray, Json::WriteFailure> exportPresets(const QList<Preset *> &presets)
{
    QJsonArray entries;
    for (const Preset *preset : presets) {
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

std::expected<Decoded, Failure> decode(const QByteArray &bytes, const QSet<QUuid> &existingIDs)
{
    const auto document = readDocument(bytes);
    if (!document)
        return std::unexpected(Failure::unreadable());
    if (document->version != kVersion)
        return std::unexpected(Failure::unsupportedVersion(document->version));

    Decoded decoded;
    QSet<QUuid> taken = existingIDs;
    for (const Entry &entry : document->presets) {
        const bool storable = PresetIdentity::classOf(entry.id) == PresetIdentity::Class::stored;
        if (!storable || taken.contains(entry.id)) {
            decoded.clashingEntries.append(entry);
        } else {
            taken.insert(entry.id);
            decoded.newEntries.append(entry);
        }
    }
    return decoded;
}

QString copyName(const QString &name)
{
    return localized("preset.copy_suffix %@", name);
}

} // namespace Tamble::PresetTransfer
