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
