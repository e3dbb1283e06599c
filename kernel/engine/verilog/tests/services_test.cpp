// Verilog process code (assembled by opcoder) calling the kernel's Verilog
// services through their link codes: registers set at once, drivers given
// values now and later, an indexed register bit, a delay, the time, $finish
// stopping the run and the process going on after it; and the link codes'
// patches one by one.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.h>

#include <cstring>

#include "arena.h"
#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/linker.h"
#include "code/machine.h"
#include "code/startup.h"
#include "codemodel.h"
#include "context.h"
#include "journal/journal.h"
#include "kernel/builtins/vhdlfiles.h"
#include "testing/standin.h"
#include "verilog/linking.h"
#include "verilog/values.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

class ReleaseTheLastModel : public ::testing::Environment {
public:
    void TearDown() override { ReleaseModel(); }
};
[[maybe_unused]] ::testing::Environment* const g_release = ::testing::AddGlobalTestEnvironment(new ReleaseTheLastModel);

class VerilogServices : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        engine.run.runtimeErrorFlag = false;
    }
    void Link(const std::string& text, ModelBuilder& b) {
        u_ = AssembleUnits(text);
        ASSERT_TRUE(u_.ok()) << u_.errors;
        b.Build();
        InstallCode(u_, {0});
        ASSERT_EQ(KP_LinkAllProcessCode(), 1) << Notices();
    }
    std::string Notices() const {
        std::string s;
        for (auto& t : sink_.Texts()) s += t + "\n";
        return s;
    }
    uint32_t Value(uint32_t scalar) const { return uint32_t(engine.tables.CurrentValue(engine.tables.infos + scalar)); }
    uint32_t* Data() { return Ptr<uint32_t>(engine.tables.processes[0].resume.dataArea); }

    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
    AsmUnits u_;
};

// Signals 0 s0 (a register), 1 s1 (a net driven by the process), 2 v (four
// bits, driven by the process), 3 r (a register [7:0]).
const char* kProcess = R"(
;$xi 64
;$i_0x4300000_8 4
;$i_0x4300001_8 4
;$i_0x4300002_8 4
;$i_0x4300003_8 4
;unit
top:
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  PUSH 1
  CALL c_0x1006D5_0
  ADD ESP, 8
  PUSH DWORD PTR (i_0x4300001_8)[EBX]
  PUSH 3000
  PUSH 2
  CALL c_0x1017D5_0
  ADD ESP, 12
  MOV DWORD PTR (xi_32)[EBX], 1
  MOV DWORD PTR (xi_36)[EBX], 2
  PUSH DWORD PTR (i_0x4300002_8)[EBX]
  PUSH 4
  PUSH 0
  LEA EAX, (xi_32)[EBX]
  PUSH EAX
  PUSH 2
  CALL c_0x1018D5_0
  ADD ESP, 20
  MOV DWORD PTR (xi_40)[EBX], 1
  MOV DWORD PTR (xi_44)[EBX], 1
  MOV DWORD PTR (xi_48)[EBX], 1
  PUSH DWORD PTR (i_0x4300003_8)[EBX]
  PUSH 7
  PUSH 0
  LEA EAX, (xi_40)[EBX]
  PUSH EAX
  PUSH 3
  PUSH 1
  CALL c_0x1012D5_0
  ADD ESP, 24
  MOV DWORD PTR (xi_40)[EBX], 0
  MOV DWORD PTR (xi_44)[EBX], 2
  PUSH DWORD PTR (i_0x4300003_8)[EBX]
  PUSH 7
  PUSH 0
  LEA EAX, (xi_40)[EBX]
  PUSH EAX
  PUSH 3
  PUSH 1
  CALL c_0x1012D5_0
  ADD ESP, 24
  PUSH 5000
  CALL c_0x100AD5_0
  ADD ESP, 4
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 8
  CALL c_0x1020D5_0
  ADD ESP, 8
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  PUSH 0
  CALL c_0x1006D5_0
  ADD ESP, 8
  CALL c_0x100BD5_0
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  PUSH 3
  CALL c_0x1006D5_0
  ADD ESP, 8
  CALL c_0x100DD5_0
  JMP top
)";

TEST_F(VerilogServices, ProcessCodeAssignsWaitsReadsTheTimeAndFinishes) {
    ModelBuilder b;
    const uint32_t s0 = b.AddSignal("s0", 0), s1 = b.AddSignal("s1", 0);
    const uint32_t v = b.AddComposite("v", {3, 3, 3, 3});
    const uint32_t r = b.AddComposite("r", {0, 0, 0, 0, 0, 0, 0, 0});
    const uint32_t p = b.AddCodeProcess("p");
    b.AddDriver(s1, int32_t(p));
    b.AddCompositeDriver(v, 4, int32_t(p));
    Link(kProcess, b);

    RunTo(0);
    EXPECT_EQ(Value(s0), 1u);  // at once
    EXPECT_EQ(Value(s1), 0u);  // not before 3000
    // The 2-bit value 1x on four drivers: 0, 0, 1, x.
    EXPECT_EQ(Value(v), 0u);
    EXPECT_EQ(Value(v + 1), 0u);
    EXPECT_EQ(Value(v + 2), 1u);
    EXPECT_EQ(Value(v + 3), 2u);
    // r[7] of a register [7:0] is its element 0; an index with x changes nothing.
    EXPECT_EQ(Value(r), 1u);
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(Value(r + i), 0u) << i;

    RunTo(4000);
    EXPECT_EQ(Value(s1), 2u);
    EXPECT_EQ(Value(s0), 1u);

    // At 5000 the process reads the time, clears s0 and calls $finish.
    // The run ends there with the notice's stop, which is no error.
    RunTo(10000);
    EXPECT_EQ(engine.clock.now, 5000);
    EXPECT_FALSE(engine.run.runtimeErrorFlag);
    EXPECT_EQ(Value(s0), 0u);
    // 5000 is 0x1388: its 8 low bits 10001000.
    const uint32_t want[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Data()[i], want[i]) << i;
    EXPECT_NE(Notices().find("$finish called."), std::string::npos) << Notices();
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::TrapStop));

    // Going on resumes the process right after the call.
    engine.run.runtimeErrorFlag = false;
    RunTo(10000);
    EXPECT_EQ(Value(s0), 3u) << Notices();
}

// The patches of the link codes, and the code the table leaves to others.
TEST(VerilogLinking, CodesPatchTablesGatesAndCode) {
    InstallServiceGates();
    auto* code = static_cast<uint8_t*>(ModelArena().Allocate(64));
    const uint32_t start = WordOf(code);
    auto word = [&](uint32_t at) {
        uint32_t w;
        std::memcpy(&w, code + at, 4);
        return w;
    };
    using verilog::VerilogFixupResolver;
    EXPECT_TRUE(VerilogFixupResolver(start, {0xF10D5, 4, 0}));
    EXPECT_EQ(word(4), WordOf(verilog::BitTable(verilog::Table::Mul)));
    EXPECT_TRUE(VerilogFixupResolver(start, {0xF90D5, 8, 0}));
    EXPECT_EQ(word(8), verilog::VerilogGate("VerilogOpNot") - (start + 8 + 4));
    EXPECT_TRUE(VerilogFixupResolver(start, {0x13ED5, 12, 0x40}));
    EXPECT_EQ(word(12), start + 0x40);
    EXPECT_TRUE(VerilogFixupResolver(start, {0xF97D5, 16, 0}));
    EXPECT_TRUE(VerilogFixupResolver(start, {0xF9DD5, 20, 0}));
    EXPECT_EQ(word(16) + (start + 20), word(20) + (start + 24));  // both VerilogOpZero
    EXPECT_EQ(word(16) + start + 20, verilog::VerilogGate("VerilogOpZero"));
    EXPECT_TRUE(VerilogFixupResolver(start, {0xF81D5, 24, 4}));
    EXPECT_EQ(word(24), WordOf(&verilog::VerilogScratchCells()[1]) + 4);
    // The back end's integer assignment is a vector assignment.
    EXPECT_TRUE(VerilogFixupResolver(start, {0x1009D5, 28, 0}));
    EXPECT_EQ(word(28) + start + 32, verilog::VerilogGate("VerilogSetVector"));
    std::memset(code + 32, 0xAB, 4);
    for (uint32_t unknown : {0x1013D5u, 0x1021D5u, 0xF16D5u, 0xB0D5u})
        EXPECT_FALSE(VerilogFixupResolver(start, {unknown, 32, 0}));
    EXPECT_EQ(word(32), 0xABABABABu);
    ModelArena().Free(code);
}

}  // namespace

namespace {

// $display to standard output, $fopen, $fdisplay to the file and to
// standard output together, $fclose; the file's text and the log lines.
TEST_F(VerilogServices, DisplayAndFileTasks) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "out.txt").string();
    const std::string f1 = "v=%Tb n=%L0d h=%T0h|", f2 = "x=%Th\n", f3 = "both %Td";
    // Data: xi_0 a 4-bit vector, xi_64 .. the three formats, xi_128 the
    // 2-bit descriptor $fopen gives, xi_256 it with bit 0 (standard output)
    // set too, xi_512 the name.
    const std::string text = fmt::format(R"(
;$xi 8192
;unit
top:
  PUSH 1
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 4
  PUSH 1
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 4
  LEA EAX, (xi_64)[EBX]
  PUSH EAX
  PUSH {0}
  CALL c_0x100ED5_0
  ADD ESP, 32
  LEA EAX, (xi_512)[EBX]
  PUSH EAX
  PUSH {3}
  PUSH 0
  PUSH 0
  LEA EAX, (xi_128)[EBX]
  PUSH EAX
  PUSH 2
  CALL c_0x1010D5_0
  ADD ESP, 24
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 4
  LEA EAX, (xi_128)[EBX]
  PUSH EAX
  PUSH 2
  LEA EAX, (xi_{4})[EBX]
  PUSH EAX
  PUSH {1}
  CALL c_0x100FD5_0
  ADD ESP, 24
  MOV EAX, DWORD PTR (xi_128)[EBX]
  MOV DWORD PTR (xi_256)[EBX], EAX
  MOV DWORD PTR (xi_260)[EBX], 1
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 4
  LEA EAX, (xi_256)[EBX]
  PUSH EAX
  PUSH 2
  LEA EAX, (xi_{5})[EBX]
  PUSH EAX
  PUSH {2}
  CALL c_0x100FD5_0
  ADD ESP, 24
  LEA EAX, (xi_128)[EBX]
  PUSH EAX
  PUSH 2
  CALL c_0x1011D5_0
  ADD ESP, 8
  CALL c_0x100DD5_0
  JMP top
)",
                                         f1.size(), f2.size(), f3.size(), path.size() * 8, 64 + f1.size(),
                                         64 + f1.size() + f2.size());
    ModelBuilder b;
    b.AddCodeProcess("p");
    Link(text, b);
    uint32_t* d = Data();
    const uint32_t vec[4] = {1, 0, 2, 1};  // 10x1
    std::memcpy(d, vec, sizeof vec);
    const std::string formats = f1 + f2 + f3;
    std::memcpy(reinterpret_cast<uint8_t*>(d) + 64, formats.data(), formats.size());
    for (size_t c = 0; c < path.size(); ++c)
        for (int k = 0; k < 8; ++k) d[512 / 4 + c * 8 + size_t(k)] = (uint8_t(path[c]) >> (7 - k)) & 1;
    RunTo(0);
    // The file was the first opened: descriptor 2 (10).
    EXPECT_EQ(d[128 / 4], 1u);
    EXPECT_EQ(d[132 / 4], 0u);
    EXPECT_NE(Notices().find("v=10x1 n=1 h=X|\n"), std::string::npos) << Notices();
    EXPECT_NE(Notices().find("both  X\n"), std::string::npos) << Notices();
    EXPECT_EQ(testsupport::ReadFile(path), "x=X\nboth  X");
    // The file layer's objects (names included) go with its reset.
    builtins::files::ResetFiles();
}

}  // namespace

namespace {

// A wider value on fewer registers keeps its low bits; the time into more
// than 64 bits; $stop and the user-task notice.
TEST_F(VerilogServices, VectorsTimeStopAndNotice) {
    const char* text = R"(
;$xi 512
;$i_0x4300000_8 4
;unit
top:
  MOV DWORD PTR (xi_0)[EBX], 1
  MOV DWORD PTR (xi_4)[EBX], 0
  MOV DWORD PTR (xi_8)[EBX], 1
  MOV DWORD PTR (xi_12)[EBX], 0
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  PUSH 2
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 4
  CALL c_0x1007D5_0
  ADD ESP, 16
  PUSH 300
  CALL c_0x100AD5_0
  ADD ESP, 4
  LEA EAX, (xi_16)[EBX]
  PUSH EAX
  PUSH 70
  CALL c_0x1020D5_0
  ADD ESP, 8
  CALL c_0x100CD5_0
  CALL c_0x101FD5_0
  MOV DWORD PTR (xi_0)[EBX], 1
  PUSH DWORD PTR (i_0x4300000_8)[EBX]
  PUSH 2
  LEA EAX, (xi_0)[EBX]
  PUSH EAX
  PUSH 1
  CALL c_0x1007D5_0
  ADD ESP, 16
  CALL c_0x100DD5_0
  JMP top
)";
    ModelBuilder b;
    const uint32_t r = b.AddComposite("r", {3, 3});
    b.AddCodeProcess("p");
    Link(text, b);
    RunTo(1000);
    // 1010 on two registers: the low bits 1 and 0.
    EXPECT_EQ(Value(r), 1u);
    EXPECT_EQ(Value(r + 1), 0u);
    EXPECT_EQ(engine.clock.now, 300);
    // 300 into 70 bits: six 0 elements, then the 64-bit time.
    for (int i = 0; i < 70; ++i) EXPECT_EQ(Data()[4 + i], i >= 70 - 9 ? (300u >> (69 - i)) & 1 : 0u) << i;
    bool notice = false;
    for (const journal::Entry& e : sink_.Entries())
        if (e.text == "user function called" && e.source == "Verilog Kernel" && e.level == 7) notice = true;
    EXPECT_TRUE(notice) << Notices();
    EXPECT_NE(Notices().find("$stop called."), std::string::npos) << Notices();
    EXPECT_EQ(engine.process.status, uint32_t(pstatus::TrapStop));
    // Going on: a 1-bit value on two registers widens with 0.
    RunTo(1000);
    EXPECT_EQ(Value(r), 0u);
    EXPECT_EQ(Value(r + 1), 1u);
}

}  // namespace
