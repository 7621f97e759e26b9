/*
 * Runs the telemetry sender against a local HTTP server and looks at what arrives there and what
 * is logged. Each sender gets a function that supplies the remote configuration and one that
 * supplies the install id, then has to be configured before its events go out. Sending is
 * asynchronous, so the tests wait for the recorded request before they look at it. To show that
 * nothing more arrives, they keep the event loop running for a short fixed time.
 */
#include "kit/telemetry.h"

#include "kit/kit_test_support.h"
#include "support/log_capture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;

namespace {

const QByteArray kTelemetryPath = "/api/telemetry";

RemoteConfig::Payload switchedOff()
{
    RemoteConfig::Payload payload;
    payload.telemetry.enabled = false;
    return payload;
}

// A constant id lets the posted body be compared as a whole.
QString fixedId(const QString &)
{
    return QStringLiteral("install-1");
}

// Names come out in the order the server recorded the requests, so a comparison with a list checks
// order and count too.
QStringList events(const TestHttpServer &server)
{
    QStringList out;
    for (const auto &request : server.requests(kTelemetryPath))
        out.append(request.json().value(QStringLiteral("event")).toString());
    return out;
}

} // namespace

TEST(TelemetryTest, AnEventIsOnePostOfTheDocumentedBody)
{
    TestHttpServer server;
    server.route(kTelemetryPath, TestHttpServer::Reply(204));
    Telemetry telemetry([] { return RemoteConfig::Payload(); }, fixedId);
    telemetry.configure(Testing::testConfig(server.baseUrl()));
    telemetry.track(QStringLiteral("review_prompt.submitted"),
                    {{QStringLiteral("rating"), 5}, {QStringLiteral("written"), true},
                     {QStringLiteral("ratio"), 0.5}, {QStringLiteral("from"), QStringLiteral("sidebar")}});
    ASSERT_TRUE(server.waitForRequests(1, kTelemetryPath));
    const auto request = server.requests(kTelemetryPath).first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Tamble/2.1 (build 57; LarkmoorKit)"));
    const QJsonObject expected{
        {QStringLiteral("slug"), QStringLiteral("tamble")},
        {QStringLiteral("version"), QStringLiteral("2.1")},
        {QStringLiteral("installId"), QStringLiteral("install-1")},
        {QStringLiteral("event"), QStringLiteral("review_prompt.submitted")},
        {QStringLiteral("props"), QJsonObject{{QStringLiteral("rating"), 5}, {QStringLiteral("written"), true},
                                              {QStringLiteral("ratio"), 0.5},
                                              {QStringLiteral("from"), QStringLiteral("sidebar")}}},
    };
    // Comparing whole objects also fails on an extra field, and on a number or boolean that was
    // turned into a string.
    EXPECT_EQ(request.json(), expected);
}

TEST(TelemetryTest, PropertiesJsonCannotCarryAreDropped)
{
    // Plain scalars stay, while the date, the list, the map and the invalid value go. The shifted
    // value is 1099511627776, too large for 32 bits, so it also shows that wide integers survive.
    const QVariantMap kept = Telemetry::sanitizeProps({
        {QStringLiteral("count"), 2},
        {QStringLiteral("when"), QDateTime::currentDateTime()},
        {QStringLiteral("list"), QVariantList{1, 2}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}}},
        {QStringLiteral("nothing"), QVariant()},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("flag"), false},
    });
    EXPECT_EQ(kept, (QVariantMap{{QStringLiteral("count"), 2}, {QStringLiteral("big"), qint64(1) << 40},
                                 {QStringLiteral("flag"), false}}));
}

TEST(TelemetryTest, DroppedWhenSwitchedOffOrNotConfigured)
{
    TestHttpServer server;
    server.route(kTelemetryPath, TestHttpServer::Reply(200));
    const AppConfig config = Testing::testConfig(server.baseUrl());
    Tamble::Testing::LogCapture log;

    bool enabled = true;
    // The flag is captured by reference, so flipping it below changes what the sender sees at its
    // next event.
    Telemetry telemetry([&] { return enabled ? RemoteConfig::Payload() : switchedOff(); }, fixedId);
    // An event tracked before configure() is dropped and not queued; otherwise it would turn up in
    // the list ahead of the sentinel.
    telemetry.track(QStringLiteral("before.configure"));
    telemetry.configure(config);
    enabled = false;
    telemetry.track(QStringLiteral("switched.off"));
    // The switch is read anew at every event.
    enabled = true;
    telemetry.track(QStringLiteral("sentinel"));
    ASSERT_TRUE(server.waitForRequests(1, kTelemetryPath));
    // The condition is never true, so this simply runs events for 200 ms and gives an unwanted
    // post time to arrive.
    Tamble::Testing::waitUntil([] { return false; }, 200);
    EXPECT_EQ(events(server), QStringList{QStringLiteral("sentinel")});
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(TelemetryTest, OnlyATransportFailureIsLogged)
{
    // The drop message is at debug level, so its category has to be enabled before the capture can
    // see it.
    QLoggingCategory::setFilterRules(QStringLiteral("larkmoorkit.Telemetry.debug=true"));
    TestHttpServer server;
    // A 500 is still an answer from the server, so this sender must not add a line to the log.
    server.route(kTelemetryPath, TestHttpServer::Reply(500));
    Tamble::Testing::LogCapture log;

    Telemetry answered([] { return RemoteConfig::Payload(); }, fixedId);
    answered.configure(Testing::testConfig(server.baseUrl()));
    answered.track(QStringLiteral("ignored.status"));
    ASSERT_TRUE(server.waitForRequests(1, kTelemetryPath));

    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves a port number with nobody listening, and a connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Telemetry unreachable([] { return RemoteConfig::Payload(); }, fixedId);
    unreachable.configure(Testing::testConfig(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))));
    unreachable.track(QStringLiteral("lost"));
    EXPECT_TRUE(Tamble::Testing::waitUntil(
        [&] { return !log.texts(QStringLiteral("larkmoorkit.Telemetry"), QtDebugMsg).isEmpty(); }));
    // Leaves time for a second message, since the comparison below expects exactly one.
    Tamble::Testing::waitUntil([] { return false; }, 100);
    EXPECT_EQ(log.texts(QStringLiteral("larkmoorkit.Telemetry"), QtDebugMsg),
              QStringList{QStringLiteral("telemetry drop: transport")});
    // Filter rules hold for the whole process, so they are cleared for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
}
