// Helpers shared by the unit tests of every deliverable: scratch folders,
// whole-file reads and writes, running outside programs without a shell, and
// the rule for independent checking tools (ghdl, yosys, objdump, ...).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder for one test, removed when the object goes away
// (kept when HDL_KEEP_TEST_FILES is set, for looking at after a failure).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& data);

// Path of a file under the source tree (HDL_SOURCE_ROOT).
std::filesystem::path SourcePath(const std::string& relative);

struct CommandResult {
    int exitCode = -1;  // exit status, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs a program found on PATH with the given arguments (no shell), in the
// given working folder (empty: the current one), feeding `input` to its
// standard input.
CommandResult Run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
                  const std::string& input = {});

// The same with more to say about the child.
struct RunOptions {
    std::filesystem::path cwd;             // working folder (empty: the current one)
    std::string input;                     // fed to its standard input
    std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing) the caller's
    std::filesystem::path stdoutFile;      // when set, standard output is appended to this file, not captured
    // When set, the largest file the child may write (RLIMIT_FSIZE; writes
    // beyond fail with EFBIG, as on a full disk, SIGXFSZ being ignored).
    uint64_t fileSizeLimit = 0;
};
CommandResult Run(const std::vector<std::string>& argv, const RunOptions& options);

// Verilog netlist `verilog` (top module `top`, on the cells of
// examples/yosys/simprim_cells.v) written by yosys as EDIF to `dir`/d.edf,
// and that translated by the netxlate program `netxlate` into the ELB
// library `dir`/lib.
::testing::AssertionResult NetlistLibrary(const std::filesystem::path& dir, const std::filesystem::path& verilog,
                                          const std::string& top, const std::filesystem::path& netxlate);

// One ghdl session in `dir`: analyses `files` in order, elaborates `top` and
// runs it.  `options` go to every step (e.g. "--std=08"), `runOptions` after
// the top entity of the run (e.g. "--stop-time=100ns", "--vcd=out.vcd").
struct GhdlResult {
    bool ok = false;   // every step exited with 0
    std::string step;  // the step that failed: "-a <file>", "-e" or "-r"
    std::string log;   // everything ghdl printed, for failure messages
    std::string out;   // standard output of the run
    std::string err;   // standard error of the run
};
GhdlResult RunGhdl(const std::filesystem::path& dir, const std::vector<std::string>& files, const std::string& top,
                   const std::vector<std::string>& options = {}, const std::vector<std::string>& runOptions = {});

// For ghdl runs that annotate VITAL models with SDF (--sdf=): analyses
// into dir/ieee a library ieee of ghdl's own std_logic_1164 sources and the
// vital_timing declarations of bench/simprep2 (Debian's ghdl has no VITAL
// packages); ghdl then takes "--ieee=none -Pieee" in dir.  Empty on
// success, else what went wrong.
std::string PrepareGhdlVitalLibrary(const std::filesystem::path& dir);

// Golden files.  ExpectGolden compares `actual` with the file and reports the
// first differing line; with HDL_UPDATE_GOLDEN set in the environment it
// rewrites the file instead (and the test passes), so after a deliberate
// change `HDL_UPDATE_GOLDEN=1 ctest ...` refreshes every golden at once.
bool UpdatingGoldens();
void ExpectGolden(const std::filesystem::path& golden, const std::string& actual);

// Data-driven golden cases: every file in `dir` whose name ends in
// `inputSuffix` (e.g. ".edf"), in name order.  A new case is a new file.
std::vector<std::filesystem::path> ListCases(const std::filesystem::path& dir, const std::string& inputSuffix);

// True when the named program is on PATH.
bool HaveTool(const std::string& name);

// True when REQUIRE_ORACLES is set in the environment (CI sets it): then a
// missing checking tool fails the test instead of skipping it.
bool OraclesRequired();

}  // namespace testsupport

// Use at the top of a test that needs an independent checking tool.
#define HDL_REQUIRE_TOOL(tool)                                                       \
    do {                                                                             \
        if (!::testsupport::HaveTool(tool)) {                                        \
            if (::testsupport::OraclesRequired()) {                                  \
                FAIL() << "checking tool '" << (tool) << "' is not installed and "   \
                       << "REQUIRE_ORACLES is set";                                  \
            } else {                                                                 \
                GTEST_SKIP() << "checking tool '" << (tool) << "' is not installed"; \
            }                                                                        \
        }                                                                            \
    } while (0)
