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

#include <cmath>
#include <map>
#include <memory>
#include <string>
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

std::optional<QString> formatPercent(double fraction)
{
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
    struct Step { double size; icu::MeasureUnit unit; int digits; };
    const Step steps[] = {
        {1e3, icu::MeasureUnit::getKilobyte(), 0},
        {1e6, icu::MeasureUnit::getMegabyte(), 1},
        {1e9, icu::MeasureUnit::getGigabyte(), 2},
        {1e12, icu::MeasureUnit::getTerabyte(), 2},
        {1e15, icu::MeasureUnit::getPetabyte(), 2},
    };
    int chosen = -1;
    for (int i = 0; i < int(std::size(steps)); ++i) {
        if (count >= steps[i].size)
            chosen = i;
    }
    if (chosen < 0)
        return formatUnit(count, icu::MeasureUnit::getByte(), UNUM_UNIT_WIDTH_FULL_NAME, 0);
    // A value that rounds up to a thousand is shown in the next unit.
    if (chosen + 1 < int(std::size(steps))) {
        const Step &s = steps[chosen];
        const double factor = std::pow(10.0, s.digits);
        if (std::round(count / s.size * factor) / factor >= 1000.0)
            ++chosen;
    }
    const Step &s = steps[chosen];
    return formatUnit(count / s.size, s.unit, UNUM_UNIT_WIDTH_SHORT, s.digits);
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
    return *formatPercent(fraction);
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return QString();
    std::vector<icu::Measure> measures;
    UErrorCode status = U_ZERO_ERROR;
    if (seconds >= 60) {
        const qint64 minutesTotal = qint64(roundHalfAway(seconds / 60.0));
        const qint64 hours = minutesTotal / 60;
        const qint64 minutes = minutesTotal % 60;
        if (hours > 0)
            measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status), status);
        if (minutes > 0 || hours == 0)
            measures.emplace_back(icu::Formattable(int64_t(minutes)), icu::MeasureUnit::createMinute(status), status);
    } else {
        const qint64 whole = qint64(roundHalfAway(seconds));
        measures.emplace_back(icu::Formattable(int64_t(whole)), icu::MeasureUnit::createSecond(status), status);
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
