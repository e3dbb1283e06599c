// simrun as its options meet a user: times with units and fractions,
// --list-signals, what a refused stimulator says, the list file's columns,
// the journal's netlist note, and the commands of --help and the READMEs
// run as they are written.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

std::string Simprim() { return "simprim=" + (fs::path(HDL_BINARY_ROOT) / "lib/simprim").string(); }

testsupport::CommandResult Simrun(std::vector<std::string> args) {
    args.insert(args.begin(), SIMRUN_EXE);
    return testsupport::Run(args);
}

// The upcount example through examples/yosys/flow.sh into DIR/lib.
void UpcountFlow(const fs::path& dir) {
    auto r = testsupport::RunOptions{};
    r.environment = {std::string("NETXLATE=") + NETXLATE_EXE};
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount", dir.string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()},
                                 r);
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
}

// The header's names of a list file.
std::vector<std::string> Columns(const fs::path& list) {
    std::istringstream in(testsupport::ReadFile(list));
    std::string line;
    std::getline(in, line);
    std::istringstream words(line);
    std::vector<std::string> names;
    for (std::string w; words >> w;) names.push_back(w);
    return names;
}

// The time column (ps) of every row whose `column` holds `value`.
std::vector<int64_t> TimesWith(const fs::path& list, const std::string& column, const std::string& value) {
    const std::vector<std::string> names = Columns(list);
    std::istringstream in(testsupport::ReadFile(list));
    std::string line;
    std::getline(in, line);
    const size_t at = std::find(names.begin(), names.end(), column) - names.begin();
    std::vector<int64_t> times;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string x; w >> x;) f.push_back(x);
        if (f.size() == names.size() && at < f.size() && f[at] == value) times.push_back(std::stoll(f[0]));
    }
    return times;
}

// A time means one thing in --time and in a stimulator: a unit from fs to
// hr, a bare number in ps, a fraction kept exactly when ps can hold it and
// refused when it cannot.
TEST(SimrunOptions, TimesAreExactOrRefused) {
    testsupport::ScratchDir dir;
    const std::string lst = (dir / "t.lst").string();
    struct TimeCase {
        std::string time, stim;
        int status;
        int64_t firstHigh;    // ps at which I0 first reads 1 (status 0)
        const char* message;  // on standard error (status != 0)
    } cases[] = {
        {"10ns", "X_AND2/I0=0 0ns, 1 2.5ns", 0, 2500, ""},
        {"10ns", "X_AND2/I0=0 0, 1 2500", 0, 2500, ""},
        {"10000", "X_AND2/I0=0 0ns, 1 3ns", 0, 3000, ""},
        {"1.5ns", "X_AND2/I0=0 0ns, 1 0.75ns", 0, 750, ""},
        {"2min", "X_AND2/I0=0 0ns, 1 1min", 0, 60000000000000, ""},
        {"10ns", "X_AND2/I0=0 0ns, 1 2.5", 1, 0, "does not fit"},
        {"10ns", "X_AND2/I0=0 0ns, 1 1500fs", 1, 0, "does not fit"},
        {"10ns", "X_AND2/I0=0 0ns, 1 2ns -r 2.0005ns", 1, 0, "does not fit"},
        {"1.5ps", "X_AND2/I0=0 0ns", 2, 0, "finer than the resolution (ps)"},
        {"2 minutes", "X_AND2/I0=0 0ns", 2, 0, "names no time unit"},
        {"-5ns", "X_AND2/I0=0 0ns", 2, 0, "is negative"},
    };
    for (const TimeCase& c : cases) {
        fs::remove(lst);
        auto r = Simrun({"-q", "--lib", Simprim(), "--top", "simprim.X_AND2", "--time", c.time, "--stim", c.stim,
                         "--list", lst});
        EXPECT_EQ(r.exitCode, c.status) << c.time << " / " << c.stim << "\n" << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.time << " / " << c.stim << "\n" << r.err;
            continue;
        }
        auto high = TimesWith(lst, "X_AND2/I0", "1");
        ASSERT_FALSE(high.empty()) << c.stim;
        EXPECT_EQ(high.front(), c.firstHigh) << c.stim;
    }
}

// A wrong path and a wrong formula say which of the two it is.
TEST(SimrunOptions, RefusedStimulatorSaysWhy) {
    const struct {
        const char* stim;
        const char* says;
    } cases[] = {
        {"X_AND2/NOPE=1 0ns", "X_AND2/NOPE: no signal has this path"},
        {"I0=1 0ns", "did you mean X_AND2/I0?"},
        {"AND2/I0=1 0ns", "did you mean X_AND2/I0?"},
        {"X_AND2/I0=7 0ns", "the formula \"7 0ns\" does not fit the signal of type STD_ULOGIC"},  // the cell's port type
        {"X_AND2/I0=1 0ns, 0 5xs", "does not fit"},
    };
    for (const auto& c : cases) {
        auto r = Simrun({"-q", "--lib", Simprim(), "--top", "simprim.X_AND2", "--time", "10ns", "--stim", c.stim});
        EXPECT_EQ(r.exitCode, 1) << c.stim;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.stim << "\n" << r.err;
    }
    auto r = Simrun({"-q", "--lib", Simprim(), "--top", "simprim.X_AND2", "--stim", "X_AND2/NOPE=1 0ns"});
    EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
}

// The design's signals before a run: paths, port modes and types; the
// list file's columns follow --trace, default to the top unit's own
// signals, and --list-all gives every one; elaboration's note on netlists
// is a detail, shown with -v only.
TEST(SimrunOptions, SignalsListsAndColumnsOfANetlist) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(UpcountFlow(dir.path()));
    const std::string lib = (dir / "lib").string();

    auto list = Simrun({"--lib", lib, "--top", "upcount", "--list-signals", "--list", (dir / "no.lst").string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const char* line : {R"(upcount/clk +in +STD_LOGIC\n)", R"(upcount/q +out +STD_LOGIC_VECTOR\(7 downto 0\)\n)",
                             R"(upcount/carry +out +STD_LOGIC\n)", R"(\d+ signals\n)"})
        EXPECT_TRUE(std::regex_search(list.out, std::regex(line))) << line << " in\n" << list.out.substr(0, 2000);
    EXPECT_FALSE(fs::exists(dir / "no.lst")) << "--list-signals simulated";

    std::vector<std::string> run{"--lib",  lib, "--top", "upcount", "--time", "200ns", "--stim",
                                 "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim", "upcount/rst=1 0ns, 0 22ns",
                                 "--stim", "upcount/en=1 0ns"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = run;
        a.insert(a.end(), extra.begin(), extra.end());
        return Simrun(a);
    };
    auto quiet = with({"-q", "--list", (dir / "top.lst").string()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("connect together"), std::string::npos) << quiet.err;
    const auto top = Columns(dir / "top.lst");
    for (const char* want : {"upcount/clk", "upcount/rst", "upcount/en", "upcount/q", "upcount/carry"})
        EXPECT_NE(std::find(top.begin(), top.end(), want), top.end()) << want;
    for (size_t c = 2; c < top.size(); ++c)
        EXPECT_EQ(std::count(top[c].begin(), top[c].end(), '/'), 1) << top[c] << " lies inside an instance";

    auto traced = with({"--trace", "upcount/q(0)", "--trace", "upcount/carry", "--list", (dir / "q.lst").string()});
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    EXPECT_EQ(Columns(dir / "q.lst"), (std::vector<std::string>{"ps", "delta", "upcount/q", "upcount/carry"}));

    auto all = with({"-v", "--list-all", "--list", (dir / "all.lst").string()});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_GT(Columns(dir / "all.lst").size(), top.size() * 3);
    EXPECT_NE(all.err.find("Some signals will be connect together"), std::string::npos) << all.err;
    // The same values where the columns meet.
    EXPECT_EQ(TimesWith(dir / "all.lst", "upcount/carry", "1"), TimesWith(dir / "top.lst", "upcount/carry", "1"));
}

// The ```sh blocks of a README, in order.
std::vector<std::string> ShellBlocks(const fs::path& readme) {
    std::ifstream in(readme);
    std::vector<std::string> blocks;
    std::string line, block;
    bool on = false;
    while (std::getline(in, line)) {
        if (!on && line == "```sh") {
            on = true;
            block.clear();
        } else if (on && line.rfind("```", 0) == 0) {
            on = false;
            blocks.push_back(block);
        } else if (on) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The examples of --help and the READMEs' simrun and flow.sh commands run
// as they are written, from a folder laid out as the repository after
// scripts/run-example.sh (the build and the sources linked in, the
// example's library made by flow.sh), with simrun on PATH as installed.
TEST(SimrunOptions, ExamplesRunAsWritten) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "build");
    fs::create_directory_symlink(HDL_BINARY_ROOT, dir / "build/default");
    for (const char* d : {"examples", "host", "scripts", "simrun"})
        fs::create_directory_symlink(testsupport::SourcePath(d), dir / d);
    ASSERT_NO_FATAL_FAILURE(UpcountFlow(dir / "build/example/upcount"));
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.environment = {"PATH=" + fs::path(SIMRUN_EXE).parent_path().string() + ":" + std::getenv("PATH")};

    auto help = Simrun({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const size_t examples = help.out.find("Examples");
    ASSERT_NE(examples, std::string::npos) << help.out;
    std::istringstream lines(help.out.substr(examples));
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  simrun ", 0) != 0) continue;
        auto r = testsupport::Run({"bash", "-e", "-c", line}, options);
        EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
        ++commands;
    }
    EXPECT_GE(commands, 2);

    for (const char* readme : {"README.md", "simrun/README.md"}) {
        for (const std::string& block : ShellBlocks(testsupport::SourcePath(readme))) {
            // The build, the install and the packages are scripts/check-readme.sh's.
            if (block.find("simrun") == std::string::npos || block.find("cmake") != std::string::npos ||
                block.find("scripts/") != std::string::npos || block.find("apt-get") != std::string::npos)
                continue;
            auto r = testsupport::Run({"bash", "-e", "-o", "pipefail", "-c", block}, options);
            EXPECT_EQ(r.exitCode, 0) << readme << ":\n" << block << "\n" << r.out << r.err;
            ++commands;
        }
    }
    EXPECT_GE(commands, 5);
}

// The installed tree: flow.sh is executable and finds the netxlate installed
// beside it, with no build tree and no netxlate on PATH; the installed
// simrun runs what it made.
TEST(SimrunOptions, InstalledFlowRuns) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    const fs::path prefix = dir / "inst";
    auto install = testsupport::Run({"cmake", "--install", HDL_BINARY_ROOT, "--prefix", prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    const fs::path flow = prefix / "share/hdlworks/examples/yosys/flow.sh";
    struct stat st {};
    ASSERT_EQ(stat(flow.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "flow.sh is not executable";
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.environment = {"PATH=/usr/bin:/bin", "NETXLATE="};
    testsupport::WriteFile(dir / "mine.v",
                           "module mine(input clk, input d, output reg q);\n"
                           "  always @(posedge clk) q <= d;\nendmodule\n");
    auto r = testsupport::Run({flow.string(), "mine", "out", "mine.v"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = testsupport::Run({(prefix / "bin/simrun").string(), "-q", "--lib", "out/lib", "--top", "mine", "--time",
                          "40ns", "--stim", "mine/clk=0 0ns, 1 5ns -r 10ns", "--stim", "mine/d=0 0ns, 1 12ns",
                          "--list", "mine.lst"},
                         options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto high = TimesWith(dir / "mine.lst", "mine/q", "1");
    ASSERT_FALSE(high.empty());
    EXPECT_EQ(high.front(), 15000);
}

}  // namespace

namespace {

// The design's own type names in the signal list, the event stream's type
// declarations and the list file's values.
TEST(SimrunOptions, TheDesignsTypeNamesReachTheOutputs) {
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "lib");
    testsupport::WriteFile(dir / "lib/named.elb", R"((_unit VHDL 1.0 (named 0 1 (rtl 0 1))
	(_source(\named.vhd\))
	(_use (std(standard)) (ieee(std_logic_1164)))
	(_object
		(_type (_external ~std_ulogic (ieee std_logic_1164 std_ulogic)))
		(_type (_internal state_t 0 2 (_enum idle running done)))
		(_signal (_internal st state_t 0 5 (_architecture (_uni))))
		(_signal (_internal u ~std_ulogic 0 8 (_architecture (_uni))))
	)
)
)");
    testsupport::WriteFile(dir / "lib/named.mod", "named \"named.elb\" \"\"\n");
    const std::string lib = (dir / "lib").string();
    auto listed = Simrun({"--lib", lib, "--top", "named", "--list-signals"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"(named/st +signal +STATE_T\n)"))) << listed.out;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex(R"(named/u +signal +STD_ULOGIC\n)"))) << listed.out;
    auto run = Simrun({"-q", "--lib", lib, "--top", "named", "--time", "1ns", "--events", (dir / "out.evs").string(),
                       "--list", (dir / "out.lst").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string evs = testsupport::ReadFile(dir / "out.evs");
    EXPECT_NE(evs.find("STATE_Ts3 IDLE RUNNING DONE"), std::string::npos) << evs;
    EXPECT_NE(evs.find("STD_ULOGIC"), std::string::npos) << evs;
    EXPECT_EQ(evs.find("TYPE_"), std::string::npos) << evs;
    const std::string lst = testsupport::ReadFile(dir / "out.lst");
    EXPECT_NE(lst.find("IDLE"), std::string::npos) << lst;
}

}  // namespace
