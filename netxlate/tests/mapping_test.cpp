// Mapping file: general settings, include text, library, export and port
// maps, and where the files it names are looked for.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Runs only the reading of the general settings, without a conversion. A fatal error is kept in
// fatal, which stays empty on success, so a test can check either outcome. The default EDIF path
// need not exist: it is there for the names derived from it.
struct Settings {
    nx::Run run;
    std::string log, fatal;
    Settings(const fs::path& map, const std::string& edif = "/x/net.edf") {
        run.capture = &log;
        run.s.args = {"netxlate", "-v", edif, map.string()};
        run.s.edifArg = edif;
        run.s.edifFolder = nx::FolderPart(edif);
        run.s.mapFile = map.string();
        run.s.haveMap = true;
        try {
            nx::ReadGeneralSettings(run);
        } catch (const nx::FatalError& e) {
            fatal = e.what();
        }
    }
};

// The lines are taken from line1 upwards until a number is missing: with line1 and line3 only the
// first is used, and with line2 alone nothing is. Section and key names match in any case, and
// each line taken gets a line break.
TEST(Mapping, IncludeText) {
    ScratchDir d;
    struct Case {
        std::string ini;
        std::string want;
    } cases[] = {
        {"[$INCLUDE$]\nline1=library ieee;\nline2=use ieee.std_logic_1164.all;\n",
         "library ieee;\nuse ieee.std_logic_1164.all;\n"},
        {"[$include$]\nLINE1=a\nline3=c\n", "a\n"},
        {"[$INCLUDE$]\nline2=b\n", ""},
        {"[$GENERAL$]\nINIT=0\n", ""},
    };
    for (const auto& c : cases) {
        WriteFile(d / "m.ini", c.ini);
        Settings s(d / "m.ini");
        EXPECT_EQ(s.fatal, "");
        EXPECT_EQ(s.run.s.include, c.want) << c.ini;
    }
    std::string all = "[$INCLUDE$]\n", want;
    // Numbering stops at line99, so line100 is written to the file but not expected in the text.
    for (int i = 1; i <= 100; ++i) {
        all += "line" + std::to_string(i) + "=-- " + std::to_string(i) + "\n";
        if (i <= 99) want += "-- " + std::to_string(i) + "\n";
    }
    WriteFile(d / "m.ini", all);
    EXPECT_EQ(Settings(d / "m.ini").run.s.include, want);
}

TEST(Mapping, OverlongIncludeTextIsAnError) {
    ScratchDir d;
    std::string ini = "[$INCLUDE$]\n";
    // With its line break each line counts 901 characters: eleven make 9911 and the twelfth brings
    // the text to 10812. The message has to name line12, where the text grows too long.
    for (int i = 1; i <= 20; ++i) ini += "line" + std::to_string(i) + "=" + std::string(900, 'x') + "\n";
    WriteFile(d / "m.ini", ini);
    Settings s(d / "m.ini");
    EXPECT_TRUE(Contains(s.fatal, "include text")) << s.fatal;
    EXPECT_TRUE(Contains(s.fatal, "line12")) << s.fatal;
    WriteFile(d / "n.edf", "(edif n)");
    // The same error has to end a whole run with exit code 1, before any VHDL file is left behind.
    EXPECT_EQ(Convert({"-v", (d / "n.edf").string(), (d / "m.ini").string()}), 1);
    EXPECT_FALSE(fs::exists(d / "n.vhd"));
}

TEST(Mapping, GeneralSettings) {
    ScratchDir d;
    WriteFile(d / "m.ini",
              "[$GENERAL$]\nINIT=0\nPREFIX=G_\nSTRUCTURE=rtl\nworklib=mylib\nelbversion=V30\nuser_names=No\n");
    Settings s(d / "m.ini");
    EXPECT_EQ(s.run.s.init, "0");
    EXPECT_EQ(s.run.s.prefix, "G_");
    EXPECT_EQ(s.run.s.arch, "rtl");
    EXPECT_EQ(s.run.s.worklib, "mylib");
    EXPECT_EQ(s.run.s.elbVersion, "V30");
    EXPECT_FALSE(s.run.s.userNames);
    // Without a LOGFILE entry the log takes the folder and the stem of the EDIF file, here
    // /x/net.edf.
    EXPECT_EQ(s.run.s.logName, "/x/net.log");
    // haveMap is set although this file does not exist, so what is read here are the defaults.
    Settings none(d / "absent.ini");
    EXPECT_EQ(none.run.s.arch, "STRUCTURE");
    EXPECT_EQ(none.run.s.worklib, ".");
    EXPECT_EQ(none.run.s.elbVersion, "V23");
    EXPECT_TRUE(none.run.s.userNames);
}

// Relative names are resolved against the folder of the mapping file, here proj, and not against
// the EDIF file's folder /x.
TEST(Mapping, FilesNamedInTheMappingFileStayBesideIt) {
    ScratchDir d;
    fs::create_directory(d / "proj");
    fs::path map = d / "proj/map.ini";
    WriteFile(map, "[$GENERAL$]\nedif2sdf_mapfile=timing.ini\nLOGFILE=logs/run.log\n");
    Settings s(map);
    EXPECT_EQ(s.fatal, "");
    EXPECT_EQ(s.run.s.timingMap, (d / "proj/timing.ini").string());
    EXPECT_EQ(s.run.s.logName, (d / "proj/logs/run.log").string());

    // What counts is where the path ends: a/../../outside.log goes down one folder and up two, so
    // it leaves proj although it does not start with two dots. A backslash separates folders just
    // as a slash does.
    for (const char* bad : {"LOGFILE=../outside.log", "LOGFILE=a/../../outside.log", "edif2sdf_mapfile=..\\t.ini"}) {
        WriteFile(map, std::string("[$GENERAL$]\n") + bad + "\n");
        Settings b(map);
        EXPECT_TRUE(Contains(b.fatal, "leaves the folder of the mapping file")) << bad << ": " << b.fatal;
    }
    // An absolute path is what the user plainly asked for.
    WriteFile(map, "[$GENERAL$]\nLOGFILE=" + (d / "abs.log").string() + "\n");
    // abs.log lies one folder above proj, a place that a relative name is refused.
    EXPECT_EQ(Settings(map).run.s.logName, (d / "abs.log").string());
}

// BUF is a leaf without contents, used twice: as b inside mid and as b1 directly in top. mid has
// contents and is used as m1. The input of BUF has the identifier D_0 and the display name D(0),
// so a port map could address it by either.
const char kMapped[] =
    "(edif m (edifVersion 2 0 0) (edifLevel 0)\n"
    " (library L (edifLevel 0) (technology (numberDefinition))\n"
    "  (cell BUF (cellType GENERIC) (view v (viewType NETLIST)\n"
    "   (interface (port (rename D_0 \"D(0)\") (direction INPUT)) (port Q (direction OUTPUT)))))\n"
    "  (cell mid (cellType GENERIC) (view v (viewType NETLIST)\n"
    "   (interface (port a (direction INPUT)) (port y (direction OUTPUT)))\n"
    "   (contents (instance b (viewRef v (cellRef BUF)))\n"
    "    (net a (joined (portRef a) (portRef D_0 (instanceRef b))))\n"
    "    (net y (joined (portRef y) (portRef Q (instanceRef b)))))))\n"
    "  (cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
    "   (interface (port a (direction INPUT)) (port y (direction OUTPUT)))\n"
    "   (contents (instance m1 (viewRef v (cellRef mid))) (instance b1 (viewRef v (cellRef BUF)))\n"
    "    (net a (joined (portRef a) (portRef a (instanceRef m1)) (portRef D_0 (instanceRef b1))))\n"
    "    (net y (joined (portRef y) (portRef y (instanceRef m1))))))))\n"
    " (design top (cellRef top (libraryRef L))))\n";

TEST(Mapping, PortMapsExportListAndLibraryMap) {
    ScratchDir d;
    WriteFile(d / "m.edf", kMapped);
    // The [BUF] section gives both names of the same port, and the entry for the display name D(0)
    // has to win over the one for D_0. The [mid] entry has to stay without effect, since mid has
    // contents.
    WriteFile(d / "m.ini", "[$LIBMAP$]\nL=work2\n[$EXPORT$]\nmid=no\n[BUF]\nD(0)=I\nD_0=wrong\n[mid]\na=renamed\n");
    ASSERT_EQ(Convert({"-v", (d / "m.edf").string(), (d / "m.ini").string()}), 0);
    std::string log = ReadFile(d / "m.log");
    EXPECT_TRUE(Contains(log, "Library:'L' mapped -> 'work2'")) << log;
    EXPECT_TRUE(Contains(log, "PM:'BUF.D(0)'  mapped ->  'BUF.I'")) << log;
    EXPECT_FALSE(Contains(log, "PM:'mid.")) << log;  // composite cells keep their ports
    std::string vhd = ReadFile(d / "m.vhd");
    EXPECT_TRUE(Contains(vhd, "port map (I => a")) << vhd;
    EXPECT_FALSE(Contains(vhd, "m1 : mid")) << vhd;      // not exported: the instance is left out
    EXPECT_TRUE(Contains(vhd, "entity mid is")) << vhd;  // the cell itself is still written

    // The same files are written again with only the export entry turned round, which ties the
    // missing m1 above to mid=no.
    WriteFile(d / "m.ini", "[$EXPORT$]\nmid=yes\n");
    ASSERT_EQ(Convert({"-v", (d / "m.edf").string(), (d / "m.ini").string()}), 0);
    EXPECT_TRUE(Contains(ReadFile(d / "m.vhd"), "m1 : mid")) << ReadFile(d / "m.vhd");
}

}  // namespace
