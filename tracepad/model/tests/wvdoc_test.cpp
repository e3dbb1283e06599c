// wvdoc from the command line.
#include <gtest/gtest.h>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"

namespace {

// Writes two signals over 0 to 90 ns. top/a gets a value every 10 ns, alternating between '0' (2)
// and '1' (3) as a clock. top/b gets one only at 0 and 50 ns, where it changes from '0' to '1', so
// its value in between, such as at 35 ns, is the last one written.
void WriteSmall(const std::string& path) {
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(path.c_str());
    w->BeginHeader();
    w->DeclareSignal(1, "top/a", -1, 0, 6, 100000);
    w->DeclareSignal(2, "top/b", -1, 0, 6, 100000);
    w->BeginEvents();
    w->RegisterSignalType(1, eventpipe::kStdLogicType);
    w->RegisterSignalType(2, eventpipe::kStdLogicType);
    for (int64_t t = 0; t < 100; t += 10) {
        w->SetTime(t * 1000);
        uint32_t a = (t / 10) % 2 ? 3 : 2, b = t >= 50 ? 3 : 2;
        w->WriteValue(1, &a);
        if (t == 0 || t == 50) w->WriteValue(2, &b);
    }
    ASSERT_TRUE(w->Release());
}

// Relative paths in the arguments are looked up in cwd, the scratch folder of the calling test.
// The program's own path goes first, as argv[0].
testsupport::CommandResult Wvdoc(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    std::vector<std::string> argv{WVDOC_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, cwd);
}

}  // namespace

TEST(Wvdoc, EditsUndoesSavesAndPrints) {
    testsupport::ScratchDir dir;
    WriteSmall((dir / "in.evs").string());
    // The undo takes back only the last edit, top/b's '1' from 0 to 10 ns. The edit of top/a and
    // the comment stay, which is why top/b still reads 0 at 5 ns below.
    testsupport::WriteFile(dir / "edits.txt",
                           "# drawn over the clock\n"
                           "set top/a 20ns 40ns 1\n"
                           "comment top/b 50ns b rises\n"
                           "set top/b 0ns 10ns 1\n"
                           "undo\n");
    // The script runs before the -c commands although both change or read one document, and the -t
    // values come last. At 25 ns the stream alone would give top/a '0', written at 20 ns; the '1'
    // printed first therefore comes from the script's edit.
    auto r = Wvdoc({"in.evs", "-s", "edits.txt", "-c", "value top/a 25ns", "-c", "items", "-t", "5ns", "-t", "35ns",
                    "-o", "out.sbw", "--vcd", "out.vcd"},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "1\n"
              "comment top/b 50 ns b rises\n"
              "@ 5ns\ntop/a 0\ntop/b 0\n"
              "@ 35ns\ntop/a 1\ntop/b 0\n");
    // The saved document holds the edit and the comment.
    auto back = Wvdoc({"out.sbw", "-c", "items", "-t", "35ns", "-t", "45ns"}, dir.path());
    ASSERT_EQ(back.exitCode, 0) << back.err;
    // 45 ns lies past the edited interval, so top/a shows the stream's '0' from 40 ns again.
    EXPECT_EQ(back.out, "comment top/b 50 ns b rises\n@ 35ns\ntop/a 1\ntop/b 0\n@ 45ns\ntop/a 0\ntop/b 0\n");
    EXPECT_NE(testsupport::ReadFile(dir / "out.vcd").find("$enddefinitions $end"), std::string::npos);
}

TEST(Wvdoc, ErrorsNameWhatIsWrong) {
    testsupport::ScratchDir dir;
    WriteSmall((dir / "in.evs").string());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"missing.sbw"}, "missing.sbw"},
        {{"in.evs", "-c", "frobnicate"}, "command 1: unknown command 'frobnicate'"},
        {{"in.evs", "-c", "value top/zz 1ns"}, "no signal named 'top/zz'"},
        {{"in.evs", "-c", "set top/a 10ns 5ns 1"}, "the interval is empty"},
        {{"in.evs", "-c", "set top/a 1ns 5ns Q"}, "'Q' is not a value of top/a"},
        {{"in.evs", "-c", "value top/a 10xs"}, "'10xs' is not a time"},
        {{"in.evs", "-c", "undo"}, "nothing to undo"},
        {{"in.evs", "-s", "nope.txt"}, "nope.txt: cannot be read"},
        {{"in.evs", "-o", "no/such/dir/x.sbw"}, "x.sbw"},
    };
    // Each case is a run of its own, so no case sees an edit or an undo step of another. Without a
    // comparison every one of these failures ends with status 1.
    for (const Case& c : cases) {
        auto r = Wvdoc(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    testsupport::WriteFile(dir / "bad.txt", "list\n\nvalue top/a\n");
    auto r = Wvdoc({"in.evs", "-s", "bad.txt"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.txt:3: 'value' needs a time"), std::string::npos) << r.err;
    // An unknown option is turned down by the command line parser, which picks its own status, so
    // only "not zero" is checked.
    EXPECT_NE(Wvdoc({"in.evs", "--frob"}, dir.path()).exitCode, 0);
}

namespace {

// Quoted words, times with a unit word, the rest of the line for types and
// comment texts, and no word left over.
TEST(Wvdoc, WordsQuotesAndTimes) {
    testsupport::ScratchDir dir;
    WriteSmall((dir / "in.evs").string());
    // The commands run in order on one document. 10100101 is set from 10 to 20 ns and read at 15
    // ns: 1010 and 0101 print as A5. The single X set from 20 to 30 ns fills all eight bits and
    // prints as XX. "value top/a 7" has no unit and means 7 ps, still inside the first '0'. At 7
    // ns w has no value, because its first one starts at 10 ns. The last time is the largest a
    // signed 64-bit integer holds, and it must be accepted.
    auto r = Wvdoc({"in.evs",
                    "-c",
                    "add \"top/v(1 downto 0)\" std_logic_vector(1 downto 0)",
                    "-c",
                    "add w std_logic_vector(7 downto 0)",
                    "-c",
                    "set w 10 ns 20ns 10100101",
                    "-c",
                    "set \"top/v(1 downto 0)\" 0ns 30ns 10",
                    "-c",
                    "value \"top/v(1 downto 0)\" 25 ns",
                    "-c",
                    "value w \"15 ns\"",
                    "-c",
                    "set w 20ns 30ns X",
                    "-c",
                    "value w 25ns",
                    "-c",
                    "comment top/a 250 ns a \"quoted\" text",
                    "-c",
                    "items",
                    "-c",
                    "value top/a 7",
                    "-t",
                    "7 ns",
                    "-t",
                    "9223372036854775807"},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Two bits take their letters; a vector's value prints in its radix.
    EXPECT_EQ(r.out,
              "2\n"
              "A5\n"
              "XX\n"
              "comment top/a 250 ns a quoted text\n"
              "0\n"
              "@ 7 ns\ntop/a 0\ntop/b 0\n\"top/v(1 downto 0)\" 2\nw (no value)\n"
              "@ 9223372036854775807\ntop/a (no value)\ntop/b (no value)\n\"top/v(1 downto 0)\" (no value)\n"
              "w (no value)\n")
        << r.err;
    // Columns count from 1: in the unclosed quote case "value" and the blank take six, so the
    // quote stands at 7. The last time is one more than the largest signed 64-bit integer and must
    // be refused rather than wrap round. The vector case is refused for its direction, as "to"
    // cannot run from 7 down to 0.
    struct Case {
        std::string command, message;
    } cases[] = {
        {"value top/a 7 ns x", "'value' takes no more words: x"},
        {"value top/a \"10 ns x\"", "'10 ns x' is not a time"},
        {"set top/a 1ns 5ns 1 0", "'set' takes no more words: 0"},
        {"value \"top/a 1ns", "the quote at column 7 is not closed"},
        {"undo now", "'undo' takes no more words: now"},
        {"add v std_logic_vector(7 to 0)", "'std_logic_vector(7 to 0)' is not a vector type"},
        {"rename top/a \"\"", "'' is not a signal name"},
        {"rename top/a top/b", "a signal named 'top/b' exists"},
        {"value top/a 9223372036854775808", "'9223372036854775808' is not a time"},
    };
    for (const Case& c : cases) {
        auto e = Wvdoc({"in.evs", "-c", c.command}, dir.path());
        EXPECT_EQ(e.exitCode, 1) << c.command;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.command << ": " << e.err;
    }
}

// '-' is a value of std_logic, told apart from no value; renaming keeps the
// path given; an empty name is refused.
TEST(Wvdoc, ValuesAndRenames) {
    testsupport::ScratchDir dir;
    WriteSmall((dir / "in.evs").string());
    // The '-' is set from 10 to 20 ns and read at 15 ns. 200 ns lies after the last sample and
    // prints "(no value)", so the two cannot be mixed up. The list shows the numbers 1 and 2 from
    // the stream next to the new names, so a rename leaves a signal's number as it was.
    auto r = Wvdoc({"in.evs", "-c", "set top/a 10ns 20ns -", "-c", "value top/a 15ns", "-c", "value top/a 200ns", "-c",
                    "rename top/a other/x", "-c", "rename top/b c", "-c", "list", "-o", "out.sbw"},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-\n(no value)\n1 other/x std_logic\n2 c std_logic\n");
    // Reading the saved document by the new names shows that the renames and the '-' survive
    // saving. c still carries top/b's samples, which are '1' from 50 ns on.
    auto back = Wvdoc({"out.sbw", "-c", "value other/x 15ns", "-c", "value c 55ns"}, dir.path());
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, "-\n1\n");
}

}  // namespace
