// The editor's small dialogs as models of their controls: zoom range, fill
// (value, clock and formula pages), go to time and stretch.  Each is run
// with Dialog::DoModal; what OK does to the document is fill.h's.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace tpad
