// The block writer on its own: whatever the lengths of the blocks handed
// over, the places of the end markers and the writes made at once, the file
// ends up holding exactly the bytes handed over with every marker but the
// last struck out, through a descriptor that takes direct writes, one that
// stands in for it without them, one that refuses them, and a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/blockwriter.h"
#include "platform/files.h"
#include "testsupport/testsupport.h"

using eventpipe::detail::KBlockWriter;

namespace {

constexpr size_t kAlign = KBlockWriter::kAlign;
constexpr size_t kBlock = KBlockWriter::kBlockSize;

// One call: a block of `size` bytes handed over (ending with a marker line
// when `kMarked`), or written at once from the block or from other memory.
struct Step {
    enum Kind { kPut, kMarked, kNow, kNowOther } kind;
    size_t size;
};

// How the writer gets the descriptor for its aligned writes.
enum class Direct {
    kOwn,      // its own: O_DIRECT where the file system takes it
    kPlain,    // a descriptor of the file without O_DIRECT
    kRefused,  // one whose every write fails with EINVAL
};

const char* Name(Direct d) {
    switch (d) {
    case Direct::kOwn: return "own";
    case Direct::kPlain: return "plain";
    default: return "refused";
    }
}

// Bytes that differ from place to place, so a byte written at the wrong
// offset shows.
void Fill(char* p, size_t size, size_t from) {
    static const std::string pattern = [] {
        std::string s(3 * kBlock + 26, ' ');
        for (size_t i = 0; i < s.size(); ++i) s[i] = char('a' + i * 7 % 26);
        return s;
    }();
    std::memcpy(p, pattern.data() + from % 26, size);
}

// Runs the steps and returns what the file must hold after `base` bytes
// written before the writer started.  A marker's block ends with
// "$ENDWAVE\n" (shorter blocks with its end) and strikes out the marker
// before it.
std::string RunSteps(KBlockWriter& w, const std::vector<Step>& steps, int64_t base) {
    std::string expected;
    int64_t lastMarker = -1;
    char* block = w.First();
    for (const Step& s : steps) {
        std::vector<char> other;
        char* p = block;
        if (s.kind == Step::kNowOther) {
            other.resize(s.size);
            p = other.data();
        }
        Fill(p, s.size, expected.size());
        if (s.kind == Step::kMarked) {
            static const char kMarker[] = "$ENDWAVE\n";
            const size_t n = std::min(s.size, sizeof kMarker - 1);
            std::memcpy(p + s.size - n, kMarker + (sizeof kMarker - 1 - n), n);
        }
        const int64_t at = base + int64_t(expected.size());
        expected.append(p, s.size);
        switch (s.kind) {
        case Step::kPut: block = w.Put(block, s.size); break;
        case Step::kMarked:
            block = w.PutMarked(block, s.size, lastMarker);
            if (lastMarker >= 0) expected[size_t(lastMarker - base)] = ';';
            lastMarker = at + int64_t(s.size) - int64_t(std::min<size_t>(s.size, 9));
            break;
        default: EXPECT_TRUE(w.WriteNow(p, s.size)); break;
        }
        EXPECT_FALSE(w.Failed()) << "after a step of " << s.size << " bytes";
    }
    return expected;
}

std::string ReadAll(const std::string& path) { return testsupport::ReadFile(path); }

struct StepsCase {
    const char* name;
    std::vector<Step> steps;
};

std::vector<StepsCase> Cases() {
    std::vector<StepsCase> cases;
    // Blocks of every length near one and two aligned units, each handed
    // over between whole blocks and alone at the end.
    for (size_t n : {size_t(1), size_t(9), kAlign - 1, kAlign, kAlign + 1, 2 * kAlign - 1, 2 * kAlign, 2 * kAlign + 1,
                     3 * kAlign + 17, kBlock - 1, kBlock}) {
        cases.push_back({"lengths", {{Step::kPut, n}, {Step::kPut, kBlock - 5}, {Step::kPut, n}, {Step::kPut, n}}});
        cases.push_back({"cut", {{Step::kPut, kBlock - 1}, {Step::kPut, n}}});
    }
    // Markers: in big and tiny blocks, one after another, the tail of a
    // marker's block shorter than an aligned unit and longer.
    cases.push_back({"markers",
                     {{Step::kMarked, 100},
                      {Step::kMarked, 50},
                      {Step::kMarked, kAlign - 150},
                      {Step::kPut, 9000},
                      {Step::kMarked, 10},
                      {Step::kMarked, kBlock},
                      {Step::kPut, 5000},
                      {Step::kMarked, kAlign},
                      {Step::kMarked, 3},
                      {Step::kPut, kBlock - 3},
                      {Step::kMarked, 2 * kAlign + 1},
                      {Step::kPut, 3}}});
    // Long runs of whole blocks, several in flight, around markers.
    {
        std::vector<Step> steps;
        for (int i = 0; i < 7; ++i) steps.push_back({Step::kPut, kBlock - size_t(i) * 3});
        steps.push_back({Step::kMarked, 100});
        for (int i = 0; i < 5; ++i) steps.push_back({Step::kPut, kBlock});
        steps.push_back({Step::kMarked, kBlock - 1});
        steps.push_back({Step::kPut, kAlign + 1});
        for (int i = 0; i < 4; ++i) steps.push_back({Step::kPut, kBlock - 1});
        steps.push_back({Step::kMarked, 3 * kAlign});
        steps.push_back({Step::kPut, kBlock});
        cases.push_back({"many blocks", steps});
    }
    cases.push_back({"markers of one unit",
                     {{Step::kPut, kAlign - 1}, {Step::kMarked, 1}, {Step::kMarked, kAlign}, {Step::kMarked, kAlign},
                      {Step::kPut, 1}, {Step::kMarked, kAlign - 1}, {Step::kPut, kBlock}}});
    // Writes at once between blocks: from the block (which is then filled
    // again from its start) and from other memory, larger than a block.
    cases.push_back({"writes at once",
                     {{Step::kPut, 5000},
                      {Step::kNow, 100},
                      {Step::kPut, 5000},
                      {Step::kNowOther, 2 * kBlock + 3},
                      {Step::kPut, kAlign},
                      {Step::kNow, 0},
                      {Step::kMarked, 20},
                      {Step::kNow, kAlign},
                      {Step::kPut, kBlock},
                      {Step::kMarked, 700},
                      {Step::kNow, 9},
                      {Step::kMarked, 5000},
                      {Step::kPut, 12}}});
    return cases;
}

// A descriptor whose writes fail with EINVAL, as a file system's that
// refuses direct writes: a file of huge pages takes no write(2).
int RefusingDescriptor() {
    int fd = ::memfd_create("refuses-writes", MFD_CLOEXEC | MFD_HUGETLB);
    if (fd < 0) return -1;
    char probe[kAlign] = {};
    if (::pwrite(fd, probe, sizeof probe, 0) >= 0 || errno != EINVAL) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(BlockWriter, FilesHoldWhatWasHandedOverAtEveryLength) {
    testsupport::ScratchDir dir;
    for (Direct direct : {Direct::kOwn, Direct::kPlain, Direct::kRefused}) {
        for (int64_t base : {int64_t(0), int64_t(100), int64_t(2 * kAlign)}) {
            int n = 0;
            for (const StepsCase& c : Cases()) {
                SCOPED_TRACE(testing::Message() << Name(direct) << ", " << base << " bytes before, " << c.name
                                                << " (case " << n << ")");
                const std::string path = (dir / ("f" + std::to_string(n++))).string();
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                const std::string before(size_t(base), 'B');
                ASSERT_EQ(::write(fd, before.data(), before.size()), ssize_t(before.size()));
                int directFd = -1;
                if (direct == Direct::kPlain) directFd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (direct == Direct::kRefused) {
                    directFd = RefusingDescriptor();
                    if (directFd < 0) {
                        ::close(fd);
                        continue;  // no file of huge pages here
                    }
                }
                std::string expected;
                {
                    auto w = direct == Direct::kOwn ? std::make_unique<KBlockWriter>(fd)
                                                    : std::make_unique<KBlockWriter>(fd, directFd);
                    expected = before + RunSteps(*w, c.steps, base);
                    ASSERT_TRUE(w->Drain());
                    if (direct == Direct::kPlain) {
                        EXPECT_TRUE(w->Direct());
                    }
                    w->Stop();
                    EXPECT_FALSE(w->Failed());
                }
                // The descriptor's position is the file's end.
                EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(expected.size()));
                ::close(fd);
                const std::string got = ReadAll(path);
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected) << "first difference at "
                                             << std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                                    got.begin();
                std::filesystem::remove(path);
            }
        }
    }
}

// The carried bytes are in the file after every write at once, whatever
// comes after it.
TEST(BlockWriter, WritesAtOnceLeaveTheFileComplete) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "now").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    KBlockWriter w(fd, ::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    std::string expected;
    char* block = w.First();
    for (size_t n : {kBlock - 1, kAlign + 1, size_t(5), kBlock, kAlign - 1}) {
        Fill(block, n, expected.size());
        expected.append(block, n);
        block = w.Put(block, n);
        ASSERT_TRUE(w.WriteNow(block, 0));
        EXPECT_TRUE(ReadAll(path) == expected) << "after a block of " << n << " bytes";
    }
    w.Stop();
    ::close(fd);
}

// A long stream (many blocks in flight one after another): the file ends
// at its bytes at every write at once and at the end, with the
// descriptor's position there.
TEST(BlockWriter, LongStreamsEndAtTheirBytes) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "long").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        KBlockWriter w(fd);
        char* block = w.First();
        const size_t blocks = 40;
        for (size_t i = 0; i < blocks; ++i) {
            const size_t n = kBlock - i % 5;
            Fill(block, n, expected.size());
            expected.append(block, n);
            block = w.Put(block, n);
            if (i % 13 == 12 || i + 1 == blocks) {
                ASSERT_TRUE(w.WriteNow(block, 0));
                EXPECT_EQ(std::filesystem::file_size(path), expected.size()) << "after block " << i;
                EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(expected.size()));
            }
        }
        Fill(block, 77, expected.size());
        expected.append(block, 77);
        block = w.Put(block, 77);
        w.Stop();
        EXPECT_FALSE(w.Failed());
    }
    ::close(fd);
    const std::string got = ReadAll(path);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// A writer started inside a file writes over it from there and leaves the
// bytes after the last block as they were: they are never cut off.
TEST(BlockWriter, BytesAfterTheStartAreKept) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "inside").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string expected(8 * kBlock + 11, 'B');
    ASSERT_EQ(::write(fd, expected.data(), expected.size()), ssize_t(expected.size()));
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    {
        KBlockWriter w(fd);
        expected.replace(100, std::string::npos, RunSteps(w,
                                                      {{Step::kPut, kBlock - 1},
                                                       {Step::kPut, kBlock},
                                                       {Step::kPut, kBlock - 7},
                                                       {Step::kMarked, 500},
                                                       {Step::kPut, kBlock}},
                                                      100) +
                                                 expected.substr(100 + 4 * kBlock - 8 + 500));
        w.Stop();
        EXPECT_FALSE(w.Failed());
    }
    ::close(fd);
    const std::string got = ReadAll(path);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
}

// A full disk while blocks are in flight: whichever write fails, the file
// holds the bytes handed over up to some place and nothing after it (no
// block lies beyond a gap), and the failure shows at the next call.
TEST(BlockWriter, AFailedWriteLeavesNoBlockAfterAGap) {
    testsupport::ScratchDir dir;
    int n = 0;
    for (uint64_t budget : {uint64_t(kBlock / 2), uint64_t(kBlock + kAlign + 5), uint64_t(5 * kBlock / 2),
                            uint64_t(3 * kBlock + 7), uint64_t(6 * kBlock - 1), uint64_t(9 * kBlock)}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "budget " << budget << ", round " << round);
            const std::string path = (dir / ("full" + std::to_string(n++))).string();
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            std::string expected;
            {
                KBlockWriter w(fd);
                plat::SetWriteFaultAfter(budget);
                char* block = w.First();
                for (size_t i = 0; i < 12 && !w.Failed(); ++i) {
                    const size_t size = kBlock - (i * 5 + size_t(round)) % 9;
                    Fill(block, size, expected.size());
                    expected.append(block, size);
                    block = w.Put(block, size);
                }
                EXPECT_FALSE(w.Drain());
                EXPECT_FALSE(w.WriteNow(block, 0));
                EXPECT_TRUE(w.Failed());
                EXPECT_EQ(w.ErrorNumber(), ENOSPC);
                w.Stop();
                plat::SetWriteFaultAfter(std::nullopt);
            }
            ::close(fd);
            const std::string got = ReadAll(path);
            EXPECT_LE(got.size(), budget);
            ASSERT_LE(got.size(), expected.size());
            EXPECT_TRUE(got == expected.substr(0, got.size()))
                << "first difference at "
                << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin() << " of " << got.size();
            std::filesystem::remove(path);
        }
    }
}

// A marker's block is what a reader of the stream as it grows waits for:
// once it is handed over, the blocks before it and the marker reach the
// reader of a pipe without a drain, a write at once or the end, also where
// the thread had nothing to write before it.
TEST(BlockWriter, AMarkersBlockIsWrittenWithoutWaitingForTheNext) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::mutex m;
    std::condition_variable cv;
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
            std::lock_guard lock(m);
            got.append(buf, size_t(n));
            cv.notify_all();
        }
    });
    // Until the reader holds `size` bytes, or a while has passed.
    const auto holds = [&](size_t size) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= size; });
    };
    std::string expected;
    {
        KBlockWriter w(fds[1]);
        char* block = w.First();
        // The first block starts the thread, which then waits with nothing
        // to write; the next ones are handed to it one at a time, each
        // followed by a marker's block, and that by another.
        for (size_t size : {kBlock, size_t(100), kAlign + 3, kBlock - 1}) {
            Fill(block, size, expected.size());
            expected.append(block, size);
            block = w.Put(block, size);
            EXPECT_TRUE(holds(expected.size() - size)) << "the blocks before the last one, " << expected.size();
            Fill(block, 50, expected.size());
            std::memcpy(block + 41, "$ENDWAVE\n", 9);
            expected.append(block, 50);
            block = w.PutMarked(block, 50, -1);
            EXPECT_TRUE(holds(expected.size())) << "the marker's block after a plain one, " << expected.size();
            // A marker's block alone, the thread having written the last.
            Fill(block, 30, expected.size());
            std::memcpy(block + 21, "$ENDWAVE\n", 9);
            expected.append(block, 30);
            block = w.PutMarked(block, 30, -1);
            EXPECT_TRUE(holds(expected.size())) << "a marker's block alone, " << expected.size();
        }
        w.Stop();
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(got == expected);
}

// A pipe takes the blocks in order through the plain descriptor.
TEST(BlockWriter, PipesGetEveryByteInOrder) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    });
    std::string expected;
    {
        KBlockWriter w(fds[1]);
        EXPECT_FALSE(w.Direct());
        expected = RunSteps(w,
                       {{Step::kPut, kAlign + 1},
                        {Step::kPut, kBlock},
                        {Step::kNow, 3},
                        {Step::kPut, 2 * kAlign - 1},
                        {Step::kNowOther, kBlock + 1},
                        {Step::kPut, 7}},
                       0);
        ASSERT_TRUE(w.WriteNow(nullptr, 0));
        w.Stop();
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

}  // namespace
