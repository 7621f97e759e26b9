/*
 * Checks which image types can be read and written, which type stands in for one that cannot be
 * written, and how types are labelled. Some tests ask the installed image libraries through the
 * calls without arguments, so their answers depend on the machine; others pass a set of writable
 * identifiers and do not. The sets carry no order, so the order of the offered types has to come
 * from the code under test. One test compares the answers given without libheif with those from
 * the complete lists.
 */
#include "recipes/image_formats.h"
#include "pipelines/image/image_library.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// An unknown identifier fails the test but still returns a type, the generic data one, so the
// remaining cases run on instead of reading an empty optional.
UTType type(const char *identifier)
{
    const auto t = UTType::fromIdentifier(QString::fromLatin1(identifier));
    EXPECT_TRUE(t.has_value()) << identifier;
    return t.value_or(UTType::data());
}

// Keeps the order of the list, which lets a single comparison check both which types are offered
// and in what sequence.
QStringList identifiers(const QList<UTType> &types)
{
    QStringList out;
    for (const UTType &t : types)
        out << t.identifier();
    return out;
}

const QSet<QString> kEightImageTypes{"public.jpeg", "public.png", "org.webmproject.webp", "public.heic",
                              "public.avif", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"};

} // namespace

TEST(ImageFormats, ThisMachineReadsAndWritesTheCommonFormats)
{
    const QSet<QString> &readable = readableImageTypeIdentifiers();
    for (const char *id : {"public.jpeg", "public.png", "public.tiff", "com.compuserve.gif", "org.webmproject.webp",
                           "public.camera-raw-image"})
        EXPECT_TRUE(readable.contains(QString::fromLatin1(id))) << id;
    // Camera raw subtypes are readable by conformance, without being listed one by one.
    EXPECT_FALSE(readable.contains(QStringLiteral("com.canon.cr2-raw-image")));
    // The set lacks this identifier, so a plain lookup would answer no. The type counts as
    // readable because it conforms to a listed one, the general camera raw type.
    EXPECT_TRUE(isReadableImageType(type("com.canon.cr2-raw-image")));
    EXPECT_TRUE(isReadableImageType(type("com.adobe.raw-image")));
    EXPECT_FALSE(isReadableImageType(Tamble::Testing::knownType("public.plain-text")));
    EXPECT_FALSE(isReadableImageType(UTType::pdf()));
    EXPECT_FALSE(isReadableImageType(UTType::image())) << "the abstract image type names no decoder";

    const QSet<QString> &writable = writableImageTypeIdentifiers();
    for (const char *id : {"public.jpeg", "public.png", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"})
        EXPECT_TRUE(writable.contains(QString::fromLatin1(id))) << id;
    for (const QString &id : writable) // libvips' pixel dump ".raw" is no camera format
        EXPECT_FALSE(type(id.toLatin1().constData()).conforms(UTType::rawImage())) << id.toStdString();
    EXPECT_FALSE(writable.contains(QStringLiteral("public.svg-image")));
    // libvips can save these, but the image pipeline has no encoder for them: planning must fall back.
    EXPECT_FALSE(writable.contains(QStringLiteral("public.jpeg-2000")));
    EXPECT_FALSE(writable.contains(QStringLiteral("public.pbm")));
    EXPECT_EQ(fallbackOutputType(type("public.jpeg-2000")).type, UTType::jpeg());

    const QStringList offered = identifiers(writableImageTypes());
    // Has to stop the test when the list is too short, because last() may not be called on an
    // empty list.
    ASSERT_GE(offered.size(), 3);
    EXPECT_EQ(offered.mid(0, 3), (QStringList{"public.jpeg", "public.png", "org.webmproject.webp"}));
    EXPECT_EQ(offered.last(), QStringLiteral("com.microsoft.bmp"));
}

// A file that is not HEIF is typed, planned and written without loading libheif: those answers
// come from the other loaders and savers alone, and must be the ones the whole lists give.
TEST(ImageFormats, AnswersWithoutLibheifAgreeWithTheWholeLists)
{
    using namespace Tamble::ImageLibrary;
    // The pairs hold addresses, so the sets are compared in place without being copied.
    for (const auto &[whole, others] : {std::pair{&readableSuffixes(), &readableNonHeifSuffixes()},
                                        std::pair{&writableSuffixes(), &writableNonHeifSuffixes()}}) {
        // The list without HEIF has to be a subset, and what the whole list has beyond it must be
        // HEIF suffixes. A suffix lost for another reason would show up in the loop.
        EXPECT_TRUE(whole->contains(*others));
        for (const QString &suffix : *whole - *others)
            EXPECT_TRUE(heifSuffixes().contains(suffix)) << suffix.toStdString() << " is read or written through libheif";
    }

    // Joins what this machine reads and writes with types that may be in neither set, such as
    // plain text, PDF and the abstract image type, so that refusals are compared as well.
    QSet<QString> asked = readableImageTypeIdentifiers() + writableImageTypeIdentifiers() + kEightImageTypes;
    asked += {"public.heif", "public.heics", "public.jpeg-2000", "com.canon.cr2-raw-image", "public.plain-text",
              "com.adobe.pdf", "public.image", "public.svg-image"};
    const QList<UTType> &readable = readableImageTypes();
    for (const QString &id : asked) {
        const UTType t = type(id.toLatin1().constData());
        // Works out the expected answer from the whole lists: the identifier is listed itself, or
        // the type conforms to a listed one. The camera raw subtype takes the second way.
        const bool listed = readableImageTypeIdentifiers().contains(id)
                            || std::any_of(readable.cbegin(), readable.cend(), [&](const UTType &r) { return t.conforms(r); });
        EXPECT_EQ(isReadableImageType(t), listed) << id.toStdString();
        // The call with one argument finds the writable types itself; handing the whole set to the
        // other overload must give the same type and the same changed flag.
        EXPECT_EQ(fallbackOutputType(t), fallbackOutputType(t, writableImageTypeIdentifiers())) << id.toStdString();
    }
}

TEST(ImageFormats, WritableTypesKeepTheirOrderAndAlwaysOfferWebP)
{
    // The result follows a fixed order, JPEG first and BMP last, however the set happens to
    // iterate. Listed types outside the known ones are dropped, as JPEG 2000 is below, and an
    // empty set still leaves WebP.
    EXPECT_EQ(identifiers(writableImageTypes(kEightImageTypes)),
              (QStringList{"public.jpeg", "public.png", "org.webmproject.webp", "public.heic", "public.avif",
                           "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"}));
    // No WebP encoder listed: WebP is still offered, by the program's own encoder.
    EXPECT_EQ(identifiers(writableImageTypes({"public.png", "public.jpeg", "public.jpeg-2000"})),
              (QStringList{"public.jpeg", "public.png", "org.webmproject.webp"}));
    EXPECT_EQ(identifiers(writableImageTypes({})), QStringList{"org.webmproject.webp"});
}

TEST(ImageFormats, UnwritableTypesFallBackToJPEGOrPNG)
{
    // Passing the set makes the results independent of the encoders installed on the machine.
    const QSet<QString> writable{"public.jpeg", "public.png", "public.tiff"};
    struct Case { const char *type; const char *expected; bool changed; };
    // A writable type stays as it is. Of the others, the lossy ones become JPEG and the rest PNG:
    // with GIF missing from the set, com.compuserve.gif ends as PNG with changed set.
    const Case cases[] = {
        {"public.jpeg", "public.jpeg", false},
        {"public.png", "public.png", false},
        {"public.tiff", "public.tiff", false},
        {"org.webmproject.webp", "org.webmproject.webp", false}, // never falls back
        {"public.heic", "public.jpeg", true},                    // readable but not writable
        {"public.avif", "public.jpeg", true},
        {"public.jpeg-2000", "public.jpeg", true},
        {"public.heics", "public.jpeg", true},
        {"public.heif", "public.png", true}, // not in the lossy set
        {"com.canon.cr2-raw-image", "public.png", true},
        {"com.compuserve.gif", "public.png", true},
    };
    for (const Case &c : cases) {
        const FallbackType result = fallbackOutputType(type(c.type), writable);
        EXPECT_EQ(result.type.identifier(), QString::fromLatin1(c.expected)) << c.type;
        EXPECT_EQ(result.changed, c.changed) << c.type;
    }
    // A JPEG that nothing can write still ends as JPEG, flagged.
    EXPECT_EQ(fallbackOutputType(UTType::jpeg(), {}), (FallbackType{UTType::jpeg(), true}));
}

TEST(ImageFormats, ShortLabels)
{
    // Camera raw types share one label. A type without a name of its own takes the part after the
    // last dot in capitals, so "dyn.ext.xyz" gives "XYZ" and "public.mpeg-4-audio" gives
    // "MPEG-4-AUDIO".
    const std::pair<const char *, const char *> cases[] = {
        {"public.jpeg", "JPEG"}, {"public.png", "PNG"}, {"org.webmproject.webp", "WebP"}, {"public.heic", "HEIC"},
        {"public.avif", "AVIF"}, {"public.tiff", "TIFF"}, {"com.compuserve.gif", "GIF"}, {"com.microsoft.bmp", "BMP"},
        {"com.adobe.pdf", "PDF"}, {"public.mpeg-4", "MP4"}, {"com.apple.quicktime-movie", "MOV"},
        {"com.apple.m4a-audio", "M4A"}, {"com.canon.cr2-raw-image", "RAW"}, {"public.camera-raw-image", "RAW"},
        {"com.adobe.raw-image", "RAW"}, {"public.mpeg-4-audio", "MPEG-4-AUDIO"}, {"public.image", "IMAGE"},
        {"dyn.ext.xyz", "XYZ"},
    };
    for (const auto &[id, label] : cases)
        EXPECT_EQ(imageTypeLabel(type(id)), QString::fromUtf8(label)) << id;
}
