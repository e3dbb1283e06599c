// The error list: a read-only editor view with one message per line; the
// entries that point into a file can be stepped through (NextError,
// PreviousError, a double click), each handed to show_error.
#pragma once

#include "ukit40_ui/editview.h"

#include <string>
#include <vector>

namespace ukit {

struct KErrorInfo {
    std::string message;
    std::string file;
    int line = 0;
    int column = 0;
    int code = 0;
};

class KErrorView : public KEditView {
public:
    KErrorView();
    virtual void show_error(const KErrorInfo&) {}
    virtual void cancel_error() {}

    void Reset();
    void AddError(const char* message, const char* file, int code, int line, int column);
    void AddString(const char* text);
    int AreErrorsAvailable() const { return entries_.empty() ? 0 : 1; }
    void Refresh();
    int NextError();
    int PreviousError();
    const KErrorInfo& GetInfo(int i) const;
    void select_line(int i);
    int EntryCount() const { return int(entries_.size()); }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    bool HasFile(int i) const { return i >= 0 && i < int(entries_.size()) && !entries_[size_t(i)].file.empty(); }
    std::vector<KErrorInfo> entries_;
    bool atStart_ = true;
};

}  // namespace ukit
