/*
 * Checks how saved presets and built-in format targets are offered as one list of entities and
 * looked up again. The expected lists are built from the store and from FormatTargets, so they
 * follow changes to either. Lookup is tried by identifier and by typed text, with attention to
 * order, unknown input and shared names.
 */
#include "queue/preset_entity.h"
#include "recipes/format_targets.h"
#include "recipes/input_kinds.h"
#include "store/preset_identity.h"
#include "store/store_test_support.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

class PresetQueryTest : public Tamble::Testing::StoreFixture
{
protected:
    void SetUp() override { open(); }
};

} // namespace

TEST_F(PresetQueryTest, SuggestsTheSavedPresetsThenEveryKindsFormatTargets)
{
    const QList<PresetEntity> suggested = PresetQuery::suggestedEntities(store());
    const QList<Preset *> saved = store().presets();
    // Without a saved preset the comparison below would no longer show that presets come before
    // targets.
    ASSERT_FALSE(saved.isEmpty());

    QList<PresetEntity> expected;
    for (const Preset *preset : saved)
        expected.append(PresetEntity(preset->id(), preset->name(), preset->symbolName(), std::nullopt));
    // The order of the kinds is part of the expectation, since the lists are compared element by
    // element.
    for (InputKind kind : {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio}) {
        for (const FormatTargetSpec &target : FormatTargets::targets(kind))
            expected.append(PresetEntity(target.id, target.name, target.symbolName, defaultPresetTitle(kind)));
    }
    EXPECT_EQ(suggested, expected);
}

TEST_F(PresetQueryTest, ResolvesIdentifiersInOrderAndNamesOnTheCommandLine)
{
    // The test indexes up to saved[3], so the opened store must hold at least four presets.
    const QList<Preset *> saved = store().presets();
    const QUuid pngTarget = FormatTargets::targets(InputKind::image).first().id;
    const QList<PresetEntity> found =
        PresetQuery::entities({pngTarget, QUuid::createUuid(), saved[1]->id(), saved[0]->id()}, store());
    // Four identifiers go in and three entities come out: the random one is dropped without
    // leaving a gap.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].id, pngTarget);
    // A kind title marks a format target; entities for saved presets have none.
    EXPECT_TRUE(found[0].kindTitle.has_value());
    EXPECT_EQ(found[1].id, saved[1]->id());
    EXPECT_EQ(found[2].id, saved[0]->id());

    const auto ids = [&](const QString &text) {
        QList<QUuid> out;
        for (const PresetEntity &entity : PresetQuery::matching(text, store()))
            out.append(entity.id);
        return out;
    };
    EXPECT_EQ(ids(saved[2]->name()), QList<QUuid>{saved[2]->id()});
    EXPECT_EQ(ids(PresetIdentity::text(saved[3]->id()).toLower()), QList<QUuid>{saved[3]->id()});
    // Text that merely begins with a preset's name does not match it.
    EXPECT_TRUE(ids(saved[2]->name().toUpper() + QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(ids(PresetIdentity::text(QUuid::createUuid())).isEmpty());

    // A name two targets share means both, never one picked in silence.
    QList<QUuid> gifs;
    for (InputKind kind : {InputKind::image, InputKind::video}) {
        for (const FormatTargetSpec &target : FormatTargets::targets(kind)) {
            if (target.name == QStringLiteral("GIF"))
                gifs.append(target.id);
        }
    }
    // Exactly one target of this name is expected for images and one for video, collected in that
    // order, which the lookup must keep.
    ASSERT_EQ(gifs.size(), 2);
    EXPECT_EQ(ids(QStringLiteral("GIF")), gifs);
}
