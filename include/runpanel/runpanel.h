// The run controls: RunFor (the duration of the next "run for" command,
// shared by every RunFor of the process), RunTo (the time of a "run to"
// command) and Status (a centred one-line display the host sets).  The
// controls store, step and hand out text; they never read it as a time.
#pragma once

#include "platform/classes.h"
#include "platform_window/controls.h"
#include "platform_window/olecontrol.h"
#include "platform_window/resources.h"

#include <string>
#include <vector>

namespace runpanel {

namespace pw = plat::win;
namespace com = plat::com;

extern const plat::GUID LIBID_RUNPANELLib;
extern const plat::GUID CLSID_RunFor, CLSID_RunTo, CLSID_Status;
extern const plat::GUID CLSID_RunForPropPage, CLSID_RunToPropPage, CLSID_StatusPropPage;
extern const plat::GUID DIID__DRunFor, DIID__DRunForEvents, DIID__DRunTo, DIID__DRunToEvents, DIID__DStatus,
    DIID__DStatusEvents;

// The spin's step of a time text: the leading digits step by the largest
// power of ten that divides them ("100 ns" goes to "200 ns" and "90 ns");
// the rest of the text stays.  A number or step beyond the 64-bit range
// leaves the text as it is.
std::string StepTimeText(const std::string& text, bool up);

// The library's resources: dialog templates 201 to 204, the strings, the
// toolbox bitmaps 1 to 3.
pw::HINSTANCE ModuleHandle();
pw::DialogTemplate DialogTemplateFor(int id);

class CRunForCtrl;
class CRunToCtrl;

// The dialog of both run controls: an edit field (204) whose time text the
// spin (203) steps.
class CStepDialog : public pw::Dialog {
public:
    bool OnInitDialog() override;
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    pw::Edit* EditField() { return edit_.GetSafeHwnd() ? &edit_ : nullptr; }

protected:
    virtual const std::string& InitialText() const = 0;
    // The edit field's text changed.
    virtual void OnEditChange(const std::string& text) = 0;
    virtual bool WantsAllKeys() const { return false; }

private:
    pw::Edit edit_;
};

class CRunForDialog : public CStepDialog {
public:
    explicit CRunForDialog(CRunForCtrl* owner) : owner_(owner) {}

protected:
    const std::string& InitialText() const override;
    void OnEditChange(const std::string& text) override;
    bool WantsAllKeys() const override { return true; }

private:
    CRunForCtrl* owner_;
};

class CRunToDialog : public CStepDialog {
public:
    explicit CRunToDialog(CRunToCtrl* owner) : owner_(owner) {}

protected:
    const std::string& InitialText() const override;
    // The run-to control reads the text and leaves its value alone.
    void OnEditChange(const std::string&) override {}

private:
    CRunToCtrl* owner_;
};

class CRunForCtrl : public pw::OleControl {
public:
    CRunForCtrl();
    ~CRunForCtrl() override;
    const std::string& RunForValue() const { return value_; }
    // What GetData answers: the edit's text (the value before the window
    // exists).
    std::string GetData() const;
    // The edit field's text changed.
    void SetFromEdit(const std::string& text);
    void SyncFromShared();
    CRunForDialog& Dialog() { return dialog_; }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void OnDraw(plat::draw::DC& dc, const plat::draw::Rect& bounds, const plat::draw::Rect& invalid) override;
    void DoPropExchange(pw::PropExchange& px) override;
    void OnEnabledChanged() override;

private:
    friend class CRunForDialog;
    CRunForDialog dialog_{this};
    std::string value_;
    bool updating_ = false;
};

class CRunToCtrl : public pw::OleControl {
public:
    CRunToCtrl();
    ~CRunToCtrl() override;
    const std::string& RunToValue() const { return value_; }
    std::string GetData() const;
    CRunToDialog& Dialog() { return dialog_; }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void DoPropExchange(pw::PropExchange& px) override;
    void OnEnabledChanged() override;

private:
    friend class CRunToDialog;
    CRunToDialog dialog_{this};
    std::string value_;
};

class CStatusDisplay : public pw::Edit {
public:
    int CellCount() const { return cells_; }
    void CenterText(const std::string& text);
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;
    bool ReflectNotify(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp, pw::LRESULT* result) override;

private:
    void MeasureCells();
    int cells_ = 0;
};

class CStatusCtrl : public pw::OleControl {
public:
    CStatusCtrl();
    ~CStatusCtrl() override;
    void SetDisplay(const std::string& text) { display_.CenterText(text); }
    CStatusDisplay& Display() { return display_; }
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    CStatusDisplay display_;
};

// The process-wide state of the RunFor controls.
const std::string& SharedRunForText();
bool PendingDefault();
size_t LiveRunForCount();
// Back to the state at load (for tests).
void ResetSharedState();

// The module's exports.
HRESULT DllGetClassObject(const plat::GUID& clsid, const plat::GUID& iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();

}  // namespace runpanel
