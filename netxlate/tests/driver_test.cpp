// Command line, file naming, exit status and the log of a run.
#include "nxtest.h"

namespace {

using nxtest::Contains;
using nxtest::Convert;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

const char kSmall[] =
    "(edif small (edifVersion 2 0 0) (edifLevel 0)\n"
    " (external X (edifLevel 0) (technology (numberDefinition))\n"
    "  (cell INV (cellType GENERIC) (view v (viewType NETLIST)\n"
    "   (interface (port A (direction INPUT)) (port Y (direction OUTPUT))))))\n"
    " (library W (edifLevel 0) (technology (numberDefinition))\n"
    "  (cell top (cellType GENERIC) (view v (viewType NETLIST)\n"
    "   (interface (port i (direction INPUT)) (port o (direction OUTPUT)))\n"
    "   (contents (instance u (viewRef v (cellRef INV (libraryRef X))))\n"
    "    (net i (joined (portRef i) (portRef A (instanceRef u))))\n"
    "    (net o (joined (portRef o) (portRef Y (instanceRef u))))))))\n"
    " (design top (cellRef top (libraryRef W))))\n";

// Runs the real program once per case and checks status, standard output and standard error
// together. The cases share one folder, which works because none of them may leave a file in it.
TEST(Driver, CommandLineConvention) {
    const std::string usage = "Usage: netxlate -{acve} EDIFfile mappingfile output_dir\n";
    ScratchDir d;
    const std::string edf = (d / "a.edf").string();
    WriteFile(edf, kSmall);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;     // standard output starts with this ("" = empty)
        std::string errHas;  // standard error holds this ("" = empty)
    } cases[] = {
        {{}, 1, usage, ""},  // too few arguments: the usage on standard output, status 1
        {{"-v"}, 1, usage, ""},
        {{"--help"}, 0, usage, ""},
        {{"-v", edf, "-h"}, 0, usage, ""},
        {{"-x", edf}, 2, "", "Illegal option - '-x'\n" + usage},
        {{edf, "-v"}, 2, "", "Illegal option - '" + edf + "'"},
        {{"--bogus", edf}, 2, "", "Illegal option - '--bogus'"},
        {{"-v", edf, "--bogus"}, 2, "", "--bogus"},
        {{"-v", edf, "m.ini", "out/", "extra"}, 2, "", "too many arguments\n" + usage},
        {{"-v", "-e", edf}, 2, "", "one option only"},
    };
    // The cases separate three outcomes: too few arguments give status 1, a request for help gives
    // 0 even after other arguments, and a wrong option or count gives 2. Usage goes to standard
    // output in the first two and to standard error in the last.
    for (const auto& c : cases) {
        std::vector<std::string> argv{NETXLATE_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = testsupport::Run(argv, d.path());
        // The arguments joined into one line, used only to tell which case failed.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exitCode, c.status) << line << "\n" << r.err;
        // An empty expectation means the stream must be empty; otherwise the output must start
        // with the text, which leaves room for more help after the usage line.
        if (c.out.empty())
            EXPECT_EQ(r.out, "") << line;
        else
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << line << "\n" << r.out;
        // Unlike standard output, the expected error text may stand anywhere in the stream.
        if (c.errHas.empty())
            EXPECT_EQ(r.err, "") << line;
        else
            EXPECT_TRUE(Contains(r.err, c.errHas)) << line << "\n" << r.err;
        // A refused command line touches no file.
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_EQ(e.path().filename(), "a.edf") << line << ": left " << e.path();
    }
}

// The input is given as a bare name with the scratch folder as working directory, so the message
// can be compared whole, with no path in it that changes from run to run.
TEST(Driver, FailedRunLogsTheReasonAndNamesTheLog) {
    ScratchDir d;
    const auto r = testsupport::Run({NETXLATE_EXE, "-v", "nonexist.edf"}, d.path());
    EXPECT_EQ(r.exitCode, 1);
    // The name as it was tried, not capitalised, and where the log is.
    EXPECT_EQ(r.err, "netxlate: nonexist.edf: cannot open - No such file or directory (log: nonexist.log)\n");
    // The log repeats the reason without the program name, right after the starred line and a
    // blank one.
    const std::string log = ReadFile(d / "nonexist.log");
    EXPECT_TRUE(Contains(log, "*********\n\nnonexist.edf: cannot open - No such file or directory\n")) << log;
    EXPECT_FALSE(fs::exists(d / "nonexist.vhd"));
}

// A mapping file that is not there does not stop the run: the status is 0 and the output is
// written, but the warning must appear both on standard error and in the log.
TEST(Driver, MissingMappingFileIsWarnedAbout) {
    ScratchDir d;
    WriteFile(d / "a.edf", kSmall);
    const auto r = testsupport::Run({NETXLATE_EXE, "-v", "a.edf", "mpa.ini"}, d.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Compared whole, so a second warning would fail the test too.
    EXPECT_EQ(r.err, "netxlate: warning: mapping file 'mpa.ini' does not exist; converting without it\n");
    EXPECT_TRUE(Contains(ReadFile(d / "a.log"), "Mapping file 'mpa.ini' does not exist; converting without it\n"));
    EXPECT_TRUE(fs::exists(d / "a.vhd"));
}

// Only the last extension is replaced: top.rev.edf gives top.rev.vhd and top.rev.log.
TEST(Driver, VhdlRunNamesAndLog) {
    ScratchDir d;
    WriteFile(d / "top.rev.edf", kSmall);
    ASSERT_EQ(Convert({"-V", (d / "top.rev.edf").string()}), 0);  // options ignore letter case
    ASSERT_TRUE(fs::exists(d / "top.rev.vhd"));
    std::string log = ReadFile(d / "top.rev.log");
    // Anchored at the start of the log by searching at position 0 alone. The version is part of
    // the expected text, so a new version number has to be entered here as well.
    EXPECT_EQ(log.rfind("\nNETXLATE conversion - version '1.0.2.44'\nArgc[0]='netxlate'\n", 0), 0u) << log;
    // These pieces are looked for one by one, so their order in the log is not checked.
    for (const char* want : {"Settings:\nIni_mapfile=''", "USER_oryginal_names=yes", "USER_work_lib='.'", "*********\n",
                             "Input file reading completed\n", "Generation completed\n"})
        EXPECT_TRUE(Contains(log, want)) << want;
}

TEST(Driver, EdifNameWithoutExtension) {
    // Tried as given, then with ".edf", then with ".EDF"; the first that
    // exists is read, and the output is named after the argument.
    struct Case {
        std::vector<std::string> files;  // files present
        std::string read;                // the one read (its log names it)
    } cases[] = {
        {{"net.EDF"}, "net.EDF"},
        {{"net.edf"}, "net.edf"},
        {{"net.edf", "net.EDF"}, "net.edf"},
        {{"net", "net.edf"}, "net"},
    };
    // A new folder for each case keeps the files of one from being found by the next. The case
    // with both net.edf and net.EDF needs a file system that tells letter case apart; elsewhere
    // the second write would replace the first.
    for (const auto& c : cases) {
        ScratchDir d;
        // Only the file that must be read is a netlist.
        for (const auto& f : c.files) WriteFile(d / f, f == c.read ? std::string(kSmall) : "not a netlist");
        // Status 0 proves which file was read, since the others hold no netlist and would make the
        // run fail.
        EXPECT_EQ(Convert({"-v", (d / "net").string()}), 0) << c.read;
        EXPECT_TRUE(fs::exists(d / "net.vhd")) << c.read;
        EXPECT_TRUE(fs::exists(d / "net.log")) << c.read;
    }
    ScratchDir d;
    const auto r = testsupport::Run({NETXLATE_EXE, "-v", "nothere"}, d.path());
    EXPECT_EQ(r.exitCode, 1);
    // When no candidate exists, the message lists the two names tried after the given one, and the
    // log takes its name from the argument.
    EXPECT_EQ(r.err,
              "netxlate: nothere: cannot open (nor nothere.edf, nothere.EDF) - No such file or directory (log: "
              "nothere.log)\n");
}

// In this mode the list and the log are called top.mod and top.log, without the ".rev" that a -v
// run keeps.
TEST(Driver, ElbModeFilesAndLogInOutputFolder) {
    ScratchDir d;
    WriteFile(d / "top.rev.edf", kSmall);
    // Asks for a log of another name, so that the checks below can show that the setting has no
    // effect in this mode.
    WriteFile(d / "m.ini", "[$GENERAL$]\nLOGFILE=elsewhere.log\n");
    fs::create_directory(d / "out");
    ASSERT_EQ(Convert({"-e", (d / "top.rev.edf").string(), (d / "m.ini").string(), (d / "out/").string()}), 0);
    EXPECT_TRUE(fs::exists(d / "out/top.mod"));
    EXPECT_TRUE(fs::exists(d / "out/top.log"));  // whatever LOGFILE says
    EXPECT_TRUE(fs::exists(d / "out/top.elb"));
    EXPECT_TRUE(fs::exists(d / "out/top.itf"));
    EXPECT_FALSE(fs::exists(d / "elsewhere.log"));
    // One line per unit: the cell, then its two files without the output folder.
    EXPECT_EQ(ReadFile(d / "out/top.mod"), "top \"top.elb\" \"top.itf\"\n");
    // The output folder is a prefix of the file names.
    ASSERT_EQ(Convert({"-e", (d / "top.rev.edf").string(), "", (d / "pre").string()}), 0);
    EXPECT_TRUE(fs::exists(d / "pretop.mod"));
}

// Covers a folder that is missing, a plain file used as a folder, and an input that cannot be
// opened. All three must end with status 1.
TEST(Driver, OutputThatCannotBeCreatedFails) {
    ScratchDir d;
    WriteFile(d / "a.edf", kSmall);
    // The folder part of the output prefix is named when it is not there.
    for (std::string prefix : {"missing/", "missing/pre"}) {
        // Started anew in each pass, because fetching the captured text ends the capture.
        testing::internal::CaptureStderr();
        // The empty argument holds the place of the mapping file, so that the prefix is read as
        // the output folder.
        EXPECT_EQ(Convert({"-e", (d / "a.edf").string(), "", (d / prefix).string()}), 1);
        std::string err = testing::internal::GetCapturedStderr();
        // Both prefixes must name the same folder: from "missing/pre" the part after the slash
        // belongs to the file names. The next check makes sure the folder is not created on the
        // way.
        EXPECT_TRUE(Contains(err, "the folder '" + (d / "missing/").string() + "' does not exist")) << err;
        EXPECT_FALSE(fs::exists(d / "missing"));
    }
    // A path that exists but is a file must be refused just like a missing folder.
    WriteFile(d / "plain", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Convert({"-e", (d / "a.edf").string(), "", (d / "plain/").string()}), 1);
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), "does not exist"));
    // Input that cannot be opened still leaves a log, named after the argument, but no output.
    EXPECT_EQ(Convert({"-v", (d / "nothere.edf").string()}), 1);
    EXPECT_TRUE(Contains(ReadFile(d / "nothere.log"), "nothere.edf: cannot open"));
    EXPECT_FALSE(fs::exists(d / "nothere.vhd"));
}

// The file is named as it was given, not capitalised.
TEST(Driver, ErrorNamesTheFileAsGiven) {
    ScratchDir d;
    WriteFile(d / "bad.edf", std::string(kSmall) + ")\n");
    // The working directory belongs to the whole process. It is put back before the checks and
    // before the scratch folder goes away, so later tests are not affected.
    const fs::path was = fs::current_path();
    fs::current_path(d.path());
    const int status = Convert({"-v", "bad.edf"});
    fs::current_path(was);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Contains(ReadFile(d / "bad.log"), "bad.edf(12): unbalanced parentheses")) << ReadFile(d / "bad.log");
}

TEST(Driver, MalformedEdifFailsAndKeepsOldOutput) {
    // The expected text begins with the line number in parentheses, because the test puts the path
    // of the input in front of it.
    struct Case {
        const char* name;
        std::string text;
        const char* want;
    } cases[] = {
        {"unbalanced", std::string(kSmall) + ")\n", "(12): unbalanced parentheses"},
        {"keyword", std::string(kSmall).replace(std::string(kSmall).find("(cellType"), 9, "\n\n(cellKind"),
         "(5): \"illegal keyword 'cellKind'\""},
        {"duplicate",
         std::string(kSmall).replace(std::string(kSmall).find(" (library W"), 0,
                                     " (library x (edifLevel 0) (technology (numberDefinition)))\n"),
         "(5): Duplicated library 'x' expected, found"},
        {"truncated", std::string(kSmall).substr(0, std::string(kSmall).find("    (net o")),
         "(10): unexpected end of file"},
        // yosys writes a name holding a '"' as it is: the rest of the file
        // up to another quote must not be skipped as part of the name.
        {"quote in a name",
         std::string(kSmall).replace(std::string(kSmall).find("(port i "), 8, "(port (rename i \"a\"b\") "),
         "(7): malformed rename of 'i': ')' expected after its text \"a\""},
        // EDIF and VHDL names ignore case: Verilog's `i` and `I` would be joined.
        {"ports differing in case",
         std::string(kSmall).replace(std::string(kSmall).find("(port o "), 0, "(port I (direction INPUT)) "),
         "(7): cell 'top' has ports 'i' and 'I', whose names differ only in letter case"},
        {"nets differing in case",
         std::string(kSmall).replace(std::string(kSmall).find("    (net o"), 0, "    (net I (joined))\n"),
         "(10): cell 'top' has nets 'i' and 'I', whose names differ only in letter case"},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        fs::path edf = d / "bad.edf";
        WriteFile(edf, c.text);
        // Stands for the result of an earlier run. It must still be there unchanged after the
        // failure, so a converter that emptied the file before parsing would be caught.
        WriteFile(d / "bad.vhd", "old contents");
        EXPECT_EQ(Convert({"-v", edf.string()}), 1) << c.name;
        std::string log = ReadFile(d / "bad.log");
        EXPECT_TRUE(Contains(log, edf.string() + c.want)) << c.name << "\n" << log;
        EXPECT_FALSE(Contains(log, "Generation completed")) << c.name;
        EXPECT_EQ(ReadFile(d / "bad.vhd"), "old contents") << c.name;
        // Lists the whole folder rather than testing known names, so a temporary file under any
        // name is noticed.
        for (const auto& e : fs::directory_iterator(d.path())) {
            std::string f = e.path().filename().string();
            EXPECT_TRUE(f == "bad.edf" || f == "bad.vhd" || f == "bad.log") << "left behind: " << f;
        }
        // The other modes leave nothing behind either.
        EXPECT_EQ(Convert({"-e", edf.string(), "", (d.path() / "").string()}), 1);
        EXPECT_EQ(Convert({"-a", edf.string()}), 1);
        EXPECT_FALSE(fs::exists(d / "bad.mod")) << c.name;
        EXPECT_FALSE(fs::exists(d / "bad.VTX")) << c.name;
    }
}

}  // namespace
