#include "kit/legal_links.h"

#include "kit/kit_test_support.h"
#include "kit/telemetry.h"
#include "kit/workspace.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace LarkmoorKit;
using LarkmoorKit::Testing::TestHttpServer;

namespace {

// Takes the desktop's place: it keeps the addresses in the order they were opened and reports
// success.
struct RecordingWorkspace : Workspace
{
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

} // namespace

TEST(LegalLinksTest, AddressesAreBuiltOnTheSite)
{
    // Every page lies on the maker's site, the more-apps page right below it.
    const QString site = LegalLinks::apps().toString().chopped(int(qstrlen("/apps")));
    EXPECT_EQ(LegalLinks::apps().scheme(), QStringLiteral("https"));
    EXPECT_FALSE(site.endsWith(u'/'));
    EXPECT_EQ(LegalLinks::privacy().toString(), site + QStringLiteral("/legal/privacy"));
    EXPECT_EQ(LegalLinks::privacy(), LegalLinks::privacy());
    EXPECT_EQ(LegalLinks::terms().toString(), site + QStringLiteral("/legal/terms"));
    EXPECT_EQ(LegalLinks::apps().toString(), site + QStringLiteral("/apps"));
    EXPECT_EQ(LegalLinks::appPage(QStringLiteral("tamble")).toString(), site + QStringLiteral("/apps/tamble"));
    EXPECT_EQ(LegalLinks::supportMailURL().toString(), QStringLiteral("mailto:") + QString::fromLatin1(LegalLinks::supportEmail));
    EXPECT_EQ(LegalLinks::tipJar().scheme(), QStringLiteral("https"));
}

TEST(LegalLinksTest, FeedbackCarriesTheApplicationInItsQuery)
{
    const QUrl plain = LegalLinks::feedback(QStringLiteral("tamble"), std::nullopt, DistributionChannel::direct);
    EXPECT_EQ(plain.toString(QUrl::RemoveQuery), LegalLinks::apps().toString().chopped(int(qstrlen("/apps"))) + QStringLiteral("/feedback"));
    // The pairs come in the order of the query, so the comparisons below fix the order of the
    // items as well as their values.
    const auto items = [](const QUrl &url) { return QUrlQuery(url).queryItems(QUrl::FullyDecoded); };
    EXPECT_EQ(items(plain), (QList<std::pair<QString, QString>>{{QStringLiteral("app"), QStringLiteral("tamble")},
                                                               {QStringLiteral("ch"), QStringLiteral("direct")}}));
    // The version is optional. Without one the "v" item is left out altogether, not sent empty;
    // with one it stands between the application and the channel.
    const QUrl full = LegalLinks::feedback(QStringLiteral("tamble"), QStringLiteral("2.1"), DistributionChannel::appStore);
    EXPECT_EQ(items(full), (QList<std::pair<QString, QString>>{{QStringLiteral("app"), QStringLiteral("tamble")},
                                                              {QStringLiteral("v"), QStringLiteral("2.1")},
                                                              {QStringLiteral("ch"), QStringLiteral("appStore")}}));
    // Delimiters inside a value stay inside it.
    const QUrl odd = LegalLinks::feedback(QStringLiteral("a&b=c"), QStringLiteral("1 2"), DistributionChannel::direct);
    // Left unescaped, the "&" would end the value at "a" and start a second item "b" with the
    // value "c".
    EXPECT_EQ(QUrlQuery(odd).queryItemValue(QStringLiteral("app"), QUrl::FullyDecoded), QStringLiteral("a&b=c"));
    EXPECT_EQ(QUrlQuery(odd).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), QStringLiteral("1 2"));
}

TEST(TipJarTest, TracksWhereTheUserCameFromAndOpensThePage)
{
    TestHttpServer server;
    server.route("/api/telemetry", TestHttpServer::Reply(200));
    bool enabled = true;
    // The callback captures the switch by reference, so turning it off later changes the next
    // payload without configuring telemetry again.
    Telemetry telemetry([&] {
        RemoteConfig::Payload payload;
        payload.telemetry.enabled = enabled;
        return payload;
    }, [](const QString &) { return QStringLiteral("id"); });
    telemetry.configure(Testing::testConfig(server.baseUrl()));
    RecordingWorkspace workspace;

    TipJar::open(QStringLiteral("sidebar"), telemetry, workspace);
    EXPECT_EQ(workspace.opened, QList<QUrl>{LegalLinks::tipJar()});
    // The event travels over HTTP, so the test waits for it. This must be an assertion that ends
    // the test, because first() on an empty list is invalid.
    ASSERT_TRUE(server.waitForRequests(1, "/api/telemetry"));
    const QJsonObject event = server.requests("/api/telemetry").first().json();
    EXPECT_EQ(event.value(QStringLiteral("event")).toString(), QStringLiteral("tip.open"));
    EXPECT_EQ(event.value(QStringLiteral("props")).toObject(), (QJsonObject{{QStringLiteral("from"), QStringLiteral("sidebar")}}));

    // Switched off by the remote configuration, the page still opens.
    enabled = false;
    TipJar::open(QStringLiteral("about"), telemetry, workspace);
    EXPECT_EQ(workspace.opened.size(), 2);
}
