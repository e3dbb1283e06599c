/*
 * Implements a text edit control that keeps its document as a vector of lines, with a caret, a
 * selection and scroll offsets as shared state. Window messages arrive in WindowProc and pass to
 * the key, character, mouse, drop and find handlers, which end in a few editing methods. An edit
 * first builds an undo step that copies what is about to change, then records it in a ring, then
 * alters the lines, and after that recolours, repaints and places the caret. Painting and printing
 * both cut a line into coloured pieces through LinePieces and draw them with the same pen state.
 */
#include "ukit40_ui/editview.h"
#include "ukit40_ui/finddialog.h"
#include "platform/text.h"

#include "platform_draw/raster.h"
#include "platform_window/clipboard.h"
#include "platform_window/menu.h"
#include "platform_window/uiscript.h"
#include "ukit40/format.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ukit {

namespace draw = plat::draw;
using pw::Point;
using pw::Rect;

namespace {
constexpr uint32_t kVkInsert = 0x2D;
// A drag may scroll its target (the effect only states it; nothing reads it).
constexpr uint32_t kDropEffectScroll = 0x80000000u;

// The cast matters: passing a negative char to std::isspace or std::ispunct is undefined
// behaviour, and bytes above 127 are negative where char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// The underscore is taken out of punctuation so that word moves and double clicks treat foo_bar as
// one word. IsWordChar is whatever is neither space nor punctuation, so the three classes cover
// every byte without overlap.
bool IsPunct(char c) { return c != '_' && std::ispunct(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return !IsSpace(c) && !IsPunct(c); }
std::string Lower(const std::string& s) { return plat::ToLowerAscii(s); }
// Number of digits to reserve for line numbers. The minimum of 2 keeps the margin from jumping
// when a text grows from 9 to 10 lines; 99 lines give 2, 100 give 3, and 10000000 or more stay at
// 8.
int Digits(int count) {
    if (count < 100) return 2;
    if (count < 1000) return 3;
    if (count <= 9999) return 4;
    if (count <= 99999) return 5;
    if (count <= 999999) return 6;
    if (count < 10000000) return 7;
    return 8;
}
// Clipboard text cut into pieces at CR (an LF right after a CR belongs to
// the break; a lone LF stays in the text).
std::vector<std::string> SplitAtCR(const std::string& text) {
    // Starting with one empty piece means the result is never empty. A break at the end leaves an
    // empty last piece: "a\r\n" gives "a" and "", which insert_text understands as a line break
    // after "a". A NUL ends the text early.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r') {
            pieces.emplace_back();
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            pieces.back() += text[i];
        }
    }
    return pieces;
}
}  // namespace

// One flag for the whole process, handed out by reference. StoreText sets it; building an undo
// step or undoing one clears it. KEditUndoItem::undo() reads it to learn that the text was stored
// since the last of these.
bool& TextJustSaved() {
    static bool saved = false;
    return saved;
}

// ---- Colour ranges and lines ----

void KEditRangeArray::InsertAt(int index, const KEditRange& r) {
    // Only the upper side is bounded, so an index beyond the end appends. The caller must not pass
    // a negative index.
    if (index > GetCount()) index = GetCount();
    ranges_.insert(ranges_.begin() + index, r);
}

// Start and length are kept in 16 bits, so both must stay below 65536. A range that begins at or
// after the end of the last one is simply appended, which keeps additions made from left to right
// cheap and in order.
void KEditRangeArray::Add(int start, int length, COLORREF colour) {
    const KEditRange r{uint16_t(start), uint16_t(length), colour};
    if (ranges_.empty() || start >= ranges_.back().End()) {
        ranges_.push_back(r);
        return;
    }
    // Reaching this point means the last range ends beyond start, so the search stops inside the
    // list and ranges_[i] exists.
    size_t i = 0;
    while (i < ranges_.size() && ranges_[i].End() < start) ++i;
    KEditRange& hit = ranges_[i];
    if (hit.start < start) {
        hit.length = uint16_t(start - hit.start);
    } else if (hit.End() > start + length) {
        const KEditRange rest{uint16_t(start + length), uint16_t(hit.End() - (start + length)), hit.colour};
        ranges_.insert(ranges_.begin() + long(i) + 1, rest);
    }
    ranges_.insert(ranges_.begin() + long(i), r);
}

// The ranges are owned through a unique_ptr, so a copied line needs an array of its own. A null
// pointer stands for a line without colour ranges and stays null in the copy.
KEditLine::KEditLine(const KEditLine& o)
    : flags(o.flags), ranges_(o.ranges_ ? std::make_unique<KEditRangeArray>(*o.ranges_) : nullptr), text_(o.text_) {}

// Assignment replaces flags, text and ranges but leaves param alone, so the target keeps the value
// it had.
KEditLine& KEditLine::operator=(const KEditLine& o) {
    if (this != &o) {
        flags = o.flags;
        text_ = o.text_;
        ranges_ = o.ranges_ ? std::make_unique<KEditRangeArray>(*o.ranges_) : nullptr;
    }
    return *this;
}

// Lets one stored line serve both undo and redo: the step and the view trade contents, so after an
// undo the step holds the newer text, and a redo trades them back. param does not travel with the
// swap.
void KEditLine::SwapContents(KEditLine& o) {
    std::swap(flags, o.flags);
    std::swap(text_, o.text_);
    std::swap(ranges_, o.ranges_);
}

void KEditLine::InsertAt(int pos, char c) { InsertAt(pos, std::string(1, c)); }
// Colour ranges are offsets into the old text, so each text change in this class drops them. The
// line shows in the default colour until call_get_line_colors runs for it, which is why the edits
// below call that afterwards.
void KEditLine::InsertAt(int pos, const std::string& s) {
    pos = std::clamp(pos, 0, Length());
    text_.insert(size_t(pos), s);
    ranges_.reset();
}
void KEditLine::Append(const std::string& s) {
    text_ += s;
    ranges_.reset();
}
// A position outside the text or a count of zero or less changes nothing and keeps the ranges. A
// count that reaches past the end is fine, because std::string::erase stops at the end.
void KEditLine::RemoveAt(int pos, int count) {
    if (pos < 0 || pos >= Length() || count <= 0) return;
    text_.erase(size_t(pos), size_t(count));
    ranges_.reset();
}
// A negative position empties the line. A position at or beyond the end leaves the text whole, but
// the ranges are dropped all the same.
void KEditLine::Truncate(int pos) {
    if (pos < Length()) text_.resize(size_t(std::max(pos, 0)));
    ranges_.reset();
}
// The array is made on first use, so a line in the default colour costs no more than a null
// pointer.
void KEditLine::AddRangeText(int start, int length, COLORREF colour) {
    if (!ranges_) ranges_ = std::make_unique<KEditRangeArray>();
    ranges_->Add(start, length, colour);
}

// ---- Undo steps ----

KEditUndoItem::KEditUndoItem(KEditView* v) : view(v) {
    // A step is a snapshot of the state before an edit, so it must be built before caret,
    // selection or lines change. The caret stored here is where undo() puts it back.
    caretLine = v->caretLine_;
    caretCol = v->caretCol_;
    if (v->IsSelected()) {
        selStartCol = v->selStartCol_;
        selStartLine = v->selStartLine_;
        // The selected text is kept as pieces cut at the line breaks, the form insert_text takes.
        // "ab\r\ncd" becomes "ab" and "cd"; a selection over several lines that reaches the end of
        // its last line ends in a break, so it gets an empty last piece.
        const std::string text = v->SelectedText();
        selected.clear();
        size_t from = 0;
        for (;;) {
            const size_t at = text.find("\r\n", from);
            if (at == std::string::npos) {
                selected.push_back(text.substr(from));
                break;
            }
            selected.push_back(text.substr(from, at - from));
            from = at + 2;
        }
    }
    // undo() hands this value back to SetModified, so it has to be read before record_undo marks
    // the text as modified.
    wasModified = v->IsModified() != 0;
    if (!wasModified) {
        // The earlier steps now lead away from an unmodified text.
        for (int k = v->stepsDone_ - 1, n = 0; k >= 1 && n < KEditView::kUndoSteps; --k, ++n) {
            // Step k sits in slot k % kUndoSteps, and stepsDone_ - 1 is the newest recorded one.
            // The walk goes from newer to older steps; an empty slot ends it, and so does a step
            // whose flag was still false, once that flag has been set.
            KEditUndoItem* s = v->ring_[size_t(k % KEditView::kUndoSteps)].get();
            if (!s) break;
            const bool had = s->wasModified;
            s->wasModified = true;
            if (!had) break;
        }
    }
    // A step is built just before a change, so the text stops counting as just stored.
    TextJustSaved() = false;
}

// Call this before the line is altered, since it copies the line as it stands. The error mark is
// removed from the live line first, so neither the edited line nor the copy that undo brings back
// carries it. The index is the one valid after the selection has been erased.
void KEditUndoItem::Changed(int line) {
    KEditLine& l = view->lines_[size_t(line)];
    l.flags &= uint8_t(~KEditLine::kError);
    changed.push_back({l, line});
}

// Keeps the list in falling index order, so Added(5) followed by Added(7) is stored as 7, 5.
// undo() erases in that order, and removing a higher line leaves the lower indexes valid. The
// stored line is still empty; undo() fills in its text for a later redo.
void KEditUndoItem::Added(int line) {
    UndoLine u{KEditLine(), line};
    if (!added.empty() && added.back().index < line) {
        auto it = std::find_if(added.begin(), added.end(), [&](const UndoLine& a) { return a.index < line; });
        added.insert(it, u);
    } else {
        added.push_back(u);
    }
}

// Call this while the line still exists. The list is kept in rising index order, so undo() can
// insert the lines from top to bottom and each one lands on its old index.
void KEditUndoItem::Deleted(int line) {
    UndoLine u{view->lines_[size_t(line)], line};
    auto it = std::find_if(deleted.begin(), deleted.end(), [&](const UndoLine& d) { return d.index >= line; });
    // The copy keeps its flags (bookmarks come back with the line).
    deleted.insert(it, u);
}

// Reverses an edit in the opposite order to how it was made: removed lines come back, changed
// lines are swapped, added lines are taken out, and the erased selection is put back last because
// the edit erased it first.
void KEditUndoItem::undo() {
    KEditView& v = *view;
    // The text was stored and no step was made or undone since, so going back now leads away from
    // the stored text. This step, or failing that earlier ones in the ring, must therefore report
    // a modified text. The flag is cleared so that this happens once per store.
    if (TextJustSaved()) {
        if (!wasModified) {
            wasModified = true;
        } else {
            for (int k = v.stepsDone_ - 1, n = 0; k >= 1 && n < KEditView::kUndoSteps; --k, ++n) {
                KEditUndoItem* s = v.ring_[size_t(k % KEditView::kUndoSteps)].get();
                if (!s) break;
                const bool had = s->wasModified;
                s->wasModified = true;
                if (!had) break;
            }
        }
        TextJustSaved() = false;
    }
    // Comes before the lines move, because it repaints the old selection by line number and then
    // collapses the selection onto the caret.
    v.deselect();
    for (const UndoLine& d : deleted) {
        KEditLine l = d.line;
        l.param = 0;
        v.lines_.insert(v.lines_.begin() + std::min<long>(d.index, long(v.lines_.size())), std::move(l));
    }
    // After the swap the step holds the edited version of the line, which is exactly what redo()
    // needs.
    for (UndoLine& c : changed) {
        if (c.index >= v.GetLineCount()) continue;
        v.lines_[size_t(c.index)].SwapContents(c.line);
        v.call_get_line_colors(c.index, 1);
    }
    // Copies the text of the added lines into the step before the next loop erases them; without
    // this, redo() would have nothing to insert.
    for (UndoLine& a : added) {
        if (a.index >= v.GetLineCount()) continue;
        a.line = v.lines_[size_t(a.index)];
    }
    for (const UndoLine& a : added)
        if (a.index < v.GetLineCount()) v.lines_.erase(v.lines_.begin() + a.index);
    if (v.lines_.empty()) v.lines_.emplace_back();
    if (!selected.empty()) {
        v.insert_text(selStartLine, selStartCol, selected);
        v.call_get_line_colors(selStartLine, int(selected.size()) + 1);
    }
    // The stored position is bounded to the lines that exist now, since it is used as an index
    // right after.
    caretLine = std::clamp(caretLine, 0, v.GetLineCount() - 1);
    caretCol = std::clamp(caretCol, 0, v.line_length(caretLine));
    v.caretLine_ = caretLine;
    v.caretCol_ = caretCol;
    v.recalc_lines();
    if (v.GetSafeHwnd()) v.Invalidate(false);
    v.SetModified(wasModified ? 1 : 0);
    v.go(caretLine, caretCol, false);
}

void KEditUndoItem::redo() {
    KEditView& v = *view;
    // Repeats the edit in its original order: the selection goes first, then added lines come in,
    // changed lines are swapped and deleted lines are taken out.
    v.deselect();
    if (!selected.empty() && selStartLine < v.GetLineCount()) {
        const int n = int(selected.size());
        const int s = selStartLine, c = selStartCol;
        KEditLine& line = v.lines_[size_t(s)];
        const std::string before = line.Text().substr(0, size_t(std::min(c, line.Length())));
        if (n == 1) {
            const size_t from = size_t(c) + selected[0].size();
            line.SetText(before + (from < line.Text().size() ? line.Text().substr(from) : std::string()));
        } else {
            const int lastLine = std::min(s + n - 1, v.GetLineCount() - 1);
            const std::string& last = v.lines_[size_t(lastLine)].Text();
            const size_t from = selected.back().size();
            line.SetText(before + (from < last.size() ? last.substr(from) : std::string()));
            int removeTo = s + n - 1;
            if (selected.back().empty() && c >= 1) --removeTo;
            removeTo = std::min(removeTo, v.GetLineCount() - 1);
            if (removeTo >= s + 1) v.lines_.erase(v.lines_.begin() + s + 1, v.lines_.begin() + removeTo + 1);
        }
        v.call_get_line_colors(s, 1);
    }
    // The list runs from the highest index to the lowest, so it is walked backwards here.
    // Inserting the lowest line first puts each following line at the index it had.
    for (auto it = added.rbegin(); it != added.rend(); ++it) {
        KEditLine l = it->line;
        v.lines_.insert(v.lines_.begin() + std::min<long>(it->index, long(v.lines_.size())), std::move(l));
        v.call_get_line_colors(it->index, 1);
    }
    for (UndoLine& c : changed) {
        if (c.index >= v.GetLineCount()) continue;
        v.lines_[size_t(c.index)].SwapContents(c.line);
        v.call_get_line_colors(c.index, 1);
    }
    for (const UndoLine& d : deleted)
        if (d.index < v.GetLineCount()) v.lines_.erase(v.lines_.begin() + d.index);
    if (v.lines_.empty()) v.lines_.emplace_back();
    caretLine = std::clamp(caretLine, 0, v.GetLineCount() - 1);
    caretCol = std::clamp(caretCol, 0, v.line_length(caretLine));
    v.caretLine_ = caretLine;
    v.caretCol_ = caretCol;
    v.recalc_lines();
    if (v.GetSafeHwnd()) v.Invalidate(false);
    // Read again rather than kept, because the modified state may have changed since the step was
    // made. It must be read before SetModified(1), or the next undo would report a modified text
    // in each case.
    wasModified = v.IsModified() != 0;
    v.SetModified(1);
    v.go(caretLine, caretCol, false);
}

// ---- The view ----

KEditView::KEditView() : font_(draw::StockFont(draw::SYSTEM_FONT)) { lines_.emplace_back(); }

KEditView::~KEditView() {
    // WM_DESTROY revokes the registration and clears the flag, so a window that was destroyed in
    // the normal way is not revoked a second time here.
    if (dropRegistered_) pw::DragDrop::Instance().Revoke(hwnd_);
}

bool KEditView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL | pw::WS_HSCROLL, rect, parent, id))
        return false;
    SetTabStops(tabSize_, 0);
    // The horizontal bar works in pixels over a fixed range from 0 to kMaxScroll and does not
    // follow the longest line. The vertical range does depend on the text and is set by
    // recalc_lines.
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_RANGE | pw::SIF_POS;
    si.nMin = 0;
    si.nMax = kMaxScroll;
    si.nPos = 0;
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_HORZ, si);
    recalc_lines();
    return true;
}

// GetKeyState reports a held key in its top bit, which makes the signed result negative.
bool KEditView::KeyDown(uint32_t vk) const { return pw::TheDesktop().GetKeyState(vk) < 0; }

void KEditView::MeasureFont() {
    // Works once per font; SetFont clears measured_ to force a new pass. The widths of all 256
    // byte values are cached so that caret moves and hit tests add up table entries and need no
    // drawing surface.
    if (measured_) return;
    draw::RasterDC dc(draw::Size{4, 4});
    dc.SelectFont(font_);
    lineHeight_ = std::max(1, int(dc.GetTextExtent("I").cy));
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c == '\t' ? ' ' : c);
        charWidth_[size_t(c)] = c == 0 ? 0 : int(dc.GetTextExtent(std::string_view(&ch, 1)).cx);
    }
    // Tab stops are tabSize_ widths of the letter 'a' apart: a size of 4 with a 7 pixel 'a' gives
    // a stop each 28 pixels. The lower bound of 1 matters because TextWidth and nearest_column
    // divide by this value.
    screenTab_ = std::max(1, tabSize_ * charWidth_['a']);
    measured_ = true;
    // Makes get_left_margin work out the width of the line numbers again with the new font.
    digitsCached_ = -1;
}

int KEditView::GetLineHeight() {
    MeasureFont();
    return lineHeight_;
}

int KEditView::TextWidth(const std::string& text, int n, int tabWidth) {
    // Adds up the first n characters, or all of them when n is negative. A tab moves to the next
    // multiple of tabWidth counted from the start of the line: with stops each 28 pixels, both x =
    // 28 and x = 30 go to 56. nearest_column repeats this arithmetic, so the two must stay in
    // step.
    MeasureFont();
    n = std::min<int>(n < 0 ? int(text.size()) : n, int(text.size()));
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
        x = c == '\t' ? (x / tabWidth + 1) * tabWidth : x + charWidth_[c];
    }
    return x;
}

int KEditView::get_left_margin() {
    MeasureFont();
    int numbers = 0;
    if (lineNumbering_) {
        // The number column is as wide as the digit count needs. When a text grows from 99 to 100
        // lines the column widens and all text moves right, so the whole view is invalidated, not
        // just the edited rows.
        const int d = Digits(GetLineCount());
        if (d != digitsCached_) {
            digitsCached_ = d;
            numberWidth_ = d * charWidth_['9'];
            if (GetSafeHwnd()) Invalidate(false);
        }
        numbers = numberWidth_;
    }
    return numbers + (selectionMargin_ ? 9 : 0);
}

// Gives the x position in front of column n, margin included and horizontal scrolling left out;
// callers subtract hscroll_ themselves. A line outside the text yields just the margin.
int KEditView::line_width(int line, int n) {
    const int left = get_left_margin();
    if (line < 0 || line >= GetLineCount()) return left;
    return left + TextWidth(lines_[size_t(line)].Text(), n, screenTab_);
}

// Counts whole rows only: a client height of 205 with rows of 16 gives 12. The result is at least
// 1, also without a window, so paging always moves and scroll limits stay sensible.
int KEditView::VisibleCount() {
    if (!GetSafeHwnd()) return 1;
    return std::max(1, int(GetClientRect().Height()) / GetLineHeight());
}

int KEditView::LineToScroll(int line, int count) {
    if (count < 32768) return line;
    if (count >= 8388608) return line >> 16;
    return line >> 8;
}

int KEditView::ScrollToLine(int pos, int count) {
    if (count < 32768) return pos;
    if (count >= 8388608) return pos << 16;
    return pos << 8;
}

// ---- Text ----

void KEditView::AddLine(const char* text, int replace) {
    // With replace set, the call starts a new text: it overwrites the one empty line a cleared
    // view holds and drops the undo steps. Otherwise the line is appended. No undo step is made in
    // either case, and null counts as an empty text.
    if (replace) {
        RemoveText();
        lines_[0].SetText(text ? text : "");
    } else {
        lines_.emplace_back(text ? text : "");
    }
    recalc_lines();
    repaint_lines(GetLineCount() - 1, GetLineCount() - 1);
}

// The counters index the ring, so slots and counters have to be reset together.
void KEditView::ClearUndo() {
    for (auto& s : ring_) s.reset();
    stepsDone_ = stepsUndone_ = redoAllowed_ = 0;
}

void KEditView::RemoveText() {
    // At least one line has to exist, even in an empty text, because the caret line is used as an
    // index without a test. Caret, selection and scroll positions go back to 0 since they could
    // point past the new end.
    lines_.clear();
    lines_.emplace_back();
    ClearUndo();
    firstVisible_ = caretLine_ = caretCol_ = 0;
    selStartLine_ = selStartCol_ = selEndLine_ = selEndCol_ = 0;
    textDrag_ = marginDrag_ = false;
    hscroll_ = 0;
    recalc_lines();
    if (GetSafeHwnd()) Invalidate(false);
}

uint32_t KEditView::GetLineParam(int line) const {
    return line >= 0 && line < GetLineCount() ? lines_[size_t(line)].param : 0;
}
void KEditView::SetLineParam(int line, uint32_t value) {
    if (line >= 0 && line < GetLineCount()) lines_[size_t(line)].param = value;
}
uint8_t KEditView::GetLineData(int line) const {
    return line >= 0 && line < GetLineCount() ? lines_[size_t(line)].flags : 0;
}
// Overwrites the whole flag byte, bookmark and error bits included, and does not repaint. A line
// outside the text is ignored.
void KEditView::SetLineData(int line, uint8_t flags) {
    if (line >= 0 && line < GetLineCount()) lines_[size_t(line)].flags = flags;
}

// Accepts CR LF, a lone CR and a lone LF as breaks. A break at the very end starts no further
// line, so "a\r\nb\r\n" loads as two lines, which matches how StoreText writes them.
void KEditView::LoadText(std::istream& in) {
    RemoveText();
    // RemoveText leaves one empty line behind; it is taken out so that the first loaded line gets
    // index 0. If the stream is empty, a line is put back after the loop.
    lines_.clear();
    std::string buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lines_.reserve(std::count(buffer.begin(), buffer.end(), '\n') + 1);
    const char* p = buffer.data();
    const char* end = p + buffer.size();
    while (p < end) {
        const char* start = p;
        // A run without a break is cut at kMaxLineLength characters and goes on as a new line,
        // which bounds the length of a loaded line.
        const char* limit = std::min(end, p + kMaxLineLength);
        while (p < limit && *p != '\r' && *p != '\n') ++p;
        lines_.emplace_back(std::string(start, p));
        if (p < end && (*p == '\r' || *p == '\n')) {
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
        }
    }
    if (lines_.empty()) lines_.emplace_back();
    recalc_lines();
    if (GetSafeHwnd()) Invalidate(false);
}

bool KEditView::LoadFile(const std::filesystem::path& file, std::string* error) {
    // Binary mode hands the break characters to LoadText unchanged. A file that cannot be opened
    // leaves the present text as it was, since LoadText is not reached.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    LoadText(in);
    if (in.bad()) {
        if (error) *error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Ends each line with CR LF, the last one too, so LoadText gets the same number of lines back; an
// empty text writes one break and loads as one empty line. The modified flag is not changed here.
void KEditView::StoreText(std::ostream& out) {
    for (const KEditLine& l : lines_) {
        out << l.Text() << "\r\n";
    }
    TextJustSaved() = true;
}

std::string KEditView::GetSelectedLine() const {
    if (!IsSelected()) return {};
    // SelectedText joins lines with CR LF, so cutting at the first break leaves the part on the
    // first selected line.
    const std::string text = SelectedText();
    const size_t br = text.find("\r\n");
    return br == std::string::npos ? text : text.substr(0, br);
}

int KEditView::GetCurColExpanded() const {
    const std::string& t = lines_[size_t(caretLine_)].Text();
    int c = 0, last = 0;
    for (int i = 0; i < caretCol_ && i < int(t.size()); ++i) {
        if (t[size_t(i)] == '\t') {
            c += tabSize_ - ((c - last) % tabSize_);
            last = i;
        } else {
            ++c;
        }
    }
    return c;
}

int KEditView::IsSelected() const {
    // Start must not lie after end; two equal positions, or a reversed pair, count as no
    // selection. The methods that move the selection keep this order and use extendForward_ to
    // remember which end follows the caret.
    return selStartLine_ < selEndLine_ || (selStartLine_ == selEndLine_ && selStartCol_ < selEndCol_) ? 1 : 0;
}

std::string KEditView::SelectedText() const {
    if (!IsSelected()) return {};
    const std::string& first = lines_[size_t(selStartLine_)].Text();
    if (selStartLine_ == selEndLine_) return first.substr(size_t(selStartCol_), size_t(selEndCol_ - selStartCol_));
    std::string out = first.substr(std::min(size_t(selStartCol_), first.size())) + "\r\n";
    for (int l = selStartLine_ + 1; l < selEndLine_; ++l) out += lines_[size_t(l)].Text() + "\r\n";
    const std::string& last = lines_[size_t(selEndLine_)].Text();
    out += last.substr(0, size_t(selEndCol_));
    // A selection over several lines that reaches the end of its last line gets a closing break.
    // With lines "ab" and "cd", selecting from (0,1) to (1,2) gives "b\r\ncd\r\n", but to (1,1)
    // gives "b\r\nc". A selection inside one line never gets one. The clipboard, drags and undo
    // steps all use this text.
    if (selEndCol_ == int(last.size())) out += "\r\n";
    return out;
}

void KEditView::SetSel(int startLine, int startCol, int endLine, int endCol) {
    // A start line outside the text makes the call do nothing. A negative end line means the start
    // line, and a negative end column means the end of that line. The caret variables are not
    // touched, so callers that need the caret at one end set them themselves.
    if (startLine >= GetLineCount() || startLine < 0) return;
    if (endLine < 0) endLine = startLine;
    endLine = std::min(endLine, GetLineCount() - 1);
    if (endCol < 0) endCol = line_length(endLine);
    // The repaint spans both the old and the new selection, so rows that lose their highlight are
    // redrawn as well.
    const int oldFirst = std::min(selStartLine_, startLine), oldLast = std::max(selEndLine_, endLine);
    selStartLine_ = startLine;
    selStartCol_ = std::clamp(startCol, 0, line_length(startLine));
    selEndLine_ = endLine;
    selEndCol_ = std::clamp(endCol, 0, line_length(endLine));
    repaint_lines(oldFirst, oldLast);
    // The caret is hidden while text is selected and shown again when the selection is empty.
    if (GetSafeHwnd() && hasFocus_) {
        if (IsSelected())
            GetDesktop().HideCaret(hwnd_);
        else
            GetDesktop().ShowCaret(hwnd_);
        UpdateWindow();
    }
}

void KEditView::deselect() {
    // The repaint needs the old range, so it comes before the collapse. Afterwards both ends sit
    // on the caret, so callers that want another position set the caret first.
    if (IsSelected()) repaint_lines(selStartLine_, selEndLine_);
    selStartLine_ = selEndLine_ = caretLine_;
    selStartCol_ = selEndCol_ = caretCol_;
}

// Only changes how the selection is drawn; it still exists and can be copied or replaced. FindNext
// switches the display back on so that a hit can be seen.
void KEditView::ShowSelection(int show) {
    const int hidden = show ? 0 : 1;
    if (selectionHidden_ == hidden) return;
    selectionHidden_ = hidden;
    if (IsSelected()) repaint_lines(selStartLine_, selEndLine_);
}

void KEditView::GotoLine(int line, int col) {
    line = std::clamp(line, 0, GetLineCount() - 1);
    go(line, std::clamp(col, 0, line_length(line)), false);
}

// ---- Caret moves ----

int KEditView::nearest_column(int line, int x) {
    // Expects x with hscroll_ already added and returns the column whose left edge lies closest.
    // With a margin of 20 and characters 7 wide, x = 25 is 5 away from column 0 and 2 from column
    // 1, so the result is 1.
    const std::string& t = lines_[size_t(line)].Text();
    const int left = get_left_margin();
    int best = 0, bestDist = std::abs(left - x), pos = 0;
    for (int c = 1; c <= int(t.size()); ++c) {
        const unsigned char ch = static_cast<unsigned char>(t[size_t(c - 1)]);
        pos = ch == '\t' ? (pos / screenTab_ + 1) * screenTab_ : pos + charWidth_[ch];
        const int d = std::abs(left + pos - x);
        if (d < bestDist) {
            best = c;
            bestDist = d;
        } else if (d > bestDist) {
            // Edges only move to the right, so once the distance grows it cannot shrink again.
            // Equal distances do not stop the loop, which lets it pass characters of zero width.
            break;
        }
    }
    return best;
}

// The common way to move the caret. A column of -1 means a vertical move that keeps the horizontal
// pixel position; with extend set, one end of the selection follows the caret, and without it the
// selection collapses.
void KEditView::go(int line, int column, bool extend) {
    line = std::clamp(line, 0, GetLineCount() - 1);
    // Taken before the caret variables change, since a vertical move needs the x position it
    // starts from.
    const int x0 = line_width(caretLine_, caretCol_);
    // Without a selection, both ends start at the caret, and extend_selection then moves one of
    // them away from it.
    if (extend && !IsSelected()) {
        selStartLine_ = selEndLine_ = caretLine_;
        selStartCol_ = selEndCol_ = caretCol_;
    }
    if (!extend) {
        if (IsSelected()) repaint_lines(selStartLine_, selEndLine_);
        caretLine_ = line;
        caretCol_ = std::clamp(column, 0, line_length(line));
    } else {
        // The end that follows the caret is the later one when extendForward_ is set, else the
        // earlier one. Only the rows between its old and new place change their look.
        const int activeLine = extendForward_ ? selEndLine_ : selStartLine_;
        caretCol_ = extendForward_ ? selEndCol_ : selStartCol_;
        caretLine_ = activeLine;
        repaint_lines(std::min(activeLine, line), std::max(activeLine, line));
    }
    caretLine_ = line;
    if (column < 0) {
        // Keeps the rightmost x seen during a run of vertical moves. Going from x = 90 over a line
        // just 30 pixels wide to a long one returns to 90. A move to an explicit column sets a new
        // value.
        desiredX_ = std::max(desiredX_, x0);
        caretCol_ = nearest_column(line, desiredX_);
    } else {
        caretCol_ = column;
        desiredX_ = line_width(line, std::min(column, line_length(line)));
    }
    caretCol_ = std::clamp(caretCol_, 0, line_length(line));
    make_visible(line);
    // Horizontal: keep the caret inside the client area, in steps of 100.
    const int h = TextWidth(lines_[size_t(line)].Text(), caretCol_, screenTab_);
    const int old = hscroll_;
    // With a right edge of 400, a margin of 25 and the caret 500 pixels into the text, hscroll_
    // goes from 0 to 200, as 25 + 500 - 200 = 325 fits. Without a window the edge is so far away
    // that nothing scrolls.
    if (h > hscroll_) {
        const int right = GetSafeHwnd() ? int(GetClientRect().right) : 1 << 30;
        while (get_left_margin() + h - hscroll_ > right && hscroll_ <= kMaxScroll - 1)
            hscroll_ = std::min(hscroll_ + 100, kMaxScroll);
    } else {
        // The caret lies at or left of the scroll offset, so the offset drops to the hundred below
        // it: 250 pixels into the text gives 200.
        hscroll_ = (h / 100) * 100;
    }
    if (hscroll_ != old && GetSafeHwnd()) {
        GetDesktop().SetScrollInfo(hwnd_, pw::SB_HORZ, [&] {
            pw::SCROLLINFO si;
            si.fMask = pw::SIF_POS;
            si.nPos = hscroll_;
            return si;
        }());
        Invalidate(false);
    }
    if (extend) {
        extend_selection(line, caretCol_);
        OnChangePosition();
    } else {
        selStartLine_ = selEndLine_ = caretLine_;
        selStartCol_ = selEndCol_ = caretCol_;
        place_caret();
    }
}

void KEditView::extend_selection(int line, int col) {
    // Orders positions by line first and by column within a line.
    const auto before = [](int l1, int c1, int l2, int c2) { return l1 < l2 || (l1 == l2 && c1 < c2); };
    // One end is the fixed anchor, the other follows the caret. When the caret crosses the anchor,
    // the ends trade roles and the flag flips, which keeps start before end. A forward selection
    // from (3,5) to (4,2), extended to (2,0), becomes (2,0) to (3,5) with extendForward_ at 0.
    if (extendForward_) {
        if (before(line, col, selStartLine_, selStartCol_)) {
            selEndLine_ = selStartLine_;
            selEndCol_ = selStartCol_;
            selStartLine_ = line;
            selStartCol_ = col;
            extendForward_ = 0;
        } else {
            selEndLine_ = line;
            selEndCol_ = col;
        }
    } else {
        // Going backward, the anchor is the end of the selection. Reaching exactly the anchor
        // still counts as backward and leaves an empty selection.
        if (!before(selEndLine_, selEndCol_, line, col)) {
            selStartLine_ = line;
            selStartCol_ = col;
        } else {
            selStartLine_ = selEndLine_;
            selStartCol_ = selEndCol_;
            selEndLine_ = line;
            selEndCol_ = col;
            extendForward_ = 1;
        }
    }
    if (GetSafeHwnd() && hasFocus_) {
        if (IsSelected())
            GetDesktop().HideCaret(hwnd_);
        else
            place_caret();
    }
}

void KEditView::place_caret() {
    if (GetSafeHwnd() && hasFocus_) {
        const int x = line_width(caretLine_, caretCol_) - hscroll_;
        const int y = GetLineHeight() * (caretLine_ - firstVisible_);
        auto& d = GetDesktop();
        // Horizontal scrolling can carry the caret under the margin, where it must not be drawn,
        // so it is moved off the left side and hidden.
        if (x < get_left_margin()) {
            d.SetCaretPos({-1, y});
            d.HideCaret(hwnd_);
        } else {
            d.SetCaretPos({x, y});
            if (!IsSelected()) d.ShowCaret(hwnd_);
        }
    }
    // Runs without focus or window too, so a position change is reported in each case.
    OnChangePosition();
}

void KEditView::ScrollLines(int delta) {
    // A step of one line moves only while the last line is not yet fully in view; other distances
    // are bounded so that the last page stays full. If nothing moves, nothing is redrawn.
    const int visible = VisibleCount();
    const int old = firstVisible_;
    if (delta == -1 && firstVisible_ > 0) {
        --firstVisible_;
    } else if (delta == 1 && firstVisible_ + visible < GetLineCount()) {
        ++firstVisible_;
    } else if (delta != 1 && delta != -1) {
        firstVisible_ = std::clamp(firstVisible_ + delta, 0, std::max(0, GetLineCount() - visible));
    }
    if (firstVisible_ == old || !GetSafeHwnd()) return;
    // A single step shifts the pixels already on the screen, while a longer jump repaints the
    // whole view.
    if (std::abs(firstVisible_ - old) == 1) {
        GetDesktop().ScrollWindow(hwnd_, 0, (old - firstVisible_) * GetLineHeight());
    } else {
        Invalidate(false);
    }
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_POS;
    si.nPos = LineToScroll(firstVisible_, GetLineCount());
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, si);
    UpdateWindow();
    place_caret();
}

void KEditView::make_visible(int line) {
    const int visible = VisibleCount();
    if (line >= firstVisible_ && line < firstVisible_ + visible) return;
    if (line == firstVisible_ - 1) {
        ScrollLines(-1);
        return;
    }
    if (line == firstVisible_ + visible) {
        ScrollLines(1);
        return;
    }
    const int count = GetLineCount();
    int first = line - visible / 2;
    if (count < line + visible - visible / 2) first = count - visible;
    firstVisible_ = std::max(first, 0);
    // Brings the scroll bar in line with the new top row and corrects that row if it leaves space
    // below the text.
    recalc_lines();
    if (GetSafeHwnd()) Invalidate(false);
}

// Must run after each change in the number of lines or the height of the view. It makes sure one
// line exists, sets the vertical scroll bar and pulls the view back if the text has become
// shorter. Without a window it only reports the position.
void KEditView::recalc_lines() {
    if (lines_.empty()) lines_.emplace_back();
    if (!GetSafeHwnd()) {
        OnChangePosition();
        return;
    }
    const int count = GetLineCount();
    const int visible = VisibleCount();
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_RANGE | pw::SIF_PAGE | pw::SIF_POS;
    si.nMin = 0;
    if (count > visible) {
        si.nMax = LineToScroll(count - 1, count);
        // Scaling can turn a small page into 0, for instance 40 rows shifted right by 8 bits, so
        // the page size is held at 1 or more.
        si.nPage = uint32_t(std::max(1, LineToScroll(visible, count)));
        si.nPos = LineToScroll(firstVisible_, count);
    } else {
        si.nMax = 0;
        si.nPage = 0;
        si.nPos = 0;
    }
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, si);
    // Keeps the last page full after lines have gone: with 60 lines left, 20 rows and top row 70,
    // the view moves back to row 40.
    if (firstVisible_ + visible >= count) {
        const int first = std::max(count - visible, 0);
        if (first != firstVisible_) {
            firstVisible_ = first;
            place_caret();
            Invalidate(false);
        }
    }
    OnChangePosition();
}

// Both line numbers are included. Rows outside the client area cost nothing, and numbers beyond
// the text do no harm, so callers can pass line + 1 without a test.
void KEditView::repaint_lines(int first, int last) {
    if (!GetSafeHwnd()) return;
    const int h = GetLineHeight();
    const Rect c = GetClientRect();
    Rect r{0, (first - firstVisible_) * h, c.right, (last - firstVisible_ + 1) * h};
    r.top = std::max<int32_t>(r.top, 0);
    if (r.bottom <= 0 || r.top >= c.bottom) return;
    InvalidateRect(&r, false);
}

// For edits that add or remove lines: everything below the first changed row has moved, so the
// area down to the bottom is redrawn.
void KEditView::repaint_from(int first) {
    if (!GetSafeHwnd()) return;
    const Rect c = GetClientRect();
    Rect r{0, std::max(0, (first - firstVisible_) * GetLineHeight()), c.right, c.bottom};
    InvalidateRect(&r, false);
}

// ---- Editing ----

void KEditView::insert_text(int a, int b, const std::vector<std::string>& p) {
    // Puts pieces in at line a, column b: the first joins the text before b, and the text after b
    // goes behind the last. "abcd" at column 2 with "x" and "y" becomes "abx" and "ycd". It
    // records no undo step and does not recolour, repaint, move the caret or set scroll bars;
    // callers do that.
    const int n = int(p.size());
    if (n == 0) return;
    if (a >= GetLineCount()) lines_.emplace_back();
    KEditLine& line = lines_[size_t(a)];
    b = std::min(b, line.Length());
    const std::string tail = line.Text().substr(size_t(b));
    // A break put in at column 0 turns this line into the blank one, so the line also gives up its
    // flags.
    if (p[0].empty() && b == 0) {
        line.SetText("");
        line.flags = 0;
    } else {
        line.Truncate(b);
        line.Append(p[0]);
    }
    for (int i = 1; i < n; ++i) {
        // A last empty piece inside a line makes no line of its own.
        if (i == n - 1 && b > 0 && p[size_t(i)].empty()) break;
        lines_.insert(lines_.begin() + a + i, KEditLine(p[size_t(i)]));
    }
    const int last = a + n - 1;
    if (last < GetLineCount())
        lines_[size_t(last)].Append(tail);
    else
        lines_.insert(lines_.begin() + GetLineCount(), KEditLine(tail));
}

// Returns a step even when nothing is selected, so callers can use one path: take the step, add
// their own lines with Changed, Added and Deleted, then pass it to record_undo. Erasing and the
// following change then undo together.
std::unique_ptr<KEditUndoItem> KEditView::erase_selection() {
    // Built before the erase, because the constructor copies the selected text.
    auto step = std::make_unique<KEditUndoItem>(this);
    if (!IsSelected()) return step;
    const int sl = selStartLine_, sc = selStartCol_, el = selEndLine_, ec = selEndCol_;
    const std::string merged = lines_[size_t(sl)].Text().substr(0, size_t(sc)) + lines_[size_t(el)].Text().substr(size_t(ec));
    // Set when the selection runs to the very end of the text. An empty line is then placed behind
    // it before the erase, so the text ends in an empty line afterwards.
    const bool lastToEnd = el == GetLineCount() - 1 && ec == line_length(el);
    lines_[size_t(sl)].SetText(merged);
    if (sc == 0) lines_[size_t(sl)].flags = 0;
    if (el > sl) {
        for (int l = sl + 1; l <= el; ++l) lines_[size_t(l)].flags &= uint8_t(~KEditLine::kBookmark);
        if (lastToEnd) lines_.insert(lines_.begin() + el + 1, KEditLine());
        // If nothing remains of the first and last line, the first line goes as well, so selecting
        // whole lines removes them without leaving a blank. With "a", "b", "c" and a selection
        // from (0,0) to (1,1), just "c" is left.
        if (!merged.empty())
            lines_.erase(lines_.begin() + sl + 1, lines_.begin() + el + 1);
        else
            lines_.erase(lines_.begin() + sl, lines_.begin() + el + 1);
        if (lines_.empty()) lines_.emplace_back();
    }
    // The first selected line may itself be gone, so the caret is bounded before it is used as an
    // index. Callers must read the caret after this method, not before.
    caretLine_ = std::min(sl, GetLineCount() - 1);
    caretCol_ = std::min(sc, line_length(caretLine_));
    selStartLine_ = selEndLine_ = caretLine_;
    selStartCol_ = selEndCol_ = caretCol_;
    call_get_line_colors(caretLine_, 1);
    recalc_lines();
    repaint_from(sl);
    return step;
}

// The new step takes the slot of the oldest one once kUndoSteps have been made. A new edit ends
// the chance to redo, so both redo counters go to 0. The step already holds the earlier modified
// state, so setting the flag here is not too early.
void KEditView::record_undo(std::unique_ptr<KEditUndoItem> step) {
    ring_[size_t(stepsDone_ % kUndoSteps)] = std::move(step);
    stepsUndone_ = 0;
    ++stepsDone_;
    redoAllowed_ = 0;
    SetModified(1);
}

// The ring holds kUndoSteps steps, so no more than that many can be undone in a row.
int KEditView::CanUndo() const { return !readOnly_ && stepsDone_ > 0 && stepsUndone_ < kUndoSteps ? 1 : 0; }
int KEditView::CanRedo() const { return !readOnly_ && redoAllowed_ && stepsUndone_ > 0 ? 1 : 0; }

void KEditView::Undo() {
    if (stepsDone_ <= 0 || stepsUndone_ > kUndoSteps - 1) return;
    KEditUndoItem* step = ring_[size_t((stepsDone_ - 1) % kUndoSteps)].get();
    if (!step) return;
    // The counters move before the step runs, because undo() starts its walk over earlier steps at
    // stepsDone_ - 1, which must by then mean the step before this one.
    --stepsDone_;
    ++stepsUndone_;
    step->undo();
    redoAllowed_ = 1;
}

void KEditView::Redo() {
    if (!redoAllowed_ || stepsUndone_ <= 0) return;
    // An undone step stays in its slot, and after the undo stepsDone_ points right at it, so this
    // is the next step to repeat.
    KEditUndoItem* step = ring_[size_t(stepsDone_ % kUndoSteps)].get();
    if (!step) return;
    step->redo();
    ++stepsDone_;
    --stepsUndone_;
    redoAllowed_ = 1;
}

void KEditView::InsertText(const std::vector<std::string>& pieces) {
    if (pieces.empty() || readOnly_) return;
    // The erase comes first and settles the caret. The step then takes the line as it is now and
    // the indexes the new lines will have, all before insert_text changes anything.
    auto step = erase_selection();
    const int n = int(pieces.size());
    const int line = caretLine_, col = caretCol_;
    step->Changed(line);
    for (int i = line + n - 1; i >= line + 1; --i) step->Added(i);
    record_undo(std::move(step));
    insert_text(line, col, pieces);
    call_get_line_colors(line, n);
    repaint_from(line);
    recalc_lines();
    const int last = std::min(line + n - 1, GetLineCount() - 1);
    // Puts the caret behind the inserted text. A single piece "xy" at column 3 ends in column 5;
    // "a" and "bc" end on the next line in column 2.
    go(last, int(pieces.back().size()) + (n == 1 ? col : 0), false);
    if (GetSafeHwnd()) UpdateWindow();
}

void KEditView::Copy() {
    // Without a selection the clipboard keeps what it holds.
    if (!IsSelected()) return;
    auto& cb = pw::Clipboard::Instance();
    cb.Clear();
    cb.SetData(pw::CF_TEXT, SelectedText());
}

void KEditView::Cut() {
    Copy();
    Delete();
}

int KEditView::CanPaste() const {
    return !readOnly_ && pw::Clipboard::Instance().IsFormatAvailable(pw::CF_TEXT) ? 1 : 0;
}

void KEditView::Paste() {
    if (!CanPaste()) return;
    const auto text = pw::Clipboard::Instance().GetData(pw::CF_TEXT);
    // Text that begins with NUL would split into one empty piece, and inserting that would erase
    // the selection and put nothing in its place.
    if (!text || text->empty() || (*text)[0] == '\0') return;
    InsertText(SplitAtCR(*text));
}

void KEditView::Delete(bool ctrl) {
    if (readOnly_) {
        Beep();
        return;
    }
    if (IsSelected()) {
        record_undo(erase_selection());
        return;
    }
    const int line = caretLine_, len = line_length(line);
    if (caretCol_ < len) {
        // No selection exists here, so erase_selection only supplies a fresh step.
        auto step = erase_selection();
        step->Changed(line);
        record_undo(std::move(step));
        // With Ctrl, the run of characters of the same kind goes: in "foo bar", column 0 removes
        // "foo" and column 3 removes just the space. At least one character is removed.
        const int n = ctrl ? std::max(1, WordEnd(line, caretCol_) - caretCol_) : 1;
        lines_[size_t(line)].RemoveAt(caretCol_, n);
        call_get_line_colors(line, 1);
        repaint_lines(line, line + 1);
    } else if (line == GetLineCount() - 1) {
        Beep();
        return;
    } else {
        // At the end of a line the next line is joined to this one. The step copies both lines
        // before the text moves, so an undo can separate them again.
        auto step = erase_selection();
        step->Changed(line);
        step->Deleted(line + 1);
        record_undo(std::move(step));
        lines_[size_t(line)].Append(lines_[size_t(line + 1)].Text());
        lines_.erase(lines_.begin() + line + 1);
        call_get_line_colors(line, 1);
        recalc_lines();
        repaint_from(line);
        place_caret();
    }
    selStartLine_ = selEndLine_ = caretLine_;
    selStartCol_ = selEndCol_ = caretCol_;
}

void KEditView::Backspace(bool ctrl) {
    if (readOnly_) {
        Beep();
        return;
    }
    if (IsSelected()) {
        record_undo(erase_selection());
        return;
    }
    const int line = caretLine_;
    if (caretCol_ > 0) {
        // Looks from the character before the caret, so blanks go together with the word in front
        // of them: in "foo bar", column 7 removes "bar" and column 4 removes "foo ".
        const int col = ctrl ? WordStart(line, caretCol_ - 1) : caretCol_ - 1;
        auto step = erase_selection();
        step->Changed(line);
        record_undo(std::move(step));
        lines_[size_t(line)].RemoveAt(col, caretCol_ - col);
        call_get_line_colors(line, 1);
        // The caret must not move earlier, since caretCol_ is part of the count removed above.
        go(line, col, false);
        repaint_lines(line, line + 1);
    } else if (line == 0) {
        Beep();
    } else {
        auto step = erase_selection();
        step->Changed(line - 1);
        step->Deleted(line);
        record_undo(std::move(step));
        // The length before the join is the column where the two texts meet, and the caret goes
        // there.
        const int len = line_length(line - 1);
        lines_[size_t(line - 1)].Append(lines_[size_t(line)].Text());
        lines_.erase(lines_.begin() + line);
        recalc_lines();
        call_get_line_colors(line - 1, 1);
        go(line - 1, len, false);
        repaint_from(line - 1);
    }
}

void KEditView::Return() {
    if (readOnly_) {
        Beep();
        return;
    }
    auto step = erase_selection();
    // Read after the erase, which may have moved the caret.
    const int line = caretLine_, col = caretCol_;
    const std::string& text = lines_[size_t(line)].Text();
    std::string next = text.substr(size_t(col));
    int newCol = 0;
    // Repeats the leading blanks of this line, but only those left of the caret. Pressing Return
    // at the end of "    foo" starts the new line with four spaces and puts the caret in column 4.
    if (autoIndent_) {
        int i = 0;
        while (i < col && IsSpace(text[size_t(i)])) ++i;
        next = text.substr(0, size_t(i)) + next;
        newCol = i;
    }
    step->Changed(line);
    step->Added(line + 1);
    record_undo(std::move(step));
    // The insert can move the whole vector, so text, a reference into it, must not be used from
    // here on; everything needed from it was copied into next.
    lines_.insert(lines_.begin() + line + 1, KEditLine(next));
    lines_[size_t(line)].Truncate(col);
    recalc_lines();
    call_get_line_colors(line, 2);
    repaint_from(line);
    go(line + 1, newCol, false);
}

void KEditView::OnChar(char c) {
    if (readOnly_) {
        Beep();
        return;
    }
    // Ctrl+Y arrives as control character 25. It cuts the current line with its break by selecting
    // up to column 0 of the next line; the last line has no next one, so just its text is
    // selected.
    if (c == 25 && KeyDown(pw::VK_CONTROL)) {
        if (caretLine_ + 1 < GetLineCount())
            SetSel(caretLine_, 0, caretLine_ + 1, 0);
        else
            SetSel(caretLine_, 0, caretLine_, line_length(caretLine_));
        Copy();
        Delete();
        return;
    }
    const unsigned char uc = static_cast<unsigned char>(c);
    // Other control characters are dropped. Return and Backspace are handled as key presses in
    // OnKeyDown, so letting their characters through would insert them as text.
    if (c != '\t' && (uc < 32 || uc > 126)) return;
    if (c == '\t' && IsSelected()) {
        const int sl = selStartLine_, el = selEndLine_;
        // The selection is collapsed before the step is built. Otherwise the step would store the
        // selected text, and an undo would insert it although it was never erased.
        selStartLine_ = selEndLine_ = caretLine_;
        selStartCol_ = selEndCol_ = caretCol_;
        auto step = std::make_unique<KEditUndoItem>(this);
        for (int l = sl; l <= el; ++l) step->Changed(l);
        record_undo(std::move(step));
        const bool shift = KeyDown(pw::VK_SHIFT);
        for (int l = sl; l <= el; ++l) {
            KEditLine& line = lines_[size_t(l)];
            if (shift) {
                // Shift takes away one leading blank, whether space or tab; a line that starts
                // with other text stays as it is.
                if (line.Length() > 0 && IsSpace(line.Text()[0])) line.RemoveAt(0, 1);
            } else {
                line.InsertAt(0, '\t');
            }
        }
        call_get_line_colors(sl, el - sl + 1);
        // The affected lines end up fully selected, so pressing Tab again shifts the same lines
        // once more.
        caretLine_ = el;
        caretCol_ = line_length(el);
        SetSel(sl, 0, el, line_length(el));
        extendForward_ = 1;
        repaint_lines(sl, el);
        return;
    }
    // Decided before erase_selection, which leaves nothing selected. Typing over a selection thus
    // replaces the selection and not one more character behind it.
    const bool overwrite = !insertMode_ && !IsSelected();
    auto step = erase_selection();
    const int line = caretLine_;
    step->Changed(line);
    const std::string& text = lines_[size_t(line)].Text();
    // Wraps only while typing at the end of a line that already holds wrapColumn_ characters and
    // contains a blank. With a limit of 10, typing 'd' after "hello worl" leaves "hello" and
    // starts a new line with "world"; the blank between them is dropped. A line without a blank
    // keeps growing.
    if (wrapColumn_ > 0 && caretCol_ == int(text.size()) && int(text.size()) >= wrapColumn_ &&
        text.find_first_of(" \t") != std::string::npos) {
        const size_t k = text.find_last_of(" \t");
        step->Added(line + 1);
        record_undo(std::move(step));
        // Built before Truncate, because text refers to the very line that is about to be
        // shortened.
        std::string next = text.substr(k + 1) + c;
        lines_[size_t(line)].Truncate(int(k));
        lines_.insert(lines_.begin() + line + 1, KEditLine(std::move(next)));
        recalc_lines();
        call_get_line_colors(line, 2);
        repaint_from(line);
        go(line + 1, line_length(line + 1), false);
        return;
    }
    record_undo(std::move(step));
    // At the end of the line there is nothing to overwrite, so the character is simply added.
    // Removal and insertion belong to one undo step.
    if (overwrite && caretCol_ < line_length(line)) lines_[size_t(line)].RemoveAt(caretCol_, 1);
    lines_[size_t(line)].InsertAt(caretCol_, c);
    call_get_line_colors(line, 1);
    repaint_lines(line, line + 1);
    go(line, caretCol_ + 1, false);
}

// ---- Words ----

int KEditView::WordEnd(int line, int c) const {
    // The character at c decides the kind, and the run of that kind is skipped: "foo  bar" gives 3
    // from column 0 and 5 from column 3. A column at or beyond the end comes back unchanged.
    const std::string& t = lines_[size_t(line)].Text();
    if (c >= int(t.size())) return c;
    const char first = t[size_t(c)];
    auto same = [&](char ch) {
        if (IsSpace(first)) return IsSpace(ch);
        if (IsPunct(first)) return IsPunct(ch);
        return IsWordChar(ch);
    };
    while (c < int(t.size()) && same(t[size_t(c)])) ++c;
    return c;
}

int KEditView::WordStart(int line, int c) const {
    // Steps back over blanks first, then to the start of the word or punctuation run found there.
    // A column past the end counts as the last character, and an empty line gives 0.
    const std::string& t = lines_[size_t(line)].Text();
    if (c >= int(t.size())) c = int(t.size()) - 1;
    if (c < 1) return 0;
    while (c > 0 && IsSpace(t[size_t(c)])) --c;
    if (IsWordChar(t[size_t(c)])) {
        while (c > 0 && IsWordChar(t[size_t(c - 1)])) --c;
    } else if (IsPunct(t[size_t(c)])) {
        while (c > 0 && IsPunct(t[size_t(c - 1)])) --c;
    }
    return c;
}

// ---- Keys ----

void KEditView::OnKeyDown(uint32_t vk) {
    // Clears a message, such as one left by a search, as soon as a key is pressed.
    SetMessage("");
    const bool shift = KeyDown(pw::VK_SHIFT), ctrl = KeyDown(pw::VK_CONTROL);
    const bool sel = IsSelected();
    const bool movement = vk == pw::VK_LEFT || vk == pw::VK_RIGHT || vk == pw::VK_UP || vk == pw::VK_DOWN ||
                          vk == pw::VK_HOME || vk == pw::VK_END || vk == pw::VK_PRIOR || vk == pw::VK_NEXT;
    // SetSel does not move the caret, so the caret may lie elsewhere than the moving end of the
    // selection. Moves have to start from that end.
    if (movement && sel) {
        caretLine_ = extendForward_ ? selEndLine_ : selStartLine_;
        caretCol_ = extendForward_ ? selEndCol_ : selStartCol_;
    }
    const int line = caretLine_, col = caretCol_, last = GetLineCount() - 1;
    const bool atStart = line == 0 && col == 0, atEnd = line == last && col == line_length(last);
    const int visible = VisibleCount();
    switch (vk) {
    case pw::VK_LEFT:
        if (sel && !shift) {
            go(selStartLine_, ctrl ? WordStart(selStartLine_, selStartCol_) : selStartCol_, false);
        } else if (ctrl) {
            int w = WordStart(line, col);
            // At the start of a word WordStart returns the same column, so it is asked again from
            // the character before, which reaches the previous word.
            if (w == col && col > 0) w = WordStart(line, col - 1);
            go(line, w, shift);
        } else if (col > 0) {
            go(line, col - 1, shift);
        } else if (line > 0) {
            go(line - 1, line_length(line - 1), shift);
        } else {
            Beep();
        }
        break;
    case pw::VK_RIGHT:
        if (ctrl) {
            int l = line, c = col;
            if (sel && !shift) {
                l = selEndLine_;
                c = selEndCol_;
            }
            // Goes past the current run and then past the spaces behind it, so the caret lands on
            // the next word.
            c = WordEnd(l, c);
            while (c < line_length(l) && GetLine(l)[size_t(c)] == ' ') ++c;
            go(l, c, shift);
        } else if (sel && !shift) {
            go(selEndLine_, selEndCol_, false);
        } else if (col < line_length(line)) {
            go(line, col + 1, shift);
        } else if (line < last) {
            go(line + 1, 0, shift);
        } else {
            Beep();
        }
        break;
    case pw::VK_UP:
        if (sel && !shift) {
            go(ctrl ? selStartLine_ : std::max(selStartLine_ - 1, 0), 0, false);
        } else if (ctrl) {
            if (atStart)
                Beep();
            else
                go(line, 0, shift);
        } else if (line > 0) {
            // A column of -1 asks go() to keep the horizontal pixel position.
            go(line - 1, -1, shift);
        } else {
            Beep();
        }
        break;
    case pw::VK_DOWN:
        if (sel && !shift) {
            if (ctrl && selEndLine_ == last)
                go(last, line_length(last), false);
            else
                go(std::min(selEndLine_ + 1, last), 0, false);
        } else if (ctrl) {
            if (atEnd)
                Beep();
            else if (line == last)
                go(last, line_length(last), shift);
            else
                go(line + 1, 0, shift);
        } else if (line < last) {
            go(line + 1, -1, shift);
        } else {
            Beep();
        }
        break;
    case pw::VK_HOME:
        go(ctrl ? 0 : line, 0, shift);
        break;
    case pw::VK_END:
        if (ctrl)
            go(last, line_length(last), shift);
        else
            go(line, line_length(line), shift);
        break;
    case pw::VK_PRIOR:
        if (ctrl)
            go(firstVisible_, 0, shift);
        else if (atStart)
            Beep();
        else {
            // The view scrolls by a page before the caret moves by the same number of lines. The
            // caret's target is then normally in view, so go() does not centre it. A line below 0
            // is bounded inside go().
            ScrollLines(-visible);
            go(line - visible, -1, shift);
        }
        break;
    case pw::VK_NEXT:
        if (ctrl) {
            const int l = std::min(firstVisible_ + visible - 1, last);
            go(l, line_length(l), shift);
        } else if (atEnd) {
            Beep();
        } else {
            ScrollLines(visible);
            go(line + visible, -1, shift);
        }
        break;
    case kVkInsert:
        insertMode_ = !insertMode_;
        break;
    case pw::VK_DELETE:
        if (shift && !ctrl) {
            Copy();
            Delete();
        } else {
            Delete(ctrl);
        }
        break;
    case pw::VK_BACK:
        Backspace(ctrl);
        break;
    case pw::VK_RETURN:
        Return();
        break;
    default:
        break;
    }
}

// ---- Markers ----

void KEditView::ToggleBookmark() { ToggleBookmark(IsSelected() ? selStartLine_ : caretLine_); }

// The line must exist; it is used as an index without a test. A bookmark makes no undo step and
// does not mark the text as modified.
void KEditView::ToggleBookmark(int line) {
    lines_[size_t(line)].flags ^= KEditLine::kBookmark;
    repaint_lines(line, line);
}

// Looks below the caret first, then wraps to the top and stops short of the caret line. If no
// other line has a bookmark, the caret stays. PreviousBookmark does the same in the other
// direction.
void KEditView::NextBookmark() {
    for (int l = caretLine_ + 1; l < GetLineCount(); ++l)
        if (lines_[size_t(l)].flags & KEditLine::kBookmark) return go(l, 0, false);
    for (int l = 0; l < caretLine_; ++l)
        if (lines_[size_t(l)].flags & KEditLine::kBookmark) return go(l, 0, false);
}

void KEditView::PreviousBookmark() {
    for (int l = caretLine_ - 1; l >= 0; --l)
        if (lines_[size_t(l)].flags & KEditLine::kBookmark) return go(l, 0, false);
    for (int l = GetLineCount() - 1; l > caretLine_; --l)
        if (lines_[size_t(l)].flags & KEditLine::kBookmark) return go(l, 0, false);
}

void KEditView::ClearAllBookmarks() {
    for (auto& l : lines_) l.flags &= uint8_t(~KEditLine::kBookmark);
    if (GetSafeHwnd()) Invalidate(false);
}

int KEditView::AnyBookmarkSet() const {
    return std::any_of(lines_.begin(), lines_.end(), [](const KEditLine& l) { return l.flags & KEditLine::kBookmark; })
               ? 1
               : 0;
}

void KEditView::MarkError(int line) {
    lines_[size_t(line)].flags |= KEditLine::kError;
    // The wavy line is drawn on the border between two rows, so the row below needs a repaint too.
    repaint_lines(line, line + 1);
}

void KEditView::GotoError(int line, int col) {
    // currentError_ is the one line with an arrow in the margin and is separate from the kError
    // marks, of which there can be several. The old arrow's row is repainted before the number is
    // replaced; a negative line just removes the arrow.
    if (currentError_ >= 0) repaint_lines(currentError_, currentError_);
    currentError_ = line;
    if (line >= 0) {
        line = std::min(line, GetLineCount() - 1);
        currentError_ = line;
        repaint_lines(line, line);
        go(line, std::clamp(col, 0, line_length(line)), false);
    }
    if (GetSafeHwnd()) UpdateWindow();
}

void KEditView::CancelErrors() {
    currentError_ = -1;
    for (int l = 0; l < GetLineCount(); ++l) {
        if (lines_[size_t(l)].flags & KEditLine::kError) {
            lines_[size_t(l)].flags &= uint8_t(~KEditLine::kError);
            repaint_lines(l, l + 1);
        }
    }
}

// ---- Options ----

void KEditView::SetLineNumbering(int on) {
    lineNumbering_ = on;
    // Forces a new number width the next time the margin is needed. The margin moves the text
    // sideways, so the caret is placed again below.
    digitsCached_ = -1;
    if (GetSafeHwnd()) {
        Invalidate(false);
        place_caret();
    }
}

void KEditView::SetSelectionMargin(int on) {
    selectionMargin_ = on;
    if (GetSafeHwnd()) {
        Invalidate(false);
        place_caret();
    }
}

void KEditView::SetMarginColor(COLORREF c) {
    marginColour_ = c;
    if (GetSafeHwnd()) Invalidate(false);
}

void KEditView::SetTabStops(int size, int redraw) {
    tabSize_ = std::max(1, size);
    MeasureFont();
    // Computed here as well, because MeasureFont returns at once when the font has been measured
    // already.
    screenTab_ = std::max(1, tabSize_ * charWidth_['a']);
    if (redraw && GetSafeHwnd()) Invalidate(false);
}

void KEditView::SetTextColor(COLORREF c, int redraw) {
    textColour_ = c;
    if (redraw && GetSafeHwnd()) RedrawWindow();
}

void KEditView::SetBkColor(COLORREF c, int redraw) {
    bkColour_ = c;
    if (redraw && GetSafeHwnd()) RedrawWindow();
}

void KEditView::SetFont(const draw::Font& font, int redraw) {
    font_ = font;
    // Without this, MeasureFont would keep the widths of the old font. A new row height also calls
    // for a caret of the new height and a new count of visible rows.
    measured_ = false;
    MeasureFont();
    if (GetSafeHwnd() && hasFocus_) {
        GetDesktop().CreateCaret(hwnd_, 2, lineHeight_);
        place_caret();
    }
    if (GetSafeHwnd()) {
        recalc_lines();
        if (redraw) RedrawWindow();
    }
}

// ---- Colours ----

void KEditView::SetTextColor(COLORREF colour, int start, int count) {
    // Takes effect only while call_get_line_colors is working on a line; at other times
    // colouringLine_ is -1 and the call is ignored. Text in the default colour needs no range.
    if (colouringLine_ < 0 || colouringLine_ >= GetLineCount() || colour == textColour_ || count <= 0) return;
    lines_[size_t(colouringLine_)].AddRangeText(start, count, colour);
}

void KEditView::ColorAll() { call_get_line_colors(0, GetLineCount()); }

void KEditView::call_get_line_colors(int first, int count) {
    for (int l = std::max(first, 0); l < first + count && l < GetLineCount(); ++l) {
        // Names the line that SetTextColor(colour, start, count) adds ranges to during
        // GetLineColors. The old ranges are dropped first, so colours do not pile up from one pass
        // to the next.
        colouringLine_ = l;
        lines_[size_t(l)].DropRanges();
        GetLineColors(l);
    }
    colouringLine_ = -1;
}

std::vector<KEditView::Piece> KEditView::LinePieces(int line, bool printing) {
    (void)printing;
    // Cuts a line into runs with one text and one background colour, ending a run at each colour
    // or selection edge. In "int x;" with "int" coloured and columns 2 to 5 selected, the runs are
    // 0-2 coloured, 2-3 coloured and inverted, 3-5 inverted, and 5-6 plain. An empty line yields
    // none.
    std::vector<Piece> out;
    const KEditLine& l = lines_[size_t(line)];
    const int len = l.Length();
    const bool inSel = IsSelected() && line >= selStartLine_ && line <= selEndLine_;
    int p = 0;
    while (p < len) {
        int end = len;
        COLORREF text = textColour_, back = bkColour_;
        if (const KEditRangeArray* ranges = l.Ranges()) {
            for (int i = 0; i < ranges->GetCount(); ++i) {
                const KEditRange& r = (*ranges)[i];
                if (r.End() <= p) continue;
                // Left of the next range the default colour holds up to where that range starts;
                // inside a range its colour holds up to where it ends.
                if (p < r.start) {
                    end = std::min(end, int(r.start));
                } else {
                    end = std::min(end, r.End());
                    text = r.colour;
                }
                break;
            }
        }
        bool selected = false;
        if (inSel) {
            if (line > selStartLine_ && line < selEndLine_) {
                selected = true;
            } else if (line == selStartLine_ && line == selEndLine_) {
                if (p < selStartCol_)
                    end = std::min(end, selStartCol_);
                else if (p < selEndCol_) {
                    end = std::min(end, selEndCol_);
                    selected = true;
                }
            } else if (line == selStartLine_) {
                if (p < selStartCol_)
                    end = std::min(end, selStartCol_);
                else
                    selected = true;
            } else {
                if (p < selEndCol_) {
                    end = std::min(end, selEndCol_);
                    selected = true;
                }
            }
        }
        if (selected && !selectionHidden_) {
            // Flipping all 24 colour bits inverts the colours, so black on white becomes white on
            // black, and a selection stays visible whatever colours are set.
            text ^= 0xFFFFFF;
            back ^= 0xFFFFFF;
        }
        // A run covers at least one character, which guarantees that the loop moves on.
        out.push_back({p, std::max(end - p, 1), text, back});
        p += std::max(end - p, 1);
    }
    return out;
}

// ---- Painting ----

void KEditView::start_draw_string(draw::DC* dc, int line, int x, int y) {
    // Sets up the pen state that draw_string carries on from, so it must come before the first
    // piece of each line. originX_ stays at the start of the line while penX_ moves with the text.
    drawDc_ = dc;
    penX_ = originX_ = x;
    drawY_ = y;
    drawLine_ = line;
}

int KEditView::draw_string(const char* text, int start, int count, int printing) {
    if (count == 0 || !drawDc_) return penX_;
    const int32_t tab = printing ? printTab_ : screenTab_;
    // Tab stops are counted from originX_, not from the pen, so a tab inside a later piece lines
    // up as if the line were drawn in one go.
    const draw::Size s = drawDc_->TabbedTextOut(penX_, drawY_, std::string_view(text + start, size_t(count)), 1, &tab,
                                                originX_);
    penX_ += s.cx;
    return penX_;
}

void KEditView::draw_marker(draw::DC* dc, int line, int x, COLORREF colour) {
    if (!selectionMargin_) return;
    // The arrow is centred on the middle of its row, 15 pixels long and 6 high. The previous pen
    // and brush are put back for the code that draws next.
    const int m = GetLineHeight() * (line - firstVisible_) + GetLineHeight() / 2;
    const Point pts[] = {{x, m - 3}, {x + 10, m - 3}, {x + 15, m}, {x + 10, m + 3}, {x, m + 3}, {x, m}, {x, m - 3}};
    const auto oldPen = dc->SelectPen(draw::MakePen(draw::PS_SOLID, 1, 0));
    const auto oldBrush = dc->SelectBrush(draw::Brush::Solid(colour));
    dc->Polygon(pts, 7);
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
}

void KEditView::draw_markers(draw::DC* dc, int first, int last) {
    const int x = (lineNumbering_ ? numberWidth_ : 0) + 5;
    for (int l = first; l < last && l < GetLineCount(); ++l)
        if (lines_[size_t(l)].flags & KEditLine::kBookmark) draw_marker(dc, l, x, 0xFF0000);
    // Drawn after the bookmarks, so on a line that has both, the error arrow covers the bookmark.
    if (currentError_ >= first && currentError_ < last) draw_marker(dc, currentError_, x, 0x0000FF);
}

void KEditView::DrawZigzag(draw::DC& dc, int line, int x, int y) {
    const int w = TextWidth(lines_[size_t(line)].Text(), -1, screenTab_);
    if (w <= 0) return;
    const auto old = dc.SelectPen(draw::MakePen(draw::PS_SOLID, 1, draw::RGB(255, 0, 0)));
    dc.MoveTo(x, y - 2);
    // Each wave is 10 pixels wide, down 2 and up 2 around y. Whole waves are drawn until the text
    // is covered: a width of 25 gets three of them. An empty line gets none.
    for (int c = x + 10; c - x - 10 < w; c += 10) {
        dc.LineTo(c - 5, y + 2);
        dc.LineTo(c, y - 2);
    }
    dc.SelectPen(old);
}

void KEditView::Paint(draw::DC& dc) {
    const Rect client = GetClientRect();
    const int h = GetLineHeight();
    const int visible = VisibleCount();
    const int count = GetLineCount();
    // One row more than the whole ones, to cover a row cut off at the bottom.
    const int last = std::min(firstVisible_ + visible + 1, count);
    const int left = get_left_margin();
    auto& desk = GetDesktop();
    // The caret is hidden while the pixels below it change and comes back at the end if nothing is
    // selected.
    if (hasFocus_) desk.HideCaret(hwnd_);
    if (lineNumbering_ || selectionMargin_) {
        dc.FillSolidRect({0, 0, left + 1, client.bottom + 1}, marginColour_);
        if (lineNumbering_) {
            dc.SetTextColor(0);
            dc.SetBkColor(marginColour_);
            const auto oldFont = dc.SelectFont(font_);
            const uint32_t oldAlign = dc.SetTextAlign(draw::TA_RIGHT);
            for (int i = firstVisible_; i <= firstVisible_ + visible; ++i)
                dc.TextOut(numberWidth_, h * (i - firstVisible_), UkitFormatString("%d", i + 1));
            dc.SetTextAlign(oldAlign);
            dc.SelectFont(oldFont);
        }
    }
    const auto oldFont = dc.SelectFont(font_);
    dc.SetBkMode(draw::OPAQUE);
    const int origin = left - hscroll_;
    dc.SaveDC();
    // Text scrolled to the left starts at a negative offset from the margin; the clip keeps it
    // from being drawn over the line numbers.
    dc.IntersectClipRect({left, 0, client.right, client.bottom});
    int y = 0;
    for (int i = firstVisible_; i < last; ++i, y += h) {
        start_draw_string(&dc, i, origin, y);
        COLORREF fill = bkColour_;
        // The space right of the text is inverted too on rows the selection touches, so selected
        // empty lines can be seen.
        if (IsSelected() && !selectionHidden_ && i >= selStartLine_ && i <= selEndLine_) fill ^= 0xFFFFFF;
        for (const Piece& p : LinePieces(i, false)) {
            dc.SetTextColor(p.text);
            dc.SetBkColor(p.back);
            draw_string(lines_[size_t(i)].Text().c_str(), p.start, p.length, 0);
        }
        end_draw_string(&dc, i, 0);
        if (penX_ < client.right) dc.FillSolidRect({std::max(penX_, left), y, client.right + 1, y + h + 1}, fill);
        // The wave under the previous line reaches into this row, so it is drawn after this row's
        // background, which would otherwise cover its lower half.
        if (i > 0 && (lines_[size_t(i - 1)].flags & KEditLine::kError)) DrawZigzag(dc, i - 1, origin, y);
        if (i == count - 1 && (lines_[size_t(i)].flags & KEditLine::kError)) DrawZigzag(dc, i, origin, y + h);
    }
    if (firstVisible_ + visible >= count) {
        const int top = h * (count - firstVisible_);
        dc.FillSolidRect({left, top, client.right + 1, client.bottom + 1}, bkColour_);
        // The fill just above paints over the lower half of the last line's wave, so it is drawn
        // again.
        if (lines_.back().flags & KEditLine::kError) DrawZigzag(dc, count - 1, origin, top);
    }
    // Lifts the clip, without which the arrows drawn next could not appear in the margin.
    dc.RestoreDC(-1);
    dc.SelectFont(oldFont);
    draw_markers(&dc, firstVisible_, last);
    if (hasFocus_ && !IsSelected()) desk.ShowCaret(hwnd_);
}

// ---- Mouse ----

void KEditView::get_line_col(Point p, int* line, int* column) {
    // Turns a client point into a position that exists. Above the view it gives the start of the
    // first visible line; at or below the row that is cut off at the bottom it gives the end of
    // the last whole row's line.
    const int h = GetLineHeight();
    const int visible = VisibleCount();
    if (p.y < 0) {
        *line = firstVisible_;
        *column = 0;
        return;
    }
    int l = firstVisible_ + int(p.y) / h;
    if (l >= firstVisible_ + visible) {
        *line = std::min(firstVisible_ + visible - 1, GetLineCount() - 1);
        *column = line_length(*line);
        return;
    }
    l = std::clamp(l, 0, GetLineCount() - 1);
    *line = l;
    *column = nearest_column(l, int(p.x) + hscroll_);
}

// On a selection within one line the end column counts as outside; on the last line of a longer
// selection it counts as inside. Mouse presses, drops and the cursor shape use this test.
int KEditView::within_selection(int line, int column) const {
    if (!IsSelected() || line < selStartLine_ || line > selEndLine_) return 0;
    if (selStartLine_ == selEndLine_) return column >= selStartCol_ && column < selEndCol_ ? 1 : 0;
    if (line == selStartLine_) return column >= selStartCol_ ? 1 : 0;
    if (line == selEndLine_) return column <= selEndCol_ ? 1 : 0;
    return 1;
}

void KEditView::recalc_line_col(int* line, int* column) const {
    // Translates a drop position into the place it will have once the selection is erased. A point
    // inside goes to the selection's start, and a point before it stays. Behind it, lines and
    // columns move back: with (1,2) to (3,4) selected, (3,9) becomes (1,7).
    if (!IsSelected()) return;
    if (within_selection(*line, *column)) {
        *line = selStartLine_;
        *column = selStartCol_;
        return;
    }
    if (*line < selStartLine_ || (*line == selStartLine_ && *column < selStartCol_)) return;
    const int oldLine = *line;
    *line -= selEndLine_ - selStartLine_;
    if (oldLine == selEndLine_)
        *column += selStartCol_ - selEndCol_;
    else if (selStartCol_ == 0 && selEndCol_ == line_length(selEndLine_))
        *line -= 1;
}

pw::LRESULT KEditView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto& desk = GetDesktop();
    // The number of this message comes from a call at run time, so it cannot be a case label.
    if (msg == KFindReplaceDialog::Message()) {
        OnFindReplace(KFindReplaceDialog::FromNotification(lp));
        return 0;
    }
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc());
        return 0;
    }
    case pw::WM_ERASEBKGND:
        // Claims the background as erased, because Paint fills the whole client area itself;
        // erasing first would only flicker.
        return 1;
    case pw::WM_CREATE:
        // The drop target is registered only after the base class has accepted the window;
        // returning -1 stops the creation.
        if (Wnd::WindowProc(msg, wp, lp) == -1) return -1;
        dropRegistered_ = pw::DragDrop::Instance().Register(hwnd_, &dropLink_);
        return 0;
    case pw::WM_DESTROY:
        if (dropRegistered_) pw::DragDrop::Instance().Revoke(hwnd_);
        dropRegistered_ = false;
        // The pointer is cleared before the dialog is destroyed, so code that runs during the
        // destruction cannot reach the dying dialog through it.
        if (KFindReplaceDialog* dialog = std::exchange(findDialog_, nullptr)) dialog->DestroyWindow();
        return Wnd::WindowProc(msg, wp, lp);
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        recalc_lines();
        return 0;
    case pw::WM_SETFOCUS:
        // Set before place_caret, which moves and shows the caret only while hasFocus_ is true.
        // The caret exists from gaining to losing the focus.
        hasFocus_ = true;
        desk.CreateCaret(hwnd_, 2, GetLineHeight());
        place_caret();
        return 0;
    case pw::WM_KILLFOCUS:
        hasFocus_ = false;
        desk.HideCaret(hwnd_);
        desk.DestroyCaret();
        return 0;
    case pw::WM_KEYDOWN:
        OnKeyDown(uint32_t(wp));
        return 0;
    case pw::WM_CHAR:
        OnChar(char(wp));
        return 0;
    case pw::WM_MOUSEWHEEL: {
        const int delta = int16_t(pw::HIWORD(wp));
        // Three single steps instead of one jump, so each can shift the pixels on screen.
        for (int i = 0; i < 3; ++i) ScrollLines(delta > 0 ? -1 : 1);
        return 1;
    }
    case pw::WM_VSCROLL: {
        const int code = int(pw::LOWORD(wp));
        const int visible = VisibleCount(), count = GetLineCount();
        switch (code) {
        case pw::SB_LINEUP: ScrollLines(-1); break;
        case pw::SB_LINEDOWN: ScrollLines(1); break;
        case pw::SB_PAGEUP: ScrollLines(-visible); break;
        case pw::SB_PAGEDOWN: ScrollLines(std::min(visible, std::max(0, count - visible - firstVisible_))); break;
        case pw::SB_THUMBPOSITION:
        case pw::SB_THUMBTRACK: {
            const int pos = int(pw::HIWORD(wp));
            pw::SCROLLINFO si;
            desk.GetScrollInfo(hwnd_, pw::SB_VERT, &si);
            // At the end of the range the last page is shown directly. In a long text the scaled
            // position has lost its low bits and could not name the last lines.
            const int line = pos >= si.nMax - 1 ? count - visible : ScrollToLine(pos, count);
            firstVisible_ = std::clamp(line, 0, std::max(0, count - 1));
            recalc_lines();
            Invalidate(false);
            place_caret();
            break;
        }
        default: break;
        }
        return 0;
    }
    case pw::WM_HSCROLL: {
        const int code = int(pw::LOWORD(wp));
        int pos = hscroll_;
        if (code == pw::SB_LINEUP) pos -= 10;
        if (code == pw::SB_LINEDOWN) pos += 10;
        if (code == pw::SB_PAGEUP) pos -= 100;
        if (code == pw::SB_PAGEDOWN) pos += 100;
        if (code == pw::SB_THUMBPOSITION || code == pw::SB_THUMBTRACK) pos = int(pw::HIWORD(wp));
        pos = std::clamp(pos, 0, kMaxScroll);
        if (pos != hscroll_) {
            hscroll_ = pos;
            Invalidate(false);
            place_caret();
        }
        return 0;
    }
    case pw::WM_LBUTTONDOWN: {
        SetMessage("");
        // Taking the focus creates the caret that the following moves place.
        SetFocus();
        const Point p = pw::PointFromLParam(lp);
        int line, col;
        get_line_col(p, &line, &col);
        // A press in the margin selects the whole line and starts a drag that selects by lines.
        if (p.x < get_left_margin()) {
            go(line, 0, false);
            SetSel(line, 0, line, line_length(line));
            caretCol_ = line_length(line);
            extendForward_ = 1;
            marginDrag_ = true;
        } else {
            textDrag_ = true;
            extendForward_ = 1;
            // A press on selected text starts a drag and drop. That call runs until the drag is
            // over, so the handler returns without taking the mouse capture.
            if (within_selection(line, col)) {
                drag_selection(p);
                return 0;
            }
            // Shift selects from the caret to the pressed point. extendForward_ records on which
            // side of the caret that point lies, so later moves change the right end.
            if ((wp & pw::MK_SHIFT) != 0) {
                const int al = caretLine_, ac = caretCol_;
                const bool after = line > al || (line == al && col >= ac);
                if (after)
                    SetSel(al, ac, line, col);
                else
                    SetSel(line, col, al, ac);
                extendForward_ = after ? 1 : 0;
                caretLine_ = line;
                caretCol_ = col;
            } else {
                go(line, col, false);
            }
        }
        // Keeps mouse moves coming when the pointer leaves the window, which scrolling during a
        // drag depends on.
        SetCapture();
        return 0;
    }
    case pw::WM_MOUSEMOVE: {
        if (!textDrag_ && !marginDrag_) return 0;
        const Point p = pw::PointFromLParam(lp);
        const int bottom = int(GetClientRect().bottom);
        // Dragging beyond the top or bottom scrolls one line per move, or a whole page when the
        // pointer is about 30 pixels or more outside.
        if (p.y < 0 && firstVisible_ > 0)
            ScrollLines(p.y < -30 ? -VisibleCount() : -1);
        else if (p.y >= bottom && firstVisible_ + VisibleCount() < GetLineCount())
            ScrollLines(p.y < bottom + 30 ? 1 : VisibleCount());
        int line, col;
        get_line_col(p, &line, &col);
        if (textDrag_) {
            // The first move starts a selection at the caret, where the button went down.
            if (!IsSelected()) {
                selStartLine_ = selEndLine_ = caretLine_;
                selStartCol_ = selEndCol_ = caretCol_;
                extendForward_ = 1;
            }
            const int oldFirst = std::min(selStartLine_, line), oldLast = std::max(selEndLine_, line);
            caretLine_ = line;
            caretCol_ = col;
            extend_selection(line, col);
            repaint_lines(oldFirst, oldLast);
        } else {
            // Extends by whole lines. Crossing the first chosen line in either direction makes
            // that line the other end of the selection, and extendForward_ flips after SetSel has
            // used the old ends.
            if (extendForward_ && line < selStartLine_)
                SetSel(line, 0, selStartLine_, line_length(selStartLine_)), extendForward_ = 0;
            else if (!extendForward_ && line > selEndLine_)
                SetSel(selEndLine_, 0, line, line_length(line)), extendForward_ = 1;
            else if (!extendForward_)
                SetSel(line, 0, selEndLine_, selEndCol_);
            else
                SetSel(selStartLine_, 0, line, line_length(line));
        }
        OnChangePosition();
        return 0;
    }
    case pw::WM_LBUTTONUP:
        desk.ReleaseCapture();
        textDrag_ = marginDrag_ = false;
        return 0;
    case pw::WM_LBUTTONDBLCLK: {
        const Point p = pw::PointFromLParam(lp);
        int line, col;
        get_line_col(p, &line, &col);
        if (p.x < get_left_margin()) {
            SetSel(line, 0, line, line_length(line));
        } else {
            const int s = WordStart(line, col), e = WordEnd(line, col);
            caretLine_ = line;
            caretCol_ = e;
            SetSel(line, s, line, e);
            extendForward_ = 1;
        }
        return 0;
    }
    case pw::WM_RBUTTONDOWN: {
        SetMessage("");
        const Point p = pw::PointFromLParam(lp);
        if (p.x < get_left_margin()) return 0;
        // With a selection present the caret stays, since moving it would lose the text that Cut
        // and Copy are offered for.
        if (!IsSelected()) {
            int line, col;
            get_line_col(p, &line, &col);
            go(line, col, false);
        }
        pw::HMENU menu = pw::CreatePopupMenu();
        pw::AppendMenu(menu, IsSelected() && !readOnly_ ? 0 : pw::MF_GRAYED, pw::ID_EDIT_CUT, "Cu&t");
        pw::AppendMenu(menu, IsSelected() ? 0 : pw::MF_GRAYED, pw::ID_EDIT_COPY, "&Copy");
        pw::AppendMenu(menu, CanPaste() ? 0 : pw::MF_GRAYED, pw::ID_EDIT_PASTE, "&Paste");
        Point s = p;
        ClientToScreen(&s);
        // The chosen command comes back as the result instead of as a message. Closing the menu
        // without a choice gives 0, which matches none of the tests below.
        const uint32_t cmd = pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD, s.x, s.y, hwnd_);
        pw::DestroyMenu(menu);
        if (cmd == pw::ID_EDIT_CUT) Cut();
        if (cmd == pw::ID_EDIT_COPY) Copy();
        if (cmd == pw::ID_EDIT_PASTE) Paste();
        return 0;
    }
    case pw::WM_SETCURSOR:
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            Point p = desk.GetCursorPos();
            ScreenToClient(&p);
            int line, col;
            get_line_col(p, &line, &col);
            // An arrow marks the margin, where lines are selected, and selected text, which can be
            // dragged; elsewhere the text cursor shows.
            desk.SetCursor(p.x < get_left_margin() || within_selection(line, col) ? pw::IDC_ARROW : pw::IDC_IBEAM);
            return 1;
        }
        return Wnd::WindowProc(msg, wp, lp);
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

// ---- Drag and drop ----

std::vector<std::string> KEditView::SplitDropText(const std::string& text) {
    std::vector<std::string> pieces = SplitAtCR(text);
    // Of two breaks at the end of dropped text one is removed: "a\r\n\r\n" splits into "a", "" and
    // "", and the last piece is taken off.
    if (pieces.size() >= 2 && pieces.back().empty() && pieces[pieces.size() - 2].empty()) pieces.pop_back();
    return pieces;
}

void KEditView::drag_selection(Point p) {
    pw::DataObject data;
    data.formats[pw::CF_TEXT] = SelectedText();
    OnBeginDrag(data);
    // OnDrop runs inside DoDragDrop when the text lands in this view. dragSource_ tells it so, and
    // droppedOnSelf_ carries the answer back.
    dragSource_ = true;
    droppedOnSelf_ = false;
    // A read-only view does not offer a move, as its text must stay.
    const uint32_t allowed = kDropEffectScroll | pw::DROPEFFECT_COPY | (readOnly_ ? 0 : pw::DROPEFFECT_MOVE);
    const uint32_t effect = pw::DragDrop::Instance().DoDragDrop(data, allowed);
    textDrag_ = false;
    if (effect == pw::DROPEFFECT_NONE) {
        // Let go without a drop: a plain click at the pressed point.
        int line, col;
        get_line_col(p, &line, &col);
        go(line, col, false);
        deselect();
        place_caret();
    } else if (!droppedOnSelf_) {
        // Reached when the text landed in another target. For a move the source text is erased
        // here; for a drop on this view OnDrop has already done it, and erasing again would remove
        // the newly placed text.
        if (hasFocus_) GetDesktop().CreateCaret(hwnd_, 2, GetLineHeight());
        if (effect & pw::DROPEFFECT_MOVE) record_undo(erase_selection());
        place_caret();
    }
    dragSource_ = droppedOnSelf_ = false;
}

uint32_t KEditView::OnDragEnter(const pw::DataObject& data, uint32_t keys, Point p) {
    dropTarget_ = true;
    // Remembered here because OnDragOver is not given the data.
    dragHasText_ = data.Has(pw::CF_TEXT);
    GetDesktop().CreateCaret(hwnd_, 2, GetLineHeight());
    return OnDragOver(keys, p);
}

uint32_t KEditView::OnDragOver(uint32_t keys, Point p) {
    if (readOnly_ || !dragHasText_) return pw::DROPEFFECT_NONE;
    const int h = GetLineHeight();
    const Rect client = GetClientRect();
    // Scrolls while the pointer is within half a row of the top or bottom, or within 10 pixels of
    // the left or right side.
    if (p.y < h / 2 && firstVisible_ > 0) {
        ScrollLines(-1);
    } else if (p.y >= client.bottom - h / 2 && firstVisible_ + VisibleCount() < GetLineCount()) {
        ScrollLines(1);
    } else if ((p.x < get_left_margin() + 10 && hscroll_ > 0) || p.x >= client.right - 10) {
        const int pos = std::clamp(hscroll_ + (p.x < get_left_margin() + 10 ? -10 : 10), 0, kMaxScroll);
        if (pos != hscroll_) {
            hscroll_ = pos;
            Invalidate(false);
        }
    }
    int line, col;
    get_line_col(p, &line, &col);
    // The caret follows the pointer to show the drop place. The selection is not changed, since it
    // may be the very text being dragged.
    caretLine_ = line;
    caretCol_ = col;
    auto& d = GetDesktop();
    d.SetCaretPos({line_width(line, col) - hscroll_, h * (line - firstVisible_)});
    d.ShowCaret(hwnd_);
    return (keys & pw::MK_CONTROL) ? pw::DROPEFFECT_COPY : pw::DROPEFFECT_MOVE;
}

void KEditView::OnDragLeave() {
    auto& d = GetDesktop();
    d.HideCaret(hwnd_);
    d.DestroyCaret();
    // The caret that marked the drop place is gone by now; a view with the focus needs its typing
    // caret back.
    if (hasFocus_) {
        d.CreateCaret(hwnd_, 2, GetLineHeight());
        place_caret();
    }
    dropTarget_ = false;
}

int KEditView::OnDrop(const pw::DataObject& data, uint32_t keys, Point p) {
    dropTarget_ = false;
    if (readOnly_) return 0;
    int line, col;
    get_line_col(p, &line, &col);
    // Text dropped onto itself has nowhere to go, so this is treated as a click. The result 0
    // makes Drop report that nothing was dropped.
    if (dragSource_ && within_selection(line, col)) {
        go(line, col, false);
        deselect();
        place_caret();
        return 0;
    }
    const auto text = data.Get(pw::CF_TEXT);
    if (!text) return 0;
    const std::vector<std::string> pieces = SplitDropText(*text);
    if (pieces.empty()) return 0;
    const int n = int(pieces.size());
    const bool move = (keys & pw::MK_CONTROL) == 0;
    std::unique_ptr<KEditUndoItem> step;
    // Only a move inside this view takes the selection away; a drop from
    // elsewhere goes where it was pointed.
    if (dragSource_ && move) {
        // The position is translated while the selection still exists; after the erase its ends
        // would be lost. Using the step from the erase lets removal and insertion undo together.
        recalc_line_col(&line, &col);
        step = erase_selection();
    }
    line = std::clamp(line, 0, GetLineCount() - 1);
    col = std::clamp(col, 0, line_length(line));
    // Set before deselect(), which collapses the selection onto the caret.
    caretLine_ = line;
    caretCol_ = col;
    if (!step) {
        // A step made with a selection would bring its text back on undo.
        deselect();
        step = std::make_unique<KEditUndoItem>(this);
    }
    step->Changed(line);
    for (int i = line + n - 1; i >= line + 1; --i) step->Added(i);
    record_undo(std::move(step));
    insert_text(line, col, pieces);
    call_get_line_colors(line, std::min(n + 1, GetLineCount() - line));
    recalc_lines();
    // The dropped text ends up selected, with the caret at its end.
    const int endLine = line + n - 1, endCol = int(pieces.back().size()) + (n == 1 ? col : 0);
    caretLine_ = endLine;
    caretCol_ = endCol;
    extendForward_ = 1;
    selStartLine_ = line;
    selStartCol_ = col;
    selEndLine_ = endLine;
    selEndCol_ = endCol;
    repaint_from(line);
    if (dragSource_) droppedOnSelf_ = true;
    place_caret();
    return 1;
}

namespace {
// Drop calls carry screen coordinates, while the view's handlers work in client coordinates.
Point EditDropClientPoint(pw::Wnd* w, Point screen) {
    w->ScreenToClient(&screen);
    return screen;
}
// A source that allows no move (a read-only view) gets copies: held Ctrl.
uint32_t EditDropKeys(uint32_t keys, uint32_t allowed) {
    return (allowed & pw::DROPEFFECT_MOVE) ? keys : keys | pw::MK_CONTROL;
}
}  // namespace

uint32_t KEditView::DropTargetLink::DragEnter(const pw::DataObject& data, uint32_t keys, Point screen,
                                              uint32_t allowed) {
    return view->OnDragEnter(data, EditDropKeys(keys, allowed), EditDropClientPoint(view, screen));
}

uint32_t KEditView::DropTargetLink::DragOver(uint32_t keys, Point screen, uint32_t allowed) {
    return view->OnDragOver(EditDropKeys(keys, allowed), EditDropClientPoint(view, screen));
}

void KEditView::DropTargetLink::DragLeave() { view->OnDragLeave(); }

uint32_t KEditView::DropTargetLink::Drop(const pw::DataObject& data, uint32_t keys, Point screen, uint32_t allowed) {
    // The adjusted keys go both to OnDrop and into the reported effect. The two must agree, as the
    // source erases its text when it is told of a move.
    keys = EditDropKeys(keys, allowed);
    if (!view->OnDrop(data, keys, EditDropClientPoint(view, screen))) return pw::DROPEFFECT_NONE;
    return (keys & pw::MK_CONTROL) ? pw::DROPEFFECT_COPY : pw::DROPEFFECT_MOVE;
}

// ---- Find and replace ----

int KEditView::find_in_line(int line, int from, int to) const {
    // Returns the start of a match that lies wholly between from and to, or -1; a negative to
    // means the end of the line. Columns found in the lowered copies are used on the real text, so
    // Lower must not change the length.
    std::string t = lines_[size_t(line)].Text();
    std::string f = find_.find;
    if (f.empty()) return -1;
    if (to < 0 || to > int(t.size())) to = int(t.size());
    if (!find_.matchCase) {
        t = Lower(t);
        f = Lower(f);
    }
    if (find_.down) {
        if (from > to) return -1;
        const size_t at = t.substr(0, size_t(to)).find(f, size_t(std::max(from, 0)));
        return at == std::string::npos ? -1 : int(at);
    }
    // Searching up tries the latest start that still ends by to. With "ab" in "abab" and to = 3,
    // start 1 fails and start 0 matches.
    for (int n = to - int(f.size()); n >= from && n >= 0; --n)
        if (t.compare(size_t(n), f.size(), f) == 0) return n;
    return -1;
}

int KEditView::find_in_string(const std::string& text, int from) const {
    if (find_.find.empty()) return -1;
    const size_t at = find_.matchCase ? text.find(find_.find, size_t(from)) : Lower(text).find(Lower(find_.find), size_t(from));
    return at == std::string::npos ? -1 : int(at);
}

pw::HWND KEditView::message_owner() const { return findDialog_ ? findDialog_->GetSafeHwnd() : GetParent(); }

KFindReplaceDialog* KEditView::ShowFindDialog(KFindReplaceDialog* open, bool findOnly, FindOptions& find,
                                              const std::string* selected, pw::HWND owner) {
    if (open) {
        // An open dialog of the wanted kind is just brought to the front. One of the other kind is
        // destroyed and opened anew, since the kind is chosen when the dialog is opened.
        if (open->FindOnly() == findOnly) {
            open->GetDesktop().SetActiveWindow(open->GetSafeHwnd());
            return open;
        }
        open->DestroyWindow();
    }
    // Only the first line of the selection is offered as search text.
    if (selected) find.find = selected->substr(0, selected->find("\r\n"));
    const uint32_t flags = FR_NOWHOLEWORD | FR_HIDEWHOLEWORD | (find.down ? FR_DOWN : 0) |
                           (find.matchCase ? FR_MATCHCASE : 0) | (find.wholeWord ? FR_WHOLEWORD : 0);
    return KFindReplaceDialog::Open(findOnly, find.find, find.replace, flags, owner);
}

void KEditView::find_dialog(int findOnly) {
    const std::string selected = IsSelected() ? SelectedText() : std::string();
    dialogFindOnly_ = findOnly;
    // findDialog_ is empty while the call may destroy the old dialog, and afterwards it holds the
    // dialog that is open, be it the same or a new one.
    findDialog_ = ShowFindDialog(std::exchange(findDialog_, nullptr), findOnly != 0, find_,
                                 IsSelected() ? &selected : nullptr, hwnd_);
}

void KEditView::Find() { find_dialog(1); }

void KEditView::Replace() { find_dialog(0); }

void KEditView::OnFindReplace(KFindReplaceDialog* dialog) {
    if (!dialog) return;
    FindOptions o;
    o.find = dialog->GetFindString();
    o.replace = dialog->GetReplaceString();
    o.matchCase = dialog->MatchCase();
    o.wholeWord = dialog->MatchWholeWord();
    o.down = dialog->SearchDown();
    // The dialog is closing: its settings are kept for the next search or the next opening, and no
    // search is run.
    if (dialog->IsTerminating()) {
        find_ = o;
        if (dialog == findDialog_) findDialog_ = nullptr;
        dialog->DestroyWindow();
        return;
    }
    OnFindReplace(dialog->Flags(), o);
}

void KEditView::FindString(const char* text) {
    find_.find = text ? text : "";
    FindNext();
}

void KEditView::FindNext() {
    if (selectionHidden_) ShowSelection(1);
    const std::string caption = dialogFindOnly_ ? "Find" : "Replace";
    int sl = caretLine_, sc = caretCol_;
    int curLine = -1, curCol = -1;
    // Starts behind the selection when searching down and before it when searching up, so the hit
    // selected last time is not found again at once.
    if (IsSelected()) {
        sl = find_.down ? selEndLine_ : selStartLine_;
        sc = find_.down ? selEndCol_ : selStartCol_;
        const std::string s = SelectedText();
        // Notes whether the selection is itself a hit. If the wrapped search comes back to exactly
        // this place, it is the only occurrence and counts as not found.
        const bool same = find_.matchCase ? s == find_.find : Lower(s) == Lower(find_.find);
        if (same && s.find("\r\n") == std::string::npos) {
            curLine = selStartLine_;
            curCol = selStartCol_;
        }
    }
    const int len = int(find_.find.size());
    // The first pass goes from the start position to the end of the text, the second begins again
    // at the other end. The question about going on is asked only when the second pass has found a
    // new hit.
    for (int pass = 0; pass < 2; ++pass) {
        SetMessage("Searching...");
        int hitLine = -1, hitCol = -1;
        if (find_.down) {
            for (int l = sl; l < GetLineCount() && hitLine < 0; ++l) {
                const int c = find_in_line(l, l == sl ? sc : 0, -1);
                if (c >= 0) hitLine = l, hitCol = c;
            }
        } else {
            for (int l = sl; l >= 0 && hitLine < 0; --l) {
                const int c = find_in_line(l, 0, l == sl ? sc : -1);
                if (c >= 0) hitLine = l, hitCol = c;
            }
        }
        if (hitLine >= 0 && !(hitLine == curLine && hitCol == curCol)) {
            if (pass == 1) {
                SetMessage("End of file passed");
                const std::string q = UkitFormatString("Cannot find more occurences of \"%s\".\nContinue from the %s?",
                                                       find_.find.c_str(), find_.down ? "beginning" : "end");
                if (pw::MessageBox(message_owner(), q, caption, pw::MB_ICONQUESTION | pw::MB_YESNO) != pw::IDYES) return;
            } else {
                SetMessage("");
            }
            // go() scrolls the end of the hit into view but collapses the selection, so SetSel has
            // to come after it.
            go(hitLine, hitCol + len, false);
            caretLine_ = hitLine;
            caretCol_ = hitCol + len;
            extendForward_ = 1;
            SetSel(hitLine, hitCol, hitLine, hitCol + len);
            return;
        }
        if (find_.down) {
            sl = 0;
            sc = 0;
        } else {
            sl = GetLineCount() - 1;
            sc = line_length(sl);
        }
    }
    SetMessage("");
    Beep();
    pw::MessageBox(message_owner(), "The string '" + find_.find + "' was not found.", caption, pw::MB_ICONEXCLAMATION);
}

void KEditView::OnFindReplace(uint32_t flags, const FindOptions& options) {
    // Stored first, because the searches and replacements below all read find_.
    find_ = options;
    if (flags & FR_DIALOGTERM) return;
    if (flags & FR_FINDNEXT) {
        OnFindNext(find_.find.c_str());
        FindNext();
    } else if (flags & FR_REPLACE) {
        const std::string s = SelectedText();
        const bool same = find_.matchCase ? s == find_.find : Lower(s) == Lower(find_.find);
        // Replaces only when the selected text is a hit on one line. With nothing suitable
        // selected, the command merely finds the next hit, and a second use replaces it.
        if (IsSelected() && same && s.find("\r\n") == std::string::npos) replace_sel();
        OnFindNext(find_.find.c_str());
        FindNext();
    } else if (flags & FR_REPLACEALL) {
        OnFindNext(find_.find.c_str());
        replace_all();
    }
}

void KEditView::replace_sel() {
    // Erasing the hit and inserting the new text share one step, so a single undo brings the hit
    // back.
    auto step = erase_selection();
    const int line = caretLine_, col = caretCol_;
    step->Changed(line);
    record_undo(std::move(step));
    lines_[size_t(line)].InsertAt(col, find_.replace);
    call_get_line_colors(line, 1);
    repaint_lines(line, line);
    // The caret goes behind the new text, so a downward search that follows does not look inside
    // it.
    go(line, col + int(find_.replace.size()), false);
}

void KEditView::replace_all() {
    // The step is built without a selection, or an undo would insert the selected text a second
    // time.
    deselect();
    auto step = std::make_unique<KEditUndoItem>(this);
    int count = 0;
    for (int l = 0; l < GetLineCount(); ++l) {
        std::string text = lines_[size_t(l)].Text();
        bool changed = false;
        int p = find_in_string(text, 0);
        while (p >= 0) {
            // The dialog goes with the first replacement.
            if (findDialog_) std::exchange(findDialog_, nullptr)->DestroyWindow();
            // Each line is stored once, before its first replacement; the live line is not written
            // until SetText below.
            if (!changed) step->Changed(l);
            changed = true;
            text = text.substr(0, size_t(p)) + find_.replace + text.substr(size_t(p) + find_.find.size());
            ++count;
            // The search goes on behind the inserted text, so replacing "a" with "aa" ends: the
            // hit at 0 is followed by a search from 2, not from 1.
            p = find_in_string(text, p + int(find_.replace.size()));
        }
        if (changed) lines_[size_t(l)].SetText(text);
    }
    ColorAll();
    if (count == 0) {
        Beep();
        pw::MessageBox(findDialog_ ? findDialog_->GetSafeHwnd() : 0, "The string '" + find_.find + "' was not found.", "Replace", pw::MB_ICONEXCLAMATION);
    } else {
        // Recorded only if something was replaced, so a search without hits adds no empty undo
        // step. All replacements undo at once.
        record_undo(std::move(step));
        pw::MessageBox(findDialog_ ? findDialog_->GetSafeHwnd() : 0, UkitFormatString("%d", count) + " occurences replaced.", "Replace", pw::MB_ICONEXCLAMATION);
        if (GetSafeHwnd()) Invalidate(false);
    }
    // The caret's line may have become shorter.
    caretCol_ = std::min(caretCol_, line_length(caretLine_));
    place_caret();
}

// ---- Fonts in the profile ----

std::string KEditView::ProfileFontText(const draw::Font& f) {
    // Writes fourteen fields separated by commas, with the face name last. ParseProfileFont reads
    // them in the same order, so the two formats have to change together.
    return UkitFormatString("%ld,%ld,%ld,%ld,%ld,%d,%d,%d,%d,%d,%d,%d,%d,%s", long(f.height), long(f.width),
                            long(f.escapement), long(f.orientation), long(f.weight), f.italic, f.underline,
                            f.strikeOut, f.charSet, f.outPrecision, f.clipPrecision, f.quality, f.pitchAndFamily,
                            f.faceName.c_str());
}

draw::Font KEditView::ParseProfileFont(const std::string& text, const draw::Font& defaults) {
    long v[5];
    int b[8];
    char face[101] = {};
    // All fourteen fields must be read, or the defaults are returned as a whole, which also
    // happens when the face name is empty. The name may contain spaces and commas and ends at a
    // backslash; its limit of 100 characters leaves room for the closing zero in face.
    if (std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld,%ld,%d,%d,%d,%d,%d,%d,%d,%d,%100[^\\]", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], face) != 14)
        return defaults;
    draw::Font f;
    f.height = int32_t(v[0]);
    f.width = int32_t(v[1]);
    f.escapement = int32_t(v[2]);
    f.orientation = int32_t(v[3]);
    f.weight = int32_t(v[4]);
    f.italic = uint8_t(b[0]);
    f.underline = uint8_t(b[1]);
    f.strikeOut = uint8_t(b[2]);
    f.charSet = uint8_t(b[3]);
    f.outPrecision = uint8_t(b[4]);
    f.clipPrecision = uint8_t(b[5]);
    f.quality = uint8_t(b[6]);
    f.pitchAndFamily = uint8_t(b[7]);
    f.faceName = std::string(face).substr(0, 31);
    return f;
}

// ---- Printing ----

KEditView::PrintJob KEditView::BeginPrinting(draw::DC& printer, bool selectionOnly, const std::string& title) {
    PrintJob job;
    job.title = title;
    draw::Font pf = font_;
    const int screenDpi = GetSafeHwnd() ? GetDesktop().Dpi() : 96;
    const int sign = pf.height < 0 ? -1 : 1;
    // Scales the font from screen to printer resolution and keeps the sign of the height: -16 at
    // 96 dots per inch becomes -50 at 300. A height of 0 is treated as 16.
    pf.height = sign * int32_t(std::lround(double(std::abs(pf.height ? pf.height : 16)) * printer.Dpi() / screenDpi));
    const auto old = printer.SelectFont(pf);
    // Three rows of each page are kept back for the header, since PrintPage starts the text at
    // three row heights.
    job.linesPerPage = std::max(1, int(printer.GetDeviceCaps(draw::VERTRES) / printer.GetTextExtent("ABC").cy) - 3);
    job.maxPage = GetLineCount() / job.linesPerPage + 1;
    job.tabWidth = std::max(1, tabSize_ * int(printer.GetTextExtent("a").cx));
    printer.SelectFont(old);
    job.firstPage = 1;
    job.lastPage = job.maxPage;
    if (selectionOnly && IsSelected()) {
        job.selection = true;
        job.firstPage = selStartLine_ / job.linesPerPage + 1;
        job.lastPage = selEndLine_ / job.linesPerPage + 1;
    }
    // PrintPage draws with this font, so BeginPrinting has to run before the first page.
    printFont_ = pf;
    return job;
}

void KEditView::PrintPage(draw::DC& printer, PrintJob& job, int page) {
    draw::Font bold = printFont_;
    bold.weight = draw::FW_BOLD;
    const auto oldFont = printer.SelectFont(printFont_);
    printer.SetBkMode(draw::TRANSPARENT);
    printer.SetTextColor(0);
    printTab_ = job.tabWidth;
    const int h = int(printer.GetTextExtent("I").cy);
    int y = 3 * h;
    const int right = printer.GetDeviceCaps(draw::HORZRES);
    int first, last;
    if (job.selection) {
        first = selStartLine_;
        last = selEndLine_;
    } else {
        first = (page - 1) * job.linesPerPage;
        last = std::min(GetLineCount(), page * job.linesPerPage) - 1;
    }
    Rect header{0, 0, right, 2 * h};
    printer.DrawText(job.title + UkitFormatString(" (%d/%d)", page, job.maxPage), &header, draw::DT_CENTER);
    const int digits = Digits(GetLineCount());
    const int nine = int(printer.GetTextExtent("9").cx);
    // Leaves room in front of the text for the number, its colon and a gap; without numbering a
    // margin of two digits stays.
    const int x0 = lineNumbering_ ? (digits + 2) * nine : 2 * nine;
    for (int l = first; l <= last; ++l) {
        if (lineNumbering_) printer.TextOut(0, y, UkitFormatString("%*d:", digits, l + 1));
        start_draw_string(&printer, l, x0, y);
        const std::string& text = lines_[size_t(l)].Text();
        for (const Piece& p : LinePieces(l, true)) {
            // The page is printed in black, so text that has its own colour on screen is set in
            // bold instead.
            printer.SelectFont(p.text != textColour_ ? bold : printFont_);
            int s = p.start, n = p.length;
            // A piece too wide for the rest of the row is drawn one character at a time until the
            // next would reach the right edge, then goes on in a new row. The loop repeats until
            // what is left fits.
            while (n > 0 && penX_ + int(printer.GetTextExtent(std::string_view(text).substr(size_t(s), size_t(n))).cx) > right) {
                int drawn = 0;
                while (n > 0 && penX_ + int(printer.GetTextExtent(std::string_view(text).substr(size_t(s), 1)).cx) < right) {
                    draw_string(text.c_str(), s, 1, 1);
                    ++s, --n, ++drawn;
                }
                if (n > 0) {
                    if (drawn == 0 && penX_ == x0) {
                        // Not one character fits: print it anyway so the line moves on.
                        draw_string(text.c_str(), s, 1, 1);
                        ++s, --n;
                    }
                    y += h;
                    // The tab origin is reset together with the pen, so tabs in the new row count
                    // from its left margin.
                    penX_ = originX_ = x0;
                    drawY_ = y;
                }
            }
            if (n > 0) draw_string(text.c_str(), s, n, 1);
            printer.SelectFont(printFont_);
        }
        end_draw_string(&printer, l, 1);
        y += h;
    }
    printer.SelectFont(oldFont);
    // The printer surface belongs to the caller; with the pointer cleared, draw_string returns
    // without drawing until start_draw_string supplies another.
    drawDc_ = nullptr;
}

bool KEditView::PrintToPdf(const std::filesystem::path& file, bool selectionOnly, const std::string& title,
                           std::string* error) {
    // 2480 by 3508 dots at 300 dots per inch make a page of about 8.27 by 11.69 inches.
    draw::VectorDC pdf(draw::VectorDC::Format::Pdf, draw::Size{2480, 3508}, 300);
    PrintJob job = BeginPrinting(pdf, selectionOnly, title);
    for (int page = job.firstPage; page <= job.lastPage; ++page) {
        // The first page is there from the start, so a new one is begun only before each later
        // page.
        if (page > job.firstPage) pdf.NewPage();
        PrintPage(pdf, job, page);
    }
    return pdf.WriteFile(file, error);
}

std::string KEditView::PositionIndicator() const {
    // Line and column count from 0 inside and are shown from 1. Short texts are padded on the left
    // to 16 characters: "Ln 1, Col 1" has 11 and gets 5 spaces. Longer ones are returned in full.
    std::string s = UkitFormatString("Ln %d, Col %d", caretLine_ + 1, caretCol_ + 1);
    if (s.size() < 16) s.insert(0, 16 - s.size(), ' ');
    return s;
}

}  // namespace ukit
