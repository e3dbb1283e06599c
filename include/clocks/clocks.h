// The clock editor control: the offset, period (or frequency), the place of
// the level change inside the period and the starting level of a periodic
// clock, shown as one period of a schematic waveform with dimension arrows,
// three fields, two level buttons and a handle dragged sideways.  While both
// are valid and one was entered, period x frequency = 1 000 000 (picoseconds
// times megahertz).  -1 marks a value that is not valid.
#pragma once

#include "platform/classes.h"
#include "platform_window/controls.h"
#include "platform_window/olecontrol.h"

#include <string>

namespace clocks {

namespace pw = plat::win;
namespace com = plat::com;

extern const plat::GUID LIBID_CLOCKSLib, CLSID_Clocks, DIID__DClocks, DIID__DClocksEvents, CLSID_ClocksPropPage;

inline constexpr double kMaxTime = 3.6e18;       // picoseconds
inline constexpr double kMaxFrequency = 1.0e18;  // megahertz

class CClocksCtrl;

// A field: relays its mouse messages to the tool tip and sends help on.
class KEditbox : public pw::Edit {
public:
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
};

// The drawing surface: white, drawn by the control.
class KStatic : public pw::Static {
public:
    explicit KStatic(CClocksCtrl* owner) : owner_(owner) {}
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    CClocksCtrl* owner_;
};

struct ClockLayout {
    int Hed = 0, Wl = 0, M = 5, Wo = 0, L = 0, G = 0, Wp = 0, Y0 = 0, R = 0, H = 0, X0 = 0;
    int Xp() const { return X0 + 2 * L + Wo; }
    int Xe() const { return Xp() + 2 * G + Wp; }
    int Yb() const { return Y0 + H; }
};

class KClocksPanel {
public:
    explicit KClocksPanel(CClocksCtrl* owner) : owner_(owner), surface_(owner) {}
    CClocksCtrl* owner_;
    KEditbox offset_, period_, frequency_;
    pw::Button one_, zero_;
    KStatic surface_;
    pw::HWND tooltip_ = 0;
    bool suppressPeriod_ = false;
    bool suppressFrequency_ = false;
    int highStart_ = 0;
    int64_t offsetValue_ = 0;
    int64_t periodValue_ = 100000;
    double frequencyValue_ = 1.0;
    int64_t filling_ = 50;
    int dragging_ = 0;
    ClockLayout lay_;
};

class CClocksCtrl : public pw::OleControl {
public:
    CClocksCtrl();
    ~CClocksCtrl() override;

    // The properties as automation sees them.
    double GetOffset() const { return double(panel_.offsetValue_); }
    void SetOffset(double v);
    double GetPeriod() const { return double(panel_.periodValue_); }
    void SetPeriod(double v);
    double GetFrequency() const { return panel_.frequencyValue_; }
    void SetFrequency(double v);
    int16_t GetFillingWith1() const { return int16_t(panel_.filling_ & 0xFFFF); }
    void SetFillingWith1(int16_t v);
    bool GetHighStartValue() const { return panel_.highStart_ != 0; }
    void SetHighStartValue(bool v);

    // The inside of the control, for tests and hosts.
    const KClocksPanel& Panel() const { return panel_; }
    KClocksPanel& Panel() { return panel_; }
    const ClockLayout& Layout() const { return panel_.lay_; }
    // Where the level change and the handle lie (client coordinates).
    int SplitX() const;
    plat::draw::Rect HandleRect() const;
    void SetStartLevel(int level);
    // Draws the panel (the surface's painting and the framework's drawing).
    void DrawPanel(plat::draw::DC& dc, const plat::draw::Rect& bounds);

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void OnDraw(plat::draw::DC& dc, const plat::draw::Rect& bounds, const plat::draw::Rect& invalid) override;

private:
    bool DoLayout();
    void OnFieldChange(uint32_t id);
    void DrawLevelButton(pw::DRAWITEMSTRUCT* dis);
    void RepaintSurface(const plat::draw::Rect& r);
    std::string Format(double value, bool isTime);

    KClocksPanel panel_{this};
    std::string offsetText_ = "0", periodText_ = "1", frequencyText_ = "1";
};

HRESULT DllGetClassObject(const plat::GUID& clsid, const plat::GUID& iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();

}  // namespace clocks
