/*
 * Gives QML the naming template's tokens as name and text pairs, and works out the texts a
 * template passes through as a token is appended. It keeps no state; token order and texts come
 * from NamingTemplate.
 */
#include "ui/name_template_tokens.h"

#include "recipes/naming_template.h"

#include <QVariantMap>

namespace Tamble {

namespace {

QString caseName(NamingTemplate::Token token)
{
    switch (token) {
    case NamingTemplate::Token::name: return QStringLiteral("name");
    case NamingTemplate::Token::counter: return QStringLiteral("counter");
    case NamingTemplate::Token::date: return QStringLiteral("date");
    case NamingTemplate::Token::width: return QStringLiteral("width");
    case NamingTemplate::Token::height: return QStringLiteral("height");
    case NamingTemplate::Token::format: return QStringLiteral("format");
    case NamingTemplate::Token::preset: return QStringLiteral("preset");
    }
    // Reached just for a value outside the named cases; a new token needs its own case above, or
    // its name is empty.
    return {};
}

} // namespace

NameTemplateTokens *NameTemplateTokens::create(QQmlEngine *, QJSEngine *)
{
    return new NameTemplateTokens;
}

QVariantList NameTemplateTokens::tokens() const
{
    QVariantList out;
    for (NamingTemplate::Token token : NamingTemplate::kTokens)
        out.append(QVariantMap{{QStringLiteral("name"), caseName(token)},
                               {QStringLiteral("text"), NamingTemplate::tokenText(token)}});
    return out;
}

// Each step is the whole text so far, not the added piece: "photo" with "{n}" gives "photo-" then
// "photo-{n}", while "photo_" gives "photo_{n}" alone.
QStringList NameTemplateTokens::insertionSteps(const QString &templateText, const QString &tokenText)
{
    QStringList steps;
    QString text = templateText;
    static const QString separators = QStringLiteral("-_ .");
    if (!text.isEmpty() && !separators.contains(text.back())) {
        text += QLatin1Char('-');
        steps.append(text);
    }
    text += tokenText;
    steps.append(text);
    return steps;
}

} // namespace Tamble
