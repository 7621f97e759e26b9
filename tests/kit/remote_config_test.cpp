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

// One remote configuration under a bundle identifier of the test's own. Every configure applies
// the cache file (announcing it when it reads) and sends one request, as each launch does; the
// answers are handled in the order they were asked for, so a later announcement shows that every
// earlier answer has been handled.
struct Fixture
{
    TestHttpServer server;
    RemoteConfig config;
    QSignalSpy changes{&config, &RemoteConfig::didChange};
    AppConfig app;

    explicit Fixture(const QString &bundleId) : app(Testing::testConfig(server.baseUrl(), bundleId)) {}

    QString cachePath() const { return RemoteConfig::cacheFilePath(app.bundleId); }

    // Configures and waits until the request for the document has arrived.
    void launch()
    {
        const qsizetype asked = server.requests(kPath).size();
        ASSERT_TRUE(Testing::finishes(config.configure(app)));
        ASSERT_TRUE(server.waitForRequests(int(asked) + 1, kPath));
    }
    // Waits for the announcements until there are `count`, and makes sure no more follow at once.
    bool announced(qsizetype count)
    {
        const bool reached = Tamble::Testing::waitUntil([&] { return changes.count() >= count; });
        Tamble::Testing::processEvents();
        return reached && changes.count() == count;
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
    const AppConfig reachable = f.app;
    f.app.backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:1"));
    ASSERT_TRUE(Testing::finishes(f.config.configure(f.app)));
    EXPECT_EQ(f.config.snapshot(), Payload());

    // The next launch reaches the service, which answers 304: the first 304 of the process is
    // announced, so the refused request fetched nothing; and a 304 brings neither values nor a cache.
    f.server.route(kPath, TestHttpServer::Reply(304));
    f.app = reachable;
    f.launch();
    EXPECT_TRUE(f.announced(1));
    EXPECT_EQ(f.config.snapshot(), Payload());
    EXPECT_FALSE(QFile::exists(f.cachePath()));
}

TEST(RemoteConfigTest, TheCacheIsAppliedAtConfigureAndAnnouncedOnce)
{
    Fixture f(QStringLiteral("com.example.rc.cache"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOff);
    f.server.route(kPath, {TestHttpServer::Reply(503), TestHttpServer::Reply(304)});
    ASSERT_TRUE(Testing::finishes(f.config.configure(f.app)));
    // The cached values are in the snapshot as soon as configure is done, before the network answers.
    EXPECT_FALSE(f.config.snapshot().telemetry.enabled);
    ASSERT_TRUE(f.server.waitForRequests(1, kPath));
    EXPECT_EQ(f.server.requests(kPath).first().method, QByteArray("GET"));
    EXPECT_EQ(f.server.requests(kPath).first().header("If-None-Match"), std::nullopt);

    // A 503 changes nothing: the 304 after it, with no cache file left to read, is still the
    // first answer of the process, and announced as such.
    ASSERT_TRUE(QFile::remove(f.cachePath()));
    f.launch();
    EXPECT_TRUE(f.announced(2)); // the cache, then the 304
    EXPECT_FALSE(f.config.snapshot().telemetry.enabled);
    EXPECT_EQ(f.server.requests(kPath).size(), 2);
}

TEST(RemoteConfigTest, AFetchedDocumentIsAppliedCachedVerbatimAndAnnounced)
{
    Fixture f(QStringLiteral("com.example.rc.fetch"));
    f.server.route(kPath, {ok(kDocOff, {{"ETag", "\"a\""}}), ok(kDocOff, {{"etag", "\"a\""}}), ok(kDocOn),
                           TestHttpServer::Reply(304), TestHttpServer::Reply(204), TestHttpServer::Reply(500),
                           ok(kDocOff)});
    f.launch();
    ASSERT_TRUE(f.announced(1));
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOff));
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOff); // byte for byte, white space included

    // The same document again, now with the tag sent back: only the cache read at configure is new.
    f.launch();
    EXPECT_EQ(f.server.requests(kPath).at(1).header("If-None-Match"), QByteArray("\"a\""));

    // A changed document without a tag: announced, cached, and the tag is forgotten.
    f.launch();
    EXPECT_TRUE(f.announced(4)) << "the equal document before was not announced";
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOn);

    // 304 after an earlier fetch, then 204 and 500: nothing announced beyond each cache read, and
    // the cache still reads at every configure.
    for (int i = 0; i < 3; ++i)
        f.launch();
    EXPECT_EQ(f.server.requests(kPath).at(3).header("If-None-Match"), std::nullopt);
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    f.launch();
    EXPECT_TRUE(f.announced(9)); // four cache reads and the changed document
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOff));
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOff);
}

TEST(RemoteConfigTest, AnUndecodableAnswerChangesNothing)
{
    Fixture f(QStringLiteral("com.example.rc.bad"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOn);
    f.server.route(kPath, {ok(R"({"features": {}})", {{"ETag", "\"x\""}}),
                           ok(R"({"features": {}, "telemetry": {"enabled": true}, "reviewPrompt": {"enabled": true}})"),
                           TestHttpServer::Reply(304)});
    f.launch();
    f.launch();
    // The first 304 of the process announces: the bad answers before it fetched nothing; nor was
    // the tag of the first one taken.
    f.launch();
    EXPECT_TRUE(f.announced(4)); // three cache reads and the 304
    EXPECT_EQ(f.server.requests(kPath).at(1).header("If-None-Match"), std::nullopt);
    EXPECT_EQ(f.server.requests(kPath).at(2).header("If-None-Match"), std::nullopt);
    EXPECT_EQ(f.config.snapshot(), *Payload::decode(kDocOn));
    EXPECT_EQ(Tamble::Testing::readFile(f.cachePath()), kDocOn);
}

TEST(RemoteConfigTest, AFirstFetchIsAnnouncedEvenWhenItEqualsTheCache)
{
    Fixture f(QStringLiteral("com.example.rc.equal"));
    Tamble::Testing::writeFile(f.cachePath(), kDocOff);
    f.server.route(kPath, ok(kDocOff));
    f.launch();
    EXPECT_TRUE(f.announced(2));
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
    EXPECT_TRUE(f.announced(1)); // the first document is cached before the next launch reads it
    for (int i = 0; i < 10; ++i)
        f.launch();
    // Two fetched documents and ten cache reads.
    EXPECT_TRUE(f.announced(12));
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(f.config.snapshot(), off);
}
