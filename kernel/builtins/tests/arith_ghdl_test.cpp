// The arithmetic routines against ghdl's IEEE.STD_LOGIC_ARITH,
// STD_LOGIC_SIGNED and STD_LOGIC_UNSIGNED (--std=93 -fsynopsys): random
// operands of widths 1 to 64 and a few wider, every routine of the three
// blocks, results and warning messages compared case by case.  Each package
// is one generated design and one ghdl run.
#include <cstring>
#include <random>
#include <sstream>

#include <testsupport/testsupport.h>

#include "ghdl_oracle.h"
#include "helpers.h"
#include "kernel/builtins/arith.h"
#include "kernel/builtins/registry.h"

namespace {

using namespace builtins;
using bt::V;

// One call: the routine's number, its arguments as the tests write them
// (vectors as strings, INTEGER in decimal, STD_ULOGIC as 'c'), and the same
// call as a VHDL expression.
struct Case {
    int32_t number = 0;
    std::vector<std::string> args;
    std::string vhdl;
    std::string why;  // non-empty: a known difference, with the reason
};

struct Parsed {
    std::string op;       // PLUS, MINUS, UPLUS, UMINUS, UABS, ABS, MULT, L, ..., SHL, CONV_INTEGER, ...
    std::string letters;  // operand letters then the result letter
};

Parsed Parse(const std::string& name) {
    size_t first = name.find('_');
    size_t last = name.rfind('_');
    return {name.substr(first + 1, last - first - 1), name.substr(last + 1)};
}

class Generator {
public:
    Generator(uint32_t seed, char vectorKind) : rng_(seed), vectorKind_(vectorKind) {}

    std::string Bits(uint32_t n, bool allowMeta) {
        std::string s;
        const bool strengths = rng_() % 4 == 0;
        for (uint32_t i = 0; i < n; ++i) {
            char c = "01"[rng_() % 2];
            if (strengths && rng_() % 3 == 0) c = c == '0' ? 'L' : 'H';
            s += c;
        }
        if (allowMeta && n > 0 && rng_() % 12 == 0) s[rng_() % n] = "UXZW-"[rng_() % 5];
        return s;
    }

    uint32_t Width() {
        uint32_t r = rng_() % 100;
        if (r < 6) return 65 + rng_() % 40;  // a few wider ones
        if (r < 30) return 1 + rng_() % 8;
        return 1 + rng_() % 64;
    }

    int32_t Integer() {
        switch (rng_() % 6) {
        case 0: return static_cast<int32_t>(rng_());
        // INTEGER'LOW itself overflows in ghdl's integer-to-vector
        // conversion ((temp - 1) / 2); arith_test.cpp has it.
        case 1: return rng_() % 2 ? INT32_MIN + 1 : INT32_MAX;
        case 2: return -static_cast<int32_t>(rng_() % 1000);
        default: return static_cast<int32_t>(rng_() % 1000);
        }
    }

    // The VHDL and test forms of one operand of kind `k` ('U', 'S', 'X', 'I', 'L').
    std::pair<std::string, std::string> Operand(char k, uint32_t width) {
        if (k == 'I') {
            int32_t v = Integer();
            std::string vhdl = "(" + std::to_string(v) + ")";
            return {vhdl, std::to_string(v)};
        }
        if (k == 'L') {
            char c = "UX01ZWLH-"[rng_() % 12 < 9 ? 2 + rng_() % 2 : rng_() % 9];
            return {std::string("STD_ULOGIC'('") + c + "')", std::string("'") + c + "'"};
        }
        std::string bits = Bits(width, true);
        return {std::string(Type(k)) + "'(\"" + bits + "\")", bits};
    }

    const char* Type(char k) const {
        switch (k) {
        case 'U': return "UNSIGNED";
        case 'S': return "SIGNED";
        default: return "STD_LOGIC_VECTOR";
        }
    }

    Case Make(const BuiltinEntry& e) {
        const Parsed p = Parse(e.name);
        const std::string& L = p.letters;
        Case c;
        c.number = e.number;
        auto operand = [&](char k, uint32_t w) {
            auto [vhdl, arg] = Operand(k, w);
            c.args.push_back(arg);
            return vhdl;
        };
        auto qualify = [&](char r, const std::string& expr) { return std::string(Type(r)) + "'(" + expr + ")"; };
        const std::string binary[] = {"PLUS", "MINUS", "MULT"};
        const std::pair<const char*, const char*> cmps[] = {{"L", "<"},   {"LE", "<="}, {"G", ">"},
                                                            {"GE", ">="}, {"E", "="},   {"NE", "/="}};
        if (p.op == "PLUS" || p.op == "MINUS" || p.op == "MULT") {
            const char* sym = p.op == "PLUS" ? " + " : p.op == "MINUS" ? " - " : " * ";
            const char result = L.size() == 3 ? L[2] : 'X';
            std::string a = operand(L[0], Width());
            std::string b = operand(L[1], Width());
            c.vhdl = "img(" + qualify(result, a + sym + b) + ")";
            return c;
        }
        for (auto [name, sym] : cmps) {
            if (p.op == name) {
                std::string a = operand(L[0], Width());
                std::string b = operand(L[1], Width());
                c.vhdl = "img(" + a + " " + sym + " " + b + ")";
                return c;
            }
        }
        if (p.op == "UPLUS" || p.op == "UMINUS" || p.op == "UABS" || p.op == "ABS") {
            const char* sym = p.op == "UPLUS" ? "+ " : p.op == "UMINUS" ? "- " : "ABS ";
            std::string a = operand(L[0], Width());
            c.vhdl = "img(" + qualify(L[1], sym + a) + ")";
            return c;
        }
        if (p.op == "SHL" || p.op == "SHR") {
            std::string a = operand(L[0], Width());
            // Counts: mostly small, sometimes long with leading zeros.  (ghdl's
            // SHL and SHR overflow on a '1' weighing 2**31 or more; such counts
            // are in the edge-case tests.)
            uint32_t w = rng_() % 5 == 0 ? 33 + rng_() % 10 : 1 + rng_() % 7;
            std::string count = Bits(w, true);
            if (w > 32)
                for (uint32_t i = 0; i + 5 < w; ++i)
                    if (count[i] != 'U' && count[i] != 'X' && count[i] != 'Z' && count[i] != 'W' && count[i] != '-')
                        count[i] = rng_() % 2 ? '0' : 'L';
            c.args.push_back(count);
            c.vhdl = "img(" + qualify(L[2], p.op + "(" + a + ", UNSIGNED'(\"" + count + "\"))") + ")";
            return c;
        }
        if (p.op == "CONV_INTEGER") {
            // Wider than 31 (UNSIGNED) or 32 (SIGNED) elements is a FAILURE
            // that ghdl's packages follow with an integer overflow: the
            // edge-case tests have those.
            const char kind = L[0] == 'X' ? vectorKind_ : L[0];
            std::string a = operand(L[0], 1 + rng_() % (kind == 'S' ? 32 : 31));
            c.vhdl = "integer'image(CONV_INTEGER(" + a + "))";
            return c;
        }
        // CONV_UNSIGNED, CONV_SIGNED, CONV_STD_LOGIC_VECTOR, EXT, SXT.
        std::string a = operand(L[0], Width());
        int32_t size = static_cast<int32_t>(1 + rng_() % 70);
        c.args.push_back(std::to_string(size));
        std::string fn = p.op;
        c.vhdl = "img(" + fn + "(" + a + ", " + std::to_string(size) + "))";
        return c;
    }

private:
    std::mt19937 rng_;
    char vectorKind_;
};

// Our side of a case: the routine called through its registry entry.
struct Outcome {
    std::string text;
    std::vector<std::string> messages;
};

Outcome RunOurs(const Case& c) {
    journal::CaptureSink cap;
    journal::ScopedSink sink(&cap);
    StandaloneContext sc;
    Context& ctx = sc.context();
    const BuiltinEntry* e = FindBuiltin(c.number).entry;
    std::vector<V> vecs;
    vecs.reserve(4);
    Arg a[kMaxBuiltinArgs];
    for (size_t i = 0; i < c.args.size(); ++i) {
        const std::string& s = c.args[i];
        if (e->shape[i] == 'v') {
            vecs.emplace_back(s);
            a[i].vec = vecs.back();
        } else if (s.size() == 3 && s[0] == '\'') {
            a[i].word = sl::FromChar(s[1]);
        } else {
            a[i].word = static_cast<Word>(std::stoll(s));
        }
    }
    ctx.constraint->length = 0xDEAD;
    Word w = e->routine(ctx, a);
    Outcome o;
    if (ctx.constraint->length == 0xDEAD)
        o.text = std::to_string(static_cast<int32_t>(w));
    else
        o.text = bt::Str(sc.result(), sc.constraint().length);
    o.messages = cap.Texts();
    return o;
}

std::string Design(const std::string& package, const std::vector<Case>& cases) {
    std::ostringstream s;
    s << "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.std_logic_arith.all;\n";
    if (!package.empty()) s << "use ieee." << package << ".all;\n";
    s << "\nentity t is\nend entity;\n\narchitecture a of t is\n" << bt::VhdlImageFunctions(true);
    s << "begin\n  process\n  begin\n";
    for (size_t k = 0; k < cases.size(); ++k) s << "    report \"R" << k << " \" & " << cases[k].vhdl << ";\n";
    s << "    wait;\n  end process;\nend architecture;\n";
    return s.str();
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& m : v) s += "\n    " + m;
    return s.empty() ? " (none)" : s;
}

bool HasMeta(const std::string& s) { return s.find_first_of("UXZW-") != std::string::npos; }

const std::string kWarning = std::string("WARNING: ") + arith::kMetavalueWarning;

// Where ghdl's packages and this kernel are known to differ, with the reason
// the kernel's behaviour stands.  Returns the reason, or "" when the
// difference is none of these.
std::string KnownDifference(const Case& c, char vectorKind, const Outcome& ours, const bt::GhdlCase& theirs) {
    const BuiltinEntry& e = *FindBuiltin(c.number).entry;
    const Parsed p = Parse(e.name);
    auto onlyWarnings = [](const std::vector<std::string>& v) {
        for (const std::string& m : v)
            if (m != kWarning) return false;
        return true;
    };
    // 1. The same result, the same warning, more often from ghdl.
    if (ours.text == theirs.text && onlyWarnings(ours.messages) && onlyWarnings(theirs.warnings) &&
        ours.messages.size() < theirs.warnings.size()) {
        size_t operandsWithMeta = 0;
        for (size_t i = 0; i < c.args.size(); ++i) {
            const bool logic = c.args[i].size() == 3 && c.args[i][0] == '\'';
            if (e.shape[i] == 'v' || logic) operandsWithMeta += HasMeta(c.args[i]) ? 1 : 0;
        }
        if (ours.messages.size() == operandsWithMeta)
            return "the kernel warns once per operand that holds a metavalue; ghdl's operators convert "
                   "some operands twice (the CONV_ call and then the operator's own conversion) and "
                   "warn each time";
    }
    // 2. ABS of a non-negative operand.
    if ((p.op == "UABS" || p.op == "ABS") && !c.args[0].empty() && (c.args[0][0] == '0' || c.args[0][0] == 'L') &&
        theirs.text == c.args[0] && theirs.warnings.empty())
        return "ABS of an operand whose leftmost element is '0' or 'L' returns the operand prepared "
               "('L'/'H' as '0'/'1', a metavalue as all 'X' with the warning); ghdl returns the "
               "argument itself";
    // 3. A comparison whose UNSIGNED operand holds a metavalue and is widened.
    static const char* const kCmps[] = {"L", "LE", "G", "GE", "E", "NE"};
    bool isCmp = false;
    for (const char* k : kCmps) isCmp = isCmp || p.op == k;
    if (isCmp && onlyWarnings(theirs.warnings) && ours.messages == theirs.warnings) {
        auto kind = [&](char l) { return l == 'X' ? vectorKind : l; };
        const char kl = kind(p.letters[0]), kr = kind(p.letters[1]);
        auto len = [&](size_t i, char k) { return k == 'U' || k == 'S' ? c.args[i].size() : 0; };
        size_t a = len(0, kl), b = len(1, kr);
        size_t n;
        if (kl == 'U' && kr == 'U')
            n = std::max(a, b);
        else if (kl == 'S' && kr == 'S')
            n = std::max(a, b);
        else if (kl == 'U' && kr == 'S')
            n = std::max(a + 1, b);
        else if (kl == 'S' && kr == 'U')
            n = std::max(a, b + 1);
        else if (kr == 'I')
            n = kl == 'U' ? a + 1 : a;
        else
            n = kr == 'U' ? b + 1 : b;
        if ((kl == 'U' && HasMeta(c.args[0]) && a < n) || (kr == 'U' && HasMeta(c.args[1]) && b < n))
            return "an UNSIGNED operand with a metavalue becomes 'X' in its own positions and is "
                   "widened with '0' before the comparison; ghdl's packages make the widened "
                   "positions 'X' as well";
    }
    return "";
}

void Compare(const std::vector<Case>& cases, const std::string& package, char vectorKind, int* differences) {
    bt::GhdlRun run =
        bt::RunGhdl(Design(package, cases), "t", {"--std=93", "-fsynopsys", "-fexplicit"}, {"--assert-level=none"});
    if (!run.ok) {
        // Show what ghdl said besides the cases' reports and warnings.
        std::istringstream in(run.log);
        std::string line, said;
        while (std::getline(in, line))
            if (line.find("@0ms:(") == std::string::npos && said.size() < 4000) said += line + "\n";
        FAIL() << "ghdl failed:\n" << said;
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        auto it = run.cases.find(static_cast<int>(k));
        ASSERT_NE(it, run.cases.end()) << "case " << k << " not reported";
        Outcome ours = RunOurs(c);
        const bool same = ours.text == it->second.text && ours.messages == it->second.warnings;
        if (same) continue;
        std::string why = KnownDifference(c, vectorKind, ours, it->second);
        if (!why.empty()) {
            ++*differences;
            continue;
        }
        std::string args;
        for (const std::string& a : c.args) args += " [" + a + "]";
        ADD_FAILURE() << FindBuiltin(c.number).entry->name << args << "\n  VHDL: " << c.vhdl
                      << "\n  ours:  " << ours.text << Join(ours.messages) << "\n  ghdl:  " << it->second.text
                      << Join(it->second.warnings);
    }
}

// perRoutine random calls of every routine of a block.  In the
// STD_LOGIC_SIGNED and STD_LOGIC_UNSIGNED blocks the 'X' operands are
// STD_LOGIC_VECTOR, SIGNED or UNSIGNED by the package (vectorKind).
std::vector<Case> RandomCases(int32_t first, char vectorKind, uint32_t seed, int perRoutine) {
    Generator g(seed, vectorKind);
    std::vector<Case> cases;
    for (const BuiltinEntry& e : BuiltinBlock(first))
        for (int i = 0; i < perRoutine; ++i) cases.push_back(g.Make(e));
    return cases;
}

TEST(ArithAgainstGhdl, StdLogicArith) {
    HDL_REQUIRE_TOOL("ghdl");
    int differences = 0;
    Compare(RandomCases(2048, 'U', 20480, 16), "", 'U', &differences);
    std::cout << "known differences: " << differences << "\n";
}

TEST(ArithAgainstGhdl, StdLogicSigned) {
    HDL_REQUIRE_TOOL("ghdl");
    int differences = 0;
    Compare(RandomCases(2304, 'S', 23040, 20), "std_logic_signed", 'S', &differences);
    std::cout << "known differences: " << differences << "\n";
}

TEST(ArithAgainstGhdl, StdLogicUnsigned) {
    HDL_REQUIRE_TOOL("ghdl");
    int differences = 0;
    Compare(RandomCases(2560, 'U', 25600, 20), "std_logic_unsigned", 'U', &differences);
    std::cout << "known differences: " << differences << "\n";
}

}  // namespace

namespace {

// Fixed cases: the documented edge cases that ghdl can run, with the
// kernel's expected result, and the places where ghdl's packages give
// something else, each with the reason the kernel's answer stands.
//
// Cases ghdl cannot run at all (its packages stop the simulation), checked in
// arith_test.cpp only:
//  - adding two null operands (ghdl: index out of bounds in CONV_UNSIGNED);
//  - SHL/SHR by a COUNT with a '1' weighing 2**31 or more (ghdl: overflow);
//  - CONV_INTEGER of more than 31 (UNSIGNED) / 32 (SIGNED) elements (ghdl:
//    the FAILURE, then an integer overflow);
//  - INTEGER'LOW as an operand that becomes a vector (ghdl: overflow in its
//    integer-to-vector conversion).
struct Listed {
    int32_t number;
    std::vector<std::string> args;
    std::string vhdl;
    std::string result;            // the kernel's answer
    std::vector<std::string> log;  // the kernel's messages
    const char* ghdlDiffers;       // nullptr: ghdl gives the same
};

TEST(ArithAgainstGhdl, EdgeCasesAndListedDifferences) {
    HDL_REQUIRE_TOOL("ghdl");
    const std::string W = std::string("WARNING: ") + arith::kMetavalueWarning;
    const std::string CW = std::string("WARNING: ") + arith::kConvIntegerWarning;
    const std::vector<Listed> cases = {
        {2048, {"11", "01"}, "img(UNSIGNED'(UNSIGNED'(\"11\") + UNSIGNED'(\"01\")))", "00", {}, nullptr},
        {2049, {"11", "001"}, "img(SIGNED'(SIGNED'(\"11\") + SIGNED'(\"001\")))", "000", {}, nullptr},
        {2050, {"11", "1"}, "img(SIGNED'(UNSIGNED'(\"11\") + SIGNED'(\"1\")))", "010", {}, nullptr},
        {2078, {"H1", "1"}, "img(SIGNED'(SIGNED'(\"H1\") - 1))", "10", {}, nullptr},
        {2052, {"101", "-1"}, "img(UNSIGNED'(UNSIGNED'(\"101\") + (-1)))", "100", {}, nullptr},
        {2048, {"1U", "011"}, "img(UNSIGNED'(UNSIGNED'(\"1U\") + UNSIGNED'(\"011\")))", "XXX", {W}, nullptr},
        {2107, {"11", "11"}, "img(SIGNED'(UNSIGNED'(\"11\") * SIGNED'(\"11\")))", "11101", {}, nullptr},
        {2098, {"0U1"}, "img(SIGNED'(- SIGNED'(\"0U1\")))", "XXX", {W}, nullptr},
        {2099, {"11"}, "img(SIGNED'(ABS SIGNED'(\"11\")))", "01", {}, nullptr},
        {2112, {"X1", "11"}, "img(UNSIGNED'(\"X1\") < UNSIGNED'(\"11\"))", "0", {W}, nullptr},
        {2144, {"X1", "0X"}, "img(UNSIGNED'(\"X1\") = UNSIGNED'(\"0X\"))", "1", {W, W}, nullptr},
        {2116, {"11", "100"}, "img(UNSIGNED'(\"11\") < 100)", "0", {}, nullptr},
        {2126, {"1", "-1"}, "img(SIGNED'(\"1\") <= -1)", "1", {}, nullptr},
        {2113, {"H01", "1111"}, "img(SIGNED'(\"H01\") < SIGNED'(\"1111\"))", "1", {}, nullptr},
        {2163, {"H01", "1"}, "img(SHR(SIGNED'(\"H01\"), UNSIGNED'(\"1\")))", "HH0", {}, nullptr},
        {2160, {"1011", "0X"}, "img(SHL(UNSIGNED'(\"1011\"), UNSIGNED'(\"0X\")))", "XXXX", {W}, nullptr},
        {2165, {"0U1"}, "integer'image(CONV_INTEGER(UNSIGNED'(\"0U1\")))", "1", {CW}, nullptr},
        {2165, {"XX"}, "integer'image(CONV_INTEGER(UNSIGNED'(\"XX\")))", "0", {CW, CW}, nullptr},
        {2166, {"10"}, "integer'image(CONV_INTEGER(SIGNED'(\"10\")))", "-2", {}, nullptr},
        {2169, {"10X", "5"}, "img(CONV_UNSIGNED(UNSIGNED'(\"10X\"), 5))", "XXXXX", {W}, nullptr},
        {2175, {"'Z'", "3"}, "img(CONV_SIGNED(STD_ULOGIC'('Z'), 3))", "XXX", {W}, nullptr},
        {2181, {"1H", "4"}, "img(SXT(STD_LOGIC_VECTOR'(\"1H\"), 4))", "1111", {}, nullptr},
        {2180, {"1010", "2"}, "img(EXT(STD_LOGIC_VECTOR'(\"1010\"), 2))", "10", {}, nullptr},
        {2176, {"-1", "4"}, "img(CONV_STD_LOGIC_VECTOR(-1, 4))", "1111", {}, nullptr},

        // Listed differences.
        {2099,
         {"0X"},
         "img(SIGNED'(ABS SIGNED'(\"0X\")))",
         "XX",
         {W},
         "ABS prepares its operand: a metavalue gives the warning and an all-'X' result; ghdl's ABS "
         "returns a non-negative argument unchanged, metavalues and all, without a warning"},
        {2099,
         {"L1"},
         "img(SIGNED'(ABS SIGNED'(\"L1\")))",
         "01",
         {},
         "ABS of a non-negative operand returns it converted to '0'/'1'; ghdl returns the argument "
         "itself ('L1')"},
        {2166,
         {"U1"},
         "integer'image(CONV_INTEGER(SIGNED'(\"U1\")))",
         "1",
         {},
         "a metavalue in the sign position of CONV_INTEGER(SIGNED) counts as '0' without a warning; "
         "ghdl converts it with MAKE_BINARY and warns"},
        {2052,
         {"X1", "1"},
         "img(UNSIGNED'(UNSIGNED'(\"X1\") + 1))",
         "XX",
         {W},
         "one warning per operand that holds a metavalue; ghdl converts the UNSIGNED operand twice "
         "(CONV_SIGNED, then the adder's own conversion) and warns twice"},
        {2114,
         {"X1", "0111"},
         "img(UNSIGNED'(\"X1\") < SIGNED'(\"0111\"))",
         "1",
         {W},
         "the UNSIGNED operand becomes ('X','X') and is widened with '0' to ('0','0','X','X'); the "
         "less step then decides on the '0' against '1' positions.  ghdl makes the widened "
         "positions 'X' too and answers FALSE"},
    };
    std::ostringstream s;
    s << "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.std_logic_arith.all;\n\n"
      << "entity t is\nend entity;\n\narchitecture a of t is\n"
      << bt::VhdlImageFunctions(true) << "begin\n  process\n  begin\n";
    for (size_t k = 0; k < cases.size(); ++k) s << "    report \"R" << k << " \" & " << cases[k].vhdl << ";\n";
    s << "    wait;\n  end process;\nend architecture;\n";
    bt::GhdlRun run = bt::RunGhdl(s.str(), "t", {"--std=93", "-fsynopsys"});
    ASSERT_TRUE(run.ok) << run.log;

    for (size_t k = 0; k < cases.size(); ++k) {
        const Listed& l = cases[k];
        Case c{l.number, l.args, l.vhdl, ""};
        Outcome ours = RunOurs(c);
        EXPECT_EQ(ours.text, l.result) << l.vhdl;
        EXPECT_EQ(ours.messages, l.log) << l.vhdl;
        auto it = run.cases.find(static_cast<int>(k));
        ASSERT_NE(it, run.cases.end());
        const bool same = ours.text == it->second.text && ours.messages == it->second.warnings;
        if (l.ghdlDiffers)
            EXPECT_FALSE(same) << "ghdl now agrees with the kernel on " << l.vhdl << "; listed as: " << l.ghdlDiffers;
        else
            EXPECT_TRUE(same) << l.vhdl << "\n  ours: " << ours.text << Join(ours.messages)
                              << "\n  ghdl: " << it->second.text << Join(it->second.warnings);
    }
}

}  // namespace
