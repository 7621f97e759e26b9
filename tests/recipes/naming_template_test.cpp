/*
 * Checks how a naming template becomes an output file name: tokens are filled from a context,
 * characters unfit for a name are replaced or removed, the ends are trimmed and the length is cut.
 * A result with nothing left falls back to the source's base name, and then to "file". The helpers
 * supply a context with a name, counter, format and preset but no date or pixel size, so a test
 * adds those when it needs them.
 */
#include "recipes/naming_template.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

// The preset's name itself contains a token. It has to come out unchanged, because only the
// template and the source's name are expanded, not the text a preset brings in.
NamingContext context(const QString &sourceName = QStringLiteral("IMG_4021.HEIC"))
{
    NamingContext c;
    c.sourceName = sourceName;
    c.counter = 3;
    c.formatName = QStringLiteral("JPEG");
    c.presetName = QStringLiteral("Web {n}");
    return c;
}

QString render(const QString &raw, const NamingContext &c = context())
{
    return NamingTemplate{raw}.render(c);
}

} // namespace

TEST(NamingTemplate, RendersTokens)
{
    // 23:30 in the system's own zone lies close to midnight, so a date taken in another zone could
    // come out as the next day.
    NamingContext dated = context();
    dated.sourceDate = QDateTime(QDate(2024, 3, 7), QTime(23, 30), QTimeZone::systemTimeZone());
    // A token brought in by the source's name is expanded as the template's own.
    NamingContext named = dated;
    named.sourceName = QStringLiteral("shot {date}.jpg");
    NamingContext sized = context();
    sized.pixelWidth = 1920;
    sized.pixelHeight = 1080;

    struct Case { const char *raw; NamingContext context; const char *expected; };
    // A token without a value becomes empty: "{w}x{h}" leaves just the "x", and a lone "{date}"
    // leaves nothing, so the base name steps in. Token names are case-sensitive, and "{Name}"
    // stays as text. Slashes and colons turn into hyphens, runs of spaces shrink to one, and
    // spaces, dots, hyphens and underscores are trimmed from the ends.
    const Case cases[] = {
        {"{name}", context(), "IMG_4021"},
        {"{name}-{n}", context(), "IMG_4021-3"},
        {"{date}", dated, "2024-03-07"},
        {"{date}", context(), "IMG_4021"},
        {"{name}", named, "shot 2024-03-07"},
        {"{name}-{w}x{h}", context(), "IMG_4021-x"},
        {"{name}-{w}x{h}", sized, "IMG_4021-1920x1080"},
        {"{Name}", context(), "{Name}"},
        {"{date}: {name}", dated, "2024-03-07- IMG_4021"},
        {"{name} {format} {preset}", context(), "IMG_4021 JPEG Web {n}"},
        {"a/b:c", context(), "a-b-c"},
        {"{name}   copy", context(), "IMG_4021 copy"},
        {" -_.{name}._- ", context(), "IMG_4021"},
        {"---", context(), "IMG_4021"},
        {"...", context(), "IMG_4021"},
        {"   ", context(), "IMG_4021"},
        {"", context(), "IMG_4021"},
        {"{name}", context(QStringLiteral("photo {n}.png")), "photo 3"},
        {"{name}", context(QStringLiteral(".hidden")), "hidden"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(QString::fromUtf8(c.raw), c.context), QString::fromUtf8(c.expected)) << c.raw;
    // Kept out of the table because a C string would end at the zero character.
    EXPECT_EQ(render(QStringLiteral("x") + QChar(0) + QStringLiteral("y")), QStringLiteral("xy"));
}

TEST(NamingTemplate, ADateKeptInUTCNamesTheOutputByItsLocalDate)
{
    // Remembers whether the variable was set at all, since an unset TZ and an empty one both read
    // as an empty array.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC+10"); // ten hours behind UTC
    NamingContext c = context();
    c.sourceDate = QDateTime(QDate(2024, 3, 8), QTime(5, 0), Qt::UTC); // 19:00 the day before, there
    EXPECT_EQ(render(QStringLiteral("{date}"), c), QStringLiteral("2024-03-07"));
    // Later tests in this process would otherwise run in the changed zone. The check above is an
    // EXPECT, which does not return on failure, so this is still reached.
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
}

TEST(NamingTemplate, FallsBackToTheSanitisedBaseNameThenToFile)
{
    // "--" is trimmed away to nothing, so the name comes from the source, cleaned by the same
    // rules. A base name of one space is trimmed away as well and leaves "file".
    EXPECT_EQ(render(QStringLiteral("--"), context(QStringLiteral("a:b.jpg"))), QStringLiteral("a-b"));
    EXPECT_EQ(render(QStringLiteral("--"), context(QStringLiteral(" .jpg"))), QStringLiteral("file"));
    EXPECT_EQ(render(QStringLiteral("--"), context(QString())), QStringLiteral("file"));
    // Names of nothing but dots would be this folder or its parent.
    for (const char *source : {"...pdf", "..pdf", "...", ". .jpg"})
        EXPECT_EQ(render(QStringLiteral("{name}"), context(QString::fromLatin1(source))), QStringLiteral("file")) << source;
}

TEST(NamingTemplate, CutsAt200BytesOnGraphemeBoundaries)
{
    EXPECT_EQ(render(QString(300, u'a')), QString(200, u'a'));
    // The limit counts UTF-8 bytes: 199 plus the two of "é" makes 201, so the whole letter goes
    // and 199 remain.
    EXPECT_EQ(render(QString(199, u'a') + QStringLiteral("é")), QString(199, u'a'));
    // A cut that leaves a hyphen or dot at the end keeps it; only spaces and tabs are trimmed after it.
    EXPECT_EQ(render(QString(199, u'a') + QStringLiteral("-bcd")), QString(199, u'a') + u'-');
    EXPECT_EQ(render(QString(199, u'a') + QStringLiteral(" bcd")), QString(199, u'a'));
    // A flag is two four-byte code points: the cut never splits it.
    const QString flag = QStringLiteral("\U0001F1F9\U0001F1F7");
    // 195 plus eight bytes is 203. Half the flag would fit at 199, but the two code points form
    // one grapheme and go together; 192 plus eight is exactly 200 and stays whole.
    const QString cut = render(QString(195, u'a') + flag);
    EXPECT_EQ(cut, QString(195, u'a'));
    EXPECT_EQ(NamingTemplate::truncatedName(QString(192, u'a') + flag), QString(192, u'a') + flag);
}

TEST(NamingTemplate, TokensHaveTheirTexts)
{
    QStringList texts;
    for (auto token : NamingTemplate::kTokens)
        texts << NamingTemplate::tokenText(token);
    EXPECT_EQ(texts.join(u' '), QStringLiteral("{name} {n} {date} {w} {h} {format} {preset}"));
}
