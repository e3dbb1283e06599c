/*
 * Implements three small OLE controls, two time fields with spin buttons and a centred read-only
 * display, together with the class factories and registry entries that publish them. Each time
 * control hosts a dialog whose spin notifications are turned into new edit text by StepTimeText. A
 * change in a run-for edit goes to its control, from there into one text shared by the process,
 * and on to the other live run-for controls; run-to controls share nothing. Loading a run-for
 * control passes through the same shared text, so the order of loading decides which value is
 * shown. One class table drives both object creation and registration.
 */
#include "runpanel/runpanel.h"

#include "platform_window/syscolors.h"
#include "ukit40_ui/text.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace runpanel {

using plat::GUID;
using plat::draw::Rect;

// Clients and the registry know the library and its classes by these values, so they have to stay
// as they are.
const GUID LIBID_RUNPANELLib = {0x11919220, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DRunFor = {0x11919221, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DRunForEvents = {0x11919222, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_RunFor = {0x11919223, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_RunForPropPage = {0x11919224, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DRunTo = {0x11919225, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DRunToEvents = {0x11919226, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_RunTo = {0x11919227, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_RunToPropPage = {0x11919228, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DStatus = {0x11919229, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID DIID__DStatusEvents = {0x1191922A, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_Status = {0x1191922B, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};
const GUID CLSID_StatusPropPage = {0x1191922C, 0xA142, 0x11CF, {0xBD, 0xF3, 0x00, 0x40, 0x33, 0x2D, 0x6B, 0xFE}};

// ---- Stepping ----

std::string StepTimeText(const std::string& text, bool up) {
    // Only leading digits count as the number; what follows is carried over unchanged. "100 ns"
    // splits into 100 and " ns", while a text without leading digits counts as 0, so a step up
    // turns "ns" into "1ns".
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    const std::string rest = text.substr(n);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = text[i] - '0';
        // Tested before the multiplication, since signed overflow can't be detected afterwards: v
        // * 10 + d fits exactly when v is at most (kMax - d) / 10.
        if (v > (kMax - d) / 10) return text;  // beyond the 64-bit range: no step
        v = v * 10 + d;
    }
    int64_t next;
    if (v == 0) {
        // Zero is the floor: a step down from it stays at zero.
        next = up ? 1 : 0;
    } else {
        // The step p becomes the largest power of ten that divides the value, that is, one unit of
        // its last non-zero digit: 120 moves by 10, 1500 by 100.
        int64_t p = 1;
        while (v % (p * 10) == 0 && p <= kMax / 10) p *= 10;
        if (up) {
            // A step past the 64-bit range leaves the text as it is.
            if (v > kMax - p) return text;
            next = v + p;
        } else {
            // An exact power of ten goes down by a tenth of itself, as a full step would land on
            // zero: 200 goes to 100, then 90, then 80. The way up mirrors this: 90, 100, 200. For
            // 1 the tenth is 0 in integer division, so the value stays at 1.
            next = v == p ? v - p / 10 : v - p;
        }
    }
    // Rebuilt from the number, so leading zeros are lost: "007 ns" stepped up is "8 ns".
    return std::to_string(next) + rest;
}

// ---- Resources ----

namespace {

// Builds the resources in code. The numbers are referred to elsewhere: Classes() names strings 1
// to 6 and bitmaps 1 to 3, and the status control shows string 109 at creation.
pw::Module* MakeModule() {
    static pw::Module m("runpanel");
    const std::pair<uint32_t, const char*> strings[] = {
        {1, "RunFor Control"},
        {2, "RunFor Property Page"},
        {3, "RunTo Control"},
        {4, "RunTo Property Page"},
        {5, "Status Control"},
        {6, "Status Property Page"},
        {100, "General"},
        {101, "General"},
        {102, "Time to run to"},
        {103, "Time to run for"},
        {104, "Run to time"},
        {105, "Run for time"},
        {106, "Increase/decrease time"},
        {107, "Increase/decrease time"},
        {108, "General"},
        {109, "No simulation"},
    };
    // The module is static, so the pointer returned below stays valid for the life of the process.
    for (const auto& [id, text] : strings) m.AddString(id, text);
    // Toolbox pictures, 16 by 15: a play arrow with a clock hand (RunFor),
    // a play arrow to a bar (RunTo), a display line (Status).
    const std::map<char, plat::draw::COLORREF> legend = {
        {'.', plat::draw::RGB(192, 192, 192)}, {'k', plat::draw::RGB(0, 0, 0)},
        {'g', plat::draw::RGB(0, 128, 0)},     {'w', plat::draw::RGB(255, 255, 255)},
        {'b', plat::draw::RGB(0, 0, 128)},     {'d', plat::draw::RGB(128, 128, 128)}};
    const std::vector<std::string> runFor = {
        "................", "................", ".gg.............", ".ggg......kkkk..", ".gggg....kwwwwk.",
        ".ggggg..kwwkwwwk", ".gggggg.kwwkwwwk", ".ggggggkkwwkkkwk", ".gggggg.kwwwwwwk", ".ggggg..kwwwwwwk",
        ".gggg....kwwwwk.", ".ggg......kkkk..", ".gg.............", "................", "................"};
    const std::vector<std::string> runTo = {
        "................", "................", ".gg.........kk..", ".ggg........kk..", ".gggg.......kk..",
        ".ggggg......kk..", ".gggggg.....kk..", ".ggggggg....kk..", ".gggggg.....kk..", ".ggggg......kk..",
        ".gggg.......kk..", ".ggg........kk..", ".gg.........kk..", "................", "................"};
    const std::vector<std::string> status = {
        "................", "................", "................", "................", "dddddddddddddddd",
        "dwwwwwwwwwwwwwwk", "dwwbbwbbbwbwbbwk", "dwwbbwbbbwbwbbwk", "dwwwwwwwwwwwwwwk", "dkkkkkkkkkkkkkkk",
        "................", "................", "................", "................", "................"};
    m.AddBitmap(1, pw::BitmapFromArt(runFor, legend).ToDib(4));
    m.AddBitmap(2, pw::BitmapFromArt(runTo, legend).ToDib(4));
    m.AddBitmap(3, pw::BitmapFromArt(status, legend).ToDib(4));
    return &m;
}

// State common to the run-for controls of the process.
struct Shared {
    // The last time typed into or loaded by a run-for control; empty until there is one.
    std::string text;
    // Set when a property exchange fell back to the default time; the next SyncFromShared then
    // lets its control's value replace the shared text, and clears the flag.
    bool pendingDefault = false;
    // Plain pointers without ownership: the constructor adds a control and the destructor must
    // take it out again.
    std::vector<CRunForCtrl*> live;
};
Shared& S() {
    static Shared s;
    return s;
}

}  // namespace

pw::HINSTANCE ModuleHandle() {
    static pw::Module* m = MakeModule();
    return m;
}

// Ids 202 and 203 are the run-for layouts for large and normal fonts; 201 and 204, used by the
// run-to control, fall into the common default. These are numbers of layouts and have nothing to
// do with the item ids 203 and 204 below, which are the spin button and the edit in each layout.
pw::DialogTemplate DialogTemplateFor(int id) {
    pw::DialogTemplate t;
    t.style = pw::WS_CHILD | pw::WS_VISIBLE | pw::DS_SETFONT | pw::DS_CONTROL | pw::DS_3DLOOK;
    t.faceName = "MS Sans Serif";
    t.pointSize = 8;
    t.exStyle = (id == 202 || id == 203) ? pw::WS_EX_CONTROLPARENT : 0;
    const int height = id == 202 ? 12 : 14;
    t.dlu = Rect(0, 0, 44, height);
    // Left, top, right, bottom in dialog units. The spin button starts at 33, where the edit ends,
    // and stops at 42 of the 44 units of width; only the vertical edges differ between layouts.
    Rect spin(33, 0, 33 + 9, id == 202 ? 11 : id == 203 ? 14 : 13);
    Rect edit = id == 202 ? Rect(2, 0, 33, 10) : id == 203 ? Rect(2, 2, 33, 12) : Rect(2, 1, 33, 11);
    t.items = {
        {"msctls_updown32", "Spin1", 203, spin, pw::WS_CHILD | pw::WS_VISIBLE | pw::UDS_WRAP | pw::UDS_ARROWKEYS,
         pw::WS_EX_STATICEDGE},
        {"EDIT", "", 204, edit, pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::ES_AUTOHSCROLL,
         pw::WS_EX_STATICEDGE},
    };
    return t;
}

const std::string& SharedRunForText() { return S().text; }
bool PendingDefault() { return S().pendingDefault; }
size_t LiveRunForCount() { return S().live.size(); }
// Leaves the live list alone, because existing controls still have to find themselves in it when
// they are destroyed.
void ResetSharedState() {
    S().text.clear();
    S().pendingDefault = false;
}

// ---- Dialogs ----

bool CStepDialog::OnInitDialog() {
    pw::Desktop& d = GetDesktop();
    edit_.Attach(d.GetDlgItem(hwnd_, 204));
    // The widest range the spin button takes, together with its wrap style, keeps the arrows
    // working however often they are pressed. Its position is not read; only the direction of each
    // step matters.
    d.SendMessage(d.GetDlgItem(hwnd_, 203), pw::UDM_SETRANGE, 0, pw::MAKELPARAM(32767, -32767));
    edit_.SetWindowText(InitialText());
    return true;
}

pw::LRESULT CStepDialog::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_NOTIFY: {
        auto* hdr = reinterpret_cast<pw::NMHDR*>(lp);
        if (hdr && hdr->idFrom == 203 && hdr->code == pw::UDN_DELTAPOS && EditField()) {
            // Only the sign of the delta is used, so an accelerated delta of 5 is still one step
            // of StepTimeText. Returning 0 lets the spin button carry on with its own position
            // change.
            auto* nm = reinterpret_cast<pw::NMUPDOWN*>(lp);
            edit_.SetWindowText(StepTimeText(edit_.GetWindowText(), nm->iDelta > 0));
            return 0;
        }
        break;
    }
    case pw::WM_COMMAND:
        if (pw::LOWORD(wp) == 204 && pw::HIWORD(wp) == pw::EN_CHANGE && EditField()) {
            // Text set by the program raises this notice as well as typing does, which is why
            // SetFromEdit has to tell the two apart.
            OnEditChange(edit_.GetWindowText());
            return 0;
        }
        break;
    case pw::WM_GETDLGCODE:
        // Claims Tab, Enter and the arrows too, which dialog navigation would otherwise take.
        if (WantsAllKeys()) return pw::DLGC_WANTALLKEYS;
        break;
    default: break;
    }
    return Dialog::WindowProc(msg, wp, lp);
}

const std::string& CRunForDialog::InitialText() const { return owner_->value_; }
// The way from the edit into the shared text; the owner passes it on to the other run-for
// controls.
void CRunForDialog::OnEditChange(const std::string& text) { owner_->SetFromEdit(text); }
const std::string& CRunToDialog::InitialText() const { return owner_->value_; }

// ---- RunFor ----

namespace {
// Gives both time controls the same members under the ids 1 to 3. The lambdas hold plain pointers
// to the value and its control, so the table must not outlive that control. The property reads the
// stored value, while GetData asks the control, which prefers the text in its edit.
void AddValueMembers(com::DispatchTable& t, const std::string& name, std::string* value, pw::OleControl* ctl,
                     std::function<std::string()> getData) {
    t.AddProperty(
        1, name,
        [value](com::VARIANT* r) {
            *r = com::VariantFromString(*value);
            return S_OK;
        },
        [value, ctl](const com::VARIANT& v) {
            // Converted first, so a number is accepted as well as a string. If the conversion
            // fails the stored value is unchanged. The converted copy belongs to this function and
            // is cleared once its text is taken.
            com::VARIANT s;
            if (FAILED(com::VariantChangeType(&s, &v, com::VT_BSTR))) return com::DISP_E_TYPEMISMATCH;
            *value = com::VariantToString(s);
            com::VariantClear(&s);
            ctl->SetModifiedFlag();
            return S_OK;
        });
    t.AddMethod(2, "Enable", 1, [](const std::vector<com::VARIANT>&, com::VARIANT*) { return S_OK; });
    t.AddMethod(3, "GetData", 0, [getData](const std::vector<com::VARIANT>&, com::VARIANT* r) {
        *r = com::VariantFromString(getData());
        return S_OK;
    });
}
}  // namespace

CRunForCtrl::CRunForCtrl() {
    AddValueMembers(dispatch_, "RunForValue", &value_, this, [this] { return GetData(); });
    dispatch_.AddMethod(4, "OnNotify", 3, [](const std::vector<com::VARIANT>&, com::VARIANT*) { return S_OK; });
    // From here on, edits in other run-for controls reach this one, even before it has a window.
    S().live.push_back(this);
}

CRunForCtrl::~CRunForCtrl() {
    // Leaves the list before the window is destroyed, so no other control's edit can be passed to
    // one that is being taken down.
    auto& live = S().live;
    auto it = std::find(live.begin(), live.end(), this);
    if (it != live.end()) live.erase(it);
    DestroyWindow();
}

std::string CRunForCtrl::GetData() const {
    auto* self = const_cast<CRunForCtrl*>(this);
    // While the edit exists its text is the current answer; before creation the stored value
    // stands in.
    if (pw::Edit* e = self->dialog_.EditField()) return e->GetWindowText();
    return value_;
}

void CRunForCtrl::SetFromEdit(const std::string& text) {
    // Set while SyncFromShared writes to the edit. Without this return the notice from that write
    // would come back as a user's edit, and the controls would keep updating each other.
    if (updating_) return;
    value_ = text;
    S().text = text;
    // Walks a copy, so a change to the live list during the updates does not invalidate the loop's
    // iterators.
    for (CRunForCtrl* other : std::vector<CRunForCtrl*>(S().live))
        if (other != this) other->SyncFromShared();
}

void CRunForCtrl::SyncFromShared() {
    updating_ = true;
    Shared& s = S();
    // Three cases: a pending default overrides the shared text, a non-empty shared text overrides
    // the control's value, and an empty one is filled from the control. If the first control loads
    // "50 ns" and a second then loads "20 ns", the second shows 50 ns.
    if (s.pendingDefault) {
        s.text = value_;
        s.pendingDefault = false;
    } else if (!s.text.empty()) {
        value_ = s.text;
    } else {
        s.text = value_;
    }
    // Without an edit only the value changes; the dialog picks it up through InitialText when it
    // is created.
    if (pw::Edit* e = dialog_.EditField()) e->SetWindowText(value_);
    updating_ = false;
}

void CRunForCtrl::DoPropExchange(pw::PropExchange& px) {
    // The marker "#EMPTY", given as the default, stands for no text and is turned back into an
    // empty value below. A string that is itself empty after the exchange becomes "100 ns" and is
    // flagged as a default.
    px.String("RunForValue", value_, "#EMPTY");
    if (value_.empty()) {
        value_ = "100 ns";
        S().pendingDefault = true;
    } else if (value_ == "#EMPTY") {
        value_.clear();
    }
    // Only loading takes part in the sharing; saving must not pull in another control's value.
    if (px.IsLoading()) SyncFromShared();
}

void CRunForCtrl::OnEnabledChanged() {
    // The dialog is a window of its own and has to follow the control's state; before creation
    // there is nothing to switch.
    if (dialog_.GetSafeHwnd()) dialog_.EnableWindow(GetEnabled());
}

void CRunForCtrl::OnDraw(plat::draw::DC& dc, const Rect& bounds, const Rect&) {
    dc.FillRect(bounds, plat::draw::Brush::Solid(pw::GetSysColor(pw::COLOR_MENU)));
}

pw::LRESULT CRunForCtrl::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_CREATE) {
        // Dialog units grow with the font, so large fonts get the lower layout, 12 units instead
        // of 14. The -1 below makes creation of the control's window fail when the dialog can't be
        // made.
        const int id = ukit::UkitDesktopLargeFonts() ? 202 : 203;
        if (!dialog_.CreateIndirect(DialogTemplateFor(id), hwnd_)) return -1;
        return 0;
    }
    return OleControl::WindowProc(msg, wp, lp);
}

// ---- RunTo ----

CRunToCtrl::CRunToCtrl() {
    AddValueMembers(dispatch_, "RunToValue", &value_, this, [this] { return GetData(); });
}
// The window is destroyed here rather than left to the base class, whose destructor runs after the
// dialog member is gone.
CRunToCtrl::~CRunToCtrl() { DestroyWindow(); }

std::string CRunToCtrl::GetData() const {
    auto* self = const_cast<CRunToCtrl*>(this);
    if (pw::Edit* e = self->dialog_.EditField()) return e->GetWindowText();
    return value_;
}

void CRunToCtrl::DoPropExchange(pw::PropExchange& px) {
    // Edit to value before the exchange, value to edit after it, so one routine serves both
    // directions. Saving stores what is typed at that moment; loading overwrites the value just
    // read and then shows the loaded one. Without an edit only the value takes part.
    if (pw::Edit* e = dialog_.EditField()) value_ = e->GetWindowText();
    px.String("RunToValue", value_, "");
    if (pw::Edit* e = dialog_.EditField()) e->SetWindowText(value_);
}

void CRunToCtrl::OnEnabledChanged() {
    if (dialog_.GetSafeHwnd()) dialog_.EnableWindow(GetEnabled());
}

pw::LRESULT CRunToCtrl::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_CREATE) {
        // Both ids get the same default layout from DialogTemplateFor, so here the font size makes
        // no difference to the geometry.
        const int id = ukit::UkitDesktopLargeFonts() ? 201 : 204;
        if (!dialog_.CreateIndirect(DialogTemplateFor(id), hwnd_)) return -1;
        return 0;
    }
    return OleControl::WindowProc(msg, wp, lp);
}

// ---- Status ----

void CStatusDisplay::MeasureCells() {
    // Counts how many spaces fit across the edit in its current font: a right edge of 200 and a
    // space of 4 pixels give 50 cells.
    auto dc = GetDesktop().GetDC(hwnd_);
    const int space = dc->GetTextExtent(" ").cx;
    Rect r;
    SendMessage(pw::EM_GETRECT, 0, reinterpret_cast<pw::LPARAM>(&r));
    // A font without a measurable space gives no cells rather than a
    // division by zero.
    cells_ = space > 0 ? r.right / space : 0;
}

void CStatusDisplay::CenterText(const std::string& text) {
    // Empty text leaves the display as it was.
    if (text.empty()) return;
    // The outer blanks go first because on a resize the text comes back with its old padding,
    // which would otherwise add up.
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    std::string t = text.substr(b, e - b);
    // Counts each character as one space wide, so in a proportional font the centring is
    // approximate. With 50 cells, "No simulation" has 13 characters and gets int(18.5) = 18 spaces
    // in front. Text longer than the cells gives a negative count and is set without padding.
    const int n = int((cells_ - int(t.size())) * 0.5);
    if (n > 0) t = std::string(size_t(n), ' ') + t;
    SetWindowText(t);
}

pw::LRESULT CStatusDisplay::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_CREATE: {
        plat::draw::Font f;
        // A negative height asks for the height of the characters, not of the whole line cell.
        f.height = -12;
        f.weight = 400;
        f.pitchAndFamily = 0x22;
        f.faceName = "MS Sans Serif";
        SetFont(f, true);
        // Has to follow SetFont, as the width of a space depends on the font.
        MeasureCells();
        return 0;
    }
    case pw::WM_SIZE:
        // The base class goes first so that the formatting rectangle fits the new size when it is
        // measured; the text is then centred again for the new number of cells.
        Edit::WindowProc(msg, wp, lp);
        MeasureCells();
        CenterText(GetWindowText());
        return 0;
    case pw::WM_GETDLGCODE: return pw::DLGC_WANTALLKEYS;
    default: return Edit::WindowProc(msg, wp, lp);
    }
}

bool CStatusDisplay::ReflectNotify(uint32_t msg, pw::WPARAM wp, pw::LPARAM, pw::LRESULT* result) {
    // Only the two colour requests of an edit are answered here; false leaves the rest to the
    // normal handling.
    if (msg != pw::WM_CTLCOLORSTATIC && msg != pw::WM_CTLCOLOREDIT) return false;
    // Static because its address is returned and used after this call ends.
    static const plat::draw::Brush window = plat::draw::Brush::Solid(pw::GetSysColor(pw::COLOR_WINDOW));
    // Lets the brush show behind the letters instead of a box in the text background colour.
    if (wp) reinterpret_cast<plat::draw::DC*>(wp)->SetBkMode(plat::draw::TRANSPARENT);
    *result = reinterpret_cast<pw::LRESULT>(&window);
    return true;
}

CStatusCtrl::CStatusCtrl() {
    dispatch_.AddMethod(1, "SetDisplay", 1, [this](const std::vector<com::VARIANT>& args, com::VARIANT*) {
        SetDisplay(com::VariantToString(args[0]));
        return S_OK;
    });
    dispatch_.AddProperty(
        com::DISPID_BORDERSTYLE, "BorderStyle",
        [this](com::VARIANT* r) {
            *r = com::VariantFromI2((GetStyle() & pw::WS_BORDER) ? 1 : 0);
            return S_OK;
        },
        [this](const com::VARIANT& v) {
            com::VARIANT s;
            if (FAILED(com::VariantChangeType(&s, &v, com::VT_I2))) return com::DISP_E_TYPEMISMATCH;
            // Any non-zero value turns the border on. SWP_FRAMECHANGED makes the window work out
            // its frame again, without which a changed border would not take effect at once.
            if (GetSafeHwnd())
                ModifyStyle(s.iVal ? 0 : pw::WS_BORDER, s.iVal ? pw::WS_BORDER : 0, pw::SWP_FRAMECHANGED);
            return S_OK;
        });
}

CStatusCtrl::~CStatusCtrl() { DestroyWindow(); }

pw::LRESULT CStatusCtrl::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_CREATE: {
        // The display fills the client area from the start; if it can't be created, the control's
        // own creation fails with it.
        const Rect c = GetClientRect();
        if (!display_.CreateEx(pw::WS_EX_STATICEDGE, "EDIT", "",
                               pw::WS_CHILD | pw::WS_VISIBLE | pw::ES_READONLY | pw::ES_AUTOHSCROLL, c, hwnd_, 1))
            return -1;
        display_.ModifyStyleEx(0, pw::WS_EX_WINDOWEDGE);
        display_.CenterText(pw::LoadString(ModuleHandle(), 109).value_or(""));
        return 0;
    }
    case pw::WM_SIZE:
        OleControl::WindowProc(msg, wp, lp);
        // A size message may come when there is no display yet. Moving the display sends it a size
        // message of its own, and that is what centres the text again.
        if (display_.GetSafeHwnd()) {
            display_.MoveWindow(Rect(0, 0, pw::LOWORD(uint64_t(lp)), pw::HIWORD(uint64_t(lp))), true);
        }
        return 0;
    default: return OleControl::WindowProc(msg, wp, lp);
    }
}

// ---- Module ----

namespace {

// One row for each class, read by the factory lookup and by registration.
struct ClassInfo {
    const GUID* clsid;
    const char* progId;
    // A string id of MakeModule.
    uint32_t nameString;
    // A bitmap id of MakeModule, or 0 for the property pages, which have no toolbox picture.
    int toolbox;
    uint32_t misc;
    // False for the property pages, which are registered without the type library.
    bool control;
    // Called by the class factory for a new object, not when the table is built.
    std::function<com::IUnknown*()> create;
};

const std::vector<ClassInfo>& Classes() {
    // The casts name IDispatch as the base through which the controls are handed out as IUnknown.
    static const std::vector<ClassInfo> c = {
        {&CLSID_RunFor, "RUNPANELNEW.RUNFOR", 1, 1, 0x20191, true,
         [] { return static_cast<com::IDispatch*>(new CRunForCtrl); }},
        {&CLSID_RunTo, "RUNPANELNEW.RUNTO", 3, 2, 0x20191, true,
         [] { return static_cast<com::IDispatch*>(new CRunToCtrl); }},
        {&CLSID_Status, "RUNPANELNEW.STATUS", 5, 3, 0x20190, true,
         [] { return static_cast<com::IDispatch*>(new CStatusCtrl); }},
        {&CLSID_RunForPropPage, "RUNPANELNEW.RunForPropPage.1", 2, 0, 0, false, pw::NewPropertyPageObject},
        {&CLSID_RunToPropPage, "RUNPANELNEW.RunToPropPage.1", 4, 0, 0, false, pw::NewPropertyPageObject},
        {&CLSID_StatusPropPage, "RUNPANELNEW.StatusPropPage.1", 6, 0, 0, false, pw::NewPropertyPageObject},
    };
    return c;
}

com::ClassEntry EntryOf(const ClassInfo& c) {
    com::ClassEntry e;
    e.clsid = *c.clsid;
    e.progId = c.progId;
    // A missing string gives an empty type name rather than a failure.
    e.typeName = pw::LoadString(ModuleHandle(), c.nameString).value_or("");
    e.modulePath = "runpanel";
    e.control = c.control;
    e.miscStatus = c.misc;
    e.toolboxBitmap = c.toolbox;
    if (c.control) e.typeLib = LIBID_RUNPANELLib;
    return e;
}

}  // namespace

HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
    for (const ClassInfo& c : Classes())
        if (*c.clsid == clsid) {
            com::IClassFactory* f = com::MakeClassFactory(c.create);
            // The query takes a reference for the caller and the Release below drops the local
            // one. If the requested interface is not supported, that Release is the last and the
            // factory goes away. No control is created yet; that is left to the factory.
            const HRESULT hr = f->QueryInterface(iid, object);
            f->Release();
            return hr;
        }
    // A caller that ignores the error code finds null rather than an old pointer.
    if (object) *object = nullptr;
    return com::CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() { return S().live.empty() ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
    // The type library comes before the classes that refer to it. The first failure ends the run
    // with a code telling which part failed, and entries made before it stay.
    if (FAILED(com::RegisterTypeLib(LIBID_RUNPANELLib, "1.0", "Runpanel OLE Control module", "runpanel")))
        return com::SELFREG_E_TYPELIB;
    for (const ClassInfo& c : Classes())
        if (FAILED(com::RegisterClassEntry(EntryOf(c)))) return com::SELFREG_E_CLASS;
    return S_OK;
}

HRESULT DllUnregisterServer() {
    // Takes the same order as registration, so a failure at the type library leaves the class
    // entries in place.
    if (FAILED(com::UnregisterTypeLib(LIBID_RUNPANELLib, "1.0"))) return com::SELFREG_E_TYPELIB;
    for (const ClassInfo& c : Classes())
        if (FAILED(com::UnregisterClassEntry(EntryOf(c)))) return com::SELFREG_E_CLASS;
    return S_OK;
}

}  // namespace runpanel
