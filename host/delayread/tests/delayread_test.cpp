// The SDF reader: every construct it maps to a VITAL generic (names,
// instances, values, flags), the value forms and time scales, malformed
// files with their messages by line and column, and the entry points as the
// kernel calls them through the loaded library.
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "delayread/delayread.h"
#include "platform/dynlib.h"
#include "reader.h"

namespace {

using delayread::Parse;

std::string File(const std::string& cells, const std::string& header = "(DIVIDER /) (TIMESCALE 1 ns)") {
    return "(DELAYFILE (SDFVERSION \"3.0\") (DESIGN \"top\") " + header + "\n" + cells + ")\n";
}

// A generic as one line: kind instance1 [instance2] name values A|I bus.
std::string Line(const delayread::Generic& g) {
    std::string values;
    for (const SDF_Triple& t : g.triples) {
        values += "(";
        // An absent member prints as nothing between its colons, so that it can't be mistaken for
        // a zero: (::3) gives "(::3000)" and an empty () gives "(::)". A single value fills all
        // three members, so (1.5) gives "(1500:1500:1500)".
        for (int k = 0; k < 3; ++k)
            values += (k ? ":" : "") + (t.v[k] == SDF_NONE ? std::string() : std::to_string(t.v[k]));
        values += ")";
    }
    // The second instance is shown by the descriptor's pointer, not by whether the string is
    // empty, so the line also tells whether a second instance was delivered. An empty first
    // instance prints as "-" to keep the fields in place.
    return fmt::format("{} {}{} {} {} {}{}", g.record.kind, g.instance1.empty() ? "-" : g.instance1,
                       g.descriptor.instance2 ? " >" + g.instance2 : "", g.vname, values,
                       g.descriptor.absolute ? "A" : "I", g.descriptor.bus ? " bus" : "");
}

// Keeps the order of delivery, so comparing with an expected list checks the order as well as the
// contents.
std::vector<std::string> Lines(const delayread::Result& r) {
    std::vector<std::string> v;
    for (const auto& g : r.generics) v.push_back(Line(g));
    return v;
}

// Mostly serves as the explanation on a failed expectation. The warnings test also searches it, so
// the "line:column kind text" layout matters there.
std::string Messages(const delayread::Result& r) {
    std::string s;
    for (const auto& m : r.messages) s += fmt::format("{}:{} {} {}\n", m.line, m.column, m.kind, m.text);
    return s;
}

// One cell text and the generics it must give, in the form Line() prints. GoogleTest takes `what`
// as the name of the test, so it must be unique in the suite and hold just letters, digits and
// underscores.
struct Case {
    const char* what;
    std::string cell;
    std::vector<std::string> generics;
};

class Constructs : public ::testing::TestWithParam<Case> {};

// Wraps the cell with the default header and compares the whole list, so an extra generic fails as
// much as a lacking one. Warnings would pass; errors do not.
TEST_P(Constructs, MapToVitalGenerics) {
    const delayread::Result r = Parse(File(GetParam().cell));
    EXPECT_EQ(Lines(r), GetParam().generics) << Messages(r);
    EXPECT_FALSE(r.error) << Messages(r);
}

// Leaves the CELL open: the text appended to it must end with one more ')' than its own constructs
// need.
const char* kFF = "(CELL (CELLTYPE \"X_FF\") (INSTANCE top/f1) ";

// The expected names show the mapping. An edge is appended to a tpd name; in a two-port check, an
// edge on either port makes the other say "noedge", while two plain ports add nothing. A COND
// label is used as the suffix, and without one the expression is spelled out, so CE && !RST
// becomes CE_and_not_RST. Bus indices leave the name and set the flag. SETUPHOLD and RECREM each
// give two generics, one per value. Paths move into the instance: PORT u1/I0 within top is port I0
// of top/u1. An escaped divider loses its backslash.
INSTANTIATE_TEST_SUITE_P(
    Sdf, Constructs,
    ::testing::Values(
        Case{"iopath_triples",
             std::string(kFF) + "(DELAY (ABSOLUTE (IOPATH CLK O (1:2:3) (4:5:6)))))",
             {"3 top/f1 tpd_CLK_O (1000:2000:3000)(4000:5000:6000) A"}},
        Case{"iopath_edge_single_empty",
             std::string(kFF) + "(DELAY (ABSOLUTE (IOPATH (posedge CLK) O (1.5) () ))))",
             {"3 top/f1 tpd_CLK_O_posedge (1500:1500:1500)(::) A"}},
        Case{"iopath_partial_triple_and_six",
             std::string(kFF) + "(DELAY (INCREMENT (IOPATH I O (::3) (1) (2) (3) (4) (-5)))))",
             {"3 top/f1 tpd_I_O (::3000)(1000:1000:1000)(2000:2000:2000)(3000:3000:3000)(4000:4000:4000)"
              "(-5000:-5000:-5000) I"}},
        Case{"cond_named_and_expression",
             std::string(kFF) +
                 "(DELAY (ABSOLUTE (COND \"en\" CE==1'b1 (IOPATH CLK O (1))) (COND (CE && !RST) (IOPATH CLK O (2)))"
                 " (CONDELSE (IOPATH CLK O (3))))))",
             {"3 top/f1 tpd_CLK_O_en (1000:1000:1000) A", "3 top/f1 tpd_CLK_O_CE_and_not_RST (2000:2000:2000) A",
              "3 top/f1 tpd_CLK_O (3000:3000:3000) A"}},
        Case{"port_and_interconnect",
             "(CELL (CELLTYPE \"top\") (INSTANCE top) (DELAY (ABSOLUTE (PORT u1/I0 (1) (2))"
             " (INTERCONNECT u1/O u2/I1 (1:2:3)) (INTERCONNECT a b/c/I (4)))))",
             {"4 top/u1 tipd_I0 (1000:1000:1000)(2000:2000:2000) A",
              "5 top/u1 >top/u2 tipd_I1 (1000:2000:3000) A", "5 top >top/b/c tipd_I (4000:4000:4000) A"}},
        Case{"device",
             std::string(kFF) + "(DELAY (ABSOLUTE (DEVICE O (7)) (DEVICE (8)))))",
             {"7 top/f1 tdevice_O (7000:7000:7000) A", "7 top/f1 tdevice (8000:8000:8000) A"}},
        Case{"bus_ports",
             std::string(kFF) + "(DELAY (ABSOLUTE (IOPATH D[3] Q[0] (1)))))",
             {"3 top/f1 tpd_D_Q (1000:1000:1000) A bus"}},
        Case{"setup_hold_recovery_removal_skew",
             std::string(kFF) +
                 "(TIMINGCHECK (SETUP (posedge I) (posedge CLK) (1)) (HOLD I (posedge CLK) (2))"
                 " (RECOVERY (negedge RST) (posedge CLK) (3)) (REMOVAL RST CLK (4)) (SKEW A B (5))))",
             {"8 top/f1 tsetup_I_CLK_posedge_posedge (1000:1000:1000) A",
              "9 top/f1 thold_I_CLK_noedge_posedge (2000:2000:2000) A",
              "10 top/f1 trecovery_RST_CLK_negedge_posedge (3000:3000:3000) A",
              "17 top/f1 tremoval_RST_CLK (4000:4000:4000) A", "11 top/f1 tskew_A_B (5000:5000:5000) A"}},
        Case{"setuphold_recrem_pairs",
             std::string(kFF) +
                 "(TIMINGCHECK (SETUPHOLD (negedge I) (posedge CLK) (1:2:3) (-1)) (RECREM RST (posedge CLK) (5) (6))))",
             {"8 top/f1 tsetup_I_CLK_negedge_posedge (1000:2000:3000) A",
              "9 top/f1 thold_I_CLK_negedge_posedge (-1000:-1000:-1000) A",
              "10 top/f1 trecovery_RST_CLK_noedge_posedge (5000:5000:5000) A",
              "17 top/f1 tremoval_RST_CLK_noedge_posedge (6000:6000:6000) A"}},
        Case{"width_period",
             std::string(kFF) + "(TIMINGCHECK (WIDTH (posedge CLK) (3)) (WIDTH RST (4)) (PERIOD (posedge CLK) (10))"
                                " (PERIOD CLK (11))))",
             {"12 top/f1 tpw_CLK_posedge (3000:3000:3000) A", "12 top/f1 tpw_RST (4000:4000:4000) A",
              "13 top/f1 tperiod_CLK_posedge (10000:10000:10000) A",
              "13 top/f1 tperiod_CLK (11000:11000:11000) A"}},
        Case{"conditioned_check",
             std::string(kFF) + "(TIMINGCHECK (SETUP (COND \"ce\" CE (posedge I)) (posedge CLK) (1))))",
             {"8 top/f1 tsetup_I_CLK_posedge_posedge_ce (1000:1000:1000) A"}},
        Case{"top_instance_and_escapes",
             "(CELL (CELLTYPE \"X_BUF\") (INSTANCE) (DELAY (ABSOLUTE (IOPATH I O (1)))))"
             "(CELL (CELLTYPE \"X_BUF\") (INSTANCE a\\/b/c) (DELAY (ABSOLUTE (IOPATH I O (1)))))",
             {"3 - tpd_I_O (1000:1000:1000) A", "3 a/b/c tpd_I_O (1000:1000:1000) A"}}),
    [](const auto& c) { return std::string(c.param.what); });

// Checks the conversion to whole picoseconds, which multiplies by the time scale before it rounds.
TEST(Values, TimeScalesAndRounding) {
    struct S {
        const char* scale;
        const char* value;
        int32_t ps;
    };
    // Positive halves round up: 1.2345 ns is 1234.5 ps and gives 1235, and 25 times 100 fs is 2.5
    // ps and gives 3. Rounding to even would give 1234 and 2. Just below a half goes down: 0.00049
    // ns is 0.49 ps and gives 0. The rows also cover a scale without a space before its unit and a
    // capital S for seconds.
    for (const S& s : {S{"1 ns", "1.2345", 1235}, S{"100ps", "3", 300}, S{"10 ps", "0.04", 0}, S{"1 us", "2", 2000000},
                       S{"1ps", "-7", -7}, S{"100 fs", "25", 3}, S{"1 ns", "1e3", 1000000},
                       // Far below a picosecond rounds to 0, however many places it has.
                       S{"1 ns", "0.0005", 1}, S{"1 ns", "0.00049", 0}, S{"1 ns", "0.00006", 0},
                       S{"1 ns", "0.000009", 0}, S{"1 ns", "-0.00006", 0}, S{"1 ns", "9e-30", 0},
                       S{"1 us", "4e-20", 0}, S{"10 ms", "1e-7", 1000}, S{"1 s", "1e-9", 1000},
                       S{"1 S", "2e-12", 2}}) {
        // Names the row in a failure, since the expectations below read the same for all rows.
        SCOPED_TRACE(fmt::format("{} {}", s.scale, s.value));
        const auto r = Parse(File(fmt::format("(CELL (CELLTYPE \"X\") (INSTANCE u) (DELAY (ABSOLUTE (IOPATH I O ({})))))",
                                              s.value),
                                  fmt::format("(TIMESCALE {})", s.scale)));
        // Must stop the test rather than just fail, because the next line indexes the first
        // generic.
        ASSERT_EQ(r.generics.size(), 1u) << Messages(r);
        EXPECT_EQ(r.generics[0].triples[0].v[1], s.ps);
    }
    // Without a TIMESCALE values are nanoseconds; the divider may be '.'.
    const auto r = Parse(File("(CELL (CELLTYPE \"X\") (INSTANCE a.b) (DELAY (ABSOLUTE (PORT c.I (2)))))", "(DIVIDER .)"));
    ASSERT_EQ(r.generics.size(), 1u) << Messages(r);
    EXPECT_EQ(Line(r.generics[0]), "4 a.b.c tipd_I (2000:2000:2000) A");
    EXPECT_EQ(r.divider, '.');
}

// One faulty text with the message it must cause. `message` is just a part of the expected text,
// and `line` counts from 1 at the start of `text`, which here is a complete file and does not go
// through File().
struct Bad {
    const char* what;
    std::string text;
    uint32_t line;
    const char* message;
    int generics;  // what the rest of the file still gives
};

class Malformed : public ::testing::TestWithParam<Bad> {};

// Looks for one message that has both the line and the text, so a fault may cause further messages
// without failing the test. The count of generics then shows how far the reader recovered.
TEST_P(Malformed, SaysWhereAndKeepsTheRest) {
    const Bad& b = GetParam();
    const auto r = Parse(b.text);
    bool found = false;
    for (const auto& m : r.messages)
        if (m.line == b.line && m.text.find(b.message) != std::string::npos) found = true;
    EXPECT_TRUE(found) << Messages(r);
    EXPECT_EQ(int(r.generics.size()), b.generics) << Messages(r);
}

const std::string kGood = "(CELL (CELLTYPE \"X\") (INSTANCE u)\n (DELAY (ABSOLUTE (IOPATH I O (1)))))\n";

// Recovery is local: after the unknown WIRE, the IOPATH beside it in the same ABSOLUTE still
// counts, and a rejected header entry costs no cell. An open string ends with its line, otherwise
// it would swallow the start of the good cell below it. A delay with a bad value gives no generic.
// In the out_of_range row, 3000 us is 3,000,000,000 ps, more than the 2,147,483,647 that a signed
// 32-bit number can hold.
INSTANTIATE_TEST_SUITE_P(
    Sdf, Malformed,
    ::testing::Values(
        Bad{"missing_close", "(DELAYFILE\n" + kGood + "(CELL (CELLTYPE \"X\") (INSTANCE v)\n (DELAY (ABSOLUTE (IOPATH I O (2))\n",
            4, "'(' not closed", 2},
        Bad{"extra_close", "(DELAYFILE\n" + kGood + "))\n", 4, "')' without a matching '('", 1},
        Bad{"unknown_construct", "(DELAYFILE\n(FROBNICATE 1)\n" + kGood + ")", 2, "unknown construct 'FROBNICATE'", 1},
        Bad{"unknown_delay", "(DELAYFILE\n(CELL (CELLTYPE \"X\") (INSTANCE u) (DELAY (ABSOLUTE\n (WIRE a b (1)) (IOPATH I O (1)))))",
            3, "unknown delay definition 'WIRE'", 1},
        Bad{"unknown_check", "(DELAYFILE\n(CELL (CELLTYPE \"X\") (INSTANCE u) (TIMINGCHECK\n (SLEW a (1)) (WIDTH (posedge a) (1)))))",
            3, "unknown timing check 'SLEW'", 1},
        Bad{"bad_number", "(DELAYFILE\n" + kGood + "(CELL (CELLTYPE \"X\") (INSTANCE v)\n (DELAY (ABSOLUTE (IOPATH I O (1.2.3)))))", 5,
            "'1.2.3' is not a number", 1},
        Bad{"bad_triple", "(DELAYFILE\n(CELL (CELLTYPE \"X\") (INSTANCE v)\n (DELAY (ABSOLUTE (IOPATH I O (1:2))))))", 3,
            "neither a value nor a triple", 0},
        Bad{"out_of_range", "(DELAYFILE (TIMESCALE 1 us)\n(CELL (CELLTYPE \"X\") (INSTANCE v)\n (DELAY (ABSOLUTE (IOPATH I O (3000))))))",
            3, "out of range", 0},
        Bad{"value_count", "(DELAYFILE\n(CELL (CELLTYPE \"X\") (INSTANCE v)\n (DELAY (ABSOLUTE (IOPATH I O (1) (2) (3) (4))))))", 3,
            "1, 2, 3, 6 or 12 delay values, not 4", 0},
        Bad{"bad_edge", "(DELAYFILE\n(CELL (CELLTYPE \"X\") (INSTANCE v)\n (TIMINGCHECK (SETUP (upedge I) CLK (1)))))", 3,
            "'upedge' is not an edge", 0},
        Bad{"bad_timescale", "(DELAYFILE\n(TIMESCALE 3 ns)\n" + kGood + ")", 2, "TIMESCALE must be", 1},
        // SDF's second is "s"; VHDL's names and the units above it are not SDF's.
        Bad{"vhdl_second", "(DELAYFILE\n(TIMESCALE 1 sec)\n" + kGood + ")", 2, "TIMESCALE must be", 1},
        Bad{"minute_timescale", "(DELAYFILE\n(TIMESCALE 1 min)\n" + kGood + ")", 2, "TIMESCALE must be", 1},
        Bad{"bad_divider", "(DELAYFILE\n(DIVIDER :)\n" + kGood + ")", 2, "DIVIDER must be", 1},
        Bad{"open_string", "(DELAYFILE\n(DESIGN \"top)\n" + kGood + ")", 2, "string not closed", 1},
        Bad{"not_sdf", "(LIBRARY foo)\n", 1, "must begin with (DELAYFILE", 0},
        Bad{"empty", "", 1, "holds no DELAYFILE", 0},
        Bad{"cell_without_instance", "(DELAYFILE\n(CELL (CELLTYPE \"X\")\n (DELAY (ABSOLUTE (IOPATH I O (1))))))", 2,
            "needs CELLTYPE and INSTANCE", 0}),
    [](const auto& c) { return std::string(c.param.what); });

TEST(Warnings, ConstructsWithoutVitalGenericsAreLeftOutWithAWarning) {
    const auto r = Parse(File("(CELL (CELLTYPE \"X\") (INSTANCE u)\n(DELAY (ABSOLUTE (NETDELAY n (1)) (IOPATH I O (1))))"
                              "\n(TIMINGCHECK (NOCHANGE a b (1) (2)))\n(TIMINGENV (ARRIVAL a (1))))"));
    EXPECT_EQ(Lines(r), std::vector<std::string>{"3 u tpd_I_O (1000:1000:1000) A"});
    // Warnings alone must leave the error flag unset, so a file with such constructs still counts
    // as read without error.
    EXPECT_FALSE(r.error);
    std::string m = Messages(r);
    EXPECT_NE(m.find("3:"), std::string::npos) << m;
    for (const char* w : {"NETDELAY has no VITAL generic", "NOCHANGE has no VITAL generic", "TIMINGENV has no VITAL"})
        EXPECT_NE(m.find(w), std::string::npos) << m;
    for (const auto& msg : r.messages) EXPECT_EQ(msg.kind, 1) << msg.text;
}

// The parsed indices are not part of vname; BusName takes them from the generic and turns them
// into a position within the range the caller gives.
TEST(Bus, ElementNamesFollowThePortsAndTheGenericsRange) {
    const auto r = Parse(File("(CELL (CELLTYPE \"X\") (INSTANCE u) (DELAY (ABSOLUTE (IOPATH D[5] Q[1] (1)) (IOPATH D[2] O (1)))))"));
    ASSERT_EQ(r.generics.size(), 2u) << Messages(r);
    // D(7 downto 0), Q(0 to 3): element (7-5)*4 + 1 of a generic 0 to 31.
    EXPECT_EQ(delayread::BusName(r.generics[0], 7, 0, 0, 3, 0, 31), "tpd_D_Q(9)");
    // The same position, 9, counted from the other end of a descending range: 31 - 9 = 22.
    EXPECT_EQ(delayread::BusName(r.generics[0], 7, 0, 0, 3, 31, 0), "tpd_D_Q(22)");
    // O has no index, so SDF_NONE is passed for both of its bounds and D alone decides: index 2 of
    // 0 to 7 is position 2.
    EXPECT_EQ(delayread::BusName(r.generics[1], 0, 7, SDF_NONE, SDF_NONE, 0, 7), "tpd_D_O(2)");
    // An index outside its port's range names the whole generic.
    EXPECT_EQ(delayread::BusName(r.generics[1], 0, 1, SDF_NONE, SDF_NONE, 0, 7), "tpd_D_O");
}

// The text has to be long enough for the callback to be called at least three times, as the third
// call is the one that asks to stop.
TEST(Progress, StopsWhenTheCallbackSaysSo) {
    std::string cells;
    for (int i = 0; i < 30000; ++i) cells += fmt::format("(CELL (CELLTYPE \"X\") (INSTANCE u{}) (DELAY (ABSOLUTE (IOPATH I O (1)))))\n", i);
    int calls = 0, last = -1;
    bool ordered = true;
    auto r = Parse(File(cells), [&](int p) {
        // A percentage may repeat but must not fall or pass 100. Starting `last` at -1 lets a
        // first report of 0 through.
        ordered = ordered && p >= last && p <= 100;
        last = p;
        return ++calls < 3;
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(ordered);
    // The second run never asks to stop, so it must end on 100 and deliver one generic for each
    // cell.
    last = -1;
    r = Parse(File(cells), [&](int p) {
        last = p;
        return true;
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(r.generics.size(), 30000u);
}

// The library as the kernel uses it: loaded by name, entry points by name.
class Library : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, which uses lib_ without checking
    // it.
    void SetUp() override {
        std::string error;
        lib_ = plat::DynLib::Load(DELAYREAD_LIBRARY, &error);
        ASSERT_TRUE(lib_) << error;
    }
    // F is a function type taken with decltype from the public header, so calls are checked
    // against the declared signature although the address is looked up at run time. The check in
    // here is an EXPECT because ASSERT can't be used in a function that returns a value.
    template <class F>
    F* Entry(const char* name) {
        void* p = lib_->Symbol(name);
        EXPECT_TRUE(p) << name;
        return reinterpret_cast<F*>(p);
    }
    // Held by the fixture, so it outlives the test body and the function pointers used there.
    std::unique_ptr<plat::DynLib> lib_;
};

// Follows one session from init through the generics and messages to exit, then starts a second
// one in the same loaded library with a file that can't be opened.
TEST_F(Library, DeliversGenericsAndMessages) {
    // Looks up the entry points by name, including some that the rest of the test does not call.
    for (const char* name : {"SDF_InitWithKestroProgressMeter", "SDF_Get_Next_Generic", "SDF_Goto_First", "SDF_Get_VName",
                             "SDF_Get_Last_VName", "SDF_Get_VName_Bus", "SDF_Get_Last_VName_Bus", "SDF_Is_Error",
                             "SDF_Result", "SDF_Get_Error_String", "SDF_Exit"})
        EXPECT_TRUE(lib_->Symbol(name)) << name;
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "a.sdf", File("(CELL (CELLTYPE \"X\") (INSTANCE u1)\n(DELAY (ABSOLUTE (IOPATH I O (1:2:3))"
                                               " (BOGUS 1) (INTERCONNECT a/O b/I (4)))))"));
    auto init = Entry<decltype(SDF_InitWithKestroProgressMeter)>("SDF_InitWithKestroProgressMeter");
    auto next = Entry<decltype(SDF_Get_Next_Generic)>("SDF_Get_Next_Generic");
    auto vname = Entry<decltype(SDF_Get_Last_VName)>("SDF_Get_Last_VName");
    auto result = Entry<decltype(SDF_Result)>("SDF_Result");
    auto text = Entry<decltype(SDF_Get_Error_String)>("SDF_Get_Error_String");
    auto isError = Entry<decltype(SDF_Is_Error)>("SDF_Is_Error");
    // Within this test, exit() is the library's SDF_Exit and not the C function that ends the
    // process.
    auto exit = Entry<decltype(SDF_Exit)>("SDF_Exit");
    char divider = 0;
    int count = -1;
    // The callback is passed as a plain function pointer, so its lambda can't capture anything; a
    // static is reachable without a capture. It is set anew on the next line because it keeps its
    // value if the test is repeated.
    static int percent;
    percent = -1;
    // Returns 1 although the file holds an unknown construct: the two valid generics are counted,
    // and the error is told apart through SDF_Is_Error and SDF_Result.
    EXPECT_EQ(init((dir / "a.sdf").c_str(), 1, &divider, &count, [](int p) {
                  percent = p;
                  return 1;
              }),
              1);
    EXPECT_EQ(divider, '/');
    EXPECT_EQ(count, 2);
    EXPECT_EQ(percent, 100);
    SDF_GenericDescriptor d{};
    ASSERT_EQ(next(&d), 1);
    // Names the generic that the call to next just delivered, so it has to be read before the
    // following call.
    EXPECT_STREQ(vname(), "tpd_I_O");
    EXPECT_STREQ(d.instance1, "u1");
    // A null pointer, not an empty string, marks a generic without a second instance.
    EXPECT_EQ(d.instance2, nullptr);
    ASSERT_EQ(d.tripleCount, 1);
    EXPECT_EQ(d.triples[0].v[0], 1000);
    EXPECT_EQ(d.triples[0].v[2], 3000);
    EXPECT_EQ(d.line, 3u);
    ASSERT_EQ(next(&d), 1);
    EXPECT_STREQ(vname(), "tipd_I");
    EXPECT_EQ(d.generic->kind, SDF_INTERCONNECT);
    // The port path b/I is relative to the cell's instance u1, so the target instance is u1/b.
    EXPECT_STREQ(d.instance2, "u1/b");
    // Returns 0 once both generics have been delivered.
    EXPECT_EQ(next(&d), 0);
    EXPECT_EQ(isError(), 1);
    const SDF_Message* m = result();
    ASSERT_TRUE(m);
    EXPECT_EQ(m[0].line, 3u);
    EXPECT_EQ(m[0].kind, 0);
    char buffer[80];
    text(buffer, m[0].code, 80);
    EXPECT_STREQ(buffer, "unknown delay definition 'BOGUS'");
    // The size counts the terminating null: 8 leaves room for seven characters, which is just
    // "unknown".
    text(buffer, m[0].code, 8);
    EXPECT_STREQ(buffer, "unknown");
    // The message list ends with an entry whose code is 0, so a caller can walk it without a
    // count.
    EXPECT_EQ(m[1].code, 0);
    EXPECT_EQ(m[1].line, 0u);
    exit();

    // A file that is not there: nothing read, one message without a line.
    EXPECT_EQ(init((dir / "missing.sdf").c_str(), 1, &divider, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    m = result();
    ASSERT_TRUE(m);
    EXPECT_EQ(m[0].line, 0u);
    text(buffer, m[0].code, 80);
    EXPECT_NE(std::string(buffer).find("cannot open the SDF file"), std::string::npos);
    // `d` still holds the last generic of the first session, so the return value is what tells
    // that nothing was delivered.
    EXPECT_EQ(next(&d), 0);
    exit();
}

// ghdl annotates VITAL level 0 models from SDF too: on a cell whose
// generics are the names this reader gives, ghdl must find each of them
// (it stops on a name it cannot find) and write the same value for min, typ
// and max.  Only what ghdl reads: IOPATH, PORT and the checks but
// SETUPHOLD, RECREM and NOCHANGE, values as triples.  (SETUP a b) with no
// edge at all is left out: ghdl names it tsetup_a_b_noedge, VITAL tsetup_a_b.
TEST(AgainstGhdl, GhdlAnnotatesTheSameGenericsWithTheSameValues) {
    HDL_REQUIRE_TOOL("ghdl");
    testsupport::ScratchDir dir;
    // An empty string means success; otherwise it holds the reason.
    const std::string why = testsupport::PrepareGhdlVitalLibrary(dir.path());
    ASSERT_TRUE(why.empty()) << why;
    // The empty INSTANCE stands for the cell itself, which the simulator option below ties to
    // /dut. With a unit of 100 ps, 1.25 becomes 125 ps, while the 0.001 to 0.003 of PORT CLK are
    // 0.1 to 0.3 ps and must come out as 0 on both sides.
    const std::string sdf = File(
        "(CELL (CELLTYPE \"cell\") (INSTANCE)\n"
        " (DELAY (ABSOLUTE (IOPATH I O (1:2:3) (4:5:6)) (IOPATH (posedge CLK) O (1.25:2.5:3.75) (7:8:9))\n"
        "   (IOPATH (negedge RST) O (0.1:0.2:0.3) (0.4:0.5:0.6)) (PORT I (10:20:30) (11:21:31))\n"
        "   (PORT CLK (0.001:0.002:0.003) (0:0:0))))\n"
        " (TIMINGCHECK (SETUP (posedge I) (posedge CLK) (1:2:3)) (SETUP (negedge I) (posedge CLK) (4:5:6))\n"
        "   (SETUP I (negedge CLK) (7:8:9)) (HOLD (posedge I) (posedge CLK) (-1:-2:-3))\n"
        "   (HOLD I (posedge CLK) (0.5:0.6:0.7)) (RECOVERY (negedge RST) (posedge CLK) (2:3:4))\n"
        "   (REMOVAL (negedge RST) (posedge CLK) (5:6:7)) (SKEW (posedge I) (negedge CLK) (8:9:10))\n"
        "   (WIDTH (posedge CLK) (11:12:13)) (WIDTH (negedge CLK) (14:15:16)) (WIDTH RST (17:18:19))\n"
        "   (PERIOD (posedge CLK) (20:21:22)) (PERIOD RST (23:24:25))))\n",
        "(DIVIDER /) (TIMESCALE 100 ps)");
    testsupport::WriteFile(dir / "cell.sdf", sdf);
    const delayread::Result r = Parse(sdf);
    ASSERT_FALSE(r.error) << Messages(r);
    // Five delays (three IOPATH, two PORT) and thirteen checks. A construct added to the text
    // above changes this number.
    ASSERT_EQ(r.generics.size(), 18u) << Messages(r);

    // The cell: every generic, reported in ps at time 0.
    std::string generics, reports;
    // Builds two pieces of VHDL in step, the generic declarations and the statements that print
    // them, so the output comes in the order of r.generics.
    for (const auto& g : r.generics) {
        // Delays here carry a rise and a fall triple and need VitalDelayType01; the checks carry
        // one value and need VitalDelayType.
        const bool two = g.vname.starts_with("tpd_") || g.vname.starts_with("tipd_");
        ASSERT_EQ(g.triples.size(), two ? 2u : 1u) << g.vname;
        // The separator goes before each entry but the first, since VHDL allows no semicolon after
        // the last generic. The default of 0 ns makes a nonzero value that was not annotated show
        // up as a difference.
        generics += fmt::format("{}{} : {}", generics.empty() ? "" : ";\n    ", g.vname,
                                two ? "VitalDelayType01 := (others => 0 ns)" : "VitalDelayType := 0 ns");
        // Dividing by 1 ps turns a time into an integer. The string'() qualification is needed
        // because a bare literal is ambiguous between the overloads of textio's write.
        reports += two ? fmt::format("    write(ln, string'(\"{0} \") & integer'image({0}(tr01) / 1 ps) & \" \" & "
                                     "integer'image({0}(tr10) / 1 ps)); writeline(output, ln);\n",
                                     g.vname)
                       : fmt::format("    write(ln, string'(\"{0} \") & integer'image({0} / 1 ps)); "
                                     "writeline(output, ln);\n",
                                     g.vname);
    }
    const std::string ports = "port (I, CLK, RST : in std_logic; O : out std_logic);";
    // Entity and component share the same generics and ports text so that default binding matches
    // them. The instance has no generic map, so values other than the defaults can come just from
    // the SDF file.
    testsupport::WriteFile(
        dir / "cell.vhd",
        fmt::format("library ieee; use ieee.std_logic_1164.all; use ieee.vital_timing.all; use std.textio.all;\n"
                    "entity cell is generic (\n    {0});\n  {1}\n  attribute VITAL_LEVEL0 of cell : entity is TRUE;\nend;\n"
                    "architecture a of cell is begin\n  process variable ln : line; begin\n{2}    wait;\n  end process;\n"
                    "end;\n"
                    "library ieee; use ieee.std_logic_1164.all; use ieee.vital_timing.all;\nentity tb is end;\n"
                    "architecture t of tb is\n  signal i, c, r, o : std_logic;\n"
                    "  component cell is generic (\n    {0});\n  {1} end component;\n"
                    "begin\n  dut : cell port map (i, c, r, o);\nend;\n",
                    generics, ports, reports));
    // k selects both the corner ghdl annotates and the member of each triple it is compared with.
    for (int k = 0; k < 3; ++k) {
        const char* corner = k == 0 ? "min" : k == 1 ? "typ" : "max";
        SCOPED_TRACE(corner);
        std::error_code ec;
        // Drops ghdl's work library index so that each corner is analysed afresh. The error_code
        // overload keeps a failed removal from throwing.
        std::filesystem::remove(dir / "work-obj93.cf", ec);
        auto g = testsupport::RunGhdl(dir.path(), {"cell.vhd"}, "tb", {"--ieee=none", "-Pieee"},
                                      {fmt::format("--sdf={}=/dut=cell.sdf", corner)});
        ASSERT_TRUE(g.ok) << g.step << "\n" << g.log;
        std::vector<std::string> ghdl, ours;
        std::istringstream in(g.out);
        // Keeps the report lines, as the names of all the generics here begin with 't', and drops
        // other output.
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("t")) ghdl.push_back(line);
        for (const auto& gen : r.generics) {
            // Must match the printed VHDL line character for character. For min, the first is
            // "tpd_I_O 100 400", from 1 and 4 times 100 ps.
            std::string line = gen.vname;
            for (const SDF_Triple& t : gen.triples) line += " " + std::to_string(t.v[k]);
            ours.push_back(line);
        }
        EXPECT_EQ(ours, ghdl);
    }
}

}  // namespace
