// simrun's outputs under hostile conditions: an event stream into a pipe or
// FIFO, outputs naming the library's own files or each other, runs that
// fail (a bad stimulator, a full disk after any number of bytes), runs
// interrupted by a signal or killed outright, and the command line's odd
// corners (a negative time, a standard library given again).
#include <gtest/gtest.h>
#include <testsupport/faults.h>
#include <testsupport/testsupport.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* kCounterClock = "counter/clk=0 0ns, 1 5ns -r 10ns";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The yosys counter's library, copied into `dir`/lib.
fs::path CounterLib(const fs::path& dir) {
    fs::copy(testsupport::SourcePath("examples/yosys/counter/lib"), dir / "lib");
    return dir / "lib";
}

std::vector<std::string> Simrun(const fs::path& lib, const std::string& time, std::vector<std::string> more) {
    std::vector<std::string> argv{SIMRUN_EXE, "-q", "--lib", lib.string(), "--top", "counter", "--stim", kCounterClock};
    if (!time.empty()) {
        argv.push_back("--time");
        argv.push_back(time);
    }
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

// What a reader makes of a stream: its end time and the clock's value at
// any time ('?' when the stream or the signal cannot be read).
struct Stream {
    explicit Stream(const fs::path& p) {
        eventpipe::IEventsStreamRead* reader = eventpipe::CreateStreamRead(p.c_str());
        if (!reader) {
            error = eventpipe::LastStreamError();
            return;
        }
        int clk = -1;
        for (int i = 0; i < reader->GetSignalsCount(); ++i) {
            int id = reader->GetSignal(i);
            bool bus = false;
            int count = 0, mode = 0;
            int64_t maxTime = 0;
            std::string name;
            if (reader->GetSignalInfo(id, &bus, &count, name, &mode, &maxTime) && name == "counter/clk") clk = id;
        }
        end = *reader->GetEndTime();
        int64_t zero = 0;
        if (clk >= 0 && reader->SeekMilestone(zero))
            for (int id; (id = reader->NextEvent()) != -1;) {
                unsigned char v[8] = {};
                if (!reader->GetEventValue(v)) break;
                if (id == clk) clock[*reader->GetTime()] = "UX01ZWLH-"[v[0] < 9 ? v[0] : 8];
            }
        reader->Release();
        readable = true;
    }
    int64_t End() const { return end; }
    char ClockAt(int64_t t) const {
        auto it = clock.upper_bound(t);
        return it == clock.begin() ? '?' : std::prev(it)->second;
    }
    bool readable = false;
    int64_t end = -1;
    std::map<int64_t, char> clock;  // the clock's value from each time on
    std::string error;
};

// The clock's value once every event at t (ps) happened.
char ClockExpected(int64_t t) { return (t / 5000) % 2 ? '1' : '0'; }

// Every clock value of a stream from 0 to its end agrees with the
// stimulator.
void ExpectClockUpToTheEnd(const Stream& s, const std::string& what) {
    ASSERT_TRUE(s.readable) << what << ": " << s.error;
    ASSERT_GT(s.End(), 0) << what;
    for (int64_t t = 0; t <= s.End(); t += 2500) ASSERT_EQ(s.ClockAt(t), ClockExpected(t)) << what << " at " << t;
}

// An event stream written into a pipe (standard output) or a FIFO holds
// every event for its reader: no end marker before the last one.
TEST(SimrunOutputs, EventStreamIntoAPipeOrFifo) {
    testsupport::ScratchDir dir;
    const fs::path lib = CounterLib(dir.path());
    auto r = testsupport::Run(Simrun(lib, "200ns", {"--events", "/dev/stdout"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(";ENDWAVE"), std::string::npos);
    EXPECT_EQ(r.out.find("$ENDWAVE"), r.out.size() - 10);
    testsupport::WriteFile(dir / "piped.evs", r.out);
    ExpectClockUpToTheEnd(Stream(dir / "piped.evs"), "pipe");
    EXPECT_EQ(Stream(dir / "piped.evs").End(), 200000);

    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes;
    std::thread reader([&] { bytes = testsupport::ReadFile(fifo); });
    r = testsupport::Run(Simrun(lib, "200ns", {"--events", fifo.string()}));
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::WriteFile(dir / "fifo.evs", bytes);
    ExpectClockUpToTheEnd(Stream(dir / "fifo.evs"), "FIFO");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// An output that is a file of the library being simulated (by its name or
// through a link), or two outputs on one file, are refused before anything
// is written.
TEST(SimrunOutputs, OutputsNeverReplaceInputsNorEachOther) {
    testsupport::ScratchDir dir;
    const fs::path lib = CounterLib(dir.path());
    fs::create_symlink(lib / "counter.elb", dir / "link.lst");
    const auto before = testsupport::ReadFolder(dir.path());
    struct OutputCase {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--list", (lib / "counter.elb").string()}, "it is a file of library 'work'"},
        {{"--events", (lib / "counter.mod").string()}, "it is a file of library 'work'"},
        {{"--list", (dir / "link.lst").string()}, "it is a file of library 'work'"},
        {{"--list", (dir / "both").string(), "--events", (dir / "both").string()}, "name the same file"},
        {{"--list", (dir / "both").string(), "--events", (dir / "." / "both").string()}, "name the same file"},
        {{"--list", (dir / "lib2.lst").string(), "--events", (dir / "link.lst").string()},
         "it is a file of library 'work'"},
    };
    for (const OutputCase& c : cases) {
        auto r = testsupport::Run(Simrun(lib, "100ns", c.options));
        EXPECT_EQ(r.exitCode, 1) << c.options[1];
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(testsupport::ReadFolder(dir.path()), before) << c.options[1];
    }
    // The library still simulates.
    auto r = testsupport::Run(Simrun(lib, "100ns", {"--list", (dir / "out.lst").string()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A run that fails after elaboration (a stimulator on no signal) changes
// neither the earlier event stream nor the earlier list file; a run that
// succeeds replaces both.
TEST(SimrunOutputs, AFailedRunKeepsTheEarlierOutputs) {
    testsupport::ScratchDir dir;
    const fs::path lib = CounterLib(dir.path());
    testsupport::WriteFile(dir / "o.evs", "OLD\n");
    testsupport::WriteFile(dir / "o.lst", "OLD\n");
    const std::vector<std::string> outputs{"--events", (dir / "o.evs").string(), "--list", (dir / "o.lst").string()};
    auto argv = Simrun(lib, "100ns", outputs);
    argv.insert(argv.end(), {"--stim", "counter/nosuch=1 0ns"});
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "--stim counter/nosuch: no signal has this path")) << r.err;
    EXPECT_EQ(testsupport::ReadFile(dir / "o.evs"), "OLD\n");
    EXPECT_EQ(testsupport::ReadFile(dir / "o.lst"), "OLD\n");
    EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty());
    r = testsupport::Run(Simrun(lib, "100ns", outputs));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectClockUpToTheEnd(Stream(dir / "o.evs"), "after the run");
    EXPECT_TRUE(Contains(testsupport::ReadFile(dir / "o.lst"), "counter/clk"));
}

// Every writer of a run (the event stream's blocks, the thread that writes
// them, its end markers; the list file) meets a full disk after N bytes,
// for many N: the run either succeeds with the outputs of a clean run or
// fails with status 1 and a reason, and leaves the earlier outputs and the
// library as they were.
TEST(SimrunOutputs, FullDiskAfterAnyNumberOfBytes) {
    // A stream that outgrows its first block of records; then both outputs
    // of a short run (the list file is wide: every signal, every time).
    const std::vector<std::string> runs[] = {{"300us", "--events", "o.evs"},
                                             {"1us", "--events", "o.evs", "--list", "o.lst"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0]);
        testsupport::ScratchDir dir;
        const fs::path lib = CounterLib(dir.path());
        testsupport::WriteFile(dir / "o.evs", "OLD\n");
        testsupport::WriteFile(dir / "o.lst", "OLD\n");
        testsupport::WriteFaultSweep sweep;
        sweep.argv = Simrun(lib, run[0], {run.begin() + 1, run.end()});
        sweep.cwd = dir.path();
        sweep.failureStatus = 1;
        EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
    }
}

// The same on a really full disk (a small tmpfs), where the kernel's own
// errors meet the stream's writes, fsync and rename.
TEST(SimrunOutputs, FullTmpfs) {
    testsupport::ScratchDir dir;
    testsupport::SmallDisk disk(dir / "disk", 1u << 20);
    HDL_REQUIRE_SMALL_DISK(disk);
    fs::create_directory(disk.path() / "run");
    const fs::path lib = CounterLib(disk.path() / "run");
    testsupport::WriteFile(disk.path() / "run" / "o.evs", "OLD\n");
    testsupport::WriteFaultSweep sweep;
    sweep.argv = Simrun(lib, "20us", {"--events", "o.evs"});
    sweep.cwd = disk.path() / "run";
    sweep.disk = &disk;
    sweep.failureStatus = 1;
    EXPECT_GT(testsupport::ExpectAllOrNothing(sweep), 0);
}

// A run started in the background, its status collected by the test.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ok_ = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (ok_ && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    bool ok() const { return ok_; }
    void Signal(int sig) { ::kill(pid_, sig); }
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return status;
    }
    bool Running() {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
    bool waited_ = false;
};

// The temporary of output `name` that a run is writing in `dir`, once its
// first `bytes` bytes hold `text` (any text when empty); empty when the run
// ended or a minute passed first.
fs::path Growing(const fs::path& dir, const std::string& name, size_t bytes, const std::string& text, Child& child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const std::string prefix = "." + name + ".";
    std::string head(bytes, '\0');
    while (std::chrono::steady_clock::now() < deadline && child.Running()) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string file = e.path().filename().string();
            if (file.rfind(prefix, 0) != 0 || file.size() < 4 || file.substr(file.size() - 4) != ".tmp") continue;
            std::ifstream in(e.path(), std::ios::binary);
            in.read(head.data(), std::streamsize(bytes));
            if (size_t(in.gcount()) == bytes && (text.empty() || Contains(head, text))) return e.path();
        }
        std::this_thread::yield();
    }
    return {};
}

// Ctrl-C or SIGTERM during a long run (in the simulator's thread, or in the
// program's own): the run stops where the current time ends, both outputs
// are put in place ending there, and the program ends by the signal.
TEST(SimrunOutputs, AnInterruptedRunKeepsOutputsUpToTheLastCompleteTime) {
    for (auto [sig, sync] : {std::pair{SIGINT, false}, std::pair{SIGTERM, true}}) {
        const std::string what = fmt::format("{} {}", strsignal(sig), sync ? "synchronous" : "threaded");
        testsupport::ScratchDir dir;
        const fs::path lib = CounterLib(dir.path());
        auto argv = Simrun(lib, "1000ms", {"--events", (dir / "o.evs").string(), "--list", (dir / "o.lst").string()});
        if (sync) argv.push_back("--sync");
        Child child(argv);
        ASSERT_TRUE(child.ok());
        // Some time in: the list file (a few kB a row) has grown.
        ASSERT_FALSE(Growing(dir.path(), "o.lst", 1u << 20, "", child).empty()) << what;
        child.Signal(sig);
        const int status = child.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << what << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), sig) << what;
        Stream s(dir / "o.evs");
        ExpectClockUpToTheEnd(s, what);
        EXPECT_LT(s.End(), int64_t(1000) * 1000000000) << what;
        // The list file ends at the same time.
        const std::string list = testsupport::ReadFile(dir / "o.lst");
        const size_t lastRow = list.rfind("\r\n", list.size() - 3);
        ASSERT_NE(lastRow, std::string::npos) << what;
        EXPECT_EQ(std::stoll(list.substr(lastRow + 2)), s.End()) << what;
        EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty()) << what;
    }
}

// kill -9: nothing is put in place (the earlier stream stays), and the
// growing stream left beside it reads back up to the last end marker the
// run wrote (one every 2^20 values).
TEST(SimrunOutputs, AKilledRunLeavesAReadableGrowingStream) {
    testsupport::ScratchDir dir;
    const fs::path lib = CounterLib(dir.path());
    testsupport::WriteFile(dir / "o.evs", "OLD\n");
    Child child(Simrun(lib, "1000ms", {"--events", (dir / "o.evs").string()}));
    ASSERT_TRUE(child.ok());
    // The marker written after the header struck out: a later one exists.
    const fs::path growing = Growing(dir.path(), "o.evs", 64u << 10, ";ENDWAVE", child);
    ASSERT_FALSE(growing.empty());
    child.Signal(SIGKILL);
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(testsupport::ReadFile(dir / "o.evs"), "OLD\n");
    ExpectClockUpToTheEnd(Stream(growing), "killed");
}

// The command line's corners.
TEST(SimrunOutputs, CommandLineCorners) {
    testsupport::ScratchDir dir;
    const fs::path lib = CounterLib(dir.path());
    // A negative time is no time, whatever its digits.
    for (const char* t : {"-1", "-5ns", "", "1 ns x"}) {
        auto r = testsupport::Run(Simrun(lib, "", {"--time", t}));
        EXPECT_EQ(r.exitCode, 2) << t << ": " << r.err;
    }
    // A standard library cannot be replaced, nor a library given twice.
    fs::create_directory(dir / "other");
    auto r = testsupport::Run(Simrun(lib, "10ns", {"--lib", "std=" + (dir / "other").string()}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "library 'std' is a standard library")) << r.err;
    r = testsupport::Run(Simrun(lib, "10ns", {"--lib", "work=" + (dir / "other").string()}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "library 'work' is given twice")) << r.err;
    // A formula that does not fit is told from a signal that does not exist.
    r = testsupport::Run(Simrun(lib, "10ns", {"--stim", "counter/en=1 -5ns"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "--stim counter/en: the formula \"1 -5ns\" does not fit the signal")) << r.err;
    // Without a temporary folder the run still runs: the libraries reach the
    // kernel in memory; only the data-flow lists say they go without.
    testsupport::RunOptions noTemp;
    noTemp.environment = {"TMPDIR=" + (dir / "none").string()};
    r = testsupport::Run(Simrun(lib, "10ns", {}), noTemp);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "some data for DataFlow will be unavailable")) << r.err;
    // Quiet or not, a stop on the delta limit says so.
    r = testsupport::Run(Simrun(lib, "100ns", {"--delta-limit", "1"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "delta cycles at one time (--delta-limit)")) << r.err;
}

}  // namespace
