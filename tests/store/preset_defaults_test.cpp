/*
 * Checks how PresetStore picks a default preset for each input kind and how it hands out presets
 * that are not saved: format presets built from a catalogue and ad hoc presets made from an edited
 * recipe. A chosen default is kept as an identifier in the settings and resolved against the
 * current presets on lookup, so the tests change a preset, the settings or the list and then ask
 * again. Saved, format and ad hoc presets share one lookup by identifier, but only saved ones are
 * counted in presets() or accepted as defaults.
 */
#include "store_test_support.h"

#include "platform/localization.h"
#include "recipes/format_targets.h"
#include "recipes/recipe_summary.h"
#include "store/preset_identity.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

class PresetDefaultsTest : public Tamble::Testing::StoreFixture
{
};

// The ordinal ends up as the last hexadecimal digits of the identifier: 10 gives one ending in 0A,
// as the stored text in the first test shows.
QUuid factoryID(int ordinal)
{
    return PresetIdentity::factoryPresetID(ordinal);
}

// Turns a missing preset into a null identifier, so an unexpected nullptr shows as a failed
// comparison instead of a crash.
QUuid idOf(const Preset *preset)
{
    return preset ? preset->id() : QUuid();
}

QList<QUuid> ids(const QList<Preset *> &presets)
{
    QList<QUuid> out;
    for (const Preset *p : presets)
        out << p->id();
    return out;
}

} // namespace

TEST_F(PresetDefaultsTest, EachKindStartsWithItsFactoryDefaultAndAChosenOneSurvivesARestart)
{
    PresetStore &store = open();
    // These hold with nothing chosen yet. For images the default is preset 2 although preset 1
    // comes first in the list, so a factory default is not simply the first candidate.
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(2));
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::pdf)), factoryID(5));
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::video)), factoryID(9));
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::audio)), factoryID(13));
    // Presets with a source filter (HEIC, RAW) are never a kind's default.
    EXPECT_EQ(ids(store.presets(InputKind::image)),
              (QList<QUuid>{factoryID(1), factoryID(2), factoryID(6), factoryID(7), factoryID(8)}));
    EXPECT_EQ(ids(store.presets(InputKind::pdf)), (QList<QUuid>{factoryID(5), factoryID(7)}));

    QSignalSpy changes(&store, &PresetStore::changed);
    store.setDefaultPreset(factoryID(10), InputKind::video);
    EXPECT_EQ(changes.size(), 1);
    // The key ends in the kind's name and the value is the identifier in upper case without
    // braces, which is the form a later start has to read back.
    EXPECT_EQ(defaults().stringValue(QStringLiteral("tamble.defaultPreset.video")),
              std::optional<QString>(QStringLiteral("54616D62-6C65-4000-8000-00000000000A")));
    EXPECT_EQ(PresetStore::defaultPresetKey(InputKind::pdf), u"tamble.defaultPreset.pdf");

    // Opening again stands for a restart: the choice must come from the settings, since it was
    // made on the earlier store.
    EXPECT_EQ(idOf(open().defaultPreset(InputKind::video)), factoryID(10));
}

TEST_F(PresetDefaultsTest, OnlyASavedCandidateOfTheKindCanBecomeItsDefault)
{
    PresetStore &store = open();
    // Preset 1 is chosen because it is not the factory default. A refused call that cleared the
    // choice would then show as preset 2 instead of going unnoticed.
    store.setDefaultPreset(factoryID(1), InputKind::image);
    QSignalSpy changes(&store, &PresetStore::changed);

    Preset *adHoc = store.makeAdHocPreset(ConvertRecipe::defaultRecipe(), QStringLiteral("photo"), nullptr);
    // Each identifier fails for its own reason: 3 is missing from the image candidates, the format
    // and ad hoc presets are not saved, 9 belongs to video, and the random one names nothing.
    const QUuid refused[] = {factoryID(3), FormatTargets::identifier(1), adHoc->id(), factoryID(9), QUuid::createUuid()};
    for (const QUuid &id : refused) {
        store.setDefaultPreset(id, InputKind::image);
        EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(1)) << qPrintable(id.toString());
    }
    EXPECT_EQ(changes.size(), 0);

    // Clearing removes the key and does not store the factory default's identifier, so the kind is
    // back to having no choice of its own.
    store.setDefaultPreset(std::nullopt, InputKind::image);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(defaults().contains(QStringLiteral("tamble.defaultPreset.image")));
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(2));
}

TEST_F(PresetDefaultsTest, AStoredDefaultThatNoLongerFitsIsIgnoredAndKept)
{
    PresetStore &store = open();
    Preset *mine = store.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Mine"), QStringLiteral("star"),
                             ConvertRecipe::defaultRecipe())
                       .value();
    store.setDefaultPreset(mine->id(), InputKind::image);
    EXPECT_EQ(store.defaultPreset(InputKind::image), mine);

    // The chosen preset stops accepting images while its identifier stays in the settings. Lookup
    // therefore has to test the recipe as it is now; a result remembered from the earlier call
    // would be wrong.
    ConvertRecipe pdfOnly = ConvertRecipe::defaultRecipe();
    pdfOnly.appliesTo = {InputKind::pdf};
    mine->setRecipe(pdfOnly);
    // Seen at once, before the store lists its presets again.
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(2));
    EXPECT_TRUE(store.presets(InputKind::pdf).contains(mine));
    store.save();
    store.setPresets(store.fetchPresets());
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(2));
    const QString key = QStringLiteral("tamble.defaultPreset.image");
    // Lookup only passes over the unsuitable choice; it does not erase it from the settings.
    EXPECT_EQ(defaults().stringValue(key), std::optional<QString>(PresetIdentity::text(mine->id())));

    // Without its factory default the kind falls back to its first candidate in list order.
    store.deletePreset(store.preset(factoryID(2)));
    // The order of fallback is the stored choice, then the factory default, then the first
    // candidate. With the first unsuitable and preset 2 deleted, preset 1 is what remains.
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(1));
    // Text that is no identifier counts as no choice, so the result stays the same.
    defaults().set(key, QStringLiteral("not a uuid"));
    EXPECT_EQ(idOf(store.defaultPreset(InputKind::image)), factoryID(1));

    // A kind with no candidate at all has no default.
    for (Preset *p : store.presets(InputKind::audio))
        store.deletePreset(p);
    EXPECT_EQ(store.defaultPreset(InputKind::audio), nullptr);
}

TEST_F(PresetDefaultsTest, FormatPresetsAreBuiltOncePerKindAndLanguage)
{
    PresetStore &store = open();
    const QList<Preset *> pdf = store.formatPresets(InputKind::pdf);
    const QList<FormatTargetSpec> catalogue = FormatTargets::targets(InputKind::pdf);
    ASSERT_EQ(pdf.size(), catalogue.size());
    ASSERT_FALSE(pdf.isEmpty());
    // The presets mirror the catalogue position by position. The sort order of -1 keeps them
    // outside the saved list's numbering.
    for (qsizetype i = 0; i < pdf.size(); ++i) {
        EXPECT_EQ(pdf.at(i)->id(), catalogue.at(i).id);
        EXPECT_EQ(pdf.at(i)->name(), catalogue.at(i).name);
        EXPECT_EQ(pdf.at(i)->symbolName(), catalogue.at(i).symbolName);
        EXPECT_EQ(pdf.at(i)->sortOrder(), -1);
        EXPECT_FALSE(pdf.at(i)->isFactory());
        EXPECT_FALSE(pdf.at(i)->showsInFinderMenu());
        EXPECT_TRUE(pdf.at(i)->recipe() == catalogue.at(i).recipe);
        EXPECT_FALSE(PresetStore::isEditable(pdf.at(i)));
    }
    // Compares pointers: asking again in the same language returns the same objects, so callers
    // may compare and hold them.
    EXPECT_EQ(store.formatPresets(InputKind::pdf), pdf);
    EXPECT_EQ(pdf.first()->name(), u"Screen");
    EXPECT_EQ(store.presets().size(), 14); // never saved

    installUILanguage(QStringLiteral("de"));
    const QList<Preset *> german = store.formatPresets(InputKind::pdf);
    // A new language gets new objects instead of renaming the old ones, and the old pointers stay
    // valid for whoever still holds them.
    EXPECT_NE(german.first(), pdf.first());
    EXPECT_EQ(german.first()->name(), u"Bildschirm");
    EXPECT_EQ(pdf.first()->name(), u"Screen"); // handed out before, it keeps its name
    EXPECT_EQ(store.formatPresets(InputKind::pdf), german);
    // The interface language is shared by the whole process, so English is restored for the tests
    // that follow.
    installUILanguage(QStringLiteral("en"));
    Tamble::Testing::processEvents();
}

TEST_F(PresetDefaultsTest, AnyIdentifierFindsItsSavedAdHocOrFormatPreset)
{
    PresetStore &store = open();
    const QUuid mp4 = FormatTargets::identifier(33);
    Preset *found = store.preset(mp4); // without asking for the video format presets first
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), u"MP4");
    EXPECT_EQ(store.formatPreset(mp4), found);
    // An identifier of the format kind with no catalogue entry behind it yields nullptr, and so
    // does a saved preset's identifier given to formatPreset.
    EXPECT_EQ(store.preset(FormatTargets::identifier(99)), nullptr);
    EXPECT_EQ(store.formatPreset(factoryID(1)), nullptr);
    EXPECT_EQ(idOf(store.preset(factoryID(1))), factoryID(1));
    EXPECT_EQ(store.preset(QUuid::createUuid()), nullptr);
}

TEST_F(PresetDefaultsTest, AdHocTargetsAreNamedAfterTheirBaseAndResolveItWhileItExists)
{
    PresetStore &store = open();
    Preset *web = store.preset(factoryID(2));
    ConvertRecipe edited = web->recipe();
    edited.quality = ConvertRecipe::Quality::manual(60);

    Preset *adHoc = store.makeAdHocPreset(edited, QStringLiteral("globe"), web);
    EXPECT_EQ(PresetIdentity::classOf(adHoc->id()), PresetIdentity::Class::adHoc);
    EXPECT_EQ(adHoc->name(), u"Web Image (edited)");
    EXPECT_EQ(adHoc->sortOrder(), -1);
    EXPECT_TRUE(adHoc->recipe() == edited);
    EXPECT_EQ(store.preset(adHoc->id()), adHoc);
    EXPECT_EQ(store.basePreset(adHoc->id()), web);
    EXPECT_EQ(store.basePreset(web->id()), web);
    // Equal arguments still make a separate preset each time; unlike format presets, these are not
    // reused.
    EXPECT_NE(store.makeAdHocPreset(edited, QStringLiteral("globe"), web), adHoc);

    web->setName(QStringLiteral("Renamed"));
    // The name is composed once, when the preset is made, so renaming the base later does not
    // reach it.
    EXPECT_EQ(adHoc->name(), u"Web Image (edited)");
    store.deletePreset(web);
    // The base is looked up again on each call, so deleting it gives nullptr while the ad hoc
    // preset itself can still be found.
    EXPECT_EQ(store.basePreset(adHoc->id()), nullptr);
    EXPECT_EQ(store.preset(adHoc->id()), adHoc);

    Preset *loose = store.makeAdHocPreset(ConvertRecipe::defaultRecipe(), QStringLiteral("photo"), nullptr);
    // Named by its one-line summary (format and outcome), not by the format alone.
    EXPECT_EQ(loose->name(), RecipeSummary::shortSummary(ConvertRecipe::defaultRecipe()));
    EXPECT_EQ(store.basePreset(loose->id()), nullptr);
    // An identifier with the ad hoc form that was not handed out by this store has no base either.
    EXPECT_EQ(store.basePreset(PresetIdentity::makeAdHocID()), nullptr);
    // Fourteen factory presets less the deleted one: none of the ad hoc presets entered the saved
    // list.
    EXPECT_EQ(store.presets().size(), 13);
}
