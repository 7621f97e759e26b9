#include "platform/localization.h"
#include "recipes/formatting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tamble;

namespace {

class Formatting : public ::testing::Test
{
protected:
    void SetUp() override { installUILanguage(QStringLiteral("en")); }
    void TearDown() override { installUILanguage(QStringLiteral("en")); }
};

QDateTime at(int dayOffset, int hour, int minute)
{
    return QDateTime(QDate::currentDate().addDays(dayOffset), QTime(hour, minute));
}

} // namespace

TEST_F(Formatting, ByteCounts)
{
    EXPECT_EQ(formatByteCount(-5), formatByteCount(0));
    EXPECT_EQ(formatByteCount(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(formatByteCount(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(formatByteCount(1500), QStringLiteral("2 kB"));
    EXPECT_EQ(formatByteCount(999999), QStringLiteral("1 MB"));
    EXPECT_EQ(formatByteCount(1250000), QStringLiteral("1.2 MB"));
    EXPECT_EQ(formatByteCount(2147483648), QStringLiteral("2.15 GB"));

    EXPECT_FALSE(formatByteDelta(1000, 1000).has_value());
    EXPECT_EQ(formatByteDelta(1000, 3000), u'+' + formatByteCount(2000));
    EXPECT_EQ(formatByteDelta(3000, 1000), u'-' + formatByteCount(2000));
}

TEST_F(Formatting, Percentages)
{
    EXPECT_FALSE(formatSavingsPercent(0, 0).has_value());
    EXPECT_FALSE(formatSavingsPercent(2000, 2000).has_value());
    EXPECT_FALSE(formatSavingsPercent(2000, 2500).has_value());
    EXPECT_EQ(formatSavingsPercent(2000, 1100), QStringLiteral("45%"));
    EXPECT_EQ(formatSavingsPercent(1000, 875), QStringLiteral("12%")); // 12.5 rounds to even
    EXPECT_EQ(formatSavingsPercent(1000, 865), QStringLiteral("14%")); // 13.5 rounds to even
    EXPECT_FALSE(formatGrowthPercent(1000, 900).has_value());
    EXPECT_FALSE(formatGrowthPercent(1000, 1000).has_value());
    EXPECT_FALSE(formatGrowthPercent(0, 10).has_value());
    EXPECT_EQ(formatGrowthPercent(1000, 1500), QStringLiteral("50%"));
}

TEST_F(Formatting, Durations)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0s"}, {59.4, "59s"}, {59.6, "60s"}, {60, "1m"}, {89, "1m"}, {90, "2m"}, {3600, "1h"}, {3690, "1h 2m"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), QString::fromUtf8(text)) << seconds;
    EXPECT_EQ(formatDuration(NAN), QString());
    EXPECT_EQ(aboutDuration(90), QStringLiteral("About 2m"));
    EXPECT_EQ(aboutDuration(NAN), QString());
}

TEST_F(Formatting, RelativeDaysAndRecentDates)
{
    EXPECT_EQ(formatRelativeDay(at(-1, 23, 59), at(0, 0, 1)), QStringLiteral("Yesterday"));
    EXPECT_EQ(formatRelativeDay(at(0, 8, 0), at(0, 20, 0)), QStringLiteral("Today"));
    EXPECT_EQ(formatRelativeDay(at(-3, 12, 0), at(0, 12, 0)), QStringLiteral("3 days ago"));
    const QDateTime weekAgo = QDateTime(QDate(2024, 3, 7), QTime(12, 0));
    EXPECT_EQ(formatRelativeDay(weekAgo, weekAgo.addDays(7)), QStringLiteral("Mar 7, 2024"));
    EXPECT_EQ(formatRelativeDay(weekAgo, weekAgo.addDays(-1)), QStringLiteral("Mar 7, 2024"));

    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NE(formatRecentDate(now.addSecs(-604799), now), QLocale::c().toString(now.addSecs(-604799)));
    EXPECT_TRUE(formatRecentDate(now.addSecs(-604799), now).contains(u"ago"));
    EXPECT_TRUE(formatRecentDate(now.addSecs(-7200), now).contains(u"2 hours ago"));
    const QDateTime old = now.addSecs(-604800);
    EXPECT_FALSE(formatRecentDate(old, now).contains(u"ago"));
    EXPECT_TRUE(formatRecentDate(old, now).contains(QString::number(old.date().year())));
}

TEST_F(Formatting, FollowsALanguageSwitchWithoutRestart)
{
    const QString english = formatRelativeDay(at(-1, 12, 0), at(0, 12, 0));
    // Formatted once in English first: what is kept for one language never answers for another.
    EXPECT_EQ(formatByteCount(1250000), QStringLiteral("1.2 MB"));
    installUILanguage(QStringLiteral("fr"));
    EXPECT_EQ(formatRelativeDay(at(-1, 12, 0), at(0, 12, 0)), QStringLiteral("Hier"));
    EXPECT_NE(english, QStringLiteral("Hier"));
    EXPECT_TRUE(formatByteCount(1250000).startsWith(QStringLiteral("1,2"))) << formatByteCount(1250000).toStdString();
    EXPECT_TRUE(aboutDuration(90).startsWith(QStringLiteral("Environ"))) << aboutDuration(90).toStdString();
    installUILanguage(QStringLiteral("ja"));
    EXPECT_EQ(formatRelativeDay(at(-1, 12, 0), at(0, 12, 0)), QStringLiteral("昨日"));
}
