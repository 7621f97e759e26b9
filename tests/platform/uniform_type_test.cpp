/*
 * Checks how file types are looked up by identifier, extension, MIME type or the file itself, and
 * how they relate through their parents. Lookups give an optional, empty when nothing fits, and
 * the tests tell that apart from the general data type, which stands for content that exists but
 * is not recognised. The file cases run on real entries in a temporary folder, and the last test
 * walks the whole table of known identifiers.
 */
#include "platform/uniform_type.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;

namespace {

// An unknown identifier fails the test by name, then data stands in so that the remaining cases
// still run. ASSERT_TRUE would not compile here, since it returns without a value.
UTType type(const char *identifier)
{
    auto t = UTType::fromIdentifier(QString::fromLatin1(identifier));
    EXPECT_TRUE(t.has_value()) << identifier;
    return t.value_or(UTType::data());
}


} // namespace

TEST(UniformType, ConformanceFollowsTheParents)
{
    struct Case { const char *type; const char *parent; bool conforms; };
    // Conformance reaches past the direct parent and runs one way: JPEG is an image, but image is
    // not a JPEG. The false rows guard against matching too widely, such as an MPEG-4 audio file
    // passing as a movie, or a folder as data.
    const Case cases[] = {
        {"public.jpeg", "public.image", true},
        {"public.jpeg", "public.data", true},
        {"public.jpeg", "public.item", true},
        {"public.heic", "public.heif-standard", true},
        {"com.canon.cr2-raw-image", "public.camera-raw-image", true},
        {"com.canon.cr2-raw-image", "public.image", true},
        {"com.adobe.pdf", "public.image", false},
        {"public.mpeg-4", "public.movie", true},
        {"public.mpeg-4", "public.audiovisual-content", true},
        {"public.mpeg-4", "public.audio", false},
        {"com.apple.m4a-audio", "public.mpeg-4-audio", true},
        {"com.apple.m4a-audio", "public.audio", true},
        {"com.apple.m4a-audio", "public.movie", false},
        {"public.avchd-mpeg-2-transport-stream", "public.mpeg-2-transport-stream", true},
        {"public.folder", "public.directory", true},
        {"public.folder", "public.data", false},
        {"public.plain-text", "public.text", true},
        {"public.image", "public.jpeg", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(type(c.type).conforms(type(c.parent)), c.conforms) << c.type << " -> " << c.parent;
}

TEST(UniformType, ExtensionsAndPreferredExtensions)
{
    EXPECT_EQ(UTType::fromFilenameExtension(u"JPG")->identifier(), QStringLiteral("public.jpeg"));
    // Several extensions may lead to one type, so going there and back can change the spelling:
    // "JPG" gives public.jpeg, which prefers "jpeg".
    EXPECT_EQ(UTType::jpeg().preferredFilenameExtension(), QStringLiteral("jpeg"));
    EXPECT_EQ(UTType::fromFilenameExtension(u"m4a")->identifier(), QStringLiteral("com.apple.m4a-audio"));
    EXPECT_EQ(UTType::fromFilenameExtension(u"mov")->identifier(), QStringLiteral("com.apple.quicktime-movie"));
    EXPECT_EQ(UTType::fromFilenameExtension(u"nef")->conforms(UTType::rawImage()), true);
    EXPECT_EQ(Tamble::Testing::knownType("com.apple.quicktime-movie").preferredFilenameExtension(), QStringLiteral("mov"));
    EXPECT_EQ(UTType::tiff().preferredFilenameExtension(), QStringLiteral("tiff"));

    // An extension nobody registered is still data, under a dynamic identifier that keeps the extension.
    const auto unknown = UTType::fromFilenameExtension(u"XYZ");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->isDynamic());
    EXPECT_TRUE(unknown->conforms(UTType::data()));
    EXPECT_FALSE(unknown->conforms(UTType::image()));
    // The dynamic identifier alone is enough to get an equal type back, though it is in no table.
    EXPECT_EQ(UTType::fromIdentifier(unknown->identifier()), unknown);
    // The second argument is a type the result must conform to. "jpg" is registered but is no
    // audio, and the dynamic type for "xyz" is data but no image, so both come back empty.
    EXPECT_FALSE(UTType::fromFilenameExtension(u"jpg", UTType::audio()).has_value());
    EXPECT_FALSE(UTType::fromFilenameExtension(u"xyz", UTType::image()).has_value());
    EXPECT_FALSE(UTType::fromFilenameExtension(u"").has_value());
    EXPECT_FALSE(UTType::fromIdentifier(u"org.example.nothing").has_value());

    EXPECT_EQ(UTType::fromMimeType(u"image/webp"), UTType::webP());
}

TEST(UniformType, FileTypesFromNamesThenContents)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("picture"));
    writeFile(png, QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    const QString text = dir.filePath(QStringLiteral("notes.xyz"));
    // An extension that is not registered does not settle the type: the words inside make this
    // plain text rather than a dynamic type.
    writeFile(text, "plain words\n");
    const QString named = dir.filePath(QStringLiteral("clip.MP4"));
    // A registered extension wins over the contents, whatever its case.
    writeFile(named, "not really a movie");
    const QString noise = dir.filePath(QStringLiteral("blob"));
    writeFile(noise, QByteArray::fromHex("00ff10ee20dd30cc"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // The link's name and its target both say PNG, yet the answer expected below is the link
    // itself, so links must not be followed.
    QFile::link(png, dir.filePath(QStringLiteral("link.png")));

    EXPECT_EQ(UTType::forFile(png), UTType::png());
    EXPECT_EQ(UTType::forFile(text), Tamble::Testing::knownType("public.plain-text"));
    EXPECT_EQ(UTType::forFile(named), Tamble::Testing::knownType("public.mpeg-4"));
    EXPECT_EQ(UTType::forFile(noise), UTType::data());
    EXPECT_EQ(UTType::forFile(dir.filePath(QStringLiteral("folder"))), UTType::folder());
    EXPECT_EQ(UTType::forFile(dir.filePath(QStringLiteral("link.png"))), UTType::symbolicLink());
    // A known extension is not enough when there is no file behind it.
    EXPECT_FALSE(UTType::forFile(dir.filePath(QStringLiteral("missing.jpg"))).has_value());
}

TEST(UniformType, EveryParentIsARegisteredType)
{
    for (const QString &identifier : UTType::knownIdentifiers()) {
        const auto t = UTType::fromIdentifier(identifier);
        ASSERT_TRUE(t.has_value());
        // A parent missing from the table would break the chain up to public.item, so a new type
        // with a mistyped parent shows up here.
        EXPECT_TRUE(t->conforms(Tamble::Testing::knownType("public.item"))) << identifier.toStdString();
    }
}
