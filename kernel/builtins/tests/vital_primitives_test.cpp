// The VITAL logic primitives against the definitions of IEEE 1076.4 as
// tables: gates over every input combination, the three-state enable
// tables, multiplexers against the agreement of every way the unknown select
// bits can fall, and decoders.
#include <gtest/gtest.h>

#include <random>

#include "kernel/builtins/std_logic.h"
#include "kernel/builtins/vital_primitives.h"
#include "vital_helpers.h"

namespace {

using namespace vt;
using namespace builtins::vital;
namespace sl = builtins::sl;
namespace ieee = builtins::ieee;

// A map that tells the computed value apart from the returned one.
const Word kMap[4] = {sl::H, sl::W, sl::L, sl::D};          // U X 0 1 -> H W L -
const Word kZMap[5] = {sl::H, sl::W, sl::L, sl::D, sl::U};  // ... Z -> U
const Word kIdentity[5] = {sl::U, sl::X, sl::O, sl::I, sl::Z};

Word Mapped(Word v) { return v < 5 ? kZMap[v] : 99; }

TEST(VitalPrimitives, GatesOverEveryCombination) {
    struct G {
        Gate g;
        const ieee::Table2* t;
        Word start;
        bool negate;
    } gates[] = {{Gate::And, &ieee::and_table, sl::I, false}, {Gate::Or, &ieee::or_table, sl::O, false},
                 {Gate::Xor, &ieee::xor_table, sl::O, false}, {Gate::Nand, &ieee::and_table, sl::I, true},
                 {Gate::Nor, &ieee::or_table, sl::O, true},   {Gate::Xnor, &ieee::xor_table, sl::O, true}};
    for (const G& g : gates) {
        for (Word a = 0; a < 9; ++a)
            for (Word b = 0; b < 9; ++b)
                for (Word c = 0; c < 9; ++c) {
                    // Right to left, to show the order does not matter.
                    Word v = (*g.t)[c][(*g.t)[b][(*g.t)[a][g.start]]];
                    if (g.negate) v = ieee::not_table[v];
                    Word in[3] = {a, b, c};
                    ASSERT_EQ(GateMapped(g.g, in, kMap), kMap[v]);
                    ASSERT_EQ(GateMapped(g.g, std::span<const Word>(in, 2), kIdentity),
                              g.negate ? ieee::not_table[(*g.t)[a][b]] : (*g.t)[a][b]);
                }
        // The empty vector folds to the start value.
        Word empty = g.negate ? ieee::not_table[g.start] : g.start;
        EXPECT_EQ(GateMapped(g.g, {}, kIdentity), empty);
    }
    EXPECT_EQ(GateMapped(Gate::Or, {}, kIdentity), sl::O);
    EXPECT_EQ(GateMapped(Gate::Xnor, {}, kIdentity), sl::I);
    EXPECT_EQ(GateMapped(Gate::And, L("LH"), kIdentity), sl::O);
    EXPECT_EQ(GateMapped(Gate::Xor, L("11H"), kIdentity), sl::I);
    EXPECT_EQ(GateMapped(Gate::Nor, L("U1"), kIdentity), sl::O);
}

TEST(VitalPrimitives, BuffersAndInvertersWithEnables) {
    // By enable: 'U' -> 'U'; '0','L' -> BUFIF0/INVIF0 pass, *IF1 'Z';
    // '1','H' the other way; 'X','Z','W','-' -> 'X'.
    for (Word e = 0; e < 9; ++e)
        for (Word d = 0; d < 9; ++d) {
            const Word buf = ieee::cvt_to_ux01[d], inv = ieee::not_table[d];
            Word if0, if1, iif0, iif1;
            if (e == sl::U) {
                if0 = if1 = iif0 = iif1 = sl::U;
            } else if (e == sl::O || e == sl::L) {
                if0 = buf, iif0 = inv, if1 = iif1 = sl::Z;
            } else if (e == sl::I || e == sl::H) {
                if1 = buf, iif1 = inv, if0 = iif0 = sl::Z;
            } else {
                if0 = if1 = iif0 = iif1 = sl::X;
            }
            EXPECT_EQ(BufIf0(d, e, kZMap), Mapped(if0));
            EXPECT_EQ(BufIf1(d, e, kZMap), Mapped(if1));
            EXPECT_EQ(InvIf0(d, e, kZMap), Mapped(iif0));
            EXPECT_EQ(InvIf1(d, e, kZMap), Mapped(iif1));
            EXPECT_EQ(BufIf1Value(d, e), if1);
        }
    const std::string ident = "UX01ZX01X";  // keeps 'Z'
    for (Word d = 0; d < 9; ++d) {
        EXPECT_EQ(Buf(d, kMap), kMap[ieee::cvt_to_ux01[d]]);
        EXPECT_EQ(Inv(d, kMap), kMap[ieee::not_table[d]]);
        EXPECT_EQ(Ident(d, kZMap), Mapped(sl::FromChar(ident[d])));
    }
}

// The multiplexer by its definition: every way the unknown select bits can
// fall selects an element (counted from the right; positions beyond the data
// hold 'X'); the result is their agreement after To_UX01.
Word MuxReference(const std::vector<Word>& data, const std::vector<Word>& sel) {
    const size_t k = sel.size();
    if (k == 0) return sl::X;
    std::vector<size_t> positions{0};
    for (size_t b = 0; b < k; ++b) {
        std::vector<size_t> next;
        Word s = ieee::cvt_to_x01[sel[b]];
        for (size_t p : positions) {
            if (s != sl::I) next.push_back(p << 1);
            if (s != sl::O) next.push_back((p << 1) | 1);
        }
        positions = next;
    }
    Word agreed = 99;
    for (size_t p : positions) {
        Word v = p < data.size() ? ieee::cvt_to_ux01[data[data.size() - 1 - p]] : sl::X;
        agreed = agreed == 99 ? v : agreed == v ? v : sl::X;
    }
    return agreed;
}

TEST(VitalPrimitives, Mux2OverEveryCombination) {
    for (Word d1 = 0; d1 < 9; ++d1)
        for (Word d0 = 0; d0 < 9; ++d0)
            for (Word s = 0; s < 9; ++s) EXPECT_EQ(Mux2(d1, d0, s, kMap), kMap[MuxReference({d1, d0}, {s})]);
    EXPECT_EQ(Mux2(sl::I, sl::I, sl::X, kIdentity), sl::I);
    EXPECT_EQ(Mux2(sl::I, sl::H, sl::X, kIdentity), sl::I);
    EXPECT_EQ(Mux2(sl::I, sl::O, sl::X, kIdentity), sl::X);
}

TEST(VitalPrimitives, MuxesAgainstTheirDefinition) {
    std::mt19937 rng(1076);
    auto pick = [&](const std::string& from) { return sl::FromChar(from[rng() % from.size()]); };
    for (int i = 0; i < 3000; ++i) {
        size_t k = rng() % 5, n = rng() % 20;
        std::vector<Word> data(n), sel(k);
        for (Word& d : data) d = pick(i % 3 ? "01" : "UX01ZWLH-");
        for (Word& s : sel) s = pick(i % 2 ? "01" : "01XZLHW");
        ASSERT_EQ(Mux(data, sel, kMap), kMap[MuxReference(data, sel)]) << S(data) << " sel " << S(sel);
    }
    // The fixed forms.
    EXPECT_EQ(Mux(L("1X0H"), L("X0"), kIdentity), sl::X);  // positions 2 and 0: 'X' and 'H'
    EXPECT_EQ(Mux(L("1X1H"), L("X1"), kIdentity), sl::I);  // positions 3 and 1: '1' and '1'
    EXPECT_EQ(Mux(L("0110"), L("X0"), kIdentity), sl::X);  // Data(2) '1', Data(0) '0'
    EXPECT_EQ(Mux(L("1010"), L("X0"), kIdentity), sl::O);  // Data(2) '0', Data(0) '0'
    EXPECT_EQ(Mux(L("110"), L("11"), kIdentity), sl::X);   // the filled-in 'X'
    EXPECT_EQ(Mux(L("0000"), L(""), kIdentity), sl::X);
    // Eight elements under a two-bit select: the rightmost four, with or
    // without a metavalue.
    EXPECT_EQ(Mux(L("11110000"), L("X1"), kIdentity), sl::O);
    EXPECT_EQ(Mux(L("00001111"), L("1X"), kIdentity), sl::I);
    // A select far wider than the data: only the rightmost elements are real.
    std::vector<Word> wide(40, sl::O);
    EXPECT_EQ(Mux(L("01"), wide, kIdentity), sl::I);
    wide[0] = sl::X;
    EXPECT_EQ(Mux(L("11"), wide, kIdentity), sl::X);
}

TEST(VitalPrimitives, Decoders) {
    builtins::StandaloneContext sc;
    for (Word e = 0; e < 9; ++e)
        for (Word d = 0; d < 9; ++d) {
            Decoder2Result(sc.context(), d, e, kMap);
            ASSERT_EQ(sc.constraint().length, 2u);
            EXPECT_EQ(sc.constraint().left, 1);
            EXPECT_EQ(sc.constraint().direction, builtins::kAscending);
            EXPECT_EQ(sc.result()[0], kMap[ieee::and_table[e][d]]);
            EXPECT_EQ(sc.result()[1], kMap[ieee::and_table[e][ieee::not_table[d]]]);
        }
    // DECODER4/8 and the general one: element j from the right is Enable and
    // each data bit, itself where j has a one, negated where it has a zero.
    std::mt19937 rng(4);
    for (int i = 0; i < 400; ++i) {
        size_t k = rng() % 6;
        std::vector<Word> data(k);
        for (Word& d : data) d = rng() % 9;
        Word enable = i % 4 ? sl::I : Word(rng() % 9);
        bool anyLength = !(k == 2 || k == 3) || i % 2;
        DecoderResult(sc.context(), data, enable, kMap, anyLength);
        const uint32_t m = k == 0 ? 1 : 1u << k;
        ASSERT_EQ(sc.constraint().length, m);
        if (anyLength) {
            EXPECT_EQ(sc.constraint().left, int32_t(m) - 1);
            EXPECT_EQ(sc.constraint().direction, builtins::kDescending);
        } else {
            EXPECT_EQ(sc.constraint().left, 1);
            EXPECT_EQ(sc.constraint().direction, builtins::kAscending);
        }
        if (k == 0) {
            EXPECT_EQ(sc.result()[0], sl::X);  // the map is not applied
            continue;
        }
        for (uint32_t j = 0; j < m; ++j) {
            Word v = enable;
            for (size_t b = 0; b < k; ++b) {
                bool one = (j >> (k - 1 - b)) & 1;
                v = ieee::and_table[v][one ? data[b] : ieee::not_table[data[b]]];
            }
            ASSERT_EQ(sc.result()[m - 1 - j], kMap[v]) << "k " << k << " j " << j;
        }
    }
    // Four data bits, enable '0': sixteen elements, all map('0').
    DecoderResult(sc.context(), L("1010"), sl::O, kIdentity, true);
    EXPECT_EQ(S(sc.result(), 16), std::string(16, '0'));
    EXPECT_EQ(sc.constraint().left, 15);
}

}  // namespace
