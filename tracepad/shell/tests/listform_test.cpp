// List files into event streams: the column types guessed from the values,
// refusals that name the file and the column or line, the converter object
// with its error information; and the main job's list file (simrun over the
// counter) read back equal to simrun's own stream at every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/testsupport.h"
#include "tracepad/doc.h"
#include "tracepad/queries.h"
#include "tracepad/shell/listform.h"

using namespace tpad;

namespace {

namespace fs = std::filesystem;

// A failed lookup or read comes back as text in parentheses instead of stopping the test, so a
// mismatch prints what went wrong beside the expected value. FindSignal answers 0 for a name the
// document does not have. The time is in picoseconds, whatever unit the list file used.
std::string Value(KDoc& doc, const std::string& name, int64_t t) {
    const int id = doc.FindSignal(name);
    if (!id) return "(no signal " + name + ")";
    std::string text;
    return ValueTextAt(&doc, id, t, text) ? text : "(no value)";
}

// A non-null error turns the row into a refusal case: the conversion must then fail, and expect is
// not looked at.
struct ListCase {
    const char* what;
    const char* list;
    // "NAME@TIME=VALUE" checks, or the text the refusal holds.
    std::vector<std::string> expect;
    const char* error = nullptr;
};

// Times here are in nanoseconds, so the row at 5 is checked at 5000 in the tests. The last row
// repeats the values of the one before it. The converter object test uses this text as its valid
// input too.
const char* const kGood =
    "        ns  delta top/clk top/v top/n top/b top/s top/r\n"
    "          0     +0       U  XXXX     0 FALSE  IDLE   0.5\n"
    "          5     +1       1  0001     3 FALSE   RUN   1.5\n"
    "         10     +2       0  0001    -2  TRUE   RUN   2\n"
    "         15     +0       1  Z01H    -2  true  IDLE  -1e3\n"
    "         20     +0       1  Z01H    -2  true  IDLE  -1e3\n";

TEST(ListForm, ColumnsGetTheirTypesAndValues) {
    // A value holds until the next row's time: top/v(0) is still 1 at 14999, from 0001, and
    // becomes H at 15000. Bits count down from the left, so Z01H gives (3)=Z, (2)=0, (1)=1 and
    // (0)=H. Column numbers in the refusals count the time and delta columns, which makes the
    // first signal column 3.
    const ListCase cases[] = {
        // Vectors show in hexadecimal; their bits one by one.
        {"every kind of column",
         kGood,
         {"top/clk@0=U", "top/clk@5000=1", "top/clk@12000=0", "top/v@0=X", "top/v@5000=1", "top/v(3)@15000=Z",
          "top/v(2)@15000=0", "top/v(1)@15000=1", "top/v(0)@15000=H", "top/v(0)@14999=1", "top/n@4999=0", "top/n@5000=3", "top/n@10000=-2", "top/b@10000=TRUE", "top/b@15000=TRUE",
          "top/s@0=IDLE", "top/s@5000=RUN", "top/s@15000=IDLE", "top/r@5000=1.5", "top/r@15000=-1000"}},
        {"a blank line and picoseconds",
         "ps delta a\n0 +0 0\n\n7 +0 1\n9 +0 1\n",
         {"a@0=0", "a@6=0", "a@7=1"}},
        {"zeros and ones that turn out to be numbers", "ps delta n\n0 +0 0\n5 +0 1\n9 +0 12\n10 +0 12\n",
         {"n@0=0", "n@5=1", "n@9=12"}},
        {"a vector whose width changes", "ps delta top/v\n0 +0 0X\n10 +0 101\n", {},
         "column 3 (top/v): the value \"101\" at 10 ps does not fit its other values"},
        {"a record value", "ps delta top/r\n0 +0 (1,2)\n", {}, "column 3 (top/r): the value \"(1,2)\""},
        {"an integer that turns into a name", "ps delta n\n0 +0 1\n5 +0 x\n", {}, "column 3 (n)"},
        {"femtoseconds", "fs delta a\n0 +0 0\n", {}, "the time column's unit 'fs' is not ps, ns, us or ms"},
        {"no rows", "ps delta a\n", {}, "the list file has no rows"},
        {"a short row", "ps delta a b\n0 +0 0 1\n5 +0 1\n", {}, "line 3: 1 values for 2 signals"},
        {"no header", "hello\n", {}, "not a list file header"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory per case keeps an out.evs written by an earlier case from being opened
        // in place of this one's.
        testsupport::ScratchDir dir;
        testsupport::WriteFile(dir / "in.lst", c.list);
        std::string error;
        const bool ok = ConvertListFile((dir / "in.lst").string(), (dir / "out.evs").string(), error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // rfind with start position 0 can match at the very beginning and nowhere else, so
            // this is a test for a prefix.
            EXPECT_EQ(error.rfind((dir / "in.lst").string(), 0), 0u) << "the file is named first: " << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        KDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument((dir / "out.evs").string(), &error)) << error;
        for (const std::string& e : c.expect) {
            // Splits a check at its two marks. In "top/v(3)@15000=Z" the @ is at 8 and the = at
            // 14, which gives the name from the first 8 characters, the time from the 5 between
            // the marks, and Z as the expected text.
            const size_t at = e.find('@'), eq = e.find('=');
            const std::string name = e.substr(0, at);
            const int64_t t = std::stoll(e.substr(at + 1, eq - at - 1));
            EXPECT_EQ(Value(doc, name, t), e.substr(eq + 1)) << e;
        }
    }
}

// The converter as a host component: created by its class, failures as
// error information.
TEST(ListForm, ConverterObjectReportsThroughErrorInformation) {
    testsupport::ScratchDir dir;
    // Must come before the first conversion, since the converter is found by its class identifier.
    // The last part of the test takes the registration away again.
    ASSERT_TRUE(SUCCEEDED(RegisterListformConverter()));
    testsupport::WriteFile(dir / "good.lst", kGood);
    std::string message;
    EXPECT_EQ(ConvertWithConverter(CLSID_ListformConverter, (dir / "good.lst").string(), (dir / "a.evs").string(),
                                   message),
              S_OK);
    EXPECT_TRUE(fs::exists(dir / "a.evs"));
    testsupport::WriteFile(dir / "bad.lst", "ps delta a\n0 +0 (1)\n");
    // The value (1) has the form of a record, which a list column cannot hold. The refusal has to
    // come through the converter object with the file and column still in its text.
    EXPECT_TRUE(FAILED(ConvertWithConverter(CLSID_ListformConverter, (dir / "bad.lst").string(),
                                            (dir / "b.evs").string(), message)));
    EXPECT_NE(message.find("bad.lst: column 3 (a)"), std::string::npos) << message;
    // A converter nobody registered.
    EXPECT_TRUE(FAILED(ConvertWithConverter(CLSID_OstrelConverter, (dir / "good.lst").string(),
                                            (dir / "c.evs").string(), message)));
    EXPECT_EQ(message, "the converter is not installed");
    EXPECT_FALSE(fs::exists(dir / "c.evs"));
    ASSERT_TRUE(SUCCEEDED(UnregisterListformConverter()));
    // The same class and input succeeded at the top of the test, so this failure shows that
    // unregistering took effect.
    EXPECT_TRUE(FAILED(ConvertWithConverter(CLSID_ListformConverter, (dir / "good.lst").string(),
                                            (dir / "d.evs").string(), message)));
}

#if defined(SIMRUN_EXE) && defined(NETXLATE_EXE)

// simrun's list file of the counter, converted, shows at every row's time
// what simrun's event stream shows.
TEST(ListForm, MainJobListFileEqualsItsStream) {
    HDL_REQUIRE_TOOL("yosys");
    testsupport::ScratchDir dir;
    // Set before the flow script starts, because a child process receives its environment when it
    // is launched.
    setenv("NETXLATE", NETXLATE_EXE, 1);
    auto flow = testsupport::Run({testsupport::SourcePath("examples/yosys/flow.sh").string(), "upcount",
                                  dir.path().string(),
                                  testsupport::SourcePath("examples/control/netlists/upcount.v").string()});
    ASSERT_EQ(flow.exitCode, 0) << flow.err;
    // One run writes both the event stream and the list file, so any difference found below comes
    // from the list form or its conversion and not from a second simulation. The library it loads
    // is taken from the directory given to the flow script above.
    auto sim = testsupport::Run({SIMRUN_EXE, "-q", "--lib", (dir / "lib").string(), "--top", "upcount", "--time",
                                 "1us", "--stim", "upcount/clk=0 0ns, 1 5ns -r 10ns", "--stim",
                                 "upcount/rst=1 0ns, 0 22ns", "--stim", "upcount/en=1 0ns, 0 83ns, 1 117ns", "--trace",
                                 "upcount/clk", "--trace", "upcount/rst", "--trace", "upcount/en", "--trace",
                                 "upcount/q", "--trace", "upcount/carry", "--events", (dir / "run.evs").string(),
                                 "--list", (dir / "run.lst").string()});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    std::string error;
    ASSERT_TRUE(ConvertListFile((dir / "run.lst").string(), (dir / "back.evs").string(), error)) << error;
    // theirs holds the stream as simrun wrote it, ours the one converted back from the list file.
    KDoc theirs, ours;
    ASSERT_TRUE(theirs.OnOpenDocument((dir / "run.evs").string(), &error)) << error;
    ASSERT_TRUE(ours.OnOpenDocument((dir / "back.evs").string(), &error)) << error;
    std::istringstream rows(testsupport::ReadFile(dir / "run.lst"));
    std::string line;
    // Drops the header line; stoll would throw on its text.
    std::getline(rows, line);
    int compared = 0;
    while (std::getline(rows, line)) {
        // stoll skips leading blanks and stops after the first number, which is the row's time. It
        // is used directly as picoseconds.
        const int64_t t = std::stoll(line);
        for (const char* name : {"upcount/clk", "upcount/rst", "upcount/en", "upcount/q", "upcount/carry"}) {
            EXPECT_EQ(Value(ours, name, t), Value(theirs, name, t)) << name << " at " << t;
            // One picosecond later the value must still be held in both documents, not just be
            // present at the row's own time.
            EXPECT_EQ(Value(ours, name, t + 1), Value(theirs, name, t + 1)) << name << " after " << t;
        }
        ++compared;
    }
    // Without a lower bound, a list file with no rows would pass with nothing compared. The clock
    // changes every 5 ns for 1 us, about 200 times, so 150 leaves some room.
    EXPECT_GT(compared, 150);
    // A time 1 ns before the end of the run, read without going through the rows.
    EXPECT_EQ(Value(ours, "upcount/q", 999000), Value(theirs, "upcount/q", 999000));
}

#endif

}  // namespace
