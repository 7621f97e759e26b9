#include "platform/process_activity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace Tamble;
using namespace std::chrono_literals;

namespace {

// What a hold's taker saw: how often it was asked, and whether the hold it gave is still kept.
struct Takes
{
    std::atomic<int> taken = 0;
    std::atomic<bool> kept = false;

    std::function<std::shared_ptr<void>()> taker()
    {
        return [this] {
            ++taken;
            kept = true;
            return std::shared_ptr<void>(nullptr, [this](void *) { kept = false; });
        };
    }
};

// How long a state may take to come on a busy machine before the test gives up on it.
constexpr auto kStateWait = 60s;

bool waitFor(const std::atomic<bool> &flag, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    return flag;
}

} // namespace

TEST(DeferredHold, AHolderThatEndsBeforeItsDelayTakesNothingAndOneThatOutlivesItHoldsUntilItEnds)
{
    {
        // Its end does not wait for the delay: a holder with an hour to go ends at once. It ends on a
        // thread of its own, so that a wrong wait fails the test rather than holding it up.
        auto takes = std::make_shared<Takes>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread([takes, ended] {
            { DeferredHold hold(std::chrono::hours(1), takes->taker()); }
            *ended = true;
        }).detach();
        ASSERT_TRUE(waitFor(*ended, kStateWait));
        EXPECT_EQ(takes->taken, 0);
    }
    {
        Takes takes;
        std::optional<DeferredHold> hold(std::in_place, 20ms, takes.taker());
        ASSERT_TRUE(waitFor(takes.kept, kStateWait));
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(takes.kept) << "kept while the holder lives";
        EXPECT_EQ(takes.taken, 1);
        hold.reset();
        EXPECT_FALSE(takes.kept) << "let go when it ends";
        EXPECT_EQ(takes.taken, 1);
    }
}
