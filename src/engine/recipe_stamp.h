#pragma once

#include "recipes/convert_recipe.h"

#include <QString>

#include <optional>

// Every output carries a stamp: 16 hexadecimal digits of the SHA-256 of the recipe's sorted compact
// JSON followed by the lower-cased name of the source it was made from, in the extended attribute
// "user.com.larkmoor.tamble.recipe". Planning finds it again to skip sources already converted.
namespace Tamble {

// The attribute's name on Linux (user namespace).
QByteArray recipeStampAttributeName();

// The recipe's part of the stamp (its sorted compact JSON), encoded once for the many sources
// stamped with one recipe; none when the recipe cannot be encoded.
std::optional<QByteArray> recipeStampJson(const ConvertRecipe &recipe);
// The stamp from a recipe's stamp JSON and a source (or no single source).
QString recipeStamp(const QByteArray &recipeJson, const std::optional<QString> &sourcePath);
// Sets the stamp on a file; a file system without extended attributes simply keeps no stamp.
void writeRecipeStamp(const QString &path, const QString &stamp);
// The stamp a file carries, or none.
std::optional<QString> readRecipeStamp(const QString &path);

// Every output also carries the recipe's stamp without a source ("...tamble.recipe.made"): an
// output that comes back as a source, under whatever name, is then known as that recipe's work.
QByteArray recipeMarkAttributeName();
void writeRecipeMark(const QString &path, const QString &mark);
std::optional<QString> readRecipeMark(const QString &path);

// The stamp names the source only by its file name, so sources of one name in different folders
// (every camera folder has its IMG_0001.JPG) stamp alike. Beside the stamp every output made from
// one source records which file that was ("...tamble.recipe.source"): its size, its modification
// time and a fingerprint of its content, "<bytes> <seconds>.<nanoseconds> <16 hex digits> spread".
// Scans of one size copied with their dates differ only in content, often only between margins
// alike: the fingerprint reads the whole of a small file and samples spread over a large one.
// Outputs of earlier versions carry no record, one without the fingerprint, or one whose
// fingerprint read only the first and the last 64 KiB (no last field); each is matched by its rule.
QByteArray sourceRecordAttributeName();
enum class SourceFingerprint {
    edges,  // the first and the last 64 KiB (earlier versions)
    spread, // the whole file, or samples spread over it
};
// The record of the file as it is now, its fingerprint read by the given rule; none when it cannot
// be looked at or read.
std::optional<QString> sourceRecord(const QString &sourcePath, SourceFingerprint rule = SourceFingerprint::spread);
// The rule a recorded fingerprint was read by; none for a record of the size and time alone.
std::optional<SourceFingerprint> recordFingerprint(const QString &recorded);
// Whether an output's record names the file whose record is `current` (made by the recorded
// fingerprint's rule); a record without a fingerprint is matched by size and time alone.
bool sameSourceRecord(const QString &recorded, const QString &current);
void writeSourceRecord(const QString &path, const QString &record);
std::optional<QString> readSourceRecord(const QString &path);

} // namespace Tamble
