// Every netlist NAME.edf in data/golden/ is converted in every mode, with
// NAME.ini as its mapping file (else the folder's map.ini, if there is one),
// and every file the run writes, the log included, is compared with its
// reviewed copy in data/golden/NAME/<mode>/.  A new case is a new netlist;
// HDL_UPDATE_GOLDEN=1 writes (and rewrites) the copies.
#include <map>

#include "nxtest.h"

namespace {

using nxtest::Convert;
using nxtest::DataPath;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Replaces the text from `start` up to (not including) the first `stop`
// behind it with `with`, everywhere.
void ReplaceSpans(std::string& s, const std::string& start, const std::string& stop, const std::string& with) {
    for (size_t p = 0; (p = s.find(start, p)) != std::string::npos;) {
        size_t e = s.find(stop, p + start.size());
        if (e == std::string::npos) break;
        s.replace(p, e - p, with);
        p += with.size();
    }
}

// The scratch folder and the time of the run are left out of the comparison.
std::string Normalize(std::string s, const std::string& dir) {
    for (size_t p; (p = s.find(dir)) != std::string::npos;) s.replace(p, dir.size(), "<dir>");
    ReplaceSpans(s, "(_time ", " 1 1)", "(_time 0.0");
    ReplaceSpans(s, "-- VHDL generated: ", "\n", "-- VHDL generated: <date>");
    return s;
}

struct GoldenMode {
    const char* option;
    const char* folder;
};
const GoldenMode kGoldenModes[] = {{"-v", "v"}, {"-e", "e"}, {"-a", "a"}, {"-c", "c"}};

// Converts one case in one mode and compares what the run wrote.
void CheckCase(const fs::path& edf, const fs::path& ini, const GoldenMode& m) {
    const std::string name = edf.stem().string();
    SCOPED_TRACE(name + " " + m.option);
    ScratchDir d;
    const std::string dir = d.path().string();
    fs::copy_file(edf, d / edf.filename());
    std::vector<std::string> args{m.option, dir + "/" + edf.filename().string(), ""};
    if (!ini.empty()) {
        fs::copy_file(ini, d / ini.filename());
        args[2] = dir + "/" + ini.filename().string();
    }
    fs::create_directory(d / "out");
    args.push_back(dir + "/out/");
    EXPECT_EQ(Convert(args), 0);
    std::map<std::string, fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) {
        if (!e.is_regular_file() || e.path() == d / edf.filename()) continue;
        if (!ini.empty() && e.path() == d / ini.filename()) continue;
        written.emplace(e.path().filename().string(), e.path());
    }
    const fs::path golden = edf.parent_path() / name / m.folder;
    for (const auto& [file, path] : written) testsupport::ExpectGolden(golden / file, Normalize(ReadFile(path), dir));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(golden, ec)) {
        if (written.count(e.path().filename().string())) continue;
        if (testsupport::UpdatingGoldens()) {
            fs::remove(e.path());
        } else {
            ADD_FAILURE() << "the run did not write " << e.path();
        }
    }
}

TEST(Golden, EveryNetlistInEveryMode) {
    const fs::path dir = DataPath("golden");
    const auto cases = testsupport::ListCases(dir, ".edf");
    ASSERT_FALSE(cases.empty()) << dir;
    for (const fs::path& edf : cases) {
        fs::path ini = dir / (edf.stem().string() + ".ini");
        if (!fs::exists(ini)) ini = fs::exists(dir / "map.ini") ? dir / "map.ini" : fs::path();
        for (const GoldenMode& m : kGoldenModes) CheckCase(edf, ini, m);
    }
}

}  // namespace

namespace {

using nxtest::Contains;

// Display names that hold the characters of each format's own syntax.
const char kOdd[] =
    "(edif odd (edifVersion 2 0 0) (edifLevel 0)\n"
    "(external X (edifLevel 0) (technology (numberDefinition))\n"
    " (cell INV (cellType GENERIC) (view v (viewType NETLIST)\n"
    "  (interface (port A (direction INPUT)) (port Y (direction OUTPUT))))))\n"
    "(library W (edifLevel 0) (technology (numberDefinition))\n"
    " (cell (rename c1 \"my cell\") (cellType GENERIC) (view v (viewType NETLIST)\n"
    "  (interface (port (rename p1 \"in;a=b\") (direction INPUT)) (port (rename p2 \"o\\\\x\") (direction OUTPUT)))\n"
    "  (contents (instance (rename u1 \"u 1\") (viewRef v (cellRef INV (libraryRef X))))\n"
    "   (net (rename n1 \"n%34%1\") (joined (portRef p1) (portRef A (instanceRef u1))))\n"
    "   (net n2 (joined (portRef p2) (portRef Y (instanceRef u1))))))))\n"
    "(design odd (cellRef c1 (libraryRef W))))\n";

TEST(Golden, NamesAreEscapedAsEachFormatAllows) {
    ScratchDir d;
    WriteFile(d / "odd.edf", kOdd);
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "odd.edf", "", dir}), 0);
    std::string itf = ReadFile(d / "my cell.itf");
    EXPECT_TRUE(Contains(itf, "E \\my cell\\ EDIF\r\n")) << itf;
    EXPECT_TRUE(Contains(itf, "P \\in;;a==b\\ _in Std_Logic\r\n")) << itf;
    EXPECT_TRUE(Contains(itf, "P \\o\\\\\\\\x\\ _out Std_Logic\r\n")) << itf;  // o\\x from the EDIF string
    std::string elb = ReadFile(d / "my cell.elb");
    EXPECT_TRUE(Contains(elb, "(_unit EDIF 1.0.2.44 (\\my cell\\ 0 7 (\\my cell\\ 0 7))")) << elb;
    EXPECT_TRUE(Contains(elb, "(_instantiation \\u 1\\ 0 7 (_entity X INV)")) << elb;
    EXPECT_TRUE(Contains(ReadFile(d / "odd.mod"), "\\my cell\\ \"my cell.elb\" \"my cell.itf\"\n"));

    ASSERT_EQ(Convert({"-a", dir + "odd.edf"}), 0);
    std::string vtx = ReadFile(d / "odd.VTX");
    EXPECT_TRUE(Contains(vtx, "\"n\"\"1\", L, 0;")) << vtx;
    EXPECT_TRUE(Contains(vtx, "\"u 1\", ,1, C;")) << vtx;

    ASSERT_EQ(Convert({"-v", dir + "odd.edf"}), 0);
    std::string vhd = ReadFile(d / "odd.vhd");
    EXPECT_TRUE(Contains(vhd, "entity \\my cell\\ is")) << vhd;
    EXPECT_TRUE(Contains(vhd, "\\o\\\\\\\\x\\ : out STD_LOGIC")) << vhd;
}

// Cell names that would name other files are never used as file names: each
// such cell is written under a safe name of its own, which the unit list and
// the log give, and nothing is written outside the output folder.
TEST(Golden, CellNamesThatCannotNameFilesGetSafeFileNames) {
    ScratchDir d;
    std::string text = kOdd;
    text.replace(text.find("(rename c1 \"my cell\")"), 21, "&x/../../evil");
    text.replace(text.find("(cellRef c1"), 11, "(cellRef &x/../../evil");
    // Three cells whose safe names meet: the one safe as it is keeps its name.
    const std::string leaf =
        " (cell {} (cellType GENERIC) (view v (viewType NETLIST) (interface (port i (direction INPUT)))\n"
        "  (contents (instance u (viewRef v (cellRef INV (libraryRef X)))))))\n";
    std::string more;
    for (const char* name : {"&a/b", "a_b", "&a\\b"}) more += fmt::format(fmt::runtime(leaf), name);
    text.insert(text.find(" (cell &x/"), more);
    WriteFile(d / "odd.edf", text);
    fs::create_directory(d / "out");
    std::string dir = d.path().string() + "/";
    ASSERT_EQ(Convert({"-e", dir + "odd.edf", "", dir + "out/"}), 0) << ReadFile(d / "out/odd.log");
    std::string list = ReadFile(d / "out/odd.mod");
    EXPECT_TRUE(Contains(list, "x/../../evil \"x_.._.._evil.elb\" \"x_.._.._evil.itf\"\n")) << list;
    EXPECT_TRUE(Contains(list, "a_b \"a_b.elb\" \"a_b.itf\"\n")) << list;
    EXPECT_TRUE(Contains(list, "a/b \"a_b_2.elb\" \"a_b_2.itf\"\n")) << list;
    EXPECT_TRUE(Contains(list, "\\a\\\\b\\ \"a_b_3.elb\" \"a_b_3.itf\"\n")) << list;
    for (const char* f : {"x_.._.._evil.elb", "a_b.itf", "a_b_2.elb", "a_b_3.itf"})
        EXPECT_TRUE(fs::exists(d / "out" / f)) << f;
    EXPECT_TRUE(Contains(ReadFile(d / "out/odd.log"), "Cell 'x/../../evil' is written to files named 'x_.._.._evil'"));
    EXPECT_FALSE(fs::exists(d.path().parent_path().parent_path() / "evil.elb"));
    EXPECT_FALSE(fs::exists(d.path().parent_path() / "evil.elb"));
}

}  // namespace
