#include <filesystem>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/dynlib.h"
#include "platform/result.h"
#include "platform/strtable.h"
#include "platform/unwritten.h"
#include "platform/zeropages.h"
#include "testsupport/testsupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

TEST(Guid, FormatParseAndCompare) {
    auto g = GUID::Parse("{0d3a5b1c-22ef-4a1b-9c8d-0123456789ab}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x0D3A5B1Cu);
    EXPECT_EQ(g->Data2, 0x22EF);
    EXPECT_EQ(g->Data4[7], 0xAB);
    EXPECT_EQ(g->ToString(), "{0D3A5B1C-22EF-4A1B-9C8D-0123456789AB}");
    EXPECT_EQ(GUID::Parse("0D3A5B1C-22EF-4A1B-9C8D-0123456789AB"), g);
    for (const char* bad : {"", "{0D3A5B1C-22EF-4A1B-9C8D-0123456789AB", "0D3A5B1C22EF-4A1B-9C8D-0123456789AB0",
                            "{0D3A5B1C-22EF-4A1B-9C8D-0123456789AG}"})
        EXPECT_FALSE(GUID::Parse(bad)) << bad;
    GUID a = GUID::New(), b = GUID::New();
    EXPECT_NE(a, b);
    EXPECT_EQ((a.Data3 >> 12), 4);
    EXPECT_TRUE(GUID_NULL.IsNull());
    EXPECT_EQ(ResultText(E_INVALIDARG), "E_INVALIDARG (0x80070057)");
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

// Resident pages of an array's pages.
size_t ResidentPagesOf(const void* p, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, in.data()) != 0) return size_t(-1);
    size_t n = 0;
    for (unsigned char r : in) n += r & 1;
    return n;
}

// A long array of which a few records are written costs their pages alone,
// keeps them when it grows and reads zero everywhere else.
TEST(ZeroPagesArray, CostsThePagesWrittenAlone) {
    struct Rec {
        uint64_t a;
        uint32_t b, c;
    };
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), n = 1 << 18;  // 4 MB of records
    ZeroPagesArray<Rec> t;
    EXPECT_TRUE(t.empty());
    t.Resize(n);
    ASSERT_EQ(t.size(), n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.data()) % page, 0u);
    for (size_t i = 0; i < n; i += n / 8) t[i] = Rec{i + 1, 2, 3};
    EXPECT_LE(ResidentPagesOf(t.data(), n * sizeof(Rec)), 8u);
    t.Resize(n / 2);  // never shrinks
    EXPECT_EQ(t.size(), n);
    t.Resize(2 * n);
    ASSERT_EQ(t.size(), 2 * n);
    EXPECT_LE(ResidentPagesOf(t.data(), 2 * n * sizeof(Rec)), 8u);
    for (size_t i = 0; i < 2 * n; ++i) {
        const Rec& r = t[i];
        if (i < n && i % (n / 8) == 0) {
            ASSERT_EQ(r.a, i + 1) << i;
            ASSERT_EQ(r.c, 3u) << i;
        } else {
            ASSERT_EQ(r.a | r.b | r.c, 0u) << i;
        }
    }
    // Moved, the records and their pages go along; the source is empty and
    // can be sized again.
    Rec* const pages = t.data();
    ZeroPagesArray<Rec> moved(std::move(t));
    EXPECT_EQ(moved.data(), pages);
    EXPECT_EQ(moved.size(), 2 * n);
    EXPECT_EQ(moved[n / 8].a, n / 8 + 1);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.data(), nullptr);
    t.Resize(4);
    t[3].b = 7;
    t = std::move(moved);  // the four records' page goes back
    EXPECT_EQ(t.data(), pages);
    EXPECT_EQ(t.size(), 2 * n);
    EXPECT_TRUE(moved.empty());
    t.Release();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.data(), nullptr);
}

// Cleared ranges read zero, the records around them keep their values, and
// the pages a range fills whole are no longer resident; a range past the end
// is cut at it.
TEST(ZeroPagesArray, ClearedRangesGiveTheirWholePagesBack) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), perPage = page / sizeof(uint64_t), n = 16 * perPage;
    struct Case {
        size_t first, count, residentAfter;  // of the 16 pages, all written
    };
    const Case cases[] = {
        {0, 0, 16},                           // nothing
        {3, 5, 16},                           // inside one page
        {perPage - 2, 4, 16},                 // across a page boundary, no page whole
        {0, 4 * perPage, 12},                 // four pages from the start
        {2 * perPage + 1, 3 * perPage, 14},   // two whole pages between partial ones
        {10 * perPage, 100 * perPage, 10},    // to the end and past it
        {n, 5, 16},                           // past the end: nothing
    };
    for (const Case& c : cases) {
        ZeroPagesArray<uint64_t> t(n);
        for (size_t i = 0; i < n; ++i) t[i] = i + 1;
        ASSERT_EQ(ResidentPagesOf(t.data(), n * sizeof(uint64_t)), 16u);
        t.Clear(c.first, c.count);
        EXPECT_EQ(ResidentPagesOf(t.data(), n * sizeof(uint64_t)), c.residentAfter) << c.first << "+" << c.count;
        for (size_t i = 0; i < n; ++i) {
            const bool cleared = i >= c.first && i - c.first < c.count;
            ASSERT_EQ(t[i], cleared ? 0u : i + 1) << c.first << "+" << c.count << " at " << i;
        }
        EXPECT_EQ(t.size(), n);
    }
}

// A vector sized without values writes nothing: its room costs the pages
// written later, not the whole table.  Values given are written, and the
// records written before a growth move with it.
TEST(UnwrittenAllocator, RoomWithoutValuesIsNotWritten) {
    struct Rec {
        int64_t time;
        uint32_t record, pad;
    };
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), n = size_t(1) << 22;  // 64 MB of records
    std::vector<Rec, UnwrittenAllocator<Rec>> t;
    t.reserve(n + 8);
    t.resize(n);
    ASSERT_EQ(t.size(), n);
    const uintptr_t from = reinterpret_cast<uintptr_t>(t.data()) & ~(page - 1);
    const size_t bytes = reinterpret_cast<uintptr_t>(t.data() + n) - from;
    // A large block comes in fresh pages of its own: at most the pages the
    // allocator writes at its ends (huge pages where the system gives them
    // unasked) are resident.
    EXPECT_LT(ResidentPagesOf(reinterpret_cast<const void*>(from), bytes), bytes / page / 8);
    for (size_t i = 0; i < n; i += n / 16) t[i] = Rec{int64_t(i), uint32_t(i / 2), 0};
    t.resize(n + 5, Rec{-1, 7, 0});  // a value given is written
    t.push_back(Rec{-2, 8, 0});
    ASSERT_EQ(t.size(), n + 6);
    for (size_t i = 0; i < n; i += n / 16) {
        ASSERT_EQ(t[i].time, int64_t(i)) << i;
        ASSERT_EQ(t[i].record, uint32_t(i / 2)) << i;
    }
    for (size_t i = n; i < n + 5; ++i) ASSERT_EQ(t[i].record, 7u) << i;
    EXPECT_EQ(t.back().time, -2);
    std::vector<uint32_t, UnwrittenAllocator<uint32_t>> small(3, 9u);
    small.emplace_back(4u);
    small.resize(small.capacity() + 1);  // grows: the four values move
    small[small.size() - 1] = 5u;
    ASSERT_GE(small.size(), 5u);
    EXPECT_EQ(small[0], 9u);
    EXPECT_EQ(small[2], 9u);
    EXPECT_EQ(small[3], 4u);
    EXPECT_EQ(small.back(), 5u);
}

TEST(StringTable, LookupAndTruncation) {
    static const StringTable table{{30, "thirty"}, {1, "one"}, {7, "seven %s"}};
    EXPECT_STREQ(table.Find(1), "one");
    EXPECT_EQ(table.Load(7), "seven %s");
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_EQ(table.Load(2), "");
    char buf[4];
    EXPECT_EQ(table.Load(30, buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "thi");
    EXPECT_EQ(table.Load(99, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(DynLib, LoadsOnlyByAbsolutePathOrGivenFolder) {
    fs::path plugin = TEST_PLUGIN_PATH;
    std::string err;
    auto lib = DynLib::Load(plugin, &err);
    ASSERT_TRUE(lib) << err;
    auto answer = lib->Function<int (*)()>("plugin_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->Symbol("no_such_symbol"), nullptr);

    auto again = DynLib::LoadFrom(plugin.parent_path(), plugin.filename().string(), &err);
    EXPECT_TRUE(again) << err;

    // A bare name is never looked up on the search path, and folder parts
    // in a file name are refused.
    EXPECT_FALSE(DynLib::Load(plugin.filename(), &err));
    EXPECT_NE(err.find("not an absolute path"), std::string::npos) << err;
    EXPECT_FALSE(DynLib::Load("libm.so.6", &err));
    EXPECT_FALSE(DynLib::LoadFrom(plugin.parent_path(), "../" + plugin.filename().string(), &err));
    EXPECT_FALSE(DynLib::LoadFrom(fs::path("/nonexistent"), "x.so", &err));
    EXPECT_NE(err.find("/nonexistent/x.so"), std::string::npos) << err;

    EXPECT_TRUE(fs::is_directory(ProgramDirectory()));
    EXPECT_EQ(ModuleDirectoryOf(reinterpret_cast<const void*>(answer)), fs::weakly_canonical(plugin).parent_path());
}

}  // namespace
