#include "recipes/formatting.h"

#include "platform/localization.h"
#include "platform/unicode_text.h"

#include <QCoreApplication>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tamble {
namespace {

icu::Locale uiLocale()
{
    return icu::Locale(currentUILanguageCode().toLatin1().constData());
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Setting up an ICU number formatter costs a hundred times more than using one, and a list of
// thousands of files formats a size for each: formatters are kept, per thread, by language and
// shape.
template <typename Make>
const icu::number::LocalizedNumberFormatter &keptFormatter(const std::string &shape, Make make)
{
    thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> kept;
    const std::string key = currentUILanguageCode().toStdString() + '|' + shape;
    auto found = kept.find(key);
    if (found == kept.end())
        found = kept.emplace(key, make(icu::number::NumberFormatter::withLocale(uiLocale()))).first;
    return found->second;
}

// The shapes of numbers, sizes, percentages and durations in the six interface languages, as the
// system's locale data (CLDR, through ICU) writes them. The window formats a size, a saving or a
// duration for every row and card it shows; through ICU's formatters that pulled some 3 MB of ICU's
// code and locale data into the window, for texts that follow a handful of patterns. ICU stays for
// the dates and for a language the program has no shapes for.
struct Shapes
{
    const char *code;
    char16_t decimal;
    const char16_t *group;
    // The digits a whole part has at least before it is grouped: 4 ("1,234") or 5 ("1234",
    // "12.345"). Durations group from 4 digits in every language.
    int groupedFrom;
    // Whether 0 takes the singular like 1 ("0 octet").
    bool zeroIsOne;
    // Whether the language has a singular at all.
    bool hasOne;
    // "%1" stands for the number.
    const char16_t *byteOne;
    const char16_t *byteOther;
    const char16_t *sizeUnits[5]; // kB, MB, GB, TB, PB
    const char16_t *percent;
    const char16_t *hourOne;
    const char16_t *hourOther;
    const char16_t *minute;
    const char16_t *second;
    // Between the hours and the minutes of a duration.
    const char16_t *between;
};

constexpr Shapes kShapes[] = {
    {"en", u'.', u",", 4, false, true, u"%1 byte", u"%1 bytes", {u"%1 kB", u"%1 MB", u"%1 GB", u"%1 TB", u"%1 PB"},
     u"%1%", u"%1h", u"%1h", u"%1m", u"%1s", u" "},
    {"tr", u',', u".", 4, false, true, u"%1 bayt", u"%1 bayt", {u"%1 kB", u"%1 MB", u"%1 GB", u"%1 TB", u"%1 PB"},
     u"%%1", u"%1 sa", u"%1s", u"%1d", u"%1sn", u" "},
    {"de", u',', u".", 4, false, true, u"%1\u00A0Byte", u"%1 Byte",
     {u"%1 kB", u"%1 MB", u"%1\u00A0GB", u"%1 TB", u"%1 PB"}, u"%1\u00A0%", u"%1 Std.", u"%1 Std.", u"%1 Min.",
     u"%1 Sek.", u", "},
    {"es", u',', u".", 5, false, true, u"%1 byte", u"%1 bytes", {u"%1 kB", u"%1 MB", u"%1 GB", u"%1 TB", u"%1 PB"},
     u"%1\u00A0%", u"%1h", u"%1h", u"%1min", u"%1s", u" "},
    {"fr", u',', u"\u202F", 4, true, true, u"%1\u00A0octet", u"%1\u00A0octets",
     {u"%1\u202Fko", u"%1\u202FMo", u"%1\u202FGo", u"%1\u202FTo", u"%1\u202FPo"}, u"%1\u00A0%", u"%1h", u"%1h",
     u"%1min", u"%1s", u" "},
    {"ja", u'.', u",", 4, false, false, u"%1 \u30D0\u30A4\u30C8", u"%1 \u30D0\u30A4\u30C8",
     {u"%1 KB", u"%1 MB", u"%1 GB", u"%1 TB", u"%1 PB"}, u"%1%", u"%1 \u6642\u9593", u"%1 \u6642\u9593", u"%1 \u5206",
     u"%1 \u79D2", u" "},
};

const Shapes *shapesOfTheInterface()
{
    const QString code = currentUILanguageCode();
    for (const Shapes &shapes : kShapes) {
        if (code == QLatin1String(shapes.code))
            return &shapes;
    }
    return nullptr;
}

// A finite number rounded half to even at `fractionDigits` after the point, as digits before and
// after the point (no trailing zeros). The rounding is done on the shortest decimal that reads back
// as the same double, as ICU does: 0.285 is "0.285" and rounds to "0.28", not the double's
// 0.28499999... `shift` moves the point to the right first (2 for a percentage).
struct Digits
{
    bool negative = false;
    std::string whole;
    std::string fraction;
};

Digits roundedDigits(double value, int shift, int fractionDigits)
{
    Digits result;
    result.negative = std::signbit(value);
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // The digits read d.ddd x 10^exponent: the point comes after `point` of them.
    int point = exponent + shift + 1;
    if (point < 1) {
        digits.insert(0, std::size_t(1 - point), '0');
        point = 1;
    }
    if (int(digits.size()) < point)
        digits.append(std::size_t(point - int(digits.size())), '0');
    const std::size_t keep = std::size_t(point + fractionDigits);
    if (digits.size() > keep) {
        const char first = digits[keep];
        const bool beyondHalf = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        const bool odd = (digits[keep - 1] - '0') % 2 == 1;
        const bool up = first > '5' || (first == '5' && (beyondHalf || odd));
        digits.resize(keep);
        if (up) {
            std::size_t i = keep;
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            if (i == 0) {
                digits.insert(0, 1, '1');
                ++point;
            } else {
                ++digits[i - 1];
            }
        }
    }
    result.whole = digits.substr(0, std::size_t(point));
    result.whole.erase(0, std::min(result.whole.find_first_not_of('0'), result.whole.size() - 1));
    result.fraction = digits.substr(std::size_t(point));
    while (!result.fraction.empty() && result.fraction.back() == '0')
        result.fraction.pop_back();
    return result;
}

QString numberText(const Digits &digits, const Shapes &shapes, int groupedFrom)
{
    QString text;
    if (digits.negative)
        text += u'-';
    const int length = int(digits.whole.size());
    for (int i = 0; i < length; ++i) {
        if (i > 0 && length >= groupedFrom && (length - i) % 3 == 0)
            text += QStringView(shapes.group);
        text += QChar(digits.whole[std::size_t(i)]);
    }
    if (!digits.fraction.empty()) {
        text += QChar(shapes.decimal);
        text += QString::fromLatin1(digits.fraction.data(), qsizetype(digits.fraction.size()));
    }
    return text;
}

QString filled(const char16_t *pattern, const QString &number)
{
    return QString::fromUtf16(pattern).replace(QStringLiteral("%1"), number);
}

bool takesTheSingular(const Digits &digits, const Shapes &shapes)
{
    if (!shapes.hasOne || !digits.fraction.empty())
        return false;
    return digits.whole == "1" || (shapes.zeroIsOne && digits.whole == "0");
}

// A whole count of hours, minutes or seconds in a duration.
QString durationPart(qint64 count, const Shapes &shapes, const char16_t *one, const char16_t *other)
{
    const Digits digits = roundedDigits(double(count), 0, 0);
    const QString number = numberText(digits, shapes, 4);
    return filled(takesTheSingular(digits, shapes) ? one : other, number);
}

// ICU's own, for a language without shapes above.
QString formatUnit(double value, const icu::MeasureUnit &unit, UNumberUnitWidth width, int maxFractionDigits)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::string shape = std::string(unit.getType()) + '/' + unit.getSubtype() + '/' + std::to_string(int(width))
        + '/' + std::to_string(maxFractionDigits);
    const auto formatted = keptFormatter(shape, [&](icu::number::LocalizedNumberFormatter formatter) {
                               return formatter.unit(unit)
                                   .unitWidth(width)
                                   .precision(icu::number::Precision::maxFraction(maxFractionDigits))
                                   .roundingMode(UNUM_ROUND_HALFEVEN);
                           }).formatDouble(value, status);
    const icu::UnicodeString text = formatted.toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : QString::number(value);
}

QString formatPercent(double fraction)
{
    const Shapes *shapes = shapesOfTheInterface();
    if (shapes && std::isfinite(fraction)) {
        const Digits digits = roundedDigits(fraction, 2, 0);
        QString text = filled(shapes->percent, numberText({false, digits.whole, digits.fraction}, *shapes,
                                                          shapes->groupedFrom));
        return digits.negative ? u'-' + text : text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = keptFormatter("percent", [](icu::number::LocalizedNumberFormatter formatter) {
                               return formatter.unit(icu::MeasureUnit::getPercent())
                                   .scale(icu::number::Scale::powerOfTen(2))
                                   .precision(icu::number::Precision::integer())
                                   .roundingMode(UNUM_ROUND_HALFEVEN);
                           }).formatDouble(fraction, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return QString::number(std::nearbyint(fraction * 100)) + u'%';
    return fromIcu(text);
}

QString abbreviatedDate(const QDateTime &date)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMMd"), uiLocale(), status));
    if (U_FAILURE(status) || !format)
        return QLocale(currentUILanguageCode()).toString(date.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString relativeText(double offset, URelativeDateTimeUnit unit)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(uiLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString out;
    formatter.format(offset, unit, out, status);
    return U_SUCCESS(status) ? fromIcu(out) : QString();
}

double roundHalfAway(double value)
{
    return std::round(value); // std::round rounds halves away from zero
}

} // namespace

QString formatByteCount(qint64 bytes)
{
    // Decimal units as file sizes are shown: bytes, then kB with no fraction, MB with one digit,
    // GB and up with two.
    const double count = bytes < 1 ? 0.0 : double(bytes);
    struct Step { double size; int digits; };
    constexpr Step steps[] = {{1e3, 0}, {1e6, 1}, {1e9, 2}, {1e12, 2}, {1e15, 2}};
    int chosen = -1;
    for (int i = 0; i < int(std::size(steps)); ++i) {
        if (count >= steps[i].size)
            chosen = i;
    }
    // A value that rounds up to a thousand is shown in the next unit.
    if (chosen >= 0 && chosen + 1 < int(std::size(steps))) {
        const Step &s = steps[chosen];
        const double factor = std::pow(10.0, s.digits);
        if (std::round(count / s.size * factor) / factor >= 1000.0)
            ++chosen;
    }
    const double value = chosen < 0 ? count : count / steps[chosen].size;
    const int digits = chosen < 0 ? 0 : steps[chosen].digits;
    if (const Shapes *shapes = shapesOfTheInterface()) {
        const Digits rounded = roundedDigits(value, 0, digits);
        const QString number = numberText(rounded, *shapes, shapes->groupedFrom);
        if (chosen < 0)
            return filled(takesTheSingular(rounded, *shapes) ? shapes->byteOne : shapes->byteOther, number);
        return filled(shapes->sizeUnits[chosen], number);
    }
    const icu::MeasureUnit units[] = {icu::MeasureUnit::getKilobyte(), icu::MeasureUnit::getMegabyte(),
                                      icu::MeasureUnit::getGigabyte(), icu::MeasureUnit::getTerabyte(),
                                      icu::MeasureUnit::getPetabyte()};
    if (chosen < 0)
        return formatUnit(value, icu::MeasureUnit::getByte(), UNUM_UNIT_WIDTH_FULL_NAME, 0);
    return formatUnit(value, units[chosen], UNUM_UNIT_WIDTH_SHORT, digits);
}

std::optional<QString> formatByteDelta(qint64 from, qint64 to)
{
    if (from == to)
        return std::nullopt;
    const qint64 difference = to - from;
    const qint64 magnitude = difference < 0 ? -difference : difference;
    return QString(difference > 0 ? u'+' : u'-') + formatByteCount(magnitude);
}

std::optional<QString> formatSavingsPercent(qint64 original, qint64 output)
{
    if (original < 1 || output >= original)
        return std::nullopt;
    return formatPercent(double(original - output) / double(original));
}

std::optional<QString> formatGrowthPercent(qint64 original, qint64 output)
{
    if (original < 1 || output <= original)
        return std::nullopt;
    return formatPercent(double(output - original) / double(original));
}

QString formatWholePercent(double fraction)
{
    return formatPercent(fraction);
}

QString formatWholePercentInLocale(double fraction, const QString &localeName)
{
    // Adding 0 makes a negative zero a zero: it would read "-0 %".
    const double clamped = (std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0) + 0.0;
    // A whole percentage from 0 to 100 shows no group and no decimal sign: only the pattern
    // differs. The shapes hold the patterns of each language in its own country (and "C" writes
    // English's); a regional variant may differ ("de_CH" has no space), so others go through ICU.
    static constexpr std::pair<const char *, const char *> kShapedLocales[] = {
        {"C", "en"}, {"POSIX", "en"}, {"en", "en"}, {"en_US", "en"}, {"tr", "tr"}, {"tr_TR", "tr"},
        {"de", "de"}, {"de_DE", "de"}, {"es", "es"}, {"es_ES", "es"}, {"fr", "fr"}, {"fr_FR", "fr"},
        {"ja", "ja"}, {"ja_JP", "ja"},
    };
    for (const auto &[name, code] : kShapedLocales) {
        if (localeName != QLatin1String(name))
            continue;
        for (const Shapes &shapes : kShapes) {
            if (qstrcmp(shapes.code, code) == 0) {
                const Digits digits = roundedDigits(clamped, 2, 0);
                return filled(shapes.percent, numberText(digits, shapes, shapes.groupedFrom));
            }
        }
    }
    // Setting up an ICU formatter costs far more than using one, and a progress bar asks for its
    // spoken value on every step: one formatter per locale is kept.
    thread_local std::map<QString, icu::number::LocalizedNumberFormatter> kept;
    auto found = kept.find(localeName);
    if (found == kept.end()) {
        const icu::Locale locale(localeName.toUtf8().constData());
        found = kept.emplace(localeName, icu::number::NumberFormatter::withLocale(locale)
                                             .unit(icu::MeasureUnit::getPercent())
                                             .scale(icu::number::Scale::powerOfTen(2))
                                             .precision(icu::number::Precision::integer()))
                    .first;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = found->second.formatDouble(clamped, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(std::nearbyint(clamped * 100)) + u'%';
    return fromIcu(text);
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return QString();
    qint64 hours = 0;
    qint64 minutes = 0;
    std::optional<qint64> wholeSeconds;
    if (seconds >= 60) {
        const qint64 minutesTotal = qint64(roundHalfAway(seconds / 60.0));
        hours = minutesTotal / 60;
        minutes = minutesTotal % 60;
    } else {
        wholeSeconds = qint64(roundHalfAway(seconds));
    }
    if (const Shapes *shapes = shapesOfTheInterface()) {
        if (wholeSeconds)
            return durationPart(*wholeSeconds, *shapes, shapes->second, shapes->second);
        QStringList parts;
        if (hours > 0)
            parts << durationPart(hours, *shapes, shapes->hourOne, shapes->hourOther);
        if (minutes > 0 || hours == 0)
            parts << durationPart(minutes, *shapes, shapes->minute, shapes->minute);
        return parts.join(QStringView(shapes->between));
    }
    std::vector<icu::Measure> measures;
    UErrorCode status = U_ZERO_ERROR;
    if (!wholeSeconds) {
        if (hours > 0)
            measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status), status);
        if (minutes > 0 || hours == 0)
            measures.emplace_back(icu::Formattable(int64_t(minutes)), icu::MeasureUnit::createMinute(status), status);
    } else {
        measures.emplace_back(icu::Formattable(int64_t(*wholeSeconds)), icu::MeasureUnit::createSecond(status), status);
    }
    if (U_FAILURE(status))
        return QString();
    icu::MeasureFormat format(uiLocale(), UMEASFMT_WIDTH_NARROW, status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), out, position, status);
    return U_SUCCESS(status) ? fromIcu(out) : QString();
}

QString aboutDuration(double seconds)
{
    const QString text = formatDuration(seconds);
    if (text.isEmpty())
        return text;
    return localized(QT_TRID_NOOP("common.about %@"), text);
}

QString formatRelativeDay(const QDateTime &date, const QDateTime &reference)
{
    const QDate day = date.toLocalTime().date();
    const QDate referenceDay = reference.toLocalTime().date();
    qint64 days = (day.isValid() && referenceDay.isValid()) ? day.daysTo(referenceDay) : 0;
    if (days >= 0 && days <= 6) {
        const QString text = relativeText(-double(days), UDAT_REL_UNIT_DAY);
        if (!text.isEmpty())
            return UnicodeText::upperCasedFirstGrapheme(text);
    }
    return abbreviatedDate(date);
}

QString formatRecentDate(const QDateTime &date, const QDateTime &reference)
{
    const qint64 sinceDate = date.secsTo(reference);
    if (sinceDate < 604800 || date > reference) {
        // Measured from now; the reference only chose the form.
        const double delta = double(QDateTime::currentDateTimeUtc().msecsTo(date)) / 1000.0; // negative = past
        const double magnitude = std::fabs(delta);
        const double sign = delta < 0 ? -1.0 : 1.0;
        struct Step { double seconds; URelativeDateTimeUnit unit; };
        const Step steps[] = {
            {31536000, UDAT_REL_UNIT_YEAR}, {2592000, UDAT_REL_UNIT_MONTH}, {604800, UDAT_REL_UNIT_WEEK},
            {86400, UDAT_REL_UNIT_DAY},     {3600, UDAT_REL_UNIT_HOUR},     {60, UDAT_REL_UNIT_MINUTE},
        };
        for (const Step &step : steps) {
            if (magnitude >= step.seconds)
                return relativeText(sign * std::floor(magnitude / step.seconds), step.unit);
        }
        return relativeText(sign * std::floor(magnitude), UDAT_REL_UNIT_SECOND);
    }
    return abbreviatedDate(date);
}

} // namespace Tamble
