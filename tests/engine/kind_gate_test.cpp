#include "engine/kind_gate.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace Tamble;

TEST(KindGate, ImagesAndPDFsPassFreely)
{
    KindGate gate;
    int granted = 0;
    for (int i = 0; i < 50; ++i) {
        gate.acquire(InputKind::image, [&] { ++granted; });
        gate.acquire(InputKind::pdf, [&] { ++granted; });
    }
    EXPECT_EQ(granted, 100);
    gate.release(InputKind::image);
    EXPECT_EQ(gate.inFlight(InputKind::image), 0);
}

TEST(KindGate, LimitsVideoToOneAndAudioToTwoServedInArrivalOrder)
{
    KindGate gate;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        gate.acquire(InputKind::video, [&, i] { order.push_back(i); });
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_EQ(gate.waiting(InputKind::video), 2);

    // Audio is independent of video.
    int audio = 0;
    for (int i = 0; i < 3; ++i)
        gate.acquire(InputKind::audio, [&] { ++audio; });
    EXPECT_EQ(audio, 2);

    gate.release(InputKind::video);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(gate.inFlight(InputKind::video), 1) << "the slot passed on, the count stays";
    gate.acquire(InputKind::video, [&] { order.push_back(3); }); // arrives after waiter 2
    gate.release(InputKind::video);
    gate.release(InputKind::video);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    gate.release(InputKind::video);
    EXPECT_EQ(gate.inFlight(InputKind::video), 0);
    gate.release(InputKind::video);
    EXPECT_EQ(gate.inFlight(InputKind::video), 0) << "a release without a held slot leaves zero";

    gate.release(InputKind::audio);
    EXPECT_EQ(audio, 3);
}

TEST(KindGate, NeverAdmitsMoreThanTheLimitUnderContention)
{
    KindGate gate;
    for (InputKind kind : {InputKind::video, InputKind::audio}) {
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
                gate.acquireBlocking(kind);
                const int now = ++inside;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                {
                    std::lock_guard lock(arrivalsLock);
                    admissions.push_back(t);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
                gate.release(kind);
            });
        }
        for (auto &thread : threads)
            thread.join();
        EXPECT_LE(peak.load(), limit);
        EXPECT_EQ(gate.inFlight(kind), 0);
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
                std::lock_guard locker(lock);
                --inside;
            }
            gate.release(kind);
        };

        // This thread holds every slot, so each thread that arrives has to queue.
        for (int i = 0; i < limit; ++i)
            gate.acquire(kind, [&] { enter(-1); });
        std::vector<std::atomic<bool>> granted(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                gate.acquire(kind, [&, t] {
                    enter(t);
                    granted[t] = true;
                });
                while (!granted[t])
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                leave();
            });
            // The next thread starts once this one waits: the arrival order is known.
            while (gate.waiting(kind) != t + 1)
                std::this_thread::yield();
        }
        for (int i = 0; i < limit; ++i)
            leave();
        for (auto &thread : threads)
            thread.join();

        std::vector<int> expected(limit, -1);
        for (int t = 0; t < kThreads; ++t)
            expected.push_back(t);
        EXPECT_EQ(admissions, expected);
        EXPECT_EQ(peak, limit);
        EXPECT_EQ(gate.inFlight(kind), 0);
        EXPECT_EQ(gate.waiting(kind), 0);
    }
}
