/*
 * Pins down the JSON form of a conversion recipe and the meaning of recipe equality. Most tests
 * start from the default recipe's JSON, swap one member through `withMember` and look at whether
 * decoding succeeds and what it yields. Others encode a recipe, compare the bytes and decode them
 * again. The exact bytes matter as well as the round trip: equal recipes must encode equally, so
 * key order, set order and escaping are all fixed here.
 */
#include "recipes/convert_recipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tamble;

namespace {

// Keys are in sorted order without whitespace, and the optional members the default recipe lacks
// (`sourceTypes`, `pdf`, `video`, `audio`, `packaging`) are left out rather than written as null.
// The encoder is compared with this text byte for byte.
const QByteArray kDefaultJson =
    R"({"appliesTo":["image"],"color":"srgb","conflict":"keepBoth","destination":{"mirror":{"subfolderName":"Tamble"}},"merge":"perFile","metadata":"stripAll","nameTemplate":"{name}","output":{"type":{"_0":"public.jpeg"}},"preserveFileDates":false,"quality":{"manual":{"_0":80}},"resize":{"longEdge":{"_0":1920}}})";

// The default recipe's JSON with one member replaced (or removed when `value` is empty).
QByteArray withMember(const char *key, const QByteArray &value)
{
    QJsonObject o = QJsonDocument::fromJson(kDefaultJson).object();
    if (value.isEmpty())
        o.remove(QString::fromLatin1(key));
    else
        o.insert(QString::fromLatin1(key), QJsonDocument::fromJson("[" + value + "]").array().at(0));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Fills the optional members too and picks values that differ from the default recipe, so a member
// lost in encoding or decoding shows up as an inequality.
ConvertRecipe everyFieldRecipe()
{
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.appliesTo = {InputKind::video, InputKind::image, InputKind::audio};
    r.sourceTypes = QSet<QString>{QStringLiteral("public.heic"), QStringLiteral("public.avif")};
    r.output = ConvertRecipe::Output::keepSource();
    r.quality = ConvertRecipe::Quality::targetBytes(18874368);
    r.resize = ConvertRecipe::Resize::fit(1280, 720);
    r.metadata = ConvertRecipe::Metadata::stripLocation;
    r.preserveFileDates = true;
    r.color = ConvertRecipe::ColorPolicy::keep;
    // The length of 13 counts three non-text bytes, the space, the eight letters and the literal's
    // closing zero byte. The bookmark is therefore binary data that text handling would damage,
    // and the quotes in the path need escaping.
    r.destination = ConvertRecipe::Destination::fixed(QByteArray("\x01\x02\xff bookmark", 13), QStringLiteral("/home/ana/Out \"new\""));
    r.conflict = ConvertRecipe::Conflict::replaceOriginal;
    r.merge = ConvertRecipe::Merge::allIntoOnePDF;
    r.nameTemplate = QStringLiteral("{date} – {name}\t{n}");
    r.pdf = PDFProfile{144, 0.7, 2400, false};
    r.video = VideoProfile{QStringLiteral("avc1"), VideoProfile::Tier::high, 30, VideoProfile::AudioMode::reencode, 128, 12, 8};
    r.audio = AudioProfile{QStringLiteral("alac"), 256, 48000, 2};
    r.packaging = ConvertRecipe::Packaging::zip;
    return r;
}

} // namespace

TEST(ConvertRecipeJson, DefaultRecipeEncodesToItsExactJsonAndBack)
{
    const auto encoded = RecipeJson::encode(ConvertRecipe::defaultRecipe());
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, kDefaultJson);

    const auto decoded = RecipeJson::decode(kDefaultJson);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, ConvertRecipe::defaultRecipe());

    // The same members in another order must decode to the same recipe.
    const QByteArray shuffled =
        R"({"resize":{"longEdge":{"_0":1920}},"quality":{"manual":{"_0":80}},"nameTemplate":"{name}","appliesTo":["image"],"preserveFileDates":false,"metadata":"stripAll","output":{"type":{"_0":"public.jpeg"}},"merge":"perFile","destination":{"mirror":{"subfolderName":"Tamble"}},"conflict":"keepBoth","color":"srgb"})";
    EXPECT_EQ(RecipeJson::decode(shuffled).value(), ConvertRecipe::defaultRecipe());
}

TEST(ConvertRecipeJson, EveryFieldRoundTripsAndEqualRecipesGiveEqualBytes)
{
    const ConvertRecipe recipe = everyFieldRecipe();
    const auto compact = RecipeJson::encode(recipe);
    ASSERT_TRUE(compact.has_value());
    const auto back = RecipeJson::decode(*compact);
    ASSERT_TRUE(back.has_value()) << back.error().description.toStdString();
    EXPECT_EQ(*back, recipe);
    // Encoding the decoded recipe again must give the same bytes, which is stricter than the two
    // recipes comparing equal.
    EXPECT_EQ(RecipeJson::encode(*back).value(), *compact);

    // Sets are written sorted, whatever order they were built in.
    EXPECT_TRUE(compact->contains(R"("appliesTo":["audio","image","video"])"));
    EXPECT_TRUE(compact->contains(R"("sourceTypes":["public.avif","public.heic"])"));
    EXPECT_TRUE(compact->contains(R"("pdf":{"dpi":144,"grayscale":false,"imageSizeMax":2400,"quality":0.7})"));
    EXPECT_TRUE(compact->contains(R"("video":{"audio":"reencode","audioBitrateKbps":128,"codec":"avc1","frameRateCap":30,"gifFramesPerSecond":12,"gifMaximumSeconds":8,"tier":"high"})"));
    EXPECT_TRUE(compact->contains(R"("quality":{"targetBytes":{"_0":18874368}})"));

    const auto pretty = RecipeJson::encode(recipe, Json::Layout::pretty);
    ASSERT_TRUE(pretty.has_value());
    // The pretty layout indents by two spaces and puts a space on both sides of the colon.
    EXPECT_TRUE(pretty->startsWith("{\n  \"appliesTo\" : [\n    \"audio\",\n"));
    EXPECT_EQ(RecipeJson::decode(*pretty).value(), recipe);
}

TEST(ConvertRecipeJson, FixedPathEscapesEverySolidusAndReadsBackUnchanged)
{
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.destination = ConvertRecipe::Destination::fixed(QByteArray("bm"), QStringLiteral("/Users/ana/Déjà vu"));
    const QByteArray json = RecipeJson::encode(recipe).value();
    // Each slash is written as `\/` while the accented letters stay as plain UTF-8. `Ym0=` is the
    // base64 form of the two bytes `bm`.
    EXPECT_TRUE(json.contains(R"("fixed":{"bookmark":"Ym0=","path":"\/Users\/ana\/Déjà vu"})")) << json.constData();
    EXPECT_EQ(RecipeJson::decode(json).value().destination, recipe.destination);
}

TEST(ConvertRecipeJson, NonFiniteNumbersCannotBeEncoded)
{
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    // JSON has no spelling for NaN or infinity, so encoding has to fail rather than write
    // something else in their place.
    recipe.resize = ConvertRecipe::Resize::scale(std::nan(""));
    EXPECT_FALSE(RecipeJson::encode(recipe).has_value());
    // With the scale finite again, the infinite PDF quality is the only thing left that can make
    // encoding fail.
    recipe.resize = ConvertRecipe::Resize::scale(0.5);
    recipe.pdf = PDFProfile{144, INFINITY, 0, false};
    EXPECT_FALSE(RecipeJson::encode(recipe).has_value());
}

TEST(ConvertRecipeJson, UnionForms)
{
    struct Case { QByteArray resize; std::optional<ConvertRecipe::Resize> expected; };
    // A union is an object with one key naming the case. Its value is an object too, with the
    // payload under `_0` or under labels such as `width`. Extra keys are ignored both inside the
    // payload and beside the case key. A missing payload, a string for a number, a fraction for a
    // whole number or a payload that is no object fails.
    const Case cases[] = {
        {R"({"none":{}})", ConvertRecipe::Resize::none()},
        {R"({"none":{"x":1}})", ConvertRecipe::Resize::none()},
        {R"({"longEdge":{"_0":640}})", ConvertRecipe::Resize::longEdge(640)},
        {R"({"fit":{"width":1280,"height":720}})", ConvertRecipe::Resize::fit(1280, 720)},
        {R"({"percent":{"_0":50}})", ConvertRecipe::Resize::percent(50)},
        {R"({"scale":{"_0":0.5}})", ConvertRecipe::Resize::scale(0.5)},
        {R"({"scale":{"_0":0.5},"unknown":{}})", ConvertRecipe::Resize::scale(0.5)},
        {R"({"longEdge":{}})", std::nullopt},
        {R"({"longEdge":{"_0":"640"}})", std::nullopt},
        {R"({"longEdge":{"_0":1.5}})", std::nullopt},
        {R"({"longEdge":5})", std::nullopt},
        {R"("none")", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto decoded = RecipeJson::decode(withMember("resize", c.resize));
        SCOPED_TRACE(c.resize.constData());
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(decoded->resize, *c.expected);
        }
    }
}

TEST(ConvertRecipeJson, UnionWithoutExactlyOneCaseKeyFailsWithTheFixedDescription)
{
    // Two known cases, one unknown case and no case at all end in the same error. Unknown keys do
    // not count, so `stretch` alone amounts to zero cases.
    for (const QByteArray &resize : {QByteArray(R"({"none":{},"scale":{"_0":0.5}})"), QByteArray(R"({"stretch":{}})"),
                                     QByteArray("{}")}) {
        const auto decoded = RecipeJson::decode(withMember("resize", resize));
        ASSERT_FALSE(decoded.has_value()) << resize.constData();
        EXPECT_EQ(decoded.error().kind, RecipeDecodeError::Kind::typeMismatch);
        EXPECT_EQ(decoded.error().description, QStringLiteral("Invalid number of keys found, expected one."));
    }
}

TEST(ConvertRecipeJson, RequiredOptionalAndUnknownMembers)
{
    struct Case { const char *key; QByteArray value; bool decodes; };
    // An empty `value` removes the member. For the optional `packaging`, null and absence both
    // decode; for the required `metadata`, both fail. Types are not converted, so 0 is no boolean.
    // The nested `pdf` object needs its `grayscale` but tolerates an extra member, while `video`
    // decodes without a codec.
    const Case cases[] = {
        {"packaging", "null", true},
        {"packaging", "", true},
        {"packaging", R"("zip")", true},
        {"packaging", R"("folder")", false},
        {"metadata", "null", false},
        {"metadata", "", false},
        {"metadata", R"("stripSome")", false},
        {"metadata", R"("keepAll")", true},
        {"preserveFileDates", "0", false},
        {"nameTemplate", "7", false},
        {"appliesTo", R"(["image","image"])", true},
        {"appliesTo", R"(["image","poster"])", false},
        {"appliesTo", R"("image")", false},
        {"sourceTypes", "null", true},
        {"sourceTypes", R"(["public.png"])", true},
        {"comment", R"("ignored")", true},
        {"pdf", R"({"dpi":144,"quality":0.7,"imageSizeMax":0})", false},
        {"pdf", R"({"dpi":144,"quality":0.7,"imageSizeMax":0,"grayscale":true,"extra":1})", true},
        {"video", R"({"tier":"balanced","audio":"keep","audioBitrateKbps":128})", true},
        {"video", R"({"tier":"ultra","audio":"keep","audioBitrateKbps":128})", false},
        {"audio", R"({"bitrateKbps":256,"codec":null})", true},
        {"destination", R"({"fixed":{"bookmark":"not base64!","path":"\/x"}})", false},
    };
    for (const Case &c : cases) {
        const auto decoded = RecipeJson::decode(withMember(c.key, c.value));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.key << " = " << c.value.constData();
    }
    const auto duplicated = RecipeJson::decode(withMember("appliesTo", R"(["image","image"])"));
    // The repeated entry collapses into one, because the member is a set.
    EXPECT_EQ(duplicated->appliesTo, QSet<InputKind>{InputKind::image});
    EXPECT_FALSE(RecipeJson::decode("not json").has_value());
    EXPECT_FALSE(RecipeJson::decode("[1]").has_value());
}

TEST(ConvertRecipeEquality, FollowsTheValueNotItsSpelling)
{
    ConvertRecipe a = everyFieldRecipe();
    ConvertRecipe b = a;
    b.appliesTo = {InputKind::audio, InputKind::video, InputKind::image};
    b.sourceTypes = QSet<QString>{QStringLiteral("public.avif"), QStringLiteral("public.heic")};
    EXPECT_EQ(a, b);

    // Canonically equivalent spellings of a text are the same text.
    a.nameTemplate = QStringLiteral("Caf\u00e9 {name}");
    // The first spelling uses the single character U+00E9, the second a plain e followed by the
    // combining accent U+0301.
    b.nameTemplate = QStringLiteral("Cafe\u0301 {name}");
    EXPECT_EQ(a, b);

    ConvertRecipe c = a;
    c.packaging.reset();
    ConvertRecipe d = a;
    d.packaging = ConvertRecipe::Packaging::files;
    // Absent packaging is a state of its own, not another way of saying `files`.
    EXPECT_NE(c, d);

    ConvertRecipe e = a;
    e.resize = ConvertRecipe::Resize::scale(std::nan(""));
    // NaN is unequal to itself, so a recipe holding one does not even equal itself.
    EXPECT_NE(e, e);

    ConvertRecipe f = a;
    // Only the bookmark differs here; an equal path is not enough for equal destinations.
    f.destination = ConvertRecipe::Destination::fixed(QByteArray("other"), QStringLiteral("/home/ana/Out \"new\""));
    EXPECT_NE(a, f);
}
