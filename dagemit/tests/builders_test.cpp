// The back end's rules one at a time: messages and the files they leave,
// the binary option, library modules, sensitivity lists, the command line.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>
#include <unistd.h>

#include "dagtest.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScratchDir;

// Runs small Verilog texts through the back end in a scratch folder and checks the messages and
// the exact text of the files left there. Most tests go through dagtest::Compile; two drive the
// generators directly, because they must change the parsed design before anything is written, and
// these call ResetRun first and CommitOutputs last. The final test starts the real executable and
// looks at exit codes, error output and files.
bool Has(const dagtest::Run& r, const std::string& code) {
    for (const auto& m : r.messages)
        if (m.code == code) return true;
    return false;
}

TEST(Builders, VersionText) { EXPECT_STREQ(dagemit_VERSION(), "v.1.015"); }

// Constructs that reach an internal error: the compilation ends with
// VCP9999 from the builders, and nothing is put in place.
TEST(Builders, InternalErrorsEndTheCompilation) {
    const char* cases[] = {
        "module m(input a, input b, output [1:0] y); assign y = {a, b}; endmodule\n",  // concatenation
        "module m(input a); wire w; always @(a) w = a; endmodule\n",                   // a net as register target
        "module m(input [3:0] a); reg [3:0] r; always @(a) r[1] = a[0]; endmodule\n",  // a select as target
        "module m; initial $display; endmodule\n",                                     // display without arguments
    };
    for (const char* text : cases) {
        ScratchDir dir;
        auto r = dagtest::Compile(text, dir.path(), false);
        EXPECT_TRUE(r.exited) << text;
        ASSERT_FALSE(r.messages.empty()) << text;
        // Only the last message is checked, since others may come before the one that ends the
        // compilation.
        EXPECT_EQ(r.messages.back().code, "VCP9999") << text;
        EXPECT_EQ(r.messages.back().text, "##expr##");
        EXPECT_EQ(r.messages.back().source, "daggen");
        // Outputs go into place only on commit, so a compilation that ends early must leave the
        // folder empty, even of files it had already started.
        EXPECT_TRUE(fs::is_empty(dir.path())) << text;
    }
}

TEST(Builders, AFileThatCannotBeMadeIsReportedAndTheOthersAreWritten) {
    ScratchDir dir;
    // A directory with the name of an output makes that output fail while the rest of the folder
    // stays writable.
    fs::create_directory(dir / "m.dag");  // in the way of the dump
    fs::create_directory(dir / "m.itf");  // and of the interface file
    auto r = dagtest::Compile("module m(input a, output y); assign y = a; endmodule\n", dir.path(), false);
    EXPECT_FALSE(r.exited);
    int vcp1000 = 0;
    for (const auto& m : r.messages) vcp1000 += m.code == "VCP1000";
    // One message for each blocked name. The unit itself is not blocked, so m.elb must still
    // appear.
    EXPECT_EQ(vcp1000, 2);
    EXPECT_TRUE(fs::exists(dir / "m.elb"));
    // No list line for a module whose interface file failed.
    EXPECT_EQ(ReadFile(dir / "units.mod"), "");
}

TEST(Builders, AWriteErrorIsReportedWhenTheFileEnds) {
    ScratchDir dir;
    // Writes to /dev/full fail for lack of space, but opening it works. The failure therefore
    // shows up when the buffered text is flushed at the end of each file, once for the dump and
    // once for the unit.
    fs::create_symlink("/dev/full", dir / "m.dag");
    fs::create_symlink("/dev/full", dir / "m.elb");
    auto r = dagtest::Compile("module m(input a, output y); assign y = a; endmodule\n", dir.path(), false);
    int vcp1011 = 0;
    for (const auto& m : r.messages) vcp1011 += m.code == "VCP1011";
    EXPECT_EQ(vcp1011, 2);
}

TEST(Builders, BinaryOptionDefersUnitsWithItems) {
    const char* text =
        "module a(input i, output o); assign o = i; endmodule\n"
        "module b(input i); endmodule\n";
    // Module a has an assign and module b has no items, so the option may change only a: b must
    // look the same in both passes.
    for (bool binary : {false, true}) {
        ScratchDir dir;
        auto r = dagtest::Compile(text, dir.path(), binary);
        EXPECT_TRUE(r.messages.empty());
        const std::string list = ReadFile(dir / "units.mod");
        const std::string elb = ReadFile(dir / "a.elb");
        if (binary) {
            EXPECT_EQ(list, "a \"a.elb\" \"a.itf\" \"a.bin\"\nb \"b.elb\" \"b.itf\"\n");
            // The single assign gives the process count 1. The _model record must come after the
            // object block and just before the parenthesis that closes the unit.
            EXPECT_NE(elb.find("\t(_model work a 1 -1)\n\n)"), std::string::npos) << elb;
        } else {
            EXPECT_EQ(list, "a \"a.elb\" \"a.itf\"\nb \"b.elb\" \"b.itf\"\n");
            EXPECT_EQ(elb.find("_model"), std::string::npos);
            // Without the option the unit ends right after the object block: tab, parenthesis, two
            // line ends and the closing parenthesis make the five characters compared.
            EXPECT_EQ(elb.substr(elb.size() - 5), "\t)\n\n)");
        }
        // A module with neither items nor ports: the bare object block.
        EXPECT_NE(ReadFile(dir / "b.elb").find(
                      "\t(_object\n\t\t(_port (_internal i ~extstd.standard.bit 0 2 (_architecture (_in ))))\n"
                      "\t\t(_type (_external ~extstd.standard.bit (std standard bit)))\n\t)\n\n)"),
                  std::string::npos);
        // A module without items gets no dump file, with or without the option.
        EXPECT_FALSE(fs::exists(dir / "b.dag"));
    }
}

TEST(Builders, LibraryModulesAreSkippedAndNamedByTheirLibrary) {
    ScratchDir dir;
    dagemit::ResetRun();
    hdlparse::Error::clear();
    auto design = hdlparse::ParseText(
        "module cell(input i, output o); endmodule\n"
        "module top(input a, output y); cell u(.i(a), .o(y)); endmodule\n");
    // Set by hand after parsing. It makes cell a library module, which is skipped as a unit but
    // still named by the instance in top.
    design->modules[0]->libraryName = "cells";
    ELBlibraryName = "work";
    // With no external library the instance names the module's own library, cells; with one set,
    // that name takes its place. The second pass writes the same files again, so each pass has to
    // finish and commit before the next begins.
    for (const char* external : {static_cast<const char*>(nullptr), "elsewhere"}) {
        ExternalLib = external;
        DAGGenGlobal::outDAGCode(design.get(), dir.path().c_str());
        ELBGenGlobal::outELBHierarchy(design.get(), dir.path().c_str(), "units.mod", 0);
        ELBGenGlobal::finishELB();
        std::string error;
        ASSERT_TRUE(dagemit::CommitOutputs(&error)) << error;
        EXPECT_FALSE(fs::exists(dir / "cell.elb"));
        EXPECT_FALSE(fs::exists(dir / "cell.itf"));
        EXPECT_EQ(ReadFile(dir / "units.mod"), "top \"top.elb\" \"top.itf\"\n");
        EXPECT_NE(ReadFile(dir / "top.elb").find(std::string("(_entity ") + (external ? external : "cells") + " cell)"),
                  std::string::npos);
    }
    // This is a global that the writer reads for every instance, so it is put back for the tests
    // that follow.
    ExternalLib = nullptr;
}

TEST(Builders, SourceFilesNestInTheSourceRecord) {
    ScratchDir dir;
    dagemit::ResetRun();
    auto design = hdlparse::ParseText("module m; endmodule\n");
    // Three names show the nesting, and the backslash in the second shows the doubling: b\c must
    // come out as b\\c between its delimiters.
    design->modules[0]->sourceFiles = {"a", "b\\c", "d"};
    ELBGenGlobal::outELBHierarchy(design.get(), dir.path().c_str(), "units.mod", 0);
    std::string error;
    ASSERT_TRUE(dagemit::CommitOutputs(&error)) << error;
    // Four parentheses close the record: one for each of the three nested files and one for
    // _source itself.
    EXPECT_NE(ReadFile(dir / "m.elb").find("\t(_source (\\a\\ (\\b\\\\c\\ (\\d\\))))\n"), std::string::npos);
}

TEST(Builders, SensitivityEntriesMerge) {
    struct Case {
        const char* body;
        const char* process;
    };
    // Numbers follow the declarations in the shared module text below: a is 0, b is 1, c is 2, y
    // is 3, v is 4 and y2 is 5. In the last case only the event control counts, so b is not listed
    // and y2 gives no _target.
    const Case cases[] = {
        // bit 2 of b, then b itself: one whole-object entry.
        {"assign y = b[2] & b;", "(_target(3))(_sensitivity(1))"},
        {"assign y = b & b[2];", "(_target(3))(_sensitivity(1))"},
        {"assign y = a & b[2];", "(_target(3))(_sensitivity(0)(1(2)))"},
        {"assign y = b[2] | b[2] | b[1];", "(_target(3))(_sensitivity(1(2))(1(1)))"},
        {"assign v = b[3:2] | b[0:1];", "(_target(4))(_sensitivity(1(d_3_2))(1(t_0_1)))"},
        {"assign y = b[a];", "(_target(3))(_sensitivity(1(index 0))(0))"},
        {"always @(posedge a) y2 = b;", "(_sensitivity(0))"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string text = std::string("module m(input a, input [3:0] b, input c, output y, output [1:0] v);\n"
                                             "  reg y2;\n  ") +
                                 c.body + "\nendmodule\n";
        auto r = dagtest::Compile(text, dir.path(), false);
        const std::string elb = ReadFile(dir / "m.elb");
        // The ")))" after the lists closes the inner _process, the _architecture and the line__
        // entry, so an extra list or reference at the end would make the match fail.
        EXPECT_NE(elb.find(std::string("(_process ") + c.process + ")))"), std::string::npos) << c.body << "\n"
                                                                                                  << elb;
    }
}

TEST(Builders, VectorTypesAreDeclaredOncePerFile) {
    ScratchDir dir;
    auto r = dagtest::Compile(
        "module a(input [7:0] x, input [7:0] y, input [0:3] z); endmodule\n"
        "module b(input [7:0] x); endmodule\n",
        dir.path(), false);
    const std::string a = ReadFile(dir / "a.elb");
    const std::string decl =
        "\t\t(_type (_internal ~bit_vector{0~_to~7}~ 0 1 (_array ~extstd.standard.bit ((_to (i 0) (i 7))))))\n";
    // Equal positions from both ends mean there is no second copy. If the record were absent both
    // would be npos, and the next check would catch that, as npos is larger than any position.
    EXPECT_EQ(a.find(decl), a.rfind(decl));
    EXPECT_LT(a.find(decl), a.find("(_port (_internal x ~bit_vector{0~_to~7}~"));
    EXPECT_NE(a.find("~bit_vector{3~_downto~0}~"), std::string::npos);
    EXPECT_NE(ReadFile(dir / "b.elb").find("(_type (_internal ~bit_vector{0~_to~7}~ 0 2 "), std::string::npos);
    // The interface file keeps the declared order [0:3], while the unit names the same type with 3
    // first.
    EXPECT_NE(ReadFile(dir / "a.itf").find("P z _in Std_Logic_Vector[0:3]\n"), std::string::npos);
}

TEST(Builders, PortConnectionsThatCannotBeWritten) {
    ScratchDir dir;
    auto r = dagtest::Compile(
        "module leaf(input i, input j, output o); endmodule\n"
        "module top(input a, input b, output y); leaf u(.i(a & b), .j(b), .o(y)); endmodule\n",
        dir.path(), false);
    EXPECT_TRUE(Has(r, "VCP9002"));
    const std::string elb = ReadFile(dir / "top.elb");
    // The expression a & b cannot be written as an actual, so i counts as unconnected. Its Z entry
    // comes after j and o, since such ports are added once the written connections are done.
    EXPECT_NE(elb.find("\t\t\t((j) (b))\n\t\t\t((o) (y))\n\t\t\t((i) (_string \\\"Z\"\\))\n"), std::string::npos)
        << elb;
}

// The command line: a parse error names the file and line and writes
// nothing; a good run writes every file.
TEST(Command, ParseErrorsAndARun) {
    ScratchDir dir;
    testsupport::WriteFile(dir / "bad.v", "module m(input a);\n  assign = a;\nendmodule\n");
    auto bad = testsupport::Run({DAGEMIT_EXE, (dir / "bad.v").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.v:2:"), std::string::npos) << bad.err;
    // The folder may or may not exist by now; the check is only that no list was put in it.
    EXPECT_FALSE(fs::exists(dir / "out" / "units.mod"));

    // The concatenation parses but ends in the internal error, so this covers a failure after
    // parsing, in the same output folder.
    testsupport::WriteFile(dir / "cat.v", "module m(input a, output y); assign y = {a, a}; endmodule\n");
    auto internal = testsupport::Run({DAGEMIT_EXE, (dir / "cat.v").string(), "-o", (dir / "out").string()});
    EXPECT_EQ(internal.exitCode, 1);
    EXPECT_NE(internal.err.find("VCP9999"), std::string::npos) << internal.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "m.dag"));

    testsupport::WriteFile(dir / "good.v", "module m(input a, output y); assign y = ~a; endmodule\n");
    auto good = testsupport::Run(
        {DAGEMIT_EXE, (dir / "good.v").string(), "-o", (dir / "out").string(), "--binary", "--list", "m.mod"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // --list replaces the default list name, and --binary adds the .bin column because the assign
    // gives the module an item.
    EXPECT_EQ(ReadFile(dir / "out" / "m.mod"), "m \"m.elb\" \"m.itf\" \"m.bin\"\n");
    for (const char* f : {"m.dag", "m.elb", "m.itf"}) EXPECT_TRUE(fs::exists(dir / "out" / f)) << f;
}

}  // namespace
