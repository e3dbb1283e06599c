// The clock editor: the period x frequency rule, invalid values, the level
// buttons and the dragged handle, driven through its window.
#include "clocks/clocks.h"

#include "platform_window/syscolors.h"
#include "tracecore/unittext.h"

#include <gtest/gtest.h>

namespace clocks {
namespace {

// Drives a live clock control on a 500 by 300 desktop and checks the numbers it reports, the texts
// in its fields and the pixels it paints. Fixture tests start from a fresh desktop, host window
// and control, act through setters, typed text, mouse or automation, and read the result back from
// the getters and window texts. The remaining tests need no fixture: they cover the bare text
// conversion.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({500, 300});
        host.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, plat::draw::Rect(0, 0, 500, 300), 0, 0);
        plat::draw::Font f;
        f.faceName = "MS Sans Serif";
        f.height = -11;
        host.SetFont(f, false);
        ctl = new CClocksCtrl;
        // ctl is set before this assertion because gtest runs TearDown even after a fatal failure
        // in SetUp, and TearDown calls Release on it.
        ASSERT_TRUE(ctl->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 10, 410, 190)));
        D().PumpMessages();
    }
    void TearDown() override { ctl->Release(); }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    // The selection 0 to -1 covers the whole text, so the typed text replaces it. Nothing is
    // confirmed afterwards with Enter or a change of focus, so tests that read a value next rely
    // on the control following the field as it is typed.
    void Type(pw::Edit& field, const std::string& text) {
        field.SetFocus();
        field.SetSel(0, -1);
        D().TypeText(text);
    }
    plat::draw::Point ScreenOf(plat::draw::Point client) { return D().ToScreen(ctl->GetSafeHwnd(), client); }
    pw::Wnd host;
    CClocksCtrl* ctl = nullptr;
};

TEST_F(ClockTest, ANewControl) {
    EXPECT_EQ(ctl->GetOffset(), 0);
    EXPECT_EQ(ctl->GetPeriod(), 100000);
    EXPECT_EQ(ctl->GetFrequency(), 10) << "filled from the period at creation";
    EXPECT_EQ(ctl->GetFillingWith1(), 50);
    EXPECT_FALSE(ctl->GetHighStartValue());
    EXPECT_FALSE(ctl->IsModified());
    const KClocksPanel& p = ctl->Panel();
    EXPECT_EQ(p.period_.GetWindowText(), "100 ns");
    EXPECT_EQ(p.frequency_.GetWindowText(), "10 MHz");
    EXPECT_EQ(p.offset_.GetWindowText(), "0 ps");
    // The "0" button shows the current level in grey, "1" is white.
    const plat::draw::Bitmap zero = D().Snapshot(p.zero_.GetSafeHwnd());
    const plat::draw::Bitmap one = D().Snapshot(p.one_.GetSafeHwnd());
    EXPECT_EQ(zero.GetPixel(2, 2), plat::draw::RGB(192, 192, 192));
    EXPECT_EQ(one.GetPixel(2, 2), plat::draw::RGB(255, 255, 255));
    // The waveform starts low: the period line runs at the low level.
    const ClockLayout& l = ctl->Layout();
    const plat::draw::Bitmap pic = D().Snapshot(ctl->GetSafeHwnd(), true);
    // Three pixels into the period segment: the dark line is found at Yb, the low level, and the
    // background at Y0, the high level.
    EXPECT_EQ(pic.GetPixel(l.Xp() + 3, l.Yb()), plat::draw::RGB(48, 48, 48));
    EXPECT_EQ(pic.GetPixel(l.Xp() + 3, l.Y0), plat::draw::RGB(255, 255, 255));
    EXPECT_EQ(pic.GetPixel(l.X0 + 3, l.Yb()), plat::draw::RGB(255, 255, 255)) << "offset 0 draws no offset segment";
}

struct RuleCase {
    const char* frequencyText;
    // In picoseconds, while frequencies are in MHz: 100000 is shown as 100 ns and 10 as 10 MHz,
    // and their product is the million of the rule.
    double period;
};

TEST_F(ClockTest, PeriodTimesFrequencyIsAMillion) {
    // A bare number counts as MHz, so "7" gives 1000000 / 7 = 142857.14, stored as 142857. Units
    // are scaled first: 4 GHz is 4000 MHz and gives 250, 250 kHz is 0.25 MHz and gives 4000000.
    const RuleCase cases[] = {
        {"3", 333333},  // 333333.33 taken down
        {"6", 166667},  // 166666.67 taken up
        {"1", 1000000}, {"0.5 MHz", 2000000}, {"7", 142857}, {"4 GHz", 250}, {"250 kHz", 4000000}, {"1.5", 666667},
    };
    for (const RuleCase& c : cases) {
        Type(ctl->Panel().frequency_, c.frequencyText);
        EXPECT_EQ(ctl->GetPeriod(), c.period) << c.frequencyText;
    }
    // And the other way: typing a period sets the frequency exactly.
    struct P {
        const char* text;
        double frequency;
    } periods[] = {{"100 ns", 10}, {"1 us", 1}, {"250 ps", 4000}, {"3 ns", 1e6 / 3000}};
    // The frequency is not rounded the way the period is: 3 ns is 3000 ps and must give 1e6 /
    // 3000, about 333.33 MHz.
    for (const P& c : periods) {
        Type(ctl->Panel().period_, c.text);
        EXPECT_DOUBLE_EQ(ctl->GetFrequency(), c.frequency) << c.text;
        // The expected text comes from the same formatter, so this checks that the field follows
        // the value; the format itself is checked in UnitTexts.
        EXPECT_EQ(ctl->Panel().frequency_.GetWindowText(),
                  tracecore::GetShiftedString(c.frequency, 1, tracecore::GetBestUnit(c.frequency, false), false));
    }
}

TEST_F(ClockTest, InvalidValuesShowQuestionMarks) {
    ctl->SetPeriod(0.5);
    // -1 is what the getters report for an invalid value, and an invalid period takes the
    // frequency with it.
    EXPECT_EQ(ctl->GetPeriod(), -1);
    EXPECT_EQ(ctl->GetFrequency(), -1);
    EXPECT_EQ(ctl->Panel().period_.GetWindowText(), "????");
    // Here text and value differ on purpose: the getter says -1 while the field still reads 10
    // MHz.
    EXPECT_EQ(ctl->Panel().frequency_.GetWindowText(), "10 MHz") << "the frequency field keeps its text";
    ctl->SetOffset(-1);
    EXPECT_EQ(ctl->GetOffset(), -1);
    EXPECT_EQ(ctl->Panel().offset_.GetWindowText(), "????");
    EXPECT_TRUE(ctl->IsModified());
    // A frequency the reader refuses: the period becomes invalid; correcting
    // it brings the period back.
    ctl->SetPeriod(100000);
    Type(ctl->Panel().frequency_, "fast");
    EXPECT_EQ(ctl->GetPeriod(), -1);
    EXPECT_EQ(ctl->Panel().period_.GetWindowText(), "????");
    EXPECT_EQ(ctl->Panel().frequency_.GetWindowText(), "fast") << "the typed text stays";
    Type(ctl->Panel().frequency_, "20 MHz");
    // 1000000 / 20 MHz = 50000 ps, so one good entry is enough to leave the invalid state.
    EXPECT_EQ(ctl->GetPeriod(), 50000);
    EXPECT_EQ(ctl->Panel().period_.GetWindowText(), "50 ns");
    ctl->SetFrequency(0);
    EXPECT_EQ(ctl->GetFrequency(), -1);
    EXPECT_EQ(ctl->GetPeriod(), -1);
    EXPECT_EQ(ctl->Panel().frequency_.GetWindowText(), "????");
}

TEST_F(ClockTest, LevelButtons) {
    const KClocksPanel& p = ctl->Panel();
    // Click takes screen coordinates, so the point inside the button is converted first.
    D().Click(D().ToScreen(p.one_.GetSafeHwnd(), plat::draw::Point(3, 3)));
    EXPECT_TRUE(ctl->GetHighStartValue());
    EXPECT_TRUE(ctl->IsModified());
    // The flag is cleared so that the second click can show that it leaves it alone.
    ctl->SetModifiedFlag(false);
    D().Click(D().ToScreen(p.one_.GetSafeHwnd(), plat::draw::Point(3, 3)));
    EXPECT_FALSE(ctl->IsModified()) << "the same level again changes nothing";
    D().PumpMessages();
    const ClockLayout& l = ctl->Layout();
    const plat::draw::Bitmap pic = D().Snapshot(ctl->GetSafeHwnd(), true);
    EXPECT_EQ(pic.GetPixel(l.Xp() + 3, l.Y0), plat::draw::RGB(48, 48, 48)) << "high start";
    EXPECT_EQ(D().Snapshot(p.one_.GetSafeHwnd()).GetPixel(2, 2), plat::draw::RGB(192, 192, 192));
}

TEST_F(ClockTest, DraggingTheHandleStopsAt1And99) {
    const plat::draw::Rect h = ctl->HandleRect();
    const plat::draw::Point start((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    D().MouseDown(ScreenOf(start));
    EXPECT_EQ(D().GetCapture(), ctl->GetSafeHwnd());
    EXPECT_EQ(D().GetClassCursor(ctl->GetSafeHwnd()), uint32_t(pw::IDC_SIZEWE));
    // The control is 400 pixels wide, so the later moves lie beyond its right edge and reach it
    // only through the mouse capture. The way back likewise ends left of the control, at x = -45.
    for (int x = start.x; x < 480; x += 7) D().MouseMove(ScreenOf(plat::draw::Point(x, start.y)));
    EXPECT_EQ(ctl->GetFillingWith1(), 99);
    for (int x = 480; x > -50; x -= 7) D().MouseMove(ScreenOf(plat::draw::Point(x, start.y)));
    EXPECT_EQ(ctl->GetFillingWith1(), 1);
    D().MouseUp(ScreenOf(plat::draw::Point(0, start.y)));
    EXPECT_EQ(D().GetCapture(), 0u);
    EXPECT_FALSE(ctl->IsModified()) << "dragging does not mark the control modified";
    // Stored as given through automation, then brought back by dragging.
    com::VARIANT v = com::VariantFromI2(150);
    // The property put stores 150 as it is; the limits of 1 and 99 belong to dragging alone.
    ASSERT_EQ(com::InvokeByName(ctl, "FillingWith1", com::DISPATCH_PROPERTYPUT, {v}, nullptr), S_OK);
    EXPECT_EQ(ctl->GetFillingWith1(), 150);
    v = com::VariantFromI2(101);  // past the period's end, the handle still inside the control
    com::InvokeByName(ctl, "FillingWith1", com::DISPATCH_PROPERTYPUT, {v}, nullptr);
    const plat::draw::Rect h2 = ctl->HandleRect();
    const plat::draw::Point at((h2.left + h2.right) / 2, (h2.top + h2.bottom) / 2);
    ASSERT_TRUE(ctl->GetClientRect().Contains(at));
    // Makes sure the handle really starts right of the period's end, otherwise the drag below
    // would prove nothing.
    EXPECT_GT(at.x, ctl->Layout().Xe());
    D().MouseDown(ScreenOf(at));
    D().MouseMove(ScreenOf(plat::draw::Point(at.x - 20, at.y)));
    // Only the range is checked, because the exact percentage after 20 pixels depends on the
    // layout.
    EXPECT_GE(ctl->GetFillingWith1(), 1);
    EXPECT_LE(ctl->GetFillingWith1(), 99) << "dragging brings it back into 1 to 99";
    D().MouseUp(ScreenOf(at));
}

TEST_F(ClockTest, RegisteredAndCreatedByClassIdentifier) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    plat::GUID clsid;
    ASSERT_EQ(com::CLSIDFromProgID("CLOCKS.ClocksCtrl.1", &clsid), S_OK);
    com::IClassFactory* f = nullptr;
    // Follows the usual COM route from program name to class identifier to factory to object. The
    // factory can be released as soon as the object exists, since the object holds its own
    // reference count.
    ASSERT_EQ(DllGetClassObject(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    com::IDispatch* d = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, com::IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    f->Release();
    com::VARIANT r;
    ASSERT_EQ(com::InvokeByName(d, "Period", com::DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.dblVal, 100000);
    com::VARIANT nope = com::VariantFromR8(-5);
    // An invalid offset is no automation error: the put returns S_OK and the value reads back as
    // -1.
    ASSERT_EQ(com::InvokeByName(d, "Offset", com::DISPATCH_PROPERTYPUT, {nope}, nullptr), S_OK);
    ASSERT_EQ(com::InvokeByName(d, "Offset", com::DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.dblVal, -1);
    d->Release();
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

// The last argument chooses the units: true for times with ps as base, false for frequencies with
// MHz as base. Thus 333.333 ns reads as 333333, a bare 12 stays 12, and 2 kHz becomes 0.002.
TEST(UnitTexts, ReadAndWrite) {
    double v = 0, s = 0;
    int unit = 0, flag = 0;
    EXPECT_TRUE(tracecore::StringToVal("333.333 ns", v, s, unit, flag, true));
    EXPECT_EQ(v, 333333);
    EXPECT_EQ(unit, 2);
    EXPECT_TRUE(tracecore::StringToVal("12", v, s, unit, flag, true));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(tracecore::StringToVal("2 kHz", v, s, unit, flag, false));
    EXPECT_EQ(v, 0.002);
    EXPECT_FALSE(tracecore::StringToVal("12 parsecs", v, s, unit, flag, true));
    // A refused unit is reported both by the false result and by unit -1.
    EXPECT_EQ(unit, -1);
    EXPECT_FALSE(tracecore::StringToVal("", v, s, unit, flag, true));
    // Unit 2 was ns above and 3 is us: 1234567 ps is written as 1.234567 us.
    EXPECT_EQ(tracecore::GetBestUnit(1234567, true), 3);
    EXPECT_EQ(tracecore::GetShiftedString(1234567, 1, 3, true), "1.234567 us");
    EXPECT_EQ(tracecore::GetShiftedString(0, 1, tracecore::GetBestUnit(0, true), true), "0 ps");
}

}  // namespace
}  // namespace clocks
