// SDF back-annotation: simrun --sdf against ghdl --sdf= on the same netlist
// (chain.v: every kind of cell) with the cells' VITAL level 0 models
// (bench/simprep2/cells_vhdl.py --vital), for each of min, typ and max:
// every output change at the same time with the same value.  ghdl reads
// IOPATH and PORT but neither INTERCONNECT nor INCREMENT: for those
// (wires.sdf) ghdl's netlist gets the same wire delays as generic maps and
// the sum of the increment in its SDF file.  Also what simrun says of bad
// SDF files.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "helpers.h"

namespace {

namespace fs = std::filesystem;

// Each formula drives both simulators, as a `--stim` option and through VhdlProcess in the
// testbench, so the two sides see the same edges. `-r` repeats the formula: clk rises at 45 ns, 95
// ns and so on to 295 ns, just inside the 300 ns run.
const std::vector<std::pair<std::string, std::string>> kStims = {
    {"a", "0 0ns, 1 20ns, 0 130ns"}, {"b", "1 0ns, 0 100ns, 1 120ns"}, {"c", "1 0ns, 0 210ns, 1 240ns"},
    {"d", "0 0ns, 1 60ns, 0 80ns"},  {"e", "0 0ns, 1 160ns"},            {"en", "0 0ns, 1 40ns, 0 180ns, 1 230ns"},
    {"clk", "0 0ns, 1 45ns -r 50ns"}, {"rst", "1 0ns, 0 10ns"}};
// These names do three jobs, as port names of chain, as `--trace` options and as columns of the
// list file, so they must match chain.v.
const std::vector<std::string> kOutputs = {"y1", "y2", "y3", "t", "q", "l"};
// Both simulators stop at this time; with different ends, the longer run could report changes that
// the other cannot have.
constexpr int kStopNs = 300;

// Output changes after time 0, as "time name value".
using Changes = std::set<std::string>;

// Brings simrun's list file into the form that the VHDL testbench prints, so that the two sets
// compare as text. A value 0 for y1 at time 0 and 1 at 20000 ps gives the single entry "20000 y1
// 1".
Changes ListChanges(const std::string& list, const std::string& top) {
    Changes out;
    std::map<std::string, std::string> last;
    for (const auto& [t, row] : simrun_tests::ListRows(list))
        for (const auto& o : kOutputs) {
            auto it = row.find(top + "/" + o);
            // An output without a column adds nothing here; its changes then turn up as "ghdl
            // only" in ExpectSame.
            if (it == row.end()) continue;
            // A row can be there because another signal changed, so a value counts just when it
            // differs from the output's last one.
            if (t > 0 && last[o] != it->second) out.insert(fmt::format("{} {} {}", t, o, it->second));
            // Also done for the row at time 0, which is how the initial values become the
            // reference without being reported as changes.
            last[o] = it->second;
        }
    return out;
}

// Writes a testbench that prints output changes instead of sampling at fixed times, so a delay
// that is wrong by one picosecond still shows.
std::string Testbench() {
    std::string tb = "library ieee; use ieee.std_logic_1164.all; use std.textio.all;\nentity tb is end;\n"
                     "architecture t of tb is\n";
    std::string map;
    for (const auto& [p, f] : kStims) {
        tb += fmt::format("  signal {} : std_logic;\n", p);
        // The first association goes without a comma. The outputs below put one in front without
        // asking, which relies on kStims not being empty.
        map += fmt::format("{}{} => {}", map.empty() ? "" : ", ", p, p);
    }
    for (const auto& o : kOutputs) {
        tb += fmt::format("  signal {} : std_logic;\n", o);
        map += fmt::format(", {} => {}", o, o);
    }
    tb += fmt::format("begin\n  dut : entity work.chain port map ({});\n", map);
    for (const auto& [p, f] : kStims) tb += simrun_tests::VhdlProcess(p, f);
    // One process for each output, sensitive to that output alone. A VHDL process also runs once
    // at the start, and the test on `now` drops that run and the changes at time 0, as ListChanges
    // does. The image of a std_logic is a quoted character such as '1', hence index 2 for the
    // value itself.
    for (const auto& o : kOutputs)
        tb += fmt::format("  process ({0}) variable ln : line; begin if now > 0 fs then "
                          "write(ln, integer'image(now / 1 ps) & \" {0} \" & std_logic'image({0})(2)); "
                          "writeline(output, ln); end if; end process;\n",
                          o);
    return tb + "end;\n";
}

// The name selects the corner in simrun's and ghdl's SDF options, while k selects it in the values
// that are passed as generic maps. The two must agree: min 0, typ 1, max 2.
struct Corner {
    const char* name;
    int k;  // position in a triple
};

// Convert must run before Simrun, which needs its library, and GhdlLibraries before Ghdl, which
// needs cells.vhd. Both use fatal assertions, which end just the helper itself, so callers wrap
// them in ASSERT_NO_FATAL_FAILURE. Googletest builds a new fixture for each test, so tests do not
// share the scratch directory.
class SdfAgainstGhdl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {}
    testsupport::ScratchDir dir;
    fs::path data = testsupport::SourcePath("simrun/tests/data/sdf");

    void Convert() {
        ASSERT_TRUE(simrun_tests::NetlistLibrary(dir.path(), data / "chain.v", "chain"));
        testsupport::WriteFile(dir / "vhdl.ini",
                               "[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n"
                               "line3=use work.simprim_cells.all;\n[$LIBMAP$]\nLIB=simprim\n");
        auto v = testsupport::Run({NETXLATE_EXE, "-v", "d.edf", "vhdl.ini"}, dir.path());
        ASSERT_EQ(v.exitCode, 0) << v.err << v.out;
    }

    // The script prints the cell models on its standard output, which becomes cells.vhd.
    // PrepareGhdlVitalLibrary reports success by an empty string and a failure by its reason.
    void GhdlLibraries() {
        auto cells = testsupport::Run({"python3", testsupport::SourcePath("bench/simprep2/cells_vhdl.py").string(),
                                       "--vital", testsupport::SourcePath("examples/yosys/simprim_cells.v").string()});
        ASSERT_EQ(cells.exitCode, 0) << cells.err;
        testsupport::WriteFile(dir / "cells.vhd", cells.out);
        const std::string why = testsupport::PrepareGhdlVitalLibrary(dir.path());
        ASSERT_TRUE(why.empty()) << why;
    }

    // Takes the netlist and the SDF file as text, because the caller edits both to express what
    // ghdl does not read. The files are overwritten by each call.
    Changes Ghdl(const std::string& vhdl, const std::string& sdf, const Corner& c) {
        testsupport::WriteFile(dir / "d_sdf.vhd", vhdl);
        testsupport::WriteFile(dir / "ghdl.sdf", sdf);
        testsupport::WriteFile(dir / "tb.vhd", Testbench());
        std::error_code ec;
        // Drops ghdl's index of the work library, so that units from the call before are not found
        // again. The file's name depends on the VHDL standard in use. On the first call there is
        // no such file, and the error code keeps that from throwing.
        fs::remove(dir / "work-obj93.cf", ec);
        // The files are in order of dependence: cells, netlist, testbench. The two options replace
        // ghdl's own ieee library by the one in the directory ieee. `/dut` is the instance label
        // that Testbench writes, so the two must change together.
        auto g = testsupport::RunGhdl(dir.path(), {"cells.vhd", "d_sdf.vhd", "tb.vhd"}, "tb", {"--ieee=none", "-Pieee"},
                                      {fmt::format("--sdf={}=/dut=ghdl.sdf", c.name),
                                       fmt::format("--stop-time={}ns", kStopNs)});
        EXPECT_TRUE(g.ok) << g.step << "\n" << g.log;
        Changes out;
        std::istringstream in(g.out);
        // The testbench's lines start with the time; whatever else ghdl prints is left out by the
        // test for a digit.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) out.insert(line);
        return out;
    }

    // Each entry of sdfOptions is a whole `--sdf` argument: a file, "corner:file" or
    // "corner:instance=file". With none the cells keep their default delays. Every call writes the
    // same out.lst, and a run expected to fail cannot go through here, as exit code 0 is checked.
    Changes Simrun(const std::vector<std::string>& sdfOptions, std::string* err = nullptr) {
        std::vector<std::string> argv{SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "chain", "--time",
                                      fmt::format("{}ns", kStopNs), "--list", (dir / "out.lst").string()};
        for (const auto& [p, f] : kStims) {
            argv.push_back("--stim");
            argv.push_back(fmt::format("chain/{}={}", p, f));
        }
        for (const auto& o : kOutputs) {
            argv.push_back("--trace");
            argv.push_back("chain/" + o);
        }
        for (const auto& s : sdfOptions) {
            argv.push_back("--sdf");
            argv.push_back(s);
        }
        auto run = testsupport::Run(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (err) *err = run.err;
        return ListChanges(testsupport::ReadFile(dir / "out.lst"), "chain");
    }
};

// set_difference needs sorted input, which std::set gives. The order is that of text, not of time:
// "100000 ..." is listed before "20000 ...".
void ExpectSame(const Changes& ours, const Changes& ghdl) {
    std::vector<std::string> onlyOurs, onlyGhdl;
    std::set_difference(ours.begin(), ours.end(), ghdl.begin(), ghdl.end(), std::back_inserter(onlyOurs));
    std::set_difference(ghdl.begin(), ghdl.end(), ours.begin(), ours.end(), std::back_inserter(onlyGhdl));
    EXPECT_TRUE(onlyOurs.empty() && onlyGhdl.empty())
        << "simrun only: " << fmt::format("{}", fmt::join(onlyOurs, "; ")) << "\nghdl only: "
        << fmt::format("{}", fmt::join(onlyGhdl, "; "));
}

// One value of a triple in ns, for a generic map.
std::string Ns(double a, double b, double c, int k) { return fmt::format("{} ns", k == 0 ? a : k == 1 ? b : c); }

TEST_F(SdfAgainstGhdl, EveryOutputChangesWhenGhdlsDoes) {
    HDL_REQUIRE_TOOL("yosys");
    HDL_REQUIRE_TOOL("ghdl");
    HDL_REQUIRE_TOOL("python3");
    ASSERT_NO_FATAL_FAILURE(Convert());
    ASSERT_NO_FATAL_FAILURE(GhdlLibraries());
    const std::string vhdl = testsupport::ReadFile(dir / "d.vhd");
    const std::string chain = testsupport::ReadFile(data / "chain.sdf");
    fs::copy_file(data / "chain.sdf", dir / "chain.sdf");
    fs::copy_file(data / "wires.sdf", dir / "wires.sdf");
    // The run without SDF is the baseline that shows the annotation has an effect; agreement with
    // ghdl alone would also hold if both ignored the file.
    const Changes none = Simrun({});
    for (const Corner& c : {Corner{"min", 0}, Corner{"typ", 1}, Corner{"max", 2}}) {
        SCOPED_TRACE(c.name);
        // Path delays alone.
        const Changes ours = Simrun({fmt::format("{}:{}", c.name, (dir / "chain.sdf").string())});
        ExpectSame(ours, Ghdl(vhdl, chain, c));
        EXPECT_NE(ours, none) << "the delays change nothing";

        // Wire delays and an increment: ghdl gets them as generic maps and
        // an SDF file with the sum.
        auto generic = [&](std::string text, const std::string& inst, const std::string& map) {
            // Matches the line that opens the instance, label and cell name, and puts the generic
            // map right after it, ahead of the port map. Starting from the line break keeps g5
            // from matching the end of a longer label.
            const std::regex at("(\\n\\s*" + inst + " : X_\\w+\\n)");
            EXPECT_TRUE(std::regex_search(text, at)) << inst;
            return std::regex_replace(text, at, "$1      generic map (" + map + ")\n");
        };
        std::string wired = vhdl;
        // The pair is the delay for rising and for falling: 1 ns and 4 ns for min, 2 ns and 5 ns
        // for typ. The numbers must stay equal to the wire delays in wires.sdf.
        wired = generic(wired, "g5", fmt::format("tipd_I => ({}, {})", Ns(1, 2, 3, c.k), Ns(4, 5, 6, c.k)));
        wired = generic(wired, "g6", fmt::format("tipd_I => ({0}, {0})", Ns(0.5, 1, 1.5, c.k)));
        std::string summed = chain;
        const std::string before = "(IOPATH I0 O (10:20:30) (11:21:31))";
        ASSERT_NE(summed.find(before), std::string::npos);
        // The increment adds 10 to each rising and 20 to each falling value: 10:20:30 becomes
        // 20:30:40, and 11:21:31 becomes 31:41:51. In units of 100 ps that is 1 ns and 2 ns more.
        summed.replace(summed.find(before), before.size(), "(IOPATH I0 O (20:30:40) (31:41:51))");
        // ghdl reads PORT itself (in chain.sdf's 100 ps).
        ASSERT_NE(summed.rfind(')'), std::string::npos);
        // The last parenthesis closes the DELAYFILE, so the new cell has to go in before it.
        summed.insert(summed.rfind(')'),
                      "  (CELL (CELLTYPE \"X_OR2\") (INSTANCE g2) (DELAY (ABSOLUTE (PORT I1 (20:30:40) (10:20:30)))))\n");
        // chain.sdf comes first, since the increment in wires.sdf builds on its values. The second
        // request also covers the form that names the instance to annotate.
        const Changes both = Simrun({fmt::format("{}:{}", c.name, (dir / "chain.sdf").string()),
                                     fmt::format("{}:chain={}", c.name, (dir / "wires.sdf").string())});
        ExpectSame(both, Ghdl(wired, summed, c));
        EXPECT_NE(both, ours) << "the wire delays change nothing";
    }
}

// A suite of its own for the tests that need the converted netlist but not ghdl.
class SdfMessages : public SdfAgainstGhdl {};

TEST_F(SdfMessages, BadFilesAreNamedWithTheirLines) {
    HDL_REQUIRE_TOOL("yosys");
    ASSERT_NO_FATAL_FAILURE(Convert());
    // A file with faults: the reader says where, the rest is annotated.
    testsupport::WriteFile(dir / "bad.sdf",
                           "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n"
                           "(CELL (CELLTYPE \"X_INV\") (INSTANCE g4) (DELAY (ABSOLUTE (IOPATH I O (x)))))\n"
                           "(FROB 1)\n"
                           "(CELL (CELLTYPE \"X_BUF\") (INSTANCE g5) (DELAY (ABSOLUTE (IOPATH I O (3)))))\n"
                           "(CELL (CELLTYPE \"X_BUF\") (INSTANCE g9) (DELAY (ABSOLUTE (IOPATH I O (3)))))\n");
    std::string err;
    const Changes annotated = Simrun({(dir / "bad.sdf").string()}, &err);
    const std::string file = (dir / "bad.sdf").string();
    // Columns count from 1 and point at the parenthesis that opens the construct: column 69 is the
    // one before x, not x itself.
    EXPECT_NE(err.find(file + "(l:2, col:69) : 'x' is not a number"), std::string::npos) << err;
    EXPECT_NE(err.find(file + "(l:3, col:1) : unknown construct 'FROB'"), std::string::npos) << err;
    // The DELAYFILE is not closed.
    EXPECT_NE(err.find(file + "(l:1, col:1) : '(' not closed before the end of the file"), std::string::npos) << err;
    EXPECT_NE(err.find("bad.sdf(5):Generic chain/g9/tpd_i_o not found"), std::string::npos) << err;
    // g5 stands after the faulty lines, so a changed output shows that reading went on past them.
    // Simrun has also checked that the run ended with exit code 0 in spite of the messages.
    EXPECT_NE(annotated, Simrun({})) << "g5's delay was not annotated";

    // A wildcard instance annotates every instance of its cell type (g5, not
    // the X_BUF_ALT g6 nor the X_INV g4, which have a tpd_I_O too), the same
    // as naming it.
    auto one = [&](const std::string& name, const std::string& instance) {
        testsupport::WriteFile(dir / name, "(DELAYFILE (SDFVERSION \"3.0\") (CELL (CELLTYPE \"X_BUF\") (INSTANCE " +
                                               instance + ") (DELAY (ABSOLUTE (IOPATH I O (3) (4))))))\n");
        return Simrun({(dir / name).string()});
    };
    const Changes named = one("named.sdf", "g5");
    // Needed before the comparison with the wildcard: if neither file were annotated, the two
    // results would be equal as well.
    EXPECT_NE(named, Simrun({}));
    EXPECT_EQ(one("star.sdf", "*"), named);

    // A file that is not there, and options that are not SDF requests.
    for (const std::vector<std::string>& o :
         {std::vector<std::string>{"--sdf", (dir / "none.sdf").string()}, {"--sdf", "typ:"}, {"--sdf", "=x.sdf"}}) {
        std::vector<std::string> argv{SIMRUN_EXE, "--lib", (dir / "lib").string(), "--top", "chain", "--time", "1ns"};
        argv.insert(argv.end(), o.begin(), o.end());
        auto r = testsupport::Run(argv);
        // A missing file fails the run with 1; a malformed option is a usage error with 2.
        EXPECT_EQ(r.exitCode, o[1] == (dir / "none.sdf").string() ? 1 : 2) << o[1] << r.err;
        EXPECT_NE(r.err.find(o[1] == (dir / "none.sdf").string() ? "none.sdf: no such SDF file" : "--sdf"),
                  std::string::npos)
            << r.err;
    }

    // 51 generics in a row that the design does not have: 50 messages,
    // "and more ...", and the run fails.
    std::string many = "(DELAYFILE (SDFVERSION \"3.0\")\n";
    // One more than the limit of 50, so exactly one message is held back. Unlike the single
    // unknown generic in bad.sdf, this many make the run fail.
    for (int i = 0; i < 51; ++i)
        many += fmt::format("(CELL (CELLTYPE \"X_BUF\") (INSTANCE nope{}) (DELAY (ABSOLUTE (IOPATH I O (1)))))\n", i);
    testsupport::WriteFile(dir / "many.sdf", many + ")\n");
    auto r = testsupport::Run({SIMRUN_EXE, "--lib", (dir / "lib").string(), "--top", "chain", "--time", "1ns", "--sdf",
                               (dir / "many.sdf").string()});
    EXPECT_EQ(r.exitCode, 1);
    size_t notFound = 0;
    for (size_t at = r.err.find("not found"); at != std::string::npos; at = r.err.find("not found", at + 1)) ++notFound;
    EXPECT_EQ(notFound, 50u) << r.err;
    EXPECT_NE(r.err.find("and more ..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be elaborated or its SDF data annotated"), std::string::npos) << r.err;
}

// Instances of one cell kind (five X_BUF of copies.v, whose later instances
// share their generics' words until one is written): each annotated
// instance takes its own delay, the others keep the default (none), whether
// named one by one or all by a wildcard first.
TEST(SdfCopies, EachInstanceKeepsItsOwnDelay) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    ASSERT_TRUE(simrun_tests::NetlistLibrary(
        dir.path(), testsupport::SourcePath("simprep2/tests/data/netlists/copies.v"), "copies"));
    // Gives the times in ps at which y1 to y5 first become 1, or -1 for an output that does not
    // rise. The input rises at 20 ns, so a delay of 5 ns reads as 25000.
    auto rises = [&](const std::string& sdf) {
        testsupport::WriteFile(dir / "c.sdf", "(DELAYFILE (SDFVERSION \"3.0\") (TIMESCALE 1 ns)\n" + sdf + ")\n");
        std::vector<std::string> argv{SIMRUN_EXE, "-q",
                                      "--lib",    (dir / "lib").string(),
                                      "--top",    "copies",
                                      "--time",   "40ns",
                                      "--list",   (dir / "out.lst").string(),
                                      "--stim",   "copies/a=0 0ns, 1 20ns",
                                      "--sdf",    (dir / "c.sdf").string()};
        for (int k = 1; k <= 5; ++k) argv.insert(argv.end(), {"--trace", fmt::format("copies/y{}", k)});
        auto run = testsupport::Run(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Each output's time of rising, in ps.
        std::map<std::string, int64_t> at;
        for (const auto& [t, row] : simrun_tests::ListRows(testsupport::ReadFile(dir / "out.lst")))
            for (const auto& [name, value] : row)
                if (value == "1" && !at.count(name)) at[name] = t;
        std::vector<int64_t> out;
        for (int k = 1; k <= 5; ++k)
            out.push_back(at.count(fmt::format("copies/y{}", k)) ? at[fmt::format("copies/y{}", k)] : -1);
        return out;
    };
    auto cell = [](const std::string& instance, int ns) {
        return fmt::format("(CELL (CELLTYPE \"X_BUF\") (INSTANCE {}) (DELAY (ABSOLUTE (IOPATH I O ({}) ({})))))\n",
                           instance, ns, ns);
    };
    // b1 and b4 are not named and stay at 20000, though instances next to them were written.
    EXPECT_EQ(rises(cell("b2", 2) + cell("b3", 5) + cell("b5", 7)),
              (std::vector<int64_t>{20000, 22000, 25000, 20000, 27000}));
    // The same two delays written in the opposite order, to show that the result does not depend
    // on which instance is written first.
    EXPECT_EQ(rises(cell("b3", 5) + cell("b2", 2)), (std::vector<int64_t>{20000, 22000, 25000, 20000, 20000}));
    // The later entry replaces the wildcard's delay and does not add to it: b4 rises at 23000, not
    // 24000.
    EXPECT_EQ(rises(cell("*", 1) + cell("b4", 3)), (std::vector<int64_t>{21000, 21000, 21000, 23000, 21000}));
}

}  // namespace
