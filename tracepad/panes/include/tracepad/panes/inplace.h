// In-place editing on the signals pane: an edit control over a comment or a
// value box.  Enter or a click elsewhere (the edit loses the focus) ends the
// edit and commits it as one undo step; the pane then returns to the mode it
// came from.
#pragma once

#include <memory>
#include <string>

#include "platform_window/controls.h"
#include "tracepad/panes/signalsview.h"

namespace tpad {

// The edit control of both modes: Enter hands the focus back to the pane,
// losing the focus tells the owner.
class KInPlaceEdit : public plat::win::Edit {
public:
    std::function<void()> onKillFocus;
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
};

class KEditValueMode : public KSignalsMode {
public:
    static constexpr uint32_t kEditId = 3016;
    explicit KEditValueMode(KSignalsView* pane) : KSignalsMode(pane), pane_(pane) {}
    ~KEditValueMode() override;
    // The value editor: a double click on a value box of a row drawn as
    // boxes prepares this mode and makes it current; false when nothing is
    // there to edit.
    static bool StartEdit(KSignalsView& pane, Point p);
    void Prepare(int signal, int64_t time, const Rect& box, const std::string& text);
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void Deactivate(Wnd* pane, KSignalsMode* next) override;
    KInPlaceEdit* Editor() const { return edit_.get(); }

private:
    void Commit();
    KSignalsView* pane_;
    int signal_ = 0;
    int64_t time_ = 0;
    Rect box_;
    std::string text_;
    KSignalsMode* previous_ = nullptr;
    std::unique_ptr<KInPlaceEdit> edit_;
    bool ending_ = false;
};

class KEditCommentMode : public KSignalsMode {
public:
    static constexpr uint32_t kEditId = 3015;
    explicit KEditCommentMode(KSignalsView* pane) : KSignalsMode(pane), pane_(pane) {}
    ~KEditCommentMode() override;
    // Opens the undo step and remembers the comment; the caller then makes
    // the mode current.
    void BeginEdit(int key, bool isNew);
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void Deactivate(Wnd* pane, KSignalsMode* next) override;
    KInPlaceEdit* Editor() const { return edit_.get(); }

private:
    void Commit();
    KSignalsView* pane_;
    int key_ = 0;
    bool isNew_ = false;
    std::unique_ptr<KItemUI> saved_;
    std::unique_ptr<KInPlaceEdit> edit_;
    bool ending_ = false;
};

}  // namespace tpad
