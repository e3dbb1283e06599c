/*
 * Runs the edit fields that open over the waveform pane to change a signal value or the text of a
 * comment. In both modes Activate creates the field and gives it a kill-focus callback, losing the
 * focus calls Commit, and Commit stores the text and leaves the mode. Enter takes the same path,
 * since it just moves the focus to the parent window. The ending_ flag limits Commit to one run
 * per activation, and Deactivate clears the callback.
 */
#include "tracepad/panes/inplace.h"

#include "platform_window/uiscript.h"

#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

namespace pw = plat::win;

namespace {
constexpr uint32_t kEditStyle = pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::ES_AUTOHSCROLL;

// Returns null if the window cannot be created. The kill-focus callback is installed by the caller
// afterwards, so focus changes during creation cannot start a commit.
std::unique_ptr<KInPlaceEdit> MakeEdit(KSignalsView& pane, const Rect& r, uint32_t id, const std::string& text) {
    auto edit = std::make_unique<KInPlaceEdit>();
    if (!edit->Create(kEditStyle, Rect(r.left, r.top, r.right + 6, r.bottom), pane.GetSafeHwnd(), id)) return nullptr;
    edit->SetFont(pane.GetPaneFont());
    edit->SetWindowText(text);
    edit->SetFocus();
    return edit;
}
}  // namespace

pw::LRESULT KInPlaceEdit::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    if (msg == pw::WM_KEYDOWN && wp == pw::VK_RETURN) {
        // Enter ends the edit: the focus goes back to the pane.
        if (pw::HWND parent = GetDesktop().GetParent(GetSafeHwnd())) GetDesktop().SetFocus(parent);
        return 0;
    }
    const pw::LRESULT r = Edit::WindowProc(msg, wp, lp);
    if (msg == pw::WM_KILLFOCUS && onKillFocus) {
        // The owner commits and leaves; this window goes with the mode.
        auto done = std::move(onKillFocus);
        // The member is cleared before the call, so a second kill-focus message, such as one
        // raised by hiding the field during the commit, finds nothing to run.
        onKillFocus = nullptr;
        done();
    }
    return r;
}

// ---- values ----

KEditValueMode::~KEditValueMode() {
    if (edit_ && edit_->GetSafeHwnd()) edit_->DestroyWindow();
}

// Returns true only if the point hits the value text and the pane has this mode. Prepare must come
// before the switch, because Activate reads the stored box and text.
bool KEditValueMode::StartEdit(KSignalsView& pane, Point p) {
    KWVFPoint w;
    pane.DPtoLP(w, p);
    if (w.signal == 0 || w.signal == -1) return false;
    const KValueBox box = GetValueBox(pane.Doc(), w.signal, w.time);
    if (!box.found) return false;
    const int top = pane.WaveformTop(w.signal);
    // The tiny surface is never drawn on; it serves to measure the text in the pane's font.
    plat::draw::RasterDC measure(plat::draw::Size(1, 1));
    measure.SelectFont(pane.GetPaneFont());
    const int left = pane.Navigator().TimeToPixel(box.eventTime) + 3;
    const Rect r(left, top + 4, left + measure.GetTextExtent(box.text).cx, top + 19);
    // The clickable width is at least 8 pixels, so very short text can still be hit: with left at
    // 100 and text 3 pixels wide, x from 100 to 107 counts.
    if (!(r.left <= p.x && p.x < std::max(r.right, r.left + 8) && r.top <= p.y && p.y < r.bottom)) return false;
    KEditValueMode* mode = pane.Modes().FindMode<KEditValueMode>();
    if (!mode) return false;
    mode->Prepare(w.signal, box.eventTime, r, box.text);
    pane.Modes().SwitchTo(mode);
    return true;
}

void KEditValueMode::Prepare(int signal, int64_t time, const Rect& box, const std::string& text) {
    signal_ = signal;
    time_ = time;
    box_ = box;
    text_ = text;
}

void KEditValueMode::Activate(Wnd*, KSignalsMode* previous) {
    previous_ = previous;
    ending_ = false;
    // Commit merely hides the field, as it may be running inside that field's own window
    // procedure. The old window is destroyed here or in the destructor.
    if (edit_ && edit_->GetSafeHwnd()) edit_->DestroyWindow();
    edit_ = MakeEdit(*pane_, box_, kEditId, text_);
    if (edit_) edit_->onKillFocus = [this] { Commit(); };
}

void KEditValueMode::Deactivate(Wnd*, KSignalsMode*) {
    if (edit_) edit_->onKillFocus = nullptr;
}

void KEditValueMode::Commit() {
    if (ending_) return;
    ending_ = true;
    const std::string text = edit_ ? edit_->GetWindowText() : text_;
    KDoc& doc = pane_->Doc();
    KSignalRecord* r = doc.GetSignal(signal_);
    // A missing signal gives an empty buffer, which leads to the rejecting branch below before the
    // parser is called.
    std::vector<uint8_t> bytes(size_t(r ? std::max(r->GetTotalSize(), 0) : 0));
    auto parse = [&](const std::string& t) { return doc.Types().ParseValue(t, r, bytes.data(), int(bytes.size())); };
    // A row of bits may be typed as the bits alone.
    const bool bits = !text.empty() && text.find_first_not_of("01UXZWLHuxzwlh-") == std::string::npos;
    // Bare bits get a second try with the prefix, so 0101 is also read as 2#0101. Rejected text
    // leaves the signal as it was, yet the mode still ends.
    if (!r || bytes.empty() || !(parse(text) || (bits && parse("2#" + text)))) {
        pw::UiScript::Instance().log.push_back("MessageBeep");
    } else {
        KEventsNavigator nav(&doc);
        for (KSignalRecord* leaf : doc.ScalarElements(r)) nav.signals.insert(leaf->id);
        nav.time = time_;
        int64_t end = 0;
        int s;
        // The new value lasts until the next event in one of the signal's scalar elements, or to
        // the signal's end time if no event follows.
        if (!nav.FindNextEvent(end, s)) end = r->GetEndTime().time;
        doc.BeginRecord();
        KEventChangeSet cs(doc, false);
        cs.AddValue(signal_, time_, bytes.data(), int(bytes.size()));
        doc.ApplyChanges(time_, end, cs, false);
        doc.CommitRecord();
        pane_->InvalidateSignalsWithBuses({signal_}, time_, end);
    }
    if (edit_) edit_->ShowWindow(pw::SW_HIDE);
    pane_->Modes().SwitchTo(previous_ ? previous_ : pane_->Modes().Default());
}

// ---- comments ----

KEditCommentMode::~KEditCommentMode() {
    if (edit_ && edit_->GetSafeHwnd()) edit_->DestroyWindow();
}

// Has to run before Activate, which finds the comment through key_. The clone keeps the state
// before the edit for the undo record; if the item is missing it stays null and no change is
// noted.
void KEditCommentMode::BeginEdit(int key, bool isNew) {
    KDoc& doc = pane_->Doc();
    // A new comment's step is open already: the text joins it, and the
    // commit below closes it.
    if (!doc.GetOpenRecord()) doc.BeginRecord();
    key_ = key;
    isNew_ = isNew;
    KItemUI* item = doc.FindItem(key);
    saved_ = item ? item->Clone() : nullptr;
}

void KEditCommentMode::Activate(Wnd*, KSignalsMode*) {
    ending_ = false;
    auto* c = dynamic_cast<KWaveComment*>(pane_->Doc().FindItem(key_));
    if (!c) return;
    if (edit_ && edit_->GetSafeHwnd()) edit_->DestroyWindow();
    Rect r;
    pane_->LPtoDP(r, c->bounds);
    r = r.Normalized();
    // Small comments still get a field of at least 40 by 15 pixels.
    if (r.Width() < 40) r.right = r.left + 40;
    if (r.Height() < 15) r.bottom = r.top + 15;
    edit_ = MakeEdit(*pane_, r, kEditId, c->text);
    if (!edit_) return;
    // The text of a new comment is selected whole, so typing replaces it.
    if (isNew_) edit_->SetSel(0, -1);
    c->Hide();
    edit_->onKillFocus = [this] { Commit(); };
}

void KEditCommentMode::Deactivate(Wnd*, KSignalsMode*) {
    if (edit_) edit_->onKillFocus = nullptr;
    // The item is looked up again by its key, because Commit may have removed it.
    if (KItemUI* item = pane_->Doc().FindItem(key_)) item->Show();
}

void KEditCommentMode::Commit() {
    if (ending_) return;
    ending_ = true;
    KDoc& doc = pane_->Doc();
    const std::string text = edit_ ? edit_->GetWindowText() : std::string();
    auto* c = dynamic_cast<KWaveComment*>(doc.FindItem(key_));
    if (c && !text.empty()) {
        c->Show();
        c->text = text;
        c->RecalcBounds();
        // The change is noted after the text and bounds are updated, so that the second clone
        // holds the finished state, and before the commit closes the record.
        if (KWVUndoItem* u = doc.GetOpenRecord(); u && saved_) u->NoteChangedItem(std::move(saved_), c->Clone());
        doc.CommitRecord();
        doc.SetModified(true);
    } else {
        if (c) {
            // Committing an empty text deletes the comment. It leaves the selection first, while
            // the pointer is still valid.
            doc.Selection().RemoveItem(c);
            doc.RemoveItem(key_);
        }
        doc.CommitRecord();
    }
    if (edit_) edit_->ShowWindow(pw::SW_HIDE);
    pane_->Invalidate(true);
    if (finish) finish(manager, pane_);
}

}  // namespace tpad
