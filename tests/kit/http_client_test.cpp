/*
 * Exercises HTTPClient against a local TestHttpServer, checking both what reaches the wire and
 * what comes back. A typical test registers a route, sends a request and unwraps the future with
 * resultOf into either an answer or an HTTPError. Any status the server gives counts as an answer,
 * while a refused connection, a passed wait or a stop is expected as transport. Tests that act on
 * a pending send first wait until the server has seen the request, so that it is really under way.
 */
#include "kit/http_client.h"

#include "kit/kit_test_support.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;

TEST(HTTPClientTest, UserAgentComesFromTheConfiguration)
{
    AppConfig config = Testing::testConfig(QUrl(QStringLiteral("http://127.0.0.1")));
    EXPECT_EQ(HTTPClient(config).userAgent, QStringLiteral("Tamble/2.1 (build 57; LarkmoorKit)"));

    // With an empty dictionary the name falls back to the slug, the version to 0.0.0 and the build
    // to 0, so the header keeps its full shape.
    const AppConfig bare = AppConfig::fromInfoDictionary({}, QStringLiteral("tamble"), QString());
    EXPECT_EQ(HTTPClient::userAgentFor(bare), QStringLiteral("tamble/0.0.0 (build 0; LarkmoorKit)"));
}

TEST(HTTPClientTest, OnlyThePlatformDefaultWaitIsShortened)
{
    // The session may be null here because prepared() is only asked for the adjusted request and
    // nothing is sent.
    const HTTPClient client(nullptr, QStringLiteral("Agent/1"));
    // Only 60 is replaced, by 15. A wait of 120 is longer still and passes unchanged, so this is a
    // test for one value and not an upper limit.
    const struct
    {
        double given;
        double sent;
    } cases[] = {{60, 15}, {30, 30}, {120, 120}, {15, 15}};
    for (const auto &c : cases) {
        HTTPRequest request;
        request.timeoutSeconds = c.given;
        EXPECT_EQ(client.prepared(request).timeoutSeconds, c.sent) << c.given;
    }
}

TEST(HTTPClientTest, SendsWithTheKitsUserAgentAndReturnsEveryStatus)
{
    TestHttpServer server;
    server.route("/ok", TestHttpServer::Reply(200, "hello", {{"ETag", "\"v1\""}}));
    server.route("/missing", TestHttpServer::Reply(404, "nope"));
    server.route("/broken", TestHttpServer::Reply(500));
    const HTTPClient client(Testing::testConfig(server.baseUrl()));

    HTTPRequest request;
    request.url = server.url(QStringLiteral("/ok"));
    // The lower-case name checks that the client's own agent replaces the caller's whatever the
    // case of the header name.
    request.setHeader("user-agent", "Caller/9");
    const HTTPRequest original = request;
    const HTTPResult ok = resultOf(client.send(request));
    EXPECT_EQ(request, original); // the caller's request is not changed
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->statusCode, 200);
    EXPECT_EQ(ok->body, QByteArray("hello"));
    EXPECT_EQ(ok->header("etag"), QByteArray("\"v1\""));
    // This has to be an ASSERT, because first() below needs a non-empty list.
    ASSERT_EQ(server.requests("/ok").size(), 1);
    // Gathers every value sent under this name in any case. A list of exactly one shows that the
    // caller's value was replaced and not sent beside the kit's.
    const auto agents = [&] {
        QList<QByteArray> out;
        for (const auto &[name, value] : server.requests("/ok").first().headers) {
            if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
                out.append(value);
        }
        return out;
    }();
    EXPECT_EQ(agents, QList<QByteArray>{"Tamble/2.1 (build 57; LarkmoorKit)"});

    // Error statuses must arrive as values, so has_value() holds for both and the caller decides
    // what 404 or 500 means. The second route has no body.
    for (const auto &[path, status] : {std::pair{"/missing", 404}, std::pair{"/broken", 500}}) {
        request.url = server.url(QString::fromLatin1(path));
        const HTTPResult answer = resultOf(client.send(request));
        ASSERT_TRUE(answer.has_value()) << path;
        EXPECT_EQ(answer->statusCode, status);
    }
}

TEST(HTTPClientTest, PostsTheBodyWithTheCallersMethodAndHeaders)
{
    TestHttpServer server;
    server.route("/post", TestHttpServer::Reply(201));
    const HTTPClient client(Testing::testConfig(server.baseUrl()));
    HTTPRequest request;
    request.url = server.url(QStringLiteral("/post"));
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = R"({"a":1})";
    const HTTPResult answer = resultOf(client.send(request));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->statusCode, 201);
    ASSERT_EQ(server.requests("/post").size(), 1);
    const auto received = server.requests("/post").first();
    EXPECT_EQ(received.method, QByteArray("POST"));
    EXPECT_EQ(received.header("Content-Type"), QByteArray("application/json"));
    // The body is compared byte for byte with what the caller set, so re-encoding the JSON on the
    // way would fail here.
    EXPECT_EQ(received.body, request.body);
}

TEST(HTTPClientTest, FailuresBelowHttpAreTransportOrInvalidResponse)
{
    const HTTPClient client(NetworkSession::shared(), QStringLiteral("Agent/1"));

    // Nobody listens on a port that was just given up.
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe is closed at the end of this scope,
        // before the send, so the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    HTTPRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    EXPECT_EQ(resultOf(client.send(refused)), HTTPResult(std::unexpected(HTTPError::transport)));

    // An answer that is not HTTP at all.
    QTemporaryDir dir;
    Tamble::Testing::writeFile(dir.filePath(QStringLiteral("local.txt")), "hello");
    HTTPRequest local;
    // A file URL can name readable content, but no HTTP exchange takes place and there is no
    // status to return. That must be told apart from a failed connection.
    local.url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("local.txt")));
    EXPECT_EQ(resultOf(client.send(local)), HTTPResult(std::unexpected(HTTPError::invalidResponse)));
    EXPECT_EQ(Tamble::name(HTTPError::invalidResponse), QStringLiteral("invalidResponse"));
}

TEST(HTTPClientTest, AServerThatNeverAnswersEndsAtTheTimeOut)
{
    TestHttpServer server;
    server.route("/hang", TestHttpServer::Reply::hanging());
    const HTTPClient client(NetworkSession::shared(), QStringLiteral("Agent/1"));
    HTTPRequest request;
    request.url = server.url(QStringLiteral("/hang"));
    // The same silent server, asked twice at once: the send given the short wait ends while the one
    // given a long wait (far longer than the platform's own) still waits, so the wait the caller gave
    // is what ended it, however slowly the machine runs either.
    request.timeoutSeconds = 3600;
    // Lets the test end the hour-long send itself.
    std::stop_source stopPatient;
    QFuture<HTTPResult> patient = client.send(request, stopPatient.get_token());
    // The patient request must be at the server before the hasty one starts; otherwise it might be
    // unfinished merely because it had not begun.
    ASSERT_TRUE(server.waitForRequests(1, "/hang"));
    // The same request object is reused, so this also relies on the first send keeping its 3600
    // seconds after the change.
    request.timeoutSeconds = 0.3;
    QFuture<HTTPResult> hasty = client.send(request);
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return hasty.isFinished(); }));
    EXPECT_EQ(resultOf(hasty), HTTPResult(std::unexpected(HTTPError::transport)));
    EXPECT_FALSE(patient.isFinished()) << "the longer wait has not passed";
    // Without the stop the first send could stay open for up to its 3600 seconds. A stopped send
    // gives the same error as one that timed out.
    stopPatient.request_stop();
    EXPECT_EQ(resultOf(patient), HTTPResult(std::unexpected(HTTPError::transport)));
}

TEST(HTTPClientTest, StoppingTheCallerEndsTheSendAsTransport)
{
    TestHttpServer server;
    server.route("/hang", TestHttpServer::Reply::hanging());
    const HTTPClient client(NetworkSession::shared(), QStringLiteral("Agent/1"));
    HTTPRequest request;
    request.url = server.url(QStringLiteral("/hang"));
    std::stop_source stop;
    QFuture<HTTPResult> future = client.send(request, stop.get_token());
    // Stopping only after the request has arrived makes this the interruption of a running send,
    // not of one that never left.
    ASSERT_TRUE(server.waitForRequests(1, "/hang"));
    stop.request_stop();
    EXPECT_EQ(resultOf(future), HTTPResult(std::unexpected(HTTPError::transport)));
}

TEST(HTTPClientTest, SendsFromAnyThread)
{
    TestHttpServer server;
    server.route("/ok", TestHttpServer::Reply(200, "x"));
    const HTTPClient client(Testing::testConfig(server.baseUrl()));
    HTTPRequest request;
    request.url = server.url(QStringLiteral("/ok"));
    // Four threads may count at the same moment, so the counter is atomic. The check itself stays
    // on the test's thread.
    std::atomic<int> answered = 0;
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i) {
        // The lambda holds references to the client, the request and the counter. They outlive the
        // threads because each thread is waited for below.
        threads.append(QThread::create([&] {
            if (const auto answer = resultOf(client.send(request)); answer && answer->statusCode == 200)
                ++answered;
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // wait() blocks without running this thread's events, so the answers have to come without
        // its event loop. It must also precede the delete, since destroying a running QThread
        // aborts the program.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(answered.load(), 4);
}
