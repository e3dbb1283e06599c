// The run controls: step-time texts, the shared RunFor text, persistence,
// the status display, and the controls found by ProgID and called by name.
#include "runpanel/runpanel.h"

#include "platform_window/syscolors.h"
#include "ukit40_ui/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace runpanel {
namespace {

// These tests check the run controls from three sides: StepTimeText through a table of inputs and
// expected neighbours, the controls inside a simulated desktop driven by clicks and typing, and
// the same controls reached through registration, class factory and calls by name. The ControlTest
// fixture resets the desktop and the shared state before each test, so a RunFor text left by one
// test cannot reach the next. Controls are made with new and given up with Release, and two tests
// check that the last release leaves nothing alive.
struct StepCase {
    const char* text;
    const char* up;
    const char* down;
};

TEST(StepTimeText, Table) {
    // In these rows the step is the largest power of ten that divides the number: 150 moves by 10,
    // 300 by 100, 99 by 1. Going down from 10, 100 or 1000 uses a tenth of that step, so 100 gives
    // 90, while 1 stays at 1. Text that does not begin with a digit counts as 0 and is kept whole
    // behind the new number, which is why " 5 ns" becomes "1 5 ns".
    const StepCase cases[] = {
        {"100 ns", "200 ns", "90 ns"},
        {"150 ps", "160 ps", "140 ps"},
        {"9 us", "10 us", "8 us"},
        {"10 us", "20 us", "9 us"},
        {"0 ns", "1 ns", "0 ns"},
        {"1 ms", "2 ms", "1 ms"},
        {"99 ns", "100 ns", "98 ns"},
        {"007 ns", "8 ns", "6 ns"},
        {"ns", "1ns", "0ns"},
        {" 5 ns", "1 5 ns", "0 5 ns"},
        {"", "1", "0"},
        {"1000", "2000", "900"},
        {"300", "400", "200"},
        // Beyond the 64-bit range the text stays.
        {"99999999999999999999 fs", "99999999999999999999 fs", "99999999999999999999 fs"},
        {"9223372036854775807", "9223372036854775807", "9223372036854775806"},
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(StepTimeText(c.text, true), c.up) << '"' << c.text << "\" up";
        EXPECT_EQ(StepTimeText(c.text, false), c.down) << '"' << c.text << "\" down";
    }
}

class ControlTest : public ::testing::Test {
protected:
    // The desktop is reset before the host window is created, because the window has to live on
    // the new desktop. The host covers all 400 by 300 pixels, so every control rectangle used
    // below fits inside it.
    void SetUp() override {
        pw::Desktop::Reset({400, 300});
        ResetSharedState();
        host.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, plat::draw::Rect(0, 0, 400, 300), 0, 0);
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    pw::Wnd host;
};

TEST_F(ControlTest, RunForTextIsSharedByEveryRunFor) {
    auto* a = new CRunForCtrl;
    auto* b = new CRunForCtrl;
    a->ResetState();
    b->ResetState();
    ASSERT_TRUE(a->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 10, 100, 34)));
    ASSERT_TRUE(b->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 50, 100, 74)));
    EXPECT_EQ(LiveRunForCount(), 2u);
    pw::Edit* ea = a->Dialog().EditField();
    ASSERT_NE(ea, nullptr);
    // The click gives the edit the keyboard focus, so the text typed next lands in control a
    // alone; whatever b shows afterwards came through the shared text.
    D().Click(D().ToScreen(ea->GetSafeHwnd(), plat::draw::Point(3, 3)));
    D().TypeText("250 ns");
    EXPECT_EQ(b->Dialog().EditField()->GetWindowText(), "250 ns");
    EXPECT_EQ(b->GetData(), "250 ns");
    EXPECT_EQ(SharedRunForText(), "250 ns");
    EXPECT_FALSE(a->IsModified()) << "typing does not mark the control modified";
    // The spin steps the text; the other control follows.
    const pw::HWND spin = D().GetDlgItem(a->Dialog().GetSafeHwnd(), 203);
    // A click near the top of the spin steps up. 250 is divisible by 10 but not by 100, so the
    // step is 10 and the result 260.
    D().Click(D().ToScreen(spin, plat::draw::Point(3, 2)));
    EXPECT_EQ(ea->GetWindowText(), "260 ns");
    EXPECT_EQ(b->GetData(), "260 ns");
    // A new RunFor starts with the shared text.
    auto* c = new CRunForCtrl;
    c->ResetState();
    EXPECT_EQ(c->RunForValue(), "260 ns");
    // Setting the property changes neither the edit nor GetData.
    com::VARIANT v = com::VariantFromString("5 us");
    ASSERT_EQ(com::InvokeByName(a, "RunForValue", com::DISPATCH_PROPERTYPUT, {v}, nullptr), S_OK);
    com::VariantClear(&v);
    EXPECT_EQ(a->RunForValue(), "5 us");
    // Unlike typing, a property put does mark the control modified.
    EXPECT_TRUE(a->IsModified());
    EXPECT_EQ(a->GetData(), "260 ns");
    // Enable and OnNotify do nothing.
    com::VARIANT t = com::VariantFromBool(false);
    // The call still reports S_OK, so a script that uses Enable sees success although the edit
    // stays enabled.
    EXPECT_EQ(com::InvokeByName(a, "Enable", com::DISPATCH_METHOD, {t}, nullptr), S_OK);
    EXPECT_TRUE(ea->IsWindowEnabled());
    // The stock Enabled property does.
    EXPECT_EQ(com::InvokeByName(a, "Enabled", com::DISPATCH_PROPERTYPUT, {t}, nullptr), S_OK);
    EXPECT_FALSE(a->Dialog().IsWindowEnabled());
    c->Release();
    b->Release();
    a->Release();
    EXPECT_EQ(LiveRunForCount(), 0u);
}

TEST_F(ControlTest, LoadingAnEmptyValueMakesTheDefaultShared) {
    auto* a = new CRunForCtrl;
    a->ResetState();
    // This makes "1 us" the shared text, so the load below has something to override.
    a->SetFromEdit("1 us");
    auto* b = new CRunForCtrl;
    pw::PropertyBag saved;
    saved.values["RunForValue"] = "";
    b->Load(saved);
    EXPECT_EQ(b->RunForValue(), "100 ns");
    EXPECT_EQ(SharedRunForText(), "100 ns") << "the loaded default wins over the shared text";
    // Once the default has been taken as the shared text, none may be left waiting for a later
    // control.
    EXPECT_FALSE(PendingDefault());
    pw::PropertyBag out;
    b->Save(&out);
    // Saving writes the default that replaced the empty value, not the empty string that was
    // loaded.
    EXPECT_EQ(out.values["RunForValue"], "100 ns");
    b->Release();
    a->Release();
}

TEST_F(ControlTest, RunToKeepsItsOwnText) {
    auto* a = new CRunToCtrl;
    auto* b = new CRunToCtrl;
    a->ResetState();
    b->ResetState();
    a->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 10, 100, 34));
    b->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 50, 100, 74));
    a->Dialog().EditField()->SetFocus();
    D().TypeText("7 ms");
    EXPECT_EQ(a->GetData(), "7 ms");
    EXPECT_EQ(b->GetData(), "");
    pw::PropertyBag bag;
    a->Save(&bag);
    EXPECT_EQ(bag.values["RunToValue"], "7 ms");
    // Control b already has its window here, so Load must refresh the live edit as well as the
    // stored value.
    b->Load(bag);
    EXPECT_EQ(b->Dialog().EditField()->GetWindowText(), "7 ms");
    a->Release();
    b->Release();
}

TEST_F(ControlTest, StatusCentresItsText) {
    auto* s = new CStatusCtrl;
    ASSERT_TRUE(s->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(10, 10, 210, 30)));
    CStatusDisplay& d = s->Display();
    const int cells = d.CellCount();
    // "No simulation" has 13 characters; with no more cells than that there would be no padding to
    // check.
    ASSERT_GT(cells, 13);
    const std::string first = d.GetWindowText();
    EXPECT_EQ(first.substr(first.find_first_not_of(' ')), "No simulation");
    // Only leading spaces are added, so the length beyond 13 is the padding itself: 41 cells would
    // give (41 - 13) / 2 = 14 spaces.
    EXPECT_EQ(first.size() - 13, size_t((cells - 13) / 2));
    com::VARIANT v = com::VariantFromString("  Running  ");
    ASSERT_EQ(com::InvokeByName(s, "SetDisplay", com::DISPATCH_METHOD, {v}, nullptr), S_OK);
    com::VariantClear(&v);
    // The blanks around the word are trimmed before centring, so 7 characters count and not 11.
    EXPECT_EQ(d.GetWindowText(), std::string(size_t((cells - 7) / 2), ' ') + "Running");
    s->SetDisplay("");
    EXPECT_EQ(d.GetWindowText(), std::string(size_t((cells - 7) / 2), ' ') + "Running") << "empty changes nothing";
    // The display's picture: the window colour behind centred text.
    pw::Desktop::Default().PumpMessages();
    // The messages are pumped first so that pending painting is done before the picture is taken.
    const plat::draw::Bitmap pic = pw::Desktop::Default().Snapshot(d.GetSafeHwnd(), true);
    EXPECT_EQ(pic.GetPixel(2, 2), pw::GetSysColor(pw::COLOR_WINDOW));
    bool ink = false;
    // One pixel of pure black in the middle third is enough; the exact glyph shapes are not
    // checked.
    for (int x = pic.Width() / 3; x < pic.Width() * 2 / 3; ++x)
        for (int y = 0; y < pic.Height(); ++y)
            if (pic.GetPixel(x, y) == plat::draw::RGB(0, 0, 0)) ink = true;
    EXPECT_TRUE(ink) << "text in the middle third";
    const std::string longText(size_t(cells + 5), 'x');
    s->SetDisplay(longText);
    EXPECT_EQ(d.GetWindowText(), longText) << "too long: no spaces";
    s->Release();
}

TEST_F(ControlTest, FoundByProgIdAndCalledByName) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    plat::GUID clsid;
    ASSERT_EQ(com::CLSIDFromProgID("RUNPANELNEW.RUNFOR", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_RunFor);
    std::string progId;
    ASSERT_EQ(com::ProgIDFromCLSID(CLSID_Status, &progId), S_OK);
    EXPECT_EQ(progId, "RUNPANELNEW.STATUS");
    com::IClassFactory* f = nullptr;
    ASSERT_EQ(DllGetClassObject(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    com::IDispatch* ctl = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, com::IID_IDispatch, reinterpret_cast<void**>(&ctl)), S_OK);
    // The factory can go before the control does, since the new object holds its own reference.
    f->Release();
    // The cast reaches the members that IDispatch does not offer. It adds no reference, so the one
    // Release through ctl ends the object.
    auto* runFor = dynamic_cast<CRunForCtrl*>(ctl);
    ASSERT_NE(runFor, nullptr);
    runFor->ResetState();
    runFor->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(0, 0, 90, 24));
    runFor->Dialog().EditField()->SetWindowText("42 us");
    com::VARIANT r;
    ASSERT_EQ(com::InvokeByName(ctl, "GetData", com::DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(com::VariantToString(r), "42 us");
    com::VariantClear(&r);
    EXPECT_EQ(com::InvokeByName(ctl, "NoSuchMember", com::DISPATCH_METHOD, {}, &r), com::DISP_E_UNKNOWNNAME);
    // A living control must hold the library in memory: the answer is S_FALSE until the release
    // below and S_OK right after it.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ctl->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_NE(com::CLSIDFromProgID("RUNPANELNEW.RUNFOR", &clsid), S_OK);
    EXPECT_EQ(DllGetClassObject(plat::GUID{}, com::IID_IClassFactory, reinterpret_cast<void**>(&f)),
              com::CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ControlTest, LargeFontsPickTheOtherTemplates) {
    EXPECT_EQ(ukit::UkitDesktopLargeFonts(), 0);
    // The resolution is changed before the control is created, because the template is chosen
    // while its dialog is being made.
    D().SetDpi(120);
    EXPECT_EQ(ukit::UkitDesktopLargeFonts(), 1);
    auto* a = new CRunForCtrl;
    a->ResetState();
    a->CreateControlWindow(host.GetSafeHwnd(), plat::draw::Rect(0, 0, 90, 24));
    const plat::draw::Size base = a->Dialog().BaseUnits();
    // Vertical dialog units are eighths of the base height: a base of 20 would give 12 * 20 / 8 =
    // 30 pixels, whatever height the control was asked for.
    EXPECT_EQ(a->Dialog().GetClientRect().Height(), 12 * base.cy / 8) << "template 202 is 12 units high";
    a->Release();
}

}  // namespace
}  // namespace runpanel
