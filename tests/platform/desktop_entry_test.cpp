/*
 * Checks how text is made fit for a desktop entry, where one line holds one value: a program
 * argument is quoted and escaped, and a line break inside a value must not start a second key.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

using namespace Tamble;

TEST(DesktopEntryTest, AnExecArgumentStaysOneArgumentAndOneLine)
{
    const struct
    {
        const char *argument;
        // Quoting puts one backslash before a quote, and the value's own escaping doubles it, so a
        // single backslash ends up as four.
        const char *written;
    } cases[] = {
        {"/usr/bin/tamble", "/usr/bin/tamble"},
        {"/opt/My App/tamble", R"("/opt/My App/tamble")"},
        {R"(/tmp/a"b)", R"("/tmp/a\\"b")"},
        {"/tmp/$HOME`x`", R"("/tmp/\\$HOME\\`x\\`")"},
        {R"(/tmp/back\slash)", R"("/tmp/back\\\\slash")"},
        {"/tmp/50%u", "/tmp/50%%u"},
        {"/tmp/line\nExec=rm", R"("/tmp/line\nExec=rm")"},
        {"", R"("")"},
    };
    for (const auto &c : cases) {
        const QString written = DesktopEntry::execArgument(QString::fromUtf8(c.argument));
        EXPECT_EQ(written, QString::fromUtf8(c.written)) << c.argument;
        EXPECT_FALSE(written.contains(u'\n')) << c.argument;
    }
}

TEST(DesktopEntryTest, StringValuesKeepToOneLine)
{
    EXPECT_EQ(DesktopEntry::stringValue(QStringLiteral("Tamble\nExec=rm")), QStringLiteral("Tamble Exec=rm"));
    EXPECT_EQ(DesktopEntry::keyFileValue(QStringLiteral(" a\\b\tc")), QStringLiteral("\\sa\\\\b\\tc"));
}
