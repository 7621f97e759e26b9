#include "recipes/naming_template.h"

#include "platform/unicode_text.h"

#include <QHashFunctions>

namespace Tamble {
namespace {

constexpr qsizetype kMaxNameBytes = 200;

bool isTrimmed(QChar c)
{
    return c == u'.' || c == u'-' || c == u'_' || c == u' ' || c.isSpace();
}

QString trimmedBy(const QString &text, bool (*trim)(QChar))
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trim(text.at(start)))
        ++start;
    while (end > start && trim(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString sanitised(QString text)
{
    text.replace(u'/', u'-');
    text.replace(u':', u'-');
    text.remove(QChar(u'\0'));
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return trimmedBy(text, isTrimmed);
}

} // namespace

QString NamingTemplate::tokenText(Token token)
{
    switch (token) {
    case Token::name: return QStringLiteral("{name}");
    case Token::counter: return QStringLiteral("{n}");
    case Token::date: return QStringLiteral("{date}");
    case Token::width: return QStringLiteral("{w}");
    case Token::height: return QStringLiteral("{h}");
    case Token::format: return QStringLiteral("{format}");
    case Token::preset: return QStringLiteral("{preset}");
    }
    return QString();
}

QString deletingPathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return fileName;
    return fileName.left(dot);
}

QString NamingTemplate::truncatedName(const QString &text)
{
    const QString cut = UnicodeText::truncatedToUtf8Bytes(text, kMaxNameBytes);
    return trimmedBy(cut, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QString NamingTemplate::render(const NamingContext &context) const
{
    const QString base = deletingPathExtension(context.sourceName);
    QString text = raw;
    // Each replacement works on the result of the one before, so a substituted value can itself
    // be expanded by a later token; the preset name, last, never is.
    text.replace(QStringLiteral("{name}"), base);
    text.replace(QStringLiteral("{n}"), QString::number(context.counter));
    // The local date asks the time zone, which every thread naming outputs at once waits its turn
    // for: it is made only for a template that shows it.
    if (text.contains(QLatin1StringView("{date}")))
        text.replace(QStringLiteral("{date}"),
                     context.sourceDate ? context.sourceDate->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"))
                                        : QString());
    text.replace(QStringLiteral("{w}"), context.pixelWidth ? QString::number(*context.pixelWidth) : QString());
    text.replace(QStringLiteral("{h}"), context.pixelHeight ? QString::number(*context.pixelHeight) : QString());
    text.replace(QStringLiteral("{format}"), context.formatName);
    text.replace(QStringLiteral("{preset}"), context.presetName);

    const QString name = truncatedName(sanitised(text));
    if (!name.isEmpty())
        return name;
    // The source's own name is held to the same rules: a source named "...pdf" must not give an
    // output named "..", which is the parent folder.
    const QString fallback = truncatedName(sanitised(base));
    if (!fallback.isEmpty())
        return fallback;
    return QStringLiteral("file");
}

} // namespace Tamble
