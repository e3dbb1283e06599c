#include "tracepad/panes/dialogs.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform_window/uiscript.h"
#include "tracepad/panes/fill.h"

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
    if (!ParseTime(text, out, f, unit, s, 1)) return false;
    if (sign) *sign = s;
    if (factor) *factor = f;
    if (unitOut) *unitOut = unit;
    return true;
}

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
        std::string text = GetDlgItemText(id);
        if (text.find('-') != std::string::npos) {
            text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
            SetDlgItemText(id, text);
        }
        return 0;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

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
    ShowPage(page < 0 || page > 2 ? 0 : page);
    return true;
}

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
        ShowPage(int(pw::LOWORD(wp)) - 1201);
        return 0;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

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
        std::string history = config_.GetString(KWVConfig::kValueHistory);
        if (AddToHistory(history, value)) config_.SetString(KWVConfig::kValueHistory, history);
    } else if (page_ == 1) {
        KClockFill clock;
        int filling = -1;
        try {
            filling = std::stoi(GetDlgItemText(1206));
        } catch (const std::exception&) {
        }
        if (!ReadTime(GetDlgItemText(1204), clock.offset) || !ReadTime(GetDlgItemText(1205), clock.period) ||
            filling < 0 || filling > 100) {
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
        StoreClock();
    } else {
        const std::string formula = GetDlgItemText(1088);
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
    if (time_ == -1) time_ = 0;
    SetDlgItemText(1038, Time(time_));
    return true;
}

bool KGoToTime::Read(const std::string& text, int64_t current, int64_t& out) {
    int64_t t = 0;
    char sign = 0;
    if (!ReadTime(text, t, &sign)) return false;
    if (sign != '+' && sign != '-') {
        out = t;
        return true;
    }
    const int64_t delta = t < 0 ? -t : t;
    out = sign == '-' ? std::max<int64_t>(current - delta, 0) : current + delta;
    return true;
}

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

bool KStretchDlg::OnInitDialog() {
    SetDlgItemText(1069, fmt::format("{} %", config_.GetInt(KWVConfig::kStretchPercent)));
    Describe();
    return true;
}

void KStretchDlg::Describe() {
    const int64_t start = range_.topLeft.time, end = range_.bottomRight.time;
    SetDlgItemText(1105, "Original range " + Time(end - start) + ", from " + Time(start) + "  to " + Time(end));
    int percent = 0;
    try {
        percent = std::stoi(GetDlgItemText(1069));
    } catch (const std::exception&) {
    }
    if (percent < 1 || percent > 10000) {
        SetDlgItemText(1106, "");
        return;
    }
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
    if (!StretchRange(doc_, range_, percent, newEnd, error)) {
        pw::UiScript::Instance().log.push_back("MessageBeep");
        GetDesktop().SetFocus(GetDesktop().GetDlgItem(hwnd_, 1069));
        return;
    }
    config_.SetInt(KWVConfig::kStretchPercent, percent);
    range_.bottomRight.time = newEnd;
    EndDialog(pw::IDOK);
}

}  // namespace tpad
