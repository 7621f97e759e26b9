/*
 * Holds the program's texts for sizes, percentages, durations and dates to literal strings and to
 * what ICU writes for the same values. Some helpers build the ICU text, others build long value
 * lists from fixed random seeds, and the comparison tests run those lists through both sides. The
 * interface language is state shared by the whole process, so a test installs its language before
 * it formats, and the fixture puts English back around it. The last test forks a child and
 * measures how much of ICU's libraries the formatting brings into memory.
 */
#include "platform/localization.h"
#include "recipes/formatting.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Tamble;

namespace {

// The installed language outlives a test, so English is set on both sides. SetUp gives literals
// such as "0 bytes" their language, and TearDown keeps a test that ends in Japanese or Turkish
// from passing that on to tests outside this fixture.
class Formatting : public ::testing::Test
{
protected:
    void SetUp() override { installUILanguage(QStringLiteral("en")); }
    void TearDown() override { installUILanguage(QStringLiteral("en")); }
};

// The texts as ICU's formatters write them, with the settings the program used to give them: the
// reference the program's own shapes are held to.
QString icuText(const icu::UnicodeString &text)
{
    // Both classes hold UTF-16, so the buffer is read as it stands. The length goes along because
    // getBuffer() does not promise a terminating zero, and QString copies the characters, so the
    // result outlives the UnicodeString.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Picks the largest decimal unit the count reaches, moves up one unit if rounding would show 1000,
// and lets ICU write the rest. For 999999 the first choice is kB; 999.999 rounds to 1000 without
// decimals, so the unit becomes MB and 0.999999 is written as "1 MB".
QString icuByteCount(qint64 bytes, const char *language)
{
    const double count = bytes < 1 ? 0.0 : double(bytes);
    const std::pair<double, icu::MeasureUnit> units[] = {
        {1e3, icu::MeasureUnit::getKilobyte()}, {1e6, icu::MeasureUnit::getMegabyte()},
        {1e9, icu::MeasureUnit::getGigabyte()}, {1e12, icu::MeasureUnit::getTerabyte()},
        {1e15, icu::MeasureUnit::getPetabyte()},
    };
    // Decimals allowed for each unit, by the same index as the units: none for kB, one for MB, two
    // from GB up. 2147483648 bytes is about 2.147 GB and comes out as 2.15.
    const int digits[] = {0, 1, 2, 2, 2};
    int chosen = -1;
    // The thresholds ascend, so the last one passed is the largest. Counts below 1000 pass none
    // and leave -1, which stands for plain bytes.
    for (int i = 0; i < 5; ++i) {
        if (count >= units[i].first)
            chosen = i;
    }
    // PB has no unit to move up to, and plain bytes are whole numbers under 1000 that cannot round
    // up to it. std::round sends halves away from zero while the formatter sends them to the even
    // digit, yet at this edge they agree: 999.5 kB becomes 1000 either way.
    if (chosen >= 0 && chosen < 4) {
        const double factor = std::pow(10.0, digits[chosen]);
        if (std::round(count / units[chosen].first * factor) / factor >= 1000.0)
            ++chosen;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Halves go to the even neighbour: 1500 bytes is 1.5 kB and reads 2 kB, and 2500 bytes reads 2
    // kB as well.
    auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale(language)).roundingMode(UNUM_ROUND_HALFEVEN);
    // maxFraction sets only an upper limit, so 1.0 MB is written "1 MB" without a trailing zero.
    const auto shaped = chosen < 0
        ? formatter.unit(icu::MeasureUnit::getByte()).unitWidth(UNUM_UNIT_WIDTH_FULL_NAME).precision(
              icu::number::Precision::maxFraction(0))
        : formatter.unit(units[chosen].second).unitWidth(UNUM_UNIT_WIDTH_SHORT).precision(
              icu::number::Precision::maxFraction(digits[chosen]));
    const double value = chosen < 0 ? count : count / units[chosen].first;
    return icuText(shaped.formatDouble(value, status).toString(status));
}

// ICU's percent unit adds only the sign, so the scale by ten to the second first turns 0.45 into
// 45. Rounding comes after the scaling, with halves to even: 0.125 gives 12.
QString icuPercent(double fraction, const char *language)
{
    UErrorCode status = U_ZERO_ERROR;
    return icuText(icu::number::NumberFormatter::withLocale(icu::Locale(language))
                       .unit(icu::MeasureUnit::getPercent())
                       .scale(icu::number::Scale::powerOfTen(2))
                       .precision(icu::number::Precision::integer())
                       .roundingMode(UNUM_ROUND_HALFEVEN)
                       .formatDouble(fraction, status)
                       .toString(status));
}

// Writes seconds alone below a minute, and hours and minutes from there on, with the seconds
// dropped. The branch looks at the unrounded value, so 59.6 stays in seconds and reads as 60 of
// them, not as one minute.
QString icuDuration(double seconds, const char *language)
{
    // Filled from the larger unit to the smaller. Each Measure adopts the unit object its create
    // call allocates, so nothing is deleted by hand.
    std::vector<icu::Measure> measures;
    UErrorCode status = U_ZERO_ERROR;
    if (seconds >= 60) {
        // Minutes are rounded before they are split, which keeps the minutes part under 60: 3599
        // seconds is 59.98 minutes, rounds to 60 and becomes one hour. 3690 seconds is 61.5
        // minutes, rounds to 62 and gives 1 hour and 2 minutes.
        const qint64 minutesTotal = qint64(std::round(seconds / 60.0));
        if (minutesTotal / 60 > 0)
            measures.emplace_back(icu::Formattable(int64_t(minutesTotal / 60)), icu::MeasureUnit::createHour(status), status);
        // A minutes part of zero is left out after an hour, so 3600 seconds has only the hour.
        if (minutesTotal % 60 > 0 || minutesTotal / 60 == 0)
            measures.emplace_back(icu::Formattable(int64_t(minutesTotal % 60)), icu::MeasureUnit::createMinute(status), status);
    } else {
        // std::round takes halves away from zero, so 0.5 gives 1 and 2.5 gives 3, unlike the
        // half-even rounding of sizes and percentages.
        measures.emplace_back(icu::Formattable(int64_t(std::round(seconds))), icu::MeasureUnit::createSecond(status), status);
    }
    // Japanese writes its durations in its own units ("4 秒"), ICU's short form; the others in their
    // narrow one.
    const bool ownUnits = qstrcmp(language, "ja") == 0;
    icu::MeasureFormat format(icu::Locale(language), ownUnits ? UMEASFMT_WIDTH_SHORT : UMEASFMT_WIDTH_NARROW, status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), out, position, status);
    return icuText(out);
}

// Sizes at every unit's edges, at the halves its rounding meets, and spread at random over the whole
// range.
std::vector<qint64> byteCountsToCompare()
{
    std::vector<qint64> counts{-5, 0, 1, 2, 5, 21, 101, 999, 1000, 1001, 1499, 1500, 2500, 999499, 999500, 999999,
                               std::numeric_limits<qint64>::max()};
    for (qint64 scale = 1000; scale <= qint64(1e15); scale *= 10) {
        for (const qint64 mantissa : {1000, 1005, 1015, 1025, 1045, 1050, 1055, 1150, 1234, 1250, 1995, 2005, 2225,
                                      2235, 4565, 9994, 9995, 9999, 10000})
            counts.push_back(mantissa * scale / 10);
    }
    // The fixed seed yields the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(33);
    // Shifting a 64-bit value right by 0 to 62 bits spreads the counts over the magnitudes;
    // unshifted, nearly all would lie in the petabytes. A shift of 0 can leave the top bit set,
    // which turns into a negative count.
    for (int i = 0; i < 3000; ++i)
        counts.push_back(qint64(random() >> (random() % 63)));
    return counts;
}

std::vector<double> fractionsToCompare()
{
    // Has values on and beside the halves, negative ones and a negative zero. 0.125 is exactly
    // 12.5 percent, while 0.145 has no exact binary form, so its rounding hangs on how the scaling
    // is carried out.
    std::vector<double> fractions{0, 0.001, 0.004999, 0.005, 0.015, 0.025, 0.125, 0.135, 0.145, 0.155, 0.285, 0.5,
                                  0.995, 1, 12.345, 123.455, 9999.995, -0.42, -0.001, -0.0, 1e-9};
    std::mt19937_64 random(34);
    for (int i = 0; i < 3000; ++i) {
        // Built the way a saving is, from two sizes. The + 1 keeps the divisor above zero, and an
        // output larger than the original gives a negative fraction.
        const qint64 original = qint64(random() % 100000000) + 1;
        const qint64 output = qint64(random() % (i % 2 ? 100000000 : 2000000000));
        fractions.push_back(double(original - output) / double(original));
    }
    return fractions;
}

std::vector<double> durationsToCompare()
{
    std::vector<double> seconds{-5, -0.4, 0, 0.5, 1, 1.5, 2.5, 59.4, 59.5, 59.6, 60, 89, 90, 119, 3599, 3600, 3630,
                                3690, 5400, 7200, 86400, 3.6e6, 3.6e9};
    std::mt19937_64 random(35);
    // Tenths of a second from 0 to 39999.9, a little over eleven hours.
    for (int i = 0; i < 1000; ++i)
        seconds.push_back(double(random() % 400000) / 10.0);
    return seconds;
}

const char *const kLanguages[] = {"en", "tr", "de", "es", "fr", "ja"};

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

    // The delta is the second size minus the first, its sign put before the text of the absolute
    // size. Equal sizes give no text at all, not a zero.
    EXPECT_FALSE(formatByteDelta(1000, 1000).has_value());
    EXPECT_EQ(formatByteDelta(1000, 3000), u'+' + formatByteCount(2000));
    EXPECT_EQ(formatByteDelta(3000, 1000), u'-' + formatByteCount(2000));
}

TEST_F(Formatting, Percentages)
{
    // A saving needs a second size smaller than the first, so 0 and 0 gives no value instead of a
    // division by zero. 2000 to 1100 saves 900 of 2000, which is 45%.
    EXPECT_FALSE(formatSavingsPercent(0, 0).has_value());
    EXPECT_FALSE(formatSavingsPercent(2000, 2000).has_value());
    EXPECT_FALSE(formatSavingsPercent(2000, 2500).has_value());
    EXPECT_EQ(formatSavingsPercent(2000, 1100), QStringLiteral("45%"));
    EXPECT_EQ(formatSavingsPercent(1000, 875), QStringLiteral("12%")); // 12.5 rounds to even
    EXPECT_EQ(formatSavingsPercent(1000, 865), QStringLiteral("14%")); // 13.5 rounds to even
    EXPECT_FALSE(formatGrowthPercent(1000, 900).has_value());
    EXPECT_FALSE(formatGrowthPercent(1000, 1000).has_value());
    // Growth is measured against the first size, 500 of 1000 in the case below, so a first size of
    // zero leaves nothing to divide by.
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
    // Not a number gives an empty text, and the estimate gives an empty one too instead of an
    // "About" with nothing after it.
    EXPECT_EQ(formatDuration(NAN), QString());
    EXPECT_EQ(aboutDuration(90), QStringLiteral("About 2m"));
    EXPECT_EQ(aboutDuration(NAN), QString());
}

TEST_F(Formatting, RelativeDaysAndRecentDates)
{
    // Days are told apart by calendar date, not by hours elapsed: two minutes across midnight is
    // yesterday, while twelve hours within one date is today.
    EXPECT_EQ(formatRelativeDay(at(-1, 23, 59), at(0, 0, 1)), QStringLiteral("Yesterday"));
    EXPECT_EQ(formatRelativeDay(at(0, 8, 0), at(0, 20, 0)), QStringLiteral("Today"));
    EXPECT_EQ(formatRelativeDay(at(-3, 12, 0), at(0, 12, 0)), QStringLiteral("3 days ago"));
    // At seven days the count gives way to the written date, and a day that lies ahead of the
    // reference is written out too.
    const QDateTime weekAgo = QDateTime(QDate(2024, 3, 7), QTime(12, 0));
    EXPECT_EQ(formatRelativeDay(weekAgo, weekAgo.addDays(7)), QStringLiteral("Mar 7, 2024"));
    EXPECT_EQ(formatRelativeDay(weekAgo, weekAgo.addDays(-1)), QStringLiteral("Mar 7, 2024"));

    const QDateTime now = QDateTime::currentDateTime();
    // 604800 seconds is seven days. One second less is still told as time ago; the full week
    // switches to a date with its year.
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

TEST_F(Formatting, AnEstimateReadsAsAboutItsDurationInItsLanguagesOwnUnits)
{
    const std::pair<const char *, const char16_t *> cases[] = {
        {"en", u"About 4s"},
        {"de", u"Etwa 4 Sek."},
        {"ja", u"約 4 秒"},
    };
    for (const auto &[language, text] : cases) {
        installUILanguage(QString::fromLatin1(language));
        EXPECT_EQ(aboutDuration(4), QString::fromUtf16(text)) << language;
    }
    installUILanguage(QStringLiteral("ja"));
    EXPECT_EQ(formatDuration(3690), QStringLiteral("1 時間 2 分"));
}

TEST_F(Formatting, SizesPercentagesAndDurationsReadAsICUWritesThemInEveryLanguage)
{
    const auto counts = byteCountsToCompare();
    const auto fractions = fractionsToCompare();
    const auto durations = durationsToCompare();
    for (const char *language : kLanguages) {
        installUILanguage(QString::fromLatin1(language));
        // EXPECT_EQ lets the loops run on, so the mismatches of one language are listed together;
        // the count then lets the ASSERT_EQ stop the test before the next language.
        int mismatches = 0;
        for (const qint64 bytes : counts) {
            const QString expected = icuByteCount(bytes, language);
            EXPECT_EQ(formatByteCount(bytes), expected) << language << " " << bytes;
            mismatches += formatByteCount(bytes) != expected;
        }
        for (const double fraction : fractions) {
            const QString expected = icuPercent(fraction, language);
            EXPECT_EQ(formatWholePercent(fraction), expected) << language << " " << fraction;
            mismatches += formatWholePercent(fraction) != expected;
        }
        for (const double seconds : durations) {
            const QString expected = icuDuration(seconds, language);
            EXPECT_EQ(formatDuration(seconds), expected) << language << " " << seconds;
            mismatches += formatDuration(seconds) != expected;
        }
        ASSERT_EQ(mismatches, 0) << language;
    }
    // Not a number and the infinities as ICU writes them.
    installUILanguage(QStringLiteral("tr"));
    for (const double odd : {double(NAN), double(INFINITY), -double(INFINITY)})
        EXPECT_EQ(formatWholePercent(odd), icuPercent(odd, "tr")) << odd;
}

// What a progress bar tells a screen reader follows the system's locale, not the interface language.
TEST_F(Formatting, PercentagesInTheSystemsLocaleReadAsICUWritesThem)
{
    // With Japanese installed, a text that followed the interface language instead of the locale
    // argument would differ from ICU's wherever the two write percentages differently.
    installUILanguage(QStringLiteral("ja"));
    // The countries the shapes were drawn from, regional variants that write percentages otherwise
    // ("de_CH" without a space), and locales the program has no shapes for.
    const char *const locales[] = {"C", "en_US", "de_DE", "fr_FR", "es_ES", "tr_TR", "ja_JP",
                                   "de_CH", "fr_CA", "ar_EG", "sv_SE"};
    for (const char *locale : locales) {
        const char *icuLocale = locale;
        for (const double fraction : fractionsToCompare()) {
            // The clamp lets a negative zero through, since it is not less than 0.0; adding 0.0
            // turns it into a positive one, so that ICU writes no minus sign.
            const double clamped = std::clamp(fraction, 0.0, 1.0) + 0.0;
            EXPECT_EQ(formatWholePercentInLocale(fraction, QString::fromLatin1(locale)), icuPercent(clamped, icuLocale))
                << locale << " " << fraction;
        }
        // Not a number reads as nothing done; nothing reads below zero.
        EXPECT_EQ(formatWholePercentInLocale(NAN, QString::fromLatin1(locale)), icuPercent(0, icuLocale)) << locale;
        EXPECT_EQ(formatWholePercentInLocale(-0.0, QString::fromLatin1(locale)), icuPercent(0, icuLocale)) << locale;
    }
}

TEST_F(Formatting, TheWindowsSizePercentageAndDurationTextsTouchNoICU)
{
    // A child process starts with none of ICU's pages of this one resident (pages a mapping only
    // reads are not copied on fork): whatever formatting the texts touches of ICU shows there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes no assertions: a failure would be recorded only in its own copy of the
    // memory. Its exit status carries the result to the parent.
    if (child == 0) {
        const qint64 before = Testing::residentKilobytesOf("/libicu");
        for (const char *language : kLanguages) {
            installUILanguage(QString::fromLatin1(language));
            (void)formatByteCount(1);
            (void)formatByteCount(2500000);
            (void)formatByteDelta(2000, 1000);
            (void)formatSavingsPercent(2000, 1100);
            (void)formatGrowthPercent(1000, 25000);
            (void)formatWholePercent(0.42);
            (void)aboutDuration(3690);
            (void)formatDuration(59);
        }
        // A progress bar's spoken value, in the locales the shapes cover.
        for (const char *locale : {"C", "en_US", "de_DE", "fr_FR", "ja_JP"})
            (void)formatWholePercentInLocale(0.42, QString::fromLatin1(locale));
        // Kilobytes become 4 kB units, held to 100 because an exit status keeps only eight bits.
        // _exit leaves without running exit handlers or flushing the output buffers copied from
        // the parent.
        const qint64 grown = Testing::residentKilobytesOf("/libicu") - before;
        ::_exit(int(std::clamp<qint64>(grown / 4, 0, 100)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so that case fails here and does not
    // pass as zero.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ICU pages touched: at least " << WEXITSTATUS(status) * 4 << " kB";
}
