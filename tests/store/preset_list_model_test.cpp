#include "store_test_support.h"

#include "platform/localization.h"
#include "store/preset_identity.h"
#include "store/preset_list_model.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

class PresetListModelTest : public Tamble::Testing::StoreFixture
{
};

QString nameAt(const PresetListModel &model, int row)
{
    return model.data(model.index(row), PresetListModel::NameRole).toString();
}

} // namespace

TEST_F(PresetListModelTest, RowsFollowTheStoreAndEachPresetsOwnChanges)
{
    PresetStore &store = open();
    PresetListModel model(&store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 14);
    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first, PresetListModel::IdentifierRole).toString(), u"54616D62-6C65-4000-8000-000000000001");
    EXPECT_EQ(model.data(first, PresetListModel::SymbolNameRole).toString(), u"paperplane");
    EXPECT_TRUE(model.data(first, PresetListModel::ShowsInFinderMenuRole).toBool());
    EXPECT_TRUE(model.data(first, PresetListModel::IsFactoryRole).toBool());
    EXPECT_TRUE(model.data(first, PresetListModel::IsEditableRole).toBool());
    EXPECT_EQ(model.data(first, PresetListModel::FactoryBlurbRole).toString(), u"JPEG under 18 MB with location removed, in sRGB.");
    EXPECT_EQ(model.data(first, PresetListModel::PresetRole).value<Preset *>(), store.presets().first());
    EXPECT_EQ(model.roleNames().value(PresetListModel::FactoryBlurbRole), "factoryBlurb");

    QSignalSpy counted(&model, &PresetListModel::countChanged);
    store.add(PresetIdentity::makeUserPresetID(), QStringLiteral("Mine"), QStringLiteral("star"), ConvertRecipe::defaultRecipe());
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
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(model.data(model.index(0), PresetListModel::ShowsInFinderMenuRole).toBool());

    store.deletePreset(store.presets().first());
    EXPECT_EQ(model.count(), 14);

    installUILanguage(QStringLiteral("fr"));
    Tamble::Testing::processEvents();
    EXPECT_EQ(nameAt(model, 0), u"Photos par e-mail");
    EXPECT_EQ(model.data(model.index(0), PresetListModel::FactoryBlurbRole).toString(),
              u"JPEG de moins de 18 Mo, sans localisation, en sRGB.");
    installUILanguage(QStringLiteral("en"));
    Tamble::Testing::processEvents();
}
