#include "kit/remote_config.h"

#include "kit/kit_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;
using Payload = RemoteConfig::Payload;

namespace {

const QByteArray kPath = "/api/config/tamble";
const QByteArray kDocOn = R"({"features": {"beta": true}, "telemetry": {"enabled": true}, "extra": [1, 2]})";
const QByteArray kDocOff = R"({ "features":{}, "telemetry":{"enabled":false},
  "reviewPrompt":{"enabled":true,"afterDays":2,"minUseDays":1,"repeatAfterDays":7,"maxPrompts":9} } )";

TestHttpServer::Reply ok(const QByteArray &body, TestHttpServer::Headers headers = {})
{
    return TestHttpServer::Reply(200, body, std::move(headers));
}

// One remote configuration under a bundle identifier of the test's own.
struct Fixture
{
    TestHttpServer server;
    RemoteConfig config;
    QSignalSpy changes{&config, &RemoteConfig::didChange};
    AppConfig app;

    explicit Fixture(const QString &bundleId) : app(Testing::testConfig(server.baseUrl(), bundleId)) {}

    QString cachePath() const { return RemoteConfig::cacheFilePath(app.bundleId); }

    // Configures and waits for the launch refresh and the notifications it queued.
    void launch()
    {
        ASSERT_TRUE(Testing::finishes(config.configure(app)));
        ASSERT_TRUE(Testing::finishes(config.launchRefresh()));
        Tamble::Testing::processEvents();
    }
    void refresh()
    {
        ASSERT_TRUE(Testing::finishes(config.refresh()));
        Tamble::Testing::processEvents();
    }
};

} // namespace

TEST(RemoteConfigPayloadTest, DecodesWholeDocumentsOnly)
{
    const auto on = Payload::decode(kDocOn);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->features, (QMap<QString, bool>{{QStringLiteral("beta"), true}}));
    EXPECT_TRUE(on->telemetry.enabled);
    EXPECT_EQ(on->reviewPrompt, std::nullopt);

    const auto off = Payload::decode(kDocOff);
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->telemetry.enabled);
    EXPECT_EQ(off->reviewPrompt, (RemoteConfig::ReviewPrompt{true, 2, 1, 7, 9}));

    const char *broken[] = {
        R"({"features": {}})",                                                        // no telemetry
        R"({"telemetry": {"enabled": true}})",                                        // no features
        R"({"features": {"a": 1}, "telemetry": {"enabled": true}})",                  // a switch that is no Boolean
        R"({"features": {}, "telemetry": {"enabled": "yes"}})",
        R"({"features": {}, "telemetry": {}})",
        R"({"features": {}, "telemetry": {"enabled": true},
            "reviewPrompt": {"enabled": true, "afterDays": 1, "minUseDays": 1, "repeatAfterDays": 1}})", // no maxPrompts
        R"({"features": {}, "telemetry": {"enabled": true},
            "reviewPrompt": {"enabled": true, "afterDays": 1.5, "minUseDays": 1, "repeatAfterDays": 1, "maxPrompts": 3}})",
        R"([1])",
        "not json",
    };
    for (const char *document : broken)
        EXPECT_EQ(Payload::decode(document), std::nullopt) << document;

    EXPECT_EQ(Payload(), (Payload{{}, {true}, std::nullopt})); // the values before any document
}

TEST(RemoteConfigTest, FirstLaunchWithoutNetworkKeepsTheDefaultsAndSaysNothing)
{
    Fixture f(QStringLiteral("com.example.rc.first"));
    // No server at all: a refused connection.
    f.app.backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:1"));
    f.launch();
    EXPECT_EQ(f.config.snapshot(), Payload());
    EXPECT_FALSE(f.config.hasFetched());
    EXPECT_EQ(f.changes.count(), 0);
    EXPECT_FALSE(QFile::exists(f.cachePath()));
}

TEST(RemoteConfigTest, TheCacheIsAppliedAtConfigureAndAnnouncedOnce)
{
    Fixture f(QStringLiteral("com.example.rc.cache"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOff);
    f.server.route(kPath, TestHttpServer::Reply(503));
    ASSERT_TRUE(Testing::finishes(f.config.configure(f.app)));
    // The cached values are in the snapshot as soon as configure is done, before the network answers.
    EXPECT_FALSE(f.config.snapshot().telemetry.enabled);
    ASSERT_TRUE(Testing::finishes(f.config.launchRefresh()));
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return f.changes.count() == 1; }));
    Tamble::Testing::processEvents();
    EXPECT_EQ(f.changes.count(), 1);
    EXPECT_FALSE(f.config.hasFetched()); // a 503 changes nothing
    EXPECT_EQ(f.server.requests(kPath).size(), 1);
    EXPECT_EQ(f.server.requests(kPath).first().method, QByteArray("GET"));
    EXPECT_EQ(f.server.requests(kPath).first().header("If-None-Match"), std::nullopt);
}

TEST(RemoteConfigTest, AFetchedDocumentIsAppliedCachedVerbatimAndAnnounced)
{
    Fixture f(QStringLiteral("com.example.rc.fetch"));
    f.server.route(kPath, {ok(kDocOff, {{"ETag", "\"a\""}}), ok(kDocOff, {{"etag", "\"a\""}}), ok(kDocOn),
                           TestHttpServer::Reply(304), TestHttpServer::Reply(204),
                           TestHttpServer::Reply(500)});
    f.launch();
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOff));
    EXPECT_TRUE(f.config.hasFetched());
    EXPECT_EQ(f.changes.count(), 1);
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOff); // byte for byte, white space included

    // The same document again, now with the tag sent back: nothing new to announce.
    f.refresh();
    EXPECT_EQ(f.server.requests(kPath).at(1).header("If-None-Match"), QByteArray("\"a\""));
    EXPECT_EQ(f.changes.count(), 1);

    // A changed document without a tag: announced, and the tag is forgotten.
    f.refresh();
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    EXPECT_EQ(f.changes.count(), 2);
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOn);

    // 304 after an earlier fetch, then 204 and 500: nothing changes, nothing is announced.
    for (int i = 0; i < 3; ++i)
        f.refresh();
    EXPECT_EQ(f.server.requests(kPath).at(3).header("If-None-Match"), std::nullopt);
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    EXPECT_EQ(f.changes.count(), 2);
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOn);
}

TEST(RemoteConfigTest, AnUndecodableAnswerChangesNothing)
{
    Fixture f(QStringLiteral("com.example.rc.bad"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOn);
    f.server.route(kPath, {ok(R"({"features": {}})", {{"ETag", "\"x\""}}),
                           ok(R"({"features": {}, "telemetry": {"enabled": true}, "reviewPrompt": {"enabled": true}})"),
                           TestHttpServer::Reply(304)});
    f.launch();
    f.refresh();
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    EXPECT_FALSE(f.config.hasFetched());
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOn);
    EXPECT_EQ(f.changes.count(), 1); // the cache at configure only

    // The first 304 of the process announces; its tag was never taken from the bad answer.
    f.refresh();
    EXPECT_EQ(f.server.requests(kPath).at(2).header("If-None-Match"), std::nullopt);
    EXPECT_TRUE(f.config.hasFetched());
    EXPECT_EQ(f.changes.count(), 2);
}

TEST(RemoteConfigTest, AFirstFetchIsAnnouncedEvenWhenItEqualsTheCache)
{
    Fixture f(QStringLiteral("com.example.rc.equal"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOff);
    f.server.route(kPath, ok(kDocOff));
    f.launch();
    EXPECT_EQ(f.changes.count(), 2);
}

TEST(RemoteConfigTest, ReadersOnOtherThreadsSeeWholeSnapshots)
{
    Fixture f(QStringLiteral("com.example.rc.threads"));
    f.server.route(kPath, {ok(kDocOn), ok(kDocOff)});
    const Payload on = *Payload::decode(kDocOn);
    const Payload off = *Payload::decode(kDocOff);
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const Payload seen = f.config.snapshot();
            if (seen != Payload() && seen != on && seen != off)
                ++torn;
        }
    });
    reader->start();
    f.launch();
    for (int i = 0; i < 10; ++i)
        f.refresh();
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(f.config.snapshot(), off);
}
