// Golden outputs of the back end: for every case in data/golden (a Verilog
// file), the DAG dumps, ELB units, interface files and unit list it writes,
// with the messages it reports.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <algorithm>

#include "dagtest.h"

namespace {

namespace fs = std::filesystem;

class Golden : public ::testing::TestWithParam<fs::path> {};

TEST_P(Golden, OutputsMatch) {
    const fs::path input = GetParam();
    testsupport::ScratchDir dir;
    dagtest::Run r;
    try {
        r = dagtest::Compile(testsupport::ReadFile(input), dir.path(), true, input.filename().string());
    } catch (const hdlparse::ParseError& e) {
        FAIL() << e.text;
    }
    std::string all;
    for (const auto& m : r.messages) all += "message " + m.code + " " + m.text + "\n";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
        all += "==== " + f.filename().string() + "\n" + dagtest::Masked(testsupport::ReadFile(f)) + "\n";
    EXPECT_FALSE(r.exited);
    fs::path golden = input;
    golden.replace_extension(".golden");
    testsupport::ExpectGolden(golden, all);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden,
                         ::testing::ValuesIn(testsupport::ListCases(
                             testsupport::SourcePath("dagemit/tests/data/golden"), ".v")),
                         [](const auto& p) { return p.param.stem().string(); });

}  // namespace
