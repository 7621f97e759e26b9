/*
 * Runs the preset store over a real SQLite file and a settings file, and checks what it seeds, how
 * it keeps changes, what it refuses and how it behaves when reads or writes fail. A test opens the
 * store through the fixture, acts on it, then calls open() again as a restart and compares the
 * rows. Where the file must hold something before seeding, openFile() comes first and openStore()
 * after it. Deleted factory presets are remembered in the settings, not in the table, so both must
 * agree after a restart. Tests carry ids and value copies across a restart and look presets up
 * afresh.
 */
#include "factory_table.h"
#include "store_test_support.h"

#include "platform/localization.h"
#include "recipes/format_targets.h"
#include "store/conversion_history.h"
#include "store/preset_identity.h"
#include "store/preset_transfer.h"
#include "support/log_capture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::kFactoryTable;
using Tamble::Testing::LogCapture;

namespace {

class PresetStoreTest : public Tamble::Testing::StoreFixture
{
};

// Ordinals count from 1, list positions and sort orders from 0: factoryPresetID(4) is the preset
// at position 3 of a freshly seeded list.
QUuid factoryPresetID(int ordinal)
{
    return PresetIdentity::factoryPresetID(ordinal);
}

// Returns null when no preset has the id, which tests of deletion rely on. The pointer is the
// store's own object, so it is looked up again after a restart.
Preset *byID(const PresetStore &store, const QUuid &id)
{
    for (Preset *p : store.presets()) {
        if (p->id() == id)
            return p;
    }
    return nullptr;
}

QStringList presetNames(const QList<Preset *> &presets)
{
    QStringList out;
    for (const Preset *p : presets)
        out << p->name();
    return out;
}

// Reads the stored numbers, not the positions, so a gap left by a deletion shows up here while the
// list itself looks unbroken.
QList<int> sortOrders(const QList<Preset *> &presets)
{
    QList<int> out;
    for (const Preset *p : presets)
        out << p->sortOrder();
    return out;
}

// Everything stored about the list, to compare one launch with the next.
struct Row
{
    // snapshot() fills these fields by position, so a field added or moved here must be added or
    // moved there too.
    QUuid id;
    QString name;
    QString symbolName;
    int sortOrder;
    bool isFactory;
    bool showsInFinderMenu;
    // Kept as raw bytes rather than a decoded recipe: damaged bytes decode to the default recipe,
    // and comparing decoded recipes would hide such a change.
    QByteArray recipeRaw;
    bool operator==(const Row &) const = default;
};

// Copies values out of the presets, so the result can still be compared after the store it came
// from has been replaced. Rows follow list order, which makes a reordering count as a difference.
QList<Row> snapshot(const PresetStore &store)
{
    QList<Row> rows;
    for (const Preset *p : store.presets())
        rows.append({p->id(), p->name(), p->symbolName(), p->sortOrder(), p->isFactory(), p->showsInFinderMenu(), p->recipeRaw()});
    return rows;
}

// Starts from the default recipe and changes just the output and the quality, which gives edits a
// recipe that can be recognised afterwards.
ConvertRecipe recipeWritingPNG()
{
    ConvertRecipe r = ConvertRecipe::defaultRecipe();
    r.output = ConvertRecipe::Output::type(QStringLiteral("public.png"));
    r.quality = ConvertRecipe::Quality::manual(100);
    return r;
}

// Builds a preset that is neither a factory one nor shown in the Finder menu; those are the two
// false arguments, in that order. Nothing here deletes it: the caller hands it to a context with
// insert().
Preset *userPreset(const QString &name, int sortOrder)
{
    return new Preset(PresetIdentity::makeUserPresetID(), name, QStringLiteral("star"), sortOrder, false, false,
                      encodeRecipeRaw(ConvertRecipe::defaultRecipe()));
}

struct LanguageScope
{
    // Handles pending events before returning, so that whatever the switch has queued is done by
    // the time the test makes its first check.
    explicit LanguageScope(const char *code)
    {
        installUILanguage(QString::fromLatin1(code));
        Tamble::Testing::processEvents();
    }
    // Runs when the scope is left, also after a failed ASSERT, so that a German interface does not
    // leak into the next test. A store still open at that moment gets its English names back.
    ~LanguageScope()
    {
        installUILanguage(QStringLiteral("en"));
        Tamble::Testing::processEvents();
    }
};

} // namespace

TEST_F(PresetStoreTest, AFirstStartGivesExactlyTheFourteenFactoryPresets)
{
    PresetStore &store = open();
    ASSERT_EQ(store.presets().size(), 14);
    for (int i = 0; i < 14; ++i) {
        const auto &row = kFactoryTable[i];
        const Preset *p = store.presets().at(i);
        SCOPED_TRACE(row.nameKey);
        EXPECT_EQ(PresetIdentity::text(p->id()), QString::fromLatin1(row.id));
        EXPECT_EQ(p->name(), TambleLocalizedBundle::localizedString(QString::fromLatin1(row.nameKey)));
        EXPECT_NE(p->name(), QString::fromLatin1(row.nameKey)); // a real text, not the key
        EXPECT_EQ(p->symbolName(), QString::fromLatin1(row.symbolName));
        // The loop index serves as table row, list position and sort order at once, so a preset
        // seeded out of order fails here as well as on its id.
        EXPECT_EQ(p->sortOrder(), i);
        EXPECT_TRUE(p->isFactory());
        EXPECT_EQ(p->showsInFinderMenu(), row.finderMenu);
        EXPECT_TRUE(p->recipe() == *RecipeJson::decode(row.recipeJson));
        EXPECT_FALSE(p->factoryBlurb().isEmpty());
    }
    EXPECT_EQ(store.finderMenuCount(), 6);

    // Taken before the reopening, as the comparison must be with the first start's rows and not
    // with the live list.
    const QList<Row> first = snapshot(store);
    EXPECT_EQ(snapshot(open()), first); // a second start adds nothing
}

// The program's shared presets and history stand ready at once and open the database the first time
// either is read, as a window that has not yet drawn need not wait for SQLite. What the first read
// finds is what opening at once found.
TEST(SharedStore, ThePresetsAndTheHistoryOpenTheDatabaseOnlyWhenFirstRead)
{
    // The shared store is opened once per process: another test may have read it first.
    if (!Tamble::Testing::inProcessOfItsOwn()) {
        EXPECT_TRUE(Tamble::Testing::passesInProcessOfItsOwn());
        return;
    }
    const QString file = PersistenceController::defaultStoreLocation();
    // A file left from before would make the check after the two shared() calls meaningless, so
    // the test stops here if there is one.
    ASSERT_FALSE(QFile::exists(file));
    PresetStore &store = PresetStore::shared();
    ConversionHistory &history = ConversionHistory::shared();
    // Attached before the first read; a signal sent during the seeding would otherwise be missed
    // and the zero count below would prove nothing.
    QSignalSpy listChanges(&store, &PresetStore::presetsChanged);
    // Gives queued work a chance to run, so that opening the database in a deferred call would be
    // caught too, not just opening it inside shared().
    Tamble::Testing::processEvents();
    EXPECT_FALSE(QFile::exists(file));

    // The history is read first, so this read alone must create the file. The preset list is still
    // unread here and gets its own first read below.
    EXPECT_TRUE(history.batchPage(1, 10).batches.isEmpty());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(&history.context(), &PersistenceController::shared().container().mainContext());

    const QList<Preset *> presets = store.presets();
    ASSERT_EQ(presets.size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(PresetIdentity::text(presets.at(i)->id()), QString::fromLatin1(kFactoryTable[i].id));
    EXPECT_EQ(store.defaultPreset(InputKind::image)->id(), factoryPresetID(2));
    // Read, not changed: nobody is told of a new list while asking for it.
    EXPECT_EQ(listChanges.count(), 0);
    // Seeded into the file, not only shown: a second store over it finds the same presets.
    QTemporaryDir settings;
    // A settings file of its own keeps the second store from learning anything through the first
    // one's settings; what it shows comes from the shared database.
    UserDefaults defaults(settings.filePath(QStringLiteral("tamble.conf")));
    PresetStore again(&PersistenceController::shared().container().mainContext(), defaults);
    EXPECT_EQ(presetNames(again.presets()), presetNames(presets));
}

TEST_F(PresetStoreTest, EveryKindOfChangeSurvivesARestart)
{
    PresetStore &store = open();
    QSignalSpy changes(&store, &PresetStore::changed);

    const QUuid givenID = *PresetIdentity::fromText(u"C0FFEE00-1234-4567-89AB-000000000001");
    // The name is stored without its surrounding white space. The new preset goes to the end:
    // fourteen factory presets hold 0 to 13, so it gets 14.
    Preset *mine = store.add(givenID, QStringLiteral("  Mine\n"), QStringLiteral("star"), recipeWritingPNG()).value();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(mine->id(), givenID);
    EXPECT_EQ(mine->name(), u"Mine");
    EXPECT_EQ(mine->sortOrder(), 14);
    EXPECT_FALSE(mine->isFactory());
    EXPECT_FALSE(mine->showsInFinderMenu());

    // Without a preset as second argument, commit() makes a new one. Six presets are shown at this
    // point, so the limit of eight leaves room for the menu flag.
    Preset *drafted = store.commit(PresetStore::Edit{QStringLiteral("Drafted"), QStringLiteral("bolt"), true, recipeWritingPNG()}).value();
    EXPECT_EQ(drafted->sortOrder(), 15);
    EXPECT_TRUE(drafted->showsInFinderMenu());
    EXPECT_EQ(PresetIdentity::classOf(drafted->id()), PresetIdentity::Class::stored);

    Preset *email = byID(store, factoryPresetID(1));
    // Given an editable preset, commit() changes that object and returns the same pointer, so
    // pointers held elsewhere stay good after an edit.
    EXPECT_EQ(store.commit(PresetStore::Edit{QStringLiteral("\tMy mail \n"), QStringLiteral("envelope"), false, recipeWritingPNG()}, email), email);
    EXPECT_EQ(email->name(), u"My mail");
    EXPECT_EQ(email->symbolName(), u"envelope");
    EXPECT_FALSE(email->showsInFinderMenu());
    EXPECT_TRUE(email->recipe() == recipeWritingPNG());
    // The preset is still a factory one, but its recipe now differs from the factory recipe, and
    // the blurb would describe something it no longer does.
    EXPECT_TRUE(email->factoryBlurb().isEmpty());

    Preset *copy = store.duplicate(byID(store, factoryPresetID(2))).value();
    EXPECT_EQ(copy->name(), u"Web Image copy");
    // There are 17 presets now: 14 factory ones, two of the user's and the copy. The copy sits
    // behind its original, so the last position, 16, is still the drafted one.
    store.move({int(store.presets().size()) - 1}, 0);
    EXPECT_EQ(store.presets().first(), drafted);

    // After the move the order is drafted 0, email 1, web 2, copy 3, HEIC 4, RAW 5, and so on to
    // mine at 16. Deleting RAW leaves a gap at 5, and deleting mine takes 16 off the end, which
    // gives the numbers expected below.
    store.deletePreset(byID(store, factoryPresetID(4)));
    const QStringList deletedKey = defaults().stringList(QStringLiteral("tamble.deletedFactoryPresets"));
    store.deletePreset(mine); // a user preset leaves the deleted list alone and a gap in the order
    EXPECT_EQ(defaults().stringList(QStringLiteral("tamble.deletedFactoryPresets")), deletedKey);
    // A deleted factory preset has to be remembered by id; otherwise the next start would find it
    // absent from the table and seed it again.
    EXPECT_EQ(deletedKey, QStringList{QStringLiteral("54616D62-6C65-4000-8000-000000000004")});
    EXPECT_EQ(sortOrders(store.presets()), (QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    const QList<Row> before = snapshot(store);
    PresetStore &again = open();
    EXPECT_EQ(snapshot(again), before);
    EXPECT_EQ(again.deletedFactoryIDs(), QSet<QUuid>{factoryPresetID(4)});
    EXPECT_EQ(byID(again, factoryPresetID(4)), nullptr);

    // Restored presets join at the end and not at their old place, and the whole list is
    // renumbered, which closes the gap at 5.
    again.restoreFactoryPresets();
    Preset *restored = again.presets().last();
    EXPECT_EQ(restored->id(), factoryPresetID(4));
    EXPECT_EQ(restored->name(), u"RAW to JPEG");
    EXPECT_FALSE(restored->showsInFinderMenu());
    EXPECT_TRUE(restored->recipe() == PresetSpec::all().at(3).recipe);
    EXPECT_EQ(sortOrders(again.presets()), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // With nothing left to remember, the key is removed rather than stored as an empty list.
    EXPECT_FALSE(defaults().contains(QStringLiteral("tamble.deletedFactoryPresets")));

    const QList<Row> restoredRows = snapshot(again);
    EXPECT_EQ(snapshot(open()), restoredRows);
}

TEST_F(PresetStoreTest, FactoryPresetsAreAddedAfterTheUsersOwnAndTheListRenumbered)
{
    // Opens the file without a store, so the user's rows are saved before any seeding takes place.
    ModelContext &context = openFile();
    for (int i = 0; i < 3; ++i)
        context.insert(userPreset(QStringLiteral("User %1").arg(i), i));
    ASSERT_TRUE(context.save().has_value());

    PresetStore &store = openStore();
    ASSERT_EQ(store.presets().size(), 17);
    EXPECT_EQ(presetNames(store.presets()).mid(0, 3), (QStringList{QStringLiteral("User 0"), QStringLiteral("User 1"), QStringLiteral("User 2")}));
    // The user's three keep 0 to 2, and factory preset n lands at n + 2: the first at 3, the
    // fourteenth at 16.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(store.presets().at(3 + i)->id(), factoryPresetID(i + 1));
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(store.presets().at(i)->sortOrder(), i);
}

// An earlier version stored the combine-into-PDF preset for images only and under older names.
TEST_F(PresetStoreTest, TheStoredCombineIntoPDFPresetIsRepaired)
{
    struct Case
    {
        const char *what;
        ConvertRecipe::Merge merge;
        const char *name;
        QSet<InputKind> expectedKinds;
        const char *expectedName;
    };
    // The first two cases still merge into one PDF and carry a name the program once gave, so both
    // kinds and name are brought up to date. The third no longer merges and has a name of the
    // user's own, so neither is touched.
    const Case cases[] = {
        {"old recipe, old German name", ConvertRecipe::Merge::allIntoOnePDF, "Bilder in ein PDF", {InputKind::image, InputKind::pdf}, "Combine into PDF"},
        {"old English name", ConvertRecipe::Merge::allIntoOnePDF, "Images into one PDF", {InputKind::image, InputKind::pdf}, "Combine into PDF"},
        {"per-file recipe, own name", ConvertRecipe::Merge::perFile, "My PDFs", {InputKind::image}, "My PDFs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a file that has never been seeded. The store is closed before its
        // directory is removed, and since remove() takes the directory itself away, mkpath() has
        // to put it back.
        close();
        m_dir.remove();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        ModelContext &context = openFile();
        ConvertRecipe recipe = PresetSpec::all().at(6).recipe;
        // Narrows today's factory recipe to images, which is the stored form the repair looks for.
        recipe.appliesTo = {InputKind::image};
        recipe.merge = c.merge;
        context.insert(new Preset(factoryPresetID(7), QString::fromUtf8(c.name), QStringLiteral("doc.on.doc"), 0, true, false,
                                  encodeRecipeRaw(recipe)));
        ASSERT_TRUE(context.save().has_value());

        openStore();
        Preset *combine = byID(store(), factoryPresetID(7));
        ASSERT_NE(combine, nullptr);
        EXPECT_EQ(combine->recipe().appliesTo, c.expectedKinds);
        EXPECT_EQ(combine->name(), QString::fromUtf8(c.expectedName));
        // The repaired row counts as factory preset 7, so seeding adds the other thirteen and no
        // second copy of it.
        EXPECT_EQ(store().presets().size(), 14);
        EXPECT_EQ(byID(open(), factoryPresetID(7))->name(), QString::fromUtf8(c.expectedName));
    }
}

TEST_F(PresetStoreTest, FactoryNamesFollowALanguageSwitchButNamesOfTheUsersOwnStay)
{
    PresetStore &store = open();
    Preset *heic = byID(store, factoryPresetID(3));
    // Set on the preset and saved directly. The name no longer equals the factory name in some
    // language, so the switch has to leave it alone.
    heic->setName(QStringLiteral("My HEIC"));
    store.save();
    // Created after the save, so what it counts comes from the language switch alone.
    QSignalSpy published(&store, &PresetStore::presetsChanged);
    {
        LanguageScope german("de");
        // The whole list is published once for a switch, not once for each preset renamed.
        EXPECT_EQ(published.size(), 1);
        EXPECT_EQ(byID(store, factoryPresetID(1))->name(), u"Fotos per E-Mail");
        EXPECT_EQ(byID(store, factoryPresetID(7))->name(), u"Zu einem PDF zusammenfügen");
        EXPECT_EQ(heic->name(), u"My HEIC");
        EXPECT_EQ(byID(store, factoryPresetID(5))->factoryBlurb(), u"Komprimiert die Bilder in PDFs mit 144 dpi neu, zum Teilen.");

        // A later start in German keeps the German names; one in English brings English back.
        EXPECT_EQ(byID(open(), factoryPresetID(1))->name(), u"Fotos per E-Mail");
    }
    // The scope has just ended and switched back to English, so this checks that the store opened
    // in German renames its presets while running. It must be this->store(), as the local name
    // still refers to the store that open() replaced.
    EXPECT_EQ(byID(this->store(), factoryPresetID(1))->name(), u"Email Photos");
    EXPECT_EQ(byID(open(), factoryPresetID(1))->name(), u"Email Photos");
}

TEST_F(PresetStoreTest, TheFinderMenuShowsAtMostEightPresets)
{
    PresetStore &store = open();
    Preset *raw = byID(store, factoryPresetID(4));
    Preset *png = byID(store, factoryPresetID(6));
    Preset *combine = byID(store, factoryPresetID(7));
    // Six presets are shown at the start, so RAW and PNG take the seventh and eighth places and
    // the next request is refused.
    EXPECT_TRUE(store.setShowsInFinderMenu(true, raw));
    EXPECT_TRUE(store.setShowsInFinderMenu(true, png));
    EXPECT_EQ(store.finderMenuCount(), 8);
    EXPECT_FALSE(store.setShowsInFinderMenu(true, combine));
    EXPECT_FALSE(combine->showsInFinderMenu());
    EXPECT_TRUE(store.setShowsInFinderMenu(true, raw)); // already shown: allowed, nothing changes
    EXPECT_EQ(store.finderMenuCount(), 8);
    // Hiding one preset frees the place that lets the refused one in; the count stays at eight.
    EXPECT_TRUE(store.setShowsInFinderMenu(false, raw));
    EXPECT_TRUE(store.setShowsInFinderMenu(true, combine));

    Preset target(FormatTargets::identifier(1), QStringLiteral("JPEG"),
                  QStringLiteral("photo"), -1, false, false, {});
    // The refusal has nothing to do with the limit, since this call asks to hide: a format target
    // is not stored and has no menu flag to change.
    EXPECT_FALSE(store.setShowsInFinderMenu(false, &target));

    // A committed draft that asks for the menu at the limit is saved, but not shown.
    Preset *drafted = store.commit(PresetStore::Edit{QStringLiteral("Ninth"), QStringLiteral("bolt"), true, recipeWritingPNG()}).value();
    EXPECT_FALSE(drafted->showsInFinderMenu());
    EXPECT_EQ(store.finderMenuCount(), 8);
    // Copied out now, because the preset is looked up in the reopened store by this id and not
    // through the old pointer.
    const QUuid draftedID = drafted->id();
    EXPECT_EQ(byID(open(), draftedID)->name(), u"Ninth");

    // Restoring a deleted preset that was shown can make more than eight flagged; the menu takes
    // the first eight in list order (the manifest writer's tests show the cut).
    PresetStore &reopened = this->store();
    EXPECT_EQ(reopened.finderMenuCount(), 8);
    // Eight are shown. Deleting the first makes seven, showing RAW makes eight, and restoring
    // brings the first back with its factory flag, which makes nine.
    reopened.deletePreset(byID(reopened, factoryPresetID(1)));
    EXPECT_TRUE(reopened.setShowsInFinderMenu(true, byID(reopened, factoryPresetID(4))));
    reopened.restoreFactoryPresets();
    EXPECT_EQ(reopened.finderMenuCount(), 9);
    QList<QUuid> shown;
    for (const Preset *p : reopened.presets()) {
        if (p->showsInFinderMenu())
            shown << p->id();
    }
    // The restored preset 1 went to the end of the list, so it is the ninth one flagged and falls
    // outside the first eight.
    EXPECT_EQ(shown.mid(0, PresetStore::kFinderMenuLimit), (QList<QUuid>{factoryPresetID(2), factoryPresetID(3), factoryPresetID(4), factoryPresetID(5), factoryPresetID(6), factoryPresetID(7),
                                   factoryPresetID(8), factoryPresetID(9)}));
}

TEST_F(PresetStoreTest, DuplicateInsertsAPlainCopyRightAfterTheOriginal)
{
    PresetStore &store = open();
    Preset *raw = byID(store, factoryPresetID(4)); // sortOrder 3
    // The original is at 3, so the copy takes 4 and the presets behind it move up by one: preset 5
    // from 4 to 5, preset 14 from 13 to 14.
    Preset *copy = store.duplicate(raw).value();
    EXPECT_EQ(copy->sortOrder(), 4);
    EXPECT_EQ(copy->name(), u"RAW to JPEG copy");
    EXPECT_EQ(copy->symbolName(), u"camera");
    EXPECT_FALSE(copy->isFactory());
    EXPECT_FALSE(copy->showsInFinderMenu());
    EXPECT_TRUE(copy->recipe() == raw->recipe());
    EXPECT_EQ(store.presets().at(4), copy);
    EXPECT_EQ(byID(store, factoryPresetID(5))->sortOrder(), 5);
    EXPECT_EQ(byID(store, factoryPresetID(14))->sortOrder(), 14);
    EXPECT_EQ(sortOrders(store.presets()), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));

    // A copy of a preset whose stored recipe is damaged carries the default recipe.
    raw->setRecipeRaw("damaged");
    EXPECT_TRUE(store.duplicate(raw).value()->recipe() == ConvertRecipe::defaultRecipe());
}

TEST_F(PresetStoreTest, CommitNeverChangesATargetAndRefusesABlankName)
{
    PresetStore &store = open();
    // A target lives outside the store, here on the stack with sort order -1. It differs from the
    // PNG recipe's edit below in name and recipe, so a write to it would show.
    Preset target(FormatTargets::identifier(2), QStringLiteral("PNG"),
                  QStringLiteral("photo"), -1, false, false, encodeRecipeRaw(recipeWritingPNG()));
    // A target passed as the preset to edit serves as a starting point only: commit() makes a new
    // stored preset, the fifteenth, and returns that one.
    Preset *made = store.commit(PresetStore::Edit{QStringLiteral("From a target"), QStringLiteral("bolt"), false, ConvertRecipe::defaultRecipe()}, &target).value();
    EXPECT_NE(made, &target);
    EXPECT_EQ(target.name(), u"PNG");
    EXPECT_TRUE(target.recipe() == recipeWritingPNG());
    EXPECT_EQ(made->name(), u"From a target");
    EXPECT_EQ(store.presets().size(), 15);

    // White space and line breaks of every kind make no name, for a new preset or an edited one.
    Preset *email = byID(store, factoryPresetID(1));
    const QString symbol = email->symbolName();
    // The last entry gathers characters that a trim of plain spaces, tabs and newlines would leave
    // behind, such as the non-breaking and ideographic spaces and the Unicode line and paragraph
    // separators.
    const QString blanks[] = {QString(), QStringLiteral(" \t "), QStringLiteral("\n"), QStringLiteral("\r\n "),
                              QStringLiteral("\u00A0\u2028\u2029\u3000\u0085\v\f")};
    for (const QString &name : blanks) {
        QSignalSpy changes(&store, &PresetStore::changed);
        const auto added = store.commit(PresetStore::Edit{name, QStringLiteral("bolt"), false, recipeWritingPNG()});
        // Stops the test if the call succeeded, since there is an error to read only after a
        // failure.
        ASSERT_FALSE(added.has_value()) << name.toStdString();
        EXPECT_EQ(added.error().kind, PresetStore::Failure::Kind::blankName);
        // Asks for a new symbol and recipe along with the blank name. The symbol is compared after
        // the loop, which shows that the edit is refused as a whole and not applied in part.
        const auto edited = store.commit(PresetStore::Edit{name, QStringLiteral("bolt"), true, recipeWritingPNG()}, email);
        ASSERT_FALSE(edited.has_value());
        EXPECT_EQ(edited.error().kind, PresetStore::Failure::Kind::blankName);
        EXPECT_TRUE(PresetStore::isBlankName(name));
        EXPECT_EQ(changes.count(), 0);
    }
    EXPECT_EQ(store.presets().size(), 15);
    EXPECT_EQ(email->name(), u"Email Photos");
    EXPECT_EQ(email->symbolName(), symbol);
    // One visible character is enough to make a name, whatever white space surrounds it.
    EXPECT_FALSE(PresetStore::isBlankName(QStringLiteral("\n.\n")));
}

// A change the file refuses is reported to the caller and taken back, so the list shows what the
// file holds; nothing of it turns up after a restart either.
TEST_F(PresetStoreTest, AChangeThatCannotBeWrittenIsReportedAndTakenBack)
{
    PresetStore &store = open();
    Preset *email = byID(store, factoryPresetID(1));
    Preset *web = byID(store, factoryPresetID(2));
    // Hides the preset first so that the later request to show it is a real change that has to be
    // written.
    ASSERT_TRUE(store.setShowsInFinderMenu(false, web));
    ASSERT_TRUE(store.deletePreset(byID(store, factoryPresetID(4)))); // for the restore below
    const QList<Row> before = snapshot(store);
    // Exported while the file still takes writes, so the import below has valid data and can fail
    // only at saving.
    const QByteArray exported = PresetTransfer::exportPresets(store.presets().mid(0, 2)).value();
    // The triggers make SQLite abort each insert, update and delete on the table with a known
    // message, while reading goes on as usual.
    runOnFile({QStringLiteral("CREATE TRIGGER refuseInsert BEFORE INSERT ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
               QStringLiteral("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
               QStringLiteral("CREATE TRIGGER refuseDelete BEFORE DELETE ON Preset BEGIN SELECT RAISE(ABORT, 'disk full'); END")});
    LogCapture log;
    // Generic because the operations return different outcome types. A failed ASSERT leaves just
    // this lambda, so the remaining operations are still tried.
    auto expectNotSaved = [](const auto &outcome, const char *what) {
        ASSERT_FALSE(outcome.has_value()) << what;
        EXPECT_EQ(outcome.error().kind, PresetStore::Failure::Kind::notSaved) << what;
        EXPECT_TRUE(outcome.error().description.contains(QStringLiteral("disk full"))) << what;
    };

    expectNotSaved(store.commit(PresetStore::Edit{QStringLiteral("Renamed"), QStringLiteral("bolt"), true, recipeWritingPNG()}, email),
                   "edit");
    expectNotSaved(store.commit(PresetStore::Edit{QStringLiteral("New"), QStringLiteral("bolt"), true, recipeWritingPNG()}), "new");
    expectNotSaved(store.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Added"), QStringLiteral("bolt"), recipeWritingPNG()),
                   "add");
    expectNotSaved(store.duplicate(web), "duplicate");
    // A deletion touches the settings as well as the table, so taking it back must also keep this
    // id out of the deleted list; the set is checked below.
    expectNotSaved(store.deletePreset(web), "delete");
    expectNotSaved(store.setShowsInFinderMenu(true, web), "menu switch");
    expectNotSaved(store.move({0}, 3), "move");
    expectNotSaved(store.restoreFactoryPresets(), "restore");
    const auto imported = Testing::importBytes(store, exported);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().kind, PresetTransfer::Failure::Kind::notSaved);
    EXPECT_TRUE(imported.error().description.contains(QStringLiteral("disk full")));

    // One comparison after the whole series: a change that was left in memory by any of the
    // refused calls would show here.
    EXPECT_EQ(snapshot(store), before);
    EXPECT_EQ(store.presets().size(), 13);
    EXPECT_EQ(email->name(), u"Email Photos");
    EXPECT_FALSE(web->showsInFinderMenu());
    EXPECT_EQ(store.deletedFactoryIDs(), QSet<QUuid>{factoryPresetID(4)})
        << "a preset that is still there is not remembered as deleted, and one not restored stays deleted";

    // A new start over the same file finds exactly what the list showed.
    EXPECT_EQ(snapshot(open()), before);

    // Once the file takes changes again, the next one is written alone.
    runOnFile({QStringLiteral("DROP TRIGGER refuseInsert"), QStringLiteral("DROP TRIGGER refuseUpdate"),
               QStringLiteral("DROP TRIGGER refuseDelete")});
    ASSERT_TRUE(this->store().duplicate(byID(this->store(), factoryPresetID(2))).has_value());
    ASSERT_TRUE(this->store().restoreFactoryPresets().has_value());
    // Thirteen presets, plus the copy and the restored one, make 15. A refused insert that had
    // stayed pending would have been written along with these and raised the count.
    EXPECT_EQ(snapshot(open()).size(), 15);
    EXPECT_EQ(byID(this->store(), factoryPresetID(1))->name(), u"Email Photos");
}

TEST_F(PresetStoreTest, MoveReordersAndRenumbersTheWholeList)
{
    PresetStore &store = open();
    const QList<Preset *> before = store.presets();
    // The destination is a position in the list as it was before the move, and the preset lands in
    // front of the one there. Moving 0 to 3 puts it before the old fourth: 1, 2, 0, 3.
    store.move({0}, 3);
    EXPECT_EQ(store.presets().mid(0, 4), (QList<Preset *>{before[1], before[2], before[0], before[3]}));

    const QList<Preset *> now = store.presets();
    // Several presets keep their order among themselves and land together: 0 and 2 go in front of
    // the old position 5, giving 1, 3, 4, 0, 2, 5.
    store.move({0, 2}, 5);
    EXPECT_EQ(store.presets().mid(0, 6), (QList<Preset *>{now[1], now[3], now[4], now[0], now[2], now[5]}));
    EXPECT_EQ(sortOrders(store.presets()), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    const QStringList order = presetNames(store.presets());
    EXPECT_EQ(presetNames(open().presets()), order);
}

TEST_F(PresetStoreTest, TargetsAreNeitherEditableNorDeletable)
{
    PresetStore &store = open();
    Preset adHoc(PresetIdentity::makeAdHocID(), QStringLiteral("Edited"), QString(), -1, false, false, {});
    EXPECT_FALSE(PresetStore::isEditable(&adHoc));
    // Deleting something the store does not hold must leave the list as it is, hence the unchanged
    // count of 14.
    store.deletePreset(&adHoc);
    EXPECT_EQ(store.presets().size(), 14);
    EXPECT_TRUE(PresetStore::isEditable(store.presets().first()));

    // A preset handed in under an identifier of a target's class is stored under a fresh one,
    // so it stays editable and deletable.
    for (const QUuid &id : {PresetIdentity::makeAdHocID(), FormatTargets::identifier(1)}) {
        // The given id would class the preset as a target and lock it. Each round removes what it
        // added, so the count returns to 14 both times.
        Preset *own = store.add(id, QStringLiteral("Own"), QStringLiteral("gear"), ConvertRecipe::defaultRecipe()).value();
        EXPECT_NE(own->id(), id);
        EXPECT_TRUE(PresetStore::isEditable(own));
        store.deletePreset(own);
        EXPECT_EQ(store.presets().size(), 14);
    }
}

TEST_F(PresetStoreTest, AFailedSaveIsLoggedKeepsTheChangeAndIsWrittenByTheNextSave)
{
    open();
    runOnFile({QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Preset BEGIN SELECT RAISE(ABORT, 'disk refused'); END")});
    LogCapture log;
    Preset *first = store().presets().first();
    const QUuid id = first->id();
    // Changed on the object and saved with save(), not through commit(). On this path a failure
    // does not take the change back: the name stays in memory and waits for a later save.
    first->setName(QStringLiteral("Kept in memory"));
    EXPECT_FALSE(store().save().has_value());
    const QStringList lines = log.texts(QStringLiteral("com.larkmoor.tamble.app"), QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Could not save presets: ")));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("disk refused")));
    EXPECT_EQ(first->name(), u"Kept in memory");

    runOnFile({QStringLiteral("DROP TRIGGER refuse")});
    // The move needs a save of its own, and that save carries the waiting name with it. The log
    // still holds one line afterwards, so no second failure was reported.
    ASSERT_TRUE(store().move({0}, 2).has_value());
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.app"), QtCriticalMsg).size(), 1);
    EXPECT_EQ(byID(open(), id)->name(), u"Kept in memory");
}

// When the saved list cannot be read, seeding must not put factory presets over the stored ones
// (here, an edited factory preset) nor leave inserts behind that would fail every later save.
TEST_F(PresetStoreTest, AnUnreadablePresetListIsNotSeededOver)
{
    PresetStore &first = open();
    Preset *email = byID(first, factoryPresetID(1));
    first.commit(PresetStore::Edit{QStringLiteral("My mail"), QStringLiteral("envelope"), true, recipeWritingPNG()}, email);
    close();

    // The file opens well; the list becomes unreadable just before the preset store reads it.
    openFile();
    // Renaming the table makes reading the list fail while its rows stay intact, so they can be
    // brought back below under the old name.
    runOnFile({QStringLiteral("ALTER TABLE Preset RENAME TO PresetAside")});
    LogCapture log;
    PresetStore &store = openStore();
    EXPECT_TRUE(store.presets().isEmpty());
    // Seeding had to stop before inserting anything. An insert left in the context would clash
    // with the stored row of the same id once the table is back.
    EXPECT_FALSE(context().hasChanges());
    const QStringList lines = log.texts(QStringLiteral("com.larkmoor.tamble.app"), QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("factory presets not added")));

    runOnFile({QStringLiteral("ALTER TABLE PresetAside RENAME TO Preset")});
    // The list is empty after the failed read, so seeding and reading are repeated by hand.
    // Seeding comes first so that the fetch would include anything it adds; here the fourteen rows
    // exist and it adds nothing.
    store.seedFactoryPresets();
    store.setPresets(store.fetchPresets());
    ASSERT_EQ(store.presets().size(), 14);
    // The edited row was recognised by its id, so the user's name survives and the factory version
    // is not put over it.
    EXPECT_EQ(byID(store, factoryPresetID(1))->name(), u"My mail");
    store.move({0}, 1);
    EXPECT_EQ(byID(open(), factoryPresetID(1))->name(), u"My mail");
}
