// The std_logic_1164 routines against ghdl: every 9x9 table (resolution and
// each operator), the unary conversions of all nine values, and vector forms
// with their result ranges, each computed by ghdl's own IEEE package in a
// generated design.
#include <random>
#include <set>
#include <sstream>

#include <testsupport/testsupport.h>

#include "ghdl_oracle.h"
#include "helpers.h"
#include "kernel/builtins/registry.h"
#include "kernel/builtins/std_logic.h"

namespace {

using namespace builtins;
using bt::V;

// Builds VHDL designs that report one numbered line per case, runs them through ghdl, and compares
// each text with what the kernel gives for the same operands. The number after the letter R is the
// key that joins the two sides, so both must derive it alike. Operators and conversions are called
// by registry number, while resolution and the edge functions are called directly. The characters
// here stand in std_ulogic position order, so an index is also the value's word: '0' is 2 and '-'
// is 8.
const char kValues[] = "UX01ZWLH-";

// The image functions go into the architecture's declarative part so that the body can call them.
// The closing wait is needed because a VHDL process starts again at its end and would repeat its
// reports forever.
std::string Design(const std::string& declarations, const std::string& body) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n\nentity t is\nend entity;\n\n"
           "architecture a of t is\n" +
           bt::VhdlImageFunctions(false) + "begin\n  process\n" + declarations + "  begin\n" + body +
           "    wait;\n  end process;\nend architecture;\n";
}

// Fills the arguments in the order given and runs the routine in a new context, so nothing carries
// over between calls. The lookup is not checked: the number must be registered, and at most
// kMaxBuiltinArgs words may be passed.
Word CallScalar(int32_t number, std::initializer_list<Word> words) {
    const BuiltinEntry* e = FindBuiltin(number).entry;
    Arg a[kMaxBuiltinArgs];
    size_t i = 0;
    for (Word w : words) a[i++].word = w;
    StandaloneContext sc;
    return e->routine(sc.context(), a);
}

class StdLogicAgainstGhdl : public bt::BuiltinsTest {};

TEST_F(StdLogicAgainstGhdl, ScalarTables) {
    HDL_REQUIRE_TOOL("ghdl");
    // Four key ranges share one run and must not overlap: pairs use 0 to 80, unary conversions 100
    // to 108, the two bit values 200 and 201, and triples 1000 to 1728.
    const std::string body = R"(
    for a in std_ulogic loop
      for b in std_ulogic loop
        report "R" & integer'image(std_ulogic'pos(a) * 9 + std_ulogic'pos(b)) & " " &
          img(resolved(std_ulogic_vector'(a, b))) & img(a and b) & img(a nand b) & img(a or b) &
          img(a nor b) & img(a xor b) & img(a xnor b);
        for c in std_ulogic loop
          report "R" & integer'image(1000 + std_ulogic'pos(a) * 81 + std_ulogic'pos(b) * 9 + std_ulogic'pos(c)) &
            " " & img(resolved(std_ulogic_vector'(a, b, c)));
        end loop;
      end loop;
      report "R" & integer'image(100 + std_ulogic'pos(a)) & " " & img(not a) & img(To_X01(a)) &
        img(To_X01Z(a)) & img(To_UX01(a)) & img(To_bit(a, '0')) & img(To_bit(a, '1')) & img(Is_X(a)) &
        img(resolved(std_ulogic_vector'(0 => a)));
    end loop;
    for b in bit loop
      report "R" & integer'image(200 + bit'pos(b)) & " " & img(To_StdULogic(b)) & img(To_X01(b)) &
        img(To_X01Z(b)) & img(To_UX01(b));
    end loop;
)";
    bt::GhdlRun run = bt::RunGhdl(Design("", body), "t", {"--std=93"});
    ASSERT_TRUE(run.ok) << run.log;

    auto c = [](Word w) { return std::string(1, sl::ToChar(w)); };
    int compared = 0;
    // The words count in the same order as std_ulogic'pos, which makes the keys meet: '0' with '1'
    // is 2 * 9 + 3 = 21 on both sides.
    for (Word a = 0; a < 9; ++a) {
        for (Word b = 0; b < 9; ++b) {
            const Word ab[] = {a, b};
            std::string ours = c(ieee::Resolved(Vec{ab, 2, 1, kDescending}));
            // Numbers 513 to 518 must follow the order of the report expression, and, nand, or,
            // nor, xor, xnor, because the results are compared as one string.
            for (int32_t n = 513; n <= 518; ++n) ours += c(CallScalar(n, {a, b}));
            auto it = run.cases.find(static_cast<int>(a * 9 + b));
            ASSERT_NE(it, run.cases.end());
            EXPECT_EQ(ours, it->second.text)
                << "'" << kValues[a] << "', '" << kValues[b] << "': resolved and nand or nor xor xnor";
            ++compared;
            // Three elements show that the fold carries its intermediate result on, which pairs
            // alone cannot show.
            for (Word d = 0; d < 9; ++d) {
                const Word abd[] = {a, b, d};
                auto jt = run.cases.find(static_cast<int>(1000 + a * 81 + b * 9 + d));
                ASSERT_NE(jt, run.cases.end());
                EXPECT_EQ(c(ieee::Resolved(Vec{abd, 3, 1, kDescending})), jt->second.text);
                // The driver resolution folds the same way.
                std::vector<ieee::DriverView> drivers{{a}, {b}, {d}};
                EXPECT_EQ(c(ieee::ResolveStdLogicDrivers({drivers})), jt->second.text);
                ++compared;
            }
        }
        const Word one[] = {a};
        // The concatenation follows the report for key 100 + a. To_bit runs once with each
        // replacement bit, and it and Is_X return plain numbers, so they are printed as digits and
        // not through the std_logic characters.
        std::string ours = c(CallScalar(519, {a})) + c(CallScalar(544, {a})) + c(CallScalar(550, {a})) +
                           c(CallScalar(556, {a})) + std::to_string(CallScalar(534, {a, 0})) +
                           std::to_string(CallScalar(534, {a, 1})) + std::to_string(CallScalar(564, {a})) +
                           c(ieee::Resolved(Vec{one, 1, 0, kDescending}));
        auto it = run.cases.find(static_cast<int>(100 + a));
        ASSERT_NE(it, run.cases.end());
        EXPECT_EQ(ours, it->second.text) << "'" << kValues[a] << "': not To_X01 To_X01Z To_UX01 To_bit Is_X resolved";
        ++compared;
    }
    for (Word b = 0; b < 2; ++b) {
        std::string ours =
            c(CallScalar(537, {b})) + c(CallScalar(547, {b})) + c(CallScalar(553, {b})) + c(CallScalar(559, {b}));
        // Indexing adds an empty entry when the report is absent, so a lost line shows up as a
        // text mismatch here and not as a failed lookup.
        EXPECT_EQ(ours, run.cases[200 + static_cast<int>(b)].text);
        ++compared;
    }
    // 821 comparisons in all, so a loop that ends early cannot pass unnoticed.
    EXPECT_EQ(compared, 81 + 729 + 9 + 2);
}

// Vector forms: random operands with assorted ranges.
TEST_F(StdLogicAgainstGhdl, VectorRoutinesAndRanges) {
    HDL_REQUIRE_TOOL("ghdl");
    // The fixed seed repeats the same cases on each run. Adding or removing a draw anywhere below
    // changes all the cases after it.
    std::mt19937 rng(1164);
    // One kernel call and the VHDL expression that must agree with it. For unary routines r is no
    // operand but the digit "0" or "1" that To_bitvector uses as its replacement value.
    struct Case {
        int32_t number;
        std::string l, r;
        std::string vhdl;
    };
    std::vector<Case> cases;
    std::ostringstream decl, body;
    int var = 0;
    auto randomVec = [&](size_t len, bool bits) {
        std::string s;
        for (size_t i = 0; i < len; ++i) s += bits ? "01"[rng() % 2] : kValues[rng() % 9];
        return s;
    };
    // A variable of the given type holding s, with a random range.
    auto variable = [&](const std::string& type, const std::string& s) {
        std::string name = "v" + std::to_string(var++);
        int left = static_cast<int>(rng() % 20);
        bool asc = rng() % 2;
        int len = static_cast<int>(s.size());
        // With left 5 and four elements this gives "5 to 8" or "8 downto 5". With no elements it
        // gives "5 to 4" or "4 downto 5", both null ranges, which VHDL allows even when a bound is
        // -1.
        std::string range = asc ? std::to_string(left) + " to " + std::to_string(left + len - 1)
                                : std::to_string(left + len - 1) + " downto " + std::to_string(left);
        // An aggregate with others takes its bounds from the variable, so it fits a null range in
        // either direction.
        std::string lit = s.empty() ? std::string("(others => '0')") : "\"" + s + "\"";
        decl << "    variable " << name << " : " << type << "(" << range << ") := " << lit << ";\n";
        return name;
    };
    const char* ops[] = {"and", "nand", "or", "nor", "xor", "xnor"};
    for (int i = 0; i < 120; ++i) {
        size_t len = rng() % 13;
        int op = static_cast<int>(rng() % 6);
        bool ulv = rng() % 2;
        const std::string type = ulv ? "std_ulogic_vector" : "std_logic_vector";
        std::string l = randomVec(len, false), r = randomVec(len, false);
        // Each operand draws its own range, so a routine that paired elements by index and not by
        // position would be caught.
        std::string a = variable(type, l), b = variable(type, r);
        std::string e = std::string("(") + a + " " + ops[op] + " " + b + ")";
        // Each operator has two neighbouring numbers, the std_logic_vector form first: nor is op
        // 3, so 526 for std_logic_vector and 527 for std_ulogic_vector.
        cases.push_back({520 + 2 * op + (ulv ? 1 : 0), l, r, e});
    }
    struct Unary {
        int32_t number;
        const char* type;
        const char* fn;
        bool bitsIn;
    };
    const Unary unary[] = {
        {532, "std_logic_vector", "not", false},
        {533, "std_ulogic_vector", "not", false},
        {535, "std_logic_vector", "To_bitvector", false},
        {536, "std_ulogic_vector", "To_bitvector", false},
        {538, "bit_vector", "To_StdLogicVector", true},
        {539, "std_ulogic_vector", "To_StdLogicVector", false},
        {540, "bit_vector", "To_StdULogicVector", true},
        {541, "std_logic_vector", "To_StdULogicVector", false},
        {542, "std_logic_vector", "To_X01", false},
        {543, "std_ulogic_vector", "To_X01", false},
        {545, "bit_vector", "To_X01", true},
        {546, "bit_vector", "To_X01", true},
        {548, "std_logic_vector", "To_X01Z", false},
        {549, "std_ulogic_vector", "To_X01Z", false},
        {551, "bit_vector", "To_X01Z", true},
        {552, "bit_vector", "To_X01Z", true},
        {554, "std_logic_vector", "To_UX01", false},
        {555, "std_ulogic_vector", "To_UX01", false},
        {557, "bit_vector", "To_UX01", true},
        {558, "bit_vector", "To_UX01", true},
        {562, "std_ulogic_vector", "Is_X", false},
        {563, "std_logic_vector", "Is_X", false},
    };
    for (int rep = 0; rep < 6; ++rep) {
        for (const Unary& u : unary) {
            // The first round gives every unary routine an empty vector; later rounds draw 0 to 12
            // elements.
            size_t len = rep == 0 ? 0 : rng() % 13;
            std::string l = randomVec(len, u.bitsIn);
            std::string a = variable(u.type, l);
            std::string e = std::string(u.fn) + "(" + a + ")";
            // The ulogic/logic vector forms of To_X01(bit_vector) differ in the
            // declared result type only: 545, 551, 557 are written as
            // std_logic_vector, 546, 552, 558 as std_ulogic_vector.
            if (u.number == 545 || u.number == 551 || u.number == 557) e = "std_logic_vector'(" + e + ")";
            if (u.number == 546 || u.number == 552 || u.number == 558) e = "std_ulogic_vector'(" + e + ")";
            if (u.number == 535 || u.number == 536) e = std::string(u.fn) + "(" + a + ", '" + "01"[rep % 2] + "')";
            // The digit repeats the parity used for the To_bitvector argument above, so both sides
            // map with the same bit.
            cases.push_back({u.number, l, rep % 2 ? "1" : "0", e});
        }
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        // Is_X returns a boolean, which has no range to report. The position k in the list is the
        // key, so cases must not be reordered after this loop.
        if (c.number == 562 || c.number == 563)
            body << "    report \"R" << k << " \" & img(" << c.vhdl << ");\n";
        else
            body << "    report \"R" << k << " \" & img(" << c.vhdl << ") & \" \" & rng(" << c.vhdl << ");\n";
    }
    bt::GhdlRun run = bt::RunGhdl(Design(decl.str(), body.str()), "t", {"--std=93"});
    ASSERT_TRUE(run.ok) << run.log;

    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const BuiltinEntry* e = FindBuiltin(c.number).entry;
        const std::string shape = e->shape;
        // Repeats the rows of the unary table that have bitsIn set. A new bit_vector routine has
        // to be entered in both places, or it is handed std_logic words.
        const bool bitsIn = c.number == 538 || c.number == 540 || c.number == 545 || c.number == 546 ||
                            c.number == 551 || c.number == 552 || c.number == 557 || c.number == 558;
        V l(c.l), r(c.r);
        bt::BV bl(c.l);
        Arg a[2];
        a[0].vec = bitsIn ? bl.vec : l.vec;
        if (shape == "vv") a[1].vec = r.vec;
        if (shape == "vs") a[1].word = c.r == "1" ? 1 : 0;
        // The context is shared by all the cases, so a junk length keeps a routine that sets none
        // from passing on the previous case's.
        ctx.constraint->length = 0xDEAD;
        Word w = e->routine(ctx, a);
        std::string ours;
        if (c.number == 562 || c.number == 563) {
            ours = std::to_string(w);
        } else {
            // Bit results are the words 0 and 1, which as std_logic words would be 'U' and 'X', so
            // they are turned into digits here.
            if (c.number == 535 || c.number == 536) {
                for (uint32_t i = 0; i < Range().length; ++i) ours += sc.result()[i] ? '1' : '0';
            } else {
                ours = Result();
            }
            ours += " " + std::to_string(Range().left) + (Range().direction == kAscending ? " to" : " downto");
        }
        auto it = run.cases.find(static_cast<int>(k));
        ASSERT_NE(it, run.cases.end()) << k;
        EXPECT_EQ(ours, it->second.text) << e->name << " on " << c.l << " / " << c.r << " as " << c.vhdl;
    }
}

// rising_edge and falling_edge on every transition between two of the nine
// values: ghdl runs a signal through them and reports at each event.
TEST_F(StdLogicAgainstGhdl, EdgeTests) {
    HDL_REQUIRE_TOOL("ghdl");
    // Not built with Design, since this needs a signal and a second process that wakes on it. Each
    // assignment is followed by a 1 ns wait, so no two events share a time and the time in ns can
    // serve as the key.
    const std::string src =
        "library ieee;\nuse ieee.std_logic_1164.all;\n\nentity t is\nend entity;\n\n"
        "architecture a of t is\n" +
        bt::VhdlImageFunctions(false) + R"(
  signal s : std_ulogic := 'U';
begin
  stimulus : process
  begin
    for a in std_ulogic loop
      for b in std_ulogic loop
        if a /= b then
          s <= a;
          wait for 1 ns;
          s <= b;
          wait for 1 ns;
        end if;
      end loop;
    end loop;
    wait;
  end process;
  monitor : process (s)
  begin
    if s'event then
      report "R" & integer'image(now / 1 ns) & " " & img(s'last_value) & img(s) & img(rising_edge(s)) &
        img(falling_edge(s));
    end if;
  end process;
end architecture;
)";
    bt::GhdlRun run = bt::RunGhdl(src, "t", {"--std=93"});
    ASSERT_TRUE(run.ok) << run.log;
    // More than 72 because moving from one pair's b to the next pair's a is usually an event too.
    ASSERT_GT(run.cases.size(), 72u);
    std::set<std::pair<Word, Word>> seen;
    for (const auto& [k, c] : run.cases) {
        ASSERT_EQ(c.text.size(), 4u) << c.text;
        // Both values come from ghdl's own report, so the kernel judges the transition that really
        // took place, including the moves between pairs.
        const Word last = sl::FromChar(c.text[0]), current = sl::FromChar(c.text[1]);
        SignalState st{current, last, true};
        // The first two characters are copied, so only the two edge results can differ.
        std::string ours =
            c.text.substr(0, 2) + (ieee::RisingEdge(ctx, st) ? "1" : "0") + (ieee::FallingEdge(ctx, st) ? "1" : "0");
        EXPECT_EQ(ours, c.text);
        seen.insert({last, current});
    }
    EXPECT_EQ(seen.size(), 72u);  // every ordered pair of different values
}

}  // namespace
