// ELB units, interface files and the unit list.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Wraps cells in a single library L, so a cellRef needs no libraryRef. There is no design
// statement: the tests rely on units being written for cells with contents without one.
std::string Lib(const std::string& cells) {
    return "(edif e (edifVersion 2 0 0) (edifLevel 0)\n(library L (edifLevel 0) (technology (numberDefinition))\n" +
           cells + "))\n";
}

// A cell without contents whose buses D (3 to 0) and Q (1 to 0) are given as single ports, each
// renamed to its indexed form. Tests connect some of the elements and look at what is written for
// the rest.
const char kBusLeaf[] =
    "(cell REG (cellType GENERIC) (view v (viewType NETLIST) (interface\n"
    " (port (rename D_3 \"D(3)\") (direction INPUT)) (port (rename D_2 \"D(2)\") (direction INPUT))\n"
    " (port (rename D_1 \"D(1)\") (direction INPUT)) (port (rename D_0 \"D(0)\") (direction INPUT))\n"
    " (port (rename Q_1 \"Q(1)\") (direction OUTPUT)) (port (rename Q_0 \"Q(0)\") (direction OUTPUT)))))\n";

// GND and VCC of a library mapped onto the built-in cells (which have no such
// cell): the inputs they drive take the constant, and no unit names them.
// Elsewhere they are cells like any other.
TEST(Elb, ConstantCellsOfTheBuiltinLibraryBecomeValues) {
    // Builds the same netlist under a chosen library name. Instance x gets port a and the constant
    // one, y gets one and zero, so both constants are seen and both inputs of a gate take one.
    // With portFromConstant, port k of top joins the net driven by GND.
    auto edif = [](const std::string& lib, bool portFromConstant) {
        std::string cells =
            "(external " + lib + " (edifLevel 0) (technology (numberDefinition))\n"
            " (cell GND (cellType GENERIC) (view v (viewType NETLIST) (interface (port G (direction OUTPUT)))))\n"
            " (cell VCC (cellType GENERIC) (view v (viewType NETLIST) (interface (port P (direction OUTPUT)))))\n"
            " (cell X_AND2 (cellType GENERIC) (view v (viewType NETLIST) (interface (port O (direction OUTPUT))"
            " (port I0 (direction INPUT)) (port I1 (direction INPUT))))))\n";
        std::string top =
            "(library W (edifLevel 0) (technology (numberDefinition))\n"
            "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
            " (interface (port a (direction INPUT)) (port q (direction OUTPUT)) (port k (direction OUTPUT)))\n"
            " (contents (instance g (viewRef v (cellRef GND (libraryRef " + lib + "))))\n"
            "  (instance h (viewRef v (cellRef VCC (libraryRef " + lib + "))))\n"
            "  (instance x (viewRef v (cellRef X_AND2 (libraryRef " + lib + "))))\n"
            "  (instance y (viewRef v (cellRef X_AND2 (libraryRef " + lib + "))))\n"
            "  (net a (joined (portRef a) (portRef I0 (instanceRef x))))\n"
            "  (net one (joined (portRef P (instanceRef h)) (portRef I1 (instanceRef x)) (portRef I0 (instanceRef y))))\n"
            "  (net zero (joined (portRef G (instanceRef g)) (portRef I1 (instanceRef y))" +
            std::string(portFromConstant ? " (portRef k)" : "") + "))\n"
            "  (net q (joined (portRef q) (portRef O (instanceRef x))))))))\n";
        return "(edif e (edifVersion 2 0 0) (edifLevel 0)\n" + cells + top + ")\n";
    };
    ScratchDir d;
    std::string dir = d.path().string() + "/";
    WriteFile(d / "e.edf", edif("simprim", false));
    ASSERT_EQ(Convert({"-e", dir + "e.edf", "", dir}), 0);
    std::string elb = ReadFile(d / "top.elb");
    // The two pins are matched as one piece with the line break between them, which shows that
    // they belong to the same instance: this is x, with a and "1". The next check is y, with "1"
    // and "0".
    EXPECT_TRUE(Contains(elb, "((I0) (a))\r\n\t\t\t\t ((I1) (_string \\\"1\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "((I0) (_string \\\"1\"\\))\r\n\t\t\t\t ((I1) (_string \\\"0\"\\))")) << elb;
    EXPECT_FALSE(Contains(elb, "GND")) << elb;
    EXPECT_FALSE(Contains(elb, "VCC")) << elb;
    // The spaces keep the search to the net name as a word. The net has no driver left once GND is
    // replaced by a value, so it must not appear.
    EXPECT_FALSE(Contains(elb, " zero ")) << elb;

    // A port a constant drives cannot be written as a connection: refused,
    // and the earlier unit stays.
    WriteFile(d / "e.edf", edif("simprim", true));
    // Written over the same e.edf and into the same folder, so the top.elb of the first run is
    // there to be damaged. The comparison with the text read earlier shows that it was not.
    EXPECT_NE(Convert({"-e", dir + "e.edf", "", dir}), 0);
    EXPECT_EQ(ReadFile(d / "top.elb"), elb);

    // Another library's GND and VCC are its own cells.
    ScratchDir o;
    std::string odir = o.path().string() + "/";
    // Again with the port on the constant net, the form refused above. Only the library name
    // differs, so success here shows that the name decides whether the constants are replaced.
    WriteFile(o / "e.edf", edif("gates", true));
    ASSERT_EQ(Convert({"-e", odir + "e.edf", "", odir}), 0);
    std::string other = ReadFile(o / "top.elb");
    EXPECT_TRUE(Contains(other, "(_entity gates GND)")) << other;
    EXPECT_TRUE(Contains(other, "(_entity gates VCC)")) << other;
    EXPECT_FALSE(Contains(other, "_string \\\"0\"")) << other;
}

// REG has no contents, so there is no unit to write. The run still succeeds and the list of units
// is empty.
TEST(Elb, OnlyLeafCellsWriteAnEmptyList) {
    ScratchDir d;
    WriteFile(d / "e.edf", Lib(kBusLeaf));
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "e.edf", "", dir}), 0);
    EXPECT_EQ(ReadFile(d / "e.mod"), "");
    EXPECT_FALSE(fs::exists(d / "REG.elb"));
}

// Instance r of top has D(3), D(1) and Q(1) connected and the other elements open. A second cell
// with contents is there so that two units come out of one run.
TEST(Elb, PartlyConnectedBusesAndSharedTimeStamp) {
    std::string top =
        "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
        " (interface (port a (direction INPUT)) (port b (direction INPUT)) (port q (direction OUTPUT)))\n"
        " (contents (instance r (viewRef v (cellRef REG)))\n"
        "  (net a (joined (portRef a) (portRef D_3 (instanceRef r))))\n"
        "  (net b (joined (portRef b) (portRef D_1 (instanceRef r))))\n"
        "  (net q (joined (portRef q) (portRef Q_1 (instanceRef r)))))))\n"
        "(cell top2 (cellType GENERIC) (view v (viewType NETLIST) (interface (port a (direction INPUT)))\n"
        " (contents (instance r (viewRef v (cellRef REG))) (net a (joined (portRef a) (portRef D_0 (instanceRef "
        "r)))))))\n";
    ScratchDir d;
    WriteFile(d / "e.edf", Lib(std::string(kBusLeaf) + top));
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "e.edf", "", dir}), 0);
    std::string elb = ReadFile(d / "top.elb");
    // The missing elements of D are added in index order, inputs tied to Z.
    EXPECT_TRUE(Contains(elb,
                         "((D(0)) (_string \\\"Z\"\\))\r\n\t\t\t\t ((D(1)) (b))\r\n"
                         "\t\t\t\t ((D(2)) (_string \\\"Z\"\\))\r\n\t\t\t\t ((D(3)) (a))"))
        << elb;
    // An open output gets a signal of its own.
    EXPECT_TRUE(Contains(elb, "((Q(0)) (E_II_3))")) << elb;
    // The made-up signal must be declared as well as used, or the port map would name something
    // unknown.
    EXPECT_TRUE(Contains(elb, "(_signal (_internal  E_II_3 ~extieee.std_logic_1164.std_logic 0 7")) << elb;
    // Takes 30 characters from the start of the time entry, enough to compare the stamps of both
    // units. If the entry were absent, find would return npos and substr would throw, which fails
    // the test.
    std::string t1 = elb.substr(elb.find("(_time "), 30);
    std::string elb2 = ReadFile(d / "top2.elb");
    EXPECT_EQ(elb2.substr(elb2.find("(_time "), 30), t1);
    // The list follows the order of the cells in the input, here top before top2.
    EXPECT_EQ(ReadFile(d / "e.mod"), "top \"top.elb\" \"top.itf\"\ntop2 \"top2.elb\" \"top2.itf\"\n");
    // The interface file is compared whole: its lines end in CR LF, while those of the list above
    // end in LF alone.
    EXPECT_EQ(ReadFile(d / "top.itf"),
              "E top EDIF\r\nL IEEE;STD;\r\nU IEEE.STD_LOGIC_1164;\r\nP a _in Std_Logic\r\nP b _in Std_Logic\r\n"
              "P q _out Std_Logic\r\nX top\r\n");
}

// Uses the leaf of the test before with Q(0) open again, so E_II_3 is the name that would be
// generated. The inputs of D are all joined to one net, which leaves the open output as the one
// pin in need of a signal.
TEST(Elb, GeneratedSignalsAvoidNamesOfTheNetlist) {
    // The netlist already has a signal under the next generated name: an
    // open output must not be joined to it.
    std::string top =
        "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
        " (interface (port a (direction INPUT)) (port q (direction OUTPUT)))\n"
        " (contents (instance r (viewRef v (cellRef REG)))\n"
        "  (net E_II_3 (joined (portRef a) (portRef D_3 (instanceRef r)) (portRef D_2 (instanceRef r))\n"
        "   (portRef D_1 (instanceRef r)) (portRef D_0 (instanceRef r))))\n"
        "  (net q (joined (portRef q) (portRef Q_1 (instanceRef r)))))))\n";
    ScratchDir d;
    // If the numbering of generated names changes, the net name in this input has to change with
    // it, or the clash is no longer provoked.
    WriteFile(d / "e.edf", Lib(std::string(kBusLeaf) + top));
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "e.edf", "", dir}), 0);
    std::string elb = ReadFile(d / "top.elb");
    EXPECT_FALSE(Contains(elb, "((Q(0)) (E_II_3))")) << elb;
    // The next free number is taken, and the declaration checked below must use the same name as
    // the connection.
    EXPECT_TRUE(Contains(elb, "((Q(0)) (E_II_4))")) << elb;
    EXPECT_TRUE(Contains(elb, "(_signal (_internal  E_II_4 ~extieee.std_logic_1164.std_logic 0 7")) << elb;
}

// Puts one kind of property value on each instance, so that a wrong form can be traced to its
// input. The port has the id s but the name "signal", a reserved word in VHDL.
TEST(Elb, StringPropertiesAndReservedPortNames) {
    std::string cells =
        "(cell LUT (cellType GENERIC) (view v (viewType NETLIST) (interface (port (rename s \"signal\") (direction "
        "INPUT)))))\n"
        "(cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
        " (interface (port (rename s \"signal\") (direction INPUT)))\n"
        " (contents (instance a (viewRef v (cellRef LUT)) (property INIT (string \"2#0101#\")))\n"
        "  (instance b (viewRef v (cellRef LUT)) (property INIT (string \"A5\")))\n"
        "  (instance c (viewRef v (cellRef LUT)) (property eqn (string \"A*B\")))\n"
        "  (instance e (viewRef v (cellRef LUT)) (property INIT (string)))\n"
        "  (instance f (viewRef v (cellRef LUT)) (property INIT_00 (integer (e 1 30)))\n"
        "   (property INIT_01 (minomax (mnm 1 2 (e 1 34)))))\n"
        "  (net s (joined (portRef s) (portRef s (instanceRef a)))))))\n";
    ScratchDir d;
    WriteFile(d / "e.edf", Lib(cells));
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "e.edf", "", dir}), 0);
    std::string elb = ReadFile(d / "top.elb");
    // "2#0101#" loses its base mark and closing '#' and is written as a B string. "A5" has no such
    // mark and becomes an X string, and eqn stays plain text.
    EXPECT_TRUE(Contains(elb, "((INIT) (_string \\B\"0101\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "((INIT) (_string \\X\"A5\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "((eqn) (_string \\\"A*B\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "((INIT) (_string \\\"\"\\)))")) << elb;  // no value text: still closed
    // Scaled numbers beyond the integer range saturate.
    EXPECT_TRUE(Contains(elb, "(_time INIT_00 9223372036854775807)")) << elb;
    // Of the three values only the last, 1 times 10 to the 34th, is too large. It becomes the
    // largest signed 64-bit number, while 1 and 2 beside it are kept.
    EXPECT_TRUE(Contains(elb, "(_time INIT_01 1 2 9223372036854775807)")) << elb;
    // The name is written between backslashes, as a VHDL extended identifier, because the bare
    // word could not name a port. The interface file must spell it in the same way.
    EXPECT_TRUE(Contains(elb, "(_port (_internal  \\signal\\ ~extieee")) << elb;
    EXPECT_TRUE(Contains(ReadFile(d / "top.itf"), "P \\signal\\ _in Std_Logic\r\n"));
}

}  // namespace
