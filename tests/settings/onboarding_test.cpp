/*
 * Drives the onboarding window with clicks and key presses on items found by object name, and
 * checks the preset model behind its last step. The window fixture opens a store, builds the
 * preferences and the preset model, and hands them to one shared presenter, which must be released
 * before they go. Its tests present the window first, step through it, and wait wherever the
 * interface may catch up later. The remaining tests need no window: one checks the rules for kinds
 * and columns, the other how a store's presets are grouped.
 */
#include "settings/onboarding_presets.h"
#include "settings/onboarding_window_presenter.h"

#include "app/app_preferences.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "recipes/convert_recipe.h"
#include "settings/permissions_model.h"
#include "settings/settings_kit.h"
#include "store/preset.h"
#include "store/store_test_support.h"
#include "support/test_support.h"
#include "permission_monitoring.h"
#include "window_driver.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QUuid>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::SettingsTesting;
using Tamble::Testing::waitUntil;

namespace {

// Asks Qt's accessibility layer instead of reading a property, so it checks what a screen reader
// would be told. A null item, or one without an accessible interface, gives an empty string.
QString spokenName(QQuickItem *item)
{
    QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The switches' object names and the ids passed to setShows() use this form. QUuid writes lower
// case by itself, so without the conversion the lookups would not match.
QString upperID(const Preset *preset)
{
    return preset->id().toString(QUuid::WithoutBraces).toUpper();
}

// The onboarding window over a preset store of its own.
class Onboarding : public Testing::StoreFixture
{
protected:
    void SetUp() override
    {
        // The store comes first because the preset model is built on a reference to it.
        PresetStore &presets = open();
        m_preferences = std::make_unique<AppPreferences>(defaults());
        m_presets = std::make_unique<OnboardingPresets>(presets);
        SettingsKit::install(m_engine);
        // The presenter gets plain pointers while the fixture keeps ownership, so these objects
        // must live until release() in TearDown().
        presenter().setContext({&m_engine, m_preferences.get(), &defaults(), m_presets.get()});
    }
    void TearDown() override
    {
        // The presenter is shared and outlives the test, so it lets go first. The preset model
        // goes next, before the base class takes down the store it refers to.
        presenter().release();
        m_presets.reset();
        StoreFixture::TearDown();
    }

    static OnboardingWindowPresenter &presenter() { return OnboardingWindowPresenter::shared(); }
    QWindow *window() const { return presenter().window(); }
    QQuickItem *item(const QString &name) const { return findItem(window(), name); }
    // Reads the step from the flow item without a null check, so the window must be open.
    int step() const { return item(QStringLiteral("onboarding.flow"))->property("step").toInt(); }
    // A failed assertion in this helper returns from the helper alone. The calling test records
    // the failure and carries on.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        clickItem(window(), target);
    }
    void present()
    {
        presenter().present();
        ASSERT_TRUE(window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    // False also when the key is absent, so this cannot tell a missing value from a stored false.
    bool completed() { return defaults().boolValue(QString::fromLatin1(kOnboardingCompletedKey), false); }

    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<OnboardingPresets> m_presets;
    QQmlEngine m_engine;
};

TEST_F(Onboarding, StepsGoForwardAndBackAndFinishingRecordsCompletion)
{
    present();
    // Kept to show later that presenting again reuses this window.
    QWindow *first = window();
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(first->minimumSize(), QSize(560, 480));
    EXPECT_EQ(first->maximumSize(), QSize(560, 480));
    // Both spies must exist before the clicks, as they count signals from their creation on.
    QSignalSpy completions(&presenter(), &OnboardingWindowPresenter::completed);
    QSignalSpy quits(&presenter(), &OnboardingWindowPresenter::quitRequested);

    const char *steps[] = {"onboarding.step.welcome", "onboarding.step.preferences", "onboarding.step.permissions",
                           "onboarding.step.presets"};
    EXPECT_FALSE(item(QStringLiteral("onboarding.back"))->isVisible()) << "no way back from the first step";
    EXPECT_EQ(spokenName(item(QStringLiteral("onboarding.steps"))), QStringLiteral("Step 1 of 4"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(waitUntil([&] { return item(QString::fromLatin1(steps[i])) != nullptr; })) << steps[i];
        EXPECT_EQ(step(), i);
        // Three clicks lead through four steps; the last one has no next button to click.
        if (i < 3)
            click(QStringLiteral("onboarding.next"));
    }
    // On the last step the next button is absent altogether, whereas the back button on the first
    // step exists but is hidden.
    EXPECT_FALSE(item(QStringLiteral("onboarding.next")));
    QQuickItem *finish = item(QStringLiteral("onboarding.finish"));
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->property("text").toString(), QStringLiteral("Get Started"));
    EXPECT_EQ(spokenName(item(QStringLiteral("onboarding.steps"))), QStringLiteral("Step 4 of 4"));

    // Back twice, and presenting again keeps the step of the open window.
    click(QStringLiteral("onboarding.back"));
    click(QStringLiteral("onboarding.back"));
    // Two steps back from index 3.
    EXPECT_EQ(step(), 1);
    ASSERT_TRUE(item(QStringLiteral("onboarding.preferences.themePicker"))) << "the appearance card under its own prefix";
    presenter().present();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(step(), 1);

    // Return moves on like the next button when no button has the focus (a focused button takes
    // Return itself, and Back has it after the clicks above).
    item(QStringLiteral("onboarding.flow"))->forceActiveFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(step(), 2);
    click(QStringLiteral("onboarding.next"));
    // Reaching the last step is not enough: completion is recorded when the finish button is
    // clicked.
    EXPECT_FALSE(completed());
    click(QStringLiteral("onboarding.finish"));
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_TRUE(completed());
    EXPECT_EQ(completions.size(), 1);
    EXPECT_TRUE(quits.isEmpty()) << "a finished onboarding closes without quitting";
}

TEST_F(Onboarding, ClosingTheWindowUnfinishedQuitsAndRecordsNothing)
{
    present();
    QSignalSpy quits(&presenter(), &OnboardingWindowPresenter::quitRequested);
    click(QStringLiteral("onboarding.next"));
    window()->close();
    ASSERT_TRUE(waitUntil([&] { return window() == nullptr; }));
    EXPECT_EQ(quits.size(), 1);
    // Checks for the key itself, since completed() would also report false if a false had been
    // written.
    EXPECT_FALSE(defaults().contains(QString::fromLatin1(kOnboardingCompletedKey)));

    // A fresh window starts over at the first step.
    present();
    EXPECT_EQ(step(), 0);
}

TEST_F(Onboarding, ThePermissionsStepMonitorsOnlyWhileItIsShown)
{
    present();
    click(QStringLiteral("onboarding.next"));
    click(QStringLiteral("onboarding.next"));
    // This model is shared and outlives the step, so leaving the step has to end the monitoring
    // explicitly.
    PermissionsModel &permissions = PermissionsModel::shared();
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboarding.permissions.fileAccess")) != nullptr; }));
    EXPECT_TRUE(refreshesOnActivation(permissions));
    EXPECT_TRUE(item(QStringLiteral("onboarding.permissions.notifications")));
    EXPECT_TRUE(item(QStringLiteral("onboarding.permissions.finderExtension")));
    click(QStringLiteral("onboarding.back"));
    // Waits because the monitoring may end a little after the click.
    EXPECT_TRUE(waitUntil([&] { return !refreshesOnActivation(permissions); }));
}

TEST_F(Onboarding, ThePresetsStepPicksPresetsForTheMenuUpToTheLimit)
{
    // Nine presets to choose from, none chosen.
    PresetStore &presets = store();
    // Clears the presets that the opened store already has, so that the count starts at 0 of 8.
    for (Preset *preset : presets.presets())
        presets.setShowsInFinderMenu(false, preset);
    // Tops the store up to nine, one more than the limit. The current size goes into the name, so
    // each added preset gets a different number.
    while (presets.presets().size() < 9)
        presets.add(QUuid::createUuid(), QStringLiteral("Mine %1").arg(presets.presets().size()), QStringLiteral("photo"),
                    ConvertRecipe::defaultRecipe());
    present();
    for (int i = 0; i < 3; ++i)
        click(QStringLiteral("onboarding.next"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboarding.step.presets")) != nullptr; }));
    QQuickItem *count = item(QStringLiteral("onboarding.presets.count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("0/8"));

    // A copy of the list, so an index keeps meaning the same preset throughout the test.
    const QList<Preset *> all = presets.presets();
    const auto toggle = [&](Preset *preset) {
        return item(QStringLiteral("onboarding.presets.toggle.") + upperID(preset));
    };
    // The eighth switch is remembered before any choice is made. Finding the same item after eight
    // choices shows that the list was not rebuilt.
    QQuickItem *first = toggle(all.at(7));
    for (int i = 0; i < 8; ++i) {
        QQuickItem *control = toggle(all.at(i));
        ASSERT_TRUE(control) << i;
        // The list may scroll: the switch is driven directly.
        control->setProperty("checked", true);
        // Setting the property from code does not emit this signal, which Qt Quick keeps for the
        // user's own toggling, so it is invoked by hand.
        QMetaObject::invokeMethod(control, "toggled");
        ASSERT_TRUE(waitUntil([&] { return all.at(i)->showsInFinderMenu(); })) << i;
    }
    EXPECT_EQ(presets.finderMenuCount(), 8);
    EXPECT_EQ(toggle(all.at(7)), first) << "a choice does not rebuild the list under the pointer";
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboarding.presets.count"))->property("text") == QStringLiteral("8/8"); }));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboarding.presets.full"))->isVisible(); }));
    // The ninth is disabled; the chosen stay enabled so they can be turned off.
    EXPECT_FALSE(toggle(all.at(8))->isEnabled());
    EXPECT_TRUE(toggle(all.at(0))->isEnabled());

    // A refused ninth through the model changes nothing.
    EXPECT_FALSE(m_presets->setShows(upperID(all.at(8)), true));
    EXPECT_FALSE(all.at(8)->showsInFinderMenu());
    // Turning one off leaves seven, which makes room and enables the ninth again.
    EXPECT_TRUE(m_presets->setShows(upperID(all.at(0)), false));
    // The switch is looked up anew on each pass and checked for null, so the wait holds even if
    // the item is missing for a moment.
    ASSERT_TRUE(waitUntil([&] { return toggle(all.at(8)) && toggle(all.at(8))->isEnabled(); }));
    EXPECT_FALSE(item(QStringLiteral("onboarding.presets.full"))->isVisible());
}

// Too many presets for two columns: one scrolling column, each group's header pinned to its top
// while the group's presets scroll under it.
TEST_F(Onboarding, TheOneColumnOfManyPresetsKeepsTheGroupsHeaderPinnedAtItsTop)
{
    PresetStore &presets = store();
    while (presets.presets().size() < 40)
        presets.add(QUuid::createUuid(), QStringLiteral("Mine %1").arg(presets.presets().size()), QStringLiteral("photo"),
                    ConvertRecipe::defaultRecipe());
    present();
    for (int i = 0; i < 3; ++i)
        click(QStringLiteral("onboarding.next"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("onboarding.step.presets")) != nullptr; }));
    QQuickItem *list = item(QStringLiteral("onboarding.presets.scroll"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); })) << "forty presets take one scrolling column";
    const QVariantMap first = m_presets->groups().first().toMap();
    // Makes sure the group is long enough for the scroll below: with more than 20 presets, 15
    // units a row already cover 300.
    ASSERT_GT(first.value(QStringLiteral("presets")).toList().size(), 20);
    const QString name = QStringLiteral("onboarding.presets.header.") + first.value(QStringLiteral("title")).toString();
    // Measured in scene coordinates, which do not move with the list's content, so the same value
    // serves before and after scrolling.
    const qreal top = list->mapToScene(QPointF(0, 0)).y();
    // The header standing at the list's top, where the list shows one.
    const auto headerAtTop = [&] {
        // A std::function because the search calls itself for the children. It walks the whole
        // tree and accepts any match, as more than one item could carry the header's name.
        std::function<bool(QQuickItem *)> search = [&](QQuickItem *node) {
            if (node->objectName() == name && node->isVisible() && node->mapToScene(QPointF(0, 0)).y() == top)
                return true;
            // childItems() returns a new list on each call, so one copy is kept for both iterators
            // to belong to the same list.
            const QList<QQuickItem *> children = node->childItems();
            return std::any_of(children.cbegin(), children.cend(), search);
        };
        return search(list);
    };
    EXPECT_TRUE(headerAtTop());

    // Scrolled into the middle of the group: the header stays, its presets pass under it.
    list->setProperty("contentY", 300);
    // Lets the window finish its layout before positions are read.
    settle(window());
    EXPECT_TRUE(headerAtTop()) << "the group's header is pinned";
    // If the list had jumped back to its start, the header would stand at the top without being
    // pinned, so the offset is checked as well.
    EXPECT_EQ(list->property("contentY").toReal(), 300);
}

TEST(OnboardingPresetsTest, ListKindsAndColumnSplits)
{
    using K = InputKind;
    const struct
    {
        // In these cases the kind that comes first in the order image, PDF, video, audio wins, and
        // an empty set counts as image.
        QSet<K> appliesTo;
        K kind;
    } kinds[] = {{{K::image, K::pdf}, K::image}, {{K::pdf, K::video}, K::pdf}, {{K::pdf}, K::pdf},
                 {{K::video, K::audio}, K::video}, {{K::audio}, K::audio}, {{K::image}, K::image}, {{}, K::image}};
    for (const auto &c : kinds)
        EXPECT_EQ(OnboardingPresets::listKind(c.appliesTo), c.kind) << name(c.kind).toStdString();

    const struct
    {
        // Presets per group, in display order. The expected value is how many leading groups go
        // left, here the fewest that hold at least half of the presets. For {4, 1, 2} half is 3.5,
        // so the first group is enough. For {1, 6} one preset falls short of 3.5, so both groups
        // go left.
        QList<qsizetype> counts;
        qsizetype left;
    } splits[] = {{{4, 1, 2}, 1}, {{1, 1, 1, 1}, 2}, {{6}, 1}, {{1, 6}, 2}, {{3, 3, 3, 3}, 2}, {{}, 0}};
    for (const auto &c : splits)
        EXPECT_EQ(OnboardingPresets::leftColumnSize(c.counts), c.left) << c.counts.size();
}

class OnboardingPresetsStore : public Testing::StoreFixture
{
};

TEST_F(OnboardingPresetsStore, GroupsFollowTheKindOrderAndLeaveEmptyKindsOut)
{
    PresetStore &presets = open();
    // Removes whatever the opened store already contains, so that the layout below consists of
    // this test's presets alone.
    while (!presets.presets().isEmpty())
        presets.deletePreset(presets.presets().last());
    ConvertRecipe audio = ConvertRecipe::defaultRecipe();
    audio.appliesTo = {InputKind::audio};
    ConvertRecipe merge = ConvertRecipe::defaultRecipe();
    // Applies to two kinds but must be listed once, under image.
    merge.appliesTo = {InputKind::image, InputKind::pdf};
    // Added first and still expected last, which shows that groups follow the kind order and not
    // the order of adding.
    presets.add(QUuid::createUuid(), QStringLiteral("Sound"), QStringLiteral("music.note"), audio);
    presets.add(QUuid::createUuid(), QStringLiteral("Album"), QStringLiteral("doc"), merge);
    Preset *broken = presets.add(QUuid::createUuid(), QStringLiteral("Broken"), QStringLiteral("photo"), ConvertRecipe::defaultRecipe()).value();
    // A recipe that cannot be read must not drop the preset from the list: it is expected under
    // image.
    broken->setRecipeRaw("not a recipe");

    OnboardingPresets model(presets);
    QStringList layout;
    for (const QVariant &group : model.groups()) {
        const QVariantMap map = group.toMap();
        QStringList names;
        for (const QVariant &row : map.value(QStringLiteral("presets")).toList())
            names << row.toMap().value(QStringLiteral("name")).toString();
        // Flattens each group to its kind and preset names, such as "image:Album,Broken", so one
        // comparison covers the groups, their order and their contents.
        layout << map.value(QStringLiteral("kind")).toString() + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
    EXPECT_EQ(layout, (QStringList{QStringLiteral("image:Album,Broken"), QStringLiteral("audio:Sound")}));
    // The groups hold two presets and one. Two already reach half of three, so one group goes to
    // each side.
    EXPECT_EQ(model.leftGroups().size(), 1);
    EXPECT_EQ(model.rightGroups().size(), 1);
    // A user preset's tooltip is its recipe's summary.
    const QVariantMap album = model.groups().first().toMap().value(QStringLiteral("presets")).toList().first().toMap();
    EXPECT_FALSE(album.value(QStringLiteral("tooltip")).toString().isEmpty());
}

} // namespace
