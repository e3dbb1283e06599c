/*
 * Describes the editor's dialogs in code and carries what the user types into the document, the
 * settings or fields for the caller. The control numbers in a Template method tie it to the
 * methods that fill, watch and read those controls, so a number changed in one place has to change
 * in all. OnOK checks the input first and in general leaves the dialog open when it is refused.
 * Fill, stretch and signal properties then change the document themselves, while zoom, go to time
 * and bus range just leave their result in members. KDialogSlot keeps one shown dialog at a time
 * and delays the deletion of replaced ones.
 */
#include "tracepad/panes/dialogs.h"

#include <algorithm>
#include <initializer_list>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "platform_window/uiscript.h"
#include "tracepad/items.h"
#include "tracepad/panes/fill.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"

namespace tpad {

namespace pw = plat::win;

namespace {

constexpr uint32_t kEdit = pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::WS_BORDER | pw::ES_AUTOHSCROLL;
constexpr uint32_t kButton = pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP;
constexpr uint32_t kRadio = kButton | pw::BS_AUTORADIOBUTTON;
constexpr uint32_t kCheck = kButton | pw::BS_AUTOCHECKBOX;
constexpr uint32_t kLabel = pw::WS_CHILD | pw::WS_VISIBLE;
constexpr uint32_t MB_ICONSTOP = 0x10, MB_ICONEXCLAMATION = 0x30;
constexpr const char* kCaption = "Waveform editor";

// The rectangle gives two corners, not a width and height: the OK button of Zoom at 125, 7, 175,
// 21 is 50 wide and 14 high, in dialog units. Controls that the code never looks up share the
// number 0xFFFF.
pw::DialogItem Item(const char* cls, const char* text, uint32_t id, pw::Rect dlu, uint32_t style) {
    return pw::DialogItem{cls, text, id, dlu, style, 0};
}

pw::DialogTemplate Make(const char* caption, pw::Rect dlu, std::vector<pw::DialogItem> items) {
    pw::DialogTemplate t;
    t.caption = caption;
    t.dlu = dlu;
    t.items = std::move(items);
    return t;
}

// Reads a time as the editor writes it; false when it does not read.
bool ReadTime(const std::string& text, int64_t& out, char* sign = nullptr, int64_t* factor = nullptr,
              int* unitOut = nullptr) {
    int64_t f = 1;
    int unit = 1;
    char s = 0;
    // The optional results are written only when the text reads. The time itself goes straight to
    // ParseTime, so callers use it only after a true result.
    if (!ParseTime(text, out, f, unit, s, 1)) return false;
    if (sign) *sign = s;
    if (factor) *factor = f;
    if (unitOut) *unitOut = unit;
    return true;
}

// Texts made here fill edit boxes whose content goes back through ReadTime on OK, so both have to
// agree on the notation.
std::string Time(int64_t t) { return FormatTime(t, true, -1, -1); }

}  // namespace

// ---- zoom ----

pw::DialogTemplate ZoomDlg::Template() {
    return Make("Zoom", pw::Rect(0, 0, 183, 55),
                {Item("STATIC", "From:", 0xFFFF, pw::Rect(8, 7, 32, 21), kLabel),
                 Item("EDIT", "", 1052, pw::Rect(38, 7, 117, 21), kEdit),
                 Item("STATIC", "To:", 0xFFFF, pw::Rect(8, 27, 32, 39), kLabel),
                 Item("EDIT", "", 1125, pw::Rect(38, 27, 117, 41), kEdit),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(125, 7, 175, 21), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(125, 27, 175, 41), kButton)});
}

bool ZoomDlg::OnInitDialog() { return true; }

pw::LRESULT ZoomDlg::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_COMMAND && pw::HIWORD(wp) == pw::EN_CHANGE &&
        (pw::LOWORD(wp) == 1052 || pw::LOWORD(wp) == 1125)) {
        // Neither time can be negative: a minus sign is dropped as it comes.
        const uint32_t id = pw::LOWORD(wp);
        // Typing 12-5 leaves 125 in the box. Should setting the text raise another change notice,
        // the second pass finds no minus and does nothing, so this cannot go on forever.
        std::string text = GetDlgItemText(id);
        if (text.find('-') != std::string::npos) {
            text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
            SetDlgItemText(id, text);
        }
        return 0;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

// The members from and to change together, after both texts have been read and put in order, so a
// refused input leaves the old pair intact. Equal times are accepted.
void ZoomDlg::OnOK() {
    int64_t f = 0, t = 0;
    if (!ReadTime(GetDlgItemText(1052), f) || !ReadTime(GetDlgItemText(1125), t)) return;
    if (t < f) return;  // stays open without a message
    from = f;
    to = t;
    EndDialog(pw::IDOK);
}

// ---- fill ----

pw::DialogTemplate KFillDialog::Template() {
    return Make("Fill", pw::Rect(0, 0, 310, 165),
                {Item("BUTTON", "Value", 1201, pw::Rect(6, 7, 60, 19), kRadio | pw::WS_GROUP),
                 Item("BUTTON", "Clock", 1202, pw::Rect(6, 22, 60, 34), kRadio),
                 Item("BUTTON", "Formula", 1203, pw::Rect(6, 37, 60, 49), kRadio),
                 Item("STATIC", "Type value below. This value will be used to fill the selected area.", 1210,
                      pw::Rect(70, 7, 300, 27), kLabel),
                 Item("EDIT", "", 1087, pw::Rect(70, 30, 240, 44), kEdit),
                 Item("STATIC", "Offset:", 1211, pw::Rect(70, 7, 120, 19), kLabel),
                 Item("EDIT", "", 1204, pw::Rect(125, 7, 200, 21), kEdit),
                 Item("STATIC", "Period:", 1212, pw::Rect(70, 25, 120, 37), kLabel),
                 Item("EDIT", "", 1205, pw::Rect(125, 25, 200, 39), kEdit),
                 Item("STATIC", "Filling (%):", 1213, pw::Rect(70, 43, 120, 55), kLabel),
                 Item("EDIT", "", 1206, pw::Rect(125, 43, 200, 57), kEdit),
                 Item("BUTTON", "Start high", 1207, pw::Rect(125, 61, 200, 73), kCheck),
                 Item("STATIC", "Type &formula here:", 1214, pw::Rect(70, 7, 200, 19), kLabel),
                 Item("EDIT", "", 1088, pw::Rect(70, 22, 300, 36), kEdit),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(190, 145, 240, 159), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(250, 145, 300, 159), kButton)});
}

// Fills the controls of all three pages, hidden ones included, because StoreClock reads the clock
// boxes whichever page is showing. Each history offers its first entry; with an empty history the
// box stays blank.
bool KFillDialog::OnInitDialog() {
    const std::vector<std::string> values = SplitHistory(config_.GetString(KWVConfig::kValueHistory));
    if (!values.empty()) SetDlgItemText(1087, values.front());
    const std::vector<std::string> formulas = SplitHistory(config_.GetString(KWVConfig::kFormulaHistory));
    if (!formulas.empty()) SetDlgItemText(1088, formulas.front());
    SetDlgItemText(1204, Time(config_.GetInt64(KWVConfig::kFillClockOffset)));
    SetDlgItemText(1205, Time(config_.GetInt64(KWVConfig::kFillClockPeriod)));
    SetDlgItemText(1206, std::to_string(config_.GetInt(KWVConfig::kFillClockFilling)));
    if (auto* b = dynamic_cast<pw::Button*>(GetDesktop().FromHandle(GetDesktop().GetDlgItem(hwnd_, 1207))))
        b->SetCheck(config_.GetBool(KWVConfig::kFillClockStartHigh) ? 1 : 0);
    int page = config_.GetInt(KWVConfig::kFillBy);
    // A stored page outside 0 to 2 falls back to the value page, which also keeps ShowPage from
    // matching no page at all.
    ShowPage(page < 0 || page > 2 ? 0 : page);
    return true;
}

// The three pages lie on top of each other in the template, so exactly one set of controls may be
// visible. The order of kPages has to follow the radio buttons: page 0 belongs to 1201, page 1 to
// 1202 and page 2 to 1203. The chosen page stays in page_, which decides what OnOK does.
void KFillDialog::ShowPage(int page) {
    page_ = page;
    static const std::vector<uint32_t> kPages[3] = {
        {1210, 1087}, {1211, 1204, 1212, 1205, 1213, 1206, 1207}, {1214, 1088}};
    pw::Desktop& d = GetDesktop();
    for (int p = 0; p < 3; ++p) {
        for (uint32_t id : kPages[p])
            if (pw::HWND h = d.GetDlgItem(hwnd_, id)) d.ShowWindow(h, p == page ? pw::SW_SHOW : pw::SW_HIDE);
        if (auto* b = dynamic_cast<pw::Button*>(d.FromHandle(d.GetDlgItem(hwnd_, uint32_t(1201 + p)))))
            b->SetCheck(p == page ? 1 : 0);
    }
}

pw::LRESULT KFillDialog::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_COMMAND && pw::HIWORD(wp) == pw::BN_CLICKED && pw::LOWORD(wp) >= 1201 &&
        pw::LOWORD(wp) <= 1203) {
        // A click on Clock, number 1202, gives 1202 - 1201 = page 1. ShowPage sets all three radio
        // marks itself, so the message need not go on to the base class.
        ShowPage(int(pw::LOWORD(wp)) - 1201);
        return 0;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

// Each input is stored on its own, so one that does not read keeps its earlier setting without
// holding back the others. For the percentage, stoi throws when the text does not begin with a
// number, and the empty handler then skips the store.
void KFillDialog::StoreClock() {
    int64_t t = 0;
    if (ReadTime(GetDlgItemText(1204), t)) config_.SetInt64(KWVConfig::kFillClockOffset, t);
    if (ReadTime(GetDlgItemText(1205), t)) config_.SetInt64(KWVConfig::kFillClockPeriod, t);
    try {
        config_.SetInt(KWVConfig::kFillClockFilling, std::stoi(GetDlgItemText(1206)));
    } catch (const std::exception&) {
    }
    if (auto* b = dynamic_cast<pw::Button*>(GetDesktop().FromHandle(GetDesktop().GetDlgItem(hwnd_, 1207))))
        config_.SetBool(KWVConfig::kFillClockStartHigh, b->GetCheck() == 1);
}

// The visible page selects one of three ways to fill. A fill that fails returns early with the
// dialog still open, so the page number and the closing at the end are reached after a success
// only.
void KFillDialog::OnOK() {
    std::string error;
    if (page_ == 0) {
        const std::string value = GetDlgItemText(1087);
        if (value.find_first_not_of(" \t") == std::string::npos) {
            EndDialog(pw::IDCANCEL);  // an empty value fills nothing
            return;
        }
        if (!FillValue(doc_, range_, value, error)) {
            pw::MessageBox(hwnd_, error, kCaption, MB_ICONSTOP);
            return;
        }
        // A value enters the history once it has filled the range; one that was refused does not
        // get in.
        std::string history = config_.GetString(KWVConfig::kValueHistory);
        if (AddToHistory(history, value)) config_.SetString(KWVConfig::kValueHistory, history);
    } else if (page_ == 1) {
        KClockFill clock;
        // Stays at -1 when the text is not a number, which the range test below then refuses. Both
        // 0 and 100 are accepted.
        int filling = -1;
        try {
            filling = std::stoi(GetDlgItemText(1206));
        } catch (const std::exception&) {
        }
        if (!ReadTime(GetDlgItemText(1204), clock.offset) || !ReadTime(GetDlgItemText(1205), clock.period) ||
            filling < 0 || filling > 100) {
            // Bad clock input is answered with a beep, noted in the script's log, whereas a failed
            // fill brings a message box with the reason.
            pw::UiScript::Instance().log.push_back("MessageBeep");
            return;
        }
        clock.filling = filling;
        auto* b = dynamic_cast<pw::Button*>(GetDesktop().FromHandle(GetDesktop().GetDlgItem(hwnd_, 1207)));
        clock.startHigh = b && b->GetCheck() == 1;
        if (!FillClock(doc_, range_, clock, error)) {
            pw::MessageBox(hwnd_, error, kCaption, MB_ICONEXCLAMATION);
            return;
        }
        // Reads the boxes again and stores them as the starting values for the next time the
        // dialog opens.
        StoreClock();
    } else {
        const std::string formula = GetDlgItemText(1088);
        // Unlike a value, a formula is kept before it is tried, so one with a mistake can be
        // fetched back from the history and corrected.
        std::string history = config_.GetString(KWVConfig::kFormulaHistory);
        if (AddToHistory(history, formula)) config_.SetString(KWVConfig::kFormulaHistory, history);
        if (!FillFormula(doc_, range_, formula, error)) {
            pw::MessageBox(hwnd_, error, kCaption, MB_ICONEXCLAMATION);
            return;
        }
    }
    config_.SetInt(KWVConfig::kFillBy, page_);
    EndDialog(pw::IDOK);
}

// The page is remembered here as well. An empty value in OnOK ends the dialog with the same result
// code but does not pass through here, so it stores neither the clock nor the page.
void KFillDialog::OnCancel() {
    // The clock's inputs are kept even when the dialog is cancelled.
    StoreClock();
    config_.SetInt(KWVConfig::kFillBy, page_);
    EndDialog(pw::IDCANCEL);
}

// ---- go to time ----

pw::DialogTemplate KGoToTime::Template() {
    return Make("Go to Time", pw::Rect(0, 0, 186, 62),
                {Item("EDIT", "", 1038, pw::Rect(7, 7, 110, 21), kEdit),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(129, 7, 179, 21), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(129, 24, 179, 38), kButton),
                 Item("STATIC",
                      "Enter + and - to move relative to the current location. For example: +10ns will move 10 ns "
                      "forward.",
                      0xFFFF, pw::Rect(7, 28, 120, 56), kLabel)});
}

bool KGoToTime::OnInitDialog() {
    // A time of -1 is shown as 0 and also replaced by 0, so that a relative entry then counts from
    // the start of the waveform.
    if (time_ == -1) time_ = 0;
    SetDlgItemText(1038, Time(time_));
    return true;
}

// A text without a sign is a position of its own; with a sign it is a distance from current. From
// 100, a distance of 30 leads to 130 or 70, and minus 300 stops at 0. When the text does not read,
// out is left alone.
bool KGoToTime::Read(const std::string& text, int64_t current, int64_t& out) {
    int64_t t = 0;
    char sign = 0;
    if (!ReadTime(text, t, &sign)) return false;
    if (sign != '+' && sign != '-') {
        out = t;
        return true;
    }
    // The direction is taken from the sign character alone, so the distance is made positive
    // whether or not the parsed time already carries the minus.
    const int64_t delta = t < 0 ? -t : t;
    out = sign == '-' ? std::max<int64_t>(current - delta, 0) : current + delta;
    return true;
}

// time_ is both the place that relative entries start from and the result, so it is changed only
// after the text has been read.
void KGoToTime::OnOK() {
    int64_t t = 0;
    if (!Read(GetDlgItemText(1038), time_, t)) {
        pw::UiScript::Instance().log.push_back("MessageBeep");
        return;
    }
    time_ = t;
    EndDialog(pw::IDOK);
}

// ---- stretch ----

pw::DialogTemplate KStretchDlg::Template() {
    return Make("Stretch", pw::Rect(0, 0, 220, 80),
                {Item("STATIC", "", 1105, pw::Rect(7, 7, 213, 17), kLabel),
                 Item("STATIC", "", 1106, pw::Rect(7, 20, 213, 30), kLabel),
                 Item("STATIC", "Scale", 0xFFFF, pw::Rect(7, 37, 40, 49), kLabel),
                 Item("EDIT", "", 1069, pw::Rect(45, 35, 110, 49), kEdit),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(110, 60, 160, 74), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(165, 60, 213, 74), kButton)});
}

// The box shows a text such as 200 %, which can be read back because stoi stops at the blank.
// Describe comes second, since it takes the percentage from that box.
bool KStretchDlg::OnInitDialog() {
    SetDlgItemText(1069, fmt::format("{} %", config_.GetInt(KWVConfig::kStretchPercent)));
    Describe();
    return true;
}

// Shows the effect before anything is changed. A range from 1000 to 3000 at 150 percent has the
// new length 2000 * 150 / 100 = 3000 and so ends at 4000; the start stays put.
void KStretchDlg::Describe() {
    const int64_t start = range_.topLeft.time, end = range_.bottomRight.time;
    SetDlgItemText(1105, "Original range " + Time(end - start) + ", from " + Time(start) + "  to " + Time(end));
    int percent = 0;
    try {
        percent = std::stoi(GetDlgItemText(1069));
    } catch (const std::exception&) {
    }
    // Covers unreadable text as well, which leaves percent at 0. The line for the new range is
    // then blanked, so no outdated result stays on view.
    if (percent < 1 || percent > 10000) {
        SetDlgItemText(1106, "");
        return;
    }
    // Multiplying first keeps small ranges from vanishing: 10 at 25 percent gives 250 / 100 = 2,
    // while dividing first would give 0.
    const int64_t length = (end - start) * percent / 100;
    SetDlgItemText(1106, "New range " + Time(length) + ", from " + Time(start) + "  to " + Time(start + length));
}

pw::LRESULT KStretchDlg::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_COMMAND && pw::HIWORD(wp) == pw::EN_CHANGE && pw::LOWORD(wp) == 1069) {
        Describe();
        return 0;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

void KStretchDlg::OnOK() {
    int percent = 0;
    try {
        percent = std::stoi(GetDlgItemText(1069));
    } catch (const std::exception&) {
    }
    int64_t newEnd = 0;
    std::string error;
    // The verdict on the percentage is left to StretchRange, which gets 0 when the text does not
    // read. After a refusal the focus goes back to the box and the dialog stays open.
    if (!StretchRange(doc_, range_, percent, newEnd, error)) {
        pw::UiScript::Instance().log.push_back("MessageBeep");
        GetDesktop().SetFocus(GetDesktop().GetDlgItem(hwnd_, 1069));
        return;
    }
    config_.SetInt(KWVConfig::kStretchPercent, percent);
    // The range now covers the stretched stretch of time, from the unchanged start to the end
    // reported by StretchRange.
    range_.bottomRight.time = newEnd;
    EndDialog(pw::IDOK);
}

}  // namespace tpad

namespace tpad {

namespace {

// Gives null when the dialog has no such control or when it is not a button; CheckOf and
// SetCheckOf both allow for that.
pw::Button* ButtonOf(pw::Dialog& dlg, uint32_t id) {
    pw::Desktop& d = dlg.GetDesktop();
    return dynamic_cast<pw::Button*>(d.FromHandle(d.GetDlgItem(dlg.GetSafeHwnd(), id)));
}

// A missing button counts as not checked. The answer can also be 2, the undecided state of a
// button, which KSignalProperties treats differently from 0.
int CheckOf(pw::Dialog& dlg, uint32_t id) {
    pw::Button* b = ButtonOf(dlg, id);
    return b ? b->GetCheck() : 0;
}

void SetCheckOf(pw::Dialog& dlg, uint32_t id, int check) {
    if (pw::Button* b = ButtonOf(dlg, id)) b->SetCheck(check);
}

// A click on a radio button of a group clears the others of the group.
void CheckRadio(pw::Dialog& dlg, std::initializer_list<uint32_t> group, uint32_t id) {
    // Sets every button of the group, the clicked one included, so the outcome does not depend on
    // which marks were there before.
    for (uint32_t g : group) SetCheckOf(dlg, g, g == id ? 1 : 0);
}

void EnableItem(pw::Dialog& dlg, uint32_t id, bool enable) {
    pw::Desktop& d = dlg.GetDesktop();
    if (pw::HWND h = d.GetDlgItem(dlg.GetSafeHwnd(), id)) d.EnableWindow(h, enable);
}

void SelectAll(pw::Dialog& dlg, uint32_t id) {
    pw::Desktop& d = dlg.GetDesktop();
    if (pw::HWND h = d.GetDlgItem(dlg.GetSafeHwnd(), id)) {
        // The range from 0 to -1 selects the whole text, so with the focus set as well the next
        // key typed replaces the refused input.
        d.SendMessage(h, pw::EM_SETSEL, 0, -1);
        d.SetFocus(h);
    }
}

// A whole number in a text (blanks around allowed); false otherwise.
bool ReadInt(const std::string& text, long long& out) {
    // The number has to fill the whole text between the blanks. For 12a, stoll reads two of three
    // characters and the comparison at the end answers false, although out then already holds 12.
    // Blank text, and a number too large for the type, answer false too.
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    const std::string t = text.substr(a, b - a + 1);
    size_t used = 0;
    try {
        out = std::stoll(t, &used);
    } catch (...) {
        return false;
    }
    return used == t.size();
}

// Follows the rules of ReadInt for numbers with a fraction; an exponent is understood as well, so
// 1e3 reads as 1000.
bool ReadDouble(const std::string& text, double& out) {
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    const std::string t = text.substr(a, b - a + 1);
    size_t used = 0;
    try {
        out = std::stod(t, &used);
    } catch (...) {
        return false;
    }
    return used == t.size();
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    // Letters are changed byte by byte, so characters made of several bytes are not folded.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- bus range ----

pw::DialogTemplate KRangeDialog::Template() {
    return Make("Bus range", pw::Rect(0, 0, 180, 50),
                {Item("EDIT", "", 200, pw::Rect(7, 7, 57, 21), kEdit),
                 Item("STATIC", "To / Downto", 0xFFFF, pw::Rect(62, 9, 112, 21), kLabel),
                 Item("EDIT", "", 201, pw::Rect(115, 7, 173, 21), kEdit),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(60, 29, 110, 43), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(115, 29, 165, 43), kButton)});
}

bool KRangeDialog::OnInitDialog() {
    SetDlgItemText(200, std::to_string(left));
    SetDlgItemText(201, std::to_string(right));
    return true;
}

// Both ends are checked before either member changes, so a refused dialog keeps the old range.
// Each refusal selects the box to correct.
void KRangeDialog::OnOK() {
    long long l = 0, r = 0;
    if (!ReadInt(GetDlgItemText(200), l) || l < INT32_MIN || l > INT32_MAX) {
        pw::MessageBox(hwnd_, "Please enter an integer.", kCaption, MB_ICONEXCLAMATION);
        SelectAll(*this, 200);
        return;
    }
    if (!ReadInt(GetDlgItemText(201), r) || r < INT32_MIN || r > INT32_MAX) {
        pw::MessageBox(hwnd_, "Please enter an integer.", kCaption, MB_ICONEXCLAMATION);
        SelectAll(*this, 201);
        return;
    }
    // Both directions count the same, and both ends belong to the bus: 7 to 0 and 0 to 7 each give
    // 7 + 1 = 8 bits, 5 to 5 gives 1. In long long the difference between any two 32-bit ends
    // cannot overflow.
    if (std::llabs(l - r) + 1 > kMaxWidth) {
        pw::MessageBox(hwnd_, fmt::format("The maximum bus width is {}", kMaxWidth), kCaption, MB_ICONSTOP);
        SelectAll(*this, 200);
        return;
    }
    left = int(l);
    right = int(r);
    EndDialog(pw::IDOK);
}

// ---- find ----

pw::DialogTemplate KFindSigValDlg::Template() {
    return Make("Find", pw::Rect(0, 0, 250, 80),
                {Item("STATIC", "Fi&nd:", 0xFFFF, pw::Rect(7, 9, 35, 21), kLabel),
                 Item("EDIT", "", 1152, pw::Rect(38, 7, 180, 21), kEdit),
                 Item("BUTTON", "Find value", 999, pw::Rect(12, 37, 105, 49), kRadio | pw::WS_GROUP),
                 Item("BUTTON", "Find text in comments", 1061, pw::Rect(12, 53, 105, 65), kRadio),
                 Item("BUTTON", "&Backward", 1056, pw::Rect(120, 37, 175, 49), kRadio | pw::WS_GROUP),
                 Item("BUTTON", "&Forward", 1057, pw::Rect(120, 53, 175, 65), kRadio),
                 Item("BUTTON", "&Find Next", pw::IDOK, pw::Rect(188, 7, 243, 21), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(188, 25, 243, 39), kButton),
                 Item("BUTTON", "Find what:", 0xFFFF, pw::Rect(7, 26, 110, 72), kLabel | pw::BS_GROUPBOX),
                 Item("BUTTON", "Direction:", 0xFFFF, pw::Rect(115, 26, 180, 72), kLabel | pw::BS_GROUPBOX)});
}

// Returns false because SelectAll has placed the focus on the search text; true would let the
// dialog manager move it to its own choice.
bool KFindSigValDlg::OnInitDialog() {
    SetCheckOf(*this, 999, state_.findValue ? 1 : 0);
    SetCheckOf(*this, 1061, state_.findValue ? 0 : 1);
    SetCheckOf(*this, 1056, state_.forward ? 0 : 1);
    SetCheckOf(*this, 1057, state_.forward ? 1 : 0);
    SetDlgItemText(1152, state_.text);
    SelectAll(*this, 1152);
    return false;
}

pw::LRESULT KFindSigValDlg::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    // The two groups are handled apart, so choosing a direction leaves the choice between value
    // and comment alone. The message goes on to the base class in any case, which the buttons for
    // OK and Cancel need.
    if (msg == pw::WM_COMMAND && pw::HIWORD(wp) == pw::BN_CLICKED) {
        const uint32_t id = pw::LOWORD(wp);
        if (id == 999 || id == 1061) CheckRadio(*this, {999, 1061}, id);
        if (id == 1056 || id == 1057) CheckRadio(*this, {1056, 1057}, id);
    }
    return Dialog::WindowProc(msg, wp, lp);
}

void KFindSigValDlg::OnOK() {
    // The dialog stays open: each Find Next searches again from where the
    // last one stopped.
    state_.findValue = CheckOf(*this, 1061) != 1;
    state_.forward = CheckOf(*this, 1056) != 1;
    state_.text = GetDlgItemText(1152);
    // The callback is optional. The choices are saved in state_ first, because that is what it
    // receives.
    if (find_) find_(state_);
}

// Cancel is what ends this dialog, and closed_ keeps a note of it.
void KFindSigValDlg::OnCancel() {
    closed_ = true;
    EndDialog(pw::IDCANCEL);
}

// Walks the signal's events from the given time and compares the whole value text at each one,
// without regard to case. With 0 at 0, 1 at 5000, 0 at 10000 and 1 at 15000, looking for 1 forward
// from 5000 passes 10000 and finds 15000. The result in found is written on success only.
bool FindSignalValue(KDoc& doc, int id, int64_t from, const std::string& text, bool forward, int64_t& found) {
    if (!doc.GetSignal(id)) return false;
    const std::string want = Lower(text);
    KEventsNavigator nav(&doc);
    nav.signals = {id};
    nav.time = from;
    // Each event is one step; a long waveform is walked to its end at most.
    for (int64_t t = 0; forward ? nav.FindNextEvent(t, id) : nav.FindPreviousEvent(t, id);) {
        // Ends the walk if the navigator does not move strictly in the chosen direction; without
        // this, the same event could come back forever.
        if ((forward && t <= nav.time) || (!forward && t >= nav.time)) break;
        std::string value;
        if (ValueTextAt(&doc, id, t, value) && Lower(value) == want) {
            found = t;
            return true;
        }
        nav.time = t;
    }
    return false;
}

// Looks at all items and keeps the matching comment nearest to the given time, so it does not rely
// on their order. With matches at 100, 300 and 500, a search from 200 gives 300 forward and 100
// backward. A match at the starting time itself is passed over, which lets a repeated search move
// on. Of several at the same time, the first one met is kept.
bool FindCommentText(KDoc& doc, int64_t from, const std::string& text, bool forward, int64_t& found, int& signal) {
    const std::string want = Lower(text);
    bool any = false;
    for (const auto& [key, item] : doc.Items()) {
        const auto* c = dynamic_cast<const KWaveComment*>(item.get());
        if (!c || Lower(c->text).find(want) == std::string::npos) continue;
        const int64_t t = c->GetPosition().time;
        if (forward ? t <= from : t >= from) continue;
        if (!any || (forward ? t < found : t > found)) {
            found = t;
            signal = c->GetPosition().signal;
            any = true;
        }
    }
    return any;
}

// ---- signal properties ----

KSignalProperties::KSignalProperties(KDoc& doc, std::vector<int> ids) : doc_(doc), ids_(std::move(ids)) {}

pw::DialogTemplate KSignalProperties::Template() {
    return Make("General", pw::Rect(0, 0, 260, 200),
                {Item("STATIC", "Signal name:", 0xFFFF, pw::Rect(7, 7, 60, 19), kLabel),
                 Item("EDIT", "", 1013, pw::Rect(65, 7, 253, 19), kEdit | pw::ES_READONLY),
                 Item("STATIC", "Hierarchy:", 0xFFFF, pw::Rect(7, 22, 60, 34), kLabel),
                 Item("EDIT", "", 1019, pw::Rect(65, 22, 253, 34), kEdit | pw::ES_READONLY),
                 Item("STATIC", "Declaration:", 0xFFFF, pw::Rect(7, 37, 60, 49), kLabel),
                 Item("EDIT", "", 1021, pw::Rect(65, 37, 253, 49), kEdit | pw::ES_READONLY),
                 Item("BUTTON", "Bold", 1048, pw::Rect(12, 64, 60, 76), kCheck),
                 Item("STATIC", "Height:", 0xFFFF, pw::Rect(12, 82, 45, 94), kLabel),
                 Item("EDIT", "", 1020, pw::Rect(48, 80, 90, 94), kEdit),
                 Item("STATIC", "Shape:", 0xFFFF, pw::Rect(135, 64, 170, 76), kLabel),
                 Item("BUTTON", "Analog", 1034, pw::Rect(135, 76, 190, 88), kRadio | pw::WS_GROUP),
                 Item("BUTTON", "Literal", 1035, pw::Rect(135, 88, 190, 100), kRadio),
                 Item("BUTTON", "Logic", 1036, pw::Rect(135, 100, 190, 112), kRadio),
                 Item("STATIC", "From:", 1119, pw::Rect(135, 115, 160, 127), kLabel),
                 Item("EDIT", "", 1117, pw::Rect(162, 113, 200, 127), kEdit),
                 Item("STATIC", "to", 1120, pw::Rect(203, 115, 213, 127), kLabel),
                 Item("EDIT", "", 1118, pw::Rect(215, 113, 250, 127), kEdit),
                 Item("STATIC", "Radix:", 0xFFFF, pw::Rect(135, 131, 170, 143), kLabel),
                 Item("BUTTON", "Binary", 1029, pw::Rect(135, 143, 190, 155), kRadio | pw::WS_GROUP),
                 Item("BUTTON", "Octal", 1030, pw::Rect(195, 143, 250, 155), kRadio),
                 Item("BUTTON", "Decimal", 1031, pw::Rect(135, 157, 190, 169), kRadio),
                 Item("BUTTON", "Hexadecimal", 1032, pw::Rect(195, 157, 250, 169), kRadio),
                 Item("BUTTON", "Reverse Order", 1062, pw::Rect(12, 105, 90, 117), kCheck),
                 Item("BUTTON", "OK", pw::IDOK, pw::Rect(90, 181, 140, 195), kButton | pw::BS_DEFPUSHBUTTON),
                 Item("BUTTON", "Cancel", pw::IDCANCEL, pw::Rect(145, 181, 195, 195), kButton),
                 Item("BUTTON", "&Apply", kApply, pw::Rect(200, 181, 253, 195), kButton),
                 Item("BUTTON", "Display", 0xFFFF, pw::Rect(7, 53, 125, 100), kLabel | pw::BS_GROUPBOX),
                 Item("BUTTON", "Format", 0xFFFF, pw::Rect(130, 53, 253, 175), kLabel | pw::BS_GROUPBOX)});
}

namespace {
int ShapeOf(const KSignalRecord* r, const KTypesManager& types) {
    // A shape of 1, 2 or 3 was set for the signal and is used as it is. Anything else falls back
    // to logic where the type allows it and to literal otherwise. The numbers follow the radio
    // buttons: shape s belongs to control 1033 + s.
    if (r->shape >= 1 && r->shape <= 3) return r->shape;
    return types.IsShapeAllowed(r->typeId, KTypesManager::kShapeLogic) ? 3 : 2;
}
// The # flag keeps the decimal point, so a limit of 5 is shown as 5.00000 for real numbers and as
// plain 5 for whole ones.
std::string Bound(double v, bool whole) { return whole ? fmt::format("{}", (long long)v) : fmt::format("{:#g}", v); }
}  // namespace

// Shows the combined attributes of all chosen signals. Where these give no single answer, a
// control is left blank or unmarked, and Apply reads that as leaving the attribute alone.
bool KSignalProperties::OnInitDialog() {
    std::vector<KSignalRecord*> records;
    for (int id : ids_)
        if (KSignalRecord* r = doc_.GetSignal(id)) records.push_back(r);
    KSignalsAttributes a(doc_.Types(), doc_.GetPathTable(), records);
    title_ = a.GetNamesList() + " Properties";
    SetWindowText(title_);
    SetDlgItemText(1013, a.GetNamesList());
    SetDlgItemText(1019, a.GetCommonPath());
    // A declaration belongs to one signal, so dots stand in its place for any other number of
    // signals.
    SetDlgItemText(1021, records.size() == 1 ? doc_.GetDeclarationText(records[0]->id) : "...");
    SetCheckOf(*this, 1048, a.GetBold());
    SetCheckOf(*this, 1062, a.GetInverted());
    const int height = a.GetHeight();
    // A negative height becomes an empty box, and Apply takes an empty box as no change.
    SetDlgItemText(1020, height < 0 ? "" : std::to_string(height));
    const int shape = a.GetShape(ShapeOf);
    for (int s = 1; s <= 3; ++s) SetCheckOf(*this, uint32_t(1033 + s), shape == s ? 1 : 0);
    const int radix = a.GetRadix();
    // Radix r belongs to control 1029 + r, which gives 0 for binary, 1 for octal, 2 for decimal
    // and 3 for hexadecimal. A value outside that leaves all four unmarked.
    for (int r = 0; r < 4; ++r) SetCheckOf(*this, uint32_t(1029 + r), radix == r ? 1 : 0);
    EnableItem(*this, 1034, a.analogAllowed);
    EnableItem(*this, 1036, a.logicAllowed);
    EnableItem(*this, 1062, a.inversionAllowed);
    const bool radixes = a.radixAllowed && !a.logicAllowed;
    for (uint32_t id = 1029; id <= 1032; ++id) EnableItem(*this, id, radixes);
    // The limits are fetched only where an analog shape is allowed. hasAllowed_ remembers whether
    // they are usable, and both EnableRange and Apply depend on it.
    hasAllowed_ = a.analogAllowed && a.GetValueRange(allowedMin_, allowedMax_, wholeNumbers_);
    double from = allowedMin_, to = allowedMax_;
    // Without an analog range of their own the signals are shown with the full allowed one; both
    // ends are set again in case the failed call has touched them.
    if (hasAllowed_ && !a.GetAnalogRange(from, to)) from = allowedMin_, to = allowedMax_;
    if (hasAllowed_) {
        SetDlgItemText(1117, Bound(from, wholeNumbers_));
        SetDlgItemText(1118, Bound(to, wholeNumbers_));
    }
    // Has to come last, since it needs hasAllowed_ and the mark of the Analog button.
    EnableRange();
    return true;
}

void KSignalProperties::EnableRange() {
    const bool on = hasAllowed_ && CheckOf(*this, 1034) == 1;
    for (uint32_t id : {1117u, 1118u, 1119u, 1120u}) EnableItem(*this, id, on);
}

pw::LRESULT KSignalProperties::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_COMMAND && pw::HIWORD(wp) == pw::BN_CLICKED) {
        const uint32_t id = pw::LOWORD(wp);
        if (id >= 1034 && id <= 1036) CheckRadio(*this, {1034, 1035, 1036}, id);
        if (id >= 1029 && id <= 1032) CheckRadio(*this, {1029, 1030, 1031, 1032}, id);
        // Apply changes the signals and keeps the dialog open, so the click ends here instead of
        // going to the base class.
        if (id == kApply) {
            Apply();
            return 0;
        }
        const pw::LRESULT r = Dialog::WindowProc(msg, wp, lp);
        // Done after the base class has handled the click, so that the range boxes follow the
        // final state of the Analog button.
        if (id >= 1034 && id <= 1036) EnableRange();
        return r;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

// Returns false with the document untouched when an input is refused, and OnOK then keeps the
// dialog open.
bool KSignalProperties::Apply() {
    std::vector<KSignalRecord*> records;
    for (int id : ids_)
        if (KSignalRecord* r = doc_.GetSignal(id)) records.push_back(r);
    KSignalsAttributes a(doc_.Types(), doc_.GetPathTable(), records);
    // Everything is read before anything is changed.
    const std::string heightText = GetDlgItemText(1020);
    // Stays at -1 for an empty box, which skips the height further down. Any other text has to be
    // a whole number from 22 to 50, both included.
    long long height = -1;
    if (heightText.find_first_not_of(' ') != std::string::npos && (!ReadInt(heightText, height) || height < 22 || height > 50)) {
        pw::MessageBox(hwnd_, "Please enter an integer between 22 and 50.", kCaption, MB_ICONEXCLAMATION);
        SelectAll(*this, 1020);
        return false;
    }
    int shape = -1;
    for (int s = 1; s <= 3; ++s)
        if (CheckOf(*this, uint32_t(1033 + s)) == 1) shape = s;
    double from = 0, to = 0;
    // The range boxes count only for the analog shape; for the others their content is neither
    // checked nor stored.
    const bool setRange = shape == 1 && hasAllowed_;
    if (setRange) {
        const bool read = ReadDouble(GetDlgItemText(1117), from) && ReadDouble(GetDlgItemText(1118), to);
        // Cutting off the fraction must not change the number: 3.5 becomes 3 and is refused where
        // whole numbers are required.
        const bool whole = !wholeNumbers_ || (from == double((long long)from) && to == double((long long)to));
        const bool single = allowedMin_ == allowedMax_;
        // With 0 to 15 allowed, 3 to 12 passes, while 0 to 16, 12 to 3 and 4 to 4 do not. Equal
        // ends are accepted only when the allowed range is itself a single value, as no other
        // input would then be possible.
        if (!read || !whole || from < allowedMin_ || to > allowedMax_ || from > to || (from == to && !single)) {
            std::string text = "Maximum range is from " + Bound(allowedMin_, wholeNumbers_) + " to " +
                               Bound(allowedMax_, wholeNumbers_);
            if (wholeNumbers_) text += " and the numbers must be integer";
            pw::MessageBox(hwnd_, text, "Bad range", MB_ICONSTOP);
            SelectAll(*this, 1117);
            return false;
        }
    }
    doc_.SetModified(true);
    for (int r = 0; r < 4; ++r)
        if (CheckOf(*this, uint32_t(1029 + r)) == 1) a.SetRadix(r);
    const int bold = CheckOf(*this, 1048), inverted = CheckOf(*this, 1062);
    // A mark of 2 means that no decision was made, so the signals keep their own settings; the
    // same goes for the reversed order below.
    if (bold != 2) a.SetBold(bold == 1);
    if (inverted != 2 && a.inversionAllowed) a.SetInverted(inverted == 1);
    if (height >= 22) a.SetHeight(int(height));
    if (setRange) a.SetAnalogRange(from, to);
    if (shape > 0) a.SetShape(shape);
    doc_.Hint(8, ids_);
    // Sent in addition to the first hint and only when a height really changed, as noted by the
    // attributes object while the setters ran.
    if (a.heightChanged) doc_.Hint(25, ids_);
    return true;
}

void KSignalProperties::OnOK() {
    if (Apply()) EndDialog(pw::IDOK);
}

bool KDialogSlot::Show(std::unique_ptr<plat::win::Dialog> dialog, const plat::win::DialogTemplate& tmpl,
                       plat::win::HWND parent) {
    // The dialog being replaced loses its window at once, but the object moves to closed_ and
    // lives until Reap. A Show reached from one of its own handlers therefore does not delete an
    // object that is still running.
    if (dialog_) {
        dialog_->DestroyWindow();
        closed_.push_back(std::move(dialog_));
    }
    dialog_ = std::move(dialog);
    if (!dialog_->CreateIndirect(tmpl, parent)) {
        // When the window cannot be created the slot ends up empty; the former dialog has already
        // been closed and does not come back.
        dialog_.reset();
        return false;
    }
    dialog_->ShowWindow(plat::win::SW_SHOW);
    return true;
}

// Frees an ended dialog and all replaced ones. It has to be called from outside their handlers,
// because the objects are gone afterwards. A dialog still in use stays where it is.
void KDialogSlot::Reap() {
    if (dialog_ && dialog_->Ended()) {
        dialog_->DestroyWindow();
        dialog_.reset();
    }
    closed_.clear();
}

}  // namespace tpad
