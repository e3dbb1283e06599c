// wvdoc's outputs: the document and the VCD together or neither, never over
// an input, and a standard output that cannot be written fails the run.
#include <gtest/gtest.h>

#include <filesystem>

#include "eventpipe/eventpipe.h"
#include "testsupport/faults.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Writes ten samples of top/a, at 0 to 90 ns in steps of 10. Times go in as picoseconds, so t is
// multiplied by 1000. The written number 2 stands for '0' and 3 for '1': at t = 10 the quotient 1
// is odd and gives 3, at t = 20 it is even and gives 2. The function returns void because the
// ASSERT macros need that.
void WriteStream(const fs::path& path) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    ASSERT_NE(w, nullptr);
    w->BeginHeader();
    w->DeclareSignal(1, "top/a", -1, 0, 6, 100000);
    w->BeginEvents();
    w->RegisterSignalType(1, eventpipe::kStdLogicType);
    for (int64_t t = 0; t < 100; t += 10) {
        w->SetTime(t * 1000);
        uint32_t a = (t / 10) % 2 ? 3 : 2;
        w->WriteValue(1, &a);
    }
    ASSERT_TRUE(w->Release());
}

// The options come by value, so setting the folder here leaves the caller's copy alone. Running
// inside the scratch folder lets the tests pass bare names such as in.evs and compare them with
// messages that repeat them.
testsupport::CommandResult Wvdoc(const fs::path& dir, const std::vector<std::string>& args,
                                 testsupport::RunOptions o = {}) {
    std::vector<std::string> argv{WVDOC_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    o.cwd = dir;
    return testsupport::Run(argv, o);
}

TEST(WvdocFiles, InputsAreNeverWrittenOver) {
    testsupport::ScratchDir dir;
    WriteStream(dir / "in.evs");
    testsupport::WriteFile(dir / "edits.txt", "set top/a 20ns 40ns 1\n");
    const auto before = testsupport::ReadFolder(dir.path());
    // The link is made after the folder was read, so it has to be taken off each later listing
    // before the two can be equal.
    fs::create_symlink("in.evs", dir / "link.vcd");
    // The three cases name an input directly, through a link, and as the script instead of the
    // event stream.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"in.evs", "-o", "in.evs"},
                                                 {"in.evs", "--vcd", "link.vcd"},
                                                 {"in.evs", "-s", "edits.txt", "-o", "edits.txt"}}) {
        const auto r = Wvdoc(dir.path(), args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_TRUE(Contains(r.err, "it is the input file")) << r.err;
        auto now = testsupport::ReadFolder(dir.path());
        now.erase("link.vcd");
        EXPECT_EQ(now, before) << args.back();
    }
}

// For every limit on the bytes that can be written, the document and the VCD
// are both written, or neither changes.
TEST(WvdocFiles, FailingDiskChangesNoOutput) {
    testsupport::ScratchDir dir;
    WriteStream(dir / "in.evs");
    // Both outputs exist with known contents beforehand, so a run that fails must leave exactly
    // these bytes behind, not just no file.
    testsupport::WriteFile(dir / "out.sbw", "older document");
    testsupport::WriteFile(dir / "out.vcd", "older vcd");
    testsupport::WriteFaultSweep sweep;
    sweep.argv = {WVDOC_PATH, "in.evs", "-c", "set top/a 20ns 40ns 1", "-o", "out.sbw", "--vcd", "out.vcd"};
    sweep.cwd = dir.path();
    sweep.environment = {"TMPDIR=" + dir.path().string() + "/tmp"};
    sweep.unstable = {"out.vcd"};  // its $date line
    // TMPDIR of the runs points at this folder, so it has to exist before the sweep starts.
    fs::create_directory(dir / "tmp");
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

TEST(WvdocFiles, LinksAndFullStandardOutput) {
    testsupport::ScratchDir dir;
    WriteStream(dir / "in.evs");
    fs::create_directory(dir / "keep");
    // The link's target does not exist yet. The export has to create keep/real.vcd and leave
    // out.vcd a link, rather than put a plain file in the link's place.
    fs::create_symlink("keep/real.vcd", dir / "out.vcd");
    auto r = Wvdoc(dir.path(), {"in.evs", "--vcd", "out.vcd"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "out.vcd"));
    EXPECT_TRUE(Contains(testsupport::ReadFile(dir / "keep" / "real.vcd"), "$enddefinitions"));

    testsupport::RunOptions o;
    o.stdoutFile = dir / "values.txt";
    // Each time prints "@ 10ns" and "top/a 1" with their line ends, 7 + 8 = 15 bytes. Five times
    // make 75, so the output cannot fit into 40.
    o.fileSizeLimit = 40;
    r = Wvdoc(dir.path(), {"in.evs", "-t", "10ns", "-t", "20ns", "-t", "30ns", "-t", "40ns", "-t", "50ns"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "cannot write to standard output")) << r.err;
}

}  // namespace

namespace {

// Two outputs on one file would lose one of them; a folder is no document
// and no script.
TEST(WvdocFiles, OutputsOnOneFileAndFolders) {
    testsupport::ScratchDir dir;
    WriteStream(dir / "in.evs");
    fs::create_directory(dir / "folder");
    // A link to a file that is not there yet: both names would still end in x.sbw once it is
    // written.
    fs::create_symlink("x.sbw", dir / "link.vcd");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"in.evs", "-o", "x.sbw", "--vcd", "x.sbw"}, "-o x.sbw and --vcd x.sbw name the same file"},
        {{"in.evs", "-o", "x.sbw", "--vcd", "./folder/../x.sbw"}, "name the same file"},
        {{"in.evs", "-o", "x.sbw", "--vcd", "link.vcd"}, "name the same file"},
        {{"folder"}, "folder: is a folder, not a waveform document or event stream"},
        {{"in.evs", "-s", "folder"}, "folder: is a folder, not a script"},
    };
    for (const Case& c : cases) {
        const auto r = Wvdoc(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        // The clash has to be found before anything is written, so x.sbw must not appear even for
        // a moment's work that failed later.
        EXPECT_FALSE(fs::exists(dir / "x.sbw")) << c.message;
    }
}

}  // namespace
