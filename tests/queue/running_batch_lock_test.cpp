/*
 * Checks that the lock has one holder at a time, that its holder may take it again, and that both
 * an explicit release and destruction free it.
 */
#include "queue/running_batch_lock.h"

#include <gtest/gtest.h>

using namespace Tamble;

TEST(RunningBatchLock, IsSeenWhileHeldAndGoneWhenReleasedOrDestroyed)
{
    EXPECT_FALSE(RunningBatchLock::isHeldByAnyone());
    {
        RunningBatchLock lock;
        ASSERT_TRUE(lock.hold());
        EXPECT_TRUE(lock.hold()) << "holding twice is holding";
        EXPECT_TRUE(RunningBatchLock::isHeldByAnyone());

        RunningBatchLock second;
        EXPECT_FALSE(second.hold()) << "one holder at a time";
        lock.release();
        EXPECT_FALSE(RunningBatchLock::isHeldByAnyone());
        // The scope ends with `second` still holding, so the check after it exercises the
        // destructor.
        ASSERT_TRUE(second.hold());
        EXPECT_TRUE(RunningBatchLock::isHeldByAnyone());
    }
    EXPECT_FALSE(RunningBatchLock::isHeldByAnyone()) << "a destroyed holder lets go";
}
