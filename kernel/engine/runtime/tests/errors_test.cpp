// Run-time error reports: message texts with their values, the source
// position one byte before the return address, range-check site bounds, and
// the positions of code that elaboration runs.
#include <gtest/gtest.h>

#include <cstring>

#include "context.h"
#include "helpers.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/positions.h"

using namespace kpe;

namespace {
// These tests raise or build run-time errors and compare their texts, the positions found for
// return addresses and the journal entries they leave. Range-check sites and position records go
// into shared tables first, and the reporting functions then look an address up there and put
// file, line and bounds into the message. The tables outlive a single test, so the fixture
// releases them after each one; the scan test relies on this when it expects an empty position
// map. The tests that touch the engine's process and run state put it back by hand.
class Errors : public ::testing::Test {
protected:
    void TearDown() override { KP_ReleaseLinkRecords(); }
};

void PutReal(std::vector<uint32_t>& v, double d) {
    uint32_t w[2];
    std::memcpy(w, &d, 8);
    v.push_back(w[0]);
    v.push_back(w[1]);
}
// The low word goes first. Casting to unsigned before the shift keeps the bits of a negative
// number: -3 becomes 0xFFFFFFFD, 0xFFFFFFFF.
void Put64(std::vector<uint32_t>& v, int64_t x) {
    v.push_back(uint32_t(uint64_t(x)));
    v.push_back(uint32_t(uint64_t(x) >> 32));
}
}  // namespace

TEST_F(Errors, MessageTextsWithTheirValues) {
    // One site carries bounds for three kinds of value: 0 to 7 for integers, 0.5 to 2.5 for reals,
    // -4 to 2^40 for 64-bit integers. The cases below look it up 4 and 9 bytes after its address
    // and 9 bytes before it.
    KP_AddRangeCheckSite({0x1000, 0, 7, 0.5, 2.5, -4, 1LL << 40});
    // The dimension count 2 comes first, then two {length, left, direction} records for the left
    // side and two for the right. The right bound is derived: {8, 7, 1} is 7 downto 7-(8-1) = 0,
    // and {8, 0, 1} is 0 downto -7.
    std::vector<uint32_t> incompatible = {2, 8, 7, 1, 4, 0, 0, 8, 0, 1, 4, 3, 1};
    // A single range record, 7 downto 0, followed by the offending index 9.
    std::vector<uint32_t> index = {8, 7, 1, 9};
    std::vector<uint32_t> realRange;
    PutReal(realRange, 1.5);
    PutReal(realRange, 0.25);
    // The direction word sits between the bounds and the value; 1 prints "downto", and the 0 in
    // the 64-bit list prints "to".
    realRange.push_back(1);
    PutReal(realRange, 3.0);
    std::vector<uint32_t> range64;
    Put64(range64, -3);
    Put64(range64, 5000000000LL);
    range64.push_back(0);
    Put64(range64, 7000000000LL);
    struct Case {
        RuntimeError e;
        const char* text;
    } cases[] = {
        // A descending check still says "to": the bounds are low and high.
        {IntegerRangeErrorAt(0x1004, 12), "Value 12 out of range (0 to 7)."},
        {RealRangeErrorAt(0x0FF7, 3.75), "Value 3.75 out of range (0.5 to 2.5)."},
        {Integer64RangeErrorAt(0x1009, 1LL << 41), "Value 2199023255552 out of range (-4 to 1099511627776)."},
        {IntegerRangeErrorAt(0x2000, 5), "Value 5 out of range (0 to 0)."},  // no site: bounds 0 and 0
        {IncompatibleRangesError(incompatible.data()),
         "Incompatible ranges; left: (7 downto 0)(0 to 3), right: (0 downto -7)(3 downto 0)."},
        {IndexError(index.data()), "Index 9 out of range (7 downto 0)."},
        {RealValueRangeError(realRange.data()), "Value 3 out of range (1.5 downto 0.25)."},
        {Integer64ValueRangeError(range64.data()), "Value 7000000000 out of range (-3 to 5000000000)."},
        {FileError(48, "C:\\data\\in.txt"), "Cannot open file \"in.txt\"; no such file or directory."},
        {FileError(50, "/tmp/x/standard_input"), "EOF reached while reading file \"standard_input\"."},
        {FileError(49, "plain"), "Attempt to open already associated file \"plain\"."},
        {RuntimeError(29), "Null pointer access."},
        {RuntimeError(39), "Error in argument of attribute \"T'VALUE\"."},
        {RuntimeError(70), ""},
    };
    // File errors show just the last path component, whether the separator is a slash or a
    // backslash, and number 70 yields an empty text.
    for (const Case& c : cases) EXPECT_EQ(c.e.Text(), c.text);
}

TEST_F(Errors, TheSiteRegisteredFirstGivesTheBounds) {
    KP_AddRangeCheckSite({0x5000, 1, 2});
    KP_AddRangeCheckSite({0x5008, 3, 4});
    KP_AddRangeCheckSite({0x5020, 5, 6});  // too far
    // 0x5004 lies 4 bytes from both 0x5000 and 0x5008, so distance cannot decide and the earlier
    // registration wins.
    RangeCheckSite s = KP_FindRangeCheckSite(0x5004);
    EXPECT_EQ(s.low32, 1);
    EXPECT_EQ(s.high32, 2);
    // 0x5011 is 9 bytes past 0x5008 and still matches; 0x5012 is 10 bytes past it and yields a
    // site with zero bounds.
    EXPECT_EQ(KP_FindRangeCheckSite(0x5011).low32, 3);
    EXPECT_EQ(KP_FindRangeCheckSite(0x5012).low32, 0);
}

TEST_F(Errors, PrintedUnderRuntimeWithTheFileAndLineOfTheStatement) {
    rtt::FakeDesign d;
    d.sources[3] = "C:\\work\\top.vhd";
    KP_AddPositionRecord(0x40001000, 3, 17);
    KP_AddPositionRecord(0x40001020, 3, 18);
    rtt::Journal j;
    // The return address is the first byte of the next statement: the
    // lookup one byte back finds the statement that called.
    KP_ReportRuntimeError(IntegerRangeError(12, 0, 7), 0x40001020);
    // One byte back from 0x40001021 is 0x40001020, the start of the second record, so the line
    // changes from 17 to 18.
    KP_ReportRuntimeNotice(RuntimeError(68), 0x40001021);
    // 0xFF lies below both records, so the entry is plain formatted text without a file and line
    // prefix.
    KP_ReportRuntimeError(RuntimeError(58), 0x100);  // no position known
    auto e = j.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, journal::Entry::Kind::Linked);
    EXPECT_EQ(e[0].identifier, "RUNTIME_0043");
    EXPECT_EQ(e[0].source, "RUNTIME");
    EXPECT_EQ(e[0].text, "top.vhd (17): Value 12 out of range (0 to 7).");
    EXPECT_EQ(e[0].file, "C:\\work\\top.vhd");
    EXPECT_EQ(e[0].position, "-L=17 -C=0");
    EXPECT_EQ(e[1].text, "top.vhd (18): $finish called.");
    EXPECT_EQ(e[1].identifier, "RUNTIME_0068");
    EXPECT_EQ(e[2].kind, journal::Entry::Kind::Formatted);
    EXPECT_EQ(e[2].identifier, "RUNTIME_0058");
    EXPECT_EQ(e[2].text, "Division by zero.");
    EXPECT_EQ(e[2].level, 0);
}

TEST_F(Errors, RaisingReportsAtTheEntryPositionAndStopsTheProcess) {
    rtt::FakeDesign d;
    // The key 1 must equal the file number in the position record, since the report gets the file
    // name through it.
    d.sources[1] = "/src/tb.vhd";
    KP_AddPositionRecord(0x40002000, 1, 40);
    // The cell lives in the run-time heap because the engine keeps its address as a 32-bit word.
    auto* cell = static_cast<uint32_t*>(RuntimeHeap().Allocate(4));
    *cell = 0x40002010;  // R, as the entry stub left it
    engine.process.entryStackPointer = WordOf(cell);
    // Status and flag start cleared so that the checks after the catch prove the raise set them.
    engine.process.status = 0;
    engine.run.runtimeErrorFlag = false;
    rtt::Journal j;
    try {
        KP_RaiseRuntimeError(FileError(48, "/data/missing.txt"));
        FAIL() << "returned";
    } catch (const ProcessTrap& t) {
        EXPECT_EQ(t.status, uint32_t(pstatus::ErrorStop));
        EXPECT_EQ(t.error.id, 48u);
    }
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::ErrorStop));
    EXPECT_TRUE(engine.run.runtimeErrorFlag);
    auto e = j.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, "tb.vhd (40): Cannot open file \"missing.txt\"; no such file or directory.");
    // The global pointer is cleared before the cell is freed, so no later test can read a return
    // address from released memory.
    engine.process.entryStackPointer = 0;
    engine.process.status = 0;
    engine.run.runtimeErrorFlag = false;
    RuntimeHeap().Free(cell);
}

TEST_F(Errors, ScanAddsThePositionsOfEvaluatedUnits) {
    // Two units: header, records up to the end record, then the code.
    auto* t = static_cast<MacroInstr*>(RuntimeHeap().Allocate(sizeof(MacroInstr) * 16));
    t[0] = {0xF4D5, 0, 0};
    t[1] = {0xF9D5, 5, 0};    // source file 5
    t[2] = {0xFAD5, 20, 33};  // site at code + 20 - 11, line 33
    // The third field makes the scan step over t[4] and t[5], which are never filled in, to the
    // next header at t[6].
    t[3] = {0xF6D5, 0, 2};    // two records of code follow
    t[6] = {0xF4D5, 0, 0};
    t[7] = {0xFAD5, 11, 44};  // a file record of the unit before does not carry over
    t[8] = {0xF6D5, 0, 1};
    // Code begins right after each unit's end record, and the sites are counted from there.
    uint32_t code1 = WordOf(&t[4]), code2 = WordOf(&t[9]);
    engine.work.evaluationRecordLimit = 0;
    KP_ScanPositionRecords(t);
    EXPECT_TRUE(KP_PositionMap().empty());  // outside evaluations nothing is added
    engine.work.evaluationRecordLimit = 10;
    KP_ScanPositionRecords(t);
    engine.work.evaluationRecordLimit = 0;
    ASSERT_EQ(KP_PositionMap().size(), 2u);
    // The first site is at offset 20 - 11 = 9; the second, 11 - 11 = 0, is the start of its code.
    const PositionRecord* a = KP_FindPositionRecord(code1 + 9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->file, 5);
    EXPECT_EQ(a->line, 33u);
    const PositionRecord* b = KP_FindPositionRecord(code2);
    ASSERT_NE(b, nullptr);
    // The second unit has no file record, so its file number is -1 and not the 5 of the first
    // unit.
    EXPECT_EQ(b->file, -1);
    EXPECT_EQ(b->line, 44u);
    RuntimeHeap().Free(t);
}
