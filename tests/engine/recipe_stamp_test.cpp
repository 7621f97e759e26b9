#include "engine/recipe_stamp.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

using namespace Tamble;

namespace {

bool filesystemKeepsAttributes(const QString &path)
{
    if (::setxattr(QFile::encodeName(path).constData(), "user.tamble.test", "x", 1, 0) != 0)
        return false;
    ::removexattr(QFile::encodeName(path).constData(), "user.tamble.test");
    return true;
}

// Writes the bytes and gives the file one fixed modification time, to the nanosecond.
void writeDated(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

} // namespace

TEST(RecipeStamp, IsTheFirstEightBytesOfSha256OverSortedJsonAndTheLowerCasedSourceName)
{
    const ConvertRecipe &recipe = ConvertRecipe::defaultRecipe();
    const QByteArray json =
        R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":false,"quality":{"manual":{"_0":80}},"resize":{"longEdge":{"_0":1920}}})";
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(json + QByteArray("photo.jpg"), QCryptographicHash::Sha256).left(8).toHex());
    ASSERT_EQ(recipeStampJson(recipe), json);
    EXPECT_EQ(recipeStamp(json, QStringLiteral("/a/Photo.JPG")), expected);
    EXPECT_EQ(recipeStamp(json, QStringLiteral("/b/photo.jpg")), expected);
    EXPECT_EQ(recipeStamp(json, std::nullopt),
              QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).left(8).toHex()));
    EXPECT_NE(recipeStamp(json, std::nullopt), expected);
    EXPECT_EQ(recipeStamp(json, std::nullopt).size(), 16);
    // Non-ASCII names are lower-cased by Unicode, not by locale.
    EXPECT_EQ(recipeStamp(json, QStringLiteral("/x/ÇIĞ.jpg")), recipeStamp(json, QStringLiteral("/y/çiğ.jpg")));
}

TEST(RecipeStamp, AnyFieldChangesIt)
{
    const ConvertRecipe base = ConvertRecipe::defaultRecipe();
    const auto stampOf = [](const ConvertRecipe &recipe) { return recipeStamp(*recipeStampJson(recipe), QStringLiteral("a.jpg")); };
    const QString stamp = stampOf(base);
    std::vector<ConvertRecipe> variants(4, base);
    variants[0].quality = ConvertRecipe::Quality::manual(81);
    variants[1].pdf = PDFProfile{};
    variants[2].destination = ConvertRecipe::Destination::fixed(QByteArray(), QStringLiteral("/out"));
    variants[3].appliesTo.insert(InputKind::pdf);
    for (const ConvertRecipe &variant : variants)
        EXPECT_NE(stampOf(variant), stamp);

    // A recipe that cannot be encoded has no stamp.
    ConvertRecipe nan = base;
    nan.resize = ConvertRecipe::Resize::scale(std::nan(""));
    EXPECT_FALSE(recipeStampJson(nan).has_value());
}

TEST(RecipeStamp, WritesAndReadsTheAttribute)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jpg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    if (!filesystemKeepsAttributes(file))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";

    EXPECT_EQ(recipeStampAttributeName(), QByteArray("user.com.larkmoor.tamble.recipe"));
    EXPECT_FALSE(readRecipeStamp(file).has_value());
    writeRecipeStamp(file, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(readRecipeStamp(file), QStringLiteral("0123456789abcdef"));

    // Foreign bytes read back as they stand, invalid UTF-8 replaced.
    const QByteArray junk("\xff\xfe" "ab", 4);
    ::setxattr(QFile::encodeName(file).constData(), recipeStampAttributeName().constData(), junk.constData(), 4, 0);
    EXPECT_EQ(readRecipeStamp(file), QString::fromUtf8(junk));
    EXPECT_TRUE(readRecipeStamp(file)->contains(QChar(0xFFFD)));

    EXPECT_FALSE(readRecipeStamp(dir.filePath(QStringLiteral("missing.jpg"))).has_value());
    writeRecipeStamp(dir.filePath(QStringLiteral("missing.jpg")), QStringLiteral("0123456789abcdef")); // ignored
}

TEST(RecipeStamp, AnOutputCarriesTheSha256OfTheSortedRecipeJsonAndSourceName)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    if (!filesystemKeepsAttributes(output))
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";

    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.appliesTo = {InputKind::pdf, InputKind::image};
    recipe.sourceTypes = QSet<QString>{QStringLiteral("public.png"), QStringLiteral("public.jpeg")};
    recipe.destination = ConvertRecipe::Destination::fixed(QByteArray("\x01\x02\xff", 3), QStringLiteral("/srv/out/été"));
    recipe.pdf = PDFProfile{150, 0.65, 2400, true};
    recipe.nameTemplate = QStringLiteral("{name}/{n}");
    recipe.packaging = ConvertRecipe::Packaging::zip;
    writeRecipeStamp(output, recipeStamp(*recipeStampJson(recipe), QStringLiteral("/in/Été Photo.JPG")));

    // Compact, keys and sets sorted, every solidus escaped, bytes as Base64, then the source's name
    // lower-cased; hashed here by the system's own sha256sum.
    const QByteArray hashed = QByteArray(R"({"appliesTo":["image","pdf"],"color":"srgb","conflict":"keepBoth",)"
                                         R"("destination":{"fixed":{"bookmark":"AQL\/","path":"\/srv\/out\/été"}},)"
                                         R"("merge":"perFile","metadata":"stripAll","nameTemplate":"{name}\/{n}",)"
                                         R"("output":{"type":{"_0":"public.jpeg"}},"packaging":"zip",)"
                                         R"("pdf":{"dpi":150,"grayscale":true,"imageSizeMax":2400,"quality":0.65},)"
                                         R"("preserveFileDates":false,"quality":{"manual":{"_0":80}},)"
                                         R"("resize":{"longEdge":{"_0":1920}},"sourceTypes":["public.jpeg","public.png"]})")
                              + QStringLiteral("été photo.jpg").toUtf8();
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"), {});
    ASSERT_TRUE(sha.waitForStarted());
    sha.write(hashed);
    sha.closeWriteChannel();
    ASSERT_TRUE(sha.waitForFinished());
    const QByteArray expected = sha.readAllStandardOutput().left(16);

    char raw[64] = {};
    const ssize_t size = ::getxattr(QFile::encodeName(output).constData(), "user.com.larkmoor.tamble.recipe", raw, sizeof raw);
    ASSERT_EQ(size, 16) << "16 bytes, no terminator, no length";
    EXPECT_EQ(QByteArray(raw, size), expected);
}

// Two files of one size and one date that differ anywhere, by one byte in a file of up to a
// megabyte and by a run of a hundredth of a larger file (a few rows of a scan between margins
// alike), have different records; a copy of a file has the same.
TEST(SourceRecord, FilesOfOneSizeAndDateDifferingAnywhereAreToldApart)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("scan.tif"));
    const QString other = dir.filePath(QStringLiteral("other/scan.tif"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
    const qsizetype kMegabyte = 1024 * 1024;
    const qsizetype sizes[] = {1, 4096, 200 * 1024, kMegabyte - 1, kMegabyte, kMegabyte + 1, 3 * kMegabyte + 12345,
                               6 * kMegabyte};
    QRandomGenerator placing(2024);
    for (const qsizetype size : sizes) {
        const QByteArray bytes = randomBytes(size, quint32(size));
        writeDated(original, bytes);
        const auto record = sourceRecord(original);
        ASSERT_TRUE(record) << size;
        writeDated(other, bytes);
        EXPECT_EQ(sourceRecord(other), record) << "a copy, " << size << " bytes";

        const qsizetype run = size <= kMegabyte ? 1 : (size + 99) / 100;
        // The first and last places, the middle, and places anywhere between.
        QList<qsizetype> places{0, size - run, (size - run) / 2};
        for (int i = 0; i < 16; ++i)
            places.append(qsizetype(placing.bounded(quint64(size - run + 1))));
        for (const qsizetype place : std::as_const(places)) {
            QByteArray changed = bytes;
            for (qsizetype i = place; i < place + run; ++i)
                changed[i] = char(~changed[i]);
            writeDated(other, changed);
            const auto otherRecord = sourceRecord(other);
            ASSERT_TRUE(otherRecord);
            EXPECT_EQ(otherRecord->section(u' ', 0, 1), record->section(u' ', 0, 1)) << "one size and date";
            EXPECT_NE(*otherRecord, *record) << size << " bytes, " << run << " changed at " << place;
        }
    }
}

// Outputs of earlier versions recorded a fingerprint of the first and the last 64 KiB of their
// source; they are matched by that rule still, so that what they were made from is not converted
// again. A record without a fingerprint names the size and the date alone.
TEST(SourceRecord, EarlierRecordsKeepTheirRule)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.tif"));
    QByteArray bytes = randomBytes(300 * 1024, 7);
    writeDated(path, bytes);
    const QByteArray edges = bytes.left(64 * 1024) + bytes.right(64 * 1024);
    const QString earlier = QStringLiteral("%1 1700000000.123456789 %2")
                                .arg(bytes.size())
                                .arg(QString::fromLatin1(QCryptographicHash::hash(edges, QCryptographicHash::Sha256).left(8).toHex()));

    ASSERT_EQ(recordFingerprint(earlier), SourceFingerprint::edges);
    EXPECT_EQ(sourceRecord(path, SourceFingerprint::edges), earlier);
    const auto now = sourceRecord(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(recordFingerprint(*now), SourceFingerprint::spread);
    EXPECT_NE(*now, earlier);
    EXPECT_TRUE(sameSourceRecord(*now, *now));
    EXPECT_FALSE(sameSourceRecord(earlier, *now));
    const QString sizeAndDate = earlier.section(u' ', 0, 1);
    EXPECT_EQ(recordFingerprint(sizeAndDate), std::nullopt);
    EXPECT_TRUE(sameSourceRecord(sizeAndDate, *now));
    EXPECT_TRUE(sameSourceRecord(sizeAndDate, earlier));

    // A middle changed: the earlier rule cannot see it, the record of today does.
    bytes[150 * 1024] = char(~bytes[150 * 1024]);
    writeDated(path, bytes);
    EXPECT_EQ(sourceRecord(path, SourceFingerprint::edges), earlier);
    EXPECT_NE(sourceRecord(path), now);
}

namespace {

// A fingerprint taken in the process's last exit handler: the digest library must still be whole
// there, with no clean-up of its own run at the end before it.
char probedFile[4096];

void fingerprintAtExit()
{
    std::_Exit(sourceRecord(QString::fromLocal8Bit(probedFile)) ? 0 : 3);
}

} // namespace

// Fingerprints are taken on threads (the record writer's) that may end while the process ends. Had
// the digest library a clean-up of its own at the end, it would race with such a thread's own and
// free its state twice: the command line aborted now and then after "Converted ...".
TEST(SourceRecord, TheDigestLibraryKeepsNoCleanUpOfItsOwnForTheProcesssEnd)
{
    if (!Tamble::Testing::inProcessOfItsOwn()) {
        EXPECT_TRUE(Tamble::Testing::passesInProcessOfItsOwn());
        return;
    }
    // This program's own file, there to the end.
    qstrncpy(probedFile, QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), sizeof probedFile);
    // Registered before the library starts, so it runs after any handler the library adds.
    std::atexit(fingerprintAtExit);
    std::thread([] { EXPECT_TRUE(sourceRecord(QString::fromLocal8Bit(probedFile))); }).join();
}
