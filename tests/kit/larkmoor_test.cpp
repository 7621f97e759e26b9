/*
 * Starts the kit in a helper process and checks which services come up, in what order, and what
 * they send. Launch runs the helper and turns its key=value output into a map, while a
 * TestHttpServer in the test records the configuration, telemetry and crash requests. Routes,
 * cached documents and queued reports have to be in place before a Launch is built, because its
 * constructor already runs the helper until it prints ready. Each test has its own bundle
 * identifier, which keeps their files apart.
 */
#include "kit/crash_reporter.h"
#include "kit/keychain_box.h"
#include "kit/larkmoor.h"
#include "kit/remote_config.h"

#include "kit/crash_report_reader.h"
#include "kit/kit_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;

namespace {

// The last part is the slug that testConfig sets, and the tests expect the helper to report the
// same one.
const QByteArray kConfig = "/api/config/tamble";
const QByteArray kTelemetry = "/api/telemetry";
const QByteArray kCrashRoute = "/api/crashes";
// The two documents differ only in the telemetry switch, so a different outcome can be put down to
// it. This one is also compared byte for byte with the cache file.
const QByteArray kDocOn = R"({"features":{},"telemetry":{"enabled":true}})";
const QByteArray kDocOff = R"({"features":{},"telemetry":{"enabled":false}})";

// The kit bootstrapped in a fresh process, as the program starts it.
class Launch
{
public:
    // Starts the helper and returns once it has printed ready, has ended, or has been silent for
    // 15 seconds. Only the first makes ready() true, so tests assert it before they read values.
    // The flags are passed by position as 1 or 0.
    Launch(const TestHttpServer &server, const QString &bundleId, bool crash, bool updater, bool telemetry,
           bool held = false)
    {
        // The environment only affects a process that is not yet running, so it is set before
        // start().
        m_process.setProcessEnvironment(m_secrets.environment());
        // The helper's errors go straight to the test's own output, which leaves standard output
        // for the lines parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LARKMOORKIT_HELPER),
                        {QStringLiteral("bootstrap"), server.baseUrl().toString(), bundleId, crash ? u"1"_qs : u"0"_qs,
                         updater ? u"1"_qs : u"0"_qs, telemetry ? u"1"_qs : u"0"_qs, held ? u"held"_qs : u""_qs});
        while (!m_ready && m_process.waitForReadyRead(15000))
            readLines();
    }
    ~Launch()
    {
        // Ends the helper's standard input, which is its signal to finish. It is killed only if it
        // is still running after the usual wait.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(Tamble::Testing::kStateWaitMs))
            m_process.kill();
    }

    bool ready() const { return m_ready; }
    // Reads through the store over the file the helper was given, so the result can be compared
    // with the identity in its telemetry.
    QString installId(const QString &bundleId) const { return m_secrets.installId(bundleId); }
    // Looks only at lines already read and does not wait for more. The placeholder tells a key
    // that was never printed from one printed with another value.
    QString value(const QString &key) const { return m_values.value(key, QStringLiteral("<missing>")); }
    // Reads on until the program prints the value, or a while has passed.
    bool waitForValue(const QString &key, const QString &expected)
    {
        QElapsedTimer timer;
        timer.start();
        // Stops at the expected value, after a second without output, or after 15 seconds in all.
        // The comparison below then decides, so a value that came with the last lines still
        // counts.
        while (value(key) != expected && timer.elapsed() < 15000 && m_process.waitForReadyRead(1000))
            readLines();
        return value(key) == expected;
    }

private:
    // Output arrives in pieces of any size, so an unfinished line stays in m_pending for the next
    // call. If "repor" comes first and "ter=some" with its line end later, they are joined before
    // parsing.
    void readLines()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line == "ready")
                m_ready = true;
            // Splits at the first equals sign, so a value may contain more of them. Lines without
            // a key, such as ready, store nothing, and a repeated key keeps its latest value.
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                m_values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
    }

    // Declared before the process and so destroyed after it: the folder with the secrets file
    // outlives the helper.
    Testing::OwnSecretStore m_secrets;
    QProcess m_process;
    QByteArray m_pending;
    QMap<QString, QString> m_values;
    bool m_ready = false;
};

// Names are in the order the server recorded the requests, so comparing the whole list also rules
// out extra events.
QStringList events(const TestHttpServer &server)
{
    QStringList out;
    for (const auto &request : server.requests(kTelemetry))
        out.append(request.json().value(QStringLiteral("event")).toString());
    return out;
}

// The condition is never true, so this always takes the full 300 ms. It gives an unwanted request
// time to arrive before a test claims there was none.
void settle()
{
    Tamble::Testing::waitUntil([] { return false; }, 300);
}

} // namespace

TEST(LarkmoorBootstrapTest, BringsEveryServiceUpAndSendsTheLaunchEvent)
{
    TestHttpServer server;
    server.route(kConfig, TestHttpServer::Reply(200, kDocOn));
    server.route(kTelemetry, TestHttpServer::Reply(204));
    server.route(kCrashRoute, TestHttpServer::Reply(201));
    const QString bundleId = QStringLiteral("com.example.boot.all");
    // A report left by an earlier run.
    const AppConfig config = Testing::testConfig(server.baseUrl(), bundleId);
    CrashPayload earlier;
    earlier.slug = QStringLiteral("tamble");
    earlier.occurredAt = 5;
    // Written by this process into the queue folder of the same bundle identifier, where the
    // helper finds it at its start.
    CrashUploader(config).persist(earlier);

    Launch launch(server, bundleId, true, true, true);
    ASSERT_TRUE(launch.ready());
    // Nothing may exist ahead of the bootstrap; the same things are expected to be there in the
    // values that follow.
    EXPECT_EQ(launch.value(QStringLiteral("before.config")), QStringLiteral("none"));
    EXPECT_EQ(launch.value(QStringLiteral("before.reviewPrompt")), QStringLiteral("none"));
    EXPECT_EQ(launch.value(QStringLiteral("config.slug")), QStringLiteral("tamble"));
    EXPECT_EQ(launch.value(QStringLiteral("reporter")), QStringLiteral("some"));
    EXPECT_EQ(launch.value(QStringLiteral("segvHandler")), QStringLiteral("kit"));
    EXPECT_EQ(launch.value(QStringLiteral("updater")), QStringLiteral("started"));

    ASSERT_TRUE(server.waitForRequests(1, kTelemetry));
    EXPECT_EQ(events(server), QStringList{QStringLiteral("app.launch")});
    const QJsonObject event = server.requests(kTelemetry).first().json();
    // The locale depends on the machine, so the test only asks that there is one.
    EXPECT_FALSE(event.value(QStringLiteral("props")).toObject().value(QStringLiteral("locale")).toString().isEmpty());
    // Equal identities show that the helper used the secrets file it was given.
    EXPECT_EQ(event.value(QStringLiteral("installId")).toString(), launch.installId(bundleId));
    EXPECT_EQ(launch.installId(bundleId).size(), 36);
    ASSERT_TRUE(server.waitForRequests(1, kConfig));
    EXPECT_EQ(server.requests(kConfig).size(), 1);
    // There is no wait for this route: the report has to be in by the time telemetry and
    // configuration have both been seen.
    ASSERT_EQ(server.requests(kCrashRoute).size(), 1);
    EXPECT_EQ(Testing::readCrashReport(server.requests(kCrashRoute).first().body), earlier);
    // A report the server accepted must leave the queue, or the next launch would send it again.
    EXPECT_TRUE(QDir(CrashUploader::queueFolder(bundleId)).isEmpty());
}

// The window's start: the crash reporter and the kit's state at once, the update facade, telemetry
// and the remote configuration only when the program lets them go (after its first frame).
TEST(LarkmoorBootstrapTest, HeldServicesStartWhenLetGoWhileTheCrashReporterIsThereAtOnce)
{
    TestHttpServer server;
    server.route(kConfig, TestHttpServer::Reply(200, kDocOn));
    server.route(kTelemetry, TestHttpServer::Reply(204));
    server.route(kCrashRoute, TestHttpServer::Reply(201));
    const QString bundleId = QStringLiteral("com.example.boot.held");
    Launch launch(server, bundleId, true, true, true, true);
    ASSERT_TRUE(launch.ready());
    EXPECT_EQ(launch.value(QStringLiteral("held.reporter")), QStringLiteral("some"));
    EXPECT_EQ(launch.value(QStringLiteral("held.reviewPrompt")), QStringLiteral("some"));
    // The updater is absent while held, yet the plain updater value below says started, so the two
    // keys show the state before and after the release.
    EXPECT_EQ(launch.value(QStringLiteral("held.updater")), QStringLiteral("none"));
    EXPECT_EQ(launch.value(QStringLiteral("segvHandler")), QStringLiteral("kit"));
    EXPECT_EQ(launch.value(QStringLiteral("updater")), QStringLiteral("started"));
    ASSERT_TRUE(server.waitForRequests(1, kTelemetry));
    EXPECT_EQ(events(server), QStringList{QStringLiteral("app.launch")});
    // The configuration is fetched beside the telemetry, not before it.
    ASSERT_TRUE(server.waitForRequests(1, kConfig));
    EXPECT_EQ(server.requests(kConfig).size(), 1);
}

TEST(LarkmoorBootstrapTest, OptionsOffLeaveTheirServicesAloneButTheRemoteConfigurationIsRead)
{
    TestHttpServer server;
    server.route(kConfig, TestHttpServer::Reply(200, kDocOn));
    server.route(kTelemetry, TestHttpServer::Reply(204));
    const QString bundleId = QStringLiteral("com.example.boot.none");
    // The served document allows telemetry, so the silence checked at the end can only come from
    // the option being off.
    Launch launch(server, bundleId, false, false, false);
    ASSERT_TRUE(launch.ready());
    EXPECT_EQ(launch.value(QStringLiteral("reporter")), QStringLiteral("none"));
    EXPECT_EQ(launch.value(QStringLiteral("segvHandler")), QStringLiteral("default"));
    EXPECT_EQ(launch.value(QStringLiteral("updater")), QStringLiteral("none"));
    ASSERT_TRUE(server.waitForRequests(1, kConfig));
    EXPECT_EQ(server.requests(kConfig).size(), 1);
    // The review prompt is built whatever the options say.
    EXPECT_EQ(launch.value(QStringLiteral("shouldPrompt.atStart")), QStringLiteral("yes"));
    // The cache file shows that the answer has been dealt with. Only then does the pause below
    // have meaning, since an event set off by the configuration would have had its chance.
    EXPECT_TRUE(Tamble::Testing::waitUntil([&] { return QFile::exists(RemoteConfig::cacheFilePath(bundleId)); }));
    settle();
    EXPECT_TRUE(events(server).isEmpty());
}

TEST(LarkmoorBootstrapTest, TheLaunchEventFollowsTheCachedConfigurationNotTheNetwork)
{
    TestHttpServer server;
    TestHttpServer::Reply late(200, kDocOn);
    late.delayMs = 500;
    server.route(kConfig, late);
    server.route(kTelemetry, TestHttpServer::Reply(204));
    const QString bundleId = QStringLiteral("com.example.boot.cached");
    // The cache says off and the server will say on, so an event would show that the launch had
    // followed the network.
    Tamble::Testing::writeFile(RemoteConfig::cacheFilePath(bundleId), kDocOff);
    Launch launch(server, bundleId, false, false, true);
    ASSERT_TRUE(launch.ready());
    ASSERT_TRUE(server.waitForRequests(1, kConfig));
    EXPECT_EQ(server.requests(kConfig).size(), 1);
    settle();
    EXPECT_TRUE(events(server).isEmpty());
    // The answer that came later is the next launch's cache.
    EXPECT_TRUE(Tamble::Testing::waitUntil(
        [&] { return Tamble::Testing::readFile(RemoteConfig::cacheFilePath(bundleId)) == kDocOn; }));
}

TEST(LarkmoorBootstrapTest, TheReviewPromptReadsTheLatestRemoteSettings)
{
    TestHttpServer server;
    // Telemetry is off here too; what matters is reviewPrompt.enabled, which is false and must
    // turn the answer from yes to no.
    TestHttpServer::Reply answer(200, R"({"features":{},"telemetry":{"enabled":false},
        "reviewPrompt":{"enabled":false,"afterDays":15,"minUseDays":5,"repeatAfterDays":30,"maxPrompts":3}})");
    answer.delayMs = 500; // the first answer of the review prompt comes before the document
    server.route(kConfig, answer);
    Launch launch(server, QStringLiteral("com.example.boot.review"), false, false, false);
    ASSERT_TRUE(launch.ready());
    EXPECT_EQ(launch.value(QStringLiteral("shouldPrompt.atStart")), QStringLiteral("yes"));
    // The change is printed after ready, so the test has to go on reading output instead of asking
    // value() once.
    EXPECT_TRUE(launch.waitForValue(QStringLiteral("shouldPrompt.afterChange"), QStringLiteral("no")));
}
