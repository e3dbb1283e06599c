// Reports and assertions: the severity matrix (severity x print flag x break
// severity), the passed flag, the labels and position lines, and the report
// printer of the built-in packages with its run-command rule.
#include <gtest/gtest.h>

#include "context.h"
#include "helpers.h"
#include "runtime/report.h"
#include "runtime/stepping.h"

using namespace kpe;

namespace {
// Each test starts from the same engine state: process 2 current, time 1500, delta 3, and a path
// for that process. The report settings outlive a test, so they are copied in SetUp and put back
// in TearDown. InitialSettingsPrintEverythingAndNeverBreak depends on that when it runs after a
// test that changed them.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ReportSettings();
        engine.process.current = 2;
        engine.run.elaborationFlag = false;
        engine.clock.now = 1500;
        engine.clock.delta = 3;
        design_.paths[2] = ":tb:stim";
    }
    void TearDown() override {
        ReportSettings() = saved_;
        engine.process.current = 0;
        engine.clock.now = 0;
        engine.clock.delta = 0;
        engine.process.status = 0;
        engine.run.activeCommandWord = 0;
    }
    // The message services take one character per 32-bit word and a separate length, so the vector
    // carries no terminator.
    std::vector<uint32_t> Chars(const std::string& s) { return {s.begin(), s.end()}; }
    rtt::FakeDesign design_;
    ReportSettingsState saved_;
};
}  // namespace

TEST_F(Reports, InitialSettingsPrintEverythingAndNeverBreak) {
    EXPECT_EQ(ReportSettings().breakSeverity, 4);
    // Severities run from 0 to 3, so a break severity of 4 is above them all and the status stays
    // 0.
    for (int s = 0; s < 4; ++s) {
        rtt::Journal j;
        auto m = Chars("m");
        EXPECT_EQ(KP_AssertMessage(s, 1, m.data()), 0u);
        EXPECT_EQ(j.Texts().size(), 2u);  // the report and its position line
    }
}

TEST_F(Reports, SeverityMatrix) {
    // For every severity, print flag and break severity: printed or not,
    // break or not, and whether the run still counts as passed.
    for (int severity = 0; severity <= 3; ++severity)
        for (int printed = 0; printed <= 1; ++printed)
            for (int breakAt = 0; breakAt <= 4; ++breakAt) {
                SCOPED_TRACE(testing::Message()
                             << "severity " << severity << " printed " << printed << " break " << breakAt);
                // Severities 2 and 3 clear this flag, so it has to be set again before each
                // combination.
                ReportSettings().simulationPassed = true;
                // Only the flag of the severity under test varies. The others stay true, so a
                // report that consulted the wrong flag would print when it should not.
                bool flags[4] = {true, true, true, true};
                flags[severity] = printed;
                KP_SetFilterSeverity(flags[0], flags[1], flags[2], flags[3]);
                ASSERT_TRUE(KP_SetBreakSeverity(breakAt));
                // With the position line off, the journal count is exactly 1 or 0 and depends on
                // the print flag alone.
                KP_SetPrintingInfoAboutAssertion(false);
                rtt::Journal j;
                auto m = Chars("boom");
                uint32_t status = KP_AssertMessage(severity, 4, m.data());
                // The break depends on the severity reaching the threshold, not on printing:
                // severity 2 breaks at 2 but not at 3, with the print flag on or off.
                EXPECT_EQ(status, severity >= breakAt ? 0x200D00u : 0u);
                EXPECT_EQ(j.Texts().size(), printed ? 1u : 0u);
                // Severities 2 and 3 mark the run as failed even when the report is neither
                // printed nor a reason to break.
                EXPECT_EQ(ReportSettings().simulationPassed, severity < 2);
                EXPECT_EQ(ReportSettings().currentSeverity, severity);
            }
}

TEST_F(Reports, LabelsLevelsAndThePositionLine) {
    struct Case {
        int severity;
        const char* label;
        int level;
    } cases[] = {{0, "NOTE   :", 4}, {1, "WARNING:", 10}, {2, "ERROR  :", 9}, {3, "FAILURE:", 8}};
    for (const Case& c : cases) {
        rtt::Journal j;
        auto m = Chars("x = 1");
        KP_AssertMessage(c.severity, 5, m.data());
        auto e = j.Entries();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].text, std::string(c.label) + " x = 1");
        EXPECT_EQ(e[0].level, c.level);
        EXPECT_EQ(e[0].source, "EXECUTION:");
        EXPECT_EQ(e[1].text, "Time: 1500 ps,  Iteration: 3,  Instance: :tb:stim.");
        EXPECT_EQ(e[1].level, 4);
    }
    rtt::Journal j;
    // Without a path for process 2 the line ends in "TOP instance." where it otherwise names the
    // instance.
    design_.paths.clear();
    KP_AssertDefault(0);
    ASSERT_EQ(j.Texts().size(), 2u);
    EXPECT_EQ(j.Texts()[0], "NOTE   : Assertion Violation.");
    EXPECT_EQ(j.Texts()[1], "Time: 1500 ps,  Iteration: 3,  TOP instance.");
}

TEST_F(Reports, NoPositionLineDuringElaborationAndLongMessagesStayWhole) {
    engine.run.elaborationFlag = true;
    std::string longText(1500, 'y');
    auto m = Chars(longText);
    rtt::Journal j;
    KP_AssertMessage(0, uint32_t(m.size()), m.data());
    ASSERT_EQ(j.Texts().size(), 1u);
    EXPECT_EQ(j.Texts()[0], "NOTE   : " + longText);
}

// A refused value leaves the earlier setting in force: after 5 and -1 the threshold is still 2.
TEST_F(Reports, BreakSeverityOutsideTheRangeIsRefused) {
    ASSERT_TRUE(KP_SetBreakSeverity(2));
    EXPECT_FALSE(KP_SetBreakSeverity(5));
    EXPECT_FALSE(KP_SetBreakSeverity(-1));
    EXPECT_EQ(ReportSettings().breakSeverity, 2);
}

TEST_F(Reports, BuiltinReportBreaksOnlyUnderRunAndStepOut) {
    KP_SetBreakSeverity(2);
    // The commands are compared as whole words: 257 is 0x101 (step out), 69 is 0x45 (step into)
    // and 137 is 0x89 (step over). Severity 3 is above the threshold of 2 throughout, so only the
    // command decides.
    struct Case {
        uint32_t command;
        bool breaks;
    } cases[] = {{4, true}, {257, true}, {0x14, false}, {0x24, false}, {69, false}, {137, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        engine.run.activeCommandWord = c.command;
        // Cleared for each case, so that a status left by a breaking case cannot pass for this
        // one's.
        engine.process.status = 0;
        rtt::Journal j;
        KP_Report(3, "bad");
        EXPECT_EQ(engine.process.status, c.breaks ? 0x200D00u : 0u);
        auto e = j.Entries();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].text, "FAILURE: bad");
        EXPECT_EQ(e[0].source, "KERNEL");
        EXPECT_EQ(e[0].level, 4);
        // The position line of the report printer writes the time with two blanks.
        EXPECT_EQ(e[1].text, "Time: 1500  ps,  Iteration: 3,  Instance: :tb:stim.");
    }
    // A host break adds 0x200: the run command is no longer exactly 4.
    engine.run.activeCommandWord = 4;
    engine.process.status = 0;
    KP_RequestBreak();
    KP_Report(3, "bad");
    EXPECT_EQ(engine.process.status, 0u);
    // The request must go before the next report, or the command would still read as 0x204 and the
    // expected break would not come.
    KP_ClearBreakRequest();
    // With every print flag cleared nothing prints, and it still breaks.
    KP_SetFilterSeverity(false, false, false, false);
    rtt::Journal j;
    KP_Report(2, "quiet");
    EXPECT_TRUE(j.Texts().empty());
    EXPECT_EQ(engine.process.status, 0x200D00u);
    KP_Report(4, "fatal");  // FATAL has no print flag
    // The quiet report left the journal empty, so both entries belong to the FATAL report: its
    // text and its position line.
    ASSERT_EQ(j.Texts().size(), 2u);
    EXPECT_EQ(j.Texts()[0], "FATAL  : fatal");
}

TEST_F(Reports, PositionLineVariants) {
    rtt::Journal j;
    design_.paths.clear();
    KP_PrintPositionLine(4);
    // With no current process the line ignores the clock values from SetUp. It prints the lowest
    // 64-bit number plus one as the time, iteration 0, and "Region" in place of "Instance". The
    // argument of KP_PrintPositionLine comes back as the level of the entry.
    engine.process.current = 0xFFFFFFFFu;
    KP_PrintPositionLine(6);
    auto e = j.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].text, "Time: 1500  ps,  Iteration: 3,  Instance: \\.");
    EXPECT_EQ(e[0].level, 4);
    EXPECT_EQ(e[1].text, "Time: -9223372036854775807  ps,  Iteration: 0,  Region: \\.");
    EXPECT_EQ(e[1].level, 6);
    EXPECT_EQ(FormatTimeWithUnit(1500), "1500  ps");
}
