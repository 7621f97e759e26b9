#pragma once

#include "recipes/convert_recipe.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// Where outputs go, and the one unique-name rule: nothing is ever written over an existing file or
// over another output of the same plan. The value records hold file URLs; the operations take and
// give absolute file paths.
namespace Tamble {

// Where a group of sources came from.
struct JobUnit
{
    struct Files { bool operator==(const Files &) const = default; };
    struct Folder
    {
        QUrl root;
        bool operator==(const Folder &) const = default;
    };
    std::variant<Files, Folder> value;

    static JobUnit files() { return {Files{}}; }
    static JobUnit folder(QUrl root) { return {Folder{std::move(root)}}; }
    // The dropped folder's path, or none for loose files.
    std::optional<QString> folderRoot() const;
    bool operator==(const JobUnit &) const = default;
};

size_t qHash(const JobUnit &unit, size_t seed = 0);

// A request's destination after resolution.
struct ResolvedDestination
{
    struct Mirror
    {
        QString subfolderName;
        bool operator==(const Mirror &) const = default;
    };
    struct Fixed
    {
        QUrl folder; // empty when the folder cannot be named (no bookmark, no absolute path)
        bool operator==(const Fixed &) const = default;
    };
    struct SameFolder { bool operator==(const SameFolder &) const = default; };
    std::variant<Mirror, Fixed, SameFolder> value;

    static ResolvedDestination mirror(QString name) { return {Mirror{std::move(name)}}; }
    static ResolvedDestination fixed(QUrl folder) { return {Fixed{std::move(folder)}}; }
    static ResolvedDestination sameFolder() { return {SameFolder{}}; }
    bool isFixed() const { return std::holds_alternative<Fixed>(value); }
    bool operator==(const ResolvedDestination &) const = default;
};

// Where one output goes.
struct PlannedOutput
{
    QUrl url;
    bool conflictSuffixed = false; // the natural name was taken and `url` is the unique one chosen instead
    bool trashesSource = false;    // once placed, the source goes to the Trash
    bool writesInPlace = false;    // `url` is the source file itself

    bool operator==(const PlannedOutput &) const = default;
};

// The output paths already handed out in one planning pass, by claim key.
class PathClaims
{
public:
    bool contains(const QString &path) const;
    void claim(const QString &path);
    const QSet<QString> &paths() const { return m_paths; }

private:
    QSet<QString> m_paths;
};

// A path standardised (dot segments gone, links not followed): two paths that differ only in dot
// segments name one claim. Letter case counts, as it does in Linux file names.
QString claimKey(const QString &path);

// Whether a mirror subfolder name is one plain folder name: not empty, not "." or "..", no "/" or NUL.
bool isPlainFolderName(const QString &name);

ResolvedDestination resolveDestination(const ConvertRecipe::Destination &destination, const JobUnit &unit);

// The folder an output of `source` goes into under `destination`; none when a fixed destination
// names no usable folder.
std::optional<QString> outputFolder(const QString &source, const ResolvedDestination &destination, const JobUnit &unit);

// The components of `folder` below `root` (exact, case-sensitive), or none when it is not below.
QStringList relativeFolderComponents(const QString &folder, const QString &root);

// A path in the candidate's folder at which nothing exists and that no claim holds: the candidate
// itself, else its name with " 2" ... " 999", else with 8 hexadecimal digits of a new UUID.
// `candidateExists`, when given, is whether something is at the candidate itself, looked at by
// the caller a moment before; the disk is then asked only about the numbered names.
QString uniqueOutputURL(const QString &candidate, const PathClaims &claims,
                        std::optional<bool> candidateExists = std::nullopt);
// The candidate's name with " <suffix>" before its extension (any number it ends with replaced),
// as unique names are made: "Photo.jpg" and "Photo 2.jpg" both give "Photo 3.jpg" for 3. A name
// that would be too long loses the end of its base (see fittedFileName()).
QString conflictSuffixedPath(const QString &candidate, const QString &suffix);
inline constexpr int maxConflictNumber = 999;

// The longest file name, in bytes, that Linux file systems take.
inline constexpr qsizetype kMaxFileNameBytes = 255;
// "<base><tail>.<extension>" ("<base><tail>" without an extension), the base cut at its end, whole
// characters at a time, until the name's bytes fit kMaxFileNameBytes. None when not one character
// of the base fits beside the tail and the extension.
std::optional<QString> fittedFileName(const QString &base, const QString &tail, const QString &extension);

// Whether two paths name the same file by path: standardised and compared exactly (letter case
// counts), symbolic links not followed.
bool sameFilePath(const QString &a, const QString &b);

} // namespace Tamble
