/*
 * Writes booleans, numbers, a string and string lists to a settings file, then reads them back
 * through a second object on the same path, so the values have to survive on disk with their types
 * intact. Change signals, absent keys and removal are checked along the way.
 */
#include "platform/user_defaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;

TEST(UserDefaults, ValuesReadBackAsWrittenAfterReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamble.conf"));
    {
        // The inner scope destroys this object before the second one opens the path, so the later
        // reads cannot come from its memory.
        UserDefaults defaults(path);
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.set(QStringLiteral("tamble.flag.on"), true);
        defaults.set(QStringLiteral("tamble.flag.off"), false);
        defaults.set(QStringLiteral("tamble.count"), 42);
        defaults.set(QStringLiteral("tamble.ratio"), 0.25);
        defaults.set(QStringLiteral("tamble.name"), QStringLiteral("Çığ/ş: \"x\""));
        // Lists of one and of no entries are the edge cases: the first must not turn into a plain
        // string.
        defaults.set(QStringLiteral("tamble.one"), QStringList{QStringLiteral("only")});
        defaults.set(QStringLiteral("tamble.many"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        defaults.set(QStringLiteral("tamble.none"), QStringList{});
        // Eight calls to set on eight new keys give eight signals, each carrying its key as first
        // argument.
        EXPECT_EQ(spy.count(), 8);
        EXPECT_EQ(spy.first().first().toString(), QStringLiteral("tamble.flag.on"));
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("tamble.flag.on")), true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("tamble.flag.off")), false);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("tamble.absent")).has_value());
    // The second argument is the answer for an absent key; without it the result is an empty
    // optional.
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("tamble.absent"), true));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("tamble.count")), 42);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("tamble.ratio")), 0.25);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("tamble.name")), QStringLiteral("Çığ/ş: \"x\""));
    EXPECT_EQ(defaults.stringList(QStringLiteral("tamble.one")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(defaults.stringList(QStringLiteral("tamble.many")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(defaults.stringList(QStringLiteral("tamble.none")).isEmpty());

    defaults.remove(QStringLiteral("tamble.count"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("tamble.count")));
}
