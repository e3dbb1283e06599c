// VHDL writer: identifier rules, name clashes and the text it writes.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(Vhdl, IdentifierRule) {
    for (const char* ok : {"data_bus", "a", "X1", "a_b_c"}) EXPECT_TRUE(nx::IsLegalVhdlName(ok)) << ok;
    // The names break different rules: an underscore at either end or doubled, a digit in front, a
    // reserved word in either letter case, the empty name, and characters outside letters, digits
    // and underscore.
    for (const char* bad : {"_x", "x_", "a__b", "3state", "signal", "SIGNAL", "allow", "", "a$b", "q[1]"})
        EXPECT_FALSE(nx::IsLegalVhdlName(bad)) << bad;
    // A reserved word becomes usable between backslashes. The C++ literals escape each backslash,
    // so the second expected text has one at each end and two between a and b.
    EXPECT_EQ(nx::ExtendedId("signal"), "\\signal\\");
    EXPECT_EQ(nx::ExtendedId("a\\b"), "\\a\\\\b\\");  // a backslash inside is doubled
}

// Converts `edif` in VHDL mode and returns the VHDL text (and the log).
std::string ToVhdl(const std::string& edif, std::string* log = nullptr, const std::string& ini = {}) {
    // The files live in a scratch folder local to this call, so the log and the VHDL are read into
    // strings before it returns.
    ScratchDir d;
    WriteFile(d / "t.edf", edif);
    std::vector<std::string> args{"-v", (d / "t.edf").string()};
    if (!ini.empty()) {
        WriteFile(d / "t.ini", ini);
        args.push_back((d / "t.ini").string());
    }
    // ASSERT_EQ cannot be used here, as it returns without a value and this function has to return
    // a string.
    EXPECT_EQ(Convert(args), 0);
    if (log) *log = ReadFile(d / "t.log");
    // A missing t.vhd gives an empty string. A check that some text is absent would then pass by
    // itself, so it should stand beside a check for text that must be there.
    return fs::exists(d / "t.vhd") ? ReadFile(d / "t.vhd") : std::string();
}

// A leaf has ports but no contents, which is enough for a cell that is only instantiated.
std::string Leaf(const std::string& name, const std::string& ports) {
    return "(cell " + name + " (cellType GENERIC) (view v (viewType NETLIST) (interface " + ports + ")))\n";
}

// Puts the cells of a test into library W, after the external library P with AN2 and FF. P has to
// come first because the netlist is read in one pass. The cells text must be balanced, since the
// last two parentheses close W and the edif form.
std::string Netlist(const std::string& cells) {
    return "(edif t (edifVersion 2 0 0) (edifLevel 0)\n"
           "(external P (edifLevel 0) (technology (numberDefinition))\n" +
           Leaf("AN2", "(port A (direction INPUT)) (port B (direction INPUT)) (port Y (direction OUTPUT))") +
           Leaf("FF",
                "(port CE (direction INPUT)) (port D (direction INPUT)) (port Q (direction OUTPUT)) "
                "(port QN (direction OUTPUT))") +
           ")\n(library W (edifLevel 0) (technology (numberDefinition))\n" + cells + "))\n";
}

// The interface names B before A, while the expected entity lists A, B, Y. The test thereby pins
// an order by name and not the order of the input.
const char kX[] =
    "(cell X (cellType GENERIC) (view v (viewType NETLIST)\n"
    " (interface (port B (direction INPUT)) (port A (direction INPUT)) (port Y (direction OUTPUT)))\n"
    " (contents (instance g (viewRef v (cellRef AN2 (libraryRef P))))\n"
    "  (net A (joined (portRef A) (portRef A (instanceRef g))))\n"
    "  (net B (joined (portRef B) (portRef B (instanceRef g))))\n"
    "  (net Y (joined (portRef Y) (portRef Y (instanceRef g)))))))\n";

TEST(Vhdl, EntityOfACell) {
    std::string v = ToVhdl(Netlist(kX));
    EXPECT_TRUE(Contains(v,
                         "\n\nentity X is port (\n    A : in STD_LOGIC;\n    B : in STD_LOGIC;\n"
                         "    Y : out STD_LOGIC);\nend X;\narchitecture STRUCTURE of X is\n"))
        << v;
    EXPECT_TRUE(Contains(v, "    g : AN2\n      port map (A => A, B => B, Y => Y);\nend STRUCTURE ;\n")) << v;
    // A result of 0 means the header comment is the very first text of the output.
    EXPECT_EQ(v.rfind("--\n-- VHDL generated: ", 0), 0u);
    EXPECT_TRUE(Contains(v, "-- Edif 2 VHDL generator ver. '1.0.2.44'\n-- command line: -v ")) << v;

    // INIT=0 must add a start value to the input ports, and STRUCTURE=gates must replace the
    // default architecture name, which is STRUCTURE in the first run.
    std::string init = ToVhdl(Netlist(kX), nullptr, "[$GENERAL$]\nINIT=0\nSTRUCTURE=gates\n");
    EXPECT_TRUE(Contains(init, "    A : in STD_LOGIC := '0';\n")) << init;
    EXPECT_TRUE(Contains(init, "architecture gates of X is")) << init;
}

TEST(Vhdl, NameClashesGetGeneratedNames) {
    // Three clashes in one cell: instance CLK shares its name with a port, instance FF with a cell
    // of library P, and port AN2 with the very cell that both instances use.
    std::string cell =
        "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
        " (interface (port CLK (direction INPUT)) (port AN2 (direction INPUT)) (port Y (direction OUTPUT)))\n"
        " (contents (instance CLK (viewRef v (cellRef AN2 (libraryRef P))))\n"
        "  (instance FF (viewRef v (cellRef AN2 (libraryRef P))))\n"
        "  (net CLK (joined (portRef CLK) (portRef A (instanceRef CLK)) (portRef A (instanceRef FF))))\n"
        "  (net AN2 (joined (portRef AN2) (portRef B (instanceRef CLK)) (portRef B (instanceRef FF))))\n"
        "  (net Y (joined (portRef Y) (portRef Y (instanceRef CLK)))))))\n";
    std::string log;
    // PREFIX replaces the default E_II_ of generated names. The numbers 3, 4 and 5 show one
    // running counter, with the two instances renamed before the port.
    std::string v = ToVhdl(Netlist(cell), &log, "[$GENERAL$]\nPREFIX=N_\n");
    EXPECT_TRUE(Contains(log, "I-P 'CLK'->'N_3'")) << log;
    EXPECT_TRUE(Contains(log, "I-E 'FF'->'N_4'")) << log;
    EXPECT_TRUE(Contains(log, "P-E 'AN2'->'N_5'")) << log;
    EXPECT_TRUE(Contains(log, "VHDL names ambiguity resolved")) << log;
    // The instance gives way and the port CLK keeps its name. The cell AN2 keeps its name too, so
    // the instance still refers to it.
    EXPECT_TRUE(Contains(v, "    N_3 : AN2\n")) << v;
    // Here the port itself is renamed, so the entity is seen from outside with N_5 in place of
    // AN2.
    EXPECT_TRUE(Contains(v, "    N_5 : in STD_LOGIC;")) << v;
}

TEST(Vhdl, DirectionConflictSignalAvoidsNamesOfTheNetlist) {
    HDL_REQUIRE_TOOL("ghdl");
    // Net y joins the output port Y, an output and an input of instances:
    // it gets a generated signal.  A net of the netlist already named like
    // the next generated names, before or after y (in another letter case
    // too), must stay a net of its own.
    struct Case {
        const char* before;  // net g1.Y -> g2.B, declared before y
        const char* after;   // net g3.Y -> Z, declared after y
        const char* gen;     // the signal y gets
    };
    // With no clash y gets E_II_3. A net of that name pushes it to E_II_4, even when the net comes
    // after y, so the names of later nets have to be known before one is generated. In the last
    // row 3 and 4 are both taken, the latter in lower case, which VHDL treats as the same name,
    // and y gets E_II_5.
    const Case cases[] = {
        {"n1", "n2", "E_II_3"},
        {"E_II_3", "n2", "E_II_4"},
        {"n1", "E_II_3", "E_II_4"},
        {"E_II_3", "e_ii_4", "E_II_5"},
    };
    for (const Case& c : cases) {
        // Adds the two net names to each failure message, which tells the rows apart.
        SCOPED_TRACE(std::string(c.before) + " " + c.after);
        std::string b = c.before, a = c.after, g = c.gen;
        std::string cell =
            "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
            " (interface (port A (direction INPUT)) (port B (direction INPUT)) (port Y (direction OUTPUT))\n"
            "  (port Z (direction OUTPUT)))\n"
            " (contents (instance g1 (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (instance g2 (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (instance g3 (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (net A (joined (portRef A) (portRef A (instanceRef g1)) (portRef B (instanceRef g1))))\n"
            "  (net B (joined (portRef B) (portRef A (instanceRef g2)) (portRef B (instanceRef g3))))\n"
            "  (net " +
            b +
            " (joined (portRef Y (instanceRef g1)) (portRef B (instanceRef g2))))\n"
            "  (net y (joined (portRef Y) (portRef Y (instanceRef g2)) (portRef A (instanceRef g3))))\n"
            "  (net " +
            a + " (joined (portRef Z) (portRef Y (instanceRef g3)))))))\n";
        ScratchDir d;
        WriteFile(d / "t.edf", Netlist(cell));
        // The include lines bring the ieee types and the AN2 component into t.vhd. Without them
        // the ghdl step could not resolve STD_LOGIC or the instances.
        WriteFile(d / "t.ini",
                  "[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n"
                  "line3=use work.cells.all;\n");
        WriteFile(d / "cells.vhd",
                  "library ieee;\nuse ieee.std_logic_1164.all;\npackage cells is\n"
                  "  component AN2 port (A, B : in std_logic; Y : out std_logic); end component;\n"
                  "end package;\n");
        ASSERT_EQ(Convert({"-v", (d / "t.edf").string(), (d / "t.ini").string()}), 0);
        std::string v = ReadFile(d / "t.vhd");
        // The closing quote and line end make the match exact, so a longer number such as E_II_30
        // would not pass for E_II_3.
        EXPECT_TRUE(Contains(ReadFile(d / "t.log"), "Cell 'top' net 'y'->'" + g + "'\n"));
        // The whole block is compared at once to fix every connection. In the second row g1 drives
        // E_II_3 and g2 reads it on B while driving E_II_4. If both nets had got one name, g1 and
        // g2 would drive the same signal.
        EXPECT_TRUE(Contains(v, "  Y <= " + g + ";\n  Z <= " + a +
                                    ";\n"
                                    "    g1 : AN2\n      port map (A => A, B => A, Y => " +
                                    b +
                                    ");\n"
                                    "    g2 : AN2\n      port map (A => B, B => " +
                                    b + ", Y => " + g +
                                    ");\n"
                                    "    g3 : AN2\n      port map (A => " +
                                    g + ", B => B, Y => " + a + ");\n"))
            << v;
        // The order matters: t.vhd uses the package from cells.vhd, so that file is analysed
        // first. Both runs share the scratch folder, where ghdl keeps its work library.
        for (const char* f : {"cells.vhd", "t.vhd"}) {
            auto r = testsupport::Run({"ghdl", "-a", "--std=93c", f}, d.path());
            EXPECT_EQ(r.exitCode, 0) << "ghdl -a " << f << ":\n" << r.err << r.out << v;
        }
    }
}

TEST(Vhdl, RenamesAvoidNamesOfTheCell) {
    HDL_REQUIRE_TOOL("ghdl");
    // An instance named like a port or signal or like a cell, or a port
    // named like a cell, gets a generated name; a net or instance of the
    // cell that already carries the next generated name (in any letter
    // case) keeps it, and the rename passes over it.
    struct Case {
        const char* inst;  // instance between n1 and n2
        const char* port;  // input port joined to g2.B
        const char* n1;    // net g1.Y -> inst.A
        const char* n2;    // net inst.Y -> g2.A
        const char* log;   // the rename logged
        const char* decl;  // where the generated name is declared
    };
    // In the first row instance A meets port A and net E_II_3 holds the next name, so the result
    // is E_II_4. N2 clashes with signal n2 only because letter case does not count. In the FF row
    // both 3 and 4 are held by nets, which leads to E_II_5. The last row renames the port AN2, and
    // its instance g3 clashes with nothing.
    const Case cases[] = {
        {"A", "C", "E_II_3", "n2", "I-P 'A'->'E_II_4'", "    E_II_4 : AN2\n"},
        {"N2", "C", "e_ii_3", "n2", "I-P 'N2'->'E_II_4'", "    E_II_4 : AN2\n"},
        {"FF", "C", "E_II_3", "e_ii_4", "I-E 'FF'->'E_II_5'", "    E_II_5 : AN2\n"},
        {"g3", "AN2", "E_II_3", "n2", "P-E 'AN2'->'E_II_4'", "    E_II_4 : in STD_LOGIC;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::string i = c.inst, p = c.port, n1 = c.n1, n2 = c.n2;
        // The instance under test sits between g1 and g2, fed by net n1 and driving net n2. Both
        // nets touch no port, so they have to appear as signals.
        std::string cell =
            "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
            " (interface (port A (direction INPUT)) (port B (direction INPUT)) (port " +
            p +
            " (direction INPUT))\n  (port Y (direction OUTPUT)))\n"
            " (contents (instance g1 (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (instance " +
            i +
            " (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (instance g2 (viewRef v (cellRef AN2 (libraryRef P))))\n"
            "  (net A (joined (portRef A) (portRef A (instanceRef g1))))\n"
            "  (net B (joined (portRef B) (portRef B (instanceRef g1)) (portRef B (instanceRef " +
            i +
            "))))\n"
            "  (net " +
            p + " (joined (portRef " + p +
            ") (portRef B (instanceRef g2))))\n"
            "  (net " +
            n1 + " (joined (portRef Y (instanceRef g1)) (portRef A (instanceRef " + i +
            "))))\n"
            "  (net " +
            n2 + " (joined (portRef Y (instanceRef " + i +
            ")) (portRef A (instanceRef g2))))\n"
            "  (net Y (joined (portRef Y) (portRef Y (instanceRef g2)))))))\n";
        ScratchDir d;
        WriteFile(d / "t.edf", Netlist(cell));
        WriteFile(d / "t.ini",
                  "[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n"
                  "line3=use work.cells.all;\n");
        // FF is declared although no instance uses it, to match the cells that Netlist puts into
        // library P.
        WriteFile(d / "cells.vhd",
                  "library ieee;\nuse ieee.std_logic_1164.all;\npackage cells is\n"
                  "  component AN2 port (A, B : in std_logic; Y : out std_logic); end component;\n"
                  "  component FF port (CE, D : in std_logic; Q, QN : out std_logic); end component;\n"
                  "end package;\n");
        ASSERT_EQ(Convert({"-v", (d / "t.edf").string(), (d / "t.ini").string()}), 0);
        std::string v = ReadFile(d / "t.vhd");
        std::string log = ReadFile(d / "t.log");
        EXPECT_TRUE(Contains(log, std::string(c.log) + "\n")) << log;
        EXPECT_TRUE(Contains(v, c.decl)) << v;
        // Both nets keep their own spelling, and no other signal is declared: the nets A, B, Y and
        // the one of the extra port are carried by the ports themselves.
        EXPECT_TRUE(Contains(v, "\nsignal " + n1 + "," + n2 + " : STD_LOGIC;\n")) << v;
        for (const char* f : {"cells.vhd", "t.vhd"}) {
            auto r = testsupport::Run({"ghdl", "-a", "--std=93c", f}, d.path());
            EXPECT_EQ(r.exitCode, 0) << "ghdl -a " << f << ":\n" << r.err << r.out << v;
        }
    }
}

// Builds a ring of eight flip-flops in which s0 runs from Q of f0 to D of f1, and so on. CE and QN
// are joined to nothing, which gives one open input and one open output per instance.
TEST(Vhdl, SignalListsAndOpenPorts) {
    std::string nets, insts;
    for (int i = 0; i < 8; ++i) {
        std::string n = std::to_string(i);
        insts += "(instance f" + n + " (viewRef v (cellRef FF (libraryRef P))))";
        // The remainder closes the ring: for i = 7 it gives (7 + 1) % 8 = 0, so s7 feeds f0. Each
        // net then has one driver and one reader, and no D input stays open.
        nets += "(net s" + n + " (joined (portRef Q (instanceRef f" + n + ")) (portRef D (instanceRef f" +
                std::to_string((i + 1) % 8) + "))))";
    }
    std::string cell =
        "(cell ring (cellType GENERIC) (view v (viewType NETLIST) (interface)\n(contents " + insts + nets + ")))\n";
    std::string v = ToVhdl(Netlist(cell));
    // The list breaks after five names, so the eight signals are written as 5 + 3.
    EXPECT_TRUE(Contains(v, "\nsignal s0,s1,s2,s3,s4,\n  s5,s6,s7 : STD_LOGIC;\n")) << v;
    EXPECT_TRUE(Contains(v, "CE => 'Z'")) << v;  // an open input
    EXPECT_FALSE(Contains(v, "QN")) << v;        // an open output is left out
    // VHDL has no empty port list, so a cell without ports must get an entity without a port
    // clause.
    EXPECT_TRUE(Contains(v, "entity ring is\nend ring;")) << v;
}

TEST(Vhdl, CircularCellsAreReported) {
    // A netlist is read in one pass, so the only cycle it can hold is a cell
    // that instantiates itself.
    std::string cyc =
        "(edif t (edifVersion 2 0 0) (edifLevel 0)\n"
        "(library W (edifLevel 0) (technology (numberDefinition))\n"
        "(cell A (cellType GENERIC) (view v (viewType NETLIST) (interface)))\n"
        "(cell B (cellType GENERIC) (view v (viewType NETLIST) (interface)"
        "(contents (instance a (viewRef v (cellRef A))))))\n"
        "(cell C (cellType GENERIC) (view v (viewType NETLIST) (interface)"
        "(contents (instance c (viewRef v (cellRef C))))))))\n";
    std::string log;
    // ToVhdl also expects the exit code 0, so the cycle is reported in the log but does not make
    // the conversion fail.
    std::string v = ToVhdl(cyc, &log);
    EXPECT_TRUE(Contains(log, "E_EDIF_NETLIST_CANNOT_EXPORTED\nE_CIRCULAR_REFERENCE_IN_CELLS\n")) << log;
    // Finding B first proves that VHDL was written at all. Otherwise the check that C is absent
    // would also pass on an empty output.
    EXPECT_TRUE(Contains(v, "entity B is")) << v;
    EXPECT_FALSE(Contains(v, "entity C is")) << v;
}

}  // namespace
