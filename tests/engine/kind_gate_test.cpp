/*
 * Drives the gate that rations slots per input kind, first on one thread and then with many
 * threads competing. A grant arrives as a callback: it runs inside acquire when a slot is free,
 * otherwise inside the release or reclaimOverdue that hands the slot on, so the single-threaded
 * tests can read the order of grants from plain captured variables. The threaded tests count
 * holders and compare arrival with admission. freeSlots then tells whether every slot came back.
 */
#include "engine/kind_gate.h"

#include "support/engine_jobs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::freeSlots;

TEST(KindGate, ImagesAndPDFsPassFreely)
{
    KindGate gate;
    int granted = 0;
    for (int i = 0; i < 50; ++i) {
        gate.acquire(InputKind::image, [&] { ++granted; });
        gate.acquire(InputKind::pdf, [&] { ++granted; });
    }
    EXPECT_EQ(granted, 100);
    // Giving back a kind that has no limit must not add to the counts of the limited kinds, which
    // stay at 1 and 2.
    gate.release(InputKind::image);
    EXPECT_EQ(freeSlots(gate, InputKind::video), 1) << "the limited kinds are not touched";
    EXPECT_EQ(freeSlots(gate, InputKind::audio), 2);
}

TEST(KindGate, LimitsVideoToOneAndAudioToTwoServedInArrivalOrder)
{
    KindGate gate;
    std::vector<int> order;
    // i is captured by value because waiters 1 and 2 are called only in a later release, when the
    // loop variable is gone.
    for (int i = 0; i < 3; ++i)
        gate.acquire(InputKind::video, [&, i] { order.push_back(i); });
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_EQ(freeSlots(gate, InputKind::video), 0);

    // Audio is independent of video.
    int audio = 0;
    for (int i = 0; i < 3; ++i)
        gate.acquire(InputKind::audio, [&] { ++audio; });
    EXPECT_EQ(audio, 2);

    gate.release(InputKind::video);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(freeSlots(gate, InputKind::video), 0) << "the slot passed on, none is free";
    gate.acquire(InputKind::video, [&] { order.push_back(3); }); // arrives after waiter 2
    // Two releases for two waiters: the first grants 2, the second grants 3, and 3 then holds the
    // only slot.
    gate.release(InputKind::video);
    gate.release(InputKind::video);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    gate.release(InputKind::video);
    EXPECT_EQ(freeSlots(gate, InputKind::video), 1);
    gate.release(InputKind::video);
    EXPECT_EQ(freeSlots(gate, InputKind::video), 1) << "a release without a held slot frees no second slot";

    gate.release(InputKind::audio);
    EXPECT_EQ(audio, 3);
}

// Blocks the calling thread until it holds a slot of the gate.
static void waitForSlot(KindGate &gate, InputKind kind)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // The grant may run on this thread inside acquire, so the mutex is not held across the call;
    // with it held, the callback would lock it a second time on the same thread.
    gate.acquire(kind, [&] {
        std::lock_guard locker(mutex);
        done = true;
        // Notified while the mutex is held, so the waiter cannot return and destroy the condition
        // variable on its stack before notify_one is done.
        condition.notify_one();
    });
    std::unique_lock locker(mutex);
    condition.wait(locker, [&] { return done; });
}

TEST(KindGate, NeverAdmitsMoreThanTheLimitUnderContention)
{
    KindGate gate;
    for (InputKind kind : {InputKind::video, InputKind::audio}) {
        // The limit is dereferenced unchecked, so this loop may list only kinds that have one.
        const int limit = *KindGate::limit(kind);
        std::atomic<int> inside{0};
        std::atomic<int> peak{0};
        std::mutex arrivalsLock;
        std::vector<int> arrivals;
        std::vector<int> admissions;
        std::vector<std::thread> threads;
        for (int t = 0; t < 24; ++t) {
            threads.emplace_back([&, t] {
                {
                    std::lock_guard lock(arrivalsLock);
                    arrivals.push_back(t);
                }
                waitForSlot(gate, kind);
                const int now = ++inside;
                int seen = peak.load();
                // Raises peak to now unless another thread stored at least as much already. A
                // failed exchange reloads seen, so the loop ends once seen reaches now.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                {
                    std::lock_guard lock(arrivalsLock);
                    admissions.push_back(t);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                // Counted out before the release: the other way round, the next holder could count
                // itself in first and push peak over a limit the gate had kept.
                --inside;
                gate.release(kind);
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Only an upper bound, since the scheduler may never let two audio holders overlap.
        EXPECT_LE(peak.load(), limit);
        EXPECT_EQ(freeSlots(gate, kind), limit);
        EXPECT_EQ(admissions.size(), 24u);
    }
}

TEST(KindGate, ServesManyThreadsInTheOrderTheyArrived)
{
    KindGate gate;
    for (InputKind kind : {InputKind::video, InputKind::audio}) {
        SCOPED_TRACE(name(kind).toStdString());
        const int limit = *KindGate::limit(kind);
        constexpr int kThreads = 32;
        std::mutex lock;
        std::vector<int> admissions;
        int inside = 0;
        int peak = 0;
        const auto enter = [&](int who) {
            std::lock_guard locker(lock);
            admissions.push_back(who);
            peak = std::max(peak, ++inside);
        };
        // Releases are serialised by the test, so the order of grants is the order of hand-overs.
        std::mutex releasing;
        const auto leave = [&] {
            std::lock_guard serial(releasing);
            {
                // The lock is dropped before the release, which runs the next waiter's enter on
                // this thread; enter takes the same lock, so holding it across the call would
                // deadlock.
                std::lock_guard locker(lock);
                --inside;
            }
            gate.release(kind);
        };

        // This thread holds every slot, so each thread that arrives has to queue.
        for (int i = 0; i < limit; ++i)
            gate.acquire(kind, [&] { enter(-1); });
        std::vector<std::atomic<bool>> granted(kThreads);
        std::atomic<int> asked{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                gate.acquire(kind, [&, t] {
                    enter(t);
                    granted[t] = true;
                });
                ++asked; // every slot is held: it waits in line now
                while (!granted[t])
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                leave();
            });
            // The next thread starts once this one waits: the arrival order is known.
            while (asked != t + 1)
                std::this_thread::yield();
        }
        // Each slot given back here goes to the head of the line, whose thread passes it on in its
        // own leave.
        for (int i = 0; i < limit; ++i)
            leave();
        for (auto &thread : threads)
            thread.join();

        // For a limit of 2 this is -1, -1, 0, 1 and so on up to 31: this thread's own grants, then
        // the others by arrival.
        std::vector<int> expected(limit, -1);
        for (int t = 0; t < kThreads; ++t)
            expected.push_back(t);
        EXPECT_EQ(admissions, expected);
        EXPECT_EQ(peak, limit);
        EXPECT_EQ(freeSlots(gate, kind), limit) << "every slot is back and nobody waits";
    }
}

TEST(KindGate, TakesBackTheSlotOfAnOverdueHolderUpToTheStrayCap)
{
    // The cap is 1: while one holder that lost its slot is still running, no further slot is taken
    // back.
    KindGate gate(1);
    std::vector<int> order;
    const auto first = gate.acquire(InputKind::video, [&] { order.push_back(1); });
    gate.holdUntil(InputKind::video, first, 10);
    const auto second = gate.acquire(InputKind::video, [&] { order.push_back(2); });
    EXPECT_EQ(gate.nextOverdue(InputKind::video), 10);

    // The result tells whether an overdue holder kept its slot because of the cap. It is false
    // both at 9.5, when nothing is due, and at 10, when the deadline itself already counts and the
    // slot is taken.
    EXPECT_FALSE(gate.reclaimOverdue(InputKind::video, 9.5));
    EXPECT_EQ(order, std::vector<int>{1}) << "within its limit and grace the holder keeps its slot";
    EXPECT_FALSE(gate.reclaimOverdue(InputKind::video, 10));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(freeSlots(gate, InputKind::video), 0) << "the slot went on to the waiter";

    // A second stuck holder with stray work at its cap keeps its slot; the waiter is told.
    gate.holdUntil(InputKind::video, second, 20);
    const auto third = gate.acquire(InputKind::video, [&] { order.push_back(3); });
    EXPECT_TRUE(gate.reclaimOverdue(InputKind::video, 25));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // The first stuck work ends at last: its slot went on long ago, so nothing is freed twice.
    gate.release(InputKind::video, first);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // With first finished no stray is left, so the same call at 25 now takes the slot from second
    // and grants 3.
    EXPECT_FALSE(gate.reclaimOverdue(InputKind::video, 25));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // second is the stray by now and frees nothing; the release of third returns the one slot.
    gate.release(InputKind::video, second);
    gate.release(InputKind::video, third);
    EXPECT_EQ(freeSlots(gate, InputKind::video), 1);
    EXPECT_FALSE(gate.nextOverdue(InputKind::video));

    // No stray work is left: the next overdue holder's slot is taken back again.
    const auto fourth = gate.acquire(InputKind::video, [&] { order.push_back(4); });
    gate.holdUntil(InputKind::video, fourth, 30);
    const auto fifth = gate.acquire(InputKind::video, [&] { order.push_back(5); });
    EXPECT_FALSE(gate.reclaimOverdue(InputKind::video, 30));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    gate.release(InputKind::video, fourth);
    gate.release(InputKind::video, fifth);
    EXPECT_EQ(freeSlots(gate, InputKind::video), 1);
}
