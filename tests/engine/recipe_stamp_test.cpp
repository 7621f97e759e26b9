#include "engine/recipe_stamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/xattr.h>

using namespace Tamble;

namespace {

bool filesystemKeepsAttributes(const QString &path)
{
    if (::setxattr(QFile::encodeName(path).constData(), "user.tamble.test", "x", 1, 0) != 0)
        return false;
    ::removexattr(QFile::encodeName(path).constData(), "user.tamble.test");
    return true;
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
