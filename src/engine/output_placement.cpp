/*
 * Turns a recipe's destination and a source path into an output folder, then finds a name there
 * that neither the disk nor the current plan uses. resolveDestination() settles the kind of
 * destination from the recipe and the unit, outputFolder() applies the result to one source, and
 * uniqueOutputURL() tries names built by conflictSuffixedPath(). Paths are cleaned as text before
 * they are compared or used as claims. uniqueOutputURL() reads the claims without adding to them,
 * so a caller has to claim the path it gets before asking for the next, or two outputs could share
 * one.
 */
#include "engine/output_placement.h"

#include "engine/fixed_folder_access.h"
#include "platform/file_name.h"
#include "platform/file_ops.h"
#include "platform/standard_folders.h"
#include "platform/unicode_text.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>


namespace Tamble {
namespace {

const QString kDefaultSubfolder = QStringLiteral("Tamble");

QString standardised(const QString &path)
{
    // Works on the text alone: "/a/./b/../c/" becomes "/a/c", and a relative path stays relative.
    return QDir::cleanPath(path);
}

QString joined(const QString &folder, const QString &name)
{
    // A cleaned path ends with a slash when it is the root itself; the test keeps "/" and "x" from
    // giving "//x".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

std::optional<QString> JobUnit::folderRoot() const
{
    const auto *folder = std::get_if<Folder>(&value);
    if (!folder)
        return std::nullopt;
    return folder->root.toLocalFile();
}

size_t qHash(const JobUnit &unit, size_t seed)
{
    // The leading 1 or 0 keeps the two kinds apart, and the root is hashed as the URL that
    // operator== compares, so equal units hash alike.
    if (const auto *folder = std::get_if<JobUnit::Folder>(&unit.value))
        return qHashMulti(seed, 1, folder->root);
    return qHashMulti(seed, 0);
}

bool PathClaims::contains(const QString &path) const
{
    return m_paths.contains(claimKey(path));
}

void PathClaims::claim(const QString &path)
{
    m_paths.insert(claimKey(path));
}

QString claimKey(const QString &path)
{
    // Linux file names are case-sensitive: photo.jpg and Photo.jpg are two files.
    return standardised(path);
}

bool isPlainFolderName(const QString &name)
{
    // Dots are refused as whole names and not inside one: "a..b" passes, since it is no step up
    // the tree.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

ResolvedDestination resolveDestination(const ConvertRecipe::Destination &destination, const JobUnit &unit)
{
    using D = ConvertRecipe::Destination;
    if (const auto *mirror = std::get_if<D::Mirror>(&destination.value)) {
        // The name comes from a stored recipe: anything but one plain folder name could place
        // outputs outside the source's folder, so it falls back to the default.
        return ResolvedDestination::mirror(isPlainFolderName(mirror->subfolderName) ? mirror->subfolderName
                                                                                    : kDefaultSubfolder);
    }
    if (const auto *fixed = std::get_if<D::Fixed>(&destination.value)) {
        // The bookmark is tried first; the stored path counts when the bookmark opens nothing.
        if (const auto folder = FixedFolderAccess::shared().openFixedFolder(fixed->bookmark))
            return ResolvedDestination::fixed(QUrl::fromLocalFile(*folder));
        // A relative path would resolve against whatever the working directory happens to be, and
        // one through ".." would be some other folder than the preset shows.
        if (isDirectFolderPath(fixed->path))
            return ResolvedDestination::fixed(QUrl::fromLocalFile(standardised(fixed->path)));
        // The empty URL carries the failure on: outputFolder() answers it with none.
        return ResolvedDestination::fixed(QUrl());
    }
    // With neither a mirror nor a fixed folder in the recipe, the unit decides: a dropped folder
    // gets a subfolder of its own, loose files get their outputs beside them.
    if (unit.folderRoot())
        return ResolvedDestination::mirror(kDefaultSubfolder);
    return ResolvedDestination::sameFolder();
}

std::optional<QString> outputFolder(const QString &source, const ResolvedDestination &destination, const JobUnit &unit)
{
    const QString sourceFolder = QFileInfo(standardised(source)).path();
    // Tested before the other kinds, so a pasted image leaves its own folder for both mirror and
    // same-folder destinations, while a fixed folder still wins.
    if (!destination.isFixed() && isPastedImage(source))
        return downloadsFolder();
    if (const auto *fixed = std::get_if<ResolvedDestination::Fixed>(&destination.value)) {
        if (fixed->folder.isEmpty())
            return std::nullopt;
        return fixed->folder.toLocalFile();
    }
    if (std::holds_alternative<ResolvedDestination::SameFolder>(destination.value))
        return sourceFolder;
    const QString &name = std::get<ResolvedDestination::Mirror>(destination.value).subfolderName;
    // The subfolder sits once at the top of the dropped folder and the tree is rebuilt inside it:
    // root "/p/Trip", source "/p/Trip/day1/a.jpg" and name "Tamble" give "/p/Trip/Tamble/day1". A
    // source outside the root adds no components and lands directly in "/p/Trip/Tamble".
    if (const auto root = unit.folderRoot()) {
        QString folder = joined(standardised(*root), name);
        for (const QString &component : relativeFolderComponents(sourceFolder, *root))
            folder = joined(folder, component);
        return folder;
    }
    return joined(sourceFolder, name);
}

QStringList relativeFolderComponents(const QString &folder, const QString &root)
{
    // Whole components are compared, not a text prefix, so "/a/bc" does not count as below "/a/b".
    const QStringList f = standardised(folder).split(u'/', Qt::SkipEmptyParts);
    const QStringList r = standardised(root).split(u'/', Qt::SkipEmptyParts);
    if (f.size() < r.size())
        return {};
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (f.at(i) != r.at(i))
            return {};
    }
    // Also empty when the folder is the root itself, so an empty result does not tell that case
    // from a folder elsewhere.
    return f.mid(r.size());
}

QString conflictSuffixedPath(const QString &candidate, const QString &suffix)
{
    const QFileInfo info(candidate);
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in first place belongs to the name: ".profile" has no extension and becomes ".profile
    // 2".
    const bool hasExtension = dot > 0;
    QString base = hasExtension ? fileName.left(dot) : fileName;
    // A number an earlier conflict gave the name (" 2") makes way for the new one.
    qsizetype digits = base.size();
    while (digits > 0 && base.at(digits - 1) >= u'0' && base.at(digits - 1) <= u'9')
        --digits;
    // The number goes only when a space precedes it: "Photo 12" becomes "Photo", while "IMG2041"
    // and "2024" stay whole.
    if (digits > 0 && digits < base.size() && base.at(digits - 1) == u' ')
        base.truncate(digits - 1);
    const QString extension = hasExtension && dot + 1 < fileName.size() ? fileName.mid(dot + 1) : QString();
    if (const auto fitted = fittedFileName(base, u' ' + suffix, extension))
        return joined(info.path(), *fitted);
    // No room for the suffix: the name as it comes, which the file system then refuses as too long.
    QString name = base + u' ' + suffix;
    if (!extension.isEmpty())
        name += u'.' + extension;
    return joined(info.path(), name);
}

std::optional<QString> fittedFileName(const QString &base, const QString &tail, const QString &extension)
{
    // The tail and the extension are never cut. For " 2" and "jpg" they take 6 bytes, which leaves
    // 249 for the base.
    const QString end = extension.isEmpty() ? tail : tail + u'.' + extension;
    // The name's bytes on disk; the base is cut by its UTF-8 text, which is never shorter.
    const qsizetype room = kMaxFileNameBytes - FileName::encode(end).size();
    if (FileName::encode(base).size() <= room)
        return base + end;
    // A long extension can bring the room to zero or below, and a first character wider than the
    // room leaves nothing; both end in none.
    const QString cut = room > 0 ? UnicodeText::truncatedToUtf8Bytes(base, room) : QString();
    if (cut.isEmpty())
        return std::nullopt;
    return cut + end;
}

QString uniqueOutputURL(const QString &candidate, const PathClaims &claims, std::optional<bool> candidateExists)
{
    auto isFree = [&](const QString &path) { return !FileOps::exists(path) && !claims.contains(path); };
    // The outer test asks whether the caller gave an answer, the inner one what it was. Claims are
    // checked either way, because a path promised to another output may not be on disk yet.
    if (candidateExists ? !*candidateExists && !claims.contains(candidate) : isFree(candidate))
        return candidate;
    // Each attempt starts from the candidate again, so a taken "Photo 5.jpg" is followed by "Photo
    // 2.jpg", not "Photo 6.jpg".
    for (int n = 2; n <= maxConflictNumber; ++n) {
        const QString attempt = conflictSuffixedPath(candidate, QString::number(n));
        if (isFree(attempt))
            return attempt;
    }
    // Reached once all 998 numbers are taken. The first eight characters of a UUID come before its
    // first dash, so the suffix holds hexadecimal digits alone.
    return conflictSuffixedPath(candidate, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper());
}

bool sameFilePath(const QString &a, const QString &b)
{
    return standardised(a) == standardised(b);
}

} // namespace Tamble
