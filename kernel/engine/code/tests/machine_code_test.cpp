// Process code with the instructions opcoder leaves to `db` bytes (x87 REAL
// arithmetic, MUL, IDIV, CDQ): the bytes of each line are those GNU as
// makes of its text, and the kernel runs the unit; a division by zero in it
// stops the process with error 58 instead of the host.
#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>

#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/startup.h"
#include "codemodel.h"
#include "journal/journal.h"
#include "testing/standin.h"
#include "testsupport/testsupport.h"

using namespace kpe;
using namespace kpe::standin;
using namespace codetest;

namespace {

// Each line: the instruction as GNU as reads it, and the bytes the unit
// carries for it.  EBX is the data area: a, b (REAL), the REAL result, x,
// y, quotient, remainder, the product's low and high words, a zero.
struct Line {
    const char* gnu;
    const char* bytes;
};
const Line kLines[] = {
    {"fld qword ptr [ebx]", "dd 03"},
    {"fmul qword ptr [ebx+8]", "dc 4b 08"},
    {"fld qword ptr [ebx]", "dd 03"},
    {"fdiv qword ptr [ebx+8]", "dc 73 08"},
    {"faddp st(1), st", "de c1"},
    {"fstp qword ptr [ebx+16]", "dd 5b 10"},
    {"mov eax, [ebx+24]", "8b 43 18"},
    {"cdq", "99"},
    {"idiv dword ptr [ebx+28]", "f7 7b 1c"},
    {"mov [ebx+32], eax", "89 43 20"},
    {"mov [ebx+36], edx", "89 53 24"},
    {"mov eax, [ebx+24]", "8b 43 18"},
    {"mul dword ptr [ebx+28]", "f7 63 1c"},
    {"mov [ebx+40], eax", "89 43 28"},
    {"mov [ebx+44], edx", "89 53 2c"},
    {"mov eax, [ebx+24]", "8b 43 18"},
    {"cdq", "99"},
    {"idiv dword ptr [ebx+48]", "f7 7b 30"},
};

std::string Hex(const std::string& bin) {
    std::string s;
    for (unsigned char c : bin) s += fmt::format("{}{:02x}", s.empty() ? "" : " ", c);
    return s;
}

class MachineCode : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServiceGates();
        InstallBuiltinGates();
        engine.run.runtimeErrorFlag = false;
    }
    journal::CaptureSink sink_;
    journal::ScopedSink scoped_{&sink_};
};

TEST_F(MachineCode, LinesOpcoderCannotEncodeAreTheBytesGnuAsMakes) {
    HDL_REQUIRE_TOOL("as");
    HDL_REQUIRE_TOOL("objcopy");
    testsupport::ScratchDir dir;
    std::string text = ".intel_syntax noprefix\n";
    for (const Line& l : kLines) text += std::string(l.gnu) + "\n";
    testsupport::WriteFile(dir.path() / "lines.s", text);
    auto as = testsupport::Run({"as", "--32", "lines.s", "-o", "lines.o"}, dir.path());
    ASSERT_EQ(as.exitCode, 0) << as.out << as.err;
    auto copy = testsupport::Run({"objcopy", "-O", "binary", "-j", ".text", "lines.o", "lines.bin"}, dir.path());
    ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;
    std::string expected;
    for (const Line& l : kLines) expected += std::string(expected.empty() ? "" : " ") + l.bytes;
    EXPECT_EQ(Hex(testsupport::ReadFile(dir.path() / "lines.bin")), expected);
}

TEST_F(MachineCode, RealArithmeticMultiplyAndDivideRunInAProcess) {
    std::string unit = ";$xi 64\n;unit\n  MOV DWORD PTR (xi_56)[EBX], 1\n";
    for (const Line& l : kLines) unit += std::string("  db ") + l.bytes + "\n";
    unit += "  CALL c_0x123D5_0\n";
    AsmUnits u = AssembleUnits(unit);
    ASSERT_TRUE(u.ok()) << u.errors;
    ModelBuilder b;
    b.AddCodeProcess("p");
    b.Build();
    InstallCode(u, {0});
    ASSERT_EQ(KP_LinkAllProcessCode(), 1);
    auto* d = Ptr<uint32_t>(engine.tables.processes[0].resume.dataArea);
    ASSERT_NE(d, nullptr);
    const double a = 1.5, bb = -2.25;
    std::memcpy(d, &a, 8);
    std::memcpy(d + 2, &bb, 8);
    d[6] = 100000;
    d[7] = 70000;
    d[12] = 0;
    RunTo(0);
    double r;
    std::memcpy(&r, d + 4, 8);
    const long double a80 = a, b80 = bb;
    EXPECT_EQ(r, double(a80 * b80 + a80 / b80));
    EXPECT_EQ(d[8], 1u);
    EXPECT_EQ(d[9], 30000u);
    EXPECT_EQ(d[10], 0xA13B8600u);  // 7 000 000 000
    EXPECT_EQ(d[11], 1u);
    EXPECT_EQ(d[14], 1u);
    // The last IDIV divides by zero: the process stops with the error.
    EXPECT_NE(engine.run.runStatus & status::Stopped, 0u);
    EXPECT_TRUE(engine.run.runtimeErrorFlag);
    bool found = false;
    for (const journal::Entry& e : sink_.Entries())
        if (e.identifier == "RUNTIME_0058") found = e.text.find("Division by zero.") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace
