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

namespace {
// Which pages of [p, p + bytes) are resident, one flag a page.
std::vector<bool> ResidentPages(const void* p, size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(bytes / page);
    if (mincore(const_cast<void*>(p), bytes, in.data()) != 0) return {};
    std::vector<bool> out;
    for (unsigned char c : in) out.push_back(c & 1);
    return out;
}

// Whether this system populates a range on request (Linux 5.14 and later).
bool SystemPopulates() {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    const bool yes = madvise(m, page, MADV_POPULATE_WRITE) == 0;
    munmap(m, page);
    return yes;
}
}  // namespace

// A block populated ahead of its writes: every page it covers, whole or in
// part, is resident, and no page before or after it; its bytes (and its
// neighbours') are as they were, zero where fresh; the range asks for no
// huge pages afterwards.  Blocks of every shape: within a page, across
// pages, across whole 2 MB pages, on and off their boundaries.
TEST(PopulateWritten, TakesTheBlocksPagesAndNoOthers) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (!SystemPopulates()) GTEST_SKIP() << "the system populates no range on request";
    struct Case {
        size_t offset, bytes;  // from a 2 MB boundary, a page after the mapping's start
    };
    const size_t huge = plat::kHugePageBytes;
    for (const Case c : {Case{0, 1}, Case{100, 200}, Case{page - 1, 2}, Case{3 * page + 5, 5 * page},
                         Case{0, huge}, Case{page, 2 * huge + 3 * page}, Case{huge - 10, huge + 20}}) {
        const size_t span = 4 * huge + 2 * page;
        void* m = mmap(nullptr, span + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(m) + huge - 1) & ~(huge - 1));
        // A neighbour written before: its page keeps its bytes.
        unsigned char* const block = base + page + c.offset;
        if (c.offset) block[-1] = 7;
        ASSERT_TRUE(plat::PopulateWritten(block, c.bytes)) << c.offset << "+" << c.bytes;
        const std::vector<bool> in = ResidentPages(base, 4 * huge);
        ASSERT_FALSE(in.empty());
        const size_t first = (page + c.offset) / page, last = (page + c.offset + c.bytes - 1) / page;
        const size_t neighbour = c.offset ? (page + c.offset - 1) / page : first;
        for (size_t k = 0; k < in.size(); ++k) {
            EXPECT_EQ(in[k], (k >= first && k <= last) || k == neighbour) << c.offset << "+" << c.bytes << ": page " << k;
        }
        if (c.offset) {
            EXPECT_EQ(block[-1], 7);
        }
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[c.bytes - 1], 0);
        block[c.bytes - 1] = 1;
        EXPECT_EQ(MappingFlagsOf(block).find(" hg"), std::string::npos) << MappingFlagsOf(block);
        munmap(m, span + huge);
    }
}

// A heap block half written, then populated whole: the written half keeps
// its bytes.  A block of nothing is done; one the system refuses (read
// only, or not mapped) answers false and stays as it was, its pages coming
// as they are read or written.
TEST(PopulateWritten, KeepsWhatIsWrittenAndAnswersFalseWhereRefused) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<uint32_t> table;
    table.reserve(200000);
    for (uint32_t k = 0; k < 100000; ++k) table.push_back(k * 2654435761u);
    const bool populates = SystemPopulates();
    EXPECT_EQ(plat::PopulateWritten(table.data(), table.capacity() * sizeof(uint32_t)), populates);
    for (uint32_t k = 0; k < 100000; ++k) ASSERT_EQ(table[k], k * 2654435761u) << k;
    for (uint32_t k = 100000; k < 200000; ++k) table.push_back(k);
    EXPECT_EQ(table.back(), 199999u);

    EXPECT_TRUE(plat::PopulateWritten(table.data(), 0));
    EXPECT_FALSE(plat::PopulateWritten(nullptr, page));

    void* m = mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    EXPECT_FALSE(plat::PopulateWritten(m, 4 * page)) << "read only";
    EXPECT_EQ(static_cast<const unsigned char*>(m)[page], 0);
    munmap(static_cast<char*>(m) + 2 * page, 2 * page);
    EXPECT_FALSE(plat::PopulateWritten(m, 4 * page)) << "half of it not mapped";
    munmap(m, 2 * page);
}
