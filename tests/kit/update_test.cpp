/*
 * Tests the update path from the feed's bytes up to the state a settings pane shows. A feed is
 * parsed and its signature verified, an updater fetches it and reports to a delegate, a facade
 * starts the updater and hands its answers to a waiting probe, and a checker turns those into
 * states. Lower layers run against a local server with signed feeds, while facade and checker
 * tests mostly use a fake updater that answers on demand. The stored defaults, log rules and
 * environment variables outlive a single test, so what a test sets there is removed again.
 */
#include "kit/appcast.h"
#include "kit/feed_updater.h"
#include "kit/update_checker.h"
#include "kit/update_facade.h"
#include "kit/workspace.h"

#include "kit/kit_test_support.h"
#include "kit/signed_feed.h"
#include "platform/user_defaults.h"
#include "support/log_capture.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::feedWith;
using LarkmoorKit::Testing::Signer;
using LarkmoorKit::Testing::TestHttpServer;

namespace {

// Keeps the answers by kind. Tests wait on answers(), the sum of both lists, so an answer of the
// wrong kind ends the wait and then fails the check that follows.
struct RecordingDelegate : UpdaterDelegate
{
    QList<AppcastItem> found;
    QList<UpdaterError> notFound;
    void updateFound(const AppcastItem &item) override { found.append(item); }
    void noUpdateFound(const UpdaterError &error) override { notFound.append(error); }
    int answers() const { return int(found.size() + notFound.size()); }
};

// Opens nothing and notes the address, reporting success as if a page had been shown.
struct UpdateWorkspace : Workspace
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

// A feed server with a signed feed, and an updater on it at version 2.1.
struct FeedFixture
{
    // Members are built in this order, and the defaults file lies inside this directory, so the
    // directory has to come first.
    QTemporaryDir dir;
    TestHttpServer server;
    Signer signer;
    Tamble::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.conf"))};
    RecordingDelegate delegate;
    UpdateWorkspace workspace;

    // The result points to the fixture's defaults and workspace, so the fixture must outlive an
    // updater made from it. Each call builds a new value, which a test may change, for instance by
    // clearing the key, without touching the fixture.
    FeedUpdater::Settings settings()
    {
        return FeedUpdater::Settings{server.url(QStringLiteral("/appcast.xml")), signer.publicKey(), QStringLiteral("2.1"),
                                     HTTPClient(Testing::testConfig(server.baseUrl())), &defaults, &workspace};
    }
    // The served feed and the signed bytes are separate parameters, so a test can publish a feed
    // under a signature made for another one. The signature is served as base64 text with a line
    // end, which the updater has to cope with.
    void serve(const QByteArray &feed, const QByteArray &signedBytes)
    {
        server.route("/appcast.xml", TestHttpServer::Reply(200, feed));
        server.route("/appcast.xml.sig", TestHttpServer::Reply(200, signer.sign(signedBytes).toBase64() + "\n"));
    }
};

const UpdaterError kNoUpdate{QString::fromLatin1(kUpdaterErrorDomain), UpdaterError::noUpdate};

UpdaterError updaterError(int code)
{
    return UpdaterError{QString::fromLatin1(kUpdaterErrorDomain), code};
}

// An updater that records what the facade asks of it and answers when the test says.
struct FakeUpdater : Updater
{
    // The facade's side of the conversation: a test calls it to play the updater's answer.
    UpdaterDelegate *delegate = nullptr;
    bool automatic = false;
    double interval = 0;
    int clears = 0;
    std::optional<QDateTime> lastCheck;
    int background = 0;
    int user = 0;
    int information = 0;

    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void setUpdateCheckInterval(double seconds) override { interval = seconds; }
    // Counts the call and reports that no address was stored.
    std::optional<QUrl> clearFeedURLFromUserDefaults() override
    {
        ++clears;
        return std::nullopt;
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    // The three kinds of check are counted apart, so a test can tell a launch check, a user's
    // check and a silent probe from one another. None of them answers by itself.
    void checkForUpdatesInBackground() override { ++background; }
    void checkForUpdates() override { ++user; }
    void checkForUpdateInformation() override { ++information; }
};

// With the clock fixed here, the age of a last check comes out exact to the second.
const QDateTime kCheckNow(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// A facade over a fake updater, with a fixed clock.
struct FacadeFixture
{
    // Null until start() runs the factory below. The facade receives the ownership, so this
    // pointer is valid just as long as the facade keeps its updater.
    FakeUpdater *fake = nullptr;
    // Copied into the fake when it is created, so a test has to set it before start().
    std::optional<QDateTime> lastCheck;
    UpdateFacade facade{[this](UpdaterDelegate *delegate, const AppConfig &) {
                            auto updater = std::make_unique<FakeUpdater>();
                            updater->delegate = delegate;
                            updater->lastCheck = lastCheck;
                            fake = updater.get();
                            return updater;
                        },
                        [] { return kCheckNow; }};

    FacadeFixture()
    {
        // Other processes of this test run (the kit's launches) write the same defaults file.
        Tamble::UserDefaults::standard().sync();
        // A choice left in the shared defaults would change the policy that start() applies.
        Tamble::UserDefaults::standard().remove(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey));
    }
    ~FacadeFixture() { Tamble::UserDefaults::standard().remove(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey)); }
    // The address is a placeholder, since the fake fetches nothing. The identifier shows up again
    // as the first part of the facade's log category.
    void start() { facade.start(Testing::testConfig(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("com.example.upd"))); }
};

} // namespace

TEST(AppcastTest, ReadsItemsAndPicksTheNewestAboveTheRunningVersion)
{
    // The newest release stands in the middle of the list, so taking the first or the last item
    // would fail. Comparing as text would fail too, because "2.9" sorts after "2.10".
    const auto items = Appcast::parse(feedWith({{"2.0", nullptr}, {"2.10.0", "2.10"}, {"2.9", "2.9"}}));
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 3);
    EXPECT_EQ(items->at(0).displayVersion, QStringLiteral("2.0")); // no short version: the version
    EXPECT_EQ(items->at(1).link, QUrl(QStringLiteral("https://example.com/releases/2.10.0")));
    EXPECT_EQ(items->at(1).enclosureURL, QUrl(QStringLiteral("https://example.com/Tamble-2.10.0.tar.xz")));
    EXPECT_EQ(Appcast::newestAbove(*items, QStringLiteral("2.1"))->displayVersion, QStringLiteral("2.10"));
    // The item's version is 2.10.0, which equals 2.10, so nothing is newer than the running
    // version.
    EXPECT_EQ(Appcast::newestAbove(*items, QStringLiteral("2.10")), std::nullopt);
    // Well-formed XML that is no feed, and a feed cut off in the middle, both give no value, which
    // differs from an empty list.
    EXPECT_EQ(Appcast::parse("<html></html>"), std::nullopt);
    EXPECT_EQ(Appcast::parse("<rss><channel><item>"), std::nullopt);

    const struct
    {
        const char *a;
        // Parts compare as numbers from left to right, and a missing part counts as zero. So 2.1
        // equals 2.1.0, 1.9.9 is below 2 because 1 < 2, and 10 is above 9.99.
        const char *b;
        int order;
    } versions[] = {{"2.10", "2.9", 1}, {"2.1", "2.1.0", 0}, {"1.9.9", "2", -1}, {"10", "9.99", 1}};
    for (const auto &c : versions)
        EXPECT_EQ(Appcast::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " " << c.b;
}

TEST(AppcastTest, VerifiesEd25519Signatures)
{
    const Signer signer;
    const QByteArray data = "feed bytes";
    EXPECT_TRUE(Appcast::verify(data, signer.sign(data), signer.publicKey()));
    // One changed byte in the data, a key from another signer and a signature one byte short of 64
    // must each be refused.
    EXPECT_FALSE(Appcast::verify("feed bytez", signer.sign(data), signer.publicKey()));
    EXPECT_FALSE(Appcast::verify(data, signer.sign(data), Signer().publicKey()));
    EXPECT_FALSE(Appcast::verify(data, signer.sign(data).left(63), signer.publicKey()));
    EXPECT_FALSE(Appcast::verify(data, signer.sign(data), QByteArray(32, '\0')));
}

TEST(FeedUpdaterTest, ASignedFeedOffersItsNewestRelease)
{
    FeedFixture f;
    // The updater runs as 2.1, so 2.0 is too old and 2.2.0 is the release to offer.
    const QByteArray feed = feedWith({{"2.0", nullptr}, {"2.2.0", "2.2"}});
    f.serve(feed, feed);
    FeedUpdater updater(f.settings(), &f.delegate);
    // Separates the two kinds of check: the silent one leaves this count at 0, the user's check
    // raises it to 1.
    QSignalSpy offered(&updater, &FeedUpdater::updateAvailable);
    updater.checkForUpdateInformation();
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return f.delegate.answers() == 1; }));
    ASSERT_EQ(f.delegate.found.size(), 1);
    EXPECT_EQ(f.delegate.found.first().displayVersion, QStringLiteral("2.2"));
    EXPECT_TRUE(f.workspace.opened.isEmpty()); // a silent check shows nothing
    EXPECT_EQ(offered.count(), 0);
    ASSERT_TRUE(updater.lastUpdateCheckDate().has_value());
    // A minute of tolerance covers a slow run; the date itself comes from the real clock.
    EXPECT_LT(std::abs(updater.lastUpdateCheckDate()->secsTo(QDateTime::currentDateTimeUtc())), 60);

    // The user asked: the release's page opens, and nothing is downloaded.
    updater.checkForUpdates();
    // The delegate keeps its earlier answer, so the second check is done at a total of 2.
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return f.delegate.answers() == 2; }));
    EXPECT_EQ(f.workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/releases/2.2.0"))});
    EXPECT_EQ(offered.count(), 1);
    // The archive's address is in the feed, but a request for it would have been recorded here.
    for (const auto &request : f.server.requests())
        EXPECT_TRUE(request.path == "/appcast.xml" || request.path == "/appcast.xml.sig") << request.path.toStdString();
}

TEST(FeedUpdaterTest, ATamperedOrUnsignedFeedIsRefused)
{
    const QByteArray honest = feedWith({{"2.2.0", "2.2"}});
    QByteArray tampered = honest;
    // Changes the version, the link and the archive address, while the signature stays the one
    // made for the honest feed.
    tampered.replace("2.2.0", "9.9.9");
    const struct
    {
        // The cases separate the reasons for a refusal. A wrong signature and a missing one have
        // different codes, and the last two feeds are properly signed, so their codes come from
        // the content: one has no newer version, the other cannot be read.
        const char *what;
        QByteArray served;
        QByteArray signedBytes;
        bool withSignature;
        int code;
    } cases[] = {
        {"tampered", tampered, honest, true, UpdaterError::badSignature},
        {"unsigned", honest, honest, false, UpdaterError::downloadFailed},
        {"signed, nothing newer", feedWith({{"2.1", nullptr}}), feedWith({{"2.1", nullptr}}), true, UpdaterError::noUpdate},
        {"signed, not a feed", QByteArray("hello"), QByteArray("hello"), true, UpdaterError::unreadableFeed},
    };
    for (const auto &c : cases) {
        // A new fixture for each case starts the answer count, the server's records and the stored
        // defaults afresh.
        FeedFixture f;
        f.serve(c.served, c.signedBytes);
        // Has to follow serve(), which has just set a valid signature for this path; a new route
        // replaces the old one.
        if (!c.withSignature)
            f.server.route("/appcast.xml.sig", TestHttpServer::Reply(404));
        FeedUpdater updater(f.settings(), &f.delegate);
        updater.checkForUpdates();
        ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return f.delegate.answers() == 1; })) << c.what;
        EXPECT_TRUE(f.delegate.found.isEmpty()) << c.what;
        EXPECT_EQ(f.delegate.notFound, QList<UpdaterError>{updaterError(c.code)}) << c.what;
        EXPECT_TRUE(f.workspace.opened.isEmpty()) << c.what;
    }
}

TEST(FeedUpdaterTest, WithoutAFeedOrAKeyNothingIsFetched)
{
    FeedFixture f;
    FeedUpdater::Settings noKey = f.settings();
    noKey.publicKey.clear();
    FeedUpdater keyless(noKey, &f.delegate);
    keyless.checkForUpdateInformation();
    FeedUpdater::Settings noFeed = f.settings();
    noFeed.feedURL.reset();
    FeedUpdater feedless(noFeed, &f.delegate);
    feedless.checkForUpdateInformation();
    // Checked without waiting: a missing key or feed is reported within the call itself, in the
    // order in which the two updaters were asked.
    EXPECT_EQ(f.delegate.notFound, (QList<UpdaterError>{updaterError(UpdaterError::noPublicKey), updaterError(UpdaterError::noFeed)}));
    EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(UpdateCheckerTest, WithoutAFeedOrItsKeyThereIsNothingToOfferAndNoLaunchCheck)
{
    FeedFixture f;
    const QByteArray feed = feedWith({{"2.2.0", "2.2"}});
    f.serve(feed, feed);
    const struct
    {
        // Both the feed address and the key are needed; taking away either one makes the checker
        // unavailable.
        const char *what;
        bool withFeed;
        bool withKey;
        bool available;
    } cases[] = {{"feed and key", true, true, true}, {"no key", true, false, false}, {"no feed", false, true, false}};
    for (const auto &c : cases) {
        FeedUpdater::Settings settings = f.settings();
        if (!c.withFeed)
            settings.feedURL.reset();
        if (!c.withKey)
            settings.publicKey.clear();
        // The factory reads the settings by reference when facade.start() runs it, which is after
        // the fields above were cleared.
        UpdateFacade facade([&](UpdaterDelegate *delegate, const AppConfig &) { return std::make_unique<FeedUpdater>(settings, delegate); });
        UpdateChecker checker(facade);
        EXPECT_FALSE(checker.isAvailable()) << c.what; // not started
        QSignalSpy availability(&checker, &UpdateChecker::availabilityChanged);
        QSignalSpy foundAtLaunch(&facade, &UpdateFacade::updateFoundInBackground);
        // All cases share the fixture's defaults. A date stored by an earlier case would count as
        // a recent check and hold back the launch check.
        f.defaults.remove(QString::fromLatin1(FeedUpdater::kLastCheckKey));
        // The server keeps its records from case to case, so requests are counted from here. The
        // first case goes from 0 to 1, the other two stay at 1.
        const qsizetype asked = f.server.requests("/appcast.xml.sig").size();
        facade.start(Testing::testConfig(f.server.baseUrl()));
        // Starting announces the change once, also when the answer remains that nothing is
        // available.
        EXPECT_EQ(availability.count(), 1) << c.what;
        EXPECT_EQ(checker.isAvailable(), c.available) << c.what;
        EXPECT_EQ(facade.canCheck(), c.available) << c.what;
        // Only an updater that can answer checks at launch (it never checked before), and it
        // finds the release.
        if (c.available) {
            ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return foundAtLaunch.count() == 1; })) << c.what;
            EXPECT_EQ(foundAtLaunch.first().first().toString(), QStringLiteral("2.2"));
        }
        // Gives queued work a chance to run, so that a stray request or signal can still show up
        // in the counts.
        Tamble::Testing::processEvents();
        EXPECT_EQ(f.server.requests("/appcast.xml.sig").size(), asked + (c.available ? 1 : 0)) << c.what;
        EXPECT_EQ(foundAtLaunch.count(), c.available ? 1 : 0) << c.what;
    }
    // The environment's stand-in answers without any feed.
    UpdateFacade never([](UpdaterDelegate *, const AppConfig &) { return nullptr; });
    UpdateChecker stubbed(never);
    qputenv("LMK_UPDATE_PROBE_STUB", "failed");
    EXPECT_TRUE(stubbed.isAvailable());
    // The variable belongs to the whole process and would change the checkers of later tests.
    qunsetenv("LMK_UPDATE_PROBE_STUB");
}

TEST(FeedUpdaterTest, AStoredFeedAddressIsUsedUntilClearedAndStillNeedsTheKey)
{
    FeedFixture f;
    const QByteArray feed = feedWith({{"3.0", nullptr}});
    f.server.route("/other.xml", TestHttpServer::Reply(200, feed));
    // Signed by a different signer than the one whose key the updater holds. The resulting code
    // proves two things: the stored address was used, since the default one has no route here, and
    // it does not get round the key.
    f.server.route("/other.xml.sig", TestHttpServer::Reply(200, Signer().sign(feed).toBase64()));
    f.defaults.set(QString::fromLatin1(FeedUpdater::kFeedURLKey), f.server.url(QStringLiteral("/other.xml")).toString());
    FeedUpdater updater(f.settings(), &f.delegate);
    updater.checkForUpdateInformation();
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return f.delegate.answers() == 1; }));
    EXPECT_EQ(f.delegate.notFound, QList<UpdaterError>{updaterError(UpdaterError::badSignature)});
    // Clearing returns the address it removed, so a second call has nothing to return.
    EXPECT_EQ(updater.clearFeedURLFromUserDefaults(), f.server.url(QStringLiteral("/other.xml")));
    EXPECT_FALSE(f.defaults.contains(QString::fromLatin1(FeedUpdater::kFeedURLKey)));
    EXPECT_EQ(updater.clearFeedURLFromUserDefaults(), std::nullopt);
}

TEST(UpdateFacadeTest, StartSetsThePolicyOnceAndChecksAtLaunch)
{
    FacadeFixture f;
    EXPECT_EQ(f.fake, nullptr); // no updater before the start
    EXPECT_FALSE(f.facade.canCheck());
    EXPECT_STREQ(f.facade.logger().categoryName(), "larkmoorkit.Updater");
    f.start();
    ASSERT_NE(f.fake, nullptr);
    EXPECT_TRUE(f.fake->automatic); // no choice stored: automatic
    EXPECT_EQ(f.fake->interval, 86400);
    EXPECT_EQ(f.fake->clears, 1);
    // With no stored date the check is due at once.
    EXPECT_EQ(f.fake->background, 1); // never checked: the distant past is long ago
    EXPECT_STREQ(f.facade.logger().categoryName(), "com.example.upd.Updater");

    // A second start keeps the existing updater and does not check again, so both the pointer and
    // the count stay as they were.
    FakeUpdater *first = f.fake;
    f.start();
    EXPECT_EQ(f.fake, first);
    EXPECT_EQ(first->background, 1);
}

TEST(UpdateFacadeTest, AStoredChoiceStays)
{
    FacadeFixture f;
    // Must come after the fixture's constructor, which removes this key, and before start(), which
    // reads it.
    Tamble::UserDefaults::standard().set(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey), false);
    f.start();
    EXPECT_FALSE(f.fake->automatic);
}

TEST(UpdateFacadeTest, TheLaunchCheckWaitsFourHours)
{
    // The reason for skipping is logged at debug level, in a category named after the configured
    // identifier.
    QLoggingCategory::setFilterRules(QStringLiteral("com.example.upd.Updater.debug=true"));
    Tamble::Testing::LogCapture log;
    FacadeFixture recent;
    // The limit is 4 * 3600 = 14400 seconds. An age of exactly 14400 still waits; 14401, tried
    // below, is the first that checks.
    recent.lastCheck = kCheckNow.addSecs(-14400);
    recent.start();
    EXPECT_EQ(recent.fake->background, 0);
    EXPECT_EQ(log.texts(QStringLiteral("com.example.upd.Updater"), QtDebugMsg),
              QStringList{QStringLiteral("skipping launch update check; last was 14400.000000s ago")});

    FacadeFixture older;
    older.lastCheck = kCheckNow.addSecs(-14401);
    older.start();
    EXPECT_EQ(older.fake->background, 1);
    QLoggingCategory::setFilterRules(QString());
}

TEST(UpdateFacadeTest, ProbesAnswerOnceAndOnlyTheNewestCaller)
{
    FacadeFixture f;
    QList<UpdateFacade::ProbeOutcome> first;
    QList<UpdateFacade::ProbeOutcome> second;
    f.facade.probe([&](const auto &outcome) { first.append(outcome); });
    // Without an updater the probe answers within the call, so no caller is left waiting.
    EXPECT_EQ(first, QList<UpdateFacade::ProbeOutcome>{UpdateFacade::Failed{}}); // no updater yet

    f.start();
    first.clear();
    f.facade.probe([&](const auto &outcome) { first.append(outcome); });
    // Replaces the first callback, though both calls reach the updater, which is why it counts 2
    // requests. The one answer then goes to the second caller.
    f.facade.probe([&](const auto &outcome) { second.append(outcome); });
    EXPECT_EQ(f.fake->information, 2);
    f.fake->delegate->updateFound(AppcastItem{QString(), QStringLiteral("2.2.0"), QStringLiteral("2.2"), {}, {}});
    f.fake->delegate->noUpdateFound(kNoUpdate); // a second answer reaches nobody
    EXPECT_TRUE(first.isEmpty());
    // The outcome carries the short version, 2.2, and not the full 2.2.0.
    EXPECT_EQ(second, QList<UpdateFacade::ProbeOutcome>{UpdateFacade::UpdateAvailable{QStringLiteral("2.2")}});

    // The no-update code counts only in the updater's own domain.
    const struct
    {
        // The code alone is not enough: the same number from another domain is a failure, and so
        // is another code from the updater's own domain.
        UpdaterError error;
        UpdateFacade::ProbeOutcome outcome;
    } cases[] = {{kNoUpdate, UpdateFacade::UpToDate{}},
                 {UpdaterError{QStringLiteral("elsewhere"), UpdaterError::noUpdate}, UpdateFacade::Failed{}},
                 {updaterError(UpdaterError::badSignature), UpdateFacade::Failed{}}};
    for (const auto &c : cases) {
        // Starts empty for each case, so a callback that is not called fails the comparison.
        std::optional<UpdateFacade::ProbeOutcome> got;
        f.facade.probe([&](const auto &outcome) { got = outcome; });
        f.fake->delegate->noUpdateFound(c.error);
        EXPECT_EQ(got, c.outcome);
    }

    // A launch or user check that finds something while no probe waits calls nobody; a cancelled one neither.
    f.fake->delegate->updateFound(AppcastItem());
    std::optional<UpdateFacade::ProbeOutcome> cancelled;
    f.facade.probe([&](const auto &outcome) { cancelled = outcome; });
    // Forgets the waiting callback, so the answer that follows has nobody to go to and the value
    // stays empty.
    f.facade.cancelPendingProbe();
    f.fake->delegate->noUpdateFound(kNoUpdate);
    EXPECT_EQ(cancelled, std::nullopt);
}

TEST(UpdateCheckerTest, TheEnvironmentReplacesTheProbe)
{
    FacadeFixture f;
    f.start();
    UpdateChecker checker(f.facade);
    const struct
    {
        // The match is exact and case-sensitive. "available" offers the running version itself,
        // "failed" fails, and another value such as "Available" counts as up to date.
        const char *value;
        UpdateChecker::State state;
    } cases[] = {{"available", UpdateChecker::UpdateAvailable{AppVersion::current()}},
                 {"failed", UpdateChecker::Failed{}},
                 {"Available", UpdateChecker::UpToDate{AppVersion::current()}},
                 {"", UpdateChecker::UpToDate{AppVersion::current()}}};
    for (const auto &c : cases) {
        qputenv("LMK_UPDATE_PROBE_STUB", c.value);
        checker.check();
        // Read right after check(), because the replaced probe answers within the call.
        EXPECT_EQ(checker.state(), c.state) << c.value;
    }
    qunsetenv("LMK_UPDATE_PROBE_STUB");
    // None of the checks above reached the updater.
    EXPECT_EQ(f.fake->information, 0);
    EXPECT_EQ(checker.stateName(), QStringLiteral("upToDate"));
}

TEST(UpdateCheckerTest, AProbeWithoutAnswerFailsAtTheTimeOut)
{
    FacadeFixture f;
    f.start();
    // The second argument is the time-out in milliseconds, kept short because the fake does not
    // answer by itself.
    UpdateChecker checker(f.facade, 200);
    checker.check();
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Checking{}));
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return !std::holds_alternative<UpdateChecker::Checking>(checker.state()); }));
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Failed{}));
    // The time-out has given up the probe, so this answer must not turn the failure into an offer.
    f.fake->delegate->updateFound(AppcastItem{QString(), QStringLiteral("9"), QStringLiteral("9"), {}, {}});
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Failed{})); // the late answer was dropped
}

TEST(UpdateCheckerTest, AnAnswerInTimeStopsTheTimeOutAndResetDropsTheProbe)
{
    FacadeFixture f;
    f.start();
    UpdateChecker checker(f.facade, 200);
    checker.check();
    f.fake->delegate->noUpdateFound(kNoUpdate);
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpToDate{AppVersion::current()}));
    // Twice the time-out, so a timer left running would have fired and turned the state into a
    // failure.
    Tamble::Testing::waitUntil([] { return false; }, 400);
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpToDate{AppVersion::current()}));

    checker.check();
    checker.reset();
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Idle{}));
    // The reset has dropped the probe: neither this answer nor the time-out, awaited on the next
    // line, may move the state away from idle.
    f.fake->delegate->updateFound(AppcastItem{QString(), QStringLiteral("9"), QStringLiteral("9"), {}, {}});
    Tamble::Testing::waitUntil([] { return false; }, 400);
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Idle{}));

    checker.check();
    f.fake->delegate->updateFound(AppcastItem{QString(), QStringLiteral("2.2.0"), QStringLiteral("2.2"), {}, {}});
    EXPECT_EQ(checker.version(), QStringLiteral("2.2"));
    // Installing means handing over to the updater's own user check, after which the checker is
    // idle again.
    checker.installUpdate();
    EXPECT_EQ(f.fake->user, 1);
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Idle{}));
}

TEST(UpdateCheckerTest, AReleaseFoundInTheBackgroundIsShownUntilACheckSaysOtherwise)
{
    FacadeFixture f;
    f.start();
    // Long enough that the time-out does not interfere with the steps below, which answer by hand.
    UpdateChecker checker(f.facade, 5000);
    const AppcastItem release{QString(), QStringLiteral("2.2.0"), QStringLiteral("2.2"), {}, {}};
    // Both calls together play a launch check that found something. The first reaches nobody, as
    // no probe waits; the second is the one the checker listens to.
    f.fake->delegate->updateFound(release); // no probe waits: the launch check's answer
    f.fake->delegate->updateFoundInBackground(release);
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpdateAvailable{QStringLiteral("2.2")}));

    // Leaving the pane keeps it; a check of the pane's own is not interrupted by a background answer.
    checker.reset();
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpdateAvailable{QStringLiteral("2.2")}));
    checker.check();
    // The state remains checking, but the newer release is remembered: after the failed check,
    // reset() shows 2.3 and no longer 2.2.
    f.fake->delegate->updateFoundInBackground(AppcastItem{QString(), QStringLiteral("2.3.0"), QStringLiteral("2.3"), {}, {}});
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Checking{}));
    // A failed check does not make the release go away; an answer of no update does.
    f.fake->delegate->noUpdateFound(updaterError(UpdaterError::downloadFailed));
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Failed{}));
    checker.reset();
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpdateAvailable{QStringLiteral("2.3")}));
    checker.check();
    // An answer of no update makes the checker forget the release, so this time the reset leads to
    // idle.
    f.fake->delegate->noUpdateFound(kNoUpdate);
    checker.reset();
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Idle{})) << "the release is no longer known";
}

TEST(UpdateCheckerTest, WithoutAnUpdaterTheCheckFailsWithinTheCall)
{
    FacadeFixture f; // never started
    UpdateChecker checker(f.facade);
    QStringList seen;
    // Collects the states as they change, because looking after the call would show just the last
    // one.
    QObject::connect(&checker, &UpdateChecker::stateChanged, [&] { seen.append(checker.stateName()); });
    checker.check();
    // No events are run in between, so both changes happened inside check().
    EXPECT_EQ(seen, (QStringList{QStringLiteral("checking"), QStringLiteral("failed")}));
}

TEST(UpdateCheckerTest, ChecksASignedAndATamperedFeedEndToEnd)
{
    FeedFixture f;
    const QByteArray feed = feedWith({{"2.2.0", "2.2"}});
    f.serve(feed, feed);
    // Lets the test call the real updater directly later on; the facade owns it.
    FeedUpdater *made = nullptr;
    UpdateFacade facade([&](UpdaterDelegate *delegate, const AppConfig &) {
        auto updater = std::make_unique<FeedUpdater>(f.settings(), delegate);
        made = updater.get();
        return updater;
    });
    // The stored choice concerns the automatic policy; the launch check awaited below runs all the
    // same.
    Tamble::UserDefaults::standard().set(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey), false);
    QSignalSpy foundAtLaunch(&facade, &UpdateFacade::updateFoundInBackground);
    facade.start(Testing::testConfig(f.server.baseUrl()));
    UpdateChecker checker(facade);
    // The launch check (the updater never checked before) runs first; wait until it has answered.
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return foundAtLaunch.count() == 1; }));
    // With the launch check out of the way, the answer that ends this check belongs to the
    // checker's own probe.
    checker.check();
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return !std::holds_alternative<UpdateChecker::Checking>(checker.state()); }));
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::UpdateAvailable{QStringLiteral("2.2")}));

    QByteArray tampered = feed;
    // Turns 2.2.0 into 2.3.0 and 2.2 into 2.3 throughout the feed. It is then served with the
    // signature of the unchanged feed, so the check has to fail instead of offering 2.3.
    tampered.replace("2.2", "2.3");
    f.serve(tampered, feed);
    checker.check();
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return !std::holds_alternative<UpdateChecker::Checking>(checker.state()); }));
    EXPECT_EQ(checker.state(), UpdateChecker::State(UpdateChecker::Failed{}));

    // A background check of the real updater reaches the checker by itself.
    checker.reset();
    // The same release as in the altered feed, but this time signed properly, so now it may be
    // offered.
    const QByteArray newer = feedWith({{"2.3.0", "2.3"}});
    f.serve(newer, newer);
    ASSERT_NE(made, nullptr);
    // The checker is not asked here; the result travels from the updater through the facade to it.
    made->checkForUpdatesInBackground();
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return checker.version() == QStringLiteral("2.3"); }));
    EXPECT_EQ(checker.stateName(), QStringLiteral("updateAvailable"));
    // These defaults are shared with the other tests, which expect no stored choice.
    Tamble::UserDefaults::standard().remove(QString::fromLatin1(FeedUpdater::kAutomaticChecksKey));
}
