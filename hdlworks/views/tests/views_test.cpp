// The views plug-in in the desktop without a display: which files open,
// what the console says, and bad list files refused with the file named.
#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Runs the real program as a child process with just this plug-in loaded. The in-memory registry
// keeps one run's settings from reaching the next, and the files go last, after the options.
testsupport::CommandResult Hdlworks(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {HDLWORKS_PROGRAM, "--headless", "--no-plugin-folder", "--plugin", VIEWS_PLUGIN};
    argv.insert(argv.end(), files.begin(), files.end());
    testsupport::RunOptions o;
    o.environment = {"HDLWORKS_REGISTRY=:memory:"};
    return testsupport::Run(argv, o);
}

TEST(ViewsPlugin, OpensListFilesAndSources) {
    const auto list = testsupport::SourcePath("hdlworks/views/tests/data/counter.lst");
    const auto vhdl = testsupport::SourcePath("hdlworks/views/tests/data/counter.vhd");
    const auto verilog = testsupport::SourcePath("hdlworks/views/tests/data/counter.v");
    const auto r = Hdlworks({list.string(), vhdl.string(), verilog.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The count and the end time come from the line that ListDocument::OpenFile writes; for
    // sources only the path is checked.
    EXPECT_NE(r.err.find("counter.lst: 5 signals up to 100.000 ns"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Opened " + vhdl.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Opened " + verilog.string()), std::string::npos) << r.err;
}

TEST(ViewsPlugin, RefusesBadListFilesNamingThem) {
    testsupport::ScratchDir dir;
    // In the second case the header names one signal, a, while the row carries two values after
    // its time and delta.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"entity e is end;\n", "line 1: not a list file header"},
        {"ps delta a\n0 +0 1 2\n", "line 2: 2 values for 1 signals"},
        {"", "the file is empty"},
    };
    for (const Case& c : cases) {
        const auto file = dir / "bad.lst";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the program starts.
        std::ofstream(file) << c.text;
        const auto r = Hdlworks({file.string()});
        EXPECT_EQ(r.exitCode, 1) << c.text;
        EXPECT_NE(r.err.find(file.string() + ": " + c.message), std::string::npos) << r.err;
    }
    // A missing file must fail too, but only its name is checked, not the wording of the reason.
    const auto r = Hdlworks({(dir / "missing.vhd").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("missing.vhd"), std::string::npos) << r.err;
}

}  // namespace
