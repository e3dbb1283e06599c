// The four-state operators: the edge cases one by one, and every operator
// over every four-state operand of widths 1 to 4 (and random wider ones)
// against iverilog evaluating the same Verilog expressions.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <random>
#include <sstream>
#include <vector>

#include "verilog/values.h"

namespace {

using namespace kpe::verilog;
using Vec = std::vector<uint32_t>;

// Most significant bit first, as the operators store their vectors; a character other than 0, 1
// and x becomes z.
Vec V(const std::string& s) {
    Vec v;
    for (char c : s) v.push_back(c == '0' ? k0 : c == '1' ? k1 : c == 'x' ? kX : kZ);
    return v;
}
// Only the two low bits of an element are shown, so a code outside 0 to 3 still prints as one of
// the four characters.
std::string S(const Vec& v) {
    std::string s;
    for (uint32_t c : v) s += "01xz"[c & 3];
    return s;
}
char C(uint32_t c) { return "01xz"[c & 3]; }

using VecOp = void (*)(int32_t, uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*);
using UnOp = void (*)(int32_t, uint32_t*, int32_t, const uint32_t*);
using CodeOp = uint32_t (*)(int32_t, const uint32_t*, int32_t, const uint32_t*);

// Takes the operands in source order, left then right, and swaps them for the call, since the
// operators expect the right one first. The result starts filled with 9, which is no four-state
// code; S would show an element left unwritten as 1.
std::string Bin(VecOp op, int R, const std::string& l, const std::string& r) {
    Vec res(size_t(R), 9), a = V(l), b = V(r);
    op(R, res.data(), int32_t(b.size()), b.data(), int32_t(a.size()), a.data());
    return S(res);
}
std::string Un(UnOp op, int R, const std::string& v) {
    Vec res(size_t(R), 9), a = V(v);
    op(R, res.data(), int32_t(a.size()), a.data());
    return S(res);
}
// As Bin, for the operators that return a single code instead of filling a vector.
char Code(CodeOp op, const std::string& l, const std::string& r) {
    Vec a = V(l), b = V(r);
    return C(op(int32_t(b.size()), b.data(), int32_t(a.size()), a.data()));
}

TEST(VerilogValues, TablesHoldTheirCodes) {
    const uint8_t* orT = BitTable(Table::Or);
    // The row is the right operand and the column the left one: entry kZ * 4 + k0 is 0 | z.
    EXPECT_EQ(orT[kZ * 4 + k0], kX);  // 0 | z
    // A 0 decides an AND even against x.
    EXPECT_EQ(BitTable(Table::And)[kX * 4 + k0], k0);
    EXPECT_EQ(BitTable(Table::Xor)[kZ * 4 + k1], kX);
    EXPECT_EQ(BitTable(Table::Lsh)[k0 * 4 + kZ], kZ);  // shifted by 0, z kept
    // Rising edges: new value 1 (row 1) from 0, x, z; falling: new 0 from 1, x, z.
    const uint8_t* edge = BitTable(Table::Edge);
    for (uint32_t prev : {k0, kX, kZ}) EXPECT_EQ(edge[k1 * 4 + prev], k1);
    for (uint32_t prev : {k1, kX, kZ}) EXPECT_EQ(edge[k0 * 4 + prev], k0);
    // An unchanged 1 is no edge in either direction; the table marks that with x, so 0 and 1 are
    // left to mean falling and rising.
    EXPECT_EQ(edge[k1 * 4 + k1], kX);
    // Separate tables of equal contents.
    EXPECT_NE(BitTable(Table::Eq), BitTable(Table::Xnor));
    // The comparison above is of addresses, this one of the 16 entries behind them.
    EXPECT_EQ(std::memcmp(BitTable(Table::Eq), BitTable(Table::Xnor), 16), 0);
    EXPECT_EQ(BitTable(Table::Or), BitTable(Table::Or));  // one address for the kernel's life
}

// The one-bit tables agree with the vector operators at width 1 (which are
// checked against iverilog below).
TEST(VerilogValues, TablesAgreeWithTheOperatorsOnOneBit) {
    // The 16 pairs of codes cover each entry of a two-operand table.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t l = 0; l < 4; ++l) {
            const uint32_t a[1] = {l}, b[1] = {r};
            uint32_t out[1];
            // Runs a vector operator with a one-bit result, so the carry of 1 + 1 is dropped and 0
            // remains, as in the Add table.
            auto vec = [&](VecOp op) {
                op(1, out, 1, b, 1, a);
                return out[0];
            };
            const int i = int(r * 4 + l);
            EXPECT_EQ(BitTable(Table::Eq)[i], VerilogOpEq(1, b, 1, a));
            EXPECT_EQ(BitTable(Table::Ne)[i], VerilogOpNe(1, b, 1, a));
            EXPECT_EQ(BitTable(Table::CaseEq)[i], VerilogOpCaseEq(1, b, 1, a));
            EXPECT_EQ(BitTable(Table::CaseNe)[i], VerilogOpCaseNe(1, b, 1, a));
            EXPECT_EQ(BitTable(Table::Ge)[i], VerilogOpGe(1, b, 1, a));
            EXPECT_EQ(BitTable(Table::Gt)[i], VerilogOpGt(1, b, 1, a));
            // There is no operator for Le or Lt: l <= r is asked as r >= l, which is why a stands
            // in the right operand's place here.
            EXPECT_EQ(BitTable(Table::Le)[i], VerilogOpGe(1, a, 1, b));
            EXPECT_EQ(BitTable(Table::Lt)[i], VerilogOpGt(1, a, 1, b));
            EXPECT_EQ(BitTable(Table::Add)[i], vec(VerilogOpAdd));
            EXPECT_EQ(BitTable(Table::Sub)[i], vec(VerilogOpSub));
            // At one bit a shift by 1 moves the value out and leaves 0, even when the value was x
            // or z.
            EXPECT_EQ(BitTable(Table::Lsh)[i], vec(VerilogOpShiftLeft));
            EXPECT_EQ(BitTable(Table::Rsh)[i], vec(VerilogOpShiftRight));
            EXPECT_EQ(BitTable(Table::Or)[i], vec(VerilogOpOr));
            EXPECT_EQ(BitTable(Table::Merge)[i], vec(VerilogOpMerge));
        }
}

TEST(VerilogValues, EdgeCases) {
    // Only the two bits present are inverted, 01 to 10; result bits above the operand are 0, not
    // inverted zeros.
    EXPECT_EQ(Un(VerilogOpNot, 4, "01"), "0010");
    EXPECT_EQ(Bin(VerilogOpAnd, 8, "11111111", "1111"), "00001111");
    // The top four bits meet the absent bits of the shorter operand, which count as 0: 1 stays 1,
    // while z | 0 is x.
    EXPECT_EQ(Bin(VerilogOpOr, 8, "1z0z1111", "0000"), "1x0x1111");
    // 15 + 1 is 16: four bits keep 0000, and a fifth result bit receives the carry.
    EXPECT_EQ(Bin(VerilogOpAdd, 4, "1111", "0001"), "0000");
    EXPECT_EQ(Bin(VerilogOpAdd, 5, "1111", "0001"), "10000");
    // 1 - 2 is -1, and the borrow runs on through the result bits above both operands.
    EXPECT_EQ(Bin(VerilogOpSub, 6, "0001", "0010"), "111111");
    EXPECT_EQ(Bin(VerilogOpAdd, 2, "x001", "0001"), "xx");  // an x above the result
    EXPECT_EQ(Un(VerilogOpNegate, 8, "0000"), "00000000");
    EXPECT_EQ(Un(VerilogOpNegate, 8, "0001"), "11111111");
    EXPECT_EQ(Un(VerilogOpNegate, 4, "00x0"), "xxxx");
    // An unknown shift amount makes the whole result x, whatever the value holds.
    EXPECT_EQ(Bin(VerilogOpShiftLeft, 4, "1010", "z"), "xxxx");
    // A shift by 4 empties a four-bit value.
    EXPECT_EQ(Bin(VerilogOpShiftLeft, 4, "1111", "100"), "0000");
    EXPECT_EQ(Bin(VerilogOpShiftRight, 4, "1000", "11"), "0001");
    // The top bits already differ, 0 against 1, yet the x below them makes the answer x.
    EXPECT_EQ(Code(VerilogOpEq, "0x", "11"), 'x');
    EXPECT_EQ(Code(VerilogOpCaseEq, "0x", "0x"), '1');
    // Case equality compares codes exactly: z is not x, and the answer is a known 0.
    EXPECT_EQ(Code(VerilogOpCaseEq, "0z", "0x"), '0');
    EXPECT_EQ(Code(VerilogOpGe, "0101", "0101"), '1');
    EXPECT_EQ(Code(VerilogOpGt, "0101", "0101"), '0');
    // Both are 3. The shorter operand counts as extended with zeros, so they compare equal.
    EXPECT_EQ(Code(VerilogOpGe, "0011", "011"), '1');
    EXPECT_EQ(Code(VerilogOpGt, "0011", "011"), '0');
    // As signed numbers this is -8 > 7; unsigned it would be 8 > 7 and true.
    EXPECT_EQ(Code(VerilogOpSignedGt, "1000", "0111"), '0');
    // The answer is 1 for a mismatch, so 0 means that the item matches. The z stands for either
    // bit, as this case and the next show.
    EXPECT_EQ(Code(VerilogOpCasezMismatch, "1z0", "110"), '0');
    EXPECT_EQ(Code(VerilogOpCasezMismatch, "1z0", "100"), '0');
    EXPECT_EQ(Code(VerilogOpCasexMismatch, "1x0", "1z0"), '0');
    EXPECT_EQ(Code(VerilogOpCasezMismatch, "110", "10"), '1');  // an extra top 1
    // Element 0 is bit 39 and element 39 is bit 0, so the ones below are set at bits 35, 0 and 2:
    // the value is 2^35 + 5.
    Vec wide(40, k0);
    wide[40 - 1 - 35] = k1;
    wide[39] = k1;
    wide[37] = k1;
    // The integer keeps the low 32 bits and loses bit 35; the index refuses the value instead, as
    // it does not fit.
    EXPECT_EQ(VerilogOpToInteger(40, wide.data()), 5u);
    EXPECT_EQ(VerilogOpToIndex(40, wide.data()), 0x80000000u);
    EXPECT_EQ(VerilogOpToInteger(2, V("1x").data()), 0u);
    // An x wins over the 1 beside it.
    EXPECT_EQ(VerilogOpLogicValue(2, V("1x").data()), kX);
    EXPECT_EQ(VerilogOpLogicValue(2, V("00").data()), k0);
    // With width 0 the pointer is not read, so null is accepted.
    EXPECT_EQ(VerilogOpLogicValue(0, nullptr), k0);
    EXPECT_EQ(Bin(VerilogOpZero, 3, "111", "1"), "000");
    // Where the operands agree on 0 or 1 that value stays; 1 with 0, and x with 1, give x.
    EXPECT_EQ(Bin(VerilogOpMerge, 4, "01x1", "0011"), "0xx1");
}

// ---- against iverilog ------------------------------------------------------

// The value of index i of the four-state values of width w.
std::string Value(int w, int i) {
    // Reads i as a number of w base-4 digits, the top digit first: for w = 2, i = 6 is the digits
    // 1 and 2, giving "1x".
    std::string s;
    for (int k = w - 1; k >= 0; --k) s += "01xz"[(i >> (2 * k)) & 3];
    return s;
}

// One line of results for a pair of operands, in the order the testbench
// prints them.
std::string Line(const std::string& l, const std::string& r) {
    // Results are as wide as the wider operand. Sum and difference are also taken one bit wider,
    // to check the carry and the borrow; shifts keep the left operand's width.
    const int W = int(std::max(l.size(), r.size()));
    std::string s = Bin(VerilogOpOr, W, l, r) + " " + Bin(VerilogOpAnd, W, l, r) + " " + Bin(VerilogOpXor, W, l, r) +
                    " " + Bin(VerilogOpXnor, W, l, r) + " " + Bin(VerilogOpAdd, W, l, r) + " " +
                    Bin(VerilogOpAdd, W + 1, l, r) + " " + Bin(VerilogOpSub, W, l, r) + " " +
                    Bin(VerilogOpSub, W + 1, l, r) + " " + Bin(VerilogOpShiftLeft, int(l.size()), l, r) + " " +
                    Bin(VerilogOpShiftRight, int(l.size()), l, r) + " ";
    // These characters follow one another without blanks, and KernelEquality relies on Eq and Ne
    // being the first two.
    for (CodeOp op : {VerilogOpEq, VerilogOpNe, VerilogOpCaseEq, VerilogOpCaseNe, VerilogOpGe, VerilogOpGt,
                      VerilogOpCasezMismatch, VerilogOpCasexMismatch})
        s += Code(op, l, r);
    // Lesser and less-or-equal are the greater forms with the operands swapped.
    s += Code(VerilogOpGt, r, l);
    s += Code(VerilogOpGe, r, l);
    // The signed operators do not sign-extend a shorter operand as Verilog does, so only equal
    // widths can be compared.
    if (l.size() == r.size()) {
        s += Code(VerilogOpSignedGe, l, r);
        s += Code(VerilogOpSignedGt, l, r);
    }
    s += " " + Un(VerilogOpNot, int(l.size()), l) + " " + Un(VerilogOpNegate, int(l.size()), l);
    return s;
}

// Verilog's == and != give a known answer when known bits already differ;
// the kernel's give x for any x or z (compiled code relies on that): where an
// operand holds x or z, iverilog's answer is taken as x.
void KernelEquality(std::string& line, const std::string& l, const std::string& r) {
    // One x or z in either operand is enough, whether or not the known bits differ.
    const bool unknown = l.find_first_of("xz") != std::string::npos || r.find_first_of("xz") != std::string::npos;
    if (!unknown) return;
    size_t codes = 0;
    // Ten blank-terminated vector results precede the codes; after the tenth blank, codes is the
    // position of the == answer, with != right behind it.
    for (int spaces = 0; codes < line.size() && spaces < 10; ++codes) spaces += line[codes] == ' ';
    line[codes] = 'x';
    line[codes + 1] = 'x';
}

// o6 and o8 repeat the sum and the difference because their registers are one bit wider, which
// makes Verilog evaluate them with that extra bit. zm and xm are 0 on a match, like the kernel's
// mismatch operators.
const char* kShow = R"(
    o1 = l | r; o2 = l & r; o3 = l ^ r; o4 = l ~^ r; o5 = l + r; o6 = l + r; o7 = l - r; o8 = l - r;
    sl = l << r; sr = l >> r; nt = ~l; ng = -l;
    eq = l == r; ne = l != r; ceq = l === r; cne = l !== r; ge = l >= r; gt = l > r; lt = l < r; le = l <= r;
    casez (l) r: zm = 0; default: zm = 1; endcase
    casex (l) r: xm = 0; default: xm = 1; endcase
)";

TEST(VerilogValues, EveryOperatorMatchesIverilog) {
    HDL_REQUIRE_TOOL("iverilog");
    testsupport::ScratchDir dir;
    std::string tb = "module tb;\n  function code(input integer c); code = c == 0 ? 1'b0 : c == 1 ? 1'b1 : c == 2 ? "
                     "1'bx : 1'bz; endfunction\n";
    std::string expected, calls;
    std::vector<std::pair<std::string, std::string>> operands;
    // Task ports have fixed widths, so each pair of widths gets its own task.
    auto showTask = [&](const std::string& name, int wl, int wr) {
        const int W = std::max(wl, wr);
        std::string t = fmt::format(
            "  task {}(input [{}:0] l, input [{}:0] r);\n    reg [{}:0] o1, o2, o3, o4, o5, o7; reg [{}:0] o6, o8;\n"
            "    reg [{}:0] sl, sr, nt, ng; reg eq, ne, ceq, cne, ge, gt, zm, xm, lt, le, sge, sgt;\n  begin",
            name, wl - 1, wr - 1, W - 1, W, wl - 1);
        t += kShow;
        // The blanks must stand where Line puts them: one after each of the first ten results,
        // none between the codes.
        std::string fmtText = "%b %b %b %b %b %b %b %b %b %b %b%b%b%b%b%b%b%b%b%b", args =
            "o1, o2, o3, o4, o5, o6, o7, o8, sl, sr, eq, ne, ceq, cne, ge, gt, zm, xm, lt, le";
        // Printed under the same condition as in Line, or the texts would not line up.
        if (wl == wr) {
            t += "    sge = $signed(l) >= $signed(r); sgt = $signed(l) > $signed(r);\n";
            fmtText += "%b%b";
            args += ", sge, sgt";
        }
        t += fmt::format("    $display(\"{} %b %b\", {}, nt, ng);\n  end\n  endtask\n", fmtText, args);
        return t;
    };
    // Four widths on each side give (4 + 16 + 64 + 256)^2 = 115600 operand pairs.
    for (int wl = 1; wl <= 4; ++wl)
        for (int wr = 1; wr <= 4; ++wr) {
            const std::string show = fmt::format("show_{}_{}", wl, wr);
            tb += showTask(show, wl, wr);
            tb += fmt::format(
                "  task pair_{0}_{1};\n    reg [{2}:0] l; reg [{3}:0] r; integer i, j, k;\n  begin\n"
                "    for (i = 0; i < {4}; i = i + 1) for (j = 0; j < {5}; j = j + 1) begin\n"
                "      for (k = 0; k < {0}; k = k + 1) l[k] = code((i >> (2 * k)) & 3);\n"
                "      for (k = 0; k < {1}; k = k + 1) r[k] = code((j >> (2 * k)) & 3);\n"
                "      {6}(l, r);\n    end\n  end\n  endtask\n",
                wl, wr, wl - 1, wr - 1, 1 << (2 * wl), 1 << (2 * wr), show);
            // The calls are added in the order in which the expected lines are built, and the
            // task's loops run i outside j like those below; lines are matched by position alone.
            calls += fmt::format("    pair_{}_{};\n", wl, wr);
            for (int i = 0; i < (1 << (2 * wl)); ++i)
                for (int j = 0; j < (1 << (2 * wr)); ++j) {
                    // code() fills bit k from bits 2k of the index: bit 0 first.
                    std::string l = Value(wl, i), r = Value(wr, j);
                    expected += Line(l, r) + "\n";
                    operands.emplace_back(l, r);
                }
        }
    // Random wider operands.
    std::mt19937 rng(52);
    // Widths run from 5 to 64. Each fourth pair has equal widths, so that the signed comparisons
    // are covered too.
    for (int n = 0; n < 200; ++n) {
        const int wl = 5 + int(rng() % 60), wr = n % 4 == 0 ? wl : 5 + int(rng() % 60);
        auto random = [&](int w) {
            std::string s;
            // Mostly unknown operands would reduce arithmetic and comparisons to x, so about half
            // stay free of x and z; in the others about 6 of 8 bits are known.
            const bool known = rng() % 2;  // half of them fully known, for the arithmetic
            for (int k = 0; k < w; ++k) s += known ? "01"[rng() % 2] : "01xz"[rng() % 8 < 6 ? rng() % 2 : 2 + rng() % 2];
            return s;
        };
        std::string l = random(wl), r = random(wr);
        const std::string show = fmt::format("show_w{}", n);
        tb += showTask(show, wl, wr);
        calls += fmt::format("    {}({}'b{}, {}'b{});\n", show, wl, l, wr, r);
        expected += Line(l, r) + "\n";
        operands.emplace_back(l, r);
    }
    tb += "  initial begin\n" + calls + "  end\nendmodule\n";
    testsupport::WriteFile(dir / "tb.v", tb);
    auto comp = testsupport::Run({"iverilog", "-o", (dir / "tb.vvp").string(), (dir / "tb.v").string()});
    ASSERT_EQ(comp.exitCode, 0) << comp.err;
    auto run = testsupport::Run({"vvp", "-n", (dir / "tb.vvp").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream got(run.out), want(expected);
    std::string g, w;
    int line = 0, differences = 0;
    // Driven by the expected lines, so output that ends early is reported and stops the
    // comparison.
    while (std::getline(want, w)) {
        ++line;
        if (!std::getline(got, g)) {
            ADD_FAILURE() << "iverilog printed only " << line - 1 << " lines";
            break;
        }
        // Only iverilog's line is adjusted; the kernel's own answer is compared as it is.
        KernelEquality(g, operands[size_t(line - 1)].first, operands[size_t(line - 1)].second);
        if (g != w && ++differences <= 10) ADD_FAILURE() << "line " << line << ":\n  iverilog " << g << "\n  kernel   " << w;
    }
    EXPECT_EQ(differences, 0);
    // The full count is 115600 + 200 lines; this fails if the loops above ever produce far fewer.
    EXPECT_GT(line, 115000);
}

}  // namespace
