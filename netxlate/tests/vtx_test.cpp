// .VTX netlists.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// top holds six instances of G, one each of sub and sub2, and a net c that leaves s unconnected. G
// has no contents section while sub and sub2 have one, and the records expected below differ on
// that. sub brings the array port and the INIT property.
const char kNet[] =
    "(edif net7 (edifVersion 2 0 0) (edifLevel 0)\n"
    "(library L (edifLevel 0) (technology (numberDefinition))\n"
    " (cell G (cellType GENERIC) (view v (viewType NETLIST) (interface (port I (direction INPUT)))))\n"
    " (cell sub (cellType GENERIC) (view v (viewType NETLIST) (interface (port (array A 4) (direction INPUT)))\n"
    "  (contents (instance g (viewRef v (cellRef G)) (property INIT (string \"2#01#\")))\n"
    "   (net n (joined (portRef (member A 0)) (portRef I (instanceRef g)))))))\n"
    " (cell sub2 (cellType GENERIC) (view v (viewType NETLIST) (interface (port x (direction INPUT)))\n"
    "  (contents (net x (joined (portRef x))))))\n"
    " (cell top (cellType GENERIC) (view v (viewType NETLIST) (interface (port c (direction INPUT)))\n"
    "  (contents (instance g1 (viewRef v (cellRef G))) (instance g2 (viewRef v (cellRef G)))\n"
    "   (instance g3 (viewRef v (cellRef G))) (instance g4 (viewRef v (cellRef G)))\n"
    "   (instance g5 (viewRef v (cellRef G))) (instance g6 (viewRef v (cellRef G)))\n"
    "   (instance s (viewRef v (cellRef sub))) (instance t (viewRef v (cellRef sub2)))\n"
    "   (net c (joined (portRef c) (portRef I (instanceRef g1)) (portRef I (instanceRef g2))\n"
    "    (portRef I (instanceRef g3)) (portRef I (instanceRef g4)) (portRef I (instanceRef g5))\n"
    "    (portRef I (instanceRef g6)) (portRef x (instanceRef t))))))))\n"
    "(design net7 (cellRef top (libraryRef L))))\n";

TEST(Vtx, FilesRecordsAndLineBreaks) {
    ScratchDir d;
    WriteFile(d / "net7.edf", kNet);
    ASSERT_EQ(Convert({"-c", (d / "net7.edf").string()}), 0);
    // The design cell takes the EDIF file's name, the others their own.
    EXPECT_TRUE(fs::exists(d / "net7.VTX"));
    EXPECT_TRUE(fs::exists(d / "sub.VTX"));
    EXPECT_TRUE(fs::exists(d / "sub2.VTX"));
    std::string top = ReadFile(d / "net7.VTX");
    EXPECT_TRUE(Contains(top, " 1, \"g1\", ,1, C;\r\n")) << top;
    // An instance of sub, which has contents of its own, ends in N, where the content-less G above
    // ends in C.
    EXPECT_TRUE(Contains(top, " 7, \"s\", ,2, N;\r\n")) << top;
    EXPECT_TRUE(Contains(top, "#Qnty 9, 2, 1, 3, 0, 1;\r\n")) << top;
    // The eight instances take numbers 1 to 8, so port c is 9 and opens the node as 9.0. The line
    // breaks after six entries, and 7 is missing because no net joins s.
    EXPECT_TRUE(
        Contains(top, "#Node\r\n 9.0,  1.\"I\",  2.\"I\",  3.\"I\",  4.\"I\",  5.\"I\",  \r\n 6.\"I\",  8.\"x\";\r\n"))
        << top;
    std::string sub = ReadFile(d / "sub.VTX");
    EXPECT_TRUE(
        Contains(sub, " 2, \"A<3>\", I, 1;\r\n 3, \"A<2>\", I, 1;\r\n 4, \"A<1>\", I, 1;\r\n 5, \"A<0>\", I, 1;\r\n"))
        << sub;
    EXPECT_TRUE(Contains(sub, " 1, \"g\", ,1, C, INIT=\\B\"01\"\\;\r\n")) << sub;
    // The portRef to (member A 0) comes out as 2.0: member 0 is the first bit written, A<3>, whose
    // record is number 2.
    EXPECT_TRUE(Contains(sub, " 2.0,  1.\"I\";")) << sub;

    // The second run writes sub.VTX again in the same folder; with -a the INIT property is gone
    // from the record.
    ASSERT_EQ(Convert({"-a", (d / "net7.edf").string()}), 0);
    EXPECT_TRUE(Contains(ReadFile(d / "sub.VTX"), " 1, \"g\", ,1, C;\r\n"));
}

}  // namespace
