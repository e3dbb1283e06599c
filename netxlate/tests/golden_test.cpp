// Output files of every mode for a hand-written netlist with buses, renames,
// arrays, an external library and properties, compared with reviewed copies
// in data/golden/ (NETXLATE_UPDATE_GOLDEN=1 rewrites them).
#include <cstdlib>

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

std::string Normalize(std::string s, const std::string& dir) {
    for (size_t p; (p = s.find(dir)) != std::string::npos;) s.replace(p, dir.size(), "<dir>");
    ReplaceSpans(s, "(_time ", " 1 1)", "(_time 0.0");
    ReplaceSpans(s, "-- VHDL generated: ", "\n", "-- VHDL generated: <date>");
    return s;
}

void Compare(const fs::path& produced, const std::string& mode, const std::string& dir) {
    ASSERT_TRUE(fs::exists(produced)) << produced;
    std::string got = Normalize(ReadFile(produced), dir);
    fs::path golden = fs::path(DataPath("golden")) / mode / produced.filename();
    if (std::getenv("NETXLATE_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        WriteFile(golden, got);
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(got, ReadFile(golden)) << "differs from " << golden;
}

struct Mode {
    const char* option;
    const char* folder;
    std::vector<std::string> files;
};

TEST(Golden, MixedNetlistInEveryMode) {
    const Mode modes[] = {
        {"-v", "v", {"mixed.vhd"}},
        {"-e", "e", {"out/mixed.mod", "out/sub.elb", "out/sub.itf", "out/top.elb", "out/top.itf"}},
        {"-a", "a", {"mixed.VTX", "sub.VTX"}},
        {"-c", "c", {"mixed.VTX", "sub.VTX"}},
    };
    for (const Mode& m : modes) {
        ScratchDir d;
        fs::copy_file(DataPath("mixed.edf"), d / "mixed.edf");
        fs::copy_file(DataPath("mixed.ini"), d / "mixed.ini");
        fs::create_directory(d / "out");
        std::string dir = d.path().string();
        ASSERT_EQ(Convert({m.option, dir + "/mixed.edf", dir + "/mixed.ini", dir + "/out/"}), 0) << m.option;
        for (const std::string& f : m.files) Compare(d / f, m.folder, dir);
    }
}

}  // namespace
