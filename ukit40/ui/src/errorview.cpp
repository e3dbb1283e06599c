#include "ukit40_ui/errorview.h"

namespace ukit {

KErrorView::KErrorView() { SetReadOnly(1); }

void KErrorView::Reset() {
    entries_.clear();
    atStart_ = true;
}

void KErrorView::AddError(const char* message, const char* file, int code, int line, int column) {
    const std::string m = message ? message : "";
    for (const KErrorInfo& e : entries_)
        if (e.message == m && e.line == line && e.column == column) return;
    entries_.push_back({m, file ? file : "", line, column, code});
}

void KErrorView::AddString(const char* text) { entries_.push_back({text ? text : "", "", 0, 0, 0}); }

const KErrorInfo& KErrorView::GetInfo(int i) const {
    static const KErrorInfo empty;
    return HasFile(i) ? entries_[size_t(i)] : empty;
}

void KErrorView::select_line(int i) {
    if (i >= 0) {
        GotoLine(i, 0);
        caretCol_ = line_length(i);
        extendForward_ = 1;
        SetSel(i, 0, i, line_length(i));
    } else {
        GotoLine(0, 0);
    }
}

void KErrorView::Refresh() {
    if (!GetSafeHwnd()) return;
    if (entries_.empty()) {
        RemoveText();
    } else {
        AddLine(entries_[0].message.c_str(), 1);
        for (size_t i = 1; i < entries_.size(); ++i) AddLine(entries_[i].message.c_str(), 0);
    }
    Invalidate(false);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (HasFile(int(i))) {
            atStart_ = true;
            NextError();
            break;
        }
    UpdateWindow();
}

int KErrorView::NextError() {
    int i = -1;
    bool prescroll = false;
    if (atStart_) {
        for (size_t k = 0; k < entries_.size(); ++k)
            if (HasFile(int(k))) {
                i = int(k);
                break;
            }
        if (!entries_.empty()) {
            atStart_ = false;
            prescroll = true;
        }
    } else {
        const int base = IsSelected() ? GetSelStartLine() : GetCurLine();
        i = base + 1;
        for (int k = base + 1; k < int(entries_.size()); ++k)
            if (HasFile(k)) {
                i = k;
                break;
            }
    }
    if (!HasFile(i)) {
        select_line(-1);
        cancel_error();
        atStart_ = true;
        return 0;
    }
    if (prescroll) {
        const int v = VisibleCount();
        if (int(entries_.size()) - i >= v) GotoLine(i + v - 1, 0);
    }
    select_line(i);
    show_error(entries_[size_t(i)]);
    return 1;
}

int KErrorView::PreviousError() {
    int i = -1;
    if (atStart_) {
        for (int k = int(entries_.size()) - 1; k >= 0; --k)
            if (HasFile(k)) {
                i = k;
                break;
            }
        if (!entries_.empty()) atStart_ = false;
    } else {
        const int base = IsSelected() ? GetSelStartLine() : GetCurLine();
        for (int k = base - 1; k >= 0; --k)
            if (HasFile(k)) {
                i = k;
                break;
            }
    }
    if (HasFile(i)) {
        select_line(i);
        show_error(entries_[size_t(i)]);
        return 1;
    }
    select_line(-1);
    cancel_error();
    atStart_ = true;
    return 0;
}

pw::LRESULT KErrorView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_LBUTTONDBLCLK) {
        const int i = GetFirstVisibleLine() + int(pw::GET_Y_LPARAM(lp)) / GetLineHeight();
        if (HasFile(i)) {
            select_line(i);
            show_error(entries_[size_t(i)]);
        }
        return 0;
    }
    if (msg == pw::WM_COMMAND && pw::LOWORD(wp) == 57634) {
        Copy();
        return 0;
    }
    return KEditView::WindowProc(msg, wp, lp);
}

}  // namespace ukit
