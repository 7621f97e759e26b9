// The review prompt: when it is tried, what it records in the kit, and its window's form.
#include "kit/kit_test_support.h"
#include "kit/review_prompt.h"
#include "kit/telemetry.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "settings/review_prompt_coordinator.h"
#include "settings/review_prompt_form.h"
#include "support/test_support.h"
#include "ui/quick_harness.h"

#include <QQuickItem>
#include <QTest>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using LarkmoorKit::Testing::TestHttpServer;
using Tamble::Testing::waitUntil;

namespace {

const QByteArray kReviews = "/api/reviews/app";
// The prompt's clock stands still at this moment, so the time since first use is the same however
// long a test runs.
const QDateTime kPromptNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The kit's review prompt over a private defaults file and a local service, used long enough
// (20 days, 10 days of use) for the policy to ask, unless a test says otherwise.
struct KitPrompt
{
    // The order of the members matters. defaults takes its path from dir, and prompt holds
    // pointers to defaults and telemetry, so it comes last and its reference here is released
    // first.
    QTemporaryDir dir;
    TestHttpServer server;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    // The prompt reads this through a callback, so a test can still change it after construction.
    LarkmoorKit::RemoteConfig::ReviewPrompt settings;
    LarkmoorKit::Telemetry telemetry{[] { return LarkmoorKit::RemoteConfig::Payload(); },
                                     [](const QString &) { return QStringLiteral("id-7"); }};
    std::shared_ptr<LarkmoorKit::ReviewPrompt> prompt;

    // The callbacks handed to the prompt capture this, so the object has to stay where it was
    // built.
    KitPrompt()
    {
        server.route("/api/telemetry", TestHttpServer::Reply(200));
        telemetry.configure(LarkmoorKit::Testing::testConfig(server.baseUrl()));
        prompt = std::make_shared<LarkmoorKit::ReviewPrompt>(LarkmoorKit::ReviewPrompt::Environment{
            QStringLiteral("tamble"), server.baseUrl(),
            LarkmoorKit::HTTPClient(LarkmoorKit::Testing::testConfig(server.baseUrl())), &defaults, QTimeZone::utc(),
            [] { return kPromptNow; }, [this] { return settings; }, [] { return QStringLiteral("id-7"); }, &telemetry});
        // First use is stored as seconds since the epoch in a double: 20 days before the fixed
        // clock is 12 May 2026, 12:00 UTC.
        defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt"),
                     double(kPromptNow.addDays(-20).toSecsSinceEpoch()));
        defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.useDays"), 10);
    }

    qint64 presentations() const
    {
        // A key that was never written counts as no presentation.
        return defaults.integerValue(QStringLiteral("larkmoorkit.reviewPrompt.presentations")).value_or(0);
    }
};

// A coordinator over the kit prompt that counts the windows it asks for and closes.
struct Coordinated
{
    KitPrompt kit;
    bool ready = true;
    int attempts = 0; // every attempt starts by asking whether the application is ready
    int shows = 0;
    int closes = 0;
    // Declared last so that it is destroyed first, while the counters and the kit its callbacks
    // use still exist.
    ReviewPromptCoordinator coordinator{{[this] { ++attempts; return ready; }, [this] { return kit.prompt; },
                                         [this] { ++shows; }, [this] { ++closes; }}};
};

} // namespace

TEST(ReviewPromptCoordinator, AnAttemptShowsThePromptOnlyWhenTheApplicationIsReadyAndThePolicyAgrees)
{
    const struct
    {
        const char *what;
        bool ready;
        bool enabled;
        bool shown;
    } cases[] = {
        {"ready, the policy agrees", true, true, true},
        {"onboarding not completed", false, true, false},
        {"the policy says no", true, false, false},
    };
    for (const auto &c : cases) {
        // Each row gets its own defaults file and counters, so a presentation recorded in one row
        // cannot sway the policy in the next.
        Coordinated f;
        f.ready = c.ready;
        f.kit.settings.enabled = c.enabled;
        f.coordinator.schedule(std::chrono::milliseconds(0));
        // Waits for the attempt and not for a window, since two of the three rows never show one.
        ASSERT_TRUE(waitUntil([&] { return f.attempts == 1; })) << c.what;
        EXPECT_EQ(f.shows, c.shown ? 1 : 0) << c.what;
        EXPECT_EQ(f.kit.presentations(), c.shown ? 1 : 0) << c.what << ": a presentation is recorded when it shows";
    }

    Coordinated noKit;
    // ready is still true here, so only the missing prompt can hold the window back.
    noKit.kit.prompt.reset();
    noKit.coordinator.attempt();
    EXPECT_EQ(noKit.shows, 0);
}

TEST(ReviewPromptCoordinator, ALaterScheduleReplacesThePendingAttemptAndCancelDropsIt)
{
    Coordinated f;
    f.coordinator.schedule(std::chrono::milliseconds(100));
    // The shorter delay takes the place of the 100 ms one; were both kept, attempts would reach 2
    // by the end.
    f.coordinator.schedule(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return f.shows == 1; }));
    EXPECT_EQ(f.kit.presentations(), 1);

    f.coordinator.schedule(std::chrono::milliseconds(100));
    f.coordinator.cancel();
    EXPECT_EQ(f.closes, 1) << "an open prompt closes";
    // Past both first delays: the replaced attempt and the cancelled one never ran.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(f.attempts, 1) << "the first attempt went with its replacement, the last with the cancel";
    EXPECT_EQ(f.shows, 1);
}

TEST(ReviewPromptForm, KeepsItsTextsWithinTheirLimitsInWholeCharacters)
{
    ReviewPromptForm form([] { return nullptr; });
    form.setComment(QString(3000, QLatin1Char('x')));
    EXPECT_EQ(form.comment().size(), 2000);
    form.setName(QString(61, QLatin1Char('n')));
    EXPECT_EQ(form.name(), QString(60, QLatin1Char('n')));
    // A family emoji is one character of several code points; an accented letter may be two.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The accented e is two code points but the 60th character, so it stays whole and the family,
    // as the 61st, is dropped whole.
    form.setName(QString(59, QLatin1Char('n')) + QStringLiteral("e\u0301") + family);
    EXPECT_EQ(form.name(), QString(59, QLatin1Char('n')) + QStringLiteral("e\u0301"));
    // The family takes 8 UTF-16 units, so this name has 66 units yet only 59 characters, and
    // nothing is cut.
    form.setName(QString(58, QLatin1Char('n')) + family);
    EXPECT_EQ(form.name(), QString(58, QLatin1Char('n')) + family);

    EXPECT_FALSE(form.canSend()) << "no rating yet";
    form.send();
    EXPECT_FALSE(form.isSending());
    form.setRating(3);
    EXPECT_TRUE(form.canSend());
    // The rating alone makes canSend true; the null prompt is found only when sending.
    form.send();
    EXPECT_FALSE(form.isSending()) << "without the kit's prompt nothing is sent";
}

TEST(ReviewPromptForm, AFailedSubmissionSaysSoAndASecondOneThanks)
{
    KitPrompt kit;
    // The replies are used in order: the first submission gets the 500, the second the 201.
    kit.server.route(kReviews, {TestHttpServer::Reply(500), TestHttpServer::Reply(201)});
    // The language is set for the whole process. It has to be German while the form sends, for the
    // locale in the request, and is put back afterwards.
    installUILanguage(QStringLiteral("de"));
    ReviewPromptForm form([&] { return kit.prompt; });
    form.setRating(4);
    form.setComment(QStringLiteral(" Fast and tidy \n"));
    form.setName(QStringLiteral("Ada"));

    form.send();
    EXPECT_TRUE(form.isSending());
    EXPECT_FALSE(form.canSend()) << "one submission at a time";
    ASSERT_TRUE(waitUntil([&] { return !form.isSending(); }));
    EXPECT_TRUE(form.failed());
    EXPECT_EQ(form.step(), QStringLiteral("form"));
    EXPECT_EQ(form.comment(), QStringLiteral(" Fast and tidy \n")) << "the form keeps its values";

    form.send();
    // A new submission clears the earlier failure at once, before its answer is in.
    EXPECT_FALSE(form.failed());
    ASSERT_TRUE(waitUntil([&] { return !form.isSending(); }));
    installUILanguage(QStringLiteral("en"));
    EXPECT_FALSE(form.failed());
    EXPECT_EQ(form.step(), QStringLiteral("thanks"));
    ASSERT_EQ(kit.server.requests(kReviews).size(), 2);
    // The comment was trimmed for the request only; the form itself kept the spaces and the line
    // break.
    EXPECT_EQ(kit.server.requests(kReviews).last().json(),
              (QJsonObject{{QStringLiteral("slug"), QStringLiteral("tamble")},
                           {QStringLiteral("installId"), QStringLiteral("id-7")},
                           {QStringLiteral("rating"), 4},
                           {QStringLiteral("locale"), QStringLiteral("de")},
                           {QStringLiteral("body"), QStringLiteral("Fast and tidy")},
                           {QStringLiteral("authorName"), QStringLiteral("Ada")}}));
    EXPECT_TRUE(kit.prompt->loadUsage().completed);
    // The usage set up by KitPrompt would otherwise let the policy ask, so the no comes from the
    // completed review.
    EXPECT_FALSE(kit.prompt->shouldPrompt()) << "a completed review is never asked for again";
}

TEST(ReviewPromptWindow, TheWindowTakesARatingAndSendsIt)
{
    KitPrompt kit;
    kit.server.route(kReviews, TestHttpServer::Reply(200));
    bool ready = false;
    // Both callbacks hold locals by reference, so kit and ready are declared before the controller
    // and outlive it.
    ReviewPromptWindowController controller([&] { return kit.prompt; }, [&] { return ready; });
    controller.show();
    EXPECT_EQ(controller.window(), nullptr) << "not before onboarding is completed";

    ready = true;
    controller.show();
    QQuickWindow *window = controller.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(420, 510));
    EXPECT_EQ(window->title(), localized("review_prompt.window_title"));
    // Captures window by reference, so once window is reassigned the same lambda searches the new
    // one. It returns null when no item has the name.
    auto find = [&](const char *name) -> QQuickItem * {
        for (QQuickItem *item : Testing::descendants(window->contentItem())) {
            if (item->objectName() == QLatin1String(name))
                return item;
        }
        return nullptr;
    };
    // Every star has its own item called glyph, so the search starts at the star and not at the
    // window. Without a glyph the result is empty and matches no expected name.
    auto glyphOf = [&](const char *star) {
        for (QQuickItem *item : Testing::descendants(find(star))) {
            if (item->objectName() == QLatin1String("glyph"))
                return item->property("name").toString();
        }
        return QString();
    };
    auto click = [&](QQuickItem *item) {
        window->grabWindow(); // laid out and drawn, so the click lands where the item is
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        Testing::processEvents();
    };
    // This pointer belongs to the first window only; after the reopening below the button is
    // looked up again.
    QQuickItem *send = find("review_prompt.send");
    // The thanks item exists from the start and is merely hidden, so its visibility can be checked
    // before and after sending.
    ASSERT_TRUE(send && find("review_prompt.star.4") && find("review_prompt.thanks"));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(find("review_prompt.thanks")->isVisible());

    click(find("review_prompt.star.4"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(glyphOf("review_prompt.star.4"), QStringLiteral("star.fill"));
    // A rating of 4 fills the fourth star and leaves the fifth an outline.
    EXPECT_EQ(glyphOf("review_prompt.star.5"), QStringLiteral("star"));

    // An open prompt is neither rebuilt nor doubled.
    controller.show();
    EXPECT_EQ(controller.window(), window);

    click(send);
    ASSERT_TRUE(waitUntil([&] { return find("review_prompt.thanks")->isVisible(); }));
    // The thanks appear only after the service has answered, so the first request is there to
    // read.
    EXPECT_EQ(kit.server.requests(kReviews).first().json().value(QStringLiteral("rating")).toInt(), 4);

    click(find("review_prompt.close"));
    // The window goes away through the event loop, so its end is waited for. Until window is
    // assigned again, find, glyphOf and click must not be used.
    ASSERT_TRUE(waitUntil([&] { return controller.window() == nullptr; }));
    // The window opens although a review was just sent: show looks at ready but does not ask the
    // policy, which is left to the caller.
    controller.show();
    ASSERT_TRUE(controller.window());
    window = controller.window();
    ASSERT_TRUE(find("review_prompt.thanks") && find("review_prompt.send"));
    EXPECT_FALSE(find("review_prompt.thanks")->isVisible()) << "a new prompt starts over";
    EXPECT_FALSE(find("review_prompt.send")->isEnabled()) << "with no star given";
    EXPECT_EQ(glyphOf("review_prompt.star.1"), QStringLiteral("star"));
    // Closing from code must clear the window just as the close button did.
    controller.close();
    EXPECT_TRUE(waitUntil([&] { return controller.window() == nullptr; }));
}
