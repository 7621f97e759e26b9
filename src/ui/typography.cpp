/*
 * Derives the interface's fonts from the application font and the system's fixed font, and hands
 * them to C++ and QML. A text style gives a ratio, sized() turns it into points and a weight, and
 * the token functions keep the finished font in a static on first use. The application and its
 * font must therefore be set up before a token is first read, as a later change of font does not
 * reach tokens already built.
 */
#include "ui/typography.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJSEngine>

namespace Tamble {

namespace {

// Text-style sizes relative to the body text, after the usual desktop scale (body 13).
double relativeSize(Typography::TextStyle textStyle)
{
    // With a body of 10 points, largeTitle is 20, title2 about 13.1 and caption2 about 7.7.
    switch (textStyle) {
    case Typography::TextStyle::largeTitle: return 26.0 / 13.0;
    case Typography::TextStyle::title2: return 17.0 / 13.0;
    case Typography::TextStyle::title3: return 15.0 / 13.0;
    case Typography::TextStyle::headline: return 1.0;
    case Typography::TextStyle::body: return 1.0;
    case Typography::TextStyle::subheadline: return 11.0 / 13.0;
    case Typography::TextStyle::caption2: return 10.0 / 13.0;
    }
    return 1.0;
}

QFont sized(QFont font, Typography::TextStyle textStyle)
{
    const QFont base = QGuiApplication::font();
    // A font sized in pixels reports a point size of -1; 10 points then stand in, so that the
    // ratios still have a base.
    const double points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(points * relativeSize(textStyle));
    // A headline is its style's own semibold, as body text is regular.
    font.setWeight(textStyle == Typography::TextStyle::headline ? QFont::DemiBold : QFont::Normal);
    return font;
}

bool digitsShareAdvance(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Compares '1' to '9' with '0'; one digit of another width is enough to make columns of
    // figures jump.
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), advance))
            return false;
    }
    return true;
}

} // namespace

Typography &Typography::shared()
{
    // Never deleted, so a QML engine taken down late still finds it.
    static Typography *const typography = new Typography;
    return *typography;
}

Typography *Typography::create(QQmlEngine *, QJSEngine *)
{
    Typography *typography = &shared();
    // Without this the engine could take the object for its own and delete the instance that C++
    // and other engines share.
    QJSEngine::setObjectOwnership(typography, QJSEngine::CppOwnership);
    return typography;
}

QFont Typography::style(TextStyle textStyle)
{
    return sized(QGuiApplication::font(), textStyle);
}

QFont Typography::style(TextStyle textStyle, QFont::Weight weight)
{
    QFont font = style(textStyle);
    // Set last, because sized() has already given the font a weight of its own.
    font.setWeight(weight);
    return font;
}

QFont Typography::mono(TextStyle textStyle)
{
    QFont font = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), textStyle);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont Typography::withMonospacedDigits(const QFont &font)
{
    if (digitsShareAdvance(font))
        return font;
    // The family changes here, so size and weight are carried over to keep the text level with its
    // neighbours.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    fixed.setWeight(font.weight());
    return fixed;
}

void Typography::loadFirstScreenFaces()
{
    // Letters, digits and the punctuation of the first screen's texts.
    const QString line = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-\u2026");
    // The measured width is not needed: shaping the line is what loads each face, and naming the
    // tokens builds their statics too.
    for (const QFont &font : {QGuiApplication::font(), title(), body(), bodyMedium(), brandTitle(), brandTagline()})
        QFontMetricsF(font).horizontalAdvance(line);
}

// Linux desktops have no rounded system face: the display figure keeps the system family.
const QFont &Typography::display()
{
    static const QFont font = withMonospacedDigits(style(TextStyle::largeTitle, QFont::DemiBold));
    return font;
}

// The expression runs once, on the first call, and later calls return the same font by reference.
// Commas in it are harmless to the macro because they stand inside the call's parentheses.
#define TAMBLE_TYPOGRAPHY_TOKEN(token, expression) \
    const QFont &Typography::token()               \
    {                                              \
        static const QFont font = expression;      \
        return font;                               \
    }

// `headline` names no weight because sized() makes that style semibold; `body` and `headline`
// share a size and differ by weight alone.
TAMBLE_TYPOGRAPHY_TOKEN(title, style(TextStyle::title2, QFont::DemiBold))
TAMBLE_TYPOGRAPHY_TOKEN(brandTitle, style(TextStyle::title3, QFont::Bold))
TAMBLE_TYPOGRAPHY_TOKEN(brandTagline, style(TextStyle::subheadline))
TAMBLE_TYPOGRAPHY_TOKEN(headline, style(TextStyle::headline))
TAMBLE_TYPOGRAPHY_TOKEN(body, style(TextStyle::body))
TAMBLE_TYPOGRAPHY_TOKEN(bodyStrong, style(TextStyle::body, QFont::DemiBold))
TAMBLE_TYPOGRAPHY_TOKEN(numeric, withMonospacedDigits(style(TextStyle::subheadline)))
TAMBLE_TYPOGRAPHY_TOKEN(detail, style(TextStyle::subheadline))
TAMBLE_TYPOGRAPHY_TOKEN(eyebrow, style(TextStyle::caption2, QFont::DemiBold))
TAMBLE_TYPOGRAPHY_TOKEN(largeGlyph, style(TextStyle::title3))
TAMBLE_TYPOGRAPHY_TOKEN(bodyMedium, style(TextStyle::body, QFont::Medium))
TAMBLE_TYPOGRAPHY_TOKEN(monoDetail, mono(TextStyle::subheadline))
TAMBLE_TYPOGRAPHY_TOKEN(monoBody, mono(TextStyle::body))

#undef TAMBLE_TYPOGRAPHY_TOKEN

} // namespace Tamble
