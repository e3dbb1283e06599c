// Vendor rules: ALTERA and XILINX libraries, SIMPRIM defaults and the timing
// mode of netlists written by "Xilinx NGD2EDIF".
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// EDIF puts an ampersand before identifiers that start with a digit, and the VTX text must not
// show it. The expected pin names are A(5) for &5, the bare 200 for &200 and Y for &1.
TEST(Vendor, AlteraPinNamesInVtx) {
    ScratchDir d;
    WriteFile(d / "alt.edf",
              "(edif alt (edifVersion 2 0 0) (edifLevel 0)\n"
              "(library ALTERA (edifLevel 0) (technology (numberDefinition))\n"
              " (cell LUT (cellType GENERIC) (view v (viewType NETLIST)\n"
              "  (interface (port &1 (direction OUTPUT)) (port &5 (direction INPUT)) (port &200 (direction INPUT)))))\n"
              " (cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
              "  (interface (port i (direction INPUT)) (port o (direction OUTPUT)))\n"
              "  (contents (instance u (viewRef v (cellRef LUT)))\n"
              "   (net N_17 (joined (portRef i) (portRef &5 (instanceRef u)) (portRef &200 (instanceRef u))))\n"
              "   (net o (joined (portRef o) (portRef &1 (instanceRef u))))))))\n"
              "(design alt (cellRef top (libraryRef ALTERA))))\n");
    ASSERT_EQ(Convert({"-a", (d / "alt.edf").string()}), 0);
    std::string vtx = ReadFile(d / "alt.VTX");
    // Both inputs hang on net N_17, so they share one list, in the order of their portRefs.
    EXPECT_TRUE(Contains(vtx, " 1.\"A(5)\",  1.\"200\";\r\n")) << vtx;
    EXPECT_TRUE(Contains(vtx, " 1.\"Y\"")) << vtx;
}

// This is a printf format whose only conversion is the program name, so a literal percent sign
// added here would have to be doubled. Instance ff leaves CE, RST and SET unconnected on purpose,
// since the test of the defaults needs open inputs.
const char kXilinx[] =
    "(edif xil (edifVersion 2 0 0) (edifLevel 0)\n"
    "(status (written (timestamp 2000 1 1 0 0 0) (program \"%s\" (version \"F.28\"))))\n"
    "(external SIMPRIMS (edifLevel 0) (technology (numberDefinition))\n"
    " (cell X_FF (cellType GENERIC) (view v (viewType NETLIST)\n"
    "  (interface (port CLK (direction INPUT)) (port I (direction INPUT)) (port CE (direction INPUT))\n"
    "   (port RST (direction INPUT)) (port SET (direction INPUT)) (port O (direction OUTPUT))))))\n"
    "(library XILINX (edifLevel 0) (technology (numberDefinition))\n"
    " (cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
    "  (interface (port c (direction INPUT)) (port d (direction INPUT)) (port q (direction OUTPUT)))\n"
    "  (contents (instance ff (viewRef v (cellRef X_FF (libraryRef SIMPRIMS)))\n"
    "    (portInstance CLK (property TSETUP (integer 120)) (property del (integer 3)) (property foo (integer 1)))\n"
    "    (property TCKO (integer 450)) (property LOC (string \"SLICE_X1Y1\")))\n"
    "   (net c (joined (portRef c) (portRef CLK (instanceRef ff))))\n"
    "   (net d (joined (portRef d) (portRef I (instanceRef ff))))\n"
    "   (net q (joined (portRef q) (portRef O (instanceRef ff))))))))\n"
    "(design xil (cellRef top (libraryRef XILINX))))\n";

std::string XilinxEdif(const char* program) {
    // The template and a short program name fit with room to spare. snprintf cuts longer text at
    // 4095 characters without an error, which would leave the EDIF unbalanced.
    char buf[4096];
    std::snprintf(buf, sizeof buf, kXilinx, program);
    return buf;
}

TEST(Vendor, XilinxNgd2EdifTimingGenerics) {
    ScratchDir d;
    WriteFile(d / "xil.edf", XilinxEdif("Xilinx NGD2EDIF 3.1"));
    // The mapping file is named without a folder. The log check below expects it to be resolved to
    // the full path in the scratch folder, where map.ini lies too.
    WriteFile(d / "map.ini", "[$GENERAL$]\nedif2sdf_mapfile=timing.ini\n");
    // tsetup_clk takes TSETUP from pin CLK, which is 120. tcko has two items: the first counts by
    // its first name, so it gives 450 and not 450 + 120 = 570, and MISSING has no property and
    // gives 0.
    WriteFile(d / "timing.ini", "[X_FF]\ntsetup_clk=CLK.TSETUP\ntcko=TCKO + CLK.TSETUP, MISSING\n");
    // Joining an empty name adds a trailing separator, so the last argument reads as a folder. The
    // .elb file is named after the cell top, the log after the input file.
    ASSERT_EQ(Convert({"-e", (d / "xil.edf").string(), (d / "map.ini").string(), (d / "").string()}), 0);
    std::string elb = ReadFile(d / "top.elb");
    std::string log = ReadFile(d / "xil.log");
    // Timing generics in name order, each item by its first name.
    EXPECT_TRUE(Contains(elb, "((tcko) (_std_time ps 450 450 450) (_std_time ps 0 0 0))")) << elb;
    EXPECT_TRUE(Contains(elb, "((tsetup_clk) (_std_time ps 120 120 120))")) << elb;
    // Timing mode keeps every property.
    EXPECT_TRUE(Contains(elb, "((LOC) (_string \\X\"SLICE_X1Y1\"\\))")) << elb;
    // Property foo on pin CLK is used by no line of timing.ini, so it is reported under pin and
    // property name.
    EXPECT_TRUE(Contains(log, "Missing time property 'CLK.foo' in mapping file")) << log;
    EXPECT_TRUE(Contains(log, "USER_edif2sdf_mapfile=" + (d / "timing.ini").string())) << log;
    // Unconnected inputs of SIMPRIM cells take their defaults.
    EXPECT_TRUE(Contains(elb, "((CE) (_string \\\"1\"\\))")) << elb;
    // With CE at 1 and both RST and SET at 0, the open inputs leave the flip-flop enabled and
    // neither reset nor set.
    EXPECT_TRUE(Contains(elb, "((RST) (_string \\\"0\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "((SET) (_string \\\"0\"\\))")) << elb;
    EXPECT_TRUE(Contains(elb, "(_instantiation ff 0 7 (_entity SIMPRIMS X_FF)")) << elb;
}

TEST(Vendor, OtherNgd2EdifProgramsHaveNoTimingMode) {
    ScratchDir d;
    WriteFile(d / "xil.edf", XilinxEdif("NGD2EDIF"));
    WriteFile(d / "map.ini", "[$GENERAL$]\nedif2sdf_mapfile=timing.ini\n");
    WriteFile(d / "timing.ini", "[X_FF]\ntcko=TCKO\n");
    ASSERT_EQ(Convert({"-c", (d / "xil.edf").string(), (d / "map.ini").string()}), 0);
    std::string vtx = ReadFile(d / "xil.VTX");
    // LOC is filtered out without the timing mode; the vendor rule keeps "del" only.
    EXPECT_FALSE(Contains(vtx, "LOC")) << vtx;
    // The second conversion reads the same input for the other output format, because the timing
    // generics would show up in the .elb text.
    ASSERT_EQ(Convert({"-e", (d / "xil.edf").string(), (d / "map.ini").string(), (d / "").string()}), 0);
    EXPECT_FALSE(Contains(ReadFile(d / "top.elb"), "_std_time"));
}

}  // namespace
