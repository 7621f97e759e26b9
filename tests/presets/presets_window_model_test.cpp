/*
 * Drives PresetsWindowModel directly, without a window, over the store the fixture opens. Moves
 * enter through request, which holds one back in pending while the editor has unsaved changes, or
 * through perform, which carries it out at once. The checks compare the editor's draft and
 * baseline with the presets in the store. A change made in the store or in the UI language reaches
 * the model through the event loop, so those tests call settle() before they look.
 */
#include "presets/presets_window_model.h"

#include "platform/localization.h"
#include "store/preset.h"
#include "store/store_test_support.h"
#include "support/qt_printers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tamble;
using Model = PresetsWindowModel;

namespace {

class PresetsWindowModelTest : public Tamble::Testing::StoreFixture
{
protected:
    void SetUp() override
    {
        // English goes in before open(), so that store and model are both built under the language
        // the tests start from.
        installUILanguage(QStringLiteral("en"));
        Tamble::Testing::processEvents();
        open();
        m_model = std::make_unique<Model>(store());
        // Closing is asked of this callback; counting the calls tells a close that was held back
        // (0) from one that was carried out (1).
        m_model->setCloseWindow([this] { ++closes; });
    }
    void TearDown() override
    {
        // The model works on store(), so it goes before the base class takes the store down.
        m_model.reset();
        installUILanguage(QStringLiteral("en"));
        Tamble::Testing::processEvents();
        StoreFixture::TearDown();
    }

    Model &model() { return *m_model; }
    // Reads the store's list anew, so the same position can mean another preset after a delete;
    // tests note an ID first where that matters.
    Preset *at(int position) { return store().presets().at(position); }
    // Leaves the first `count` presets of the list.
    void keepFirst(int count)
    {
        // Deleting from the end keeps the positions of the presets that stay; a list already this
        // short is left alone.
        while (store().presets().size() > count)
            store().deletePreset(store().presets().last());
        Tamble::Testing::processEvents();
    }
    void settle() { Tamble::Testing::processEvents(); }

    int closes = 0;
    std::unique_ptr<Model> m_model;
};

TEST_F(PresetsWindowModelTest, OpensTheFirstPresetAndSelectsWithoutAskingWhileClean)
{
    model().openFirstPresetIfIdle();
    ASSERT_TRUE(model().editor());
    EXPECT_EQ(model().editingPresetID(), at(0)->id());
    EXPECT_FALSE(model().hasUnsavedChanges());

    model().request(Model::Select{at(2)});
    EXPECT_EQ(model().editingPresetID(), at(2)->id());
    EXPECT_FALSE(model().pending());

    // A second call while an editor is open changes nothing.
    model().openFirstPresetIfIdle();
    EXPECT_EQ(model().editingPresetID(), at(2)->id());
}

TEST_F(PresetsWindowModelTest, UnsavedChangesHoldNavigationBack)
{
    model().perform(Model::Select{at(0)});
    model().editDraft([](Draft &d) { d.name += u' '; }); // one trailing blank is a change
    EXPECT_TRUE(model().hasUnsavedChanges());

    // A click on the open preset does nothing, even now.
    model().request(Model::Select{at(0)});
    EXPECT_FALSE(model().pending());

    model().request(Model::Select{at(1)});
    ASSERT_TRUE(model().pending());
    EXPECT_EQ(std::get<Model::Select>(*model().pending()).preset, at(1));
    EXPECT_EQ(model().editingPresetID(), at(0)->id());

    // A later request replaces the one that waits: pending turns from Select into Close, and the
    // callback is still not called.
    model().request(Model::Close{});
    EXPECT_TRUE(std::holds_alternative<Model::Close>(*model().pending()));
    EXPECT_EQ(closes, 0);

    // The alert's Discard: clear, then carry the move out.
    model().setPending(std::nullopt);
    model().perform(Model::Select{at(1)});
    EXPECT_EQ(model().editingPresetID(), at(1)->id());
    EXPECT_FALSE(model().hasUnsavedChanges());
    // The editor is clean now, so the same request goes straight through and closes rises from 0
    // to 1.
    model().request(Model::Close{});
    EXPECT_EQ(closes, 1);
}

TEST_F(PresetsWindowModelTest, EditsThatDoNotReachTheRecipeAreNotUnsaved)
{
    model().perform(Model::New{});
    EXPECT_TRUE(model().isNewPreset());
    EXPECT_FALSE(model().editingPresetID());
    EXPECT_FALSE(model().hasUnsavedChanges());

    // Both fields change in the draft, yet nothing is unsaved: what counts is the recipe the draft
    // yields, and neither value enters it here.
    model().editDraft([](Draft &d) {
        d.resizeHeight = 333; // long edge has no height
        d.videoTier = VideoProfile::Tier::maximum;
    });
    EXPECT_FALSE(model().hasUnsavedChanges());

    // An untouched new preset is dropped when another opens.
    model().request(Model::Select{at(3)});
    EXPECT_FALSE(model().pending());
    EXPECT_EQ(model().editingPresetID(), at(3)->id());

    model().editDraft([](Draft &d) { d.quality = 55; });
    EXPECT_TRUE(model().hasUnsavedChanges());
    model().revert();
    EXPECT_FALSE(model().hasUnsavedChanges());
}

TEST_F(PresetsWindowModelTest, SavingANewPresetKeepsItOpen)
{
    const qsizetype before = store().presets().size();
    model().perform(Model::New{});
    model().editDraft([](Draft &d) {
        d.name = QStringLiteral("  Web images  ");
        d.outputIdentifier = QStringLiteral("org.webmproject.webp");
        d.showsInFinderMenu = true;
    });
    ASSERT_TRUE(model().hasUnsavedChanges());
    model().save();
    settle();

    ASSERT_EQ(store().presets().size(), before + 1);
    ASSERT_TRUE(model().editingPresetID());
    // The editor takes over the stored preset's ID and object on saving, which is what lets the
    // next save update instead of add.
    Preset *saved = store().preset(*model().editingPresetID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(model().editor()->target.preset, saved);
    EXPECT_FALSE(model().hasUnsavedChanges());
    EXPECT_TRUE(saved->showsInFinderMenu());
    EXPECT_EQ(saved->recipe().output, ConvertRecipe::Output::type(QStringLiteral("org.webmproject.webp")));
    EXPECT_EQ(model().editor()->draft.recipe(), saved->recipe());

    // Saving an edit of a stored preset updates it in place.
    model().editDraft([](Draft &d) { d.quality = 61; });
    model().save();
    settle();
    EXPECT_EQ(store().presets().size(), before + 1);
    EXPECT_EQ(saved->recipe().quality, ConvertRecipe::Quality::manual(61));
    EXPECT_FALSE(model().hasUnsavedChanges());
}

TEST_F(PresetsWindowModelTest, DeletingTheOpenPresetOpensItsNeighbour)
{
    // Of positions 0 to 4, number 2 is deleted while open; the preset from number 3 moves into its
    // place and opens.
    keepFirst(5);
    model().perform(Model::Select{at(2)});
    const QUuid third = at(3)->id();
    model().deletePreset(at(2));
    ASSERT_EQ(store().presets().size(), 4);
    EXPECT_EQ(model().editingPresetID(), third);

    // Number 3 is now the last of four, so no preset follows it and the one before it opens.
    model().perform(Model::Select{at(3)});
    const QUuid secondLast = at(2)->id();
    model().deletePreset(at(3));
    EXPECT_EQ(model().editingPresetID(), secondLast);

    // Deleting one that is not open leaves the editor alone.
    model().deletePreset(at(0));
    EXPECT_EQ(model().editingPresetID(), secondLast);

    // With one preset left there is no neighbour to open, so the editor ends up empty.
    keepFirst(1);
    settle();
    model().perform(Model::Select{at(0)});
    model().deletePreset(at(0));
    EXPECT_FALSE(model().editor());
}

TEST_F(PresetsWindowModelTest, FinderMenuSwitchInTheListReachesADirtyEditor)
{
    model().perform(Model::Select{at(0)});
    const bool shown = at(0)->showsInFinderMenu();
    // The draft already holds the value the store is about to take. If shown is false, draft,
    // store and then baseline all end at true, and the new name alone keeps the editor dirty.
    model().editDraft([&](Draft &d) {
        d.name = QStringLiteral("Renamed");
        d.showsInFinderMenu = !shown;
    });
    ASSERT_TRUE(store().setShowsInFinderMenu(!shown, at(0)));
    settle();
    ASSERT_TRUE(model().editor());
    EXPECT_EQ(model().editor()->draft.showsInFinderMenu, !shown);
    EXPECT_EQ(model().editor()->baseline.showsInFinderMenu, !shown);
    EXPECT_EQ(model().editor()->draft.name, QStringLiteral("Renamed"));
    EXPECT_TRUE(model().hasUnsavedChanges());

    // A draft whose only change was that flag is clean afterwards.
    model().editDraft([&](Draft &d) {
        d.name = model().editor()->baseline.name;
        d.showsInFinderMenu = shown;
    });
    ASSERT_TRUE(store().setShowsInFinderMenu(shown, at(0)));
    settle();
    EXPECT_FALSE(model().hasUnsavedChanges());
}

TEST_F(PresetsWindowModelTest, LanguageSwitchRenamesACleanEditorAndSparesATypedName)
{
    ASSERT_TRUE(at(0)->isFactory());
    ASSERT_TRUE(at(1)->isFactory());
    const QString englishFirst = at(0)->name();
    model().perform(Model::Select{at(0)});

    installUILanguage(QStringLiteral("de"));
    // Two rounds, so that work queued during the first also runs before the checks.
    settle();
    settle();
    ASSERT_NE(at(0)->name(), englishFirst);
    EXPECT_EQ(model().editor()->draft.name, at(0)->name());
    EXPECT_EQ(model().editor()->baseline.name, at(0)->name());
    EXPECT_FALSE(model().hasUnsavedChanges());

    model().perform(Model::Select{at(1)});
    model().editDraft([](Draft &d) { d.name = QStringLiteral("Mine"); });
    installUILanguage(QStringLiteral("fr"));
    settle();
    settle();
    EXPECT_EQ(model().editor()->draft.name, QStringLiteral("Mine"));
    EXPECT_TRUE(model().hasUnsavedChanges());
}

TEST_F(PresetsWindowModelTest, PresetDeletedElsewhereClosesTheEditorAndPendingMove)
{
    model().perform(Model::Select{at(1)});
    model().editDraft([](Draft &d) { d.quality = 12; });
    model().request(Model::Select{at(2)});
    ASSERT_TRUE(model().pending());

    // Deleted past the model, which learns of it from the store. The edit is lost with its preset,
    // the waiting move is dropped, and the first preset opens rather than the one that took the
    // deleted one's place.
    store().deletePreset(at(1));
    settle();
    EXPECT_FALSE(model().pending());
    EXPECT_EQ(model().editingPresetID(), at(0)->id());
    EXPECT_FALSE(model().hasUnsavedChanges());
}

TEST_F(PresetsWindowModelTest, DiscardNewOnlyDropsANewPreset)
{
    // On a stored preset discardNew() does nothing.
    model().perform(Model::Select{at(4)});
    model().discardNew();
    EXPECT_EQ(model().editingPresetID(), at(4)->id());

    model().perform(Model::New{});
    model().editDraft([](Draft &d) { d.name = QStringLiteral("Half done"); });
    model().discardNew();
    EXPECT_EQ(model().editingPresetID(), at(0)->id());
}

} // namespace
