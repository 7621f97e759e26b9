/*
 * Checks that presets written to a JSON document come back from it as equal presets, and that a
 * document which cannot be taken in changes nothing in the store. Most tests build the bytes with
 * entry() and document(), pass them to Testing::importBytes, then look at the returned result and
 * at the store's list. A fresh store lists 14 factory presets, so imported ones begin at index 14:
 * first the entries that kept their identifier, then the renamed copies. Calling open() again
 * reads the store back from its file and so shows what was really saved. The last two tests send a
 * file through PresetImport instead, which reports progress and finishes through a callback.
 */
#include "store_test_support.h"

#include "recipes/format_targets.h"
#include "store/preset_identity.h"
#include "store/preset_import.h"
#include "store/preset_transfer.h"
#include "platform/folder_bookmark.h"
#include "platform/localization.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// Adds nothing to the store fixture; it gives the tests that need a store a suite name of their
// own. The export test below runs without a store and so uses a plain TEST.
class PresetTransferTest : public Tamble::Testing::StoreFixture
{
};

// The recipe has to be one that toJson can encode, since the result is dereferenced directly. The
// object that comes back can be changed before it goes into an entry, which is how a test removes
// a required member.
QJsonObject recipeObject(const ConvertRecipe &recipe)
{
    return RecipeJson::toJson(recipe)->toObject();
}

// Nothing is checked here, so that tests can build broken entries: the identifier is plain text
// and may be no UUID, and the recipe is any JSON value, even a string.
QJsonObject entry(const QString &id, const QString &name, const QJsonValue &recipe = recipeObject(ConvertRecipe::defaultRecipe()),
                  const QString &symbolName = QStringLiteral("star"))
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("recipe"), recipe},
                       {QStringLiteral("symbolName"), symbolName}};
}

// The version is a JSON value and not an int, so that a test can pass text or 1.5. The layout is
// Qt's own and differs from the exported one, which is fine for input: an import parses the bytes
// and does not compare them.
QByteArray document(const QJsonArray &entries, const QJsonValue &version = 1)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("presets"), entries}, {QStringLiteral("version"), version}}).toJson();
}

// Its fixed destination is `folder`, a folder of this machine.
ConvertRecipe everyFieldRecipe(const QString &folder)
{
    // Sets, among others, the members that the default recipe's document below does not have
    // (sourceTypes, video, packaging), so that a round trip which lost one of them would show up
    // as an unequal entry.
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.appliesTo = {InputKind::video, InputKind::image};
    r.sourceTypes = QSet<QString>{QStringLiteral("public.heic")};
    r.quality = ConvertRecipe::Quality::targetBytes(2000000);
    r.resize = ConvertRecipe::Resize::fit(1280, 720);
    // Calling value() needs a bookmark to have been made, so the folder must exist when this runs.
    // The path is stored beside the bookmark.
    r.destination = ConvertRecipe::Destination::fixed(FolderBookmark().makeBookmark(folder).value(), folder);
    r.video = VideoProfile{QStringLiteral("hvc1"), VideoProfile::Tier::high, 24, VideoProfile::AudioMode::reencode, 160, std::nullopt, std::nullopt};
    r.packaging = ConvertRecipe::Packaging::zip;
    return r;
}

// Copies the values out of the presets, so the list can still be compared after the store has been
// changed, removed or opened again. The order is that of the presets, which the index checks in
// the tests rely on.
QList<PresetTransfer::Entry> entriesOf(const QList<Preset *> &presets)
{
    QList<PresetTransfer::Entry> out;
    for (const Preset *p : presets)
        out.append({p->id(), p->name(), p->symbolName(), p->recipe()});
    return out;
}

// Compared byte for byte, so the indent, the space before each colon, the sorted members and the
// missing newline at the end all count. In a raw string the backslashes are part of the text: the
// export has to write the slash in the name as \/ and the quotes as \".
const char *const kDefaultRecipeDocument = R"({
  "presets" : [
    {
      "id" : "C0FFEE00-1234-4567-89AB-00000000000A",
      "name" : "Web \/ \"Mail\"",
      "recipe" : {
        "appliesTo" : [
          "image"
        ],
        "color" : "srgb",
        "conflict" : "keepBoth",
        "destination" : {
          "mirror" : {
            "subfolderName" : "Tamble"
          }
        },
        "merge" : "perFile",
        "metadata" : "stripAll",
        "nameTemplate" : "{name}",
        "output" : {
          "type" : {
            "_0" : "public.jpeg"
          }
        },
        "preserveFileDates" : false,
        "quality" : {
          "manual" : {
            "_0" : 80
          }
        },
        "resize" : {
          "longEdge" : {
            "_0" : 1920
          }
        }
      },
      "symbolName" : "globe"
    }
  ],
  "version" : 1
})";

} // namespace

// Builds a Preset by hand, with no store. The identifier goes in as lower case and is expected in
// upper case, so the document does not depend on how the identifier was typed.
TEST(PresetTransfer, ExportWritesThePrettySortedVersionOneDocument)
{
    // The stored recipe is damaged, so the default recipe is written in its place.
    Preset damaged(*PresetIdentity::fromText(u"c0ffee00-1234-4567-89ab-00000000000a"), QStringLiteral("Web / \"Mail\""),
                   QStringLiteral("globe"), 3, false, true, "{broken");
    EXPECT_EQ(PresetTransfer::exportPresets({&damaged}).value(), QByteArray(kDefaultRecipeDocument));
    // An empty list is not a failure: it gives a complete document whose array is written as [] on
    // one line.
    EXPECT_EQ(PresetTransfer::exportPresets({}).value(), QByteArray("{\n  \"presets\" : [],\n  \"version\" : 1\n}"));
}

// Follows one export through three imports: into the store it came from, into a fresh store, and
// into that store once more. What differs is how many of the 16 identifiers the store already has:
// 16, then 14, then 16 again.
TEST_F(PresetTransferTest, AnExportImportsIntoAnotherStoreAsEqualPresetsAndAgainAsCopies)
{
    PresetStore &source = open();
    // Has to live until the last import. A fixed folder is kept only while it exists, so if this
    // one went away early the first added preset would come back with another destination and no
    // longer equal its entry.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    source.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Ünïcode “quoted” ✓"), QStringLiteral("bolt"), everyFieldRecipe(out.path()));
    // With the preset added above this makes 14 + 2 = 16 presets, the two user presets at indexes
    // 14 and 15.
    source.commit(PresetStore::Edit{QStringLiteral("Second"), QStringLiteral("star"), true, ConvertRecipe::defaultRecipe()});
    const QList<Preset *> exported = source.presets();
    const QByteArray bytes = PresetTransfer::exportPresets(exported).value();
    // Taken before any import, while the list still holds just what was exported.
    const QList<PresetTransfer::Entry> expected = entriesOf(exported);
    // Reads the bytes back without a store. With no identifiers given to clash with, every entry
    // has to land in newEntries, in the order of the export.
    EXPECT_EQ(PresetTransfer::split(PresetTransfer::read(bytes).value(), {}).newEntries, expected);

    // Into the same store: every entry clashes and comes back once as a renamed copy.
    const auto same = Testing::importBytes(source, bytes);
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->newEntries.isEmpty());
    EXPECT_EQ(same->clashingEntries.size(), 16);
    // The 16 copies follow the 16 originals in document order, so entry 0 gives the preset at
    // index 16 and entry 15 the one at index 31.
    ASSERT_EQ(source.presets().size(), 32);
    EXPECT_EQ(source.presets().at(16)->name(), u"Email Photos copy");
    EXPECT_EQ(source.presets().at(31)->name(), u"Second copy");

    // Into a store that lacks some of the identifiers: those keep them, the factory ones become copies.
    m_dir.remove();
    PresetStore &target = open();
    const auto imported = Testing::importBytes(target, bytes);
    ASSERT_TRUE(imported.has_value());
    // The two user presets are unknown to the fresh store and keep their identifiers; the 14
    // factory ones are there already. Both lists report entries as the document has them, so a
    // clashing entry shows its old identifier and name and not those of the copy.
    EXPECT_EQ(imported->newEntries, expected.mid(14));
    EXPECT_EQ(imported->clashingEntries, expected.mid(0, 14));
    // 14 factory presets + 2 new ones + 14 copies.
    ASSERT_EQ(target.presets().size(), 30);
    EXPECT_EQ(entriesOf(target.presets().mid(14, 2)), expected.mid(14));
    // The document has no member for the Finder menu or for being a factory preset, so an import
    // has to settle both itself. A copy of a factory preset is an ordinary preset too.
    for (const Preset *p : target.presets().mid(14)) {
        EXPECT_FALSE(p->isFactory());
        EXPECT_FALSE(p->showsInFinderMenu());
    }
    // The two new entries take indexes 14 and 15, so the copy of entry i is at 16 + i. Name and
    // identifier change, the recipe does not.
    for (int i = 0; i < 14; ++i) {
        const Preset *copy = target.presets().at(16 + i);
        EXPECT_EQ(copy->name(), PresetTransfer::copyName(expected.at(i).name));
        EXPECT_NE(copy->id(), expected.at(i).id);
        EXPECT_EQ(PresetIdentity::classOf(copy->id()), PresetIdentity::Class::stored);
        EXPECT_TRUE(copy->recipe() == expected.at(i).recipe);
    }
    // Noted before the store is opened again, so that the list shown after the import can be held
    // against the list read from the file.
    const QList<PresetTransfer::Entry> afterImport = entriesOf(target.presets());
    EXPECT_EQ(entriesOf(open().presets()), afterImport);

    // The two entries that were new the first time are now in the store under their own
    // identifiers, so this time all 16 clash.
    const auto again = Testing::importBytes(store(), bytes);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->newEntries.isEmpty());
    EXPECT_EQ(again->clashingEntries.size(), 16);
}

// A document is taken in whole or not at all. Most of the broken documents with entries put a
// valid one first: an import that stored entries as it went would leave that one behind and fail
// the checks in the loop.
TEST_F(PresetTransferTest, ADocumentThatCannotBeTakenInIsRefusedWholeWithNothingStored)
{
    const QString goodID = QStringLiteral("C0FFEE00-1234-4567-89AB-000000000001");
    const QJsonObject good = entry(goodID, QStringLiteral("Good"));
    QJsonObject missingSymbol = entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000002"), QStringLiteral("No symbol"));
    missingSymbol.remove(QStringLiteral("symbolName"));
    QJsonObject undecodableRecipe = recipeObject(ConvertRecipe::defaultRecipe());
    // The template's name is a member a recipe must have, so the object is still valid JSON but no
    // longer decodes as a recipe.
    undecodableRecipe.remove(QStringLiteral("nameTemplate"));
    // A mirror destination names a subfolder, and the rows below show that it has to be one plain
    // folder name: an empty name, a dot, two dots, a slash or a NUL refuses the document. Each row
    // changes just this text, so nothing else can be the cause of the refusal.
    const auto mirrorTo = [&](const QString &subfolder) {
        ConvertRecipe r = ConvertRecipe::defaultRecipe();
        r.destination = ConvertRecipe::Destination::mirror(subfolder);
        return entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000003"), QStringLiteral("Escaping"), recipeObject(r));
    };
    using F = PresetTransfer::Failure;

    struct Case
    {
        const char *what;
        QByteArray bytes;
        F expected;
    };
    // Version 2 with sound entries is reported as unsupported, with its number, but version 2 with
    // a broken entry is unreadable: damage outranks the version. A version that is text or has a
    // fraction is damage too. The row for a recipe with a missing member repeats the good
    // identifier, which does not matter, since a repeated identifier alone leads to a copy and not
    // to a refusal.
    const Case cases[] = {
        {"not JSON", "{\"presets\": [", F::unreadable()},
        {"not an object", "[]", F::unreadable()},
        {"no presets", "{\"version\": 1}", F::unreadable()},
        {"no version", "{\"presets\": []}", F::unreadable()},
        {"version as text", document({good}, QStringLiteral("1")), F::unreadable()},
        {"fractional version", document({good}, 1.5), F::unreadable()},
        {"version 2", document({good}, 2), F::unsupportedVersion(2)},
        {"version 2 with a broken entry", document({good, missingSymbol}, 2), F::unreadable()},
        {"entry without symbolName", document({good, missingSymbol}), F::unreadable()},
        {"identifier not a UUID", document({good, entry(QStringLiteral("not-a-uuid"), QStringLiteral("X"))}), F::unreadable()},
        {"recipe missing a member", document({good, entry(goodID, QStringLiteral("X"), undecodableRecipe)}), F::unreadable()},
        {"recipe as a string", document({entry(goodID, QStringLiteral("X"), QStringLiteral("{}"))}), F::unreadable()},
        {"mirror folder empty", document({good, mirrorTo(QString())}), F::unreadable()},
        {"mirror folder .", document({good, mirrorTo(QStringLiteral("."))}), F::unreadable()},
        {"mirror folder ..", document({good, mirrorTo(QStringLiteral(".."))}), F::unreadable()},
        {"mirror folder with a slash", document({good, mirrorTo(QStringLiteral("../../.ssh"))}), F::unreadable()},
        {"mirror folder absolute", document({good, mirrorTo(QStringLiteral("/tmp"))}), F::unreadable()},
        {"mirror folder with NUL", document({good, mirrorTo(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))}), F::unreadable()},
    };
    PresetStore &store = open();
    // Holds pointers, so the comparison in the loop asks for the very same Preset objects in the
    // same order and not just for equal contents.
    const QList<Preset *> before = store.presets();
    for (const Case &c : cases) {
        // Puts the row's text into the message of a failed check, since the rows share the same
        // lines.
        SCOPED_TRACE(c.what);
        const auto result = Testing::importBytes(store, c.bytes);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(store.presets(), before);
        // Nothing may be left pending either, or a later save would write part of a refused
        // document.
        EXPECT_FALSE(context().hasChanges());
    }
    // The list in memory was checked above; opening again checks that the file was left alone as
    // well.
    EXPECT_EQ(open().presets().size(), 14);

    // Members it does not know are ignored, and a plain mirror folder is fine.
    QJsonObject extra = mirrorTo(QStringLiteral("Exports"));
    extra.insert(QStringLiteral("comment"), QStringLiteral("from a newer version"));
    // The local reference named store hides the fixture's method of that name, so the method has
    // to be called through this.
    const auto taken = Testing::importBytes(this->store(), document({extra}));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->newEntries.size(), 1);
}

// The document brings six fixed folders and one entry without any. One folder is kept, five are
// replaced by the same-folder destination, and none of them stops the import: the result names
// each kept and each dropped folder so that the user can be told.
TEST_F(PresetTransferTest, AnImportedFixedFolderIsKeptOnlyWhereItExistsAndTakesFiles)
{
    PresetStore &store = open();
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString here = place.filePath(QStringLiteral("Out"));
    ASSERT_TRUE(QDir().mkpath(here));
    // A bookmark of another machine: the path, with a device and inode that are not this folder's.
    const QByteArray foreign = QByteArrayLiteral("tamble-folder-bookmark:1\n")
                               + QJsonDocument(QJsonObject{{QStringLiteral("path"), here},
                                                           {QStringLiteral("device"), 1},
                                                           {QStringLiteral("inode"), 2}})
                                     .toJson(QJsonDocument::Compact);
    // The folder behind this path is created on the next line, so the entry cannot be dropped for
    // a missing folder; the \"..\" in the path is the reason left.
    const QString climbing = here + QStringLiteral("/../Other");
    ASSERT_TRUE(QDir().mkpath(place.filePath(QStringLiteral("Other"))));
    // Leaves out device and inode, so that the path is all the bookmark says. The entry made with
    // it shows that a climbing path is refused through the bookmark as it is through the plain
    // path.
    const auto bookmarkOf = [](const QString &path) {
        return QByteArrayLiteral("tamble-folder-bookmark:1\n")
               + QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
    };
    const auto fixedTo = [](const QByteArray &bookmark, const QString &path) {
        ConvertRecipe r = ConvertRecipe::defaultRecipe();
        r.destination = ConvertRecipe::Destination::fixed(bookmark, path);
        return recipeObject(r);
    };
    const QByteArray bytes = document({
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000101"), QStringLiteral("Here"), fixedTo(foreign, here)),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000102"), QStringLiteral("Gone"),
              fixedTo(QByteArray(), QStringLiteral("/home/ana/Out"))),
        // /proc takes no new file, not even from root.
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000103"), QStringLiteral("Closed"),
              fixedTo(QByteArray(), QStringLiteral("/proc"))),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000104"), QStringLiteral("Relative"),
              fixedTo(QByteArray(), QStringLiteral("Out"))),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000105"), QStringLiteral("Beside")),
        // A folder reached through "..", by its path or its bookmark, is not the folder it names.
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000106"), QStringLiteral("Climbs"),
              fixedTo(QByteArray(), climbing)),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000107"), QStringLiteral("Climbs by bookmark"),
              fixedTo(bookmarkOf(climbing), climbing)),
    });
    const auto result = Testing::importBytes(store, bytes);
    ASSERT_TRUE(result.has_value());
    // The foreign bookmark does not cost the entry its folder: the path exists here and takes
    // files, and that decides.
    EXPECT_EQ(result->keptFolders, (QList<PresetTransfer::ImportedFolder>{{QStringLiteral("Here"), here}}));
    // In document order. The entry named Beside is in neither list, since it has no fixed folder
    // to decide about.
    EXPECT_EQ(result->droppedFolders, (QList<PresetTransfer::ImportedFolder>{{QStringLiteral("Gone"), QStringLiteral("/home/ana/Out")},
                                                                             {QStringLiteral("Closed"), QStringLiteral("/proc")},
                                                                             {QStringLiteral("Relative"), QStringLiteral("Out")},
                                                                             {QStringLiteral("Climbs"), climbing},
                                                                             {QStringLiteral("Climbs by bookmark"), climbing}}));

    // Read from the file, so the replaced destinations are the saved ones. No identifier clashes,
    // so index i here is entry i of the document.
    const QList<Preset *> added = open().presets().mid(14);
    ASSERT_EQ(added.size(), 7);
    // The kept folder is this machine's folder at that path now.
    EXPECT_EQ(added.at(0)->recipe().destination,
              ConvertRecipe::Destination::fixed(FolderBookmark().makeBookmark(here).value(), here));
    // Index 4 is left out because it is Beside, the entry without a fixed folder.
    for (int i : {1, 2, 3, 5, 6})
        EXPECT_EQ(added.at(i)->recipe().destination, ConvertRecipe::Destination::sameFolder()) << i;
    EXPECT_EQ(added.at(4)->recipe().destination, ConvertRecipe::defaultRecipe().destination) << "no fixed folder, untouched";
    // Whether a folder takes files is found out by putting one there. Hidden entries are listed
    // too, so that a leftover with a leading dot would be noticed.
    EXPECT_TRUE(QDir(here).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << "the probe is removed";
}

// An identifier can be unusable because it belongs to a format target, an ad-hoc target or a
// preset already there, or because an earlier entry of the same document has it. Such an entry is
// not lost: it gets a fresh identifier and a name that ends in \"copy\".
TEST_F(PresetTransferTest, EntriesThatCannotKeepTheirIdentifierComeInAsCopiesUnderFreshOnes)
{
    PresetStore &store = open();
    // Lower case here and upper case in the fourth entry: identifiers are compared as parsed
    // UUIDs, so the two are the same.
    const QString repeated = QStringLiteral("c0ffee00-1234-4567-89ab-000000000001");
    const QByteArray bytes = document({
        entry(repeated, QStringLiteral("First")),
        entry(PresetIdentity::text(FormatTargets::identifier(3)), QStringLiteral("A format target's own")),
        entry(PresetIdentity::text(PresetIdentity::makeAdHocID()), QStringLiteral("An ad-hoc target's own")),
        entry(repeated.toUpper(), QStringLiteral("Second with the same id")),
        entry(QStringLiteral("54616D62-6C65-4000-8000-000000000002"), QStringLiteral("Web Image")),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000009"), QStringLiteral("  \n ")),
    });
    const auto result = Testing::importBytes(store, bytes);
    ASSERT_TRUE(result.has_value());
    // New are the first use of the repeated identifier and the entry with the blank name. The
    // format target's, the ad-hoc target's, the second use and Web Image make the four clashes.
    ASSERT_EQ(result->newEntries.size(), 2);
    ASSERT_EQ(result->clashingEntries.size(), 4);

    // The new entries come first even where the document has them later: the blank-named entry is
    // last in the document and second here. The four copies follow in document order.
    const QList<Preset *> added = store.presets().mid(14);
    ASSERT_EQ(added.size(), 6);
    EXPECT_EQ(added.at(0)->id(), *PresetIdentity::fromText(repeated));
    EXPECT_EQ(added.at(0)->name(), u"First");
    EXPECT_EQ(added.at(1)->name(), localized("settings.presets.imported_name")); // a blank name is no name
    const QStringList copies{QStringLiteral("A format target's own copy"), QStringLiteral("An ad-hoc target's own copy"),
                             QStringLiteral("Second with the same id copy"), QStringLiteral("Web Image copy")};
    // A set drops duplicates, so a size of four below means that each copy got an identifier of
    // its own.
    QSet<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(added.at(2 + i)->name(), copies.at(i));
        EXPECT_TRUE(PresetStore::isEditable(added.at(2 + i)));
        ids.insert(added.at(2 + i)->id());
    }
    EXPECT_EQ(ids.size(), 4);

    // Every one of them is a saved preset that can be deleted again.
    for (Preset *p : added)
        store.deletePreset(p);
    // The deletions reached the file as well, and the factory presets are untouched.
    EXPECT_EQ(open().presets().size(), 14);
}

// Identifiers made anywhere else are random: whatever their bytes hold, they come in as
// themselves, and the presets can be edited, made defaults and deleted like any other.
TEST_F(PresetTransferTest, OrdinaryIdentifiersImportAsThemselves)
{
    PresetStore &store = open();
    QList<QUuid> ids;
    // Random ones in bulk, and the bytes a fixed identifier keeps its class in, each of them.
    for (int i = 0; i < 3000; ++i)
        ids.append(QUuid::createUuid());
    // The fourth text is a near miss: it differs in 6C66-4001 from the 6C65-4000 identifier that
    // comes in as a copy in the test above, and still has to be taken as ordinary.
    for (const char *text : {"0F1E2D3C-4B5A-4900-9988-776655443322", "0F1E2D3C-4B5A-4901-9988-776655443322",
                             "0F1E2D3C-4B5A-4902-9988-776655443322", "54616D62-6C66-4001-8000-000000000001",
                             "00000000-0000-0001-0000-000000000000", "00000000-0000-0002-0000-000000000000"})
        ids.append(*PresetIdentity::fromText(QString::fromLatin1(text)));
    QJsonArray entries;
    // The identifier also serves as the name.
    for (const QUuid &id : std::as_const(ids))
        entries.append(entry(PresetIdentity::text(id), PresetIdentity::text(id)));
    const auto result = Testing::importBytes(store, document(entries));
    ASSERT_TRUE(result.has_value());
    QStringList renamed;
    for (const PresetTransfer::Entry &clash : std::as_const(result->clashingEntries))
        renamed.append(PresetIdentity::text(clash.id));
    // Gives the number of clashes and the first eight identifiers, enough to see a pattern without
    // printing thousands.
    EXPECT_TRUE(renamed.isEmpty()) << renamed.size() << " came in as copies: " << renamed.mid(0, 8).join(u' ').toStdString();

    const QList<Preset *> added = store.presets().mid(14);
    // With no copies among them the added presets are in document order, so added.at(i) belongs to
    // ids.at(i).
    ASSERT_EQ(added.size(), ids.size());
    // The last six are the handpicked identifiers. The random ones are covered by the clash check
    // above, which leaves the slower edits to these few.
    for (qsizetype i = ids.size() - 6; i < ids.size(); ++i) {
        Preset *preset = added.at(i);
        SCOPED_TRACE(PresetIdentity::text(ids.at(i)).toStdString());
        EXPECT_EQ(preset->id(), ids.at(i));
        EXPECT_EQ(PresetIdentity::classOf(preset->id()), PresetIdentity::Class::stored);
        EXPECT_TRUE(PresetStore::isEditable(preset));
        EXPECT_EQ(store.preset(preset->id()), preset);
        EXPECT_EQ(store.basePreset(preset->id()), preset);
        // Each preset is made the default just before it is deleted, so deleting one that is in
        // use is covered as well.
        store.setDefaultPreset(preset->id(), InputKind::image);
        EXPECT_EQ(store.defaultPreset(InputKind::image), preset);
        store.deletePreset(preset);
        // Asks with the identifier from the list, because the preset has just been deleted and its
        // pointer must not be used any more.
        EXPECT_EQ(store.preset(ids.at(i)), nullptr);
    }
}

// Names from a file follow the editor's rules; every other field and the file itself have a bound.
TEST_F(PresetTransferTest, ImportedNamesFollowTheEditorsRulesAndOversizedInputIsRefused)
{
    PresetStore &store = open();
    // Far longer than a name may be. It is used twice under one identifier: the first entry is cut
    // to the limit, the second becomes a copy and is cut as well.
    const QString longName = QString(5000, u'N');
    const QByteArray bytes = document({
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000301"), QStringLiteral(" \n\t\u2028 ")),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000302"), longName),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000303"), QStringLiteral("Two\nlines\tand a tab")),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000304"), QStringLiteral("Same")),
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000305"), QStringLiteral("Same")),
        // The same identifier again: a copy, whose suffix survives the cut of a long name.
        entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000302"), longName),
    });
    const auto result = Testing::importBytes(store, bytes);
    ASSERT_TRUE(result.has_value());
    const QList<Preset *> added = store.presets().mid(14);
    ASSERT_EQ(added.size(), 6);
    // The limit covers the suffix too: the long name gives way to make room for it, so the copy
    // has exactly the greatest length and can still be told from its original.
    const QString copyName = PresetStore::copyName(longName);
    const QStringList expected{localized("settings.presets.imported_name"),
                               QString(PresetStore::kMaxNameLength, u'N'),
                               QStringLiteral("Two lines and a tab"),
                               QStringLiteral("Same"),
                               QStringLiteral("Same"), // names need not be unique; identifiers are
                               copyName};
    for (int i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added.at(i)->name(), expected.at(i)) << i;
        EXPECT_LE(added.at(i)->name().size(), PresetStore::kMaxNameLength) << i;
    }
    // The suffix is asked of copyName itself, without the space that joins it to a name, and not
    // spelled out here.
    EXPECT_TRUE(copyName.endsWith(PresetTransfer::copyName(QString()).trimmed())) << copyName.toStdString();
    EXPECT_EQ(copyName.size(), PresetStore::kMaxNameLength);
    EXPECT_EQ(added.at(3)->id(), *PresetIdentity::fromText(u"C0FFEE00-1234-4567-89AB-000000000304"));
    EXPECT_EQ(added.at(4)->id(), *PresetIdentity::fromText(u"C0FFEE00-1234-4567-89AB-000000000305"));
    EXPECT_NE(added.at(5)->id(), added.at(1)->id());
    // Read through a newly opened store. A name cut or cleaned for the list but written as it came
    // would differ here.
    const QStringList stored = [&] {
        QStringList names;
        for (const Preset *p : open().presets().mid(14))
            names << p->name();
        return names;
    }();
    EXPECT_EQ(stored, expected) << "what the list showed is what was written";

    // Any other field over its bound refuses the whole document, as does a document over the size limit.
    ConvertRecipe longTemplate = ConvertRecipe::defaultRecipe();
    // One character over the bound. Names are cut to fit, but a template or symbol name that was
    // cut would mean something else, so these refuse the document.
    longTemplate.nameTemplate = QString(PresetTransfer::kMaxFieldLength + 1, u'x');
    using F = PresetTransfer::Failure;
    struct Case
    {
        const char *what;
        QByteArray bytes;
        F expected;
    };
    QByteArray oversized = document({entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000306"), QStringLiteral("Big"))});
    // Spaces after the object are still valid JSON, so the size is the one thing that can refuse
    // these bytes. The result must be tooLarge, not unreadable.
    oversized.append(QByteArray(PresetTransfer::kMaxFileBytes, ' '));
    const Case cases[] = {
        {"long symbol name", document({entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000306"), QStringLiteral("S"),
                                             recipeObject(ConvertRecipe::defaultRecipe()),
                                             QString(PresetTransfer::kMaxFieldLength + 1, u's'))}),
         F::unreadable()},
        {"long name template", document({entry(QStringLiteral("C0FFEE00-1234-4567-89AB-000000000306"), QStringLiteral("T"),
                                               recipeObject(longTemplate))}),
         F::unreadable()},
        {"file over the limit", oversized, F::tooLarge()},
    };
    PresetStore &again = this->store();
    // The six presets added above are still there, so the count is compared with this one and not
    // with 14.
    const qsizetype count = again.presets().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto refused = Testing::importBytes(again, c.bytes);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.expected);
        EXPECT_EQ(again.presets().size(), count);
    }

    // A file is read only while it is a plain file within the limit.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.json"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(PresetTransfer::kMaxFileBytes + 1)); // sparse: nothing is written
    }
    EXPECT_EQ(PresetTransfer::readFile(big).error(), F::tooLarge());
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The kind of file has to be looked at before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(PresetTransfer::readFile(pipe).error(), F::unreadable()) << "a pipe would block the read";
    EXPECT_EQ(PresetTransfer::readFile(dir.path()).error(), F::unreadable());
    // The block below closes the file at its end, which flushes the bytes before readFile looks at
    // them.
    const QString small = dir.filePath(QStringLiteral("small.json"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(PresetTransfer::readFile(small).value(), bytes);
}

// The presets window imports a file off its own thread, its write to the store included: what it adds
// is what the document's import adds, new entries, renamed copies and fixed folders alike, and its
// progress rises to the end.
TEST_F(PresetTransferTest, AFileImportedOffTheWindowsThreadAddsWhatTheDocumentDoes)
{
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString kept = place.filePath(QStringLiteral("Kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    // Built once and used for both imports. Most identifiers are random, so a second array would
    // have others and the two results could not be compared.
    QJsonArray entries;
    for (int i = 0; i < 1500; ++i) {
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        // Gives qualities from 1 to 100 in turn, so that recipes which end up with the wrong
        // preset show in the comparison.
        recipe.quality = ConvertRecipe::Quality::manual(1 + i % 100);
        // Every seventh entry has a fixed folder: an odd i names the one that exists, an even i
        // one that does not. So 7 is kept and 14 is dropped. The bookmark is empty, which leaves
        // the path to decide.
        if (i % 7 == 0)
            recipe.destination = ConvertRecipe::Destination::fixed({}, i % 2 ? kept : QStringLiteral("/nowhere/Out"));
        // Every tenth names a factory preset's identifier, which the store has: a renamed copy.
        const QString id = i % 10 == 0 ? PresetIdentity::text(PresetIdentity::factoryPresetID(1 + i % 14))
                                       : PresetIdentity::text(PresetIdentity::makeUserPresetID());
        entries.append(entry(id, QStringLiteral("Preset %1").arg(i), recipeObject(recipe)));
    }
    const QByteArray bytes = document(entries);
    const QString file = place.filePath(QStringLiteral("presets.json"));
    Testing::writeFile(file, bytes);
    // What a preset is, its identifier aside (copies get fresh ones).
    const auto described = [](const QList<Preset *> &presets) {
        QStringList out;
        for (const Preset *p : presets)
            out.append(p->name() + u' ' + p->symbolName() + u' ' + QString::fromUtf8(p->recipeRaw()));
        return out;
    };

    PresetStore &importing = open();
    PresetImport import(importing);
    QList<double> heard;
    QObject::connect(&import, &PresetImport::progressChanged, [&] { heard.append(import.progress()); });
    // Two layers: the optional is filled when the callback has run, and the result inside tells
    // whether the import succeeded. Both are checked in turn below.
    std::optional<PresetImport::Result> viaFile;
    ASSERT_TRUE(import.start(file, [&](const PresetImport::Result &result) { viaFile = result; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return viaFile.has_value(); }, 120000));
    ASSERT_TRUE(viaFile->has_value());
    // Taken as text before the folder is removed and a second store is opened in its place.
    const QStringList added = described(importing.presets());

    m_dir.remove();
    const auto viaDocument = Testing::importBytes(open(), bytes);
    ASSERT_TRUE(viaDocument.has_value());
    EXPECT_EQ((*viaFile)->newEntries, viaDocument->newEntries);
    EXPECT_EQ((*viaFile)->clashingEntries, viaDocument->clashingEntries);
    // Of the 1500 entries, those with i = 0, 10, 20 and so on up to 1490 name a factory preset:
    // 150 in all.
    EXPECT_EQ((*viaFile)->clashingEntries.size(), 150);
    EXPECT_EQ((*viaFile)->keptFolders, viaDocument->keptFolders);
    EXPECT_EQ((*viaFile)->droppedFolders, viaDocument->droppedFolders);
    EXPECT_FALSE((*viaFile)->keptFolders.isEmpty());
    EXPECT_EQ(added, described(store().presets()));
    EXPECT_EQ(added.size(), 14 + 1500);

    ASSERT_FALSE(heard.isEmpty());
    // Equal values next to each other are allowed, a step back is not. The check for a value
    // between 0 and 1 below keeps a single jump to the end from passing.
    EXPECT_TRUE(std::is_sorted(heard.cbegin(), heard.cend()));
    EXPECT_EQ(heard.last(), 1.0);
    EXPECT_TRUE(std::any_of(heard.cbegin(), heard.cend(), [](double p) { return p > 0 && p < 1; }));
}

// The store's write of an import waits on the disk away from the window's thread: while another
// program holds the store file, the window goes on (here it is the window's own thread that lets
// the file go again), and the presets are listed once they are in the file. A write the file
// refuses adds nothing and says why.
TEST_F(PresetTransferTest, AnImportsWriteWaitsForTheStoreAwayFromTheWindowsThread)
{
    // All 300 identifiers are new ones, so the import has no clashes and newEntries has to hold
    // the whole document.
    QJsonArray entries;
    for (int i = 0; i < 300; ++i)
        entries.append(entry(PresetIdentity::text(PresetIdentity::makeUserPresetID()), QStringLiteral("Imported %1").arg(i),
                             recipeObject(ConvertRecipe::defaultRecipe())));
    const QString file = m_dir.filePath(QStringLiteral("presets.json"));
    Testing::writeFile(file, document(entries));
    PresetStore &importing = open();
    const qsizetype before = importing.presets().size();

    const QString holder = QStringLiteral("test.holder");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(storePath());
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // Takes SQLite's write lock at once, where a plain BEGIN would wait for the first write.
        // Until the rollback no other connection can write to the file.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));

        PresetImport import(importing);
        std::optional<PresetImport::Result> result;
        ASSERT_TRUE(import.start(file, [&](const PresetImport::Result &r) { result = r; }));
        // Once the presets are prepared and handed to the write, the window's thread turns a while
        // and then lets the file go: a write held on this thread would wait for it in vain.
        int turns = 0;
        // Runs on the thread that started the import. If the write blocked this thread, the timer
        // could not fire, the lock would stay and the import would end in an error.
        QTimer turning;
        QObject::connect(&turning, &QTimer::timeout, [&] {
            // A tick counts only once progress has reached 0.95, and the lock is let go exactly
            // once, at the twentieth such tick. At 10 ms a tick that keeps the write waiting for
            // some 200 ms. The transaction belongs to the connection, so another query on it can
            // end it.
            if (import.progress() >= 0.95 && ++turns == 20) {
                EXPECT_TRUE(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
            }
        });
        turning.start(10);
        ASSERT_TRUE(Testing::waitUntil([&] { return result.has_value(); }, 120000));
        ASSERT_TRUE(result->has_value()) << "the write waited on the window's thread: "
                                         << result->error().description.toStdString();
        // Fewer turns would mean that the import finished while the file was still held, so that
        // nothing had been waited for.
        EXPECT_GE(turns, 20);
        EXPECT_EQ((*result)->newEntries.size(), 300);
        EXPECT_EQ(importing.presets().size(), before + 300);
        EXPECT_EQ(importing.presets().last()->name(), QStringLiteral("Imported 299"));
    }
    // Stands after the block because Qt wants no QSqlDatabase or QSqlQuery of a connection left
    // when it is removed; the block's end has destroyed them.
    QSqlDatabase::removeDatabase(holder);
    EXPECT_EQ(open().presets().size(), before + 300) << "in the file";

    // The trigger is stored in the database file, so the store opened next meets it on its first
    // insert. Its text stands in for a real disk error and must reach the description of the
    // failure.
    runOnFile({QStringLiteral("CREATE TRIGGER refuseInsert BEFORE INSERT ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END")});
    PresetStore &refused = open();
    // The same file again. Its presets are in the store by now and would come in as copies, but
    // those need inserts too, so the trigger refuses them.
    PresetImport again(refused);
    std::optional<PresetImport::Result> failed;
    ASSERT_TRUE(again.start(file, [&](const PresetImport::Result &r) { failed = r; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return failed.has_value(); }, 120000));
    ASSERT_FALSE(failed->has_value());
    EXPECT_EQ(failed->error().kind, PresetTransfer::Failure::Kind::notSaved);
    EXPECT_TRUE(failed->error().description.contains(QStringLiteral("disk full")));
    EXPECT_EQ(refused.presets().size(), before + 300) << "nothing of the refused write is listed";
}
