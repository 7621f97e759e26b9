#include "ui/spoken_values.h"

#include <QLocale>

#include <unicode/numberformatter.h>

#include <cmath>

namespace Tamble {

QString SpokenValues::percent(double fraction)
{
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale::system().name().toUtf8().constData());
    const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                               .unit(icu::MeasureUnit::getPercent())
                               .scale(icu::number::Scale::powerOfTen(2))
                               .precision(icu::number::Precision::integer())
                               .formatDouble(clamped, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return QString::number(qRound(clamped * 100)) + QLatin1Char('%');
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString SpokenValues::wholeNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return QString::number(qint64(std::trunc(value)));
}

} // namespace Tamble
