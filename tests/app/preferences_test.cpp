/*
 * Checks that the preferences object reads and writes its five settings through a key-value store
 * kept in a file. Each test puts a store on a file in a temporary directory of its own, builds the
 * preferences over it, and compares what the getters return with what the store holds. The
 * appearance also reaches a shared applier that outlives a single test, so tests that change it
 * must leave it on automatic.
 */
#include "app/app_preferences.h"
#include "app/appearance.h"
#include "platform/user_defaults.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

class Preferences : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no store is opened on a path
    // that does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file() const { return m_dir.filePath(QStringLiteral("tamble.conf")); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Preferences, AnEmptyStoreReadsTheDefaults)
{
    UserDefaults defaults(file());
    AppPreferences preferences(defaults);
    EXPECT_EQ(preferences.language(), QStringLiteral("system"));
    EXPECT_EQ(preferences.appearanceRaw(), QStringLiteral("auto"));
    EXPECT_TRUE(preferences.revealAfterConvert());
    EXPECT_FALSE(preferences.showWindowOnDrop());
    EXPECT_TRUE(preferences.notifyWhenFinished());
}

TEST_F(Preferences, EveryFieldRoundTripsThroughTheTambleKeys)
{
    {
        UserDefaults defaults(file());
        AppPreferences preferences(defaults);
        // Each value differs from its default, so a setter that stored nothing would show up when
        // the file is read again.
        preferences.setLanguage(QStringLiteral("tr"));
        preferences.setAppearanceRaw(QStringLiteral("light"));
        preferences.setRevealAfterConvert(false);
        preferences.setShowWindowOnDrop(true);
        preferences.setNotifyWhenFinished(false);
        defaults.sync();
    }
    // A second store on the same path, read by raw key first: this pins the key names, such as
    // tamble.uiLanguage for the language, which a round trip through the getters alone would not.
    UserDefaults reread(file());
    EXPECT_EQ(reread.stringValue(QStringLiteral("tamble.uiLanguage")), QStringLiteral("tr"));
    EXPECT_EQ(reread.stringValue(QStringLiteral("tamble.appearance")), QStringLiteral("light"));
    EXPECT_EQ(reread.boolValue(QStringLiteral("tamble.revealAfterConvert")), false);
    EXPECT_EQ(reread.boolValue(QStringLiteral("tamble.showWindowOnDrop")), true);
    EXPECT_EQ(reread.boolValue(QStringLiteral("tamble.notifyWhenFinished")), false);
    AppPreferences preferences(reread);
    EXPECT_EQ(preferences.language(), QStringLiteral("tr"));
    EXPECT_EQ(preferences.appearanceRaw(), QStringLiteral("light"));
    EXPECT_FALSE(preferences.revealAfterConvert());
    EXPECT_TRUE(preferences.showWindowOnDrop());
    EXPECT_FALSE(preferences.notifyWhenFinished());
    // Setting "light" above also changed the shared applier, which later tests in this process
    // would inherit.
    AppearanceApplier::shared().apply(AppearanceMode::automatic);
}

TEST_F(Preferences, ABooleanKeyHoldingAWordReadsAsItsDefault)
{
    UserDefaults defaults(file());
    // The expected defaults are true, false and true, so reading every unparsable word as one
    // fixed value would fail.
    for (const char *key : {"tamble.revealAfterConvert", "tamble.showWindowOnDrop", "tamble.notifyWhenFinished"})
        defaults.set(QString::fromLatin1(key), QStringLiteral("sometimes"));
    AppPreferences preferences(defaults);
    EXPECT_TRUE(preferences.revealAfterConvert());
    EXPECT_FALSE(preferences.showWindowOnDrop());
    EXPECT_TRUE(preferences.notifyWhenFinished());
}

TEST_F(Preferences, BooleansAreWrittenEveryTimeTextsAndTheAppearanceOnlyWhenTheyChange)
{
    UserDefaults defaults(file());
    AppPreferences preferences(defaults);
    QSignalSpy written(&defaults, &UserDefaults::changed);
    preferences.setRevealAfterConvert(true);
    EXPECT_EQ(written.count(), 1) << "an unchanged Boolean is still written";
    preferences.setLanguage(QStringLiteral("system"));
    EXPECT_EQ(written.count(), 1);

    // Applied before the spy exists, so it is not counted, and the look read next is the one
    // automatic gives on this desktop.
    AppearanceApplier::shared().apply(AppearanceMode::automatic);
    const bool desktopLook = AppearanceApplier::shared().isDark();
    QSignalSpy applied(&AppearanceApplier::shared(), &AppearanceApplier::applied);
    preferences.setAppearanceRaw(QStringLiteral("dark"));
    EXPECT_EQ(written.count(), 2);
    ASSERT_EQ(applied.count(), 1) << "a new appearance applies at once";
    EXPECT_TRUE(AppearanceApplier::shared().isDark());
    preferences.setAppearanceRaw(QStringLiteral("dark"));
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(applied.count(), 1);

    // An unknown appearance is stored as it is and applies as automatic.
    preferences.setAppearanceRaw(QStringLiteral("sepia"));
    // Going from "dark" to "sepia" is a change, so it is applied once more, taking that count from
    // 1 to 2.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("tamble.appearance")), QStringLiteral("sepia"));
    EXPECT_EQ(appearanceModeFromName(QStringLiteral("sepia")), AppearanceMode::automatic);
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(AppearanceApplier::shared().isDark(), desktopLook) << "the desktop's look again";
}
