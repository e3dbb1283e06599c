// Designs whose processes are code units, through the simulator object:
// kernel initialisation links them and the run commands run them; a unit
// that cannot be linked fails the initialisation with the linker's reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "codemodel.h"
#include "runtime/access.h"
#include "kernel/enginecontrol.h"
#include "design.h"
#include "fixture.h"
#include "journal/journal.h"
#include "kernel/control/frames.h"
#include "kernel/control/inspect.h"
#include "kernel/control/simulator.h"

using namespace kpc::testing;
using namespace simstatus;

namespace {

// clk <= not clk after 5 ns; wait on clk.  The block's declaration part
// gives the value address and KP_Info record of signal object 0.
const char* kClockDeclarations = ";$i_0x4300000_0 4\n;$i_0x4300000_8 4\n";
std::string ToggleClk(int64_t delayPs) { return codetest::ToggleStatements("i_0x4300000_0", "i_0x4300000_8", delayPs); }
const std::string kClockGenerator =
    std::string(kClockDeclarations) + ";unit\ntop:\n" + ToggleClk(5000) + "  CALL c_0xB4D5_0\n  JMP top\n";

// A process calling a built-in number that no package has.
const char* kUnknownBuiltin = R"(
;unit
top:
  CALL c_0x117D5_1876
  JMP top
)";

// Each nanosecond: report "Assertion Violation." with severity NOTE, then
// toggle clk.
const std::string kReporter = std::string(kClockDeclarations) + ";unit\ntop:\n  PUSH 0\n  CALL c_0xB8D5_0\n  ADD ESP, 4\n" +
                              ToggleClk(1000) + "  PUSH 0\n  PUSH 1000\n  CALL c_0xB0D5_0\n  JMP top\n";

// SITE(n): the statement site of line n of file 1.
std::string Site(int line) {
    return "  db 80 3d 00 00 00 00 00 74 06 ff 15\n;src 1 " + std::to_string(line) + "\n  db 00 00 00 00\n";
}

// Statements 10 to 12 in a loop waiting 1 ns, 10 calling a subprogram of
// statements 20 and 21.
std::string SteppingProgram() {
    return ";$xi 8\n;unit\ntop:\n" + Site(10) + "  CALL subr\n" + Site(11) + "  INC DWORD PTR (xi_0)[EBX]\n" +
           Site(12) + "  PUSH 0\n  PUSH 1000\n  CALL c_0xB0D5_0\n  JMP top\nsubr:\n  PUSH EBP\n  MOV EBP, ESP\n" +
           Site(20) + "  INC DWORD PTR (xi_4)[EBX]\n" + Site(21) + "  POP EBP\n  RET\n";
}

// clk <= not clk after -5 ns, a statement of line 12 when `site`: the
// engine's queues refuse the negative delay themselves.
std::string NegativeDelay(bool site) {
    return std::string(kClockDeclarations) + ";unit\ntop:\n" + (site ? Site(12) : "") + ToggleClk(-5000) +
           "  CALL c_0xB4D5_0\n  JMP top\n";
}

// The hand-built design with the code units laid into its model once it is
// built, as elaboration leaves compiled code in the code record table.
class CodeDesign : public DesignBuilder {
public:
    explicit CodeDesign(const std::string& text) : units_(codetest::AssembleUnits(text)) {}
    bool Init() override {
        if (!DesignBuilder::Init()) return false;
        codetest::InstallCode(units_, processUnit);
        return true;
    }
    const codetest::AsmUnits& Units() const { return units_; }
    std::vector<uint32_t> processUnit;

private:
    codetest::AsmUnits units_;
};

class CodeProcesses : public ::testing::Test {
protected:
    ~CodeProcesses() override { kpc::SetElaboration(nullptr); }
    // top/clk driven by one code process made of `text`'s first unit.
    void Build(CodeDesign& d) {
        ASSERT_TRUE(d.Units().ok()) << d.Units().errors;
        const uint32_t clk = d.Signal("top/clk", d.Bit());
        const uint32_t p = d.CodeProcess("top/clkgen");
        d.Driver(d.FirstScalar(clk), int32_t(p));
        d.Sensitive(d.FirstScalar(clk), p);
        d.processUnit = {0};
        kpc::SetElaboration(&d);
    }
    std::unique_ptr<BSimul> Make(bool sync) {
        return std::make_unique<BSimul>("top", "", "lib", "top", "", "sim", 0, 0, 0, "", &sink,
                                        sync ? BSimul::kNoThreadPriority : 0, "PATH=.\n", nullptr, 0, 10000);
    }
    void WaitIdle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (BSimul::GetStatus() & Running) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the simulation did not end";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::string Value(const char* path) {
        std::string v;
        EXPECT_EQ(BSimul::GetCurrentSignalValue(path, v), 1);
        return v;
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& t : log.Texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    journal::CaptureSink log;
    journal::ScopedSink scoped{&log};
    RecordingSink sink;
};

class CodeModes : public CodeProcesses, public ::testing::WithParamInterface<bool> {};

TEST_P(CodeModes, CodeProcessInitialisesRunsAndRestarts) {
    CodeDesign d(kClockGenerator);
    Build(d);
    auto sim = Make(GetParam());
    ASSERT_EQ(BSimul::GetStatus(), Ready) << (log.Texts().empty() ? "" : log.Texts().back());
    EXPECT_FALSE(LogHas("Linking failed"));
    // Toggles at 5, 10, ..., 95 ns: nineteen of them.
    ASSERT_EQ(sim->RunToTime(97000), 1);
    WaitIdle();
    EXPECT_EQ(Value("top/clk"), "1");
    ASSERT_EQ(sim->RunToTime(102000), 1);
    WaitIdle();
    EXPECT_EQ(Value("top/clk"), "0");
    // After a restart the process starts again from its entry.
    ASSERT_EQ(sim->Restart(), 1);
    ASSERT_EQ(sim->RunToTime(7000), 1);
    WaitIdle();
    EXPECT_EQ(Value("top/clk"), "1");
}

INSTANTIATE_TEST_SUITE_P(Threads, CodeModes, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Synchronous" : "Threaded"; });

TEST_F(CodeProcesses, ALinkFailureFailsTheInitialisationWithItsReason) {
    CodeDesign d(kUnknownBuiltin);
    Build(d);
    auto sim = Make(true);
    EXPECT_EQ(BSimul::GetStatus(), Stopped);
    EXPECT_TRUE(LogHas("Linking failed: "));
    EXPECT_TRUE(LogHas("UNKNOWN NUMBER OF BUILTIN FUNCTION"));
    EXPECT_TRUE(LogHas("E8005"));
    EXPECT_EQ(sim->RunCont(), 0);
}

// Resetting the engine with the simulator: a design run after another one
// (which changed the report settings and stepped) runs as the first design
// of a fresh process does (each test case is a process of its own).
TEST_F(CodeProcesses, ADesignAfterAnotherRunsAsInAFreshProcess) {
    auto run = [&](bool quietAndStepping) {
        CodeDesign d(kReporter);
        Build(d);
        log.Clear();
        sink.Clear();
        auto sim = Make(true);
        EXPECT_EQ(BSimul::GetStatus(), Ready);
        if (quietAndStepping) {
            BSimul::SetFilterSeverity(false, false, true, true);
            BSimul::SetPrintingInfoAboutAssertion(false);
            EXPECT_TRUE(BSimul::SetBreakSeverity(0));
        }
        EXPECT_EQ(sim->RunToTime(3500), 1);
        std::vector<std::string> seen = log.Texts();
        for (const std::string& line : sink.Lines()) seen.push_back(line);
        seen.push_back(Value("top/clk"));
        sim.reset();
        return seen;
    };
    const std::vector<std::string> fresh = run(false);
    ASSERT_GE(std::count_if(fresh.begin(), fresh.end(),
                            [](const std::string& t) { return t.find("Assertion Violation.") != std::string::npos; }),
              3);
    run(true);
    EXPECT_EQ(run(false), fresh);
}

// The source files and process paths the engine's messages name.
class Sources : public codetest::Instances {
public:
    const char* ProcessPath(uint32_t p) override { return p == 0 ? ":top:clkgen" : nullptr; }
};

// An error the engine raises itself (its queues pass no position) links the
// statement of the process code that called it, or names the process when
// the code has no statement there; never "<unknown_source>".
TEST_F(CodeProcesses, EngineErrorsNameTheStatementOrTheProcess) {
    for (bool site : {true, false}) {
        SCOPED_TRACE(site ? "statement" : "no statement");
        Sources sources;
        sources.sources[1] = "/work/top.vhd";
        CodeDesign d(NegativeDelay(site));
        Build(d);
        log.Clear();
        auto sim = Make(true);
        ASSERT_EQ(BSimul::GetStatus(), Ready);
        ASSERT_EQ(sim->RunToTime(20000), 1);
        EXPECT_TRUE(BSimul::GetStatus() & Stopped);
        int delta = 0;
        EXPECT_EQ(BSimul::GetCurrentSimTime(delta), 0);
        bool found = false;
        for (const journal::Entry& e : log.Entries()) {
            if (e.identifier != "KERNEL_0033") continue;
            found = true;
            EXPECT_EQ(e.kind, journal::Entry::Kind::Linked);
            if (site) {
                EXPECT_EQ(e.text, "Negative waveform time expression.");
                EXPECT_EQ(e.file, "/work/top.vhd");
                EXPECT_EQ(e.position, "-L=12 -C=0");
            } else {
                EXPECT_EQ(e.text, "Negative waveform time expression. (process :top:clkgen)");
                EXPECT_EQ(e.file, "");
                EXPECT_EQ(e.position, "");
            }
        }
        EXPECT_TRUE(found);
        sim.reset();
        kpc::SetElaboration(nullptr);
    }
}

TEST_F(CodeProcesses, StepCommandsLandOnStatements) {
    codetest::Instances sources;
    sources.sources[1] = "top.vhd";
    CodeDesign d(SteppingProgram());
    ASSERT_TRUE(d.Units().ok()) << d.Units().errors;
    d.CodeProcess("top/p");
    d.processUnit = {0};
    kpc::SetElaboration(&d);
    auto sim = Make(true);
    ASSERT_EQ(BSimul::GetStatus(), Ready);
    auto line = [&sim] {
        int n = 0;
        sim->GetCurrentLine(n);
        return n;
    };
    ASSERT_EQ(sim->StepInto(), 1);
    EXPECT_EQ(line(), 10);
    std::string file;
    EXPECT_EQ(sim->GetCurrentFile(file), 1);
    EXPECT_EQ(file, "top.vhd");
    ASSERT_EQ(sim->StepInto(), 1);
    EXPECT_EQ(line(), 20);  // into the subprogram
    ASSERT_EQ(sim->StepOut(), 1);
    EXPECT_EQ(line(), 11);  // the first statement after the return
    ASSERT_EQ(sim->StepOver(), 1);
    EXPECT_EQ(line(), 12);
    // On to the next activation's first statement, one nanosecond on.
    for (int i = 0; i < 3 && line() != 10; ++i) ASSERT_EQ(sim->StepInto(), 1);
    EXPECT_EQ(line(), 10);
    int delta = 0;
    EXPECT_EQ(BSimul::GetCurrentSimTime(delta), 1000);
    // Over the call: the subprogram runs without stopping at 20.
    ASSERT_EQ(sim->StepOver(), 1);
    EXPECT_EQ(line(), 11);
    EXPECT_FALSE(LogHas("No process code can be stepped"));
}

// Three processes of the stepping program (statements 10 to 12 every
// nanosecond, 10 calling a subprogram of 20 and 21).
class ThreeProcesses : public CodeProcesses {
protected:
    ThreeProcesses() : d(SteppingProgram()) {
        sources.sources[1] = "top.vhd";
        EXPECT_TRUE(d.Units().ok()) << d.Units().errors;
        for (const char* p : {"top/a", "top/b", "top/c"}) d.CodeProcess(p);
        d.processUnit = {0, 0, 0};
        kpc::SetElaboration(&d);
        sim = Make(true);
        EXPECT_EQ(BSimul::GetStatus(), Ready);
    }
    ~ThreeProcesses() override { sim.reset(); }
    int Line() {
        int n = 0;
        sim->GetCurrentLine(n);
        return n;
    }
    static std::string Current() {
        std::string path;
        BSimul::GetCurrentProcessPath(path);
        return path;
    }
    static std::vector<std::string> Listed(const char* prefix, int mode) {
        std::vector<std::string> out;
        BProcessIterator it(prefix, mode);
        while (const BProcessInfo* i = it.Next()) out.push_back(fmt::format("{} {:x}", i->path, i->flags));
        return out;
    }
    static int64_t Now() {
        int delta = 0;
        return BSimul::GetCurrentSimTime(delta);
    }

    codetest::Instances sources;
    CodeDesign d;
    std::unique_ptr<BSimul> sim;
};

// Stopped inside the initialisation pass, every process is ready: the
// iterator lists the ready list from the current process on, and the
// focus puts another process at its head, which the next step runs.
TEST_F(ThreeProcesses, ProcessIteratorAndFocus) {
    ASSERT_EQ(sim->StepInto(), 1);
    EXPECT_EQ(Line(), 10);
    const std::string first = Current();
    ASSERT_FALSE(first.empty());
    const std::vector<std::string> all = Listed("", 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first + " d");
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].substr(all[i].size() - 2), " 5") << all[i];
    // Mode 0x2 walks nothing; a prefix (any letter case) keeps its processes.
    EXPECT_EQ(Listed("", 2), std::vector<std::string>{});
    ASSERT_EQ(Listed("TOP/C", 0).size(), 1u);
    EXPECT_EQ(Listed("TOP/C", 0)[0].substr(0, 6), "top/c ");
    // Every listed mark is cleared with the iterator: the next lists all again.
    EXPECT_EQ(Listed("", 0), all);
    // Focus on another ready process: the next step runs it.
    const std::string other = all[2].substr(0, all[2].find(' '));
    int32_t index = -1;
    for (int32_t p = 0; p < 3; ++p)
        if (other == std::string("top/") + char('a' + p)) index = p;
    ASSERT_GE(index, 0);
    EXPECT_EQ(BSimul::ProcessSetFocus(index), 1);
    EXPECT_EQ(BSimul::FocusedProcess(), index);
    EXPECT_EQ(BSimul::ProcessSetFocus(7), 0);
    ASSERT_EQ(sim->StepInto(), 1);
    EXPECT_EQ(Current(), other);
    EXPECT_EQ(Line(), 10);
}

TEST_F(ThreeProcesses, RunToLineStopsAtTheLine) {
    ASSERT_EQ(sim->RunToLine("top.vhd", 21), 1);
    EXPECT_NE(BSimul::GetStatus() & CodeBreakpoint, 0);
    EXPECT_EQ(Line(), 21);
    std::string file;
    EXPECT_EQ(sim->GetCurrentFile(file), 1);
    EXPECT_EQ(file, "top.vhd");
    // A line without code is refused.
    EXPECT_EQ(sim->RunToLine("top.vhd", 99), 0);
}

// An instance breakpoint stops the processes of its instance only, at
// every activation, until it is cleared.
TEST_F(ThreeProcesses, InstanceBreakpointsStopTheirInstanceOnly) {
    EXPECT_EQ(BSimul::SetProcessInstanceBreakpoint("top/b", 11, "top.vhd"), 1);
    for (int64_t t : {0, 1000, 2000}) {
        ASSERT_EQ(sim->RunToTime(10000), 1);
        EXPECT_NE(BSimul::GetStatus() & CodeBreakpoint, 0);
        EXPECT_EQ(Current(), "top/b");
        EXPECT_EQ(Line(), 11);
        EXPECT_EQ(Now(), t);
    }
    // The host's own breakpoints are not changed by it.
    EXPECT_EQ(BSimul::IsBreakpoint(11, "top.vhd"), 0);
    EXPECT_EQ(BSimul::ClearProcessInstanceBreakpoint("top/b", 11, "top.vhd"), 1);
    EXPECT_EQ(BSimul::ClearProcessInstanceBreakpoint("top/b", 11, "top.vhd"), 0);
    EXPECT_TRUE(LogHas("Breakpoint not cleared"));
    ASSERT_EQ(sim->RunToTime(10000), 1);
    EXPECT_EQ(BSimul::GetStatus() & CodeBreakpoint, 0);
    EXPECT_EQ(Now(), 10000);
    // A line without code, an instance without processes.
    EXPECT_EQ(BSimul::SetProcessInstanceBreakpoint("top/b", 99, "top.vhd"), 0);
    EXPECT_TRUE(LogHas("No code for this breakpoint"));
    EXPECT_EQ(BSimul::SetProcessInstanceBreakpoint("top/z", 11, "top.vhd"), 0);
    EXPECT_TRUE(LogHas("Breakpoint not set"));
    // Toggled on for a and c: b runs past the line.
    EXPECT_EQ(BSimul::ToggleProcessInstanceBreakpoint("top/a", 12, "top.vhd"), 1);
    ASSERT_EQ(sim->RunToTime(20000), 1);
    EXPECT_EQ(Current(), "top/a");
    EXPECT_EQ(Line(), 12);
    EXPECT_EQ(BSimul::ToggleProcessInstanceBreakpoint("top/a", 12, "top.vhd"), 1);
    ASSERT_EQ(sim->RunToTime(20000), 1);
    EXPECT_EQ(Now(), 20000);
}

// A process that calls a function of one parameter n, whose frame holds
// a := n, b := 2n, v := (n+1, n+2) and r := (x => 7, y => TRUE); the
// function waits 1 ns, then returns b + v(1), which the process stores in
// its data area.  The frame items describe the function's result, n, a, b,
// v and r as the compiler writes them.
std::string FrameProgram() {
    const std::string integer = R"( "INTEGER" 'S' -2147483648 'S' 2147483647 0 )";
    const std::string noTrailer = R"( "" 0 0 0 0 0 0 0)";
    return ";$xi 8\n;unit\ntop:\n  PUSH EBP\n  MOV EBP, ESP\nagain:\n" + Site(10) +
           "  PUSH 5\n  CALL subr\n  ADD ESP, 4\n  MOV DWORD PTR (xi_0)[EBX], EAX\n  JMP again\n"
           "subr:\n  PUSH EBP\n  MOV EBP, ESP\n  SUB ESP, 40\n"
           "  MOV DWORD PTR (-32)[EBP], 0\n  MOV DWORD PTR (-28)[EBP], 0\n"
           "  MOV EAX, DWORD PTR (8)[EBP]\n  MOV DWORD PTR (-4)[EBP], EAX\n  ADD EAX, EAX\n"
           "  MOV DWORD PTR (-8)[EBP], EAX\n  MOV EAX, DWORD PTR (8)[EBP]\n  INC EAX\n"
           "  MOV DWORD PTR (-16)[EBP], EAX\n  INC EAX\n  MOV DWORD PTR (-12)[EBP], EAX\n"
           "  MOV DWORD PTR (-24)[EBP], 7\n  MOV BYTE PTR (-20)[EBP], 1\n" +
           Site(20) + "  PUSH 0\n  PUSH 1000\n  CALL c_0xB0D5_0\n" + Site(21) +
           "  MOV EAX, DWORD PTR (-8)[EBP]\n  ADD EAX, DWORD PTR (-12)[EBP]\n  MOV ESP, EBP\n  POP EBP\n  RET\n"
           // The items.
           ";item subr 1 2" + integer + noTrailer + "\n" +
           ";item subr 0 2 \"NATURAL\" 'S' 0 'S' 2147483647 0 \"n\" 8 'C' 'p' 'i' 0 0 0\n" +
           ";item subr 0 2" + integer + "\"a\" -4 'V' 0 0 0 0 0\n" +
           ";item subr 0 2" + integer + "\"b\" -8 'V' 0 0 0 0 0\n" +
           ";item subr 0 5 \"INT_PAIR\" 'S' 1 0 1 \"v\" -16 'V' 0 0 0 0 0 2" + integer + noTrailer + "\n" +
           ";item subr 0 6 -24 2 \"r\" \"PAIR\" 'V' 0 0 0 0 0 \"x\" 2" + integer + noTrailer +
           " \"y\" 1 \"BOOLEAN\" 'S' 0 'S' 1 0 2 'I' 'I' \"FALSE\" 'I' \"TRUE\"" + noTrailer + "\n" +
           // p: an access to an unconstrained INTEGER_VECTOR.
           ";item subr 0 7 \"IVP\" \"p\" -32 'V' 0 0 0 0 0 5 \"INTEGER_VECTOR\" 'U' 1 0" + noTrailer + " 2" +
           integer + noTrailer + "\n";
}

class Frames : public CodeProcesses {
protected:
    Frames() : d(FrameProgram()) {
        sources.sources[1] = "top.vhd";
        EXPECT_TRUE(d.Units().ok()) << d.Units().errors;
        d.CodeProcess("top/p");
        d.processUnit = {0};
        kpc::SetElaboration(&d);
        sim = Make(true);
        EXPECT_EQ(BSimul::GetStatus(), Ready);
    }
    ~Frames() override { sim.reset(); }
    static uint32_t Result() { return kpe::Ptr<uint32_t>(kpe::BoundTables().processes[0].resume.dataArea)[0]; }
    static int32_t Int(XStackFrameItem& item, const char* formula) {
        const unsigned char* p = item.GetValueField(formula);
        EXPECT_NE(p, nullptr) << formula << ": " << (item.GetLastError() ? item.GetLastError() : "");
        int32_t v = 0;
        if (p) std::memcpy(&v, p, 4);
        return v;
    }
    static std::string TypeOf(XStackFrameItem& item, const char* formula) {
        const char* text = nullptr;
        int length = 0;
        if (!item.GetBTypCompatibleString(formula, &text, &length)) return "refused";
        return std::string(text, size_t(length));
    }

    codetest::Instances sources;
    CodeDesign d;
    std::unique_ptr<BSimul> sim;
};

// Suspended inside the function: two frames, the function's items with
// their types and the values the code computed, formulas that select
// parts, and a variable set while suspended that the code then reads.
TEST_F(Frames, CallStackItemsValuesAndSetting) {
    XLocalInfoForProcess info;
    EXPECT_FALSE(BSimul::GetProcessLocalInfo("top/nothing", info));
    EXPECT_THROW(XLocalInfoForProcess("top/nothing"), int);
    ASSERT_TRUE(BSimul::GetProcessLocalInfo("top/p", info));
    // Never run: no saved stack.
    EXPECT_EQ(info.GetCallStackDepth(), 0);
    EXPECT_FALSE(info.SwitchToStackFrameLevel(1));

    ASSERT_EQ(sim->RunToTime(500), 1);
    ASSERT_EQ(Result(), 0u);
    XLocalInfoForProcess frames("top/p");
    ASSERT_EQ(frames.GetCallStackDepth(), 2);
    EXPECT_FALSE(frames.SwitchToStackFrameLevel(3));
    EXPECT_FALSE(frames.SwitchToStackFrameLevel(0));
    ASSERT_TRUE(frames.SwitchToStackFrameLevel(2));
    EXPECT_EQ(frames.GetCurrentIP(), kpe::BoundTables().processes[0].resume.resumeAddress);
    EXPECT_STREQ(frames.GetFunName(), "top/p");
    EXPECT_FALSE(frames.SwitchToCodeLevel(1));
    // The call that made the frame: line 10.
    uint32_t line = 0;
    std::string file;
    frames.GetEntryPoint(line, file);
    EXPECT_EQ(line, 10u);
    EXPECT_EQ(file, "top.vhd");

    std::vector<XStackFrameItem> items;
    for (XStackFrameItem item; frames.NextItem(item);) items.push_back(item);
    ASSERT_EQ(items.size(), 7u);
    XStackFrameItem result = items[0], n = items[1], a = items[2], b = items[3], v = items[4], r = items[5],
                    p = items[6];
    EXPECT_TRUE(result.IsFunRetValType());
    EXPECT_EQ(result.ObjectAddress(), 0u);
    EXPECT_EQ(TypeOf(result, ""), "i#7#INTEGERrict-2147483648 2147483647 ");
    EXPECT_STREQ(n.GetLabel(), "n");
    EXPECT_TRUE(n.IsParameter() && n.IsConstant() && n.IsIn());
    EXPECT_EQ(n.GetKind(), XStackFrameItem::KindConstant);
    EXPECT_EQ(a.GetKind(), XStackFrameItem::KindVariable);
    EXPECT_EQ(a.GetItemNr(), 3u);
    EXPECT_TRUE(a.IsAvailable());
    EXPECT_EQ(Int(n, ""), 5);
    EXPECT_EQ(Int(a, ""), 5);
    EXPECT_EQ(Int(b, ""), 10);
    EXPECT_EQ(TypeOf(v, ""), "a#8#INT_PAIR1 rict0 1 i#7#INTEGERrict-2147483648 2147483647 ");
    EXPECT_EQ(Int(v, "(0)"), 6);
    EXPECT_EQ(Int(v, "(1)"), 7);
    EXPECT_EQ(v.GetValueField("(1)") - v.GetValueField(""), 4);
    EXPECT_EQ(Int(r, ".x"), 7);
    EXPECT_EQ(*r.GetValueField(".y"), 1);
    EXPECT_EQ(TypeOf(r, ".y"), "e#7#BOOLEANs2 FALSE TRUE ");
    EXPECT_EQ(TypeOf(r, ""), "r#4#PAIR2 x i#7#INTEGERrict-2147483648 2147483647 y e#7#BOOLEANs2 FALSE TRUE ");

    // Formulas that select nothing, with their messages.
    const struct {
        XStackFrameItem* item;
        const char* formula;
        const char* error;
    } bad[] = {
        {&v, "(2)", "Error in formula: index value 2 out of range (0 TO 1)."},
        {&v, "(0 to 1)", "Part selection - not implemented yet."},
        {&v, ".x", "Error in formula: unexpected token . - type is not record."},
        {&r, ".z", "Error in formula: undefined identifier z."},
        {&r, "(0)", "Error in formula: unexpected token ( - type is not array."},
        {&a, "#", "Error in formula: incorrect sign #."},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(c.item->GetValueField(c.formula), nullptr) << c.formula;
        EXPECT_STREQ(c.item->GetLastError() ? c.item->GetLastError() : "", c.error) << c.formula;
    }

    // An access value is followed: null designates nothing; an object of
    // the unconstrained type carries its bounds, which its type text gets.
    EXPECT_TRUE(p.IsAccess());
    EXPECT_EQ(TypeOf(p, ""), "refused");
    EXPECT_STREQ(p.GetLastError(), "Error: the access value designates no object.");
    const kpe::AccessValue av = kpe::KP_NewAccessObject(24);
    int32_t* object = kpe::Ptr<int32_t>(kpe::KP_LookupAccess(av.index, av.generation));
    const int32_t contents[] = {3, 1, 0, 10, 20, 30};  // length 3, left 1, ascending
    std::memcpy(object, contents, sizeof contents);
    std::memcpy(kpe::Ptr<void>(p.ObjectAddress()), &av, sizeof av);
    EXPECT_EQ(Int(p, "(2)"), 20);
    EXPECT_EQ(TypeOf(p, ""), "a#14#INTEGER_VECTOR1 riut1 3 i#7#INTEGERrict-2147483648 2147483647 ");
    EXPECT_EQ(p.GetValueField("(4)"), nullptr);
    EXPECT_STREQ(p.GetLastError(), "Error in formula: index value 4 out of range (1 TO 3).");
    EXPECT_TRUE(p.SetValue("(3)", "-5"));
    EXPECT_EQ(object[5], -5);

    // Setting: a radix outside 2, 10, 16 and composite parts are refused.
    EXPECT_FALSE(b.SetValue("", "8#7"));
    EXPECT_FALSE(v.SetValue("", "1"));
    EXPECT_STREQ(v.GetLastError(), "Error: unallowed seting object of complex type.");
    EXPECT_FALSE(b.SetValue("", "twelve"));
    EXPECT_STREQ(b.GetLastError(), "Error: error occured during conversion from value string to bytes table.");
    EXPECT_TRUE(b.SetValue("", " 33"));
    EXPECT_TRUE(v.SetValue("(1)", "100"));
    EXPECT_EQ(Int(b, ""), 33);

    // The outer frame: the process's own, stopped at the call.
    ASSERT_TRUE(frames.SwitchToStackFrameLevel(1));
    EXPECT_NE(frames.GetCurrentIP(), kpe::BoundTables().processes[0].resume.resumeAddress);
    XStackFrameItem outer;
    ASSERT_TRUE(frames.NextItem(outer));
    EXPECT_FALSE(outer.IsAvailable());  // the function's items start at its code

    // The function goes on with the values set: b + v(1).
    ASSERT_EQ(sim->RunToTime(1500), 1);
    EXPECT_EQ(Result(), 133u);
    // A copy walks the same saved stack.
    XLocalInfoForProcess copy = frames;
    EXPECT_EQ(copy.GetCallStackDepth(), 2);
}

}  // namespace
