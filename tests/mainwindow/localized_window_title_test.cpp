/*
 * Checks that a window title taken from a localization key follows switches of the UI language.
 * Attaching a window sets its title at once; after that the language notifier's signal drives the
 * updates, and a signal without an actual switch leaves the title alone. Only the window attached
 * last is followed, and it may be destroyed while the titler lives on.
 */
#include "mainwindow/localized_window_title.h"
#include "platform/localization.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWindow>

using namespace Tamble;

namespace {

// Asks for the text in a named language, whichever one is installed, so it can serve as the
// expected value. A missing text becomes an empty string.
QString title(const char *language)
{
    return TambleLocalizedBundle::localizedString(QStringLiteral("main.group.images"), QString::fromLatin1(language))
        .value_or(QString());
}

class LocalizedWindowTitleTest : public ::testing::Test
{
protected:
    // The installed language outlives a single test, so English is put back and pending events are
    // processed before the next one starts.
    void TearDown() override
    {
        installUILanguage(QStringLiteral("en"));
        Testing::processEvents();
    }
};

} // namespace

TEST_F(LocalizedWindowTitleTest, ALanguageSwitchRetitlesTheWindowAndOtherChangesLeaveItAlone)
{
    // A key whose text differs between the languages (the window title itself is the same in all).
    ASSERT_NE(title("en"), title("de"));
    QWindow window;
    LocalizedWindowTitle titler(QStringLiteral("main.group.images"));
    titler.attach(&window);
    EXPECT_EQ(window.title(), title("en"));

    // A change that is no language switch does not set the title again.
    window.setTitle(QStringLiteral("kept"));
    Q_EMIT LanguageNotifier::shared().languageDidChange();
    EXPECT_EQ(window.title(), QStringLiteral("kept"));

    // The spy has to exist before the switch, since it counts only signals sent after its
    // creation.
    QSignalSpy announced(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);
    installUILanguage(QStringLiteral("de"));
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() > 0; }));
    EXPECT_EQ(window.title(), title("de"));
}

TEST_F(LocalizedWindowTitleTest, TheTitleMovesWithItsWindowAndForgetsAClosedOne)
{
    LocalizedWindowTitle titler(QStringLiteral("main.group.images"));
    QWindow first;
    auto second = std::make_unique<QWindow>();
    titler.attach(&first);
    titler.attach(second.get());
    // Set after the titler has moved on, so a later write to the first window would show.
    first.setTitle(QStringLiteral("left behind"));
    ASSERT_NE(title("en"), title("de"));

    QSignalSpy announced(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);
    installUILanguage(QStringLiteral("de"));
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() > 0; }));
    EXPECT_EQ(second->title(), title("de"));
    EXPECT_EQ(first.title(), QStringLiteral("left behind"));

    second.reset();
    installUILanguage(QStringLiteral("ja"));
    // The spy has already counted the switch to German, so the second one needs a count above one.
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() > 1; }));
    EXPECT_EQ(titler.window(), nullptr);
    // The new language is recorded as applied even with no window left to retitle.
    EXPECT_EQ(titler.applied(), QStringLiteral("ja"));
}
