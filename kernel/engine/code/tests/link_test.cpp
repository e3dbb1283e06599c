// The code linker on opcoder units: built-ins of both calling conventions,
// processes sharing their block instance's data area, the patched bytes as
// objdump reads them, and the checks that refuse malformed fixup records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>

#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/handles.h"
#include "code/linker.h"
#include "code/machine.h"
#include "code/startup.h"
#include "codemodel.h"
#include "journal/journal.h"
#include "kernel/builtins/vhdlfiles.h"
#include "runtime/heap.h"
#include "testing/standin.h"
#include "testsupport/testsupport.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        engine.run.runtimeErrorFlag = false;
    }
    int Link(const std::string& text, const std::vector<uint32_t>& units, ModelBuilder& b) {
        u_ = AssembleUnits(text);
        EXPECT_TRUE(u_.ok()) << u_.errors;
        b.Build();
        InstallCode(u_, units);
        return KP_LinkAllProcessCode();
    }
    std::string Notices() const {
        std::string s;
        for (auto& t : sink_.Texts()) s += t + "\n";
        return s;
    }
    uint32_t* Data(uint32_t p) { return Ptr<uint32_t>(engine.tables.processes[p].resume.dataArea); }

    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    AsmUnits u_;
};

// std_logic_1164 "and" (513, callee pops) and std_logic_arith "+" on
// UNSIGNED (2048, the caller pops), the array result read through the
// ResultBuffer cell.
const char* kBuiltins = R"(
;$xi 64
;unit
  MOV DWORD PTR (xi_4)[EBX], ESP
  PUSH 3
  PUSH 7
  CALL c_0x117D5_513
  MOV DWORD PTR (xi_0)[EBX], EAX
  MOV DWORD PTR (xi_8)[EBX], ESP
  LEA EAX, (xi_16)[EBX]
  PUSH EAX
  PUSH -1
  PUSH 3
  PUSH 4
  LEA EAX, (xi_32)[EBX]
  PUSH EAX
  PUSH -1
  PUSH 3
  PUSH 4
  CALL c_0x117D5_2048
  ADD ESP, 32
  MOV DWORD PTR (xi_12)[EBX], ESP
  MOV ESI, DWORD PTR (c_0xE3D5_0)[0]
  MOV EAX, DWORD PTR [ESI]
  MOV DWORD PTR (xi_48)[EBX], EAX
  MOV EAX, DWORD PTR (4)[ESI]
  MOV DWORD PTR (xi_52)[EBX], EAX
  MOV EAX, DWORD PTR (8)[ESI]
  MOV DWORD PTR (xi_56)[EBX], EAX
  MOV EAX, DWORD PTR (12)[ESI]
  MOV DWORD PTR (xi_60)[EBX], EAX
  CALL c_0x123D5_0
)";

TEST_F(LinkTest, ProcessCallsBuiltinsOfBothConventions) {
    ModelBuilder b;
    b.AddCodeProcess("p");
    ASSERT_EQ(Link(kBuiltins, {0}, b), 1) << Notices();
    uint32_t* d = Data(0);
    const uint32_t a[4] = {2, 3, 2, 3}, c[4] = {2, 2, 3, 3};  // "0101" + "0011"
    std::memcpy(d + 4, a, 16);
    std::memcpy(d + 8, c, 16);
    RunTo(0);
    EXPECT_EQ(engine.run.runStatus & status::Stopped, 0u) << Notices();
    EXPECT_EQ(d[0], 3u);    // '1' and 'H' = '1'
    EXPECT_EQ(d[2], d[1]);  // the callee removed its two arguments
    EXPECT_EQ(d[3], d[1]);  // the caller removed the eight words of "+"
    EXPECT_EQ(d[12], 3u);   // "1000"
    EXPECT_EQ(d[13], 2u);
    EXPECT_EQ(d[14], 2u);
    EXPECT_EQ(d[15], 2u);
    EXPECT_EQ(Cells().resultRange[0], 4u);
}

TEST_F(LinkTest, PatchedBytesAreTheGatesAndCellsAsObjdumpReadsThem) {
    HDL_REQUIRE_TOOL("objdump");
    testsupport::ScratchDir dir;
    ModelBuilder b;
    b.AddCodeProcess("p");
    ASSERT_EQ(Link(kBuiltins, {0}, b), 1) << Notices();
    const uint32_t code = UnitCode(u_, 0);
    const uint32_t bytes = 12 * KP_FindUnitEnd(engine.tables.macroTable + u_.headers[0])->arg2;
    std::string dis = Disassemble(code, bytes, dir.path());
    ASSERT_FALSE(dis.empty());
    if (getenv("SHOW_DIS")) std::cout << dis;
    auto hex = [](uint32_t v) {
        char s[16];
        std::snprintf(s, sizeof s, "0x%x", v);
        return std::string(s);
    };
    EXPECT_NE(dis.find("call   " + hex(BuiltinGate(513))), std::string::npos) << dis;
    EXPECT_NE(dis.find("call   " + hex(BuiltinGate(2048))), std::string::npos) << dis;
    EXPECT_NE(dis.find("call   " + hex(ServiceGateNamed("KP_EnterWaitForever"))), std::string::npos) << dis;
    EXPECT_NE(dis.find("esi,DWORD PTR ds:" + hex(WordOf(&Cells().resultBuffer))), std::string::npos) << dis;
    // Every call of the unit was patched: none is left with a zero displacement
    // (which objdump shows as a call of the next instruction).
    std::istringstream lines(dis);
    for (std::string l; std::getline(lines, l);) {
        const size_t call = l.find(": call");
        if (call == std::string::npos) continue;
        const size_t hexAt = l.find_first_not_of(' ', call + 6);
        if (hexAt == std::string::npos || l.compare(hexAt, 2, "0x") != 0) continue;
        const uint32_t at = uint32_t(std::stoul(l.substr(0, call), nullptr, 16));
        const uint32_t target = uint32_t(std::stoul(l.substr(hexAt), nullptr, 16));
        EXPECT_NE(target, at + 5) << l;
    }
}

// Every implemented block of built-in numbers has gates (TEXTIO and VITAL
// registered by the binding); numbers without a routine have none.
TEST_F(LinkTest, EveryBlockOfBuiltinsHasGates) {
    for (int32_t n : {512, 564, 768, 793, 1536, 1553, 1792, 1797, 1804, 1875, 1878, 2048, 2181, 2304, 2336, 2560, 2590})
        EXPECT_NE(BuiltinGate(n), 0u) << n;
    for (int32_t n : {511, 565, 794, 1024, 1554, 1798, 1876, 1877, 2182, 2337}) EXPECT_EQ(BuiltinGate(n), 0u) << n;
}

// FILE_OPEN with a status, WRITE of an integer and a character, FILE_CLOSE;
// then FILE_OPEN without status of a missing file, whose first READ stops
// the process with error 48 at its statement.  The file object comes from
// the block's declaration part (a file handle, element size 4) and is kept
// in the file's KP_File entry.
const char* kFiles = R"(
;$i_0x4100000_4 4
;$xi 2048
;unit
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  LEA EAX, (xi_16)[EBX]
  PUSH EAX
  PUSH 0
  PUSH 1
  PUSH DWORD PTR (xi_4)[EBX]
  PUSH 1
  CALL c_0x108D5_0
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  PUSH 1145258561
  CALL c_0x112D5_0
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  PUSH 90
  PUSH 1
  CALL c_0x110D5_0
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  CALL c_0x109D5_0
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  LEA EAX, (xi_1024)[EBX]
  PUSH EAX
  PUSH 0
  PUSH 1
  PUSH DWORD PTR (xi_8)[EBX]
  PUSH 0
  CALL c_0x107D5_0
  db 80 3d 00 00 00 00 00 74 06 ff 15
;src 3 12
  db 00 00 00 00
  PUSH DWORD PTR (i_0x4100000_4)[EBX]
  LEA EAX, (xi_12)[EBX]
  PUSH EAX
  PUSH 0
  PUSH 100
  CALL c_0x115D5_0
  CALL c_0x123D5_0
)";

TEST_F(LinkTest, ProcessUsesTheFileServices) {
    testsupport::ScratchDir dir;
    Instances design;
    design.sources[3] = "C:\\work\\files.vhd";
    ModelBuilder b;
    b.AddCodeProcess("p");
    u_ = AssembleUnits(kFiles);
    ASSERT_TRUE(u_.ok()) << u_.errors;
    b.Build();
    // One KP_File entry: no object yet, type 0.
    auto* files = ArenaNew<uint32_t>(3);
    engine.tables.model->w[KP_MemoryStructure::Files] = Word(files);
    engine.tables.totals.w[KP_ObjectTotal::Files] = 1;
    InstallCode(u_, {0});
    ASSERT_EQ(KP_LinkAllProcessCode(), 1) << Notices();
    uint32_t* d = Data(0);
    ASSERT_NE(files[0], 0u);
    EXPECT_EQ(d[0], files[0]);
    auto put = [&](uint32_t at, uint32_t countAt, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) d[at + i] = uint8_t(text[i]);
        d[countAt] = uint32_t(text.size());
    };
    const std::string written = (dir.path() / "out.bin").string(), missing = (dir.path() / "missing.bin").string();
    ASSERT_LT(written.size(), 250u);
    put(1 + 4, 1 + 1, written);
    put(1 + 256, 1 + 2, missing);
    RunTo(0);
    EXPECT_EQ(d[1], 0u) << "FILE_OPEN status";
    std::ifstream f(written, std::ios::binary);
    std::stringstream content;
    content << f.rdbuf();
    EXPECT_EQ(content.str(), "ABCDZ");
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    bool found = false;
    for (const journal::Entry& e : sink_.Entries())
        if (e.identifier == "RUNTIME_0048") {
            found = true;
            EXPECT_EQ(e.text, "files.vhd (12): Cannot open file \"missing.bin\"; no such file or directory.");
        }
    EXPECT_TRUE(found) << Notices();
    // The file objects go with the test.
    builtins::files::ResetFiles();
}

// Two processes of one block instance share an area; a third, in another
// instance, has its own.  The block's declaration part (the file's data
// symbols) is filled in each area: the KP_Info record of signal 1.
const char* kShared = R"(
;$i_0x4300001_8 4
;$xi 4
;unit
  MOV DWORD PTR (xi_0)[EBX], 1234
  CALL c_0x123D5_0
;unit
;$xib 4
  PUSH 0
  PUSH 1000
  CALL c_0xB0D5_0
  MOV EAX, DWORD PTR (xi_0)[EBX]
  MOV DWORD PTR (xib)[EBX], EAX
  CALL c_0x123D5_0
)";

TEST_F(LinkTest, ProcessesOfOneBlockInstanceShareItsDataArea) {
    Instances design;
    design.of = {{0, 0}, {1, 0}, {2, 1}};
    ModelBuilder b;
    b.AddSignal("a", 0);
    b.AddSignal("b", 0);
    b.AddCodeProcess("writer");
    b.AddCodeProcess("reader");
    b.AddCodeProcess("other");
    ASSERT_EQ(Link(kShared, {0, 1, 1}, b), 1) << Notices();
    const uint32_t areaBytes = engine.tables.macroTable[u_.headers[1]].arg2;
    EXPECT_EQ(areaBytes, 12u);
    EXPECT_EQ(Data(0), Data(1));
    EXPECT_EQ(WordOf(Data(2)), WordOf(Data(0)) + areaBytes);
    for (uint32_t p : {0u, 2u}) EXPECT_EQ(Data(p)[0], WordOf(engine.tables.infos + 1));
    RunTo(2000);
    EXPECT_EQ(Data(1)[2], 1234u);
    EXPECT_EQ(Data(2)[2], 0u);
}

// Hand-made units for the checks: a header, the records, an end record and
// two code records (24 bytes).
struct Malformed {
    const char* what;
    std::vector<MacroInstr> records;  // between the header and the end record
    const char* expected;             // in the notice
};

std::vector<MacroInstr> Unit(const std::vector<MacroInstr>& fixups, uint32_t dataBytes = 8) {
    std::vector<MacroInstr> t{{0xF5D5, 0, 1}, {0xF4D5, 0, dataBytes}};
    t.insert(t.end(), fixups.begin(), fixups.end());
    t.push_back({0xF6D5, 0, 2});
    t.push_back({0xC3C3C3C3, 0xC3C3C3C3, 0xC3C3C3C3});
    t.push_back({0xC3C3C3C3, 0xC3C3C3C3, 0xC3C3C3C3});
    return t;
}

TEST_F(LinkTest, MalformedFixupRecordsFailTheLinkNamingTheUnit) {
    const std::vector<Malformed> cases = {
        {"call field past the code", {{0xB0D5, 21, 0}}, "offset 21 lies outside the unit's 24 bytes of code"},
        {"call offset far away", {{0x123D5, 0x7FFFFFF0, 0}}, "lies outside the unit's 24 bytes of code"},
        {"statement site before the code", {{0xFAD5, 5, 3}}, "offset 5 lies outside"},
        {"range check past the end record", {{0x119D5, 0, 2}, {0, 1, 2}}, "runs past the end record"},
        {"declaration group longer than the unit", {{0x121D5, 0, 50}}, "runs past the end record"},
        {"declaration name without terminator", {{0x121D5, 0, 3}, {0, 0, 0}, {0, 1, 'b'}}, "without its terminator"},
        {"declaration item chain loops", {{0x121D5, 0, 4}, {0, 8, 0}, {0, 1, 'a'}, {8, 0, 0}}, "item chain loops"},
        {"declaration item outside the group", {{0x121D5, 0, 3}, {0, 40, 0}, {0, 1, 0}}, "lies outside the group"},
        {"descriptor name longer than 38 characters",
         {{0x118D5, 8, 501},
          {7, 0, 0},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'},
          {'a', 'a', 'a'}},
         "longer than 38 characters"},
        {"unit object group outside the data area",
         {{0xD4D5, 0x04300000, 0}, {0xF3D5, 1, 8}, {0xF2D5, 16, 0}},
         "data offset 8 lies outside the data area of 8 bytes"},
        {"unknown built-in", {{0x117D5, 4, 1876}}, "built-in function 1876: UNKNOWN NUMBER OF BUILTIN FUNCTION"},
        {"unsupported VITAL primitive", {{0x117D5, 4, 1798}}, "BUILT-IN VITAL CONSTRUCT NOT SUPPORTED"},
        {"subprogram beyond the table", {{0xDAD5, 4, 9}}, "subprogram 9 is not among"},
        {"unit without end record", {}, "no end record"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        sink_.Clear();
        ModelBuilder b;
        b.AddSignal("s", 0);
        b.AddCodeProcess("p");
        b.AddDriver(0, 0);
        b.Build();
        std::vector<MacroInstr> t = Unit(c.records);
        if (std::string(c.what) == "unit without end record") t.resize(2);
        auto* table = ArenaNew<MacroInstr>(t.size());
        std::memcpy(table, t.data(), t.size() * sizeof(MacroInstr));
        engine.tables.model->w[KP_MemoryStructure::MacroTable] = Word(table);
        engine.tables.totals.w[KP_ObjectTotal::Macros] = uint32_t(t.size());
        auto* bases = ArenaNew<uint32_t>(4);
        bases[0] = engine.tables.model->w[KP_MemoryStructure::Signals];
        auto* levels = ArenaNew<uint32_t>(2);
        levels[0] = levels[1] = Word(bases);
        engine.tables.machStates[0].w[0] = Word(levels);
        engine.tables.machStates[0].w[1] = 2;
        engine.tables.machStates[0].w[2] = 1;
        KP_BindModelTables();
        const uint32_t before = engine.tables.processes[0].resume.resumeAddress;
        EXPECT_EQ(KP_LinkAllProcessCode(), 0);
        std::string n = Notices();
        EXPECT_NE(n.find("code unit 1"), std::string::npos) << n;
        EXPECT_NE(n.find(c.expected), std::string::npos) << n;
        // The host goes on; the process was not given the unit's code.
        EXPECT_EQ(engine.tables.processes[0].resume.resumeAddress, before);
    }
}

TEST_F(LinkTest, DescriptorsAreDefinedAndReferredThroughTheLinkCache) {
    // Unit 0 refers to "t" (value 7) before unit 1 defines it: the
    // reference gets null at its own unit's end and the address at the
    // defining unit's end.
    std::vector<MacroInstr> t{{0xF5D5, 0, 1}};
    t.push_back({0xF4D5, 0, 0});
    t.push_back({0x118D5, 8, 501});
    t.push_back({7, 0, 0});
    t.push_back({'t', 0, 0});
    t.push_back({0xF6D5, 0, 2});
    t.push_back({0x90909090, 0x90909090, 0x90909090});
    t.push_back({0x90909090, 0x90909090, 0x90909090});
    const uint32_t second = uint32_t(t.size());
    t.push_back({0xF4D5, 0, 0});
    t.push_back({0x121D5, 0, 4});
    t.push_back({7, 0, 0});
    t.push_back({0, 1, 't'});  // kind 1, name "t", its terminator, then the data
    t.push_back({0, 0x11111111, 0x22222222});
    t.push_back({0xF6D5, 0, 1});
    t.push_back({0x90909090, 0x90909090, 0x90909090});
    ModelBuilder b;
    b.AddCodeProcess("p");
    b.AddCodeProcess("q");
    b.Build();
    auto* table = ArenaNew<MacroInstr>(t.size());
    std::memcpy(table, t.data(), t.size() * sizeof(MacroInstr));
    engine.tables.model->w[KP_MemoryStructure::MacroTable] = Word(table);
    engine.tables.totals.w[KP_ObjectTotal::Macros] = uint32_t(t.size());
    engine.tables.machStates[0].w[2] = 1;
    engine.tables.machStates[1].w[2] = second;
    KP_BindModelTables();
    ASSERT_EQ(KP_LinkAllProcessCode(), 1) << Notices();
    const uint32_t data = WordOf(&table[second + 4]) + 4;  // the word after the terminator
    EXPECT_EQ(KP_LinkCacheData("t", 7), data);
    // The immediate that ends five bytes before the call's field.
    uint32_t imm;
    std::memcpy(&imm, reinterpret_cast<uint8_t*>(table + 6) + 8 - 5, 4);
    EXPECT_EQ(imm, data);
    // The call itself went to the scalar-attribute service.
    uint32_t rel;
    std::memcpy(&rel, reinterpret_cast<uint8_t*>(table + 6) + 8, 4);
    EXPECT_EQ(rel + WordOf(table + 6) + 12, ServiceGateNamed("KP_ScalarAttribute"));
    EXPECT_EQ(KP_CurrentSourceFile(), -1);
}

TEST_F(LinkTest, EventAndTimeSlotsTakeTheSignalsFirstScalarAsEveryReaderDoes) {
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.AddSignal("s" + std::to_string(i), 0, i != 1);
    b.AddCodeProcess("p");
    b.Build();
    // Signal 2 of the table: its first KP_Info is number 2, whose value slot
    // is 3 (signal 1 takes two slots).
    auto* bases = ArenaNew<uint32_t>(4);
    bases[0] = engine.tables.model->w[KP_MemoryStructure::Signals];
    auto* levels = ArenaNew<uint32_t>(2);
    levels[0] = levels[1] = Word(bases);
    MachineState* ctx = engine.tables.machStates;
    ctx->w[0] = Word(levels);
    ctx->w[1] = 2;
    const uint32_t h = 0x04300002;
    const KP_Info* info = engine.tables.infos + 2;
    EXPECT_EQ(KP_AttributeValue(h, 8, ctx), WordOf(info));
    EXPECT_EQ(KP_AttributeValue(h, 1, ctx), WordOf(engine.tables.eventFlags + info->valueIndex));
    EXPECT_EQ(KP_AttributeValue(h, 2, ctx), WordOf(engine.tables.lastActive + info->valueIndex));
    EXPECT_EQ(KP_AttributeValue(h, 4, ctx), WordOf(engine.tables.lastEvent + info->valueIndex));
    EXPECT_EQ(info->valueIndex, 3u);
    // Outside elaboration a signal index at the table's end resolves to
    // signal 0; a level the context does not have resolves to nothing.
    EXPECT_EQ(KP_SignalEntryOf(0x04300004, ctx), engine.tables.model->w[KP_MemoryStructure::Signals]);
    EXPECT_EQ(KP_SignalEntryOf(0x0C300000, ctx), 0u);
}

}  // namespace
