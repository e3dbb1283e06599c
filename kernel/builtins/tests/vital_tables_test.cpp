// VITAL truth and state tables: symbol rules, the edge table, the lookups'
// row scan and delivery, their messages, and VitalResolve.
#include <gtest/gtest.h>

#include <set>

#include "kernel/builtins/vital_tables.h"
#include "vital_helpers.h"

namespace {

using namespace vt;
using namespace builtins::vital;
namespace sl = builtins::sl;

// ---- symbols and the edge table -------------------------------------------

TEST(VitalSymbols, CodesAndCharacters) {
    const std::string all = "/\\PNrfpnRF^vEAD*X01-BZS";
    for (Word i = 0; i < all.size(); ++i) {
        EXPECT_EQ(SymbolChar(i), all[i]);
        EXPECT_EQ(SymbolFromChar(all[i]), i);
    }
    EXPECT_EQ(SymbolChar(23), '?');
    EXPECT_EQ(SymbolFromChar('q'), sym::kCount);
}

// The edge symbols of IEEE 1076.4 as sets of transitions between the values
// '0', '1' and 'X' (previous, present).
std::set<std::pair<char, char>> Transitions(char symbol) {
    switch (symbol) {
    case '/': return {{'0', '1'}};
    case '\\': return {{'1', '0'}};
    case 'P': return {{'0', '1'}, {'X', '1'}};
    case 'N': return {{'1', '0'}, {'X', '0'}};
    case 'r': return {{'0', 'X'}};
    case 'f': return {{'1', 'X'}};
    case 'p': return {{'0', '1'}, {'0', 'X'}};
    case 'n': return {{'1', '0'}, {'1', 'X'}};
    case 'R': return {{'0', '1'}, {'0', 'X'}, {'X', '1'}};
    case 'F': return {{'1', '0'}, {'1', 'X'}, {'X', '0'}};
    case '^': return {{'X', '1'}};
    case 'v': return {{'X', '0'}};
    case 'E': return {{'X', '0'}, {'X', '1'}};
    case 'A': return {{'0', 'X'}, {'X', '1'}};
    case 'D': return {{'1', 'X'}, {'X', '0'}};
    case '*': return {{'0', '1'}, {'1', '0'}, {'0', 'X'}, {'1', 'X'}, {'X', '0'}, {'X', '1'}};
    }
    return {};
}

TEST(VitalSymbols, EdgeTableOverAllValuePairs) {
    const std::string edges = "/\\PNrfpnRF^vEAD*";
    for (char e : edges) {
        const auto set = Transitions(e);
        for (Word prev = 0; prev < 9; ++prev)
            for (Word now = 0; now < 9; ++now) {
                char p = sl::ToChar(X01(prev)), n = sl::ToChar(X01(now));
                bool want = set.count({p, n}) > 0;
                EXPECT_EQ(EdgeMatches(SymbolFromChar(e), X01(prev), X01(now)), want)
                    << e << " " << sl::ToChar(prev) << "->" << sl::ToChar(now);
            }
    }
    // Level symbols are not edges.
    EXPECT_FALSE(EdgeMatches(sym::Dash, sl::O, sl::I));
}

TEST(VitalTables, MessageTable) {
    const std::vector<std::pair<std::string, int32_t>> want = {
        {"Negative delay. New output value not scheduled. Output signal is: ", 1},
        {"Illegal symbol in the input portion of a Truth/State table.", 2},
        {"Illegal symbol in the output portion of a Truth/State table.", 2},
        {"Illegal symbol in the state portion of a State table.", 2},
        {"Vector (array) lengths not equal. ", 2},
        {"Width of the Truth/State table is too small.", 2},
        {"Width of Truth/State table is too large. Extra elements are ignored.", 1},
        {"Result of Truth/State table has too many elements.", 1},
        {"Result of Truth/State table has too few elements.", 1},
    };
    for (int32_t c = 0; c < 9; ++c) {
        EXPECT_EQ(TableMessageText(c), want[c].first);
        EXPECT_EQ(TableMessageSeverity(c), want[c].second);
    }
    EXPECT_STREQ(TableMessageText(9), "Unknown error message.");
    EXPECT_STREQ(TableMessageText(-1), "Unknown error message.");
}

// ---- truth tables -------------------------------------------------------

class Truth : public ::testing::Test {
protected:
    builtins::StandaloneContext sc;
    builtins::Context& ctx = sc.context();
    Reports reports;
    void SetUp() override { ctx.reporter = &reports; }
    std::string Lookup(const TableText& t, const std::string& in) {
        std::vector<Word> out(t.table.columns + 1, 99);
        int32_t w = TruthTableLookup(&reports, t.table, L(in), out.data());
        return w < 1 ? std::string("w=") + std::to_string(w) : S(out.data(), size_t(w));
    }
};

TEST_F(Truth, RowScanAndOutputSymbols) {
    // Two inputs, six outputs; the first matching row wins.
    TableText t({"00X01-Z/", "0-111111", "1B0000XX", "X-ZZZZZZ"});
    EXPECT_EQ(Lookup(t, "00"), "X01XZX");  // output symbols: X 0 1 - Z and an edge
    EXPECT_EQ(Lookup(t, "01"), "111111");
    EXPECT_EQ(Lookup(t, "LH"), "111111");  // inputs reduced To_X01
    EXPECT_EQ(Lookup(t, "H0"), "0000XX");  // B matches '0' and '1'
    EXPECT_EQ(Lookup(t, "1X"), "XXXXXX");  // B does not match 'X'; no later row matches
    EXPECT_EQ(Lookup(t, "W1"), "ZZZZZZ");  // X matches 'X' ('W' reduces to it)
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(Truth, NoInputsSelectsTheFirstRow) {
    TableText t({"10", "01"});
    EXPECT_EQ(Lookup(t, ""), "10");
}

TEST_F(Truth, IllegalOutputSymbol) {
    TableText t({"1B1"});
    EXPECT_EQ(Lookup(t, "1"), "XX");
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 2);
    EXPECT_EQ(reports.got[0].second, "VitalTruthTable: Illegal symbol in the output portion of a Truth/State table.B");
}

TEST_F(Truth, IllegalInputSymbol) {
    TableText t({"0-1", "Z11"});
    EXPECT_EQ(Lookup(t, "11"), "X");
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].second, "VitalTruthTable: Illegal symbol in the input portion of a Truth/State table.Z");
    // A symbol the scan never reaches is not examined: row 0 decides.
    reports.got.clear();
    EXPECT_EQ(Lookup(t, "01"), "1");
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(Truth, ScalarAndVectorForms) {
    TableText t({"0101", "1-10"});
    TruthTableVector(ctx, t.table, L("1"));
    EXPECT_EQ(S(sc.result(), sc.constraint().length), "X10");
    EXPECT_EQ(sc.constraint().left, 2);
    EXPECT_EQ(sc.constraint().direction, builtins::kDescending);
    EXPECT_EQ(TruthTableScalar(ctx, t.table, L("0")), sl::I);  // rightmost output column
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].second, "VitalTruthTable: Result of Truth/State table has too few elements.");
    EXPECT_EQ(reports.got[0].first, 1);
}

TEST_F(Truth, WidthError) {
    TableText t({"01", "10"});
    const std::string tooSmall = "VitalTruthTable: Width of the Truth/State table is too small.";
    TruthTableVector(ctx, t.table, L("01"));
    EXPECT_EQ(sc.constraint().length, 0u);
    EXPECT_EQ(sc.constraint().left, -1);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{tooSmall});
    reports.got.clear();
    EXPECT_EQ(TruthTableScalar(ctx, t.table, L("01")), sl::X);
    // The scalar signal form: the width error, then "too many", no assignment.
    reports.got.clear();
    Word v = 77;
    EXPECT_FALSE(TruthTableSignal(ctx, t.table, L("010"), v));
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(reports.Texts(), (std::vector<std::string>{
                                   tooSmall, "VitalTruthTable: Result of Truth/State table has too many elements."}));
}

TEST_F(Truth, SignalVectorNeverTakesStaleValues) {
    TableText t({"1111", "0000"});
    // An earlier array result leaves '1's in the shared result area.
    TruthTableVector(ctx, t.table, L("1"));
    ASSERT_EQ(S(sc.result(), 3), "111");
    // Result'length 5 against three outputs: "too many", the extra two 'X'.
    std::vector<Word> values(5, 99);
    TruthTableSignalVector(ctx, t.table, L("0"), values);
    EXPECT_EQ(S(values), "000XX");
    EXPECT_EQ(reports.Texts().back(), "VitalTruthTable: Result of Truth/State table has too many elements.");
    // Result'length 2: "too few", the leftmost two outputs.
    values.assign(2, 99);
    TruthTableSignalVector(ctx, t.table, L("1"), values);
    EXPECT_EQ(S(values), "11");
    EXPECT_EQ(reports.Texts().back(), "VitalTruthTable: Result of Truth/State table has too few elements.");
    // Width 0 (a "too many" after the width error) and a negative width,
    // larger than any length as an unsigned number ("too few"): all 'X'.
    reports.got.clear();
    values.assign(3, 99);
    TruthTableSignalVector(ctx, t.table, L("0101"), values);
    EXPECT_EQ(S(values), "XXX");
    EXPECT_EQ(reports.Texts().back(), "VitalTruthTable: Result of Truth/State table has too many elements.");
    TruthTableSignalVector(ctx, t.table, L("010101"), values);
    EXPECT_EQ(S(values), "XXX");
    EXPECT_EQ(reports.Texts().back(), "VitalTruthTable: Result of Truth/State table has too few elements.");
}

// ---- state tables -------------------------------------------------------

class State : public ::testing::Test {
protected:
    Reports reports;
};

TEST_F(State, EdgeAndLevelSymbolsOfAnInputColumn) {
    // DataIn 'L' after 'H' (1 -> 0): the matching symbols of one input column.
    const std::string matching = "\\NnF*0-B";
    for (char s : std::string("/\\PNrfpnRF^vEAD*X01-BS")) {
        TableText t({std::string(1, s) + "-1"});
        std::vector<Word> prev = L("H"), result = L("0");
        StateTable(&reports, t.table, L("L"), prev, result, 1);
        bool want = matching.find(s) != std::string::npos;
        EXPECT_EQ(S(result), want ? "1" : "X") << s;
        EXPECT_EQ(S(prev), "0");  // PreviousDataIn takes DataIn reduced
    }
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(State, ShortPreviousDataIn) {
    TableText t({"00-1"});
    std::vector<Word> prev = L("1"), result = L("10");
    StateTable(&reports, t.table, L("00"), prev, result, 1);
    EXPECT_EQ(S(result), "XX");
    EXPECT_EQ(S(prev), "1");
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 2);
    EXPECT_EQ(reports.got[0].second, "VitalStateTable: Vector (array) lengths not equal. PreviousDataIn<DataIn");
}

TEST_F(State, FlipFlopTableWithEdgesAndS) {
    // D, CLK | state | next state: capture on a rising edge, hold otherwise.
    TableText t({"0/-0", "1/-1", "---S"});
    std::vector<Word> prev = L("00"), q = L("U");
    auto step = [&](const char* dclk) {
        StateTable(&reports, t.table, L(dclk), prev, q, 1);
        return S(q);
    };
    EXPECT_EQ(step("10"), "X");  // no edge: S keeps 'U' reduced To_X01
    EXPECT_EQ(step("11"), "1");  // rising edge
    EXPECT_EQ(step("01"), "1");  // S keeps the state
    EXPECT_EQ(step("00"), "1");
    EXPECT_EQ(step("0H"), "0");  // 'H' reduced: a rising edge
    EXPECT_EQ(step("1X"), "0");  // 1 -> X: no '/' edge, S
    EXPECT_EQ(step("11"), "0");  // X -> 1 is not '/'
    EXPECT_TRUE(reports.got.empty());
}

TEST_F(State, ScalarFormWithTwoOutputColumns) {
    TableText t({"1-01"});
    std::vector<Word> prev = L("0");
    Word r = sl::U;
    StateTableScalar(&reports, t.table, L("1"), prev, r);
    EXPECT_EQ(r, sl::I);
    EXPECT_EQ(reports.Texts(),
              std::vector<std::string>{"VitalStateTable: Result of Truth/State table has too few elements."});
}

TEST_F(State, IllegalSymbolsByPart) {
    struct Case {
        std::string row;
        std::string text;
    } cases[] = {
        {"Z-1", "VitalStateTable: Illegal symbol in the input portion of a Truth/State table.Z"},
        {"1/1", "VitalStateTable: Illegal symbol in the state portion of a State table./"},
        {"1SS", "VitalStateTable: Illegal symbol in the state portion of a State table.S"},
        {"1-B", "VitalStateTable: Illegal symbol in the output portion of a Truth/State table.B"},
        {"1-/", "VitalStateTable: Illegal symbol in the output portion of a Truth/State table./"},
    };
    for (const Case& c : cases) {
        reports.got.clear();
        TableText t({c.row});
        std::vector<Word> prev = L("0"), result = L("1");
        StateTable(&reports, t.table, L("1"), prev, result, 1);
        EXPECT_EQ(S(result), "X") << c.row;
        EXPECT_EQ(S(prev), "1") << c.row;  // delivery still updates PreviousDataIn
        ASSERT_EQ(reports.got.size(), 1u) << c.row;
        EXPECT_EQ(reports.got[0].second, c.text);
        EXPECT_EQ(reports.got[0].first, 2);
    }
}

TEST_F(State, ResultLengthAgainstOutputs) {
    // Three outputs; no state columns.
    TableText t({"1010", "0S0S"});
    std::vector<Word> prev = L("0"), result = L("HHHHH");
    StateTable(&reports, t.table, L("1"), prev, result, 0);
    EXPECT_EQ(S(result), "XX010");  // rightmost three, 'X' before them
    EXPECT_EQ(reports.Texts().back(), "VitalStateTable: Result of Truth/State table has too many elements.");
    // Two Result elements: only the last two output columns are converted,
    // 'S' taking the matching Result element.
    result = L("1H");
    StateTable(&reports, t.table, L("0"), prev, result, 0);
    EXPECT_EQ(S(result), "01");
    EXPECT_EQ(reports.Texts().back(), "VitalStateTable: Result of Truth/State table has too few elements.");
}

TEST_F(State, WidthAndStateCountErrors) {
    TableText t({"1-1"});
    std::vector<Word> prev = L("0"), result = L("1");
    StateTable(&reports, t.table, L("1"), prev, result, 2);
    EXPECT_EQ(S(result), "X");
    EXPECT_EQ(reports.Texts().back(), "VitalStateTable: Vector (array) lengths not equal. Result<NumStates");
    result = L("10");
    StateTable(&reports, t.table, L("1"), prev, result, 2);
    EXPECT_EQ(S(result), "XX");
    EXPECT_EQ(reports.Texts().back(), "VitalStateTable: Width of the Truth/State table is too small.");
    EXPECT_EQ(S(prev), "0");  // both refusals leave PreviousDataIn
}

TEST_F(State, UncheckedLookupOfTheCellTables) {
    TableText t({"0/-0", "1/-1", "---S"});
    Word in[2] = {sl::I, sl::I}, prev[2] = {sl::O, sl::O}, res = sl::O, out = 99;
    StateTableLookupUnchecked(t.table, in, prev, 2, &res, 1, 1, &out);
    EXPECT_EQ(out, sl::I);
    prev[1] = sl::I;
    StateTableLookupUnchecked(t.table, in, prev, 2, &res, 1, 1, &out);
    EXPECT_EQ(out, sl::O);  // S: the state
}

TEST(VitalResolve, Values) {
    EXPECT_EQ(ResolveValue(L("10")), sl::X);
    EXPECT_EQ(ResolveValue(L("1Z")), sl::I);
    EXPECT_EQ(ResolveValue(L("L")), sl::L);
    EXPECT_EQ(ResolveValue(L("-")), sl::D);  // one element: unchanged
    EXPECT_EQ(ResolveValue(L("")), sl::Z);
    EXPECT_EQ(ResolveValue(L("LHZ")), sl::W);
    EXPECT_EQ(ResolveValue(L("ZZ")), sl::Z);
}

}  // namespace
