// tracetape_dump against damaged streams, its own input as output, failing
// disks and full standard outputs.
#include <gtest/gtest.h>
#include <platform/files.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/faults.h"
#include "testsupport/testsupport.h"
#include "tracetape/tracetape.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kDump = TRACETAPE_DUMP_EXE;

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A finished stream with a few records.
void MakeStream(const fs::path& p) {
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeWrite, p.c_str());
    ASSERT_NE(t, nullptr);
    t->SetMilestoneInterval(1);
    EXPECT_TRUE(t->SetByte(1, 5));
    EXPECT_TRUE(t->SetTime(0x100000005LL));
    EXPECT_TRUE(t->SetDword(300, 70000));
    t->Release();
}

// The header of a stream still being written (no footer yet), then `records`.
std::string Unfinished(const std::string& records) { return std::string("wavestr001\0\0\0\0", 14) + records; }

testsupport::CommandResult Dump(const fs::path& dir, const std::vector<std::string>& args,
                                testsupport::RunOptions o = {}) {
    std::vector<std::string> argv{kDump};
    argv.insert(argv.end(), args.begin(), args.end());
    o.cwd = dir;
    return testsupport::Run(argv, o);
}

// A stream still being written lists as far as it goes; one that is damaged
// fails, saying where and why.
TEST(Dump, DamagedUnfinishedStreams) {
    testsupport::ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;  // nullptr: not damaged
    } cases[] = {
        {"clean", Unfinished(std::string("\x10\x01\x05\x10\x02\x07", 6)), nullptr},
        {"unknown", Unfinished(std::string("\x10\x01\x05\x77\x01", 5)), "unknown record 77 at offset 00011"},
        {"cut", Unfinished(std::string("\x10\x01\x05\x40\x01\x02", 6)),
         "the stream ends inside the record at offset 00011"},
        {"stone", Unfinished(std::string("\xff", 1) + std::string(12, '\0') + std::string("\x02\x00\x01", 3)),
         "the milestone at offset 0000E is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "s.wav", c.bytes);
        const auto r = Dump(dir.path(), {"s.wav"});
        if (!c.why) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Contains(r.out, "movb\t2, 7")) << r.out;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(Contains(r.err, std::string("Damaged wave stream (s.wav): ") + c.why)) << r.err;
        const auto f = Dump(dir.path(), {"s.wav", "s.txt"});
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_TRUE(Contains(f.err, c.why)) << f.err;
        EXPECT_FALSE(fs::exists(dir / "s.txt"));
    }
}

// Why a stream could not be opened is said.
TEST(Dump, ReasonsForStreamsThatCannotBeOpened) {
    testsupport::ScratchDir dir;
    MakeStream(dir / "good.wav");
    std::string bytes = ReadFile(dir / "good.wav");
    bytes[10] = '\x7f';  // the footer offset now points past the end
    WriteFile(dir / "footer.wav", bytes);
    fs::create_directory(dir / "folder.wav");
    struct Case {
        const char* file;
        const char* why;
    } cases[] = {
        {"none.wav", "cannot open the wave stream none.wav: No such file or directory"},
        {"folder.wav", "folder.wav: it is a folder"},
        {"footer.wav", "Damaged wave stream (footer.wav): its footer at offset"},
    };
    for (const auto& c : cases) {
        const auto r = Dump(dir.path(), {c.file});
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_TRUE(Contains(r.err, c.why)) << r.err;
    }
}

// The listing never replaces the stream, whatever name it is given.
TEST(Dump, InputIsNeverWrittenOver) {
    testsupport::ScratchDir dir;
    MakeStream(dir / "s.wav");
    const std::string stream = ReadFile(dir / "s.wav");
    fs::create_hard_link(dir / "s.wav", dir / "hard.txt");
    fs::create_symlink("s.wav", dir / "soft.txt");
    for (const char* out : {"s.wav", "hard.txt", "soft.txt"}) {
        const auto r = Dump(dir.path(), {"s.wav", out});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_TRUE(Contains(r.err, "it is the input file s.wav")) << r.err;
        EXPECT_EQ(ReadFile(dir / "s.wav"), stream) << out;
    }
}

// For every limit on the bytes that can be written, the listing is written
// whole or the old one stays.
TEST(Dump, FailingDiskKeepsTheOldListing) {
    testsupport::ScratchDir dir;
    MakeStream(dir / "s.wav");
    WriteFile(dir / "s.txt", "older listing\n");
    testsupport::WriteFaultSweep sweep;
    sweep.argv = {kDump, "s.wav", "s.txt"};
    sweep.cwd = dir.path();
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

// A listing into a link goes to the link's target; into a file on a full
// standard output, the run fails.
TEST(Dump, LinksAndFullStandardOutput) {
    testsupport::ScratchDir dir;
    MakeStream(dir / "s.wav");
    fs::create_directory(dir / "keep");
    fs::create_symlink("keep/listing.txt", dir / "l.txt");
    auto r = Dump(dir.path(), {"s.wav", "l.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "l.txt"));
    EXPECT_TRUE(Contains(ReadFile(dir / "keep" / "listing.txt"), "---FOOTER---"));

    testsupport::RunOptions o;
    o.stdoutFile = dir / "out.txt";
    o.fileSizeLimit = 200;
    r = Dump(dir.path(), {"s.wav"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "cannot write to standard output: File too large")) << r.err;
}

}  // namespace
