// Whole elaborations of designs whose root has no component instances:
// init.log with figures checked by hand, the tables of a small design, the
// failures (memory, internal, system, others) that leave a reset model
// which elaborates again, and the messages of faulty designs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "arena.h"
#include "fixture.h"
#include "heaps.h"
#include "kernel/words.h"
#include "simprep2/chain.h"
#include "simprep2/maps.h"
#include "simprep2/queries.h"
#include "simprep2/records.h"
#include "simprep2/simprep2.h"
#include "state.h"
#include "statistics.h"

namespace {

using namespace e2;
using kpe::Ptr;

// The statistics with the initialisation time masked.
std::string Masked(std::string log) {
    const std::string key = "Initialization time = ";
    size_t at = log.find(key);
    if (at == std::string::npos) return log;
    size_t end = log.find(" [ms]", at);
    return log.replace(at + key.size(), end - at - key.size(), "<ms>");
}

// True when `text` is `prefix`, a decimal number, then `suffix`.
bool NumberBetween(const std::string& text, const std::string& prefix, const std::string& suffix) {
    if (text.size() < prefix.size() + suffix.size() + 1 || text.rfind(prefix, 0) != 0) return false;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    std::string middle = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return !middle.empty() && middle.find_first_not_of("0123456789.") == std::string::npos;
}

std::filesystem::path DataDir() { return testsupport::SourcePath("simprep2/tests/data/design"); }

// The library "work" of the small design (a package and a root with a block
// and three processes), with changes for the faulty variants.
class Design : public ::testing::Test {
protected:
    void Write(const std::string& topText = "", const std::string& pkText = "") {
        e2test::LibraryBuilder lib(dir.path() / "work", "work");
        lib.Unit("pk", pkText.empty() ? testsupport::ReadFile(DataDir() / "pk.elb") : pkText);
        lib.Unit("top", topText.empty() ? testsupport::ReadFile(DataDir() / "top.elb") : topText,
                 {e2test::BuiltinBlock(5, 10), e2test::BuiltinBlock(6, 11), e2test::BuiltinBlock(7, 22)});
        list = lib.Finish();
    }
    // Reads the design afresh (a design is read once per elaboration).
    void Load(e2test::Elaboration& e, const std::string& unit = "top") {
        std::string error;
        ASSERT_TRUE(e.Load(list, "work", unit, &error)) << error;
    }
    testsupport::ScratchDir dir;
    std::filesystem::path list;
};

// The figures of design.init.log, by hand from the design's text:
//  - packages std.standard (14 types), ieee.std_logic_1164 (8 types, the
//    resolution function "resolved"), work.pk (2 types, 2 constants, the
//    signal "shared" of 4 std_logic); the root top (type byte, signals clk,
//    q (8), n (4), processes gen, inv) and its block blk (signal inner,
//    process copy): 25 types, 5 signals of 1 + 1 + 8 + 4 + 4 = 18 scalars of
//    one word, 2 constants of 4 + 2 words, 3 processes, 1 subprogram.
//  - drivers: gen -> clk, inv -> q (8), copy -> inner: 10; shared and n have
//    none, so their 8 scalars get one each at the end: 18.
//  - sigIndexes: the 18 scalar numbers, the sensitivity lists of clk and
//    q(3) (2 words each), 18 driver lists of 2 words: 18 + 4 + 36 = 58.
//  - type bytes: 25 x 44 = 1100; literals: boolean 2 x 8 + 12 = 28, bit 28,
//    character 256 x 8 + 12 = 2060, severity_level 44, file_open_kind 36,
//    file_open_status 44, std_ulogic and its five subtypes 6 x 84: 2744;
//    member: pair 2 x 8 + 8 = 24; range: 12 scalar types of standard and 6
//    of std_logic_1164, 20 each: 360; rangeList: string, bit_vector,
//    std_ulogic_vector, std_logic_vector, nibble, byte, 20 each: 120; unit:
//    time and delay_length, 7 x 12 + 8 = 92 each: 184; 1100 + 2744 + 24 +
//    360 + 120 + 184 = 4532.
//  - object bases: the model's record, 3 packages, top, blk: 6 - 1 = 5.
//  - the instance maps: top (processes 0, signals 1, variables 2, files 0)
//    and blk (2, 4, 2, 0): 2 + 2 + 1 + 1 = 6 entries, x 24 = 144.
//  - machine states: the 3 processes, then one for each of the 5 resolved
//    subtypes of std_logic_1164 (resolved by the kernel: no levels, no
//    code): 8, x 24 = 192.
//  - whole: 60 + 648 + 1008 + 504 + 232 + 16 + 24 + 0 + 120 + 24 + 4532 + 0 +
//    108 + 192 + 80 + 144 + 12 + 72 + 0 = 7776; (7776 + 4400) / 1024 = 11.
TEST_F(Design, InitLogOfTheSmallDesign) {
    Write();
    e2test::Elaboration e;
    Load(e);
    auto dump = dir / "dump";
    std::filesystem::create_directories(dump);
    E2_SetMSDosPaths(("$PRIVATE_DIRECTORY_FOR_DUMP = " + dump.string()).c_str());
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/design.init.log"),
                              Masked(testsupport::ReadFile(dump / "init.log")));
    EXPECT_EQ(e.Total(tot::Signals), 5u);
    EXPECT_EQ(e.Total(tot::Scalars), 18u);
    EXPECT_EQ(e.Total(tot::Drivers), 18u);
    EXPECT_EQ(e.Total(tot::SigIndexes), 58u);
    EXPECT_EQ(e.Total(tot::Types), 25u);
    EXPECT_EQ(e.Total(tot::TypeParts), 5u);  // std_logic, X01, X01Z, UX01, UX01Z
    EXPECT_EQ(e.Total(tot::ObjectBases), 5u);
    const std::vector<std::string> texts = e.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Elaboration final pass...");
    EXPECT_TRUE(NumberBetween(texts.back(), "Elaboration final pass complete - time: ", " [s].")) << texts.back();
}

// The figures of x_inv.init.log (the built-in inverter cell as the root):
//  - packages standard (14 types), std_logic_1164 (8), vital_timing (11 of
//    its own); the generic InstancePath of the open type string gets a
//    subtype of its own: 34 types.
//  - signals O, I, I_ipd of one std_ulogic each; generics TimingChecksOn,
//    InstancePath ("*"), Xon, MsgOn (1 word each), tpd_I_O and tipd_I (two
//    times, 4 words each), variables Reserved, O_zd (1 each), O_GlitchData
//    (2 times and 2 std_ulogic: 6): 9 objects, 20 words.
//  - drivers: O's placeholder (an out port) taken over by VITALBehavior,
//    I_ipd by WireDelay_I, I (an in port) none, one at the end: 3.
//  - sigIndexes: 3 + sensitivity of I and I_ipd (2 each) + 3 x 2 = 13.
//  - type bytes: 34 x 44 = 1496; enum 2240 (standard) + 504 (std_logic_1164)
//    + VitalTransitionType 12 x 8 + 12 = 108 + VitalGlitchKindType 44: 2896;
//    member: VitalGlitchDataType 4 x 8 + 8 = 40, VitalTimingDataType 11 x 8
//    + 8 = 96, VitalPeriodDataType 40: 176; range 240 + 120 + 2 x 20: 400;
//    rangeList 40 + 40 + the three delay arrays 60 + the generic's string
//    20: 160; unit 184.  1496 + 2896 + 176 + 400 + 160 + 184 = 5312.
//  - object bases: model, 3 packages, the root: 4; instance maps: the root
//    in each: 4 entries, 96 bytes.
//  - machine states: the 2 processes and the 5 resolved subtypes of
//    std_logic_1164: 7, x 24 = 168.
//  - whole: 36 + 108 + 168 + 84 + 52 + 72 + 80 + 0 + 80 + 24 + 5312 + 0 + 72 +
//    168 + 64 + 96 + 8 + 12 + 0 = 6436; (6436 + 4400) / 1024 = 10.
TEST_F(Design, InitLogOfACellAsRoot) {
    // The figures above are those of the full structure.
    E2_SetFoldZeroWireDelays(false);
    struct Restore {
        ~Restore() { E2_SetFoldZeroWireDelays(true); }
    } restore;
    e2test::Elaboration e;
    std::string error;
    ASSERT_TRUE(e.Load({}, "simprim", "X_INV", &error)) << error;
    E2_SetMSDosPaths(("$PRIVATE_DIRECTORY_FOR_DUMP = " + dir.path().string()).c_str());
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    testsupport::ExpectGolden(testsupport::SourcePath("simprep2/tests/golden/x_inv.init.log"),
                              Masked(testsupport::ReadFile(dir / "init.log")));
    EXPECT_TRUE(E2_IsBuiltinProcesses());
    EXPECT_TRUE(E2_Get_kfFlags() & kf::Builtin);
    EXPECT_FALSE(E2_ExistPostponedProcess());
    EXPECT_FALSE(E2_ExistGuardProcess());
}

TEST(Statistics, WithoutBuiltinProcessesOrFigures) {
    Statistics s;
    std::string text = StatisticsText(s, 3);
    EXPECT_EQ(text.find("MachStates"), std::string::npos);
    EXPECT_EQ(text.find("ObjectBases"), std::string::npos);
    EXPECT_NE(text.find("      value         = 0 byte(s)\n"), std::string::npos);
    // 4400 / 1024.
    EXPECT_NE(text.find("\n   Whole Memory  = 4 kbyte(s)\n"), std::string::npos);
    EXPECT_NE(text.find("\n   Initialization time = 3 [ms]\n"), std::string::npos);
}

TEST_F(Design, InitLogOnlyWhenTheVariableNamesAFolder) {
    Write();
    {
        e2test::Elaboration e;
        Load(e);
        ASSERT_EQ(e.Run(), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "init.log"));
    }
    {
        // A folder that does not exist: no file and no message.
        e2test::Elaboration e;
        Load(e);
        E2_SetMSDosPaths(("$PRIVATE_DIRECTORY_FOR_DUMP = " + (dir / "none").string()).c_str());
        ASSERT_EQ(e.Run(), 1);
        EXPECT_EQ(e.Texts().size(), 2u) << e.Journal();
    }
}

TEST_F(Design, TablesOfTheSmallDesign) {
    Write();
    e2test::Elaboration e;
    Load(e);
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    KP_MemoryStructure* ms = e.model();
    const KP_Signal* signals = Ptr<const KP_Signal>(ms->w[msw::Signals]);
    const KP_Info* scalars = Ptr<const KP_Info>(ms->w[msw::Scalars]);
    const KP_Driver* drivers = Ptr<const KP_Driver>(ms->w[msw::Drivers]);
    const uint32_t* values = Ptr<const uint32_t>(ms->w[msw::SigValues]);
    const uint32_t* index = Ptr<const uint32_t>(ms->w[msw::SigIndexes]);
    const uint32_t* vars = Ptr<const uint32_t>(ms->w[msw::VarValues]);
    // Signals in declaration order: shared (pk), clk, q, n, inner.
    EXPECT_EQ(signals[1].firstInfo, 4u);
    EXPECT_EQ(signals[2].firstInfo, 5u);
    EXPECT_EQ(signals[4].firstInfo, 17u);
    for (uint32_t s = 0; s < 5; ++s) EXPECT_TRUE(signals[s].flags & 0x800) << s;
    // q's string "01010101": positions of '0' (2) and '1' (3) of std_logic.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(values[scalars[5 + k].valueIndex], k % 2 ? 3u : 2u) << k;
    EXPECT_EQ(values[scalars[4].valueIndex], 2u);  // clk := '0'
    EXPECT_EQ(values[scalars[0].valueIndex], 0u);  // shared: 'U', the left of std_logic
    // Every scalar: one word, resolved by the kernel's std_logic resolution.
    for (uint32_t s = 0; s < 18; ++s) {
        EXPECT_EQ(scalars[s].flags & (kinfo::OneWord | 0x20 | kinfo::BuiltinResolution | kinfo::HasDrivers),
                  kinfo::OneWord | 0x20 | kinfo::BuiltinResolution | kinfo::HasDrivers)
            << s;
        EXPECT_EQ(scalars[s].valueIndex, s);
        // One driver each, in the kernel's form {(1 << 16) | 1, driver}.
        EXPECT_EQ(index[scalars[s].driverList], 0x10001u) << s;
        EXPECT_EQ(drivers[index[scalars[s].driverList + 1]].info, s);
    }
    // clk is driven by gen (process 0); q by inv (1); inner by copy (2);
    // shared and n by no process, their drivers name their own signal.
    EXPECT_EQ(drivers[index[scalars[4].driverList + 1]].owner, 0);
    EXPECT_EQ(drivers[index[scalars[6].driverList + 1]].owner, 1);
    EXPECT_EQ(drivers[index[scalars[17].driverList + 1]].owner, 2);
    EXPECT_EQ(drivers[index[scalars[0].driverList + 1]].owner, -1);
    EXPECT_EQ(drivers[index[scalars[0].driverList + 1]].signal, 0u);
    EXPECT_EQ(drivers[index[scalars[14].driverList + 1]].signal, 3u);
    // Sensitivity: clk wakes inv, q(3) (scalar 8) wakes copy.
    EXPECT_TRUE(scalars[4].flags & kinfo::StaticSens);
    EXPECT_EQ(index[scalars[4].sensList], 1u);
    EXPECT_EQ(index[scalars[4].sensList + 1], 1u);
    EXPECT_EQ(index[scalars[8].sensList + 1], 2u);
    EXPECT_FALSE(scalars[7].flags & kinfo::StaticSens);
    // Constants: zeros = (others => '1'), p = (1 => 7, others => 2).
    EXPECT_EQ(std::vector<uint32_t>(vars, vars + 6), (std::vector<uint32_t>{3, 3, 3, 3, 2, 7}));
    // Processes: ordinary and built-in; their states carry the frame of
    // their scope (top at level 1, copy in blk at level 2) and the code entry.
    const KP_Process* procs = Ptr<const KP_Process>(ms->w[msw::Processes]);
    const MachineState* states = Ptr<const MachineState>(ms->w[msw::MachStates]);
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(procs[p].flags, 0x4004u);
        EXPECT_EQ(states[p].w[mstate::Entry], 3 * p);
        EXPECT_EQ(states[p].w[mstate::Link], 0xFFFFFFFFu);
    }
    EXPECT_EQ(states[0].w[mstate::NestingLevel], 2u);
    EXPECT_EQ(states[2].w[mstate::NestingLevel], 3u);
    // The frame words name object bases that now hold table addresses.
    const uint32_t* frame = Ptr<const uint32_t>(states[2].w[mstate::Frame]);
    const ObjectBase* blk = Ptr<const ObjectBase>(frame[2]);
    EXPECT_EQ(blk->signalsBase, ms->w[msw::Signals] + 4 * 12);
    const ObjectBase* zero = Ptr<const ObjectBase>(frame[0]);
    EXPECT_EQ(zero->signalsBase, ms->w[msw::Signals]);
    EXPECT_EQ(zero->typesBase, ms->w[msw::Types]);
    // The macro table: the markers, source records relocated to source
    // numbers (top.vhd is number 2 after pk.vhd and the packages' files).
    const MacroInstr* macros = Ptr<const MacroInstr>(ms->w[msw::MacroTable]);
    EXPECT_EQ(macros[2].code, 0x130D5u);
    EXPECT_EQ(macros[2].arg1, 5u);
    EXPECT_STREQ(E2_GetSource(int(macros[1].arg1)), "top.vhd");
    // The value tables beside the signal values.
    const uint32_t* init = Ptr<const uint32_t>(ms->w[msw::SigInitValues]);
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(init[i], values[i]) << i;
    EXPECT_EQ(Ptr<const int64_t>(ms->w[msw::SigLastEventTimes])[17], INT64_MAX);
    EXPECT_EQ(Ptr<const uint32_t>(ms->w[msw::SigLastValues])[5], 2u);
    // The package chain: three packages without code.
    EXPECT_EQ(mPackagesChain.GetSize(), 3);
    EXPECT_EQ(mPackagesChain[2], -1);
    // Object queries through the instance maps.
    EXPECT_STREQ(E2_GetPath(4, ELB_TOKEN_SIGNAL), ":top:blk");
    EXPECT_STREQ(E2_GetIdent(4, ELB_TOKEN_SIGNAL), "inner");
    EXPECT_STREQ(E2_GetIdent(2, ELB_TOKEN_SIGNAL), "q");
    EXPECT_STREQ(E2_GetPath(0, ELB_TOKEN_SIGNAL), ":work:pk");  // a package signal
    EXPECT_STREQ(E2_GetProcessPath(2), ":top:blk");
    EXPECT_TRUE(E2_IsCommonComponentForProcess(2, 2));
}

TEST_F(Design, InitialValuesComeBackAtARestart) {
    Write();
    e2test::Elaboration e;
    Load(e);
    ASSERT_EQ(e.Run(), 1);
    KP_MemoryStructure* ms = e.model();
    auto* values = Ptr<uint32_t>(ms->w[msw::SigValues]);
    auto* last = Ptr<uint32_t>(ms->w[msw::SigLastValues]);
    auto* events = Ptr<int64_t>(ms->w[msw::SigLastEventTimes]);
    auto* drivers = Ptr<KP_Driver>(ms->w[msw::Drivers]);
    auto* vars = Ptr<uint32_t>(ms->w[msw::VarValues]);
    // A run changes values; the initial ones are kept beside in blocks of
    // their own, so the restart brings back the values themselves as well
    // as the drivers, last values and times.
    std::vector<uint32_t> initial(values, values + 18);
    uint32_t var0 = vars[0];
    EXPECT_NE(ms->w[msw::SigInitValues], ms->w[msw::SigValues]);
    for (uint32_t i = 0; i < 18; ++i) {
        values[i] = 6;
        last[i] = 7;
        events[i] = 5;
        drivers[i].curLo = 9;
    }
    vars[0] = var0 + 1;
    EXPECT_EQ(E2_SimInitValues(), 1);
    EXPECT_EQ(e.Texts().back(), "Init values of signals and variables.");
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_EQ(values[i], initial[i]);
        EXPECT_EQ(last[i], values[i]);
        EXPECT_EQ(events[i], INT64_MAX);
        EXPECT_EQ(drivers[i].curLo, values[drivers[i].info]);
    }
    EXPECT_EQ(vars[0], var0);
}

// A model that is run once goes without the copies of its signals' and
// variables' initial values, and a restart is then refused rather than
// starting from the values a run left; the next elaboration keeps them again
// when asked.
TEST_F(Design, WithoutKeptInitialValuesARestartIsRefused) {
    Write();
    e2test::Elaboration e;
    Load(e);
    E2_SetKeepInitialValues(false);
    const int built = e.Run();
    E2_SetKeepInitialValues(true);
    ASSERT_EQ(built, 1);
    KP_MemoryStructure* ms = e.model();
    ASSERT_NE(e.Total(tot::VarValues), 0u);
    EXPECT_EQ(ms->w[msw::VarInitValues], 0u);
    EXPECT_EQ(ms->w[msw::SigInitValues], 0u);
    auto* vars = Ptr<uint32_t>(ms->w[msw::VarValues]);
    const uint32_t var0 = vars[0];
    vars[0] = var0 + 1;
    EXPECT_EQ(E2_SimInitValues(), 0);
    EXPECT_EQ(e.Texts().back(),
              "The initial values of the signals and variables were not kept: the model cannot start again.");
    EXPECT_EQ(vars[0], var0 + 1);

    Load(e);
    ASSERT_EQ(e.Run(), 1);
    ms = e.model();
    EXPECT_NE(ms->w[msw::VarInitValues], 0u);
    EXPECT_NE(ms->w[msw::SigInitValues], 0u);
    EXPECT_EQ(E2_SimInitValues(), 1);
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(Design, EveryMemoryFailureResetsAndTheNextElaborationSucceeds) {
    Write();
    std::vector<uint32_t> expected;
    {
        e2test::Elaboration e;
        Load(e);
        ASSERT_EQ(e.Run(), 1);
        expected.assign(e.totals().w, e.totals().w + 23);
    }
    int failures = 0;
    for (uint64_t n = 1;; ++n) {
        e2test::Elaboration e;
        Load(e);
        FailAllocationAfter(n);
        int r = e.Run();
        FailAllocationAfter(0);
        if (r == 1) break;  // past the last allocation
        ++failures;
        SCOPED_TRACE(n);
        ASSERT_EQ(e.Texts().back(), "Allocation failure; insufficient memory.") << e.Journal();
        EXPECT_EQ(e.Entries().back().identifier, "SIMPREP2_0008");
        EXPECT_TRUE(e.Reset());
        // The same model record elaborates again.
        Load(e);
        e.ClearJournal();
        ASSERT_EQ(e.Run(), 1) << e.Journal();
        EXPECT_EQ(std::vector<uint32_t>(e.totals().w, e.totals().w + 23), expected);
    }
    EXPECT_GT(failures, 20);
}

struct FaultCase {
    InjectedFault fault;
    std::vector<std::string> texts;
};

TEST_F(Design, InjectedFaultsGiveTheirMessagesAndReset) {
    Write();
    const FaultCase cases[] = {
        {InjectedFault::kSystem, {"INTERNAL ERROR: Unknown system error."}},
        {InjectedFault::kInternal,
         {"INTERNAL ERROR: class C_E2_ReAllocator<>: access to object that is not exist yet.",
          "internal error detected in source E2_Alloc, at line 100."}},
        {InjectedFault::kOther, {"INTERNAL ERROR: Unknown error."}},
    };
    for (const auto& c : cases) {
        e2test::Elaboration e;
        Load(e);
        InjectFault(c.fault);
        EXPECT_EQ(e.Run(), 0);
        std::vector<std::string> texts = e.Texts();
        ASSERT_EQ(texts.size(), 1 + c.texts.size()) << e.Journal();
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(texts[1 + i], c.texts[i]);
        EXPECT_TRUE(e.Reset());
        Load(e);
        EXPECT_EQ(e.Run(), 1) << e.Journal();
        EXPECT_EQ(e.Total(tot::Scalars), 18u);
    }
}

TEST_F(Design, AnUnresetModelIsResetFirst) {
    Write();
    e2test::Elaboration e;
    Load(e);
    ASSERT_EQ(e.Run(), 1);
    // Elaborating again without E2_Clear frees the first model's tables
    // rather than losing them: the arena does not grow from the second run
    // to the third.
    Load(e);
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    size_t used = kpe::ModelArena().Used();
    Load(e);
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    EXPECT_EQ(kpe::ModelArena().Used(), used);
    EXPECT_EQ(e.Total(tot::Scalars), 18u);
    // The package chain starts afresh each time.
    EXPECT_EQ(mPackagesChain.GetSize(), 3);
}

TEST_F(Design, ClearBeforeAnyElaboration) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    EXPECT_EQ(E2_Clear(), 1);
    EXPECT_EQ(E2_GetSource(0), nullptr);
    EXPECT_EQ(E2_GetHandle(0, ELB_TOKEN_SIGNAL), nullptr);
    EXPECT_TRUE(sink.Entries().empty());
}

TEST_F(Design, SkipBusPortValueReadsTrueOnly) {
    Write();
    const std::pair<const char*, bool> cases[] = {
        {"$SKIP_BUS_PORT_VALUE = TRUE", true},   {"$skip_bus_port_value = true", true},
        {"$SKIP_BUS_PORT_VALUE=True", true},     {"$SKIP_BUS_PORT_VALUE = TRUE1", false},
        {"$SKIP_BUS_PORT_VALUE = FALSE", false}, {"$SKIP_BUS_PORT_VALUE", false},
    };
    for (const auto& [block, set] : cases) {
        e2test::Elaboration e;
        Load(e);
        E2_Clear();
        E2_SetMSDosPaths(block);
        ASSERT_EQ(e.Run(), 1);
        EXPECT_EQ(Module().skipBusPortValue, set) << block;
    }
}

// ---------------------------------------------------------------------------
// Faulty designs.

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST_F(Design, ConstantAggregateThatDoesNotFitIsReported) {
    // A constant whose aggregate is one element short: message 20 at the
    // constant, as a signal's would be (it used to be accepted half written).
    std::string pk =
        Replace(testsupport::ReadFile(DataDir() / "pk.elb"), "(_aggregate (_others '1'))", "(_aggregate '1' '0' '1')");
    Write("", pk);
    e2test::Elaboration e;
    std::string error;
    if (!e.Load(list, "work", "top", &error)) GTEST_SKIP() << "the reader refuses the value: " << error;
    EXPECT_EQ(e.Run(), 0);
    EXPECT_EQ(e.Texts().back(), "pk.vhd (5): Different lenghts; left: 4, right: 3.") << e.Journal();
    EXPECT_TRUE(e.Reset());
}

TEST_F(Design, SubprogramWithoutBody) {
    std::string pk = Replace(testsupport::ReadFile(DataDir() / "pk.elb"), "\t\t(_signal (_internal shared",
                             "\t\t(_subprogram (_internal f 0 8))\n\t\t(_signal (_internal shared");
    Write("", pk);
    e2test::Elaboration e;
    Load(e);
    EXPECT_EQ(e.Run(), 0);
    EXPECT_TRUE(
        NumberBetween(e.Texts().back(), "pk.vhd (", "): Subprogram \"f\" has no body; package body may be missing."))
        << e.Texts().back();
    EXPECT_EQ(e.Entries().back().identifier, "SIMPREP2_0009");
    EXPECT_TRUE(e.Reset());
}

TEST_F(Design, OpenSignalWithoutValue) {
    std::string top = Replace(testsupport::ReadFile(DataDir() / "top.elb"), "\t\t(_signal (_internal n ~nibble 0 6",
                              "\t\t(_type (_external ~std_logic_vector (ieee std_logic_1164 std_logic_vector)))\n"
                              "\t\t(_signal (_internal open ~std_logic_vector 0 7 (_architecture (_uni))))\n"
                              "\t\t(_signal (_internal n ~nibble 0 6");
    Write(top);
    e2test::Elaboration e;
    Load(e);
    EXPECT_EQ(e.Run(), 0);
    EXPECT_EQ(e.Texts().back(), "top.vhd (7): Port \"open\" is not constrained.") << e.Journal();
    EXPECT_TRUE(e.Reset());
}

TEST_F(Design, OpenSignalTakesItsValuesLength) {
    std::string top = Replace(testsupport::ReadFile(DataDir() / "top.elb"), "\t\t(_signal (_internal n ~nibble 0 6",
                              "\t\t(_type (_external ~std_logic_vector (ieee std_logic_1164 std_logic_vector)))\n"
                              "\t\t(_signal (_internal v ~std_logic_vector 0 7 (_architecture (_uni)) "
                              "(_init (_string \\\"10Z\"\\))))\n"
                              "\t\t(_signal (_internal n ~nibble 0 6");
    Write(top);
    e2test::Elaboration e;
    Load(e);
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    EXPECT_EQ(e.Total(tot::Scalars), 21u);
    EXPECT_EQ(e.Total(tot::Types), 26u);  // v's own subtype of std_logic_vector: 0 to 2
    const uint32_t* values = Ptr<const uint32_t>(e.model()->w[msw::SigValues]);
    EXPECT_EQ(values[13], 3u);  // '1'
    EXPECT_EQ(values[14], 2u);  // '0'
    EXPECT_EQ(values[15], 4u);  // 'Z'
}

TEST_F(Design, BinaryCodeThatCannotBeRead) {
    Write();
    e2test::Elaboration e;
    Load(e);
    std::filesystem::remove(dir / "work" / "top.bin");
    EXPECT_EQ(e.Run(), 0);
    EXPECT_EQ(e.Texts().back(), "Error while reading binary code for unit \"top\".");
    EXPECT_TRUE(e.Reset());
}

TEST_F(Design, NetlistConnectionOfTwoSignals) {
    std::string top = Replace(testsupport::ReadFile(DataDir() / "top.elb"), "\t\t\t(gen (_architecture 0 0 10",
                              "\t\t\t(c1 (_architecture -1 0 12 (_assignment (_alias((n) (q(t_0_3)))))))\n"
                              "\t\t\t(c2 (_architecture -1 0 13 (_assignment (_alias((clk) (n(0)))))))\n"
                              "\t\t\t(gen (_architecture 0 0 10");
    Write(top);
    e2test::Elaboration e;
    Load(e);
    ASSERT_EQ(e.Run(), 1) << e.Journal();
    // The warning once however many connections.
    int warnings = 0;
    for (const auto& t : e.Texts())
        if (t.rfind("One or more units compiled by netlist compiler.", 0) == 0) ++warnings;
    EXPECT_EQ(warnings, 1);
    const KP_Info* s = Ptr<const KP_Info>(e.model()->w[msw::Scalars]);
    // n (scalars 13..16) joined with q(0 to 3) (scalars 5..8), and n(0) also
    // with clk (4); n is 3 downto 0, so n(0) is its last scalar (16), whose
    // group {16, 8} grows to take clk.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(s[13 + k].flags & kinfo::Uncont) << k;
        EXPECT_TRUE(s[5 + k].flags & kinfo::Uncont) << k;
        // After finishing, the members share the representative's lists.
        EXPECT_EQ(s[13 + k].driverList, s[5 + k].driverList) << k;
    }
    EXPECT_FALSE(s[9].flags & kinfo::Uncont);
    EXPECT_TRUE(s[4].flags & kinfo::Uncont);
    EXPECT_EQ(s[4].driverList, s[16].driverList);
    EXPECT_EQ(s[4].driverList, s[8].driverList);
    EXPECT_NE(s[4].driverList, s[13].driverList);
    const uint32_t* group = UncontMap.Find(&s[16]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group[0], 3u);
    EXPECT_EQ(group[1], kpe::WordOf(&s[4]));  // clk leads the group: the side that takes over
    // The connections, listed before the processes with code, take no
    // record: those keep theirs in order, each state its own code entry, and
    // the list of the group of clk and q(3) names the processes waking on
    // either (clk wakes inv, q(3) wakes copy).
    ASSERT_EQ(e.Total(tot::Processes), 3u);
    const KP_Process* procs = Ptr<const KP_Process>(e.model()->w[msw::Processes]);
    const MachineState* states = Ptr<const MachineState>(e.model()->w[msw::MachStates]);
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(procs[p].flags, 0x4004u) << p;
        EXPECT_EQ(states[p].w[mstate::Entry], 3 * p) << p;
        EXPECT_NE(states[p].w[mstate::Frame], 0u) << p;
    }
    const uint32_t* index = Ptr<const uint32_t>(e.model()->w[msw::SigIndexes]);
    EXPECT_EQ(s[8].sensList, s[4].sensList);
    EXPECT_EQ(std::vector<uint32_t>(index + s[4].sensList, index + s[4].sensList + 3),
              (std::vector<uint32_t>{2, 1, 2}));
}

// ---------------------------------------------------------------------------

TEST(Progress, MeterFromTwoThousandInstances) {
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    PrepareProgress(1999);
    EXPECT_TRUE(sink.Entries().empty());
    PrepareProgress(2000);
    auto entries = sink.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, journal::Entry::Kind::ProgressCreate);
    EXPECT_EQ(entries[0].text, "Init model ...");
    EXPECT_EQ(entries[0].low, 0);
    EXPECT_EQ(entries[0].high, 21);
    EXPECT_EQ(entries[1].value, 0);
    sink.Clear();
    for (int i = 0; i < 250; ++i) CountProgress();  // a step every 100 instances
    entries = sink.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].value, 2);
    SetProgress(21);
    DestroyProgress();
    EXPECT_EQ(sink.Entries().back().kind, journal::Entry::Kind::ProgressDestroy);
}

// The recursion of 1000 nested instances with their computations needs
// more stack than a thread gets by default.
int Deep(int n) {
    volatile char frame[1024];
    frame[0] = char(n);
    return n == 0 ? frame[0] : Deep(n - 1) + (frame[0] & 1);
}

TEST(Stack, ElaborationRunsWithALargeStack) {
    int result = -1;
    // 64 MB of frames: far beyond the main thread's 8 MB.
    ASSERT_TRUE(RunWithLargeStack([&] { result = Deep(64 * 1024); }));
    EXPECT_EQ(result, 32 * 1024);
}

}  // namespace
