/*
 * Checks how an output file gets its path: which folder a destination setting leads to for a given
 * source, and which free name the file then takes there. Name tests pass a candidate path and a
 * PathClaims to uniqueOutputURL, so a name can be taken by a file on disk or by a claim. Folder
 * tests first turn a recipe's destination into a ResolvedDestination, then give outputFolder
 * resolved values built by hand, so the two steps are checked apart. The tests share a fixture
 * with a temporary directory, and several compare plain path text for files that never exist.
 */
#include "engine/fixed_folder_access.h"
#include "engine/output_placement.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using D = ConvertRecipe::Destination;

namespace {

// Makes the parent folders first, so a nested path works too. The ASSERT needs a void function and
// leaves only this helper when it fails; the calling test carries on.
void createFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// GoogleTest builds a new fixture object for each test, so files made in one test can't take names
// in another. path() only joins text: it creates nothing and leaves "." and ".." segments as
// written, which the claim checks rely on.
class OutputPlacement : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(OutputPlacement, UniqueNamesNeverTakeAnExistingOrClaimedPath)
{
    PathClaims none;
    // With neither a file nor a claim in the way, the candidate comes back unchanged, number
    // included.
    EXPECT_EQ(uniqueOutputURL(path("photo 7.jpg"), none), path("photo 7.jpg"));
    createFile(path("photo 7.jpg"));
    // The search drops the old number and starts again from 2 instead of counting on from 7:
    // "photo 7" becomes "photo", then "photo 2".
    EXPECT_EQ(uniqueOutputURL(path("photo 7.jpg"), none), path("photo 2.jpg"));

    createFile(path("Report 2024.pdf"));
    // A year looks just like a conflict number, so 2024 is replaced as well. With "Report 2.pdf"
    // also on disk, the next try is 3.
    EXPECT_EQ(uniqueOutputURL(path("Report 2024.pdf"), none), path("Report 2.pdf"));
    createFile(path("Report 2.pdf"));
    EXPECT_EQ(uniqueOutputURL(path("Report 2024.pdf"), none), path("Report 3.pdf"));

    createFile(path("notes"));
    // Without an extension the number goes at the very end. With several dots only the last part
    // counts as the extension, so "archive.tar.gz" is split into "archive.tar" and ".gz".
    EXPECT_EQ(uniqueOutputURL(path("notes"), none), path("notes 2"));
    createFile(path("archive.tar.gz"));
    EXPECT_EQ(uniqueOutputURL(path("archive.tar.gz"), none), path("archive.tar 2.gz"));
    createFile(path("take 1 2.mov"));
    EXPECT_EQ(uniqueOutputURL(path("take 1 2.mov"), none), path("take 1 3.mov")); // only the last number goes
    createFile(path("line 4\n.txt"));
    EXPECT_EQ(uniqueOutputURL(path("line 4\n.txt"), none), path("line 4\n 2.txt")) << "the number must end the name";

    // Claims hold paths that differ only in dot segments; letter case makes another file.
    PathClaims claims;
    claims.claim(path("sub/../Shot.JPG"));
    // The claim was made through "sub/..", and sub is never created, so the match can't depend on
    // the disk. The result keeps the caller's own "./" spelling.
    EXPECT_EQ(uniqueOutputURL(path("./Shot.JPG"), claims), path("./Shot 2.JPG"));
    EXPECT_EQ(uniqueOutputURL(path("shot.jpg"), claims), path("shot.jpg"));
    EXPECT_EQ(uniqueOutputURL(path("SHOT.JPG"), claims), path("SHOT.JPG"));
}

TEST_F(OutputPlacement, AConflictNumberReplacesOnlyANumberAnEarlierConflictGaveTheName)
{
    // The rule as a pattern: a blank and ASCII digits at the end of the name before its extension.
    const auto byPattern = [](const QString &candidate, const QString &suffix) {
        const QFileInfo info(candidate);
        const QString fileName = info.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        // A dot at position 0 starts a hidden name, not an extension: ".hidden 2" is all base and
        // becomes ".hidden 3".
        QString base = dot > 0 ? fileName.left(dot) : fileName;
        base.remove(QRegularExpression(QStringLiteral(" [0-9]+\\z")));
        QString name = base + u' ' + suffix;
        // A dot with nothing after it is dropped: "photo 2." has the base "photo 2" and ends up as
        // "photo 3".
        if (dot > 0 && dot + 1 < fileName.size())
            name += fileName.mid(dot);
        return info.path() + u'/' + name;
    };
    // Each name probes one edge of the rule. "photo2" and "photo -2" keep their digits because no
    // blank stands directly before them, the full-width digit isn't ASCII, and "photo  2" loses
    // one of its two blanks, then gets one back with the 3. " 2.jpg" has an empty base left and
    // becomes " 3.jpg".
    const QStringList names{
        QStringLiteral("photo.jpg"),    QStringLiteral("photo 2.jpg"),  QStringLiteral("photo 12"),
        QStringLiteral("photo2.jpg"),   QStringLiteral("photo  2.jpg"), QStringLiteral(" 2.jpg"),
        QStringLiteral("2.jpg"),        QStringLiteral(".hidden 2"),    QStringLiteral("photo \uFF12.jpg"),
        QStringLiteral("photo 2 .jpg"), QStringLiteral("photo 2."),     QStringLiteral("a 1 2.tar.gz"),
        QStringLiteral("photo -2.jpg"), QStringLiteral("photo 0.jpg"),
    };
    for (const QString &name : names) {
        const QString candidate = QStringLiteral("/out/") + name;
        EXPECT_EQ(conflictSuffixedPath(candidate, QStringLiteral("3")), byPattern(candidate, QStringLiteral("3")))
            << name.toStdString();
    }
    // A literal result guards against the pattern and the function sharing the same mistake.
    EXPECT_EQ(conflictSuffixedPath(QStringLiteral("/out/photo 2.jpg"), QStringLiteral("3")), QStringLiteral("/out/photo 3.jpg"));
}

TEST_F(OutputPlacement, AfterNineHundredNinetyEightTriesTheNameGetsEightHexDigits)
{
    PathClaims claims;
    claims.claim(path("x.jpg"));
    // The plain name and the numbers 2 to 999 are claimed, which makes 998 numbered tries that
    // fail. Claims alone are enough; no file is created.
    for (int n = 2; n <= 999; ++n)
        claims.claim(path(QStringLiteral("x %1.jpg").arg(n)));
    const QString result = uniqueOutputURL(path("x.jpg"), claims);
    // Only the form of the suffix is checked: eight upper-case hex digits after the blank.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/x [0-9A-F]{8}\\.jpg$")).match(result).hasMatch()) << result.toStdString();
}

TEST_F(OutputPlacement, SameFilePathAndRelativeComponents)
{
    // Letter case counts on every platform, in line with the claims above.
    EXPECT_FALSE(sameFilePath(QStringLiteral("/Users/a/X.JPG"), QStringLiteral("/Users/a/x.jpg")));
    EXPECT_TRUE(sameFilePath(QStringLiteral("/Users/a/X.JPG"), QStringLiteral("/Users/a/./X.JPG")));
    EXPECT_TRUE(sameFilePath(QStringLiteral("/tmp/a/../b.png"), QStringLiteral("/tmp/b.png")));
    createFile(path("target.png"));
    QFile::link(path("target.png"), path("link.png"));
    // The link leads to the target, yet the two are different paths: symbolic links are not
    // followed.
    EXPECT_FALSE(sameFilePath(path("link.png"), path("target.png")));

    EXPECT_EQ(relativeFolderComponents(QStringLiteral("/P/2021/May"), QStringLiteral("/P")),
              (QStringList{QStringLiteral("2021"), QStringLiteral("May")}));
    // An empty list has two meanings: the folder is the root itself, or it lies outside the root.
    // A caller can't tell them apart from the result, and "/p" counts as outside "/P".
    EXPECT_TRUE(relativeFolderComponents(QStringLiteral("/P"), QStringLiteral("/P")).isEmpty());
    EXPECT_TRUE(relativeFolderComponents(QStringLiteral("/Q/x"), QStringLiteral("/P")).isEmpty());
    EXPECT_TRUE(relativeFolderComponents(QStringLiteral("/p/2021"), QStringLiteral("/P")).isEmpty());
}

TEST_F(OutputPlacement, ResolvesDestinations)
{
    const JobUnit files = JobUnit::files();
    const JobUnit folder = JobUnit::folder(QUrl::fromLocalFile(path("Drop")));
    struct Case { D destination; JobUnit unit; ResolvedDestination expected; const char *what; };
    // Mirror names must be one plain folder name; anything that is empty, climbs, holds a
    // separator or holds a NUL falls back to "Tamble". A fixed path that is relative or contains
    // ".." has no such fallback and resolves to an empty URL.
    const Case cases[] = {
        {D::sameFolder(), files, ResolvedDestination::sameFolder(), "loose files stay beside their sources"},
        {D::ask(), files, ResolvedDestination::sameFolder(), "ask resolves like sameFolder"},
        {D::sameFolder(), folder, ResolvedDestination::mirror(QStringLiteral("Tamble")), "a dropped folder is never written into"},
        {D::mirror(QStringLiteral("Out")), files, ResolvedDestination::mirror(QStringLiteral("Out")), "named mirror"},
        {D::mirror(QString()), folder, ResolvedDestination::mirror(QStringLiteral("Tamble")), "empty name"},
        {D::mirror(QStringLiteral("..")), files, ResolvedDestination::mirror(QStringLiteral("Tamble")), "parent folder"},
        {D::mirror(QStringLiteral(".")), files, ResolvedDestination::mirror(QStringLiteral("Tamble")), "same folder"},
        {D::mirror(QStringLiteral("../../etc")), files, ResolvedDestination::mirror(QStringLiteral("Tamble")), "path"},
        {D::mirror(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), files, ResolvedDestination::mirror(QStringLiteral("Tamble")), "NUL"},
        {D::fixed(QByteArray(), QStringLiteral("/srv//exports/")), files, ResolvedDestination::fixed(QUrl::fromLocalFile(QStringLiteral("/srv/exports"))), "stored path"},
        {D::fixed(QByteArray(), QStringLiteral("/srv/out/../exports")), files, ResolvedDestination::fixed(QUrl()), "a path through .. is another folder"},
        {D::fixed(QByteArray(), QStringLiteral("/srv/out/..")), files, ResolvedDestination::fixed(QUrl()), "a path ending in .."},
        {D::fixed(QByteArray(), QStringLiteral("exports")), files, ResolvedDestination::fixed(QUrl()), "relative path names no folder"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveDestination(c.destination, c.unit), c.expected) << c.what;

    // A bookmark that resolves wins over the stored path.
    QDir().mkpath(path("Chosen"));
    const QByteArray bookmark = FolderBookmark().makeBookmark(path("Chosen")).value();
    // The stored path differs from the bookmarked folder, so the result shows which of the two was
    // used.
    EXPECT_EQ(resolveDestination(D::fixed(bookmark, QStringLiteral("/elsewhere")), files),
              ResolvedDestination::fixed(QUrl::fromLocalFile(path("Chosen"))));

    // A bookmark written with ".." in its path (by hand, or in another machine's preset) leads to
    // no folder, however the path resolves on this one.
    const QByteArray climbing = QByteArrayLiteral("tamble-folder-bookmark:1\n")
                                + QJsonDocument(QJsonObject{{QStringLiteral("path"), path("Chosen") + QStringLiteral("/../Chosen")}})
                                      .toJson(QJsonDocument::Compact);
    // The path in this bookmark leads to a folder that exists, so it is the ".." that makes it
    // fail and not a missing folder.
    EXPECT_FALSE(FolderBookmark().resolve(climbing).has_value());
    // When the bookmark gives nothing, the stored path must not let ".." in either.
    EXPECT_EQ(resolveDestination(D::fixed(climbing, path("Chosen") + QStringLiteral("/..")), files),
              ResolvedDestination::fixed(QUrl()));
}

TEST_F(OutputPlacement, OutputFolders)
{
    const QString root = path("Drop");
    const QString deep = path("Drop/2021/May/a.jpg");
    const QString loose = path("Desk/a.jpg");
    const QString pasted = *pasteStagingFolder() + QStringLiteral("/paste 1.png");
    const JobUnit folder = JobUnit::folder(QUrl::fromLocalFile(root));
    const JobUnit files = JobUnit::files();
    const auto mirror = ResolvedDestination::mirror(QStringLiteral("Tamble"));
    const auto fixed = ResolvedDestination::fixed(QUrl::fromLocalFile(path("Out")));

    // Mirroring a dropped folder puts one "Tamble" at its root and repeats the source's subfolders
    // below it. For loose files the mirror folder sits beside each source.
    EXPECT_EQ(outputFolder(deep, mirror, folder), path("Drop/Tamble/2021/May"));
    EXPECT_EQ(outputFolder(loose, mirror, files), path("Desk/Tamble"));
    EXPECT_EQ(outputFolder(loose, ResolvedDestination::sameFolder(), files), path("Desk"));
    // A fixed folder is flat: the subfolders 2021/May are not repeated in it.
    EXPECT_EQ(outputFolder(deep, fixed, folder), path("Out"));
    // A pasted image's source lies in the staging folder, so "beside the source" would be no use
    // to the user. Both relative destinations go to Downloads, without a "Tamble" subfolder; a
    // fixed folder still applies.
    EXPECT_EQ(outputFolder(pasted, mirror, files), downloadsFolder());
    EXPECT_EQ(outputFolder(pasted, ResolvedDestination::sameFolder(), files), downloadsFolder());
    EXPECT_EQ(outputFolder(pasted, fixed, files), path("Out"));
    // The empty URL from a refused fixed path ends here as no folder at all, not as some default.
    EXPECT_FALSE(outputFolder(loose, ResolvedDestination::fixed(QUrl()), files).has_value());
    EXPECT_TRUE(isPastedImage(pasted));
    // Only files directly in the staging folder count as pasted.
    EXPECT_FALSE(isPastedImage(*pasteStagingFolder() + QStringLiteral("/sub/paste.png")));
}
