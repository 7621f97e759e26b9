#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace Tamble {

// The values a naming template is rendered with.
struct NamingContext
{
    QString sourceName;                  // the source's file name, extension included
    std::optional<QDateTime> sourceDate; // absent when unknown
    qint64 counter = 1;                  // the source's 1-based number within its request
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    QString formatName; // the output type's short label
    QString presetName;

    bool operator==(const NamingContext &) const = default;
};

// An output-name template: plain text in which "{name}", "{n}", "{date}", "{w}", "{h}",
// "{format}" and "{preset}" stand for values of the source and the target.
struct NamingTemplate
{
    enum class Token { name, counter, date, width, height, format, preset };
    static constexpr std::array<Token, 7> kTokens{Token::name, Token::counter, Token::date, Token::width,
                                                  Token::height, Token::format, Token::preset};
    static QString tokenText(Token token);

    QString raw;

    // The base name of the output: never empty, no extension, at most 200 bytes of UTF-8.
    QString render(const NamingContext &context) const;
    // The text cut to 200 bytes of UTF-8 on a grapheme boundary, then trimmed of spaces and tabs.
    static QString truncatedName(const QString &text);

    bool operator==(const NamingTemplate &) const = default;
};

// The file name without its extension, by the usual path rule: the last "." and what follows go,
// unless the dot opens the name.
QString deletingPathExtension(const QString &fileName);

} // namespace Tamble
