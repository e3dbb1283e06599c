/*
 * Gives the tests scratch folders, file helpers, golden comparison and a way to run programs and
 * collect what they print. The Run overload that takes RunOptions does the process work: it starts
 * a child on three pipes, feeds and drains them in one poll loop, then waits for the exit status.
 * The ghdl and yosys helpers are sequences of such runs that stop at the first failing step.
 * Settings come from environment variables read at each call, and a ScratchDir owns its folder
 * until it is destroyed.
 */
#include "testsupport/testsupport.h"

#include <platform/process.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

// The folder is named base/Suite.Test.pid.counter, for example SmallDisk.Wvdoc.4711.0. The process
// id keeps test programs running at the same time apart, the counter several folders of one
// process.
ScratchDir::ScratchDir() {
    static std::atomic<unsigned> counter{0};
    fs::path base;
    if (const char* t = std::getenv("HDL_TEST_TMP"); t && *t) {
        base = t;
    } else {
        base = fs::temp_directory_path() / "hdl-tests";
    }
    fs::create_directories(base);
    // There is no current test outside a running one, for instance in a static initialiser; the
    // name is then "scratch".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    for (char& c : name) {
        // Names of parameterised tests contain slashes, which would otherwise turn into nested
        // folders.
        if (c == '/') c = '_';
    }
    path_ = base / (name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++));
    // Process ids are reused, so a folder kept from an earlier run may have the same name;
    // removing it makes the new one start empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    if (std::getenv("HDL_KEEP_TEST_FILES")) return;
    // The error code form is used because an exception leaving a destructor would end the test
    // program. A folder that cannot be removed is left without a report.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Binary mode returns the bytes unchanged. A file that cannot be opened throws, so it is not
// mistaken for an empty one.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent folders are created and older contents are replaced.
void WriteFile(const fs::path& p, const std::string& data) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << data;
    if (!out) throw std::runtime_error("write failed on " + p.string());
}

// Without HDL_SOURCE_ROOT the result is relative, and so depends on the folder the test is started
// in.
fs::path SourcePath(const std::string& relative) {
#ifdef HDL_SOURCE_ROOT
    return fs::path(HDL_SOURCE_ROOT) / relative;
#else
    return fs::path(relative);
#endif
}

// Returns an empty string on success, otherwise the reason or ghdl's own output. On success
// dir/ieee holds a library named ieee, analysed from ghdl's sources and the VITAL timing file of
// the source tree.
std::string PrepareGhdlVitalLibrary(const fs::path& dir) {
    CommandResult c = Run({"ghdl", "--dispconfig"});
    std::istringstream in(c.out + c.err);
    fs::path src;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("library prefix: ", 0) == 0) {
            // The prefix matched above is 16 characters long, so the rest of the line is the path.
            // For /usr/lib/ghdl the sources are sought in /usr/lib/src/ieee/v93.
            fs::path p = fs::path(line.substr(16)).parent_path() / "src" / "ieee" / "v93";
            if (fs::exists(p / "std_logic_1164.vhdl")) src = p;
        }
    if (src.empty()) return "ghdl's std_logic_1164 sources are not installed";
    fs::create_directories(dir / "ieee");
    // The package must be analysed before its body, and both before the file that builds on them.
    // The relative workdir resolves against dir, the folder the command runs in.
    CommandResult a = Run({"ghdl", "-a", "--ieee=none", "--work=ieee", "--workdir=ieee",
                           (src / "std_logic_1164.vhdl").string(), (src / "std_logic_1164-body.vhdl").string(),
                           SourcePath("bench/simprep2/vital_timing.vhd").string()},
                          dir);
    return a.exitCode == 0 ? std::string() : a.out + a.err;
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    size_t start = 0;
    // The test is <= so that an empty last entry is visited: in "/bin:" the second round starts at
    // 5, the length, and finds an empty name. An empty entry means the current folder.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (dir.empty()) dir = ".";
        fs::path cand = fs::path(dir) / name;
        // access with X_OK also succeeds for a folder that may be searched, hence the second
        // condition.
        if (::access(cand.c_str(), X_OK) == 0 && fs::is_regular_file(cand)) return true;
        start = end + 1;
    }
    return false;
}

// Unset, empty and "0" mean no; any other value means yes.
bool UpdatingGoldens() {
    const char* v = std::getenv("HDL_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// In update mode the golden is written and nothing is compared, so such a run passes whatever the
// output is. A missing golden is a failure, not a reason to create it.
void ExpectGolden(const fs::path& golden, const std::string& actual) {
    if (UpdatingGoldens()) {
        fs::create_directories(golden.parent_path());
        WriteFile(golden, actual);
        return;
    }
    std::error_code ec;
    if (!fs::exists(golden, ec)) {
        ADD_FAILURE() << "golden file " << golden << " does not exist (HDL_UPDATE_GOLDEN=1 writes it)";
        return;
    }
    const std::string expected = ReadFile(golden);
    if (expected == actual) return;
    // Name the first line that differs, so a failure is readable without a diff tool.
    size_t line = 1, i = 0;
    const size_t n = std::min(expected.size(), actual.size());
    // Afterwards i is the first differing byte, or the shorter length when one text is the
    // beginning of the other; line counts from 1.
    while (i < n && expected[i] == actual[i]) {
        if (expected[i] == '\n') ++line;
        ++i;
    }
    // Binary content is shown as the bytes around the first difference.
    auto binary = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    // One zero byte in either text is enough to treat both as binary.
    if (binary(expected) || binary(actual)) {
        auto hex = [i](const std::string& s) {
            std::string h;
            static const char digits[] = "0123456789abcdef";
            // Shows at most 16 bytes from the difference on; a side that has already ended yields
            // no bytes and is reported as the end of the file.
            for (size_t k = i; k < s.size() && k < i + 16; ++k) {
                const unsigned char c = static_cast<unsigned char>(s[k]);
                h += digits[c >> 4];
                h += digits[c & 15];
                h += ' ';
            }
            return h.empty() ? std::string("<end of file>") : h;
        };
        ADD_FAILURE() << "output differs from golden " << golden << " at byte " << i << " (sizes " << expected.size()
                      << " and " << actual.size() << ")\n  expected: " << hex(expected)
                      << "\n  actual:   " << hex(actual)
                      << "\n(HDL_UPDATE_GOLDEN=1 rewrites the golden after a deliberate change)";
        return;
    }
    // The whole line that holds byte `pos` (pos may be the position of that line's end).
    auto lineAt = [](const std::string& s, size_t pos) {
        // The search starts at pos - 1 so that a newline at pos itself counts as the end of its
        // line. In "ab\ncd", position 2 gives "ab" and position 4 gives "cd".
        const size_t b = pos == 0 ? 0 : (s.rfind('\n', pos - 1) == std::string::npos ? 0 : s.rfind('\n', pos - 1) + 1);
        const size_t e = s.find('\n', b);
        return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
    };
    ADD_FAILURE() << "output differs from golden " << golden << " at line " << line
                  << "\n  expected: " << (i < expected.size() ? lineAt(expected, i) : std::string("<end of file>"))
                  << "\n  actual:   " << (i < actual.size() ? lineAt(actual, i) : std::string("<end of file>"))
                  << "\n(HDL_UPDATE_GOLDEN=1 rewrites the golden after a deliberate change)";
}

std::vector<fs::path> ListCases(const fs::path& dir, const std::string& inputSuffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // The strict comparison leaves out a file whose whole name is the suffix.
        if (e.is_regular_file() && name.size() > inputSuffix.size() &&
            name.compare(name.size() - inputSuffix.size(), inputSuffix.size(), inputSuffix) == 0)
            out.push_back(e.path());
    }
    // A directory is listed in no fixed order; sorting keeps the cases the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

bool OraclesRequired() {
    const char* v = std::getenv("REQUIRE_ORACLES");
    return v && *v && std::strcmp(v, "0") != 0;
}

CommandResult Run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input) {
    RunOptions options;
    options.cwd = cwd;
    options.input = input;
    return Run(argv, options);
}

// An empty argv returns a default result without starting anything. A program that cannot be
// started is reported through the result, while a failing pipe or an output file that cannot be
// opened throws.
CommandResult Run(const std::vector<std::string>& argv, const RunOptions& o) {
    const fs::path& cwd = o.cwd;
    const std::string& input = o.input;
    CommandResult r;
    if (argv.empty()) return r;
    ::signal(SIGPIPE, SIG_IGN);  // a child may close its input early
    // Close-on-exec keeps the child from inheriting the parent's ends. If it held the write end of
    // its own input, it would not see the end of that input.
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    plat::SpawnOptions options;
    options.searchPath = true;
    options.workingDirectory = cwd;
    options.stdinFd = inPipe[0];
    options.stdoutFd = outPipe[1];
    options.stderrFd = errPipe[1];
    int outFile = -1;
    if (!o.stdoutFile.empty()) {
        // Appending keeps what the file already holds. The output pipe then has no writer left
        // once the parent closes its copy, so r.out stays empty.
        outFile = ::open(o.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (outFile < 0) throw std::runtime_error("cannot open " + o.stdoutFile.string());
        options.stdoutFd = outFile;
    }
    if (!o.environment.empty()) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const std::string& add : o.environment) {
            // Entries have the form NAME=value. The prefix keeps the equals sign, so "TMPDIR="
            // does not match a variable named TMPDIR2. The inherited value is erased before the
            // new one is added, which leaves one entry for the name.
            const std::string name = add.substr(0, add.find('=') + 1);
            env.erase(
                std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
                env.end());
            env.push_back(add);
        }
        options.environment = std::move(env);
    }
    std::string error;
    // The limit and the ignored SIGXFSZ are inherited by the child; this
    // process keeps them only while it starts it.
    struct rlimit oldLimit {};
    struct sigaction oldXfsz {};
    // Zero means no limit.
    if (o.fileSizeLimit) {
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        struct rlimit lower = oldLimit;
        // Just the soft limit is lowered; the hard limit stays, since an unprivileged process
        // could not raise it again. With SIGXFSZ ignored, a write past the limit fails with EFBIG
        // instead of killing the child.
        lower.rlim_cur = static_cast<rlim_t>(o.fileSizeLimit);
        ::setrlimit(RLIMIT_FSIZE, &lower);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldXfsz);
    }
    const auto child = plat::Spawn(argv[0], argv, options, &error);
    // Restored before anything else happens, whether or not the child started, so that the test
    // program's own files are not limited.
    if (o.fileSizeLimit) {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        ::sigaction(SIGXFSZ, &oldXfsz, nullptr);
    }
    // The parent must give up its copies of the child's ends: while a write end stays open here,
    // reading the pipe would not reach its end and the loop below would not finish.
    if (outFile >= 0) ::close(outFile);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (!child) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // 127 is the status a shell gives for a command it cannot find.
        r.exitCode = 127;
        r.err = error;
        return r;
    }

    size_t written = 0;
    // With nothing to send, the input is closed at once, so a child that reads it sees the end
    // straight away.
    if (input.empty()) {
        ::close(inPipe[1]);
        inPipe[1] = -1;
    }
    pollfd fds[3];
    bool outOpen = true, errOpen = true;
    char buf[65536];
    // Output and error are drained in the same loop, so a child that fills one pipe while the
    // other is silent can go on. The loop ends when both have reached their end and the input is
    // closed.
    while (outOpen || errOpen || inPipe[1] >= 0) {
        int n = 0;
        // The poll set is rebuilt in each round from what is still open; -1 marks a pipe that is
        // not in it.
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            fds[n] = {outPipe[0], POLLIN, 0};
            outIdx = n++;
        }
        if (errOpen) {
            fds[n] = {errPipe[0], POLLIN, 0};
            errIdx = n++;
        }
        if (inPipe[1] >= 0) {
            fds[n] = {inPipe[1], POLLOUT, 0};
            inIdx = n++;
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event leads to a read, including a hang-up: the remaining data comes first, then a
        // count of zero ends the stream.
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t k = ::read(outPipe[0], buf, sizeof buf);
            if (k > 0)
                r.out.append(buf, k);
            else
                outOpen = false;
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t k = ::read(errPipe[0], buf, sizeof buf);
            if (k > 0)
                r.err.append(buf, k);
            else
                errOpen = false;
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t k = ::write(inPipe[1], input.data() + written, input.size() - written);
            if (k > 0) written += k;
            // SIGPIPE is ignored, so a child that closed its input early shows up as a failed
            // write; the rest of the input is then dropped and the run goes on.
            if (k <= 0 || written == input.size()) {
                ::close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // Waiting comes after the draining, since a child blocked on a full pipe would not exit.
    r.exitCode = plat::WaitProcess(*child);
    return r;
}

// Analyses the files in the order given, so a file must come after those it depends on, then
// elaborates and runs top. At the first failure step names the command and ok keeps its initial
// value.
GhdlResult RunGhdl(const fs::path& dir, const std::vector<std::string>& files, const std::string& top,
                   const std::vector<std::string>& options, const std::vector<std::string>& runOptions) {
    GhdlResult g;
    auto step = [&](const std::string& cmd, const std::vector<std::string>& extra) {
        std::vector<std::string> argv{"ghdl", cmd};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        CommandResult r = Run(argv, dir);
        // The log gathers the output of all steps, while out and err are set from the run step
        // alone.
        g.log += r.out + r.err;
        return r;
    };
    for (const auto& f : files) {
        if (step("-a", {f}).exitCode != 0) {
            g.step = "-a " + f;
            return g;
        }
    }
    if (step("-e", {top}).exitCode != 0) {
        g.step = "-e";
        return g;
    }
    // ghdl takes the options of the simulation after the unit's name, so runOptions follow top,
    // whereas the common options precede it.
    std::vector<std::string> runArgs{top};
    runArgs.insert(runArgs.end(), runOptions.begin(), runOptions.end());
    CommandResult r = step("-r", runArgs);
    g.out = r.out;
    g.err = r.err;
    if (r.exitCode != 0) {
        g.step = "-r";
        return g;
    }
    g.ok = true;
    return g;
}

::testing::AssertionResult NetlistLibrary(const fs::path& dir, const fs::path& verilog, const std::string& top,
                                          const fs::path& netxlate) {
    // The cells are read with -lib, as interfaces without contents, so they stay instances in the
    // netlist. The script writes dir/d.edf, which the second command reads.
    const fs::path yosysDir = SourcePath("examples/yosys");
    const std::string script = "read_verilog -lib " + (yosysDir / "simprim_cells.v").string() + "; read_verilog " +
                               verilog.string() + "; hierarchy -top " + top + "; write_edif -nogndvcc " +
                               (dir / "d.edf").string();
    auto y = Run({"yosys", "-q", "-p", script});
    if (y.exitCode != 0) return ::testing::AssertionFailure() << "yosys: " << y.err;
    // The folder must exist before the translation that names it as its destination; d.edf and
    // lib/ are relative to dir, where that command runs.
    fs::create_directories(dir / "lib");
    auto e = Run({netxlate.string(), "-e", "d.edf", (yosysDir / "simprim.ini").string(), "lib/"}, dir);
    if (e.exitCode != 0) return ::testing::AssertionFailure() << "netxlate: " << e.err << e.out;
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
