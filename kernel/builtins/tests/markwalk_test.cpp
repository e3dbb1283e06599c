// The set bits of a bitmap taken off in order, every way this processor
// has, against the places read off bit by bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernel/builtins/markwalk.h"

namespace {

using builtins::cellproc::kMarkWalkSpare;
using builtins::cellproc::MarkWalk;
using builtins::cellproc::MarkWalkAvailable;
using builtins::cellproc::TakeMarks;

std::vector<MarkWalk> Ways() {
    std::vector<MarkWalk> ways;
    for (MarkWalk w : {MarkWalk::Plain, MarkWalk::Avx2})
        if (MarkWalkAvailable(w)) ways.push_back(w);
    return ways;
}

std::vector<uint32_t> Expected(const std::vector<uint64_t>& words) {
    std::vector<uint32_t> places;
    for (size_t w = 0; w < words.size(); ++w)
        for (uint32_t b = 0; b < 64; ++b)
            if ((words[w] >> b) & 1) places.push_back(uint32_t(w * 64 + b));
    return places;
}

// Takes `words` after `before` places already taken; the places taken, the
// words cleared, and the earlier places left alone.
void ExpectTakenAlike(const std::vector<uint64_t>& words, size_t before, const std::string& what) {
    const std::vector<uint32_t> expected = Expected(words);
    for (MarkWalk way : Ways()) {
        SCOPED_TRACE(what + ", way " + std::to_string(int(way)));
        std::vector<uint64_t> bitmap = words;
        std::vector<uint32_t> order(before + expected.size() + kMarkWalkSpare, 0xDEADBEEFu);
        for (size_t i = 0; i < before; ++i) order[i] = uint32_t(1000000 + i);
        const size_t taken = TakeMarks(way, bitmap.data(), bitmap.size(), order.data(), before);
        ASSERT_EQ(taken, before + expected.size());
        for (size_t i = 0; i < before; ++i) EXPECT_EQ(order[i], 1000000 + i);
        EXPECT_EQ(std::vector<uint32_t>(order.begin() + long(before), order.begin() + long(taken)), expected);
        EXPECT_EQ(bitmap, std::vector<uint64_t>(words.size(), 0));
    }
}

TEST(MarkWalk, PlainIsAlwaysThere) {
    EXPECT_TRUE(MarkWalkAvailable(MarkWalk::Plain));
    EXPECT_TRUE(MarkWalkAvailable(builtins::cellproc::MarkWalkNow()));
}

TEST(MarkWalk, WordsOfChosenBits) {
    const uint64_t all = ~uint64_t(0);
    struct Case {
        const char* what;
        std::vector<uint64_t> words;
    } cases[] = {
        {"no words", {}},
        {"empty words", {0, 0, 0}},
        {"a full word", {all}},
        {"full words between empty ones", {0, all, 0, all, all}},
        {"the first and last bits", {1, uint64_t(1) << 63, 0, 1 | (uint64_t(1) << 63)}},
        {"the edges of bytes and halves",
         {(uint64_t(1) << 7) | (uint64_t(1) << 8), (uint64_t(1) << 15) | (uint64_t(1) << 16),
          (uint64_t(1) << 31) | (uint64_t(1) << 32), (uint64_t(1) << 47) | (uint64_t(1) << 48)}},
        {"full bytes and halves", {0xFF, 0xFF00000000000000u, 0xFFFF0000u, 0x0000FFFF00000000u}},
        {"alternating bits", {0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu}},
        {"one full byte in every other byte", {0x00FF00FF00FF00FFu, 0xFF00FF00FF00FF00u}},
        {"a last word alone", {0, 0, 0, 0, 0, 0, 0, 0x8000000000000001u}},
    };
    for (const Case& c : cases) {
        ExpectTakenAlike(c.words, 0, c.what);
        ExpectTakenAlike(c.words, 5, std::string(c.what) + ", after five");
    }
}

TEST(MarkWalk, RandomBitmapsOfEveryDensity) {
    std::mt19937_64 random(20261215);
    // Of 64 bits, about `density` set a word: sparse and dense sweeps alike.
    for (const uint32_t density : {1u, 3u, 8u, 16u, 32u, 56u, 63u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint64_t> words(1 + random() % 40);
            for (uint64_t& w : words) {
                if (random() % 4 == 0) continue;  // some words empty
                for (uint32_t b = 0; b < 64; ++b)
                    if (random() % 64 < density) w |= uint64_t(1) << b;
            }
            ExpectTakenAlike(words, random() % 3, "density " + std::to_string(density));
        }
    }
}

}  // namespace
