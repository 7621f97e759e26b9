#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <vector>

namespace {

// The program's executables (and this test's) choose GLib's allocator before GLib starts: what
// libvips frees through GLib's slices goes back to the C allocator at once, where the trims after a
// run can hand it to the system, instead of staying in GLib's slabs for the life of the process.
TEST(SliceAllocator, BlocksGLibFreesGoBackToTheCAllocator)
{
    constexpr int kBlocks = 20000;
    constexpr gsize kSize = 120;
    std::vector<gpointer> blocks;
    blocks.reserve(kBlocks);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kBlocks; ++i)
        blocks.push_back(g_slice_alloc(kSize));
    const size_t held = mallinfo2().uordblks;
    for (gpointer block : blocks)
        g_slice_free1(kSize, block);
    const size_t after = mallinfo2().uordblks;

    EXPECT_GE(held - before, size_t(kBlocks) * kSize);
    EXPECT_LT(after > before ? after - before : 0, size_t(64) << 10)
            << "GLib kept " << (after - before) / 1024 << " KiB of freed blocks";
}

} // namespace
