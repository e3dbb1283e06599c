// The dialogs driven through their controls: texts typed, OK and Cancel,
// the messages of refused input, and what OK did to the document.
#include <gtest/gtest.h>

#include <sstream>

#include "fixture.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracecore/formula.h"
#include "tracepad/panes/dialogs.h"
#include "tracepad/panes/fill.h"
#include "tracepad/wvscript.h"

using namespace tpad;
namespace pw = plat::win;

namespace {

// Gives each test its own document, configuration and scratch directory. Input goes through the
// simulated desktop, so a test passes through the same focus, typing and click handling as a user.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({800, 600});
        // Desktop and UiScript are shared by the whole process. Without the reset, queued answers
        // and logged messages of one test would show up in the next.
        pw::UiScript::Instance() = pw::UiScript{};
        lv = panetest::Id(*doc, "top/lv");
        clk = panetest::Id(*doc, "top/clk");
    }
    void TearDown() override { pw::Desktop::Reset(); }

    // Reads a value through the script command, independently of the dialog under test. A failing
    // command is reported but does not stop the test.
    std::string Value(const std::string& name, const std::string& time) {
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(RunWvCommand(*doc, "value " + name + " " + time, out, error)) << error;
        std::string s = out.str();
        // Drops the line end. For empty output size() - 1 wraps around to the largest value, and
        // substr then returns the empty string.
        return s.substr(0, s.size() - 1);
    }
    // Types into a control as the user does: focus, select all, type.
    static void Type(pw::Dialog& d, uint32_t id, const std::string& text) {
        pw::Desktop& desk = pw::TheDesktop();
        desk.SetFocus(desk.GetDlgItem(d.GetSafeHwnd(), id));
        // 0 to -1 selects the whole text, so typing replaces what is there instead of adding to
        // it.
        desk.SendMessage(desk.GetDlgItem(d.GetSafeHwnd(), id), pw::EM_SETSEL, 0, -1);
        desk.TypeText(text);
    }
    static void Press(pw::Dialog& d, uint32_t id) {
        pw::Desktop& desk = pw::TheDesktop();
        const pw::HWND h = desk.GetDlgItem(d.GetSafeHwnd(), id);
        const pw::Rect r = desk.GetWindowRect(h);
        // Clicks the middle of the control's screen rectangle, so the control needs a place on the
        // desktop.
        desk.Click(pw::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }

    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the document opens in it and must outlast it.
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;
    int lv = 0, clk = 0;
};

TEST_F(Dialogs, ZoomDropsMinusAndRefusesABackwardRange) {
    ZoomDlg dlg;
    int result = dlg.DoModal(ZoomDlg::Template(), 0, [&](pw::Dialog& d) {
        // The minus sign is dropped while typing, so the field holds 20 ns as the from-time.
        Type(d, 1052, "-20ns");
        EXPECT_EQ(d.GetDlgItemText(1052), "20ns");
        Type(d, 1125, "10ns");
        Press(d, pw::IDOK);
        EXPECT_FALSE(d.Ended()) << "a to-time before the from-time keeps the dialog open";
        // Equal times are accepted, since only a to-time smaller than the from-time is refused.
        // The blank before the unit is allowed as well.
        Type(d, 1125, "20 ns");
        Press(d, pw::IDOK);
    });
    EXPECT_EQ(result, pw::IDOK);
    // Times are in picoseconds, so 20 ns reads as 20000.
    EXPECT_EQ(dlg.from, 20000);
    EXPECT_EQ(dlg.to, 20000);
    ZoomDlg cancelled;
    EXPECT_EQ(cancelled.DoModal(ZoomDlg::Template(), 0, [&](pw::Dialog& d) { Press(d, pw::IDCANCEL); }), pw::IDCANCEL);
}

TEST_F(Dialogs, FillPages) {
    // Spans both signals from 0 to 50 ns. The blocks below share the document, the configuration
    // and the message list, so each builds on the one before it and their order matters.
    const KWVFRect range{{clk, -1, 0, 0, 0}, {lv, -3, 0, 50000, 0}};
    // Value page: a text that is no value of lv is refused with a message.
    {
        KFillDialog dlg(*doc, config, range);
        // The answer must be queued before the dialog runs, because the refused text brings up a
        // message box inside DoModal.
        pw::UiScript::Instance().messageBoxAnswers.push_back(pw::IDOK);
        const int r = dlg.DoModal(KFillDialog::Template(), 0, [&](pw::Dialog& d) {
            Type(d, 1087, "Q");
            Press(d, pw::IDOK);
            EXPECT_FALSE(d.Ended());
            Type(d, 1087, "1");
            Press(d, pw::IDOK);
        });
        EXPECT_EQ(r, pw::IDOK);
        ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
        // The message names top/clk, the first signal of the range.
        EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "Wrong value format for signal: top/clk");
        EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].caption, "Waveform editor");
        EXPECT_EQ(Value("top/lv", "30ns"), "1");
        EXPECT_EQ(Value("top/clk", "5ns"), "1");
        // The fill stops short of its end time: at 50 ns clk reads '0' and not the filled '1'.
        EXPECT_EQ(Value("top/clk", "50ns"), "0");
        // The refused "Q" does not enter the value history.
        EXPECT_EQ(config.GetString(KWVConfig::kValueHistory), "1");
    }
    // Clock page: offset 0, period 10 ns, 50 %, start high over 0..50 ns.
    {
        KFillDialog dlg(*doc, config, range);
        dlg.DoModal(KFillDialog::Template(), 0, [&](pw::Dialog& d) {
            // Switches to the clock page. Only the period is typed; offset, duty and start level
            // keep their defaults.
            Press(d, 1202);
            EXPECT_EQ(static_cast<KFillDialog&>(d).Page(), 1);
            Type(d, 1205, "10ns");
            Press(d, pw::IDOK);
        });
        // The first half of each 10 ns period is high: 0 to 5 ns gives '1' and 5 to 10 ns '0'. 45
        // ns is 5 ns into the fifth period, so it is low.
        for (auto [t, v] : {std::pair{"0ns", "1"}, {"5ns", "0"}, {"10ns", "1"}, {"45ns", "0"}})
            EXPECT_EQ(Value("top/lv", t), v) << t;
        EXPECT_EQ(config.GetInt64(KWVConfig::kFillClockPeriod), 10000);
        // The page is remembered here, and the next dialog opens on it.
        EXPECT_EQ(config.GetInt(KWVConfig::kFillBy), 1);
    }
    // Formula page: errors from the formula check, then a repeated formula.
    {
        KFillDialog dlg(*doc, config, range);
        pw::UiScript::Instance().messageBoxAnswers.push_back(pw::IDOK);
        const int r = dlg.DoModal(KFillDialog::Template(), 0, [&](pw::Dialog& d) {
            EXPECT_EQ(static_cast<KFillDialog&>(d).Page(), 1) << "the page used last";
            Press(d, 1203);
            // The second time holds a capital letter O in place of a zero, so it is not a number.
            Type(d, 1088, "0 0 ns, 1 1O ns");
            Press(d, pw::IDOK);
            EXPECT_FALSE(d.Ended());
            Type(d, 1088, "0 0 ns, 1 10 ns -r 20 ns");
            Press(d, pw::IDOK);
        });
        EXPECT_EQ(r, pw::IDOK);
        // The count is 2 because the box from the value page is still in the list.
        ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 2u);
        // The message counts characters from 1: the bad time starts at index 10, which is
        // character 11. CheckFormula itself reports the index from 0.
        EXPECT_EQ(pw::UiScript::Instance().messageBoxes[1].text,
                  "Error in the formula at character 11: '1O ns' is not a time such as 10 ns.");
        // The pattern repeats every 20 ns. 25 and 45 ns both fall 5 ns into a period and read '0';
        // 35 ns falls 15 ns into one and reads '1'.
        for (auto [t, v] : {std::pair{"5ns", "0"}, {"15ns", "1"}, {"25ns", "0"}, {"35ns", "1"}, {"45ns", "0"}})
            EXPECT_EQ(Value("top/lv", t), v) << t;
        // Newest first, separated by '|'. Unlike the value history, this one keeps the refused
        // formula too.
        EXPECT_EQ(config.GetString(KWVConfig::kFormulaHistory), "0 0 ns, 1 10 ns -r 20 ns|0 0 ns, 1 1O ns");
    }
    // Cancel keeps the clock's inputs and changes nothing.
    {
        const std::string before = Value("top/lv", "5ns");
        KFillDialog dlg(*doc, config, range);
        EXPECT_EQ(dlg.DoModal(KFillDialog::Template(), 0,
                              [&](pw::Dialog& d) {
                                  Press(d, 1202);
                                  Type(d, 1204, "30ns");
                                  Press(d, pw::IDCANCEL);
                              }),
                  pw::IDCANCEL);
        // The offset is stored even though the dialog was cancelled; the signal's values are what
        // must stay the same.
        EXPECT_EQ(config.GetInt64(KWVConfig::kFillClockOffset), 30000);
        EXPECT_EQ(Value("top/lv", "5ns"), before);
    }
}

TEST_F(Dialogs, FormulaCheck) {
    // Code -1 means the formula is accepted. For the others, position is the index from 0 where
    // the fault starts: in "0 0, , 1 5" the missing value is noticed at the second comma, index 5,
    // and in "0 0," at the end of the text, index 4.
    struct Case {
        const char* formula;
        short code;
        short position;
    } cases[] = {
        {"0 0 ns, 1 10 ns -r 20 ns", -1, 0},
        {"1", -1, 0},
        {"'1' 5ns, (0,1) @20 ns", -1, 0},
        {"\\counter\\TYPE\\1", -1, 0},
        {"   ", tracecore::kFormulaEmpty, 0},
        {"0 0, , 1 5", tracecore::kFormulaNoValue, 5},
        {", 1", tracecore::kFormulaNoValue, 0},
        {"0 0,", tracecore::kFormulaNoValue, 4},
        {"0 abc", tracecore::kFormulaBadTime, 2},
        {"'1 5ns", tracecore::kFormulaUnclosed, 0},
        {"0 0 -r 5xs", tracecore::kFormulaNoPeriod, 7},
        {"1 -5 ns", tracecore::kFormulaNegative, 2},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a check that reports an error without setting the position fails
        // here.
        short position = -7;
        EXPECT_EQ(tracecore::CheckFormula(c.formula, &position), c.code) << c.formula;
        // The position is compared for errors alone; an accepted formula makes no promise about
        // it.
        if (c.code >= 0) {
            EXPECT_EQ(position, c.position) << c.formula;
        }
    }
    char small[12];
    tracecore::GetErrorDescription(2, small, int(sizeof small), "0 abc", tracecore::kFormulaBadTime);
    // Eleven characters and the terminating zero fill the 12 bytes.
    EXPECT_EQ(std::string(small), "Error in th") << "the buffer's size bounds the text";
    // What the check accepts the stimulators read, and its expansion.
    auto pairs = ExpandFormula("0 0 ns, 1 10 ns -r 20 ns", 0, 50000);
    // The changes fall at 0, 10, 20, 30 and 40 ns. The one due at 50 ns is left out, as the end
    // time is exclusive.
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[4], (std::pair<int64_t, std::string>{40000, "0"}));
}

TEST_F(Dialogs, GoToTimeIsRelativeWithASign) {
    struct Case {
        const char* text;
        // A sign moves from the current time and no sign means an absolute time. 5000 - 10000
        // would be -5000 and is held at 0. A number without a unit counts as picoseconds, so "3"
        // gives 3.
        int64_t current, want;
    } cases[] = {{"+10ns", 5000, 15000}, {"-10ns", 5000, 0}, {"7 us", 5000, 7000000}, {"3", 100, 3}};
    for (const Case& c : cases) {
        int64_t out = -1;
        EXPECT_TRUE(KGoToTime::Read(c.text, c.current, out)) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
    int64_t time = 5000;
    // The dialog works on the caller's variable: it shows the time at first and holds the result
    // after OK, here 5000 + 10000 = 15000.
    KGoToTime dlg(time);
    EXPECT_EQ(dlg.DoModal(KGoToTime::Template(), 0,
                          [&](pw::Dialog& d) {
                              EXPECT_EQ(d.GetDlgItemText(1038), "5000 ps");
                              Type(d, 1038, "soon");
                              Press(d, pw::IDOK);
                              EXPECT_FALSE(d.Ended());
                              Type(d, 1038, "+10ns");
                              Press(d, pw::IDOK);
                          }),
              pw::IDOK);
    EXPECT_EQ(time, 15000);
}

TEST_F(Dialogs, StretchByHalf) {
    // lv: 'X' from 10 ns, '0' 20, '1' 30, 'Z' 40 ... stretched over 20..60 ns by 50 %.
    KWVFRect range{{lv, -1, 0, 20000, 0}, {lv, -3, 0, 60000, 0}};
    // The dialog changes range itself, which is why it is not const here and its end is checked
    // after OK.
    KStretchDlg dlg(*doc, config, range);
    EXPECT_EQ(dlg.DoModal(KStretchDlg::Template(), 0,
                          [&](pw::Dialog& d) {
                              EXPECT_EQ(d.GetDlgItemText(1069), "200 %");
                              // Zero percent would leave no length, so the preview line is blank
                              // and OK is refused.
                              Type(d, 1069, "0");
                              EXPECT_EQ(d.GetDlgItemText(1106), "");
                              Press(d, pw::IDOK);
                              EXPECT_FALSE(d.Ended());
                              Type(d, 1069, "50");
                              // 40 ns at 50 % become 20 ns, and the start stays fixed at 20 ns.
                              EXPECT_EQ(d.GetDlgItemText(1106), "New range 20 ns, from 20 ns  to 40 ns");
                              Press(d, pw::IDOK);
                          }),
              pw::IDOK);
    EXPECT_EQ(range.bottomRight.time, 40000);
    // Each change moves to half its distance from 20 ns: '1' goes from 30 to 25 ns and 'Z' from 40
    // to 30 ns, so 24 ns still reads '0'.
    EXPECT_EQ(Value("top/lv", "24ns"), "0");
    EXPECT_EQ(Value("top/lv", "25ns"), "1");
    EXPECT_EQ(Value("top/lv", "30ns"), "Z");
    EXPECT_EQ(config.GetInt(KWVConfig::kStretchPercent), 50);
    EXPECT_TRUE(doc->CanUndo());
}

}  // namespace

namespace {

TEST_F(Dialogs, BusRangeRefusesMoreThanTenThousandElements) {
    struct Case {
        const char *left, *right;
        bool accepted;
    };
    // Both ends count: 0 to 9999 is 10000 elements and passes, while 0 to 10000 and -5000 to 5000
    // are 10001 and fail. The direction makes no difference. "x" is refused because it is not a
    // number.
    for (const Case& c : {Case{"0", "9999", true}, Case{"0", "10000", false}, Case{"9999", "0", true},
                          Case{"-5000", "5000", false}, Case{"7", "x", false}}) {
        SCOPED_TRACE(std::string(c.left) + " " + c.right);
        // The check below looks at the last log entry, so a message left by the case before would
        // be mistaken for this one's.
        pw::UiScript::Instance() = pw::UiScript{};
        KRangeDialog dlg;
        const int result = dlg.DoModal(KRangeDialog::Template(), 0, [&](pw::Dialog& d) {
            Type(d, 200, c.left);
            Type(d, 201, c.right);
            Press(d, pw::IDOK);
            EXPECT_EQ(d.Ended(), c.accepted);
            // A refused range leaves the dialog open; Cancel ends it so that DoModal can return.
            if (!d.Ended()) Press(d, pw::IDCANCEL);
        });
        EXPECT_EQ(result, c.accepted ? pw::IDOK : pw::IDCANCEL);
        if (c.accepted) {
            EXPECT_EQ(dlg.left, std::stoi(c.left));
        }
        const auto& log = pw::UiScript::Instance().log;
        // Separates the two reasons for refusal: the width message must appear for a range that is
        // too wide and must not appear for text that is no number.
        const bool wide = !c.accepted && std::string(c.right) != "x";
        EXPECT_EQ(!log.empty() && log.back().find("The maximum bus width is 10000") != std::string::npos, wide);
    }
}

TEST_F(Dialogs, FindValuesAndCommentTexts) {
    int64_t t = 0;
    // lv: 'U' 'X' '0' '1' 'Z' ... every 10 ns.
    EXPECT_TRUE(FindSignalValue(*doc, lv, 0, "z", true, t));
    EXPECT_EQ(t, 40000);
    EXPECT_TRUE(FindSignalValue(*doc, lv, 45000, "0", false, t));
    EXPECT_EQ(t, 20000);
    // 'Z' begins at 40 ns, before the start at 45 ns, and a forward search does not return to it.
    EXPECT_FALSE(FindSignalValue(*doc, lv, 45000, "Z", true, t));
    EXPECT_FALSE(FindSignalValue(*doc, lv, 0, "nothing", true, t));
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(RunWvCommand(*doc, "comment top/clk 30ns Reset Released", out, error)) << error;
    int signal = 0;
    EXPECT_TRUE(FindCommentText(*doc, 0, "reset", true, t, signal));
    EXPECT_EQ(t, 30000);
    EXPECT_EQ(signal, clk);
    // A comment at the start time itself is not found, so repeating a search from the last hit
    // moves on.
    EXPECT_FALSE(FindCommentText(*doc, 30000, "reset", true, t, signal));
    EXPECT_TRUE(FindCommentText(*doc, 40000, "released", false, t, signal));

    // The dialog keeps its state and asks its owner at each Find Next.
    KFindState state;
    bool closed = false;
    std::vector<std::string> asked;
    // The dialog writes into state and closed by reference and reports each search through the
    // callback, which records the settings in force at that moment.
    KFindSigValDlg dlg(state, closed, [&](const KFindState& s) {
        asked.push_back(s.text + (s.findValue ? " value" : " text") + (s.forward ? " fwd" : " back"));
    });
    dlg.DoModal(KFindSigValDlg::Template(), 0, [&](pw::Dialog& d) {
        Type(d, 1152, "1");
        // OK acts as Find Next here and leaves the dialog open. The two presses that follow switch
        // from value to text and from forward to backward, as the second recorded entry shows.
        Press(d, pw::IDOK);
        Press(d, 1061);
        Press(d, 1056);
        Press(d, pw::IDOK);
        EXPECT_FALSE(d.Ended());
        Press(d, pw::IDCANCEL);
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"1 value fwd", "1 text back"}));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(state.findValue);
}

// Two signals of different heights: the height shows empty and, left so,
// changes nothing; bold and a shape apply to both; an analog range outside
// what the type allows is refused with "Bad range".
TEST_F(Dialogs, SignalPropertiesApplyWhatWasChosen) {
    const int n = panetest::Id(*doc, "top/n");
    // Makes clk differ from lv, whose height is 22, so the dialog has no common height to show.
    doc->GetSignal(clk)->height = 30;
    KSignalProperties both(*doc, {clk, lv});
    both.DoModal(KSignalProperties::Template(), 0, [&](pw::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(1013), "clk, lv");
        EXPECT_EQ(d.GetDlgItemText(1020), "");
        EXPECT_EQ(d.GetDlgItemText(1021), "...");
        Press(d, 1048);  // bold
        Press(d, 1035);  // Literal
        Press(d, pw::IDOK);
    });
    EXPECT_EQ(doc->GetSignal(clk)->height, 30);
    EXPECT_EQ(doc->GetSignal(lv)->height, 22);
    EXPECT_TRUE(doc->GetSignal(clk)->display & KSignalRecord::kBold);
    EXPECT_TRUE(doc->GetSignal(lv)->display & KSignalRecord::kBold);
    // Pressing Literal gave both signals shape 2, though nothing was typed for the height.
    EXPECT_EQ(doc->GetSignalShape(clk), 2);
    EXPECT_EQ(doc->GetSignalShape(lv), 2);

    // Empties the log so that the indexes used below count from this dialog's first message.
    pw::UiScript::Instance() = pw::UiScript{};
    KSignalProperties analog(*doc, {n});
    const int result = analog.DoModal(KSignalProperties::Template(), 0, [&](pw::Dialog& d) {
        Type(d, 1020, "60");
        Press(d, pw::IDOK);
        EXPECT_FALSE(d.Ended()) << "a height above 50";
        Type(d, 1020, "40");
        Press(d, 1034);  // Analog
        // Minimum and maximum are both 5, which leaves no range to scale over.
        Type(d, 1117, "5");
        Type(d, 1118, "5");
        Press(d, pw::IDOK);
        EXPECT_FALSE(d.Ended()) << "an empty range";
        Type(d, 1118, "20");
        Press(d, pw::IDOK);
    });
    EXPECT_EQ(result, pw::IDOK);
    // Stops the test before log[1] could be read out of bounds. Entry 0 comes from the refused
    // height of 60 and entry 1 from the refused range.
    ASSERT_GE(pw::UiScript::Instance().log.size(), 2u);
    EXPECT_NE(pw::UiScript::Instance().log[1].find("Maximum range is from"), std::string::npos);
    EXPECT_EQ(doc->GetSignal(n)->height, 40);
    EXPECT_EQ(doc->GetSignal(n)->analogMin, 5);
    EXPECT_EQ(doc->GetSignal(n)->analogMax, 20);
}

}  // namespace
