/*
 * Stateless number formatting: the percentage follows the system's locale, the whole number does
 * not.
 */
#include "ui/spoken_values.h"

#include "recipes/formatting.h"

#include <QLocale>

#include <cmath>

namespace Tamble {

QString SpokenValues::percent(double fraction)
{
    return formatWholePercentInLocale(fraction, QLocale::system().name());
}

QString SpokenValues::wholeNumber(double value)
{
    // NaN and the infinities have no defined conversion to qint64.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // -2.9 gives "-2", and -0.5 gives "0" without a sign.
    return QString::number(qint64(std::trunc(value)));
}

} // namespace Tamble
