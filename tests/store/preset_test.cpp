/*
 * Checks the parts the preset store is built on, without opening a database: how identifiers are
 * made, read and classed, what the factory specs contain, how a preset answers and announces
 * changes, and how stored recipe bytes are decoded and cached. An identifier's class comes from
 * its bytes, and it decides whether a preset can be edited. Specs turn into presets through
 * Preset::fromSpec, and recipes pass through encodeRecipeRaw and decodeRecipe on their way to and
 * from storage. Tests that switch the language put English back, as that setting is shared by the
 * whole process.
 */
#include "factory_table.h"

#include "platform/localization.h"
#include "recipes/format_targets.h"
#include "store/preset.h"
#include "store/preset_identity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace Tamble;
using Tamble::Testing::kFactoryTable;

namespace {

// Counts from 0 in the order in which the text is written: in 54616D62-6C65-4902-9988-776655443322
// byte 6 is 0x49 and byte 7 is 0x02. The cast keeps bytes from 0x80 up positive where char is
// signed.
int byteAt(const QUuid &id, int index)
{
    return quint8(id.toRfc4122().at(index));
}

// Switches the interface language for one test and back to English afterwards.
struct LanguageScope
{
    explicit LanguageScope(const char *code) { installUILanguage(QString::fromLatin1(code)); }
    ~LanguageScope()
    {
        installUILanguage(QStringLiteral("en"));
        Tamble::Testing::processEvents();
    }
};

} // namespace

TEST(PresetIdentity, FixedIdentifiersSpellTambleTheClassAndTheNumber)
{
    // The number is written in hexadecimal at the end, so preset 14 ends in 0E, and the text form
    // uses capital letters.
    EXPECT_EQ(PresetIdentity::text(PresetIdentity::factoryPresetID(7)), u"54616D62-6C65-4000-8000-000000000007");
    EXPECT_EQ(PresetIdentity::text(FormatTargets::identifier(0x21)),
              u"54616D62-6C65-4001-8000-000000000021");

    struct Case { const char *text; PresetIdentity::Class expected; };
    // Two things decide the class: the first six bytes must spell "Tamble", and byte 7 must be 1
    // or 2. In 4F01 byte 7 is 01, a format target whatever the F says; 4003 has 03 and counts as
    // stored; 6C64 breaks the sixth byte, so its 01 is ignored.
    const Case cases[] = {
        {"54616D62-6C65-4000-8000-00000000000E", PresetIdentity::Class::stored},
        {"54616D62-6C65-4001-8000-000000000001", PresetIdentity::Class::formatTarget},
        {"54616D62-6C65-4902-9988-776655443322", PresetIdentity::Class::adHoc},
        {"54616D62-6C65-4F01-A988-776655443322", PresetIdentity::Class::formatTarget},
        {"54616D62-6C65-4003-8000-000000000001", PresetIdentity::Class::stored},
        // Byte 7 counts only behind "Tamble": random identifiers hold anything there.
        {"0F1E2D3C-4B5A-4901-9988-776655443322", PresetIdentity::Class::stored},
        {"0F1E2D3C-4B5A-4902-9988-776655443322", PresetIdentity::Class::stored},
        {"54616D62-6C64-4001-8000-000000000001", PresetIdentity::Class::stored},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PresetIdentity::classOf(*PresetIdentity::fromText(QString::fromLatin1(c.text))), c.expected) << c.text;
}

TEST(PresetIdentity, ReadsOnlyTheThirtySixCharacterFormInEitherCase)
{
    const QUuid id = *PresetIdentity::fromText(u"54616d62-6c65-4000-8000-00000000000e");
    EXPECT_EQ(id, PresetIdentity::factoryPresetID(14));
    // Braces, absent hyphens, a letter beyond F and a digit too few are all turned down, although
    // a general UUID reader may take the first two.
    for (const char *bad : {"", "{54616D62-6C65-4000-8000-00000000000E}", "54616D626C6540008000000000000000000E",
                            "54616D62-6C65-4000-8000-00000000000G", "54616D62-6C65-4000-8000-00000000000", "nope"})
        EXPECT_FALSE(PresetIdentity::fromText(QString::fromLatin1(bad)).has_value()) << bad;
    // An empty optional does not equal a value, so this passes only if the text is read as an
    // identifier and not treated as a failure.
    EXPECT_EQ(PresetIdentity::fromText(u"00000000-0000-0000-0000-000000000000"), QUuid());
}

TEST(PresetIdentity, AdHocIdentifiersSpellTambleWithClassTwoAndAreRandomElsewhere)
{
    std::set<QUuid> made;
    for (int i = 0; i < 500; ++i) {
        const QUuid id = PresetIdentity::makeAdHocID();
        ASSERT_EQ(id.toRfc4122().left(6), QByteArray("Tamble"));
        ASSERT_EQ(byteAt(id, 7), 0x02);
        // The upper half of byte 6 holds the UUID version, 4 for random, and the top two bits of
        // byte 8 hold the variant. Setting the prefix and the class must leave both valid.
        ASSERT_EQ(byteAt(id, 6) >> 4, 4);
        ASSERT_EQ(byteAt(id, 8) >> 6, 0b10);
        ASSERT_EQ(PresetIdentity::classOf(id), PresetIdentity::Class::adHoc);
        made.insert(id);
    }
    // With the prefix, class, version and variant fixed, 66 bits are left to chance, so a repeat
    // among 500 points to a broken generator and not to bad luck.
    EXPECT_EQ(made.size(), 500u);
}

// About 2 in 256 random identifiers have byte 7 equal to 1 or 2 and would make a preset that can
// never be edited or deleted; the store never hands out one of those.
TEST(PresetIdentity, UserPresetIdentifiersAreRandomButNeverLookLikeTargets)
{
    std::set<int> seventhBytes;
    // Enough rounds to notice a lost check: at 2 in 256, about 39 of 5000 unfiltered identifiers
    // would have one of the two barred values.
    for (int i = 0; i < 5000; ++i) {
        const QUuid id = PresetIdentity::makeUserPresetID();
        const int seventh = byteAt(id, 7);
        ASSERT_NE(seventh, 0x01);
        ASSERT_NE(seventh, 0x02);
        ASSERT_EQ(PresetIdentity::classOf(id), PresetIdentity::Class::stored);
        ASSERT_EQ(id.version(), QUuid::Random);
        seventhBytes.insert(seventh);
    }
    // 254 values are allowed and each turns up about 20 times in 5000 draws, so 200 leaves a wide
    // margin and still catches a byte that is fixed or partly fixed.
    EXPECT_GT(seventhBytes.size(), 200u); // still random in every other value
}

TEST(PresetSpec, TheFourteenFactoryPresetsMatchTheProductTable)
{
    const QList<PresetSpec> specs = PresetSpec::all();
    ASSERT_EQ(specs.size(), 14);
    for (int i = 0; i < 14; ++i) {
        const auto &row = kFactoryTable[i];
        const PresetSpec &spec = specs.at(i);
        SCOPED_TRACE(row.nameKey);
        EXPECT_EQ(PresetIdentity::text(spec.id), QString::fromLatin1(row.id));
        EXPECT_EQ(spec.nameKey, QString::fromLatin1(row.nameKey));
        EXPECT_EQ(spec.symbolName, QString::fromLatin1(row.symbolName));
        EXPECT_EQ(spec.sortOrder, i);
        EXPECT_EQ(spec.showsInFinderMenu, row.finderMenu);
        const auto expected = RecipeJson::decode(row.recipeJson);
        // Asserted before the value is used, so a table row that does not parse stops the test
        // here.
        ASSERT_TRUE(expected.has_value());
        EXPECT_TRUE(spec.recipe == *expected);
        // Every factory recipe survives its stored form.
        EXPECT_TRUE(decodeRecipe(encodeRecipeRaw(spec.recipe)) == spec.recipe);
    }
    // Position 1 is factory preset 2. Its recipe and the default recipe are defined separately,
    // and this ties them together.
    EXPECT_TRUE(specs.at(1).recipe == ConvertRecipe::defaultRecipe());
    EXPECT_EQ(specs.at(4).blurbKey(), u"preset.shrink_pdf.blurb");
}

TEST(PresetSpec, LocalizedNamesHoldTheNameInAllSixLanguages)
{
    const QSet<QString> names = PresetSpec::all().at(0).localizedNames();
    // A set drops duplicates, so six entries also mean that no two languages share the name of
    // this preset.
    EXPECT_EQ(names.size(), 6);
    EXPECT_TRUE(names.contains(QStringLiteral("Email Photos")));
    EXPECT_TRUE(names.contains(QStringLiteral("Fotos per E-Mail")));
    EXPECT_TRUE(names.contains(QStringLiteral("メール用写真")));
}

TEST(Preset, AFactoryPresetIsNamedInTheCurrentLanguage)
{
    // Switched before fromSpec(), because the preset gets its name in the language set at that
    // moment.
    LanguageScope german("de");
    std::unique_ptr<Preset> preset(Preset::fromSpec(PresetSpec::all().at(6)));
    EXPECT_EQ(preset->name(), u"Zu einem PDF zusammenfügen");
    EXPECT_TRUE(preset->isFactory());
    EXPECT_EQ(preset->sortOrder(), 6);
    EXPECT_FALSE(preset->showsInFinderMenu());
    EXPECT_EQ(preset->id(), PresetIdentity::factoryPresetID(7));
    EXPECT_TRUE(preset->recipe() == PresetSpec::all().at(6).recipe);
}

TEST(Preset, TheBlurbBelongsToUneditedFactoryPresetsOnly)
{
    const PresetSpec spec = PresetSpec::all().at(4);
    std::unique_ptr<Preset> preset(Preset::fromSpec(spec));
    EXPECT_EQ(preset->factoryBlurb(), u"Recompresses the images inside PDFs at 144 dpi for sharing.");

    ConvertRecipe edited = spec.recipe;
    edited.pdf->dpi = 96;
    preset->setRecipe(edited);
    EXPECT_TRUE(preset->factoryBlurb().isEmpty());
    // The blurb returns with the factory recipe: the recipes are compared by content, and no
    // lasting mark says that the preset was once edited.
    preset->setRecipe(spec.recipe);
    EXPECT_FALSE(preset->factoryBlurb().isEmpty());

    preset->setIsFactory(false);
    EXPECT_TRUE(preset->factoryBlurb().isEmpty());

    // Has the factory flag and a factory recipe but an id that no spec uses. So the blurb takes
    // three things together: the flag, a known id and an unchanged recipe.
    Preset stranger(QUuid::createUuid(), QStringLiteral("Mine"), QString(), 0, true, false, encodeRecipeRaw(spec.recipe));
    EXPECT_TRUE(stranger.factoryBlurb().isEmpty());
}

TEST(Preset, ChangesAreAnnouncedAndAnUnencodableRecipeLeavesTheStoredBytes)
{
    Preset preset(QUuid::createUuid(), QStringLiteral("A"), QString(), 0, false, false,
                  encodeRecipeRaw(ConvertRecipe::defaultRecipe()));
    int modified = 0;
    QObject::connect(&preset, &Preset::modified, [&] { ++modified; });
    // Setting the value a preset already has sends no signal, so listeners hear of real changes
    // only.
    preset.setName(QStringLiteral("A"));
    EXPECT_EQ(modified, 0);
    preset.setName(QStringLiteral("B"));
    preset.setShowsInFinderMenu(true);
    EXPECT_EQ(modified, 2);

    const QByteArray before = preset.recipeRaw();
    ConvertRecipe broken = ConvertRecipe::defaultRecipe();
    // JSON has no way to write infinity, so encoding this recipe fails. The setter then keeps the
    // old bytes and sends no signal, and the preset stays readable.
    broken.resize = ConvertRecipe::Resize::scale(std::numeric_limits<double>::infinity());
    preset.setRecipe(broken);
    EXPECT_EQ(preset.recipeRaw(), before);
    EXPECT_EQ(modified, 2);
}

TEST(DecodeRecipe, UnreadableBytesGiveTheDefaultRecipe)
{
    // The length 9 is given because the last sample contains a zero byte, at which a plain C
    // string would end after one character.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("{\"not\":\"a recipe\"}"), QByteArray("\xff\x00garbage", 9)}) {
        EXPECT_TRUE(decodeRecipe(bytes) == ConvertRecipe::defaultRecipe());
        // Asked twice so that an answer remembered from the first read is checked too: bytes that
        // failed once must still give the default recipe.
        EXPECT_TRUE(decodeRecipe(bytes) == ConvertRecipe::defaultRecipe()) << "read again";
    }
    ConvertRecipe png = PresetSpec::all().at(5).recipe;
    EXPECT_TRUE(decodeRecipe(encodeRecipeRaw(png)) == png);
    EXPECT_TRUE(decodeRecipe(encodeRecipeRaw(png)) == png) << "read again";
}

TEST(RecipeCache, DecodesBytesOnceAndIsEmptiedWhenANewEntryArrivesAtItsLimit)
{
    QList<QByteArray> decoded;
    const ConvertRecipe png = PresetSpec::all().at(5).recipe;
    // The decoder is passed in and notes each call, so the length of the list tells cache misses
    // from hits.
    RecipeCache cache([&](const QByteArray &raw) {
        decoded << raw;
        return raw == encodeRecipeRaw(png) ? png : ConvertRecipe::defaultRecipe();
    });
    EXPECT_TRUE(cache.recipe(encodeRecipeRaw(png)) == png);
    EXPECT_TRUE(cache.recipe(encodeRecipeRaw(png)) == png);
    EXPECT_EQ(decoded.size(), 1) << "every read after the first is answered from the cache";

    // The PNG recipe is entry 1, so counting from 2 to kLimit + 1 fills the cache to kLimit + 1
    // entries. The second loop over the same bytes must find them all and decode nothing.
    const auto distinct = [](int n) { return QByteArray("distinct-") + QByteArray::number(n); };
    for (int n = 2; n <= RecipeCache::kLimit + 1; ++n)
        cache.recipe(distinct(n));
    for (int n = 2; n <= RecipeCache::kLimit + 1; ++n)
        cache.recipe(distinct(n));
    EXPECT_TRUE(cache.recipe(encodeRecipeRaw(png)) == png);
    EXPECT_EQ(decoded.size(), RecipeCache::kLimit + 1) << "513 entries are kept";

    // One more entry empties the cache: every earlier one is decoded again.
    cache.recipe(distinct(0));
    EXPECT_TRUE(cache.recipe(encodeRecipeRaw(png)) == png);
    cache.recipe(distinct(0));
    // The fill took kLimit + 1 decodings. The new entry adds one, and the PNG recipe, dropped by
    // the emptying, adds another. The last read adds none, since the entry that caused the
    // emptying is itself kept.
    EXPECT_EQ(decoded.size(), RecipeCache::kLimit + 3);
    EXPECT_EQ(decoded.last(), encodeRecipeRaw(png));
}
