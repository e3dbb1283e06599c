// The elaborate program: golden dumps of small designs (one folder of units
// per case under data/dumps, the root always work.top), the built-in
// inverter cell as a root, and the program's failures and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

testsupport::CommandResult Elaborate(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ELABORATE_EXE};
    for (const std::string& a : args) argv.push_back(a);
    return testsupport::Run(argv);
}

std::vector<fs::path> Cases() {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(testsupport::SourcePath("simprep2/tests/data/dumps")))
        if (e.is_directory()) v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
}

// What each case shows, checked by hand beside its golden:
//  cells    a netlist of built-in cells (X_INV with a generic, X_AND2 with a
//           wire delay on I1) and a sub-entity holding an X_BUF: signals
//           4 + 3 + 5 + 2 + 3 = 17; processes 2 + 3 + 2 = 7; with every
//           wire-delay process kept: scalars: the root's 5 and one per
//           delayed input (4), the ports collapsed onto their actuals: 9;
//           drivers: the three outputs, the four delayed inputs, a(0) and
//           a(1) source-less: 9.  Folded (cells.folded.dump): only I1_ipd
//           keeps a scalar (5) and a driver (3) of its own, 6 and 6; the
//           other delayed inputs name their ports' scalars and their
//           wire delays have no process: 4 processes, each instance's
//           named as its unit's (u2's WireDelay_I1 and VITALBehavior);
//  small    the design of elaborate_test.cpp: whole-signal drivers, one
//           source-less driver per undriven scalar, sensitivity lists;
//  reads    read lists: whole signals, a slice of a downto range (n(2
//           downto 1) is offsets 1 and 2), an ascending slice; the out-of-range q(9) is passed over;
//  partial  partial targets (q(0) and q(7) reserve one run of 8 slots of
//           which 6 stay unattached), a whole target after an element of it
//           (n(3) then n), a sensitivity list naming q(3) twice;
//  shared   instances of one unit that copy the constants, variables and
//           generics its first instance laid out: X_AND2 g1 and g3 with
//           their defaults around g2 with two actuals (tpd_I0_O 30/40 and
//           tipd_I1 5/6, laid out on its own), and two instances of a
//           sub-entity with two X_INV each; signals 7 + 3 * 5 + 2 * (3 +
//           2 * 3) = 40, variables 3 * 11 + 4 * 9 = 69, types the 33 of
//           the packages and the InstancePath subtypes (33 to 37): g1's,
//           g2's and g3's each their own, s1:v1's and s1:v2's, which
//           s2:v1 and s2:v2 name too (the unit's later instances share the
//           second one's record), every value as the unit's defaults give
//           it except g2's two.  Folded (shared.folded.dump) only g2's
//           I1_ipd keeps a scalar and a driver of its own;
//  owntypes four instances of a unit that declares a type of its own
//           (nibble) before a string generic and a constant of that type:
//           each instance lays out its nibble and a Path subtype of its own
//           (14 to 21, none shared), and each k names its own instance's
//           nibble.
TEST(ElaborateTool, GoldenDumps) {
    for (const fs::path& c : Cases()) {
        SCOPED_TRACE(c.filename().string());
        testsupport::ScratchDir dir;
        fs::path list = e2test::WriteCaseLibrary(c, dir.path());
        auto r = Elaborate({"--keep-wire-delays", "-L", list.string(), "work.top"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        testsupport::ExpectGolden(
            testsupport::SourcePath("simprep2/tests/golden/dumps/" + c.filename().string() + ".dump"), r.out);
        // Zero wire delays folded: only a design of cells changes.
        auto f = Elaborate({"-L", list.string(), "work.top"});
        ASSERT_EQ(f.exitCode, 0) << f.err;
        if (c.filename() == "cells" || c.filename() == "shared")
            testsupport::ExpectGolden(
                testsupport::SourcePath("simprep2/tests/golden/dumps/" + c.filename().string() + ".folded.dump"),
                f.out);
        else
            EXPECT_EQ(f.out, r.out);
    }
}

// The instances that copy their unit's constants and generics give
// InstancePath the subtype with the sizes the first one worked out: the
// second instance's record, which the later ones name instead of a copy
// each (the unit declares no type of its own), as the type table shows.
TEST(ElaborateTool, SharedDeclarationsTypes) {
    testsupport::ScratchDir dir;
    fs::path list = e2test::WriteCaseLibrary(testsupport::SourcePath("simprep2/tests/data/dumps/shared"), dir.path());
    auto r = Elaborate({"--types", "--keep-wire-delays", "-L", list.string(), "work.top"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/dumps/shared.types.dump"), r.out);
}

// The inverter cell as the root, with the type table: ports O, I and the
// delayed input I_ipd, the generics and VITAL variables, two built-in
// processes.
// Folded, I_ipd is the port's scalar and WireDelay_I has no process.
TEST(ElaborateTool, CellAsRoot) {
    auto r = Elaborate({"--types", "--keep-wire-delays", "simprim.X_INV"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/dumps/x_inv.dump"), r.out);
    auto f = Elaborate({"simprim.X_INV"});
    ASSERT_EQ(f.exitCode, 0) << f.err;
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/dumps/x_inv.folded.dump"), f.out);
}

// The EDIF netlists of the yosys examples, converted by netxlate -e onto the
// built-in cells: the program's totals and its lines of signals and
// processes agree with an independent count of the EDIF text.
TEST(ElaborateTool, NetlistsAgainstAnIndependentCount) {
    HDL_REQUIRE_TOOL("python3");
    for (const std::string top : {"counter", "alu"}) {
        SCOPED_TRACE(top);
        testsupport::ScratchDir dir;
        fs::create_directories(dir / "lib");
        const fs::path edf = testsupport::SourcePath("examples/yosys/" + top + "/" + top + ".edf");
        auto x = testsupport::Run({NETXLATE_EXE, "-e", edf.string(),
                                   testsupport::SourcePath("examples/yosys/simprim.ini").string(),
                                   (dir / "lib").string() + "/"});
        ASSERT_EQ(x.exitCode, 0) << x.out << x.err;
        testsupport::WriteFile(dir / "libs.lst", "work = lib\n");
        auto r = Elaborate({"-L", (dir / "libs.lst").string(), top});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto count =
            testsupport::Run({"python3", testsupport::SourcePath("simprep2/tests/data/netlists/netcount.py").string(),
                              edf.string(), top});
        ASSERT_EQ(count.exitCode, 0) << count.err;
        std::map<std::string, int> expected;
        std::istringstream in(count.out);
        for (std::string key; in >> key;) in >> expected[key];
        // "totals: N signals, S scalars, D drivers, P processes, ..."
        std::istringstream totals(r.out.substr(r.out.find("totals: ") + 8));
        int signals = 0, scalars = 0, drivers = 0, processes = 0;
        std::string word;
        totals >> signals >> word >> scalars >> word >> drivers >> word >> processes;
        EXPECT_EQ(signals, expected["signals"]);
        // Every wire delay is zero, folded: it has no process.
        EXPECT_EQ(processes, expected["processes"] - expected["wire_delays"]);
        // One line per object in its section.
        auto lines = [&](const std::string& section) {
            size_t at = r.out.find("\n" + section + ": ");
            size_t end = r.out.find("\n\n", at + 1);
            return int(std::count(r.out.begin() + long(at) + 1, r.out.begin() + long(end), '\n'));
        };
        EXPECT_EQ(lines("signals"), signals);
        EXPECT_EQ(lines("processes"), processes);
        EXPECT_EQ(lines("scalars"), scalars);
        EXPECT_EQ(lines("drivers"), drivers);
    }
}

// An output file holds what standard output would; init.log goes where it
// is asked; a folder that does not exist fails naming the file and leaves
// nothing behind.
TEST(ElaborateTool, OutputFiles) {
    testsupport::ScratchDir dir;
    fs::path list = e2test::WriteCaseLibrary(testsupport::SourcePath("simprep2/tests/data/dumps/small"), dir.path());
    auto plain = Elaborate({"-L", list.string(), "top"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    fs::create_directories(dir / "logs");
    auto r = Elaborate(
        {"-L", list.string(), "-o", (dir / "model.txt").string(), "--init-log", (dir / "logs").string(), "work.top"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testsupport::ReadFile(dir / "model.txt"), plain.out);
    EXPECT_NE(testsupport::ReadFile(dir / "logs" / "init.log").find("Signals       = 5"), std::string::npos);
    auto bad = Elaborate({"-L", list.string(), "-o", (dir / "none" / "model.txt").string(), "work.top"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find((dir / "none").string()), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// Failures: usage errors exit with 2, a unit that cannot be read or a
// design that does not elaborate with 1, the reason on standard error.
TEST(ElaborateTool, Failures) {
    testsupport::ScratchDir dir;
    fs::path list = e2test::WriteCaseLibrary(testsupport::SourcePath("simprep2/tests/data/dumps/small"), dir.path());
    auto usage = Elaborate({"-L", list.string(), "work."});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("LIBRARY.UNIT"), std::string::npos) << usage.err;
    EXPECT_EQ(Elaborate({}).exitCode, 2);

    auto missing = Elaborate({"-L", list.string(), "work.nothere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nothere"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    // q(9) of a byte 0 to 7 in a sensitivity list stops elaboration.
    std::string top = testsupport::ReadFile(dir / "work" / "top.elb");
    top.replace(top.find("(_sensitivity (clk))"), 20, "(_sensitivity (q(9)))");
    testsupport::WriteFile(dir / "work" / "top.elb", top);
    auto failed = Elaborate({"-L", list.string(), "work.top"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("Index 9 is out of range (0 to 7) of"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("work.top does not elaborate"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.out, "");
}

}  // namespace
