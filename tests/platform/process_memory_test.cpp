#include "platform/process_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the arenas other than the main heap hold from the system, summed, as the allocator reports it.
size_t threadArenasHold()
{
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (!out)
        return 0;
    malloc_info(0, out);
    std::fclose(out);
    const std::string report(text, length);
    std::free(text);
    // Each arena's report opens with its number and names its current size first.
    static const std::regex heap(R"re(<heap nr="(\d+)">[\s\S]*?<system type="current" size="(\d+)"/>)re");
    size_t held = 0;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), heap); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] != "0")
            held += std::stoull((*it)[2]);
    }
    return held;
}

// A command line's batch: what one job's threads freed (an encoder's frame buffers of some
// megabytes) stays with the process for the jobs after it, instead of going back to the system
// and being faulted in again page by page.
TEST(ProcessMemory, ABatchKeepsTheLargeBlocksAJobFreed)
{
    Tamble::ProcessMemory::configure();
    constexpr size_t kLarge = 24 << 20;
    std::thread([] {
        void *large = std::malloc(kLarge);
        ASSERT_NE(large, nullptr);
        std::memset(large, 1, kLarge);
        std::free(large);
    }).join();
    const size_t held = threadArenasHold();
    EXPECT_GE(held, kLarge) << "the arenas hold " << held / 1024 << " KiB";
}

// The window's allocator: a large block freed once does not let every arena keep megabytes free at
// its top for the rest of the session. Left to itself, the C library would keep all of the thread's
// 8 MB below.
TEST(ProcessMemory, AThreadsArenaGivesBackWhatItFreedAfterALargeBlock)
{
    Tamble::ProcessMemory::configureForLongLife();
    const size_t before = threadArenasHold();
    std::thread([] {
        constexpr size_t kLarge = 24 << 20;
        void *large = std::malloc(kLarge);
        ASSERT_NE(large, nullptr);
        std::memset(large, 1, kLarge);
        std::free(large);
        // Blocks a converting thread takes and frees by the thousand, below the mapped size.
        constexpr size_t kBlock = Tamble::ProcessMemory::kMappedBlock / 2;
        std::vector<void *> blocks;
        for (int i = 0; i < 16; ++i) {
            blocks.push_back(std::malloc(kBlock));
            ASSERT_NE(blocks.back(), nullptr);
            std::memset(blocks.back(), 1, kBlock);
        }
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            std::free(*it);
    }).join();
    const size_t after = threadArenasHold();
    EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20)
            << "the thread's arena kept " << (after - before) / 1024 << " KiB";
}

} // namespace
