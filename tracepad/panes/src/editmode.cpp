// The edit mode of the signals pane and the drags it starts: edges along
// time and logic levels up and down.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform_window/menu.h"
#include "tracecore/typeinfo.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/fill.h"
#include "tracepad/panes/inplace.h"
#include "tracepad/panes/svmodes.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"

namespace tpad {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {

// 2^62 - 1, the ceiling for the caret when the Right key moves it. It lies far enough below
// INT64_MAX that adding a grid step to a caret at the ceiling does not overflow for ordinary grid
// lengths.
constexpr int64_t kTimeMax = 0x3FFFFFFFFFFFFFFF;
// Queued as a tip by ToggleAt when the signal has type id 0 or no size, since no value bytes can
// be built for it then.
const char* const kNoTypeTip = "You should set signal type or initialize simulation\nbefore editing signal";

// True for edit mode and for the two drags that RunTemporary starts. Activate and Deactivate use
// it to stay quiet while control passes between these three. A null mode gives false, because
// dynamic_cast on a null pointer yields null.
bool IsEditorMode(const KSignalsMode* m) {
    return dynamic_cast<const KEditMode*>(m) || dynamic_cast<const KDragEventsMode*>(m) ||
           dynamic_cast<const KDragValuesMode*>(m);
}

// Searching by scalar elements lets an edge on one bit of a bus count as an edge of the whole bus.
// The id must belong to an existing signal.
std::set<int> Leaves(KDoc& doc, int id) {
    std::set<int> out;
    for (KSignalRecord* leaf : doc.ScalarElements(doc.GetSignal(id))) out.insert(leaf->id);
    return out;
}

// The first event of a signal after `time`, false when none.
bool NextEvent(KDoc& doc, int id, int64_t time, int64_t& found) {
    KEventsNavigator nav(&doc);
    nav.signals = Leaves(doc, id);
    nav.time = time;
    int signal;
    return nav.FindNextEvent(found, signal);
}

// Mirror of NextEvent. The level drag passes its press time plus one, so that an event exactly at
// the press can serve as the segment start.
bool PreviousEvent(KDoc& doc, int id, int64_t time, int64_t& found) {
    KEventsNavigator nav(&doc);
    nav.signals = Leaves(doc, id);
    nav.time = time;
    int signal;
    return nav.FindPreviousEvent(found, signal);
}

// Low for '0' and 'L', high for everything else.
int LevelOf(KDoc& doc, const KSignalRecord& r, const std::vector<uint8_t>& value) {
    // An unreadable value counts as low, so callers that care must test for an empty value
    // themselves, as OnLButtonDown does.
    if (value.empty()) return 0;
    // In the std_logic order U X 0 1 Z W L H -, position 2 is '0' and position 6 is 'L'. Undefined
    // and high-impedance values therefore count as high.
    const int l = doc.Types().ConvertToStdLogic(r.typeId, value.data());
    return (l == 2 || l == 6) ? 0 : 1;
}

// The signal and its buses and elements repainted over [from, to]; a bound
// that is not positive is the visible start or end.
void Repaint(KSignalsView& pane, int id, int64_t from, int64_t to) {
    pane.InvalidateSignalsWithBuses({id}, from, to);
}

// Works through the type's text form: "0" becomes "1", any other text such as "1", "X" or "Z"
// becomes "0", and a missing value (null bytes) becomes "1". The result is empty when the type
// cannot turn the text into bytes.
std::vector<uint8_t> StdLogicNext(const tracecore::KTypeInfo& type, const uint8_t* bytes, int size) {
    std::string text = bytes ? type.GetValueString(bytes, 0, 0, -1) : std::string();
    std::vector<uint8_t> out(size_t(std::max(size, 1)), 0);
    if (!type.GetBytes(bytes && text == "0" ? "1" : (bytes ? "0" : "1"), out.data(), int(out.size()), 0, 0)) out.clear();
    return out;
}

// Treats up to eight bytes as a little-endian integer and adds one. Without a current value the
// result is all zero bytes.
std::vector<uint8_t> ScalarNext(const tracecore::KTypeInfo& type, const uint8_t* bytes, int size) {
    std::vector<uint8_t> out(size_t(size), 0);
    if (!bytes) return out;
    int64_t v = 0;
    std::memcpy(&v, bytes, size_t(std::min(size, 8)));
    ++v;
    // Types of kind 1 wrap at their number of values: with 3 values, 2 goes to 3 and then back to
    // 0. Other kinds wrap through the truncating copy below, so a one-byte 255 becomes 256 and is
    // stored as 0.
    if (type.GetKind() == 1 && v >= type.GetNbOfValues()) v = 0;
    std::memcpy(out.data(), &v, size_t(std::min(size, 8)));
    return out;
}

}  // namespace

// Computes the value that one toggle turns `value` into, without changing the document. The result
// is empty when the signal, its type or its size is missing. ToggleAt feeds results back in to get
// two successive values that differ.
std::vector<uint8_t> NextToggleValue(KDoc& doc, int id, const std::vector<uint8_t>& value) {
    KSignalRecord* r = doc.GetSignal(id);
    const tracecore::KTypeInfo* type = r ? doc.Types().GetTypeInfo(r->typeId) : nullptr;
    if (!r || !type) return {};
    const int size = r->GetTotalSize();
    if (size <= 0) return {};
    // A value of the wrong length is treated as no value at all, so the helpers never read past
    // its end.
    const uint8_t* bytes = value.size() == size_t(size) ? value.data() : nullptr;
    if (r->elements.empty()) {
        if (type->IsStdLogicConversionAllowed()) return StdLogicNext(*type, bytes, size);
        return ScalarNext(*type, bytes, size);
    }
    // A composite: only its last scalar element changes.
    std::vector<uint8_t> out(size_t(size), 0);
    if (bytes) out.assign(bytes, bytes + size);
    std::vector<KSignalRecord*> leaves = doc.ScalarElements(r);
    if (leaves.empty()) return out;
    KSignalRecord* last = leaves.back();
    const tracecore::KTypeInfo* lt = doc.Types().GetTypeInfo(last->typeId);
    const int ls = last->GetTotalSize();
    if (!lt || ls <= 0 || ls > size) return out;
    // The last scalar element is taken to occupy the final bytes of the composite: with a total
    // size of 8 and an element size of 1, `at` points to byte 7. The check above keeps this offset
    // from going negative.
    uint8_t* at = out.data() + (size - ls);
    if (lt->IsStdLogicConversionAllowed()) {
        // Without a current value the buffer holds only zero fill, not a real level. Passing null
        // makes the element start at "1" instead of toggling that filler.
        std::vector<uint8_t> n = StdLogicNext(*lt, bytes ? at : nullptr, ls);
        std::memcpy(at, n.data(), size_t(ls));
    } else {
        at[0] = uint8_t(at[0] + 1);
    }
    return out;
}

// ---- edit mode ----

void KEditMode::Activate(Wnd*, KSignalsMode* previous) {
    // The hint is given only on a real entry into editing. Coming back from an edge or level drag
    // also activates this mode and must not repeat it.
    if (!previous || !IsEditorMode(previous)) pane_->Doc().Hint(14);
    if (pane_->GetSafeHwnd()) pane_->GetDesktop().ShowCaret(pane_->GetSafeHwnd());
}

// Drops the caret position and the selection whichever mode comes next. Only the hint depends on
// the next mode, so that starting an edge or level drag does not announce the end of editing.
void KEditMode::Deactivate(Wnd* pane, KSignalsMode* next) {
    KSVBasicMode::Deactivate(pane, next);
    if (pane_->GetSafeHwnd()) pane_->GetDesktop().HideCaret(pane_->GetSafeHwnd());
    caret_ = KWVFPoint{};
    SetSelection(KWVFRect{});
    if (!next || !IsEditorMode(next)) pane_->Doc().Hint(15);
}

// The logical caret is stored first and unconditionally, because keyboard editing and pasting read
// caret_ even when there is no window. Only moving the system caret needs a window, a signal and a
// row with a known position.
void KEditMode::SetCaret(const KWVFPoint& p) {
    caret_ = p;
    if (!pane_->GetSafeHwnd() || p.signal == 0) return;
    const int top = pane_->WaveformTop(p.signal);
    if (top == INT32_MIN) return;
    pane_->GetDesktop().SetCaretPos(Point(pane_->Navigator().TimeToPixel(p.time), top + 4));
}

void KEditMode::SetSelection(const KWVFRect& r) {
    // The old range must be read before it is replaced, since the repaint is skipped only when
    // both ranges are empty. This spares a full repaint on each click made with nothing selected.
    KWVFRect old;
    pane_->GetSelectionRange(old);
    pane_->SetSelectionRange(r);
    if (pane_->GetSafeHwnd() && !(old.IsEmpty() && r.IsEmpty())) pane_->Invalidate(true);
}

// Turns two drag points into a range over whole rows. Normalizing comes first because a drag may
// run up or to the left and swap the corners. The anchors and offsets are set afterwards, so that
// they belong to the final corners and not to the ones the user happened to press.
void KEditMode::PrepareRange(const KWVFPoint& a, const KWVFPoint& b, KWVFRect& out) {
    out = KWVFRect{a, b};
    pane_->NormalizeRect(out);
    out.topLeft.anchor = -1;
    out.topLeft.dy = 0;
    out.bottomRight.anchor = -3;
    out.bottomRight.dy = 0;
}

// Moves the selected cursor to a clicked time, provided there is a cursor manager and the setting
// allows it.
void KEditMode::CursorClick(const KWVFPoint& point) {
    KCursorManager* c = pane_->Host().cursors;
    if (!c || !pane_->Host().config->GetBool(KWVConfig::kCursorsInEditMode)) return;
    const int64_t span = pane_->Navigator().PixelsToTime(kPickTolerance);
    // A click that falls within the pick tolerance of an existing cursor leaves the selected one
    // where it is. Without this test, clicking beside another cursor would pull the selected one
    // on top of it.
    if (c->FindCursorInRange(point.time - span, point.time + span)) return;
    if (c->GetSelectedCursor()) c->SetCursorTime(c->GetSelectedCursor(), pane_->GetSnappedTime(point));
    pane_->Invalidate(true);
}

// Runs an edge or level drag as a short-lived mode that this object owns. The record opened here
// stays open until the end callback commits it, so the drop handlers of both drag modes apply
// their changes without opening a record of their own.
void KEditMode::RunTemporary(std::unique_ptr<KSignalsMode> mode, Point press) {
    KDoc& doc = pane_->Doc();
    temporary_ = std::move(mode);
    doc.BeginRecord();
    pane_->Modes().Register(temporary_.get());
    pane_->StartDrag(temporary_.get(), press, [this](uint32_t) {
        // Control returns to edit mode before the drag mode is unregistered, so the active mode is
        // never one that the mode list has already lost. Unregistering goes by type, hence the
        // test of the finished mode.
        pane_->Modes().SwitchTo(this);
        KSignalsMode* done = temporary_.get();
        if (dynamic_cast<KDragEventsMode*>(done))
            pane_->Modes().Unregister<KDragEventsMode>();
        else
            pane_->Modes().Unregister<KDragValuesMode>();
        pane_->Doc().CommitRecord();
        // The pane's drag still holds the mode until this call returns.
        retired_.push_back(std::move(temporary_));
    });
}

// Decides what a press starts, and the first match wins: mouse tracking, Ctrl for a range drag,
// Shift for a toggle, an edge, a level line, an item, and last a cursor move with a range drag.
// GetCursorID tests in a similar order to show the matching mouse cursor, so a change here usually
// needs one there.
void KEditMode::OnLButtonDown(Wnd*, uint32_t modifiers, const KWVFPoint& pressed) {
    if (TrackMouse(pw::WM_LBUTTONDOWN, pressed)) return;
    // The previous drag's call has returned by the time a new press arrives, so its mode can now
    // be destroyed.
    retired_.clear();
    KDoc& doc = pane_->Doc();
    KWVFPoint point = pressed;
    // The range drag starts from the snapped time, while the drag's pixel origin below comes from
    // the unsnapped press.
    point.time = pane_->GetSnappedTime(pressed);
    dragRect_ = KWVFRect{point, point};
    Point press;
    pane_->LPtoDP(press, pressed);
    // Ctrl (MK_CONTROL) goes straight to a range drag, even over an edge or an item, and leaves
    // the caret where it is until the drop.
    if (modifiers & 8) {
        pane_->StartDrag(this, press, {});
        return;
    }
    // Shift (MK_SHIFT) toggles at the grid-snapped time and consumes the press even when no signal
    // is under it.
    if (modifiers & 4) {
        if (pressed.signal) {
            KWVFPoint g = pressed;
            g.time = pane_->SnapToGrid(pressed);
            ToggleAt(g);
        }
        return;
    }
    KWVFPoint g = pressed;
    g.time = pane_->SnapToGrid(pressed);
    SetCaret(KWVFPoint{g.signal, -1, 0, g.time, 0});
    KItemUI* item = HitTestItem(*pane_, pressed, kPickTolerance);
    // A press on an item keeps the waveform selection, while a press anywhere else clears it.
    if (!item) SetSelection(KWVFRect{});
    if (pressed.signal && pane_->IsOnWaveformBand(pressed) &&
        doc.CheckEditSignal(pressed.time, pressed.time, pressed.signal)) {
        bool nearEvent = false;
        pane_->SnapToEvent(pressed, &nearEvent);
        if (nearEvent) {
            // The insert mode is taken at the press and holds for the whole drag. The press ends
            // here even if PrepareDrag finds no event to grab, so a press near an edge never turns
            // into a level or range drag.
            auto drag = std::make_unique<KDragEventsMode>(pane_, doc.IsInsertMode());
            if (drag->PrepareDrag(pressed)) RunTemporary(std::move(drag), press);
            return;
        }
        KSignalRecord* r = doc.GetSignal(pressed.signal);
        if (r && doc.Types().IsStdLogicConvertible(r->typeId) && doc.GetSignalShape(r->id) == 3) {
            const std::vector<uint8_t> v = GetSignalValueAt(&doc, pressed.time, r->id);
            const int bandBottom = pane_->WaveformTop(r->id) + 19;
            // Finds the pixel row where the level is drawn. With a waveform top of 100 the band
            // bottom is 119, so a high level is at 104 and a low one at 118. The offsets must
            // agree with those in KDragValuesMode.
            const int y = LevelOf(doc, *r, v) ? bandBottom - 15 : bandBottom - 1;
            if (!v.empty() && std::abs(press.y - y) <= kPickTolerance) {
                int64_t start = 0, end = 0;
                // The segment under the press runs from the event at or before it to the next one.
                // Where there is no such event, time 0 and the signal's end time stand in. An
                // empty segment starts no drag and the press falls through to the item test.
                if (!PreviousEvent(doc, r->id, pressed.time + 1, start)) start = 0;
                if (!NextEvent(doc, r->id, pressed.time, end)) end = r->GetEndTime().time;
                if (start < end) {
                    RunTemporary(std::make_unique<KDragValuesMode>(pane_, pressed, start, end), press);
                    return;
                }
            }
        }
    }
    if (item) {
        KSelectionUI& sel = doc.Selection();
        // An unselected item becomes the sole selection, but an item that is already selected
        // leaves the others selected, so that a group can be dragged by any of its members.
        if (!item->IsSelected()) {
            sel.Clear();
            sel.Select(item);
            pane_->Invalidate(true);
        }
        if (sel.CanDrag())
            if (KDragMode* drag = pane_->Modes().FindMode<KDragMode>()) {
                drag->Prepare(pressed);
                pane_->StartDrag(drag, press, [this](uint32_t) { pane_->Modes().SwitchTo(this); });
            }
        return;
    }
    // Nothing was hit, so the press moves the selected cursor and, on a waveform band, also starts
    // a range drag. The callback is empty because this mode stays active throughout.
    CursorClick(pressed);
    if (pressed.signal && pane_->IsOnWaveformBand(pressed)) pane_->StartDrag(this, press, {});
}

// Flips the value at a point, with four cases: no events yet, before the first event, at or after
// the last one, and in between. It is used by Shift+click and by the Space key. The checks come
// before BeginRecord, so the early returns leave no record open.
void KEditMode::ToggleAt(const KWVFPoint& point) {
    KDoc& doc = pane_->Doc();
    KSignalRecord* r = doc.GetSignal(point.signal);
    if (!r) return;
    if (r->typeId == 0 || r->GetTotalSize() <= 0) {
        feedback.tips.push_back(kNoTypeTip);
        return;
    }
    const int64_t t = point.time;
    if (!doc.CheckEditSignal(t, t, r->id)) return;
    // Four pixels' worth of time, so the width of a toggled pulse depends on the zoom. The Space
    // key advances the caret by the same amount.
    const int64_t step = pane_->Navigator().PixelsToTime(4);
    const int size = r->GetTotalSize();
    KTimeStamp s, e;
    doc.BeginRecord();
    if (!r->GetTimeRange(s, e)) {
        KEventChangeSet cs(doc, true);
        // A signal with no events gets a full waveform from time 0, so that an edge appears at t.
        // For std_logic that is '1' from 0 and '0' from t.
        const std::vector<uint8_t> w = NextToggleValue(doc, r->id, {});
        const std::vector<uint8_t> w2 = NextToggleValue(doc, r->id, w);
        cs.AddValue(r->id, 0, w.data(), size);
        cs.AddValue(r->id, t, w2.data(), size);
        doc.ApplyChanges(0, t + step, cs, false);
        Repaint(*pane_, r->id, 0, t + 2 * step);
    } else if (t < s.time) {
        // Before the first event the signal is filled from time 0 with the toggled value, plus a
        // pulse of the first event's value at t. With a first value of '1' this gives '0' from 0,
        // '1' from t and '0' from t + step.
        std::vector<uint8_t> v = GetSignalValueAt(&doc, s.time, r->id);
        const std::vector<uint8_t> n = NextToggleValue(doc, r->id, v);
        // When no value can be read at the first event, the pulse value is derived from the
        // filler, so the two still differ.
        if (v.empty()) v = NextToggleValue(doc, r->id, n);
        KEventChangeSet cs(doc, false);
        cs.AddValue(r->id, 0, n.data(), size);
        cs.AddValue(r->id, t, v.data(), size);
        cs.AddValue(r->id, t + step, n.data(), size);
        // The range ends one past t + step so that the closing event at t + step lies inside it.
        doc.ApplyChanges(0, t + step + 1, cs, false);
        Repaint(*pane_, r->id, 0, s.time + step);
    } else if (t >= e.time) {
        // At or past the last event, the value just before the signal's end is the one that gets
        // toggled. The repaint starts a step before that end because the waveform grows from
        // there.
        const int64_t end = r->GetEndTime().time;
        const std::vector<uint8_t> n = NextToggleValue(doc, r->id, GetSignalValueAt(&doc, end - 1, r->id));
        KEventChangeSet cs(doc, true);
        cs.AddValue(r->id, t, n.data(), size);
        doc.ApplyChanges(t, t + step, cs, false);
        Repaint(*pane_, r->id, end - step, t + 2 * step);
    } else {
        const std::vector<uint8_t> n = NextToggleValue(doc, r->id, GetSignalValueAt(&doc, t, r->id));
        KEventChangeSet cs(doc, true);
        cs.AddValue(r->id, t, n.data(), size);
        doc.ApplyChanges(t, t + step, cs, false);
        Repaint(*pane_, r->id, t - step, t + 2 * step);
    }
    doc.CommitRecord();
}

// Writes '0' or '1' from the caret to the next grid line, puts the opposite level there, and moves
// the caret to that line. Typing several digits thus fills successive cells, each key overwriting
// the opposite level left by the one before.
void KEditMode::ValueAtCaret(char key) {
    KDoc& doc = pane_->Doc();
    KSignalRecord* r = doc.GetSignal(caret_.signal);
    if (!r || !doc.Types().IsStdLogicConvertible(r->typeId)) return;
    // A grid length of zero or less becomes 1, because the next line divides by it.
    const int64_t g = std::max<int64_t>(1, pane_->Host().config->GetInt64(KWVConfig::kGridLength));
    // The end is the first grid line strictly after the caret. With a grid of 10, a caret at 23
    // gives 30, and a caret at 20 also gives 30, so the cell is never empty.
    const int64_t t = caret_.time, e = (t + g) / g * g;
    if (!doc.CanEditSignal(t, e, r->id)) return;
    KEventChangeSet cs(doc, true);
    const int size = r->GetTotalSize();
    const uint8_t* zero = doc.Types().GetZeroValue(r->typeId);
    const uint8_t* one = doc.Types().GetOneValue(r->typeId);
    if (key == '0' && zero && one) {
        cs.AddValue(r->id, t, zero, size);
        cs.AddValue(r->id, e, one, size);
    } else if (key == '1' && zero && one) {
        cs.AddValue(r->id, t, one, size);
        cs.AddValue(r->id, e, zero, size);
    }
    doc.BeginRecord();
    doc.ApplyChanges(t, e, cs, false);
    doc.CommitRecord();
    Repaint(*pane_, r->id, t, e);
    SetCaret(KWVFPoint{r->id, -1, 0, e, 0});
}

// Keys act on the caret's signal and do nothing when that signal is unset or gone. Navigation keys
// leave the switch with `next` filled in and share the caret and selection code at the end, while
// keys that edit return from within the switch.
void KEditMode::OnKeyDown(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) {
    KDoc& doc = pane_->Doc();
    if (caret_.signal == 0 || !doc.GetSignal(caret_.signal)) return;
    KSignalRecord* r = doc.GetSignal(caret_.signal);
    const int64_t g = std::max<int64_t>(1, pane_->Host().config->GetInt64(KWVConfig::kGridLength));
    const KWVFPoint before = caret_;
    KWVFPoint next = caret_;
    next.anchor = -1;
    next.dy = next.dx = 0;
    switch (key) {
    case pw::VK_SPACE:
        ToggleAt(caret_);
        // Moves on by the same four-pixel step that ToggleAt uses, so the next Space works on the
        // time just after this pulse.
        SetCaret(KWVFPoint{caret_.signal, -1, 0, caret_.time + pane_->Navigator().PixelsToTime(4), 0});
        return;
    case 0x23: next.time = r->GetEndTime().time; break;  // End
    case 0x24: next.time = 0; break;                     // Home
    case 0x25: {                                         // Left
        // Steps back one grid length and rounds up to a grid line. With a grid of 10, 25 goes to
        // 15 and then 20, while 20 goes to 10. The clamp keeps the caret from passing below time
        // 0.
        const int64_t c = std::max<int64_t>(caret_.time - g, 0);
        next.time = (c + g - 1) / g * g;
        break;
    }
    // Rounds down after adding a step: with a grid of 10, both 20 and 25 go to 30.
    case 0x27: next.time = std::min(caret_.time + g, kTimeMax) / g * g; break;  // Right
    case 0x26:                                                                    // Up
    case 0x28: {                                                                  // Down
        // Up and Down follow the displayed row order, not the signal ids. On the first or last row
        // the key changes nothing, not even the selection.
        const std::vector<int>& rows = doc.Rows();
        auto it = std::find(rows.begin(), rows.end(), caret_.signal);
        if (it == rows.end()) return;
        if (key == 0x26) {
            if (it == rows.begin()) return;
            next.signal = *std::prev(it);
        } else {
            if (std::next(it) == rows.end()) return;
            next.signal = *std::next(it);
        }
        break;
    }
    case '0':
    case '1':
    case 0x60:
    case 0x61:
    case 'U':
    case 'X':
    case 'Z':
    case 0x75:
    case 0x78:
    case 0x7A: {
        // Keypad 0 and 1 (0x60 and 0x61) act like the digit keys.
        const char c = key == 0x60 ? '0' : key == 0x61 ? '1' : key == 0x75 ? 'u' : key == 0x78 ? 'x' : key == 0x7A ? 'z'
                                                                                                               : char(key);
        KWVFRect sel;
        pane_->GetSelectionRange(sel);
        // With a selection the value fills the whole range instead of the caret's cell. A failed
        // fill only counts a beep, and the rows are repainted either way.
        if (sel.IsEmpty()) {
            ValueAtCaret(c);
            return;
        }
        std::string error;
        if (!FillValue(doc, sel, std::string(1, c), error)) ++feedback.beeps;
        std::vector<int> rows;
        doc.GetRowsBetween(sel, rows);
        pane_->InvalidateSignalsWithBuses(rows, sel.topLeft.time, sel.bottomRight.time);
        return;
    }
    default: KSVBasicMode::OnKeyDown(pane, key, repeat, modifiers); return;
    }
    SetCaret(next);
    if (modifiers & 4) {
        // The first Shift move remembers where the caret stood, and later ones keep that anchor.
        // Starting at 20 with a grid of 10, two Shift+Right moves select 20 to 30 and then 20 to
        // 40. A default point means no anchor, and a move without Shift resets it.
        if (keyAnchor_ == KWVFPoint{}) keyAnchor_ = before;
        KWVFRect range{KWVFPoint{keyAnchor_.signal, -1, 0, keyAnchor_.time, 0},
                       KWVFPoint{next.signal, -3, 0, next.time, 0}};
        SetSelection(range);
    } else {
        keyAnchor_ = KWVFPoint{};
    }
}

void KEditMode::OnKeyUp(Wnd*, uint32_t, int, uint32_t) { HideTip(); }

// Tries to open the in-place value editor first. If that does not start, it selects the stretch
// between the events on either side of the point, so with events at 10 and 50 a double click at 30
// selects 10 to 50.
void KEditMode::OnLButtonDblClk(Wnd*, uint32_t modifiers, const KWVFPoint& point) {
    KDoc& doc = pane_->Doc();
    if (!point.signal || !doc.CheckEditSignal(point.time, point.time, point.signal)) return;
    Point px;
    pane_->LPtoDP(px, point);
    if (KEditValueMode::StartEdit(*pane_, px)) return;
    KSignalRecord* r = doc.GetSignal(point.signal);
    int64_t start = -1, end = -1;
    KTimeStamp s, e;
    const bool extent = r && r->GetTimeRange(s, e) && s.time < e.time;
    // Where there is no event on one side, the signal's extent stands in. A bound of -1 means that
    // nothing usable was found, and the check below then leaves selection and caret alone.
    if (!PreviousEvent(doc, point.signal, point.time, start)) start = extent ? s.time : -1;
    if (!NextEvent(doc, point.signal, point.time, end)) end = extent ? e.time : -1;
    if (start < 0 || end < 0 || start >= end) return;
    KWVFRect range{KWVFPoint{point.signal, -1, 0, start, 0}, KWVFPoint{point.signal, -3, 0, end, 0}};
    KWVFRect sel;
    pane_->GetSelectionRange(sel);
    // A Ctrl double click inside the current selection clears it instead of selecting again.
    if ((modifiers & 8) && !sel.IsEmpty() && pane_->PtInRect(sel, point))
        SetSelection(KWVFRect{});
    else
        SetSelection(range);
    KWVFPoint c = point;
    c.time = pane_->GetSnappedTime(point);
    SetCaret(KWVFPoint{c.signal, -1, 0, c.time, 0});
}

void KEditMode::OnMouseMove(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) {
    // While Shift is held over an editable spot, the tip shows the snapped time under the mouse.
    if ((modifiers & 4) && point.signal && pane_->Doc().CanEditSignal(point.time, point.time, point.signal))
        ShowTip(FormatTime(pane_->GetSnappedTime(point), true, -1, 3));
    else
        HideTip();
    KSVBasicMode::OnMouseMove(pane, modifiers, point);
}

// Sets rangeShown_, without which OnDraw paints nothing, and works out the first pixel rectangle
// from the press to the mouse.
uint32_t KEditMode::OnDragEnter(Wnd*, uint32_t, const KWVFPoint& point) {
    rangeShown_ = true;
    KWVFRect r;
    PrepareRange(dragRect_.topLeft, point, r);
    pane_->LPtoDP(xorRect_, r);
    const Rect now = xorRect_.Normalized().Inflate(1, 1);
    pane_->InvalidateRect(&now, true);
    return 2;
}

uint32_t KEditMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    // The old rectangle must be invalidated before xorRect_ is overwritten, or its outline would
    // stay on screen. The one-pixel margin covers the border.
    Rect old = xorRect_.Normalized().Inflate(1, 1);
    pane_->InvalidateRect(&old, true);
    // dragRect_ keeps the raw press and mouse corners. Only the copy in `r` is normalized, so the
    // press stays the fixed end when the drag turns back past it.
    dragRect_.bottomRight = point;
    dragRect_.bottomRight.time = pane_->GetSnappedTime(point);
    KWVFRect r;
    PrepareRange(dragRect_.topLeft, dragRect_.bottomRight, r);
    pane_->LPtoDP(xorRect_, r);
    Rect now = xorRect_.Normalized().Inflate(1, 1);
    pane_->InvalidateRect(&now, true);
    ShowTip(fmt::format("{} - {}\r\n({})", FormatTime(r.topLeft.time, true, -1, -1),
                        FormatTime(r.bottomRight.time, true, -1, -1),
                        FormatTime(r.bottomRight.time - r.topLeft.time, true, -1, -1)));
    return 2;
}

// Leaving with no range shown counts a beep. The flag is cleared before the old rectangle is
// invalidated, so the next paint leaves the range out.
void KEditMode::OnDragLeave(Wnd*) {
    if (!rangeShown_) ++feedback.beeps;
    rangeShown_ = false;
    Rect old = xorRect_.Normalized().Inflate(1, 1);
    pane_->InvalidateRect(&old, true);
    HideTip();
}

// A drop with effect 0 only removes the feedback and returns false, leaving caret and selection
// untouched.
bool KEditMode::OnDrop(Wnd*, uint32_t effect, uint32_t, const KWVFPoint&) {
    rangeShown_ = false;
    Rect old = xorRect_.Normalized().Inflate(1, 1);
    pane_->InvalidateRect(&old, true);
    HideTip();
    if (!effect) return false;
    // The caret goes to the end where the mouse was released, so after a drag to the left it
    // stands at the start of the selected range.
    SetCaret(dragRect_.bottomRight);
    KWVFRect r;
    PrepareRange(dragRect_.topLeft, dragRect_.bottomRight, r);
    SetSelection(r);
    return true;
}

// Shows what a press at the mouse position would start, from the live key state and the same kind
// of edge and item tests that OnLButtonDown makes. In GetKeyState's result the bit 0x8000 means
// that the key is down.
int KEditMode::GetCursorID(Wnd*) {
    if (!pane_->GetSafeHwnd()) return kArrowCursor;
    const pw::Desktop& d = pane_->GetDesktop();
    if (d.GetKeyState(pw::VK_CONTROL) & 0x8000) return cursor::kCross;
    KWVFPoint p;
    pane_->DPtoLP(p, ClientCursor());
    KDoc& doc = pane_->Doc();
    const bool editable = p.signal && doc.CanEditSignal(p.time, p.time, p.signal);
    if (d.GetKeyState(pw::VK_SHIFT) & 0x8000) return editable ? cursor::kToggle : kArrowCursor;
    if (editable && pane_->IsOnWaveformBand(p)) {
        bool near = false;
        pane_->SnapToEvent(p, &near);
        if (near) return cursor::kSizeWE;
        KSignalRecord* r = doc.GetSignal(p.signal);
        if (r && doc.Types().IsStdLogicConvertible(r->typeId) && doc.GetSignalShape(r->id) == 3) return cursor::kSizeNS;
    }
    KItemUI* item = HitTestItem(*pane_, p, 4);
    if (item && item->IsSelected() && doc.Selection().CanDrag()) return cursor::kSizeAll;
    return kArrowCursor;
}

// Inside the selection the menu offers commands for that range and keeps it. Elsewhere the
// selection is cleared and the caret moves to the click before the general menu opens, so that
// Paste lands where the user clicked.
void KEditMode::OnContextMenu(Wnd*, int, const KWVFPoint& point) {
    KWVFRect sel;
    pane_->GetSelectionRange(sel);
    if (!sel.IsEmpty() && pane_->PtInRect(sel, point)) {
        TrackMenu({MenuItem("Cu&t", cmd::kCut), MenuItem("&Copy", cmd::kCopy), MenuItem("&Paste", cmd::kPaste),
                   MenuItem("&Delete", cmd::kDelete), MenuItem(),
                   MenuItem("&Stretch...", cmd::kStretch), MenuItem("&Fill...", cmd::kFill)});
        return;
    }
    SetSelection(KWVFRect{});
    const int64_t t = pane_->GetSnappedTime(point);
    SetCaret(KWVFPoint{point.signal, -1, 0, t, 0});
    // Kept for the Add Cursor command, which reads it in OnCommand because a command carries no
    // position.
    menuTime_ = t;
    TrackMenu({MenuItem("&Add Cursor", cmd::kAddCursor),
               MenuItem("&Clear All Waveforms After Cursor", cmd::kClearAfterCursor),
               MenuItem(),
               MenuItem("&Select Mode", cmd::kSelectMode),
               MenuItem("&Zoom Mode", cmd::kZoomMode),
               MenuItem("&Measurement Mode", cmd::kMeasurementMode),
               MenuItem("&Edit Mode", cmd::kEditMode),
               MenuItem(),
               MenuItem("&Paste", cmd::kPaste)});
}

void KEditMode::OnDraw(Wnd*, pd::DC& dc) {
    if (!rangeShown_) return;
    const Rect& r = xorRect_;
    const pd::Brush old = dc.SelectBrush(pd::Brush::Solid(0xC0C0C0));
    // xorRect_ is not normalized and may have its corners swapped, so the minimum and the absolute
    // differences supply a proper origin and size.
    dc.PatBlt(std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.right - r.left),
              std::abs(r.bottom - r.top), 0x00A50049);
    dc.SelectBrush(old);
}

// Removes the waveform and the items after the selected cursor from each displayed row, in one
// record. It does nothing without a selected cursor.
void KEditMode::ClearAfterCursor() {
    KCursorManager* c = pane_->Host().cursors;
    if (!c || !c->GetSelectedCursor()) return;
    KDoc& doc = pane_->Doc();
    const int64_t from = c->GetSelectedCursorTime();
    doc.BeginRecord();
    // Loops over a copy of the row list, so that a change to the rows during the removals cannot
    // upset the iteration.
    for (int id : std::vector<int>(doc.Rows())) {
        KSignalRecord* r = doc.GetSignal(id);
        KTimeStamp s, e;
        if (!r) continue;
        int64_t end = r->GetTimeRange(s, e) ? e.time : INT64_MAX;
        // Keeps the interval from being inverted. With the cursor at 100, a last event at 500
        // gives 100 to 500, while a last event at 80 gives an open end. If the last event is
        // exactly at the cursor, only the items are removed.
        if (end < from) end = INT64_MAX;
        if (from < end) doc.RemoveInterval(from, end, {id});
        doc.RemoveItemsInRange(id, from, end);
    }
    doc.CommitRecord();
    doc.RemoveMarkedItems();
    pane_->Invalidate(true);
}

// Runs menu commands and returns true for each one it recognizes, even if there was nothing to do.
// The command id is in the low 16 bits.
bool KEditMode::OnCommand(Wnd*, uint32_t command) {
    KWVFRect sel;
    pane_->GetSelectionRange(sel);
    switch (command & 0xFFFF) {
    case cmd::kAddCursor:
        if (KCursorManager* c = pane_->Host().cursors) {
            c->SelectCursor(c->AddCursor(menuTime_));
            pane_->Invalidate(true);
        }
        return true;
    case cmd::kFill:
    case cmd::kStretch: {
        if (sel.IsEmpty()) return true;
        auto& open = (command & 0xFFFF) == cmd::kFill ? dialogs.fill : dialogs.stretch;
        if (open && open(*pane_)) {
            // The selection is read again after the dialog, so the repaint covers the range as it
            // stands then. A dialog that is not set or returns false leads to no repaint.
            pane_->GetSelectionRange(sel);
            std::vector<int> rows;
            pane_->Doc().GetRowsBetween(sel, rows);
            pane_->InvalidateSignalsWithBuses(rows, sel.topLeft.time, sel.bottomRight.time);
            pane_->Invalidate(true);
        }
        return true;
    }
    case cmd::kClearAfterCursor: ClearAfterCursor(); return true;
    case cmd::kCopy: CopyRange(*pane_, pw::Clipboard::Instance()); return true;
    case cmd::kCut: CutRange(*pane_, pw::Clipboard::Instance()); return true;
    case cmd::kDelete: DeleteRange(*pane_); return true;
    case cmd::kPaste: PasteAtCaret(); return true;
    default: return false;
    }
}

// Pastes the clipboard's waveform at the caret. The record is committed even when the paste fails,
// since every BeginRecord needs its CommitRecord, and an error text is queued as a tip.
bool KEditMode::PasteAtCaret() {
    KDoc& doc = pane_->Doc();
    if (!caret_.signal || !doc.GetSignal(caret_.signal)) return false;
    KPlatformClipboard service(pw::Clipboard::Instance());
    KDocClipboard clipboard(doc, service);
    if (!clipboard.CanPasteWaveform(caret_.signal)) return false;
    int64_t from = 0, to = 0;
    std::vector<int> changed;
    std::string error;
    doc.BeginRecord();
    const bool ok = clipboard.PasteWaveform(caret_.time, caret_.signal, from, to, changed, &error);
    doc.CommitRecord();
    if (!ok && !error.empty()) feedback.tips.push_back(error);
    // After an insertion everything later moved: repaint to the visible end.
    pane_->InvalidateSignalsWithBuses(changed, from, doc.IsInsertMode() ? -1 : to);
    return ok;
}

// Enables menu entries by the same conditions that the commands depend on. It returns false for
// commands that this mode does not handle.
bool KEditMode::OnUpdateCmdUI(Wnd*, uint32_t command, KCmdUI& ui) {
    KWVFRect sel;
    pane_->GetSelectionRange(sel);
    switch (command) {
    case cmd::kCopy: ui.enabled = !sel.IsEmpty(); return true;
    case cmd::kCut:
    case cmd::kDelete: ui.enabled = CanDeleteRange(*pane_); return true;
    case cmd::kPaste: {
        KPlatformClipboard service(pw::Clipboard::Instance());
        // Makes the same clipboard check as PasteAtCaret, for the caret's current signal.
        ui.enabled = caret_.signal && KDocClipboard(pane_->Doc(), service).CanPasteWaveform(caret_.signal);
        return true;
    }
    case cmd::kFill:
    case cmd::kStretch: {
        std::vector<int> rows;
        if (!sel.IsEmpty()) pane_->Doc().GetRowsBetween(sel, rows);
        // An empty selection leaves `rows` empty, which disables both commands without asking the
        // document.
        ui.enabled = !rows.empty() && pane_->Doc().CanEditSignals(sel.topLeft.time, sel.bottomRight.time, rows);
        return true;
    }
    case cmd::kClearAfterCursor: {
        KCursorManager* c = pane_->Host().cursors;
        bool ok = c && c->GetSelectedCursor();
        // One copied signal anywhere in the document is enough to disable clearing, whether or not
        // it is displayed.
        for (auto& [id, r] : pane_->Doc().Signals())
            if (r->IsCopy()) ok = false;
        // With a simulator ready, clearing may not begin before the current simulation time. At
        // simulation time 100 a cursor at 50 disables the command, while one at 100 leaves it
        // enabled.
        if (ok && pane_->Doc().IsSimulatorReady() &&
            c->GetSelectedCursorTime() < pane_->Doc().GetSimulatorTime().time)
            ok = false;
        ui.enabled = ok;
        return true;
    }
    default: return false;
    }
}

// ---- event drags ----

bool KDragEventsMode::PrepareDrag(const KWVFPoint& press) {
    KDoc& doc = pane_->Doc();
    const int64_t t = press.time, w = pane_->Navigator().PixelsToTime(3);
    signal_ = press.signal;
    int64_t e = 0;
    bool found = false;
    // NextEvent finds events strictly after its start time, so the search begins one unit before
    // the window. With t = 100 and w = 6 it starts at 93 and can find an event at 94. Near zero it
    // starts at -1, so an event at time 0 can be grabbed too.
    int64_t from = std::max<int64_t>(t - w, 0) - 1;
    // The later of two events in the grab window is the one grabbed.
    while (NextEvent(doc, signal_, from, e) && e <= t + w) {
        grabbed_ = e;
        found = true;
        from = e;
    }
    if (!found) {
        signal_ = 0;
        return false;
    }
    // The event after the grabbed one, or -1 when there is none. OnDrop compares the drop time
    // with it to see whether the edge was dragged past its neighbour.
    next_ = NextEvent(doc, signal_, grabbed_, e) ? e : -1;
    drop_ = grabbed_;
    return true;
}

uint32_t KDragEventsMode::OnDragEnter(Wnd*, uint32_t, const KWVFPoint&) {
    shown_ = true;
    return 2;
}

// Invalidates a narrow strip around the marker at drop_. OnDragOver calls it before and after
// changing drop_, to erase the old marker and to draw the new one.
void KDragEventsMode::InvalidateMarker() {
    if (!pane_->GetSafeHwnd()) return;
    const int top = pane_->WaveformTop(signal_);
    const int x = pane_->Navigator().TimeToPixel(drop_);
    const Rect r(x - 2, top, x + 3, top + 24);
    pane_->InvalidateRect(&r, true);
}

uint32_t KDragEventsMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    InvalidateMarker();
    drop_ = pane_->SnapToGrid(point);
    InvalidateMarker();
    return 2;
}

void KDragEventsMode::OnDragLeave(Wnd*) {
    InvalidateMarker();
    shown_ = false;
    if (pane_->GetSafeHwnd()) pane_->Invalidate(true);
}

void KDragEventsMode::OnDraw(Wnd*, pd::DC& dc) {
    if (!shown_) return;
    // The edge where it would land: a dashed column across the band.
    const int top = pane_->WaveformTop(signal_);
    const int x = pane_->Navigator().TimeToPixel(drop_);
    const pd::Pen old = dc.SelectPen(pd::MakePen(pd::PS_DOT, 1, 0x0000FF));
    dc.MoveTo(Point(x, top + 2));
    dc.LineTo(Point(x, top + 21));
    dc.SelectPen(old);
}

// Moves the grabbed edge from G to T, the grid-snapped drop time. Overwrite mode writes a new
// event over the stretch that was crossed, while insert mode removes or inserts time in this
// signal. The caret then goes to the new edge.
bool KDragEventsMode::OnDrop(Wnd*, uint32_t, uint32_t, const KWVFPoint& point) {
    shown_ = false;
    KDoc& doc = pane_->Doc();
    KSignalRecord* r = doc.GetSignal(signal_);
    if (!r) return true;
    const int64_t T = pane_->SnapToGrid(point), G = grabbed_;
    const int size = r->GetTotalSize();
    if (!insert_) {
        // Must be read before ApplyChanges, which alters the waveform at this time.
        const std::vector<uint8_t> grabbedValue = GetSignalValueAt(&doc, G, signal_);
        KEventChangeSet cs(doc, false);
        if (T < G) {
            cs.AddValue(signal_, T, grabbedValue.data(), size);
            // The range runs one past G so that the old edge lies inside it and is replaced by the
            // one at T.
            doc.ApplyChanges(T, G + 1, cs, false);
        } else {
            // An edge dragged onto or past the next event takes over that event's value. With
            // edges at 10 and 20, dropping the first at 25 covers both, and the value that began
            // at 20 now begins at 25.
            const bool swept = next_ >= 0 && T >= next_;
            const std::vector<uint8_t> v = swept ? GetSignalValueAt(&doc, next_, signal_) : grabbedValue;
            cs.AddValue(signal_, T, v.data(), size);
            doc.ApplyChanges(G - 1, T + 1, cs, false);
        }
    } else if (T < G) {
        doc.RemoveInterval(T, G - 1, {signal_});
    } else {
        KEventChangeSet cs(doc, false);
        // The change set names the signal but holds no value. The last argument of ApplyChanges is
        // true here, while the overwrite paths pass false.
        cs.AddSignal(signal_);
        doc.ApplyChanges(G - 1, T, cs, true);
    }
    if (pane_->GetSafeHwnd()) pane_->Invalidate(true);
    if (KEditMode* edit = pane_->Modes().FindMode<KEditMode>()) edit->SetCaret(KWVFPoint{signal_, -1, 0, T, 0});
    return true;
}

// ---- level drag ----

KDragValuesMode::KDragValuesMode(KSignalsView* pane, const KWVFPoint& press, int64_t segStart, int64_t segEnd)
    : KSignalsMode(pane), pane_(pane), signal_(press.signal), segStart_(segStart), segEnd_(segEnd) {
    KDoc& doc = pane->Doc();
    const KSignalRecord* r = doc.GetSignal(signal_);
    // rowTop_ and bandBottom_ bound the mouse positions that OnDragOver accepts. The offset of 19
    // matches the one OnLButtonDown uses to find the level line.
    rowTop_ = pane->WaveformTop(signal_) - (r ? r->itemRowsHeight : 0);
    bandBottom_ = pane->WaveformTop(signal_) + 19;
    // Starts from the level at the press, so that the preview appears only once the mouse reaches
    // the other level.
    level_ = r ? LevelOf(doc, *r, GetSignalValueAt(&doc, press.time, signal_)) : 0;
    // Only the grid cell of the press changes.
    const int64_t g = pane->Host().config->GetInt64(KWVConfig::kGridLength);
    if (g > 0) {
        const int64_t t = press.time;
        // With a grid of 10 and a press at 25, the cell is 20 to 30, and a segment from 22 to 100
        // shrinks to 22 to 30. A grid length of zero or less leaves the whole segment to change.
        const int64_t cellStart = t <= g ? 0 : (t - g) / g * g + g;
        const int64_t cellEnd = (t + g) / g * g;
        segStart_ = std::max(segStart_, cellStart);
        segEnd_ = std::min(segEnd_, cellEnd);
    }
}

uint32_t KDragValuesMode::OnDragOver(Wnd*, uint32_t, const KWVFPoint& point) {
    Point p;
    pane_->LPtoDP(p, point);
    if (rowTop_ <= p.y && p.y <= bandBottom_) {
        // The switch lies about midway between the two drawn levels: with the band bottom at 119,
        // y below 111 means high. Outside the row the last level is kept.
        const int level = p.y < bandBottom_ - 8 ? 1 : 0;
        if (level != level_) {
            level_ = level;
            // Stays set when the mouse returns to the first level, so the preview keeps following
            // level_ until the drag ends.
            changed_ = true;
            if (pane_->GetSafeHwnd()) {
                const Rect r(pane_->Navigator().TimeToPixel(segStart_) - 1, bandBottom_ - 17,
                             pane_->Navigator().TimeToPixel(segEnd_) + 2, bandBottom_ + 2);
                pane_->InvalidateRect(&r, true);
            }
        }
    }
    return 2;
}

void KDragValuesMode::OnDraw(Wnd*, pd::DC& dc) {
    if (!changed_) return;
    // The segment as the drop would leave it, over what the pane drew.
    const INavigatorSV& nav = pane_->Navigator();
    const int x0 = nav.TimeToPixel(segStart_) + 1, x1 = nav.TimeToPixel(segEnd_);
    // Covers the old line with the background before drawing the new one, otherwise both levels
    // would show at once.
    UkitFastRectangle(dc, x0, bandBottom_ - 16, x1 - x0 + 1, 17, pane_->Host().config->GetColor(KWVConfig::kBackground));
    const KSignalRecord* r = pane_->Doc().GetSignal(signal_);
    const int w = 1 + (r && (r->display & 1) ? 1 : 0);
    const COLORREF c = pane_->Host().config->GetColor(KWVConfig::kSignalDefault);
    UkitFastRectangle(dc, x0 - 1, level_ ? bandBottom_ - 15 : bandBottom_ - w - 1, x1 - x0 + 2, w, c);
}

// Drops the preview and repaints the segment from the document, which the drag has not changed.
// The range reaches one past segEnd_ so that the edge there is redrawn too.
void KDragValuesMode::OnDragLeave(Wnd*) {
    changed_ = false;
    pane_->InvalidateSignalsWithBuses({signal_}, segStart_, segEnd_ + 1);
}

// Writes the chosen level over the segment, within the record that RunTemporary opened. If the
// type has no such value nothing is written, but the repaint still removes the preview.
bool KDragValuesMode::OnDrop(Wnd*, uint32_t, uint32_t, const KWVFPoint&) {
    changed_ = false;
    KDoc& doc = pane_->Doc();
    KSignalRecord* r = doc.GetSignal(signal_);
    if (!r) return true;
    const uint8_t* v = level_ ? doc.Types().GetOneValue(r->typeId) : doc.Types().GetZeroValue(r->typeId);
    if (v) {
        KEventChangeSet cs(doc, true);
        cs.AddValue(signal_, segStart_, v, r->GetTotalSize());
        doc.ApplyChanges(segStart_, segEnd_, cs, false);
    }
    pane_->InvalidateSignalsWithBuses({signal_}, segStart_, segEnd_ + 1);
    return true;
}

}  // namespace tpad
