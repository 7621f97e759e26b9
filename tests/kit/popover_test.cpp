/*
 * Checks how a popover closes on loss of focus, in a helper process, and how one is revealed at a
 * button that may still be moving. The reveal keeps reading the button's frame, shows the popover
 * once the frame has settled or a deadline passes, and then follows the frame and reports its
 * moves. Its callbacks write into one record, which the tests compare with the frames they feed
 * in. The reveal learns from the record's shown flag that the popover was closed.
 */
#include "kit/popover_helpers.h"

#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace LarkmoorKit;

TEST(PopoverFocusDismissalTest, ATransientPopoverClosesWhenTheProgramLosesFocusUnlessAModalWindowIsOpen)
{
    QProcess process;
    // The helper's standard output is compared as a whole, order included. Its error output goes
    // straight to the test's own, so a failure there can be read without disturbing the
    // comparison.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), {QStringLiteral("popover")});
    ASSERT_TRUE(process.waitForFinished(Tamble::Testing::kStateWaitMs));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("anchor.shown=frame\n"
                                                          "modal.shown=yes\n"
                                                          "plain.shown=no\n"
                                                          "anchor.closed=none\n"
                                                          "kept.shown=yes\n"));
}

namespace {

// Short waits, so the tests take little time; every step below follows the readings, not the clock.
const StatusItemReveal::Timing kFast{0.3, 0.005, 8, 0.15, 0.02};

// The callbacks capture this object and run after start() has returned, so a run must stay alive
// until its reveal is over.
struct RevealRun
{
    bool shown = false;
    int shows = 0;
    QList<QRect> repositions;
    int settled = 0;
    int completions = 0;

    void start(std::function<std::optional<QRect>()> anchor, StatusItemReveal::Timing timing = kFast)
    {
        StatusItemReveal::reveal(
            std::move(anchor), [this] { return shown; },
            [this] {
                shown = true;
                ++shows;
            },
            [this](const QRect &frame) { repositions.append(frame); }, [this] { ++settled; }, [this] { ++completions; },
            timing);
    }
};

} // namespace

TEST(StatusItemRevealTest, ShowsOnceTheButtonHasSettledAndFollowsItsMoves)
{
    RevealRun run;
    // Deadlines far beyond the few readings each phase needs here.
    const StatusItemReveal::Timing patient{5.0, 0.005, 8, 1.0, 0.02};
    const QRect frame(10, 0, 24, 24);
    int readings = 0;
    int shownAtReading = -1;
    // Still until shown; then it moves at the second and third reading after the show, and stays.
    run.start([&]() -> std::optional<QRect> {
        ++readings;
        // The first reading after the show becomes the reference. From there x goes 10, 50, 90 and
        // stays at 90, which makes two moves to report.
        if (run.shows && shownAtReading < 0)
            shownAtReading = readings;
        const int after = shownAtReading < 0 ? 0 : readings - shownAtReading;
        return after == 0 ? frame : after == 1 ? frame.translated(40, 0) : frame.translated(80, 0);
    }, patient);
    EXPECT_EQ(run.shows, 0) << "returns at once";
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.settled == 1; }));
    EXPECT_EQ(run.shows, 1);
    EXPECT_EQ(run.completions, 1);
    // The reading noted is the first one after the show, so with nine equal readings before it, it
    // is the tenth at the earliest.
    EXPECT_GE(shownAtReading, 10) << "nine equal readings before the show";
    EXPECT_EQ(run.repositions, (QList<QRect>{frame.translated(40, 0), frame.translated(80, 0)}));
}

TEST(StatusItemRevealTest, ARestlessButtonShowsAtTheDeadlineAMissingOneNeverAndAShownPopoverIsLeft)
{
    RevealRun restless;
    // Each reading gives a new x, so the frame never settles and only the deadline can show the
    // popover.
    int x = 0;
    restless.start([&] { return std::optional<QRect>(QRect(x++, 0, 24, 24)); });
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return restless.completions == 1; }));
    EXPECT_EQ(restless.shows, 1);

    RevealRun missing;
    // Without a frame there is nowhere to show the popover. The reveal still completes, so its
    // caller is not left waiting, but nothing is followed and nothing settles.
    missing.start([] { return std::optional<QRect>(); });
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return missing.completions == 1; }));
    EXPECT_EQ(missing.shows, 0);
    EXPECT_EQ(missing.settled, 0);

    RevealRun already;
    already.shown = true;
    already.start([] { return std::optional<QRect>(QRect(0, 0, 1, 1)); });
    // There is no waiting here: for a popover already shown, the completion has run by the time
    // start() returns.
    EXPECT_EQ(already.completions, 1);
    EXPECT_EQ(already.shows, 0);
}

TEST(StatusItemRevealTest, APopoverClosedWhileFollowedEndsTheFollowing)
{
    RevealRun run;
    // A long following, which only the closing can end.
    StatusItemReveal::Timing timing = kFast;
    timing.followSeconds = 600;
    run.start([] { return std::optional<QRect>(QRect(0, 0, 24, 24)); }, timing);
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.completions == 1; }));
    // Completion belongs to the show, settling to the end of the following, so the first has
    // happened and the second has not.
    EXPECT_EQ(run.settled, 0);
    run.shown = false;
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.settled == 1; }));
    EXPECT_TRUE(run.repositions.isEmpty());
}
