// Export Waveforms: ".SBW" writes the document itself, other types go
// through the testbench generator with TEMPLATE.E (the data folder's first);
// the refusals and what the "Range:" list maps to; the VHDL process drives
// ghdl to the waveform's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/shell/export.h"
#include "tracepad/shell/listform.h"
#include "tracepad/vcd.h"

using namespace tpad;

namespace {

namespace fs = std::filesystem;

// Times are in picoseconds, one row each, with a bit, a four-bit vector and an integer that also
// goes negative, so that each kind of value passes through the exports. In the last row only clk
// changes.
const char* const kWave =
    "ps delta top/clk top/v top/n\n"
    "0 +0 0 0000 0\n"
    "5000 +0 1 0001 3\n"
    "10000 +0 0 0011 -2\n"
    "15000 +0 1 1010 7\n"
    "20000 +0 0 1010 7\n";

// A host whose installation folder holds the data folder.
struct Host : IDocHost {
    // Left for a test to set, even after the document has been opened, since the document reaches
    // it through InstallDir.
    std::string install;
    std::string InstallDir() override { return install; }
};

// Each test starts from the same document: the list text is converted to a stream file, and that
// file is opened. The exports write into the same scratch folder.
class Export : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(dir / "wave.lst", kWave);
        std::string error;
        ASSERT_TRUE(ConvertListFile((dir / "wave.lst").string(), (dir / "wave.evs").string(), error)) << error;
        ASSERT_TRUE(doc.OnOpenDocument((dir / "wave.evs").string(), &error)) << error;
        doc.ShowTopLevelRows();
    }
    // The extension of the file name selects the kind of export, and entry is the position in the
    // range list, not the filter code. The template folder is the one in the source tree.
    ExportRequest Request(const std::string& file, int entry) {
        ExportRequest r;
        r.path = (dir / file).string();
        r.entry = entry;
        r.templateFolder = testsupport::SourcePath("benchmaker/templates").string();
        return r;
    }
    testsupport::ScratchDir dir;
    // The host must be declared before the document, which takes its address on construction and
    // is destroyed first.
    Host host;
    KDoc doc{&host};
};

TEST_F(Export, RangeListAndFileTypes) {
    // Sorted entries, each with its filter code.
    EXPECT_STREQ(kExportRanges[0], "All input ports");
    EXPECT_STREQ(kExportRanges[kExportSelected], "Selected signals");
    // Entry 0 maps to filter 3, entry 1 to 2, entry 2 to 0 and entry 3 to 1. A new range needs a
    // value here as well, because the loop runs over kExportRangeCount.
    const int filters[] = {3, 2, 0, 1};
    for (int i = 0; i < kExportRangeCount; ++i) EXPECT_EQ(ExportFilterOf(i), filters[i]) << i;
    EXPECT_EQ(ExportEntryForType(1, 2), 0) << ".VHS: All input ports";
    EXPECT_EQ(ExportEntryForType(2, 0), 1) << ".VEC: All ports";
    // Each name ends with a newline, including the last.
    EXPECT_EQ(ExportEntryForType(0, 2), 2);
    // Read-only copies are no export's.
    EXPECT_EQ(ExportSignalList(doc, {doc.FindSignal("top/clk"), doc.FindSignal("top/v")}), "top/clk\ntop/v\n");
}

TEST_F(Export, SbwIsTheDocumentItself) {
    std::string message;
    ASSERT_EQ(ExportWaveform(doc, Request("copy.SBW", 0), message), ExportResult::kDone) << message;
    KDoc back;
    std::string error;
    ASSERT_TRUE(back.OnOpenDocument((dir / "copy.SBW").string(), &error)) << error;
    std::string a, b;
    // Times 0 and 5000 fall on rows of the list, 12000 and 19000 between rows, so held values are
    // compared as well as changes.
    for (int64_t t : {0, 5000, 12000, 19000}) {
        ASSERT_TRUE(ValueTextAt(&back, back.FindSignal("top/v"), t, a));
        ASSERT_TRUE(ValueTextAt(&doc, doc.FindSignal("top/v"), t, b));
        EXPECT_EQ(a, b) << t;
    }
    // Lower case goes to the generator, which has no TEMPLATE.sbw.
    EXPECT_EQ(ExportWaveform(doc, Request("copy.sbw", 2), message), ExportResult::kFailed);
    // The message names the template with the extension exactly as typed, which shows that the
    // upper-case test for ".SBW" did not match.
    EXPECT_NE(message.find("TEMPLATE.sbw"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(dir / "copy.sbw"));
}

// An empty selection has its own result code, while a range that matches no signal is an ordinary
// failure. The failed export leaves no file behind.
TEST_F(Export, RefusalsComeBackWithTheirMessages) {
    std::string message;
    EXPECT_EQ(ExportWaveform(doc, Request("x.VHS", kExportSelected), message), ExportResult::kNoSelection);
    EXPECT_EQ(message, "There are no signals selected");
    // The waveform's signals are no ports: "All input ports" finds none.
    EXPECT_EQ(ExportWaveform(doc, Request("x.VHS", 0), message), ExportResult::kFailed);
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(fs::exists(dir / "x.VHS"));
}

TEST_F(Export, VectorsAndTheDataFoldersTemplate) {
    std::string message;
    ASSERT_EQ(ExportWaveform(doc, Request("w.VEC", 2), message), ExportResult::kDone) << message;
    const std::string vec = testsupport::ReadFile(dir / "w.VEC");
    // The scope "top/" is dropped from the names. The rows checked below carry the time in the
    // document's unit, followed by the values in signal order.
    EXPECT_NE(vec.find("#   clk : std_logic\n"), std::string::npos) << vec;
    EXPECT_NE(vec.find("\n5000 1 0001 3\n"), std::string::npos) << vec;
    EXPECT_NE(vec.find("\n15000 1 1010 7\n"), std::string::npos) << vec;
    // A template in the data folder comes first, its extension as typed.
    host.install = (dir / "install").string();
    fs::create_directories(dir / "install" / "DAT");
    testsupport::WriteFile(dir / "install" / "DAT" / "TEMPLATE.vec", "mine\n");
    ASSERT_EQ(ExportWaveform(doc, Request("m.vec", 2), message), ExportResult::kDone) << message;
    // The template contains nothing to expand, so its text comes out unchanged, and this proves
    // which folder it was taken from.
    EXPECT_EQ(testsupport::ReadFile(dir / "m.vec"), "mine\n");
}

// The VHDL process, put into an architecture with the declarations it lists,
// drives ghdl's signals to the waveform's values.
TEST_F(Export, VhdlProcessDrivesGhdlToTheWaveform) {
    HDL_REQUIRE_TOOL("ghdl");
    std::string message;
    ASSERT_EQ(ExportWaveform(doc, Request("w.VHS", 2), message), ExportResult::kDone) << message;
    const std::string vhs = testsupport::ReadFile(dir / "w.VHS");
    std::string decls, body;
    std::istringstream in(vhs);
    for (std::string line; std::getline(in, line);) {
        // The generated file lists the declarations it needs as comments. Cutting four characters
        // from "--   signal v" leaves " signal v", which is valid VHDL; other comment lines are
        // dropped and the rest is the process. The two parts are kept apart because declarations
        // belong before "begin" and the process after it.
        if (line.rfind("--   signal ", 0) == 0)
            decls += line.substr(4) + "\n";
        else if (line.rfind("--", 0) != 0)
            body += line + "\n";
    }
    ASSERT_NE(decls.find("signal v : STD_LOGIC_VECTOR(3 downto 0);"), std::string::npos) << vhs;
    testsupport::WriteFile(dir / "tb.vhd", "library ieee;\nuse ieee.std_logic_1164.all;\nentity tb is\nend entity;\n"
                                           "architecture a of tb is\n" +
                                               decls + "begin\n" + body + "end architecture;\n");
    // Analysis, elaboration and run each need the result of the step before, so the first failure
    // stops the test. The run goes on to 30 ns, past the last change at 20000 ps.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"ghdl", "-a", "tb.vhd"}, {"ghdl", "-e", "tb"},
          {"ghdl", "-r", "tb", "--vcd=ghdl.vcd", "--stop-time=30ns"}}) {
        auto r = testsupport::Run(step, dir.path());
        ASSERT_EQ(r.exitCode, 0) << step[1] << ": " << r.err << r.out << "\n" << vhs;
    }
    std::string error;
    ASSERT_TRUE(ExportVcd(doc, (dir / "ours.vcd").string(), &error)) << error;
    // Both files go through the same reader with the same arguments, so the values are compared
    // and not the layout of two VCD writers.
    auto read = [&](const char* file) {
        auto v = testsupport::Run({"python3", testsupport::SourcePath("tracepad/model/tests/vcdread.py").string(),
                                   (dir / file).string(), "25000"});
        EXPECT_EQ(v.exitCode, 0) << v.err;
        return v.out;
    };
    const std::string ours = read("ours.vcd"), theirs = read("ghdl.vcd");
    // Checked first so that two outputs lacking the data cannot pass as equal.
    ASSERT_NE(ours.find("v 15000 1010"), std::string::npos) << ours;
    EXPECT_EQ(ours, theirs);
}

}  // namespace
