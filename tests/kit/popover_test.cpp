#include "kit/permission_refresh_driver.h"
#include "kit/popover_helpers.h"

#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace LarkmoorKit;

TEST(PopoverPolicyTest, DecisionsOverFlags)
{
    for (int bits = 0; bits < 16; ++bits) {
        const bool a = bits & 1, b = bits & 2, c = bits & 4, d = bits & 8;
        EXPECT_EQ(PopoverFocusDismissPolicy::shouldDismiss(a, b, c, d), a && !b && !c && !d) << bits;
        if (bits < 8) {
            EXPECT_EQ(PopoverRevealPolicy::shouldReveal(a, b, c), a && !b && !c) << bits;
        }
    }
}

namespace {

struct FakePopover : Popover
{
    bool shown = true;
    bool transient = true;
    int closes = 0;
    bool isShown() const override { return shown; }
    bool isTransient() const override { return transient; }
    void performClose() override
    {
        ++closes;
        shown = false;
    }
};

} // namespace

TEST(PopoverFocusDismissalTest, ClosesATransientPopoverWhenFocusLeaves)
{
    FakePopover popover;
    bool modal = true;
    PopoverFocusDismissal dismissal(popover, [&] { return modal; });
    ApplicationActivation::shared().announceResignedActive();
    EXPECT_EQ(popover.closes, 0); // a modal window is open
    modal = false;
    dismissal.applicationActivated(QCoreApplication::applicationPid());
    EXPECT_EQ(popover.closes, 0); // this application came forward
    popover.transient = false;
    dismissal.applicationActivated(1);
    EXPECT_EQ(popover.closes, 0); // not transient
    popover.transient = true;
    dismissal.applicationActivated(1);
    EXPECT_EQ(popover.closes, 1);
    popover.shown = true;
    ApplicationActivation::shared().announceResignedActive();
    EXPECT_EQ(popover.closes, 2);
}

namespace {

const StatusItemReveal::Timing kFast{0.3, 0.005, 8, 0.15, 0.02};

struct RevealRun
{
    bool shown = false;
    int shows = 0;
    QList<QRect> repositions;
    int settled = 0;
    int completions = 0;

    void start(std::function<std::optional<QRect>()> anchor)
    {
        StatusItemReveal::reveal(std::move(anchor), [this] { return shown; },
                                 [this] {
                                     shown = true;
                                     ++shows;
                                 },
                                 [this](const QRect &frame) { repositions.append(frame); }, [this] { ++settled; },
                                 [this] { ++completions; }, kFast);
    }
};

} // namespace

TEST(StatusItemRevealTest, ShowsOnceTheButtonHasSettledAndFollowsIt)
{
    RevealRun run;
    QRect frame(10, 0, 24, 24);
    int readings = 0;
    run.start([&] {
        ++readings;
        return std::optional<QRect>(frame);
    });
    EXPECT_EQ(run.shows, 0); // returns at once
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.completions == 1; }, 2000));
    EXPECT_EQ(run.shows, 1);
    EXPECT_GE(readings, 9);
    // The item moves twice while followed; an equal frame causes nothing.
    frame.moveLeft(50);
    Tamble::Testing::waitUntil([] { return false; }, 40);
    frame.moveLeft(90);
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.settled == 1; }, 2000));
    EXPECT_EQ(run.repositions, (QList<QRect>{QRect(50, 0, 24, 24), QRect(90, 0, 24, 24)}));
    EXPECT_EQ(run.completions, 1);
}

TEST(StatusItemRevealTest, ARestlessButtonIsRevealedAtTheDeadlineAndAMissingOneNever)
{
    RevealRun restless;
    int x = 0;
    restless.start([&] { return std::optional<QRect>(QRect(x++, 0, 24, 24)); });
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return restless.completions == 1; }, 2000));
    EXPECT_EQ(restless.shows, 1);

    RevealRun missing;
    missing.start([] { return std::optional<QRect>(); });
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return missing.completions == 1; }, 2000));
    EXPECT_EQ(missing.shows, 0);
    EXPECT_EQ(missing.settled, 0);

    RevealRun already;
    already.shown = true;
    already.start([] { return std::optional<QRect>(QRect(0, 0, 1, 1)); });
    EXPECT_EQ(already.completions, 1);
    EXPECT_EQ(already.shows, 0);
}

TEST(StatusItemRevealTest, APopoverClosedWhileFollowedEndsTheFollowing)
{
    RevealRun run;
    run.start([] { return std::optional<QRect>(QRect(0, 0, 24, 24)); });
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.completions == 1; }, 2000));
    run.shown = false;
    ASSERT_TRUE(Tamble::Testing::waitUntil([&] { return run.settled == 1; }, 100));
    EXPECT_TRUE(run.repositions.isEmpty());
}
