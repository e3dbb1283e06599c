// Every program of the build (bin/ programs and benchmarks alike) keeps one
// command-line convention: --help prints the usage on standard output with
// status 0, --version one line "<name> (hdlworks) <version>" the same way; an unknown option prints the reason and the usage on standard
// error with status 2; a missing input file is named on standard error with
// status 1 and leaves nothing but what the program's row allows.  The rows
// come from <build>/programs.tsv, written by CMake (cmake/Common.cmake).
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One row of the table. LoadTable fills it by position, so the order of the fields must stay that
// of the tab-separated cells.
struct Program {
    std::string name;
    std::string path;
    std::vector<std::string> missingFileArgs;  // "@MISSING@" is the missing file
    std::vector<std::string> leaves;           // files a failed run may leave beside it
};

// Splits a cell into its items at the byte 0x1f. An empty cell gives an empty list, and a
// separator at the very end adds no empty item, since getline finds nothing after it.
std::vector<std::string> SplitUnits(const std::string& field) {
    std::vector<std::string> out;
    if (field.empty()) return out;
    std::string item;
    std::istringstream in(field);
    while (std::getline(in, item, '\x1f')) out.push_back(item);
    return out;
}

std::vector<Program> LoadTable() {
    std::vector<Program> rows;
    std::ifstream in(fs::path(HDL_BINARY_ROOT) / "programs.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream cells(line);
        while (std::getline(cells, cell, '\t')) f.push_back(cell);
        // getline yields no cell after a trailing tab, so a row whose last columns are empty comes
        // out short; padding to four cells keeps the indexing below within the vector. Cells
        // beyond the fourth are dropped.
        f.resize(4);
        rows.push_back({f[0], f[1], SplitUnits(f[2]), SplitUnits(f[3])});
    }
    return rows;
}

// The file is read on the first call and the rows are then shared by the test generators and
// ListsTheProgramsOfTheBuild.
const std::vector<Program>& Table() {
    static const std::vector<Program> rows = LoadTable();
    return rows;
}

// A program whose third cell is empty takes no part in the missing-file test.
std::vector<Program> WithMissingFileRow() {
    std::vector<Program> out;
    for (const Program& p : Table())
        if (!p.missingFileArgs.empty()) out.push_back(p);
    return out;
}

// GoogleTest accepts letters, digits and underscores in a case name, so opcoder-asm becomes
// opcoder_asm. Two programs whose names differ in punctuation alone would get the same case name,
// which GoogleTest rejects.
std::string CaseName(const ::testing::TestParamInfo<Program>& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// Text without a newline is returned whole, because substr takes npos as "to the end".
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class Programs : public ::testing::TestWithParam<Program> {};
class ProgramsMissingFile : public ::testing::TestWithParam<Program> {};

// An unreadable or empty table would leave the parameterised suites without cases and nothing to
// fail; the fixed names looked up here turn that into a failure.
TEST(ProgramTable, ListsTheProgramsOfTheBuild) {
    std::set<std::string> names;
    for (const Program& p : Table()) {
        names.insert(p.name);
        EXPECT_TRUE(fs::exists(p.path)) << p.name << ": " << p.path;
    }
    for (const char* want : {"netxlate", "opcoder-asm", "tracetape_dump", "wvdoc"})
        EXPECT_TRUE(names.count(want)) << want << " is missing from programs.tsv";
}

TEST_P(Programs, HelpGoesToStdoutWithStatus0) {
    testsupport::ScratchDir dir;
    const auto r = testsupport::Run({GetParam().path, "--help"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "--help wrote a file";
}

TEST_P(Programs, VersionGoesToStdoutWithStatus0) {
    testsupport::ScratchDir dir;
    const auto r = testsupport::Run({GetParam().path, "--version"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" (hdlworks) "), std::string::npos) << r.out;
    // Counting newlines checks two things: there is no second line, and the one line is
    // terminated.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "--version wrote a file";
}

TEST_P(Programs, UnknownOptionIsRefusedWithUsageOnStderrAndStatus2) {
    testsupport::ScratchDir dir;
    // The usage is not spelled out here: the first line of the program's own help is what the
    // refusal must repeat on standard error.
    const auto help = testsupport::Run({GetParam().path, "--help"}, dir.path());
    const auto r = testsupport::Run({GetParam().path, "--no-such-option", "x"}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(FirstLine(help.out)), std::string::npos) << "no usage in:\n" << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a refused command line wrote a file";
}

TEST_P(ProgramsMissingFile, IsNamedOnStderrWithStatus1) {
    const Program& p = GetParam();
    testsupport::ScratchDir dir;
    // The scratch folder starts empty and nothing creates this file, so the path is sure to be
    // absent while its folder exists.
    const fs::path missing = dir / "missing.in";
    std::vector<std::string> argv{p.path};
    for (const std::string& a : p.missingFileArgs) argv.push_back(a == "@MISSING@" ? missing.string() : a);
    const auto r = testsupport::Run(argv, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(missing.string()), std::string::npos) << r.err;
    // Entries are compared by bare file name, at the top level of the scratch folder; a subfolder
    // left behind counts as an entry too.
    const std::set<std::string> allowed(p.leaves.begin(), p.leaves.end());
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(allowed.count(e.path().filename().string())) << "left behind: " << e.path().filename();
}

INSTANTIATE_TEST_SUITE_P(All, Programs, ::testing::ValuesIn(Table()), CaseName);
INSTANTIATE_TEST_SUITE_P(All, ProgramsMissingFile, ::testing::ValuesIn(WithMissingFileRow()), CaseName);

}  // namespace
