// The dataflow file: records written in 32 KB blocks and read back into the
// two tables at the first question, files that fail while written or read,
// where the file lives (nowhere another program can reach it by name), and
// the read lists of an elaborated design.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dataflow.h"
#include "fixture.h"
#include "simprep2/dataflow.h"
#include "simprep2/simprep2.h"

namespace {

using e2::DataFlowStore;
using Entry = std::tuple<int, int, int>;
namespace fs = std::filesystem;

std::vector<Entry> Collect(C_DataFlowIterator it) {
    std::vector<Entry> v;
    for (; !it.end(); ++it) {
        int a = -1, b = -1, c = -1;
        it.GetData(a, b, c);
        v.emplace_back(a, b, c);
    }
    return v;
}

std::multiset<Entry> Sorted(const std::vector<Entry>& v) { return {v.begin(), v.end()}; }

off_t SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// The store writes through a descriptor of its own; the test keeps a second
// one on the same file to look at it.
struct OwnFile {
    explicit OwnFile(const fs::path& p, int flags = O_RDWR | O_CREAT | O_TRUNC) {
        fd = ::open(p.c_str(), flags, 0600);
        EXPECT_GE(fd, 0) << p;
    }
    ~OwnFile() {
        if (fd >= 0) ::close(fd);
    }
    int Dup() const { return ::dup(fd); }
    int fd = -1;
};

int Warnings34(const journal::CaptureSink& sink) {
    int n = 0;
    for (const auto& e : sink.Entries())
        if (e.identifier == "SIMPREP2_0034") {
            EXPECT_EQ(e.level, 2);
            EXPECT_EQ(e.text, "Cannot create temporary file: some data for DataFlow will be unavailable.");
            ++n;
        }
    return n;
}

class DataFlowFile : public ::testing::Test {
protected:
    journal::CaptureSink sink;
    journal::ScopedSink scoped{&sink};
    testsupport::ScratchDir dir;
};

// 2048 records fill the buffer exactly: nothing is written until the next
// word comes, then one 32768-byte block; the flush writes the rest.  Both
// tables give every record under its key, little-endian on disk.
TEST_F(DataFlowFile, BlocksAndTables) {
    OwnFile f(dir / "flow");
    DataFlowStore store;
    store.BeginWith(f.Dup());
    std::vector<Entry> expected3, expectedSignal7;
    for (uint32_t i = 0; i < 2048; ++i) {
        uint32_t process = i % 5, signal = i % 11, first = i, count = 1 + i % 3;
        store.Write(process, signal, first, count);
        if (process == 3) expected3.emplace_back(int(signal), int(first), int(count));
        if (signal == 7) expectedSignal7.emplace_back(int(process), int(first), int(count));
    }
    EXPECT_EQ(SizeOf(f.fd), 0);
    store.Write(3, 0x01020304, 0xFFFFFFFF, 9);
    expected3.emplace_back(0x01020304, -1, 9);
    EXPECT_EQ(SizeOf(f.fd), 32768);
    store.Flush();
    EXPECT_EQ(SizeOf(f.fd), 32768 + 16);
    unsigned char last[16];
    ASSERT_EQ(::pread(f.fd, last, 16, 32768), 16);
    EXPECT_EQ(std::vector<unsigned char>(last, last + 8), (std::vector<unsigned char>{3, 0, 0, 0, 4, 3, 2, 1}));

    EXPECT_EQ(Sorted(Collect(store.ProcessItems(3))), Sorted(expected3));
    EXPECT_TRUE(store.Loaded());
    EXPECT_FALSE(store.HasFile());  // read once, then dropped
    EXPECT_EQ(store.Entries(), 2049u);
    EXPECT_EQ(Sorted(Collect(store.SignalItems(7))), Sorted(expectedSignal7));
    EXPECT_TRUE(store.ProcessItems(99).end());
    EXPECT_EQ(Warnings34(sink), 0);
}

// The iterators: reset, both increments, GetData at the end, the shared
// body (a second question moves the first iterator), the empty iterator.
TEST_F(DataFlowFile, Iterators) {
    OwnFile f(dir / "flow");
    DataFlowStore store;
    store.BeginWith(f.Dup());
    store.Write(1, 10, 0, 1);
    store.Write(1, 11, 2, 3);
    store.Write(2, 10, 4, 1);
    store.Flush();
    C_DataFlowIterator a = store.ProcessItems(1);
    ASSERT_FALSE(a.end());
    a++;
    ++a;
    EXPECT_TRUE(a.end());
    ++a;  // stays at the end
    EXPECT_TRUE(a.end());
    int x = 7, y = 8, z = 9;
    a.GetData(x, y, z);
    EXPECT_EQ(std::make_tuple(x, y, z), std::make_tuple(7, 8, 9));
    a.reset();
    EXPECT_EQ(Collect(a).size(), 2u);
    C_DataFlowIterator b = store.ProcessItems(2);
    a.reset();
    EXPECT_EQ(Collect(a), (std::vector<Entry>{{10, 4, 1}}));  // moved with b
    EXPECT_TRUE(b.end());                                     // and b with a
    b.reset();
    EXPECT_EQ(Collect(b), (std::vector<Entry>{{10, 4, 1}}));
    C_DataFlowIterator none;
    EXPECT_TRUE(none.end());
    ++none;
    none.reset();
    EXPECT_TRUE(none.end());
    // A reset store leaves iterators on an empty range, not on freed entries.
    store.Reset();
    b.reset();
    EXPECT_TRUE(b.end());
}

// A block that cannot be written: message 34 once, the file dropped, later
// writes do nothing and questions answer empty ranges.
TEST_F(DataFlowFile, WriteFailure) {
    testsupport::WriteFile(dir / "flow", "");
    OwnFile f(dir / "flow", O_RDONLY);
    DataFlowStore store;
    store.BeginWith(f.Dup());
    for (uint32_t i = 0; i < 5000; ++i) store.Write(1, i, 0, 1);
    store.Flush();
    EXPECT_FALSE(store.HasFile());
    EXPECT_TRUE(store.ProcessItems(1).end());
    EXPECT_EQ(Warnings34(sink), 1);
}

// A file that ends inside a record: the whole records before it are kept,
// message 34 names the failure once.
TEST_F(DataFlowFile, ReadEndsInsideARecord) {
    std::string bytes;
    for (uint32_t w : {5u, 6u, 0u, 2u, 5u, 7u})
        for (int k = 0; k < 4; ++k) bytes += char((w >> (8 * k)) & 0xFF);
    testsupport::WriteFile(dir / "flow", bytes);
    OwnFile f(dir / "flow", O_RDWR);
    ASSERT_EQ(::lseek(f.fd, 0, SEEK_END), 24);
    DataFlowStore store;
    store.BeginWith(f.Dup());
    store.Flush();
    EXPECT_EQ(Collect(store.ProcessItems(5)), (std::vector<Entry>{{6, 0, 2}}));
    EXPECT_EQ(Warnings34(sink), 1);
    EXPECT_FALSE(store.HasFile());
    EXPECT_EQ(Collect(store.SignalItems(6)), (std::vector<Entry>{{5, 0, 2}}));
    EXPECT_EQ(Warnings34(sink), 1);
}

// Sets TMPDIR for one test.
class TempFolder {
public:
    explicit TempFolder(const fs::path& p) {
        if (const char* t = std::getenv("TMPDIR")) old_ = t, had_ = true;
        ::setenv("TMPDIR", p.c_str(), 1);
    }
    ~TempFolder() {
        if (had_)
            ::setenv("TMPDIR", old_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

// The descriptor this process holds on a file of `folder`, or -1.
int DescriptorIn(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) return std::stoi(e.path().filename());
    }
    return -1;
}

// The file is made in the temporary folder without a name there, private to
// the user; files of that folder that look like another instance's
// dataflow files (and a link planted where an old-style name would go) are
// left alone by the write, the read and the reset.
TEST_F(DataFlowFile, PrivateUnnamedFileInTheTemporaryFolder) {
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    testsupport::WriteFile(tmp / "simprep2_123.dfl", "another instance's records");
    fs::create_symlink(dir / "victim", tmp / "simprep2_124.dfl");
    TempFolder temp(tmp);
    DataFlowStore store;
    store.Begin();
    ASSERT_TRUE(store.HasFile());
    int fd = DescriptorIn(tmp);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    store.Write(1, 2, 0, 1);
    store.Flush();
    EXPECT_EQ(Collect(store.ProcessItems(1)), (std::vector<Entry>{{2, 0, 1}}));
    EXPECT_EQ(DescriptorIn(tmp), -1);  // closed after the read
    store.Begin();
    store.Reset();
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"simprep2_123.dfl", "simprep2_124.dfl"}));
    EXPECT_EQ(testsupport::ReadFile(tmp / "simprep2_123.dfl"), "another instance's records");
    EXPECT_FALSE(fs::exists(dir / "victim"));
    EXPECT_EQ(Warnings34(sink), 0);
}

// No temporary folder to write in: message 34 once, questions answer empty
// ranges.
TEST_F(DataFlowFile, NoTemporaryFolder) {
    TempFolder temp(dir / "missing");
    DataFlowStore store;
    store.Begin();
    EXPECT_FALSE(store.HasFile());
    store.Write(1, 2, 0, 1);
    store.Flush();
    EXPECT_TRUE(store.ProcessItems(1).end());
    EXPECT_TRUE(store.SignalItems(2).end());
    EXPECT_EQ(Warnings34(sink), 1);
}

// The small design with read lists for process inv (signals: shared 0,
// clk 1, q 2, n 3, inner 4; processes gen 0, inv 1, copy 2).
class DataFlowOfADesign : public ::testing::Test {
protected:
    void SetUp() override {
        const auto data = testsupport::SourcePath("simprep2/tests/data/design");
        std::string top = testsupport::ReadFile(data / "top.elb");
        const std::string from = "(_sensitivity (clk))";
        top.replace(top.find(from), from.size(), "(_sensitivity (clk)) (_read (clk) (q(9)) (n(d_2_1)))");
        e2test::LibraryBuilder lib(dir / "work", "work");
        lib.Unit("pk", testsupport::ReadFile(data / "pk.elb"));
        lib.Unit("top", top, {e2test::BuiltinBlock(5, 10), e2test::BuiltinBlock(6, 11), e2test::BuiltinBlock(7, 22)});
        std::string error;
        ASSERT_TRUE(e.Load(lib.Finish(), "work", "top", &error)) << error;
    }
    testsupport::ScratchDir dir;
    e2test::Elaboration e;
};

// inv reads clk, bits 2 and 1 of n (offsets 1 and 2 of a downto 3 range)
// and q(9), which is out of range and passed over; copy reads q(3) through
// its sensitivity list (it has no read list of its own).
TEST_F(DataFlowOfADesign, ReadLists) {
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    EXPECT_TRUE(GetProcessItems(0).end());
    EXPECT_EQ(Sorted(Collect(GetProcessItems(1))), Sorted({{1, 0, 1}, {3, 1, 2}}));
    EXPECT_EQ(Collect(GetProcessItems(2)), (std::vector<Entry>{{2, 3, 1}}));
    EXPECT_EQ(Collect(GetSignalItems(2)), (std::vector<Entry>{{2, 3, 1}}));
    EXPECT_EQ(Collect(GetSignalItems(1)), (std::vector<Entry>{{1, 0, 1}}));
    EXPECT_EQ(e.Journal().find("SIMPREP2_0034"), std::string::npos) << e.Journal();
    // The model's reset drops the lists.
    E2_Clear();
    EXPECT_TRUE(GetProcessItems(1).end());
}

// Without a temporary folder the design still elaborates, with message 34
// once, and the lists are empty.
TEST_F(DataFlowOfADesign, NoTemporaryFolder) {
    TempFolder temp(dir / "missing");
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    const std::string journal = e.Journal();
    size_t at = journal.find("SIMPREP2_0034: Cannot create temporary file");
    EXPECT_NE(at, std::string::npos) << journal;
    EXPECT_EQ(journal.find("SIMPREP2_0034", at + 1), std::string::npos) << journal;
    EXPECT_TRUE(GetProcessItems(1).end());
    EXPECT_TRUE(GetSignalItems(1).end());
}

}  // namespace
