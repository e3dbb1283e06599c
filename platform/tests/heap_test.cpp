#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/heap.h"

namespace {

// The "VmFlags" of the mapping of /proc/self/smaps that holds `p`.
std::string MappingFlagsOf(const void* p) {
    std::ifstream in("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = at >= lo && at < hi;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

bool SystemGrantsHugePages() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    return std::getline(in, setting) && setting.find("[never]") == std::string::npos;
}

}  // namespace

// The heap grown through HeapAllocate asks for huge pages over its new range
// (where the system grants them) from its first growth on, before the pages
// are written, and stops asking once settled; the blocks are ordinary
// malloc blocks, freed with free.
TEST(LargeHeap, GrowthAsksForHugePagesUntilSettled) {
    plat::UseLargeHeap();
    std::vector<void*> blocks;
    const void* brk = sbrk(0);
    for (int i = 0; i < 48 && sbrk(0) == brk; ++i) {
        void* p = plat::HeapAllocate(1 << 20);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    if (SystemGrantsHugePages() && sbrk(0) != brk) {
        // The block that grew the heap ends in its new range.
        const void* grown = static_cast<const unsigned char*>(blocks.back()) + (1 << 20) - 1;
        EXPECT_NE(MappingFlagsOf(grown).find(" hg"), std::string::npos) << "the heap's first growth";
    }
    for (void*& p : blocks) static_cast<unsigned char*>(p)[(1 << 20) - 1] = 1;
    for (int i = 0; i < 48; ++i) {
        void* p = plat::HeapAllocate(1 << 20);
        ASSERT_NE(p, nullptr);
        static_cast<unsigned char*>(p)[(1 << 20) - 1] = 1;
        blocks.push_back(p);
    }
    void* last = blocks.back();
    const bool inHeap = reinterpret_cast<uintptr_t>(last) < reinterpret_cast<uintptr_t>(sbrk(0));
    if (SystemGrantsHugePages() && inHeap) {
        EXPECT_NE(MappingFlagsOf(last).find(" hg"), std::string::npos);
    }
    plat::SettleLargeHeap();
    if (SystemGrantsHugePages() && inHeap) {
        const std::string flags = MappingFlagsOf(last);
        EXPECT_EQ(flags.find(" hg"), std::string::npos) << flags;
        EXPECT_NE(flags.find(" nh"), std::string::npos) << flags;
    }
    // A block of its own mapping.
    void* big = plat::HeapAllocate(size_t(40) << 20);
    ASSERT_NE(big, nullptr);
    static_cast<unsigned char*>(big)[0] = 1;
    std::free(big);
    for (void* p : blocks) std::free(p);
    void* none = plat::HeapAllocate(0);
    EXPECT_NE(none, nullptr) << "a zero-byte request is a block too";
    std::free(none);
}

// Without huge pages the heap's growth asks for none, nor does a block of
// its own mapping, even after an earlier UseLargeHeap asked for them; the
// thresholds are the same (blocks up to 32 MB stay in the heap).
TEST(LargeHeap, WithoutHugePagesNothingAsks) {
    plat::UseLargeHeap();
    plat::UseLargeHeap(plat::HeapHugePages::No);
    EXPECT_EQ(plat::heapdetail::gMarkedEnd.load(), ~uintptr_t(0));
    EXPECT_EQ(plat::heapdetail::gOwnMapping, ~size_t(0));
    std::vector<void*> blocks;
    for (int i = 0; i < 48; ++i) {
        void* p = plat::HeapAllocate(1 << 20);
        ASSERT_NE(p, nullptr);
        static_cast<unsigned char*>(p)[(1 << 20) - 1] = 1;
        blocks.push_back(p);
    }
    void* big = plat::HeapAllocate(size_t(40) << 20);
    ASSERT_NE(big, nullptr);
    static_cast<unsigned char*>(big)[size_t(8) << 20] = 1;
    for (const void* p : {static_cast<const void*>(blocks.back()), static_cast<const void*>(big)}) {
        const std::string flags = MappingFlagsOf(p);
        EXPECT_EQ(flags.find(" hg"), std::string::npos) << flags;
    }
    std::free(big);
    for (void* p : blocks) std::free(p);
    plat::SettleLargeHeap();
}

// A table mapped with MapFilledHugePages: on a 2 MB boundary, zeroed, the
// whole 2 MB pages it fills asked for as huge pages and the rest not, so
// that a write after the last whole huge page makes small pages resident,
// not another huge page.
TEST(LargeHeap, FilledHugePagesLeaveTheTailToSmallPages) {
    struct Case {
        size_t bytes;
        bool tail;  // a part after the last whole huge page
    };
    for (const Case c : {Case{plat::kHugePageBytes, false}, Case{plat::kHugePageBytes + 100000, true},
                         Case{2 * plat::kHugePageBytes + 1, true}, Case{300000, true}}) {
        auto* p = static_cast<unsigned char*>(plat::MapFilledHugePages(c.bytes));
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % plat::kHugePageBytes, 0u) << c.bytes;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[c.bytes - 1], 0);
        p[c.bytes - 1] = 1;
        const size_t whole = c.bytes / plat::kHugePageBytes * plat::kHugePageBytes;
        if (SystemGrantsHugePages()) {
            if (whole) {
                EXPECT_NE(MappingFlagsOf(p).find(" hg"), std::string::npos) << c.bytes;
            }
            if (c.tail) {
                const std::string flags = MappingFlagsOf(p + c.bytes - 1);
                EXPECT_EQ(flags.find(" hg"), std::string::npos) << c.bytes << ": " << flags;
            }
        }
        plat::UnmapHugePages(p, c.bytes);
    }
}

// Settling gives the heap's free ranges back: a large block freed inside
// the heap is no longer resident after it (and reads as fresh when taken
// again).  So does every later settling, for the blocks freed since the one
// before (a program settles once its structure is built and again once a
// later stage's tables are gone).
TEST(LargeHeap, SettlingGivesFreedRangesBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in its quarantine, not in the heap";
#endif
    plat::UseLargeHeap();
    constexpr size_t kBlock = size_t(4) << 20;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t span = size_t(1) << 20;
    for (const char* round : {"the first settling", "a second settling", "a third settling"}) {
        auto* freed = static_cast<unsigned char*>(plat::HeapAllocate(kBlock));
        void* after = plat::HeapAllocate(4096);  // keeps the freed block off the heap's top
        ASSERT_NE(freed, nullptr) << round;
        ASSERT_NE(after, nullptr) << round;
        for (size_t i = 0; i < kBlock; i += 4096) freed[i] = 1;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(freed) + (1 << 16) + page - 1) & ~uintptr_t(page - 1);
        auto resident = [&] {
            std::vector<unsigned char> in(span / size_t(page));
            // Not mapped at all: the heap's end was given back.
            if (mincore(reinterpret_cast<void*>(from), span, in.data()) != 0) return size_t(0);
            size_t n = 0;
            for (unsigned char c : in) n += c & 1;
            return n;
        };
        EXPECT_EQ(resident(), span / size_t(page)) << round << ": written, before it is freed";
        std::free(freed);
        plat::SettleLargeHeap();
        EXPECT_EQ(resident(), 0u) << round << ": freed, after settling";
        std::free(after);
    }
}
