/*
 * Checks the geometry that places a window on a screen, then the live behaviour built on it. The
 * first three tests call the placement functions with plain rectangles, so they need no screen.
 * The last one runs a helper program, reads the key=value lines it prints and compares the window
 * origins reported there with what centeredOrigin gives for the same screen size.
 */
#include "kit/window_placement.h"

#include "support/test_support.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace LarkmoorKit::WindowPlacement;

TEST(WindowPlacementTest, CentringAndTheScreenThatShowsMost)
{
    EXPECT_EQ(centeredOrigin(QRect(0, 0, 800, 600), QSize(200, 100)), QPoint(300, 250));
    // Half the leftover space goes before the window, added to the area's own origin: 1920 + (1280
    // - 200) / 2 = 2460 and 25 + (775 - 101) / 2 = 362.
    EXPECT_EQ(centeredOrigin(QRect(1920, 25, 1280, 775), QSize(200, 101)), QPoint(2460, 362));
    EXPECT_EQ(centeredOrigin(QRect(0, 0, 300, 200), QSize(400, 300)), QPoint(-50, -50)); // may stick out

    const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 0, 1000, 800)};
    // The frame spans x 900 to 1300, so 100 pixels of its width lie on the first screen and 300 on
    // the second.
    EXPECT_EQ(dominantIndex(QRect(900, 100, 400, 300), screens), 1);
    EXPECT_EQ(dominantIndex(QRect(900, 100, 200, 300), screens), 0); // equal shares: the first screen
    EXPECT_EQ(dominantIndex(QRect(5000, 5000, 10, 10), screens), std::nullopt);
}

TEST(WindowPlacementTest, AFrameIsKeptWhollyOnItsScreenAndShrunkWhenLarger)
{
    // A panel at the top: the visible area starts below it. Frames include the title bar.
    const QRect visible(1920, 27, 1366, 741);
    const struct {
        const char *what;
        QRect frame;
        QRect expected;
    } cases[] = {
        {"inside stays", QRect(2000, 100, 600, 400), QRect(2000, 100, 600, 400)},
        {"title bar above the top comes down", QRect(2000, 0, 600, 400), QRect(2000, 27, 600, 400)},
        {"past the bottom right comes back", QRect(3000, 600, 600, 400), QRect(2686, 368, 600, 400)},
        {"off the left edge comes back", QRect(1800, 100, 600, 400), QRect(1920, 100, 600, 400)},
        {"larger than the screen is shrunk to it", QRect(1900, -20, 1382, 835), QRect(1920, 27, 1366, 741)},
        {"taller only is shrunk in height", QRect(2100, 10, 800, 900), QRect(2100, 27, 800, 741)},
    };
    // The visible area ends at x 3286 and y 768, so the frame past the bottom right lands at 3286
    // - 600 = 2686 and 768 - 400 = 368.
    for (const auto &c : cases)
        EXPECT_EQ(keptInside(c.frame, visible), c.expected) << c.what;
}

TEST(WindowPlacementTest, ThePreferredScreen)
{
    // The arguments are tried from left to right: the first index, the second, the screen under
    // the point, the fallback index, then screen 0. With no screens there is no answer.
    const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 0, 1000, 800)};
    EXPECT_EQ(preferredIndex(1, 0, QPoint(10, 10), screens, 0), 1);
    EXPECT_EQ(preferredIndex(std::nullopt, 1, QPoint(10, 10), screens, 0), 1);
    EXPECT_EQ(preferredIndex(std::nullopt, std::nullopt, QPoint(1500, 10), screens, 0), 1);
    EXPECT_EQ(preferredIndex(std::nullopt, std::nullopt, QPoint(-50, -50), screens, 1), 1);
    EXPECT_EQ(preferredIndex(std::nullopt, std::nullopt, QPoint(-50, -50), screens, std::nullopt), 0);
    EXPECT_EQ(preferredIndex(std::nullopt, std::nullopt, QPoint(), {}, std::nullopt), std::nullopt);
}

TEST(WindowPlacementTest, AWindowIsCentredAgainOnlyAfterItsFirstResizeWithinASecond)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the helper open windows on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), {QStringLiteral("windows")});
    ASSERT_TRUE(process.waitForFinished(Tamble::Testing::kStateWaitMs));
    QMap<QString, QString> values;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Passes over the empty piece after the last newline and lines without a key.
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    const QStringList screen = values.value(QStringLiteral("screen")).split(u'x');
    // An absent value splits into one empty string, so a helper that printed no screen size stops
    // the test here.
    ASSERT_EQ(screen.size(), 2);
    const QRect area(0, 0, screen[0].toInt(), screen[1].toInt());
    const auto at = [](const QPoint &p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); };
    EXPECT_EQ(values.value(QStringLiteral("early.centred")), at(centeredOrigin(area, QSize(200, 100))));
    EXPECT_EQ(values.value(QStringLiteral("early.afterFirstResize")), at(centeredOrigin(area, QSize(400, 300))));
    // A second resize moves nothing, nor does a first one after the second has passed.
    EXPECT_EQ(values.value(QStringLiteral("early.afterSecondResize")), at(centeredOrigin(area, QSize(400, 300))));
    EXPECT_EQ(values.value(QStringLiteral("late.afterResize")), at(centeredOrigin(area, QSize(200, 100))));
}
