/*
 * Checks when a user is offered a review prompt, how use and presentations are counted, and what a
 * submitted review sends and stores. The policy test passes ready-made usage values to a function,
 * while most others drive a ReviewPrompt through PromptFixture, which supplies a temporary
 * defaults file, a local HTTP server, a movable clock and changeable settings. Results are read
 * back from the usage in the defaults, the requests the server received and the returned future.
 * Telemetry arrives apart from the call that caused it, so the tests give it time before they
 * look.
 */
#include "kit/review_prompt.h"

#include "kit/kit_test_support.h"
#include "kit/telemetry.h"
#include "platform/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;
using Settings = RemoteConfig::ReviewPrompt;
using ReviewPromptPolicy::Usage;

namespace {

const QByteArray kReviews = "/api/reviews/app";
const QByteArray kTelemetry = "/api/telemetry";
// A fixed moment keeps the day arithmetic the same on every run.
const QDateTime kNow(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// The division by 1000.0 keeps the fraction of a second, as dates are stored in the defaults as
// plain numbers of seconds.
double secondsSinceEpoch(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

// Counts back from kNow, not from a fixture's clock. Fractions work: 14.9 days lie 2.4 hours short
// of 15.
QDateTime daysAgo(double days)
{
    return kNow.addMSecs(-qint64(days * 86400.0 * 1000.0));
}

// A review prompt over a private defaults file, a clock the test moves and a local service.
struct PromptFixture
{
    // The order of these members matters: the defaults file needs the directory, and the prompt
    // comes last because it holds pointers to the defaults and the telemetry, so it is also
    // destroyed before them.
    QTemporaryDir dir;
    TestHttpServer server;
    Tamble::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    // The prompt reads the clock and the settings through lambdas that capture this, so a test
    // changes them by assignment. For the same reason a fixture must not be copied or moved.
    QDateTime now = kNow;
    Settings settings;
    Telemetry telemetry{[] { return RemoteConfig::Payload(); }, [](const QString &) { return QStringLiteral("id-7"); }};
    ReviewPrompt prompt;

    PromptFixture()
        : prompt(ReviewPrompt::Environment{
              QStringLiteral("tamble"), server.baseUrl(), HTTPClient(Testing::testConfig(server.baseUrl())),
              &defaults, QTimeZone(3600), [this] { return now; }, [this] { return settings; },
              [] { return QStringLiteral("id-7"); }, &telemetry})
    {
        // The route is in place before telemetry learns the server's address, so even the first
        // event finds an answer.
        server.route(kTelemetry, TestHttpServer::Reply(200));
        telemetry.configure(Testing::testConfig(server.baseUrl()));
    }

    // Lists what has arrived so far without waiting, so an empty list means something only after
    // late requests have had their time.
    QStringList events() const
    {
        QStringList out;
        for (const auto &request : server.requests(kTelemetry))
            out.append(request.json().value(QStringLiteral("event")).toString());
        return out;
    }

    ReviewPrompt::SubmitResult submit(int rating, std::optional<QString> body, std::optional<QString> name,
                                      const QString &locale)
    {
        // A timeout is recorded as a failure but does not end the function; result() then blocks
        // until the future finishes.
        QFuture<ReviewPrompt::SubmitResult> future = prompt.submit(rating, body, name, locale);
        EXPECT_TRUE(Testing::finishes(future));
        return future.result();
    }
};

} // namespace

// The rows sit mostly just on either side of a limit. Under the defaults a first prompt needs 15
// days since first use and 5 use days. A later one needs 5 further use days and a wait that grows
// with the count: 30 days after one prompt, 60 after two.
TEST(ReviewPromptPolicyTest, EligibilityFollowsTheThresholds)
{
    const Settings defaults;
    const struct
    {
        const char *what;
        // In order: first use, use days, presentations, last presentation, use days at that
        // presentation, completed. With 25 use days now and 20 then, 5 are new and the row passes;
        // 24 leaves 4 and it fails.
        Usage usage;
        // Written out, the values are: enabled, days since first use, use days, days between
        // prompts, maximum number of prompts.
        Settings settings;
        bool expected;
    } cases[] = {
        {"15 days and 5 use days", {daysAgo(15), 5, 0, std::nullopt, 0, false}, defaults, true},
        {"4 use days", {daysAgo(15), 4, 0, std::nullopt, 0, false}, defaults, false},
        {"14.9 days", {daysAgo(14.9), 5, 0, std::nullopt, 0, false}, defaults, false},
        {"never used", {std::nullopt, 50, 0, std::nullopt, 0, false}, defaults, false},
        {"30 days after the first prompt, 5 more use days", {daysAgo(90), 25, 1, daysAgo(30), 20, false}, defaults, true},
        {"29 days after the first prompt", {daysAgo(90), 25, 1, daysAgo(29), 20, false}, defaults, false},
        {"only 4 more use days", {daysAgo(90), 24, 1, daysAgo(30), 20, false}, defaults, false},
        {"59 days after the second prompt", {daysAgo(200), 40, 2, daysAgo(59), 20, false}, defaults, false},
        {"60 days after the second prompt", {daysAgo(200), 40, 2, daysAgo(60), 20, false}, defaults, true},
        {"a later prompt without its date", {daysAgo(200), 40, 1, std::nullopt, 0, false}, defaults, false},
        {"three prompts", {daysAgo(900), 400, 3, daysAgo(400), 20, false}, defaults, false},
        {"a higher remote maximum", {daysAgo(900), 400, 3, daysAgo(400), 20, false}, {true, 15, 5, 30, 4}, true},
        {"completed", {daysAgo(15), 5, 0, std::nullopt, 0, true}, defaults, false},
        {"switched off", {daysAgo(15), 5, 0, std::nullopt, 0, false}, {false, 15, 5, 30, 3}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReviewPromptPolicy::shouldPrompt(c.settings, c.usage, kNow), c.expected) << c.what;
}

// In UTC the three moments are 22:30, 22:50 and 23:10 of the same date. The final count of two
// therefore shows that the zone in the environment decides where a day ends.
TEST(ReviewPromptTest, CountsCalendarDaysOfUse)
{
    PromptFixture f;
    f.now = QDateTime(QDate(2024, 3, 7), QTime(22, 30), Qt::UTC); // 23:30 in the captured zone
    f.prompt.recordUse();
    Usage usage = f.prompt.loadUsage();
    EXPECT_EQ(usage.firstUseAt, f.now);
    EXPECT_EQ(usage.useDays, 1);
    // Month and day carry no leading zeros. The text is stored, so another format would no longer
    // match the day an existing install has saved.
    EXPECT_EQ(f.defaults.stringValue(QStringLiteral("larkmoorkit.reviewPrompt.lastUseDay")), QStringLiteral("2024-3-7"));

    f.now = f.now.addSecs(20 * 60); // 23:50, the same day
    f.prompt.recordUse();
    EXPECT_EQ(f.prompt.loadUsage().useDays, 1);

    const QDateTime first = f.prompt.loadUsage().firstUseAt.value();
    f.now = f.now.addSecs(20 * 60); // 00:10 the next day
    f.prompt.recordUse();
    usage = f.prompt.loadUsage();
    EXPECT_EQ(usage.useDays, 2);
    EXPECT_EQ(usage.firstUseAt, first); // never overwritten
    EXPECT_EQ(f.prompt.dayKey(f.now), QStringLiteral("2024-3-8"));
}

TEST(ReviewPromptTest, PresentingRecordsTheMomentAndTracksTheCount)
{
    PromptFixture f;
    // Gives the presentation a use count to copy; that copy is the base from which further use
    // days are counted.
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.useDays"), 20);
    f.prompt.markPresented();
    f.now = f.now.addDays(1);
    f.prompt.markPresented();
    const Usage usage = f.prompt.loadUsage();
    EXPECT_EQ(usage.presentations, 2);
    EXPECT_EQ(usage.lastPresentedAt, f.now);
    EXPECT_EQ(usage.useDaysAtLastPresentation, 20);
    ASSERT_TRUE(f.server.waitForRequests(2, kTelemetry));
    QList<qint64> counts;
    for (const auto &request : f.server.requests(kTelemetry)) {
        EXPECT_EQ(request.json().value(QStringLiteral("event")).toString(), QStringLiteral("review_prompt.presented"));
        counts.append(request.json().value(QStringLiteral("props")).toObject().value(QStringLiteral("count")).toInteger());
    }
    // The two events are separate requests, so sorting keeps the check independent of which
    // arrived first.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (QList<qint64>{1, 2}));
}

TEST(ReviewPromptTest, ReadsTheBookkeepingAndTheRemoteSettings)
{
    PromptFixture f;
    EXPECT_EQ(f.prompt.loadUsage(), Usage());
    // 20 days and 6 use days clear the limits of 15 and 5, so the enabled switch alone decides the
    // next two answers.
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt"), secondsSinceEpoch(daysAgo(20)));
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.useDays"), 6);
    EXPECT_TRUE(f.prompt.shouldPrompt());
    f.settings.enabled = false;
    EXPECT_FALSE(f.prompt.shouldPrompt());
    EXPECT_EQ(f.prompt.loadUsage().useDays, 6); // the bookkeeping is left alone
    f.settings.enabled = true;

    // A date stored as anything but a number is no date.
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt"), QStringLiteral("yesterday"));
    EXPECT_EQ(f.prompt.loadUsage().firstUseAt, std::nullopt);
    EXPECT_FALSE(f.prompt.shouldPrompt());

    // Here the presence of the key counts: text that is no date still marks the review as
    // completed, unlike firstUseAt above.
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.completedAt"), QStringLiteral("anything"));
    EXPECT_TRUE(f.prompt.loadUsage().completed);
}

// A build or a user that names no service gets no prompt whose review could go nowhere.
TEST(ReviewPromptTest, WithoutAServiceThePromptIsNeverOffered)
{
    PromptFixture f;
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.firstUseAt"), secondsSinceEpoch(daysAgo(20)));
    f.defaults.set(QStringLiteral("larkmoorkit.reviewPrompt.useDays"), 6);
    // Proves that the usage suffices. Both prompts share defaults, clock and settings, which
    // leaves the service address as the reason for the refusal below.
    ASSERT_TRUE(f.prompt.shouldPrompt());
    ReviewPrompt nowhere(ReviewPrompt::Environment{
        QStringLiteral("tamble"), QUrl(), HTTPClient(Testing::testConfig(QUrl())), &f.defaults, QTimeZone(3600),
        [&f] { return f.now; }, [&f] { return f.settings; }, [] { return QStringLiteral("id-7"); }, &f.telemetry});
    EXPECT_FALSE(nowhere.shouldPrompt());
}

TEST(ReviewPromptTest, ASuccessfulSubmissionCompletesTheReview)
{
    PromptFixture f;
    f.server.route(kReviews, TestHttpServer::Reply(201));
    const auto result = f.submit(4, QStringLiteral("  Great tool\n"), QStringLiteral(" Ada "), QStringLiteral("ja_JP"));
    EXPECT_TRUE(result.has_value());
    ASSERT_EQ(f.server.requests(kReviews).size(), 1);
    const auto request = f.server.requests(kReviews).first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Tamble/2.1 (build 57; LarkmoorKit)"));
    // The whole object is compared, so an extra field would fail too. Text arrives trimmed and the
    // locale is cut to its language.
    EXPECT_EQ(request.json(), (QJsonObject{{QStringLiteral("slug"), QStringLiteral("tamble")},
                                           {QStringLiteral("installId"), QStringLiteral("id-7")},
                                           {QStringLiteral("rating"), 4},
                                           {QStringLiteral("locale"), QStringLiteral("ja")},
                                           {QStringLiteral("body"), QStringLiteral("Great tool")},
                                           {QStringLiteral("authorName"), QStringLiteral("Ada")}}));
    EXPECT_TRUE(f.prompt.loadUsage().completed);
    EXPECT_FALSE(f.prompt.shouldPrompt());
    ASSERT_TRUE(f.server.waitForRequests(1, kTelemetry));
    const QJsonObject event = f.server.requests(kTelemetry).first().json();
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("review_prompt.submitted"));
    // The event says whether a text was written, but carries neither the text nor the name.
    EXPECT_EQ(event.value(QStringLiteral("props")).toObject(),
              (QJsonObject{{QStringLiteral("rating"), 4}, {QStringLiteral("written"), true}}));
}

// Text that is blank after trimming counts as not given: its key is absent, not sent with an empty
// value.
TEST(ReviewPromptTest, ABlankCommentIsLeftOut)
{
    PromptFixture f;
    f.server.route(kReviews, TestHttpServer::Reply(200));
    EXPECT_TRUE(f.submit(5, QStringLiteral(" \n\t "), QStringLiteral("\n"), QStringLiteral("de-DE")).has_value());
    const QJsonObject body = f.server.requests(kReviews).first().json();
    EXPECT_FALSE(body.contains(QStringLiteral("body")));
    EXPECT_FALSE(body.contains(QStringLiteral("authorName")));
    EXPECT_EQ(body.value(QStringLiteral("locale")).toString(), QStringLiteral("de"));
    ASSERT_TRUE(f.server.waitForRequests(1, kTelemetry));
    EXPECT_EQ(f.server.requests(kTelemetry).first().json().value(QStringLiteral("props")).toObject()
                  .value(QStringLiteral("written")), QJsonValue(false));
}

TEST(ReviewPromptTest, AFailedSubmissionChangesNothing)
{
    PromptFixture f;
    // The replies are used in order, so the first submission meets 500 and the second 429.
    f.server.route(kReviews, {TestHttpServer::Reply(500), TestHttpServer::Reply(429)});
    EXPECT_EQ(f.submit(3, std::nullopt, std::nullopt, QStringLiteral("en")),
              ReviewPrompt::SubmitResult(std::unexpected(ReviewPrompt::SubmitError(ReviewPrompt::StatusError{500}))));
    EXPECT_EQ(f.submit(3, std::nullopt, std::nullopt, QStringLiteral("en")),
              ReviewPrompt::SubmitResult(std::unexpected(ReviewPrompt::SubmitError(ReviewPrompt::StatusError{429}))));
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("larkmoorkit.reviewPrompt.completedAt")));

    // Nothing is expected to listen on this local port, so the connection fails before there is a
    // status to report, which gives the other kind of error.
    ReviewPrompt::Environment offline{
        QStringLiteral("tamble"), QUrl(QStringLiteral("http://127.0.0.1:1")),
        HTTPClient(Testing::testConfig(QUrl(QStringLiteral("http://127.0.0.1:1")))), &f.defaults, QTimeZone::utc(),
        [] { return kNow; }, [] { return Settings(); }, [] { return QStringLiteral("id"); }, &f.telemetry};
    ReviewPrompt unreachable(offline);
    QFuture<ReviewPrompt::SubmitResult> future = unreachable.submit(3, std::nullopt, std::nullopt, QStringLiteral("en"));
    ASSERT_TRUE(Testing::finishes(future));
    EXPECT_EQ(future.result(), ReviewPrompt::SubmitResult(std::unexpected(ReviewPrompt::SubmitError(ReviewPrompt::TransportError{}))));
    // The condition never holds, so this lets 100 ms pass for a stray event to show up before the
    // list is checked.
    Tamble::Testing::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(f.events().isEmpty());
}

// The language is the part before the hyphen or underscore: es-419 gives es. One that is not
// accepted falls back to en, so pt-BR becomes en, not pt.
TEST(ReviewPromptTest, ReviewLanguages)
{
    const struct
    {
        const char *identifier;
        const char *language;
    } cases[] = {{"de-DE", "de"}, {"de", "de"}, {"ja_JP", "ja"}, {"tr", "tr"}, {"fr_CA", "fr"}, {"es-419", "es"},
                 {"pt-BR", "en"}, {"zh-Hans", "en"}, {"", "en"}, {"xx", "en"}};
    for (const auto &c : cases)
        EXPECT_EQ(ReviewPrompt::reviewLanguage(QString::fromLatin1(c.identifier)), QString::fromLatin1(c.language))
            << c.identifier;
}
