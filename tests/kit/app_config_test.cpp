/*
 * Checks how the app's configuration is put together: from an info dictionary, from the running
 * program, from a stored backend address and from a marker file that picks the channel. The last
 * test pins down how version text is brought to three numbers. The first and third tests meet in
 * the program's standard defaults, since building a config also reads the address setting there.
 * The first expects the built-in address, so it needs that setting to be absent, and the third
 * removes it when done.
 */
#include "kit/app_config.h"

#include "platform/user_defaults.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LarkmoorKit;

namespace {

// Builds a new map on each call, so a test can drop or replace entries in its copy without
// touching another test's input.
QVariantMap fullInfo()
{
    return {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.larkmoor.tamble")},
            {QStringLiteral("CFBundleName"), QStringLiteral("Tamble")},
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("57")},
            {QStringLiteral("LarkmoorUpdateFeedURL"), QStringLiteral("https://example.com/feed.xml")},
            {QStringLiteral("LarkmoorUpdatePublicEDKey"), QStringLiteral("a2V5")}};
}

} // namespace

TEST(AppConfigTest, ReadsTheInfoDictionaryAndFallsBackPerValue)
{
    const AppConfig full = AppConfig::fromInfoDictionary(fullInfo(), QStringLiteral("tamble"),
                                                         QStringLiteral("help@example.com"), DistributionChannel::appStore);
    EXPECT_EQ(full.bundleId, QStringLiteral("com.larkmoor.tamble"));
    EXPECT_EQ(full.appName, QStringLiteral("Tamble"));
    EXPECT_EQ(full.version, QStringLiteral("1.4")); // not normalised
    EXPECT_EQ(full.build, QStringLiteral("57"));
    EXPECT_EQ(full.feedURL, QUrl(QStringLiteral("https://example.com/feed.xml")));
    EXPECT_EQ(full.edDSAPublicKey, QStringLiteral("a2V5"));
    EXPECT_EQ(full.channel, DistributionChannel::appStore); // the caller's channel wins
    EXPECT_EQ(full.backendBaseURL, defaultBackendBaseURL());
    // A build names the maker's service as a bare secure address, or names none and sends nothing.
    if (!full.backendBaseURL.isEmpty()) {
        EXPECT_EQ(full.backendBaseURL.scheme(), QStringLiteral("https"));
        // A lone trailing slash would already fail here, because QUrl reports it as the path "/".
        EXPECT_TRUE(full.backendBaseURL.path().isEmpty());
    }

    // A value that is not text counts as absent.
    QVariantMap odd = fullInfo();
    odd.remove(QStringLiteral("CFBundleIdentifier"));
    odd.remove(QStringLiteral("CFBundleName"));
    odd.remove(QStringLiteral("CFBundleShortVersionString"));
    // An integer QVariant would convert to "57" if asked for a string, so the expected "0" below
    // shows that the stored type is checked and not converted.
    odd.insert(QStringLiteral("CFBundleVersion"), 57);
    // The unclosed bracket makes the host invalid, and the feed must then come out as nullopt, not
    // as an invalid QUrl.
    odd.insert(QStringLiteral("LarkmoorUpdateFeedURL"), QStringLiteral("http://[broken"));
    odd.remove(QStringLiteral("LarkmoorUpdatePublicEDKey"));
    const AppConfig sparse = AppConfig::fromInfoDictionary(odd, QStringLiteral("tamble"), QString());
    EXPECT_EQ(sparse.bundleId, QStringLiteral("unknown.bundle"));
    // The fallback is the slug passed in, told apart from the dictionary's "Tamble" by its small
    // first letter.
    EXPECT_EQ(sparse.appName, QStringLiteral("tamble"));
    EXPECT_EQ(sparse.version, QStringLiteral("0.0.0"));
    EXPECT_EQ(sparse.build, QStringLiteral("0"));
    EXPECT_EQ(sparse.feedURL, std::nullopt);
    EXPECT_EQ(sparse.edDSAPublicKey, std::nullopt);
}

TEST(AppConfigTest, TheProgramsOwnIdentity)
{
    const AppConfig config = AppConfig::make(QStringLiteral("tamble"), QStringLiteral("support@larkmoor.app"));
    EXPECT_EQ(config.bundleId, QStringLiteral("com.larkmoor.tamble"));
    EXPECT_EQ(config.appName, QStringLiteral("Tamble"));
    // Only presence is checked, so a new release does not break the test.
    EXPECT_FALSE(config.version.isEmpty());
    EXPECT_EQ(config.channel, currentDistributionChannel());
}

TEST(AppConfigTest, BaseAddressSettingAcceptsOnlyAPlainWebAddress)
{
    auto &defaults = Tamble::UserDefaults::standard();
    const QString key = QString::fromLatin1(kBackendBaseURLKey);
    const struct
    {
        const char *stored;
        const char *expected; // none: the built-in address; empty: no service
    } cases[] = {
        {"", ""},
        {"  ", ""},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://service.example.com/", "https://service.example.com"},
        {"https://service.example.com/api", nullptr},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.com", nullptr},
        {"not a url", nullptr},
        {"https://example.com?x=1", nullptr},
    };
    for (const auto &c : cases) {
        defaults.set(key, QString::fromUtf8(c.stored));
        // The setting is read anew for each config. A trailing slash is trimmed, but an address
        // with a real path such as "/api" is refused whole and the built-in one stands.
        const AppConfig config = AppConfig::fromInfoDictionary(fullInfo(), QStringLiteral("tamble"), QString());
        const QUrl expected = c.expected ? QUrl(QString::fromUtf8(c.expected)) : defaultBackendBaseURL();
        EXPECT_EQ(config.backendBaseURL, expected) << c.stored;
    }
    // A failed EXPECT does not leave the test, so the setting is also removed after a mismatch.
    defaults.remove(key);
}

TEST(AppConfigTest, ChannelFollowsTheStoreMarker)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    EXPECT_EQ(distributionChannelForMarker(marker), DistributionChannel::direct);
    // An empty file is enough: its presence decides, not its content.
    Tamble::Testing::writeFile(marker, "");
    EXPECT_EQ(distributionChannelForMarker(marker), DistributionChannel::appStore);
    EXPECT_EQ(Tamble::name(DistributionChannel::appStore), QStringLiteral("appStore"));
    // Names match by exact case, so a capital first letter finds nothing.
    EXPECT_EQ(Tamble::fromName<DistributionChannel>(u"AppStore"), std::nullopt);
}

TEST(AppVersionTest, Normalizes)
{
    const struct
    {
        std::optional<QString> input;
        const char *expected;
    } cases[] = {
        {std::nullopt, "1.0.0"},
        {QString(), "1.0.0"},
        {QStringLiteral("   "), "1.0.0"},
        {QStringLiteral("2"), "2.0.0"},
        {QStringLiteral(" 2.5 "), "2.5.0"},
        {QStringLiteral("\t2.5\t"), "2.5.0"},
        {QStringLiteral("1.2.3.4"), "1.2.3"},
        {QStringLiteral("1.2b7.x"), "1.2.0"},
        {QStringLiteral("01.002"), "1.2.0"},
        {QStringLiteral("1..3"), "1.3.0"},
        {QStringLiteral("..."), "1.0.0"},
        {QStringLiteral("beta.2"), "1.0.0"},
        {QStringLiteral("99999999999999999999.1"), "0.1.0"},
        {QString::fromUtf8("\u0663.1"), "0.1.0"},   // an Arabic-Indic three is a number, not an ASCII digit
        {QString::fromUtf8("\u00b2.4"), "0.4.0"},   // a superscript two likewise
        {QStringLiteral("2.5\n"), "2.5.0"},         // the line break stays and ends the run of digits
        {QStringLiteral("\n2.5"), "1.0.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppVersion::normalized(c.input), QString::fromLatin1(c.expected)) << c.input.value_or("<none>").toStdString();
    // AppConfig keeps the version as written, so the two sides agree only after normalising.
    EXPECT_EQ(AppVersion::current(), AppVersion::normalized(AppConfig::make(QStringLiteral("t"), QString()).version));
}
