// The editor's small dialogs as models of their controls: zoom range, fill
// (value, clock and formula pages), go to time and stretch.  Each is run
// with Dialog::DoModal; what OK does to the document is fill.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform_window/controls.h"
#include "tracepad/doc.h"
#include "tracepad/panes/config.h"

namespace tpad {

// "Zoom": from 1052 and to 1125; a minus typed into either disappears.
class ZoomDlg : public plat::win::Dialog {
public:
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    int64_t from = 0, to = 0;
};

// "Fill": the page radio buttons 1201 (Value), 1202 (Clock), 1203 (Formula);
// value 1087; clock offset 1204, period 1205, filling 1206, start high 1207;
// formula 1088.  OK applies the current page; an error keeps the dialog
// open with a message box ("Waveform editor").
class KFillDialog : public plat::win::Dialog {
public:
    KFillDialog(KDoc& doc, KWVConfig& config, const KWVFRect& range) : doc_(doc), config_(config), range_(range) {}
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    int Page() const { return page_; }

private:
    void ShowPage(int page);
    void StoreClock();
    KDoc& doc_;
    KWVConfig& config_;
    KWVFRect range_;
    int page_ = 0;
};

// "Go to Time": edit 1038; "+10ns" and "-10ns" move from the current time.
class KGoToTime : public plat::win::Dialog {
public:
    explicit KGoToTime(int64_t& time) : time_(time) {}
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    // The time a text reads as from `current`; false when it does not read.
    static bool Read(const std::string& text, int64_t current, int64_t& out);

private:
    int64_t& time_;
};

// "Stretch": the percentage 1069 ("200 %"); OK stretches the range.
class KStretchDlg : public plat::win::Dialog {
public:
    KStretchDlg(KDoc& doc, KWVConfig& config, KWVFRect& range) : doc_(doc), config_(config), range_(range) {}
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    void Describe();
    KDoc& doc_;
    KWVConfig& config_;
    KWVFRect& range_;
};

// "Bus range": the left (200) and right (201) indices of a vector type;
// a bus wider than 10000 elements is refused with a message.
class KRangeDialog : public plat::win::Dialog {
public:
    static constexpr int kMaxWidth = 10000;
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    int left = 0, right = 0;
};

// What the find dialog remembers between openings: the search kind and the
// direction.
struct KFindState {
    bool findValue = true;    // else text in comments
    bool forward = true;
    std::string text;
};

// "Find" (modeless): the text 1152, "Find value" 999 or "Find text in
// comments" 1061, "&Backward" 1056 or "&Forward" 1057.  "&Find Next" stores
// the state and asks the owner to search; Cancel closes it and sets the
// closed flag.
class KFindSigValDlg : public plat::win::Dialog {
public:
    KFindSigValDlg(KFindState& state, bool& closed, std::function<void(const KFindState&)> find)
        : state_(state), closed_(closed), find_(std::move(find)) {}
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    KFindState& state_;
    bool& closed_;
    std::function<void(const KFindState&)> find_;
};

// The next time after `from` (before it, backward) at which a signal takes
// the value written as `text` (compared without letter case), or where a
// comment's text holds `text`; false when there is none.
bool FindSignalValue(KDoc& doc, int id, int64_t from, const std::string& text, bool forward, int64_t& found);
bool FindCommentText(KDoc& doc, int64_t from, const std::string& text, bool forward, int64_t& found, int& signal);

// The signal properties ("General" page, with Apply 12321): the names
// (1013), hierarchy (1019), declaration (1021); bold 1048 (three states:
// 2 while the signals differ), height 1020 (22 to 50, empty while they
// differ); shape 1034 Analog / 1035 Literal / 1036 Logic with the analog
// range 1117 to 1118; radix 1029 to 1032; reverse order 1062.  Values left
// as "the signals differ" are not applied.
class KSignalProperties : public plat::win::Dialog {
public:
    static constexpr uint32_t kApply = 12321;
    KSignalProperties(KDoc& doc, std::vector<int> ids);
    static plat::win::DialogTemplate Template();
    bool OnInitDialog() override;
    void OnOK() override;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    // Applies the controls; false (with a message) when they do not read.
    bool Apply();
    const std::string& Title() const { return title_; }

private:
    void EnableRange();
    KDoc& doc_;
    std::vector<int> ids_;
    std::string title_;
    bool hasAllowed_ = false, wholeNumbers_ = false;
    double allowedMin_ = 0, allowedMax_ = 0;
};

// A dialog shown beside a window without holding the display: its end is
// told to `ended` once (the window then lets it go, never from inside the
// dialog's own message).
template <class D>
class KHostedDialog final : public D {
public:
    template <class... A>
    KHostedDialog(std::function<void(int)> ended, A&&... args) : D(std::forward<A>(args)...), ended_(std::move(ended)) {}
    void OnOK() override {
        D::OnOK();
        Done();
    }
    void OnCancel() override {
        D::OnCancel();
        Done();
    }

private:
    void Done() {
        if (!this->Ended() || !ended_) return;
        auto ended = std::move(ended_);
        ended_ = nullptr;
        ended(this->result_);
    }
    std::function<void(int)> ended_;
};

// The one modeless dialog a document window shows beside itself.  A dialog
// it replaces, or one that has ended, is destroyed at once but kept until the
// window's next "dialog ended" message: its own handlers may still be on the
// stack when it is replaced.
class KDialogSlot {
public:
    // Creates `dialog` from `tmpl` as a child of `parent` and shows it; false
    // (and nothing shown) when it cannot be created.
    bool Show(std::unique_ptr<plat::win::Dialog> dialog, const plat::win::DialogTemplate& tmpl,
              plat::win::HWND parent);
    // On the window's "dialog ended" message: lets an ended dialog go.
    void Reap();
    void Clear() {
        dialog_.reset();
        closed_.clear();
    }
    plat::win::Dialog* Get() const { return dialog_.get(); }

private:
    std::unique_ptr<plat::win::Dialog> dialog_;
    std::vector<std::unique_ptr<plat::win::Dialog>> closed_;
};

}  // namespace tpad
