// The set bits of a bitmap taken off in order, every way this processor
// has, against the places read off bit by bit; and byte marks, against the
// places set bit by bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel/builtins/markwalk.h"

namespace {

using builtins::cellproc::ByteMarksOf;
using builtins::cellproc::kByteMarks;
using builtins::cellproc::kMarkPlaceShift;
using builtins::cellproc::kMarkWalkSpare;
using builtins::cellproc::MarkWalk;
using builtins::cellproc::MarkWalkAvailable;
using builtins::cellproc::SetByteMark;
using builtins::cellproc::TakeMarks;
using builtins::cellproc::TakeScaledMarks;

std::vector<MarkWalk> Ways() {
    std::vector<MarkWalk> ways;
    for (MarkWalk w : {MarkWalk::Plain, MarkWalk::Avx2, MarkWalk::Avx512})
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

// Takes `words` after `before` places already taken, as places and scaled;
// the places (or scaled places) taken, the words cleared, and the earlier
// places left alone.
void ExpectTakenAlike(const std::vector<uint64_t>& words, size_t before, const std::string& what) {
    for (const bool scaled : {false, true}) {
        std::vector<uint32_t> expected = Expected(words);
        if (scaled)
            for (uint32_t& place : expected) place <<= kMarkPlaceShift;
        for (MarkWalk way : Ways()) {
            SCOPED_TRACE(what + ", way " + std::to_string(int(way)) + (scaled ? ", scaled" : ""));
            std::vector<uint64_t> bitmap = words;
            std::vector<uint32_t> order(before + expected.size() + kMarkWalkSpare, 0xDEADBEEFu);
            for (size_t i = 0; i < before; ++i) order[i] = uint32_t(1000000 + i);
            const size_t taken = scaled ? TakeScaledMarks(way, bitmap.data(), bitmap.size(), order.data(), before)
                                        : TakeMarks(way, bitmap.data(), bitmap.size(), order.data(), before);
            ASSERT_EQ(taken, before + expected.size());
            for (size_t i = 0; i < before; ++i) EXPECT_EQ(order[i], 1000000 + i);
            EXPECT_EQ(std::vector<uint32_t>(order.begin() + long(before), order.begin() + long(taken)), expected);
            EXPECT_EQ(bitmap, std::vector<uint64_t>(words.size(), 0));
        }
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

// One mark alone, in every word of bitmaps of one to nine words: the words
// tested four at a time, the words after the last four, and the edges of
// a word.
TEST(MarkWalk, OneMarkInEveryWordOfShortBitmaps) {
    for (size_t count = 1; count <= 9; ++count)
        for (size_t at = 0; at < count; ++at)
            for (const uint32_t bit : {0u, 7u, 8u, 31u, 32u, 63u}) {
                std::vector<uint64_t> words(count, 0);
                words[at] = uint64_t(1) << bit;
                ExpectTakenAlike(words, at % 2, std::to_string(count) + " words, bit " + std::to_string(bit) +
                                                    " of word " + std::to_string(at));
            }
}

// Every value of a byte at every place of a word: each byte's places come
// from a table of its own by its place in the word.  The words stand alone
// (every other word empty) and side by side, after an odd number taken.
TEST(MarkWalk, EveryByteAtEveryPlaceOfAWord) {
    for (const bool alone : {false, true}) {
        std::vector<uint64_t> words;
        for (uint32_t in = 0; in < 8; ++in)
            for (uint64_t byte = 0; byte < 256; ++byte) {
                words.push_back(byte << (8 * in) | (alone ? 0 : (byte ^ 0xA5) << (8 * ((in + 3) % 8))));
                if (alone) words.push_back(0);
            }
        ExpectTakenAlike(words, 3, alone ? "every byte alone" : "every byte beside another");
    }
}

// The last places that can be taken scaled: a bitmap of kMarkScaledPlaces
// bits (128 MiB) marked in its first and last words only, whose last
// scaled places take all 32 bits.
TEST(MarkWalk, ScaledUpToTheLastPlace) {
    const size_t count = builtins::cellproc::kMarkScaledPlaces / 64;
    const uint32_t last = uint32_t(count * 64 - 1);
    const std::vector<uint32_t> places = {0, 7, last - 87, last - 63, last - 7, last};
    for (MarkWalk way : Ways()) {
        SCOPED_TRACE("way " + std::to_string(int(way)));
        std::vector<uint64_t> bitmap(count, 0);
        for (uint32_t p : places) bitmap[p / 64] |= uint64_t(1) << (p % 64);
        std::vector<uint32_t> order(places.size() + kMarkWalkSpare, 0);
        ASSERT_EQ(TakeScaledMarks(way, bitmap.data(), bitmap.size(), order.data(), 0), places.size());
        for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(order[i], places[i] << kMarkPlaceShift);
        EXPECT_EQ(order[places.size() - 1], 0xFFFFFFFCu);
        EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](uint64_t w) { return w == 0; }));
    }
}

TEST(MarkWalk, RandomBitmapsOfEveryDensity) {
    std::mt19937_64 random(20261215);
    // Of 64 bits, about `density` set a word: sparse and dense sweeps alike.
    // Some words empty (one in four), or most of them (all but one in
    // twelve: runs of empty words, as a sparse sweep has them).
    for (const uint32_t density : {1u, 3u, 8u, 16u, 32u, 56u, 63u}) {
        for (const bool mostEmpty : {false, true}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<uint64_t> words(1 + random() % 40);
                for (uint64_t& w : words) {
                    if (mostEmpty ? random() % 12 != 0 : random() % 4 == 0) continue;
                    for (uint32_t b = 0; b < 64; ++b)
                        if (random() % 64 < density) w |= uint64_t(1) << b;
                }
                ExpectTakenAlike(words, random() % 3,
                                 "density " + std::to_string(density) + (mostEmpty ? ", most words empty" : ""));
            }
        }
    }
}

// The marks of `places` set on a bitmap that already holds `before`: the
// bitmap then holds `before` and every place, nothing else; and `spare`'s
// bit is not set by the marks left over.
void ExpectMarksAlike(const std::vector<uint32_t>& places, uint32_t spare, const std::vector<uint64_t>& before,
                      const std::string& what) {
    SCOPED_TRACE(what);
    uint32_t marks[kByteMarks] = {1, 2, 3};
    ASSERT_TRUE(ByteMarksOf(places.data(), places.size(), spare, marks));
    std::vector<uint64_t> expected = before, bitmap = before;
    for (uint32_t p : places) expected[p / 64] |= uint64_t(1) << (p % 64);
    for (uint32_t m : marks) SetByteMark(bitmap.data(), m);
    EXPECT_EQ(bitmap, expected);
    // Set twice, the same.
    for (uint32_t m : marks) SetByteMark(bitmap.data(), m);
    EXPECT_EQ(bitmap, expected);
}

TEST(ByteMarks, ChosenPlaces) {
    struct Case {
        const char* what;
        std::vector<uint32_t> places;
        uint32_t spare;
    } cases[] = {
        {"none", {}, 0},
        {"none, the spare far off", {}, 1000},
        {"one", {5}, 5},
        {"one, the spare in another word", {5}, 700},
        {"a byte's first and last bits", {0, 7}, 3},
        {"the edge of two bytes", {7, 8}, 9},
        {"the edge of two words", {63, 64}, 0},
        {"the halves of a word", {31, 32}, 100},
        {"three bytes of three words", {1, 70, 1000}, 2},
        {"many in three bytes", {16, 17, 18, 19, 20, 21, 22, 23, 300, 301, 999}, 5},
        {"a place twice", {42, 42}, 42},
        {"a place twice among others", {9, 200, 9, 513}, 0},
        {"the last byte of a word", {56, 63, 120, 127}, 64},
    };
    for (const Case& c : cases) {
        const uint32_t words = 17;
        ExpectMarksAlike(c.places, c.spare, std::vector<uint64_t>(words, 0), c.what);
        ExpectMarksAlike(c.places, c.spare, std::vector<uint64_t>(words, 0x8421084210842108u),
                         std::string(c.what) + ", on marks already set");
    }
}

TEST(ByteMarks, PlacesInMoreBytesDoNotFit) {
    struct Case {
        const char* what;
        std::vector<uint32_t> places;
    } cases[] = {
        {"four bytes", {0, 8, 16, 24}},
        {"four bytes, the fourth last", {1, 2, 9, 10, 17, 18, 64}},
        {"four words", {0, 64, 128, 192}},
        {"a place past the marks' reach", {uint32_t(1) << 27}},
        {"one in reach, one past it", {3, (uint32_t(1) << 27) + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t marks[kByteMarks] = {11, 22, 33};
        EXPECT_FALSE(ByteMarksOf(c.places.data(), c.places.size(), 0, marks));
        EXPECT_EQ(marks[0], 11u);
        EXPECT_EQ(marks[1], 22u);
        EXPECT_EQ(marks[2], 33u);
    }
    // The last place within reach still fits.
    const uint32_t last = (uint32_t(1) << 27) - 1;
    uint32_t marks[kByteMarks];
    EXPECT_TRUE(ByteMarksOf(&last, 1, 0, marks));
    EXPECT_EQ(marks[0], ((uint32_t(1) << 24) - 1) << 8 | 0x80u);
}

TEST(ByteMarks, RandomPlaces) {
    std::mt19937_64 random(20261216);
    for (int round = 0; round < 500; ++round) {
        const uint32_t words = 1 + uint32_t(random() % 20);
        // Places near each other as a rule (readers of one net), far off
        // at times.
        const uint32_t base = uint32_t(random() % (words * 64));
        const uint32_t spread = random() % 2 ? 16 : words * 64;
        std::vector<uint32_t> places(random() % 6);
        for (uint32_t& p : places) p = (base + uint32_t(random() % spread)) % (words * 64);
        std::vector<uint32_t> bytes;
        for (uint32_t p : places) bytes.push_back(p / 8);
        std::sort(bytes.begin(), bytes.end());
        const bool fits = size_t(std::unique(bytes.begin(), bytes.end()) - bytes.begin()) <= kByteMarks;
        const uint32_t spare = uint32_t(random() % (words * 64));
        uint32_t marks[kByteMarks];
        ASSERT_EQ(ByteMarksOf(places.data(), places.size(), spare, marks), fits) << "round " << round;
        if (!fits) continue;
        std::vector<uint64_t> before(words);
        for (uint64_t& w : before) w = random() & random();
        ExpectMarksAlike(places, spare, before, "round " + std::to_string(round));
    }
}

}  // namespace
