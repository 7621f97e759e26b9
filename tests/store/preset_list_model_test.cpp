/*
 * Checks that PresetListModel presents the store's presets row by row and reports changes as
 * narrowly as it can. The tests change the store, not the model, and then read the model's data
 * and the signals it sent. Added and removed presets must arrive as row insertions or removals and
 * a changed flag as a data change, because a reset would make a view rebuild all of its rows. A Qt
 * model tester watches throughout, so inconsistent signals are caught as they happen.
 */
#include "store_test_support.h"

#include "platform/localization.h"
#include "store/preset_identity.h"
#include "store/preset_list_model.h"
#include "store/preset_transfer.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

class PresetListModelTest : public Tamble::Testing::StoreFixture
{
};

// Reads through the role, as a view would, and not from the store, so it shows what the model
// currently presents.
QString nameAt(const PresetListModel &model, int row)
{
    return model.data(model.index(row), PresetListModel::NameRole).toString();
}

} // namespace

TEST_F(PresetListModelTest, RowsFollowTheStoreAndEachPresetsOwnChanges)
{
    PresetStore &store = open();
    PresetListModel model(&store);
    // Rechecks the model's consistency whenever it signals a change and aborts the run on a
    // violation, so mistakes are found even where no expectation below looks.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 14);
    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first, PresetListModel::IdentifierRole).toString(), u"54616D62-6C65-4000-8000-000000000001");
    EXPECT_EQ(model.data(first, PresetListModel::SymbolNameRole).toString(), u"paperplane");
    EXPECT_TRUE(model.data(first, PresetListModel::ShowsInFinderMenuRole).toBool());
    EXPECT_TRUE(model.data(first, PresetListModel::IsFactoryRole).toBool());
    EXPECT_TRUE(model.data(first, PresetListModel::IsEditableRole).toBool());
    EXPECT_EQ(model.data(first, PresetListModel::FactoryBlurbRole).toString(), u"JPEG under 18 MB with location removed, in sRGB.");
    // The role carries the store's own pointer, not a copy, so identity can be compared directly.
    EXPECT_EQ(model.data(first, PresetListModel::PresetRole).value<Preset *>(), store.presets().first());
    EXPECT_EQ(model.roleNames().value(PresetListModel::FactoryBlurbRole), "factoryBlurb");

    QSignalSpy counted(&model, &PresetListModel::countChanged);
    store.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Mine"), QStringLiteral("star"), ConvertRecipe::defaultRecipe());
    // Fourteen factory presets plus one make 15, and the new preset takes the last row, 14.
    EXPECT_EQ(model.count(), 15);
    EXPECT_EQ(counted.size(), 1);
    EXPECT_EQ(nameAt(model, 14), u"Mine");

    store.move({14}, 0);
    EXPECT_EQ(nameAt(model, 0), u"Mine");

    // A flag change keeps the rows and only tells that their data changed.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    store.setShowsInFinderMenu(true, store.presets().first());
    EXPECT_EQ(reset.size(), 0);
    // At least one signal is asked for, not exactly one, as the store and the preset may each
    // cause an update.
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(model.data(model.index(0), PresetListModel::ShowsInFinderMenuRole).toBool());

    // Removes the preset moved to the top, which puts the first factory preset back in row 0 for
    // the language check below.
    store.deletePreset(store.presets().first());
    EXPECT_EQ(model.count(), 14);

    installUILanguage(QStringLiteral("fr"));
    // Lets pending events run before the rows are read, so that a language change delivered
    // through the event loop has taken effect.
    Tamble::Testing::processEvents();
    EXPECT_EQ(nameAt(model, 0), u"Photos par e-mail");
    EXPECT_EQ(model.data(model.index(0), PresetListModel::FactoryBlurbRole).toString(),
              u"JPEG de moins de 18 Mo, sans localisation, en sRGB.");
    installUILanguage(QStringLiteral("en"));
    Tamble::Testing::processEvents();
}

// Presets added or removed in one run change only their own rows: an import of thousands at the end
// of the list does not rebuild the rows a view shows, and a delete takes away only its row.
TEST_F(PresetListModelTest, PresetsAddedOrRemovedInOneRunChangeOnlyTheirRows)
{
    PresetStore &store = open();
    PresetListModel model(&store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<Preset *> many;
    for (int i = 0; i < 2000; ++i)
        many.append(new Preset(PresetIdentity::makeUserPresetID(), QStringLiteral("Imported %1").arg(i),
                               QStringLiteral("photo"), i, false, false, {}));
    // The 2000 presets serve only to produce the document. They can be deleted right after, since
    // the import reads nothing but these bytes.
    const QByteArray document = PresetTransfer::exportPresets(many).value();
    qDeleteAll(many);

    // One change to the store and the single run of rows it must report. Both first and last are
    // inclusive, as in Qt's row signals.
    struct Case
    {
        const char *what;
        std::function<void()> change;
        int first, last; // the rows inserted, or removed when `removed`
        bool removed;
    };
    // The cases share one store and depend on their order. Starting from 14 rows, the added preset
    // takes row 14; the import fills 15 to 2014, making 2015; the copy of row 2 lands right after
    // it in row 3, making 2016; deleting row 5 leaves 2015, so the last row is then 2014.
    const Case cases[] = {
        {"one added", [&] { store.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Mine"), QStringLiteral("star"),
                                      ConvertRecipe::defaultRecipe()); }, 14, 14, false},
        {"2000 imported", [&] { ASSERT_TRUE(Tamble::Testing::importBytes(store, document).has_value()); }, 15, 2014, false},
        {"a factory preset duplicated", [&] { store.duplicate(store.presets().at(2)); }, 3, 3, false},
        {"one deleted in the middle", [&] { store.deletePreset(store.presets().at(5)); }, 5, 5, true},
        {"the last deleted", [&] { store.deletePreset(store.presets().last()); }, 2014, 2014, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New spies for each case, so the counts cover this change alone.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        c.change();
        EXPECT_EQ(reset.size(), 0);
        QSignalSpy &moved = c.removed ? removed : inserted;
        // One signal for the whole run: 2000 imported presets must come as a single insertion, not
        // as 2000 of them. Its arguments are the parent, the first row and the last row, hence
        // positions 1 and 2.
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(moved.at(0).at(1).toInt(), c.first);
        EXPECT_EQ(moved.at(0).at(2).toInt(), c.last);
        EXPECT_EQ((c.removed ? inserted : removed).size(), 0);
        ASSERT_EQ(model.rowCount(), store.presets().size());
        // Right signals could still leave rows in the wrong order, so each row's preset is
        // compared with the store's own list.
        for (int row = 0; row < model.rowCount(); ++row)
            ASSERT_EQ(model.data(model.index(row), PresetListModel::PresetRole).value<Preset *>(), store.presets().at(row));
    }
}
