/*
 * Shows and edits lines of text in a scrolling window, with word wrap, coloured ranges, a caret, a
 * selection, clipboard and search. podziel splits one line into sub-lines, przelicz lays them out
 * into rows_, and painting, scrolling and mouse hits work from rows_. After a change to text,
 * width or font, breaksLine_ must be -1 before rows_ is rebuilt, or old breaks are used. Scrolling
 * shifts rows_ and notes the touched bands, which RefreshScrolled paints at once or, in delayed
 * mode, from a timer. WindowProc turns messages into these calls.
 */
#include "ukit40_ui/vwview.h"
#include "ukit40_ui/finddialog.h"
#include "platform/text.h"

#include "platform_draw/raster.h"
#include "platform_window/clipboard.h"
#include "platform_window/menu.h"
#include "platform_window/uiscript.h"

#include <algorithm>
#include <utility>
#include <cctype>

namespace ukit {

namespace draw = plat::draw;
using pw::Point;
using pw::Rect;

namespace {
constexpr uint32_t kTimer = 1;

bool IsSeparator(unsigned char c) {
    // The NUL is added as a separate string because a literal beginning with it would convert to
    // an empty std::string.
    static const std::string seps = std::string(1, '\0') + " \t).,+-*/\\;?!&=";
    return seps.find(char(c)) != std::string::npos;
}
// A null text becomes empty. Each tab becomes one space, so the length stays the same, which Paste
// relies on when it moves the caret by first.size().
std::string NoTabs(const char* text) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}
COLORREF Inverse(COLORREF c) { return (0xFFFFFF - (c & 0xFFFFFF)) & 0xFFFFFF; }
}  // namespace

KVwView::KVwView() : font_(draw::StockFont(draw::SYSTEM_FONT)) {
    lines_.emplace_back();
    Measure();
}

KVwView::~KVwView() = default;

bool KVwView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    if (!Create("Window", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_VSCROLL, rect, parent, id)) return false;
    // Measured again now that the window has a client size; przelicz needs that for the rows, and
    // set_scrollbar needs the rows for its position.
    Measure();
    breaksLine_ = -1;
    przelicz(0, 0, 0);
    set_scrollbar();
    return true;
}

// Text width is taken as the sum of these per-byte widths, so that caret, wrapping and painting
// agree. Without a window, W_, R_ and C_ keep their former values.
void KVwView::set_char_sizes() {
    draw::RasterDC dc(draw::Size{4, 4});
    dc.SelectFont(font_);
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c == '\t' ? ' ' : c);
        charW_[size_t(c)] = c == 0 ? 0 : int(dc.GetTextExtent(std::string_view(&ch, 1)).cx);
    }
    // At least 1, because H_ divides pixel positions here and in get_line_col.
    H_ = std::max(1, int(dc.GetTextExtent("I").cy));
    const int sample = std::max(1, int(dc.GetTextExtent("abcdefghiABCDI").cx));
    if (GetSafeHwnd()) {
        const Rect c = GetClientRect();
        const int m = get_left_margin();
        W_ = std::max(1, int(c.right) - m);
        // Rounds up so that a partly visible bottom row counts: a client 100 high with rows of 16
        // gives (100 + 15) / 16 = 7.
        R_ = c.bottom < H_ ? 1 : (int(c.bottom) + H_ - 1) / H_;
        C_ = std::max(1, (int(c.right) - m) * 14 / sample);
    }
}

void KVwView::Measure() {
    set_char_sizes();
    breaksLine_ = -1;
}

// ---- Wrapping ----

int KVwView::podziel(int line) {
    // breaks_ holds the sub-line starts of one line plus its end, so sub-line k runs from
    // breaks_[k] up to breaks_[k + 1]. The return value is the number of sub-lines; an empty line
    // has one. Only the line last asked for is kept, so callers ask again before reading breaks_
    // if another line may have come between.
    if (line == breaksLine_) return int(breaks_.size()) - 1;
    const std::string& t = lines_[size_t(line)].Text();
    const int n = int(t.size());
    breaks_.assign(1, 0);
    if (wrap_) {
        const int indentPix = indent_ * charW_[' '];
        // w is the width of the row so far, s the last separator to break after, tw the width
        // since then. With characters 10 wide, W_ 50 and no indent, "abc defgh" overflows at e:
        // the break goes to 4, after the space, and the new row starts with w = 20 for "de".
        int w = 0, s = -1, tw = 0;
        for (int p = 0; p < n; ++p) {
            const unsigned char ch = static_cast<unsigned char>(t[size_t(p)]);
            const int cw = charW_[ch];
            w += cw;
            tw += cw;
            if (w <= W_) {
                if (IsSeparator(ch)) {
                    s = p;
                    tw = 0;
                }
                continue;
            }
            if (IsSeparator(ch)) {
                breaks_.push_back(p);
                s = p;
                w = indentPix + cw;
            } else if (s >= 0) {
                breaks_.push_back(s + 1);
                w = indentPix + tw;
                s = -1;
            } else {
                // There is no separator to break at, so the word is cut before the character that
                // does not fit.
                breaks_.push_back(p);
                w = indentPix + cw;
                s = -1;
            }
            tw = 0;
        }
    }
    breaks_.push_back(n);
    breaksLine_ = line;
    return int(breaks_.size()) - 1;
}

// Lays out rows from firstRow down, starting with the sub-line that contains column; rows above
// firstRow stay as they are. rows_ grows to R_ but is not shrunk here, so it can be longer than
// the visible part.
void KVwView::przelicz(int line, int column, int firstRow) {
    if (int(rows_.size()) < R_) rows_.resize(size_t(R_));
    line = std::clamp(line, 0, GetLineCount() - 1);
    int subs = podziel(line);
    int k = 0;
    // Takes the last sub-line starting at or before column: with breaks 0, 4, 9, column 4 selects
    // the second.
    for (int i = 0; i < subs; ++i)
        if (breaks_[size_t(i)] <= column) k = i;
    for (int r = std::max(firstRow, 0); r < int(rows_.size()); ++r) {
        KVwScreenRow& row = rows_[size_t(r)];
        if (line >= GetLineCount()) {
            // Rows past the end of the text get a default row, recognised elsewhere by a line
            // below 0.
            row = KVwScreenRow();
            continue;
        }
        subs = podziel(line);
        row.line = line;
        row.subline = k;
        row.start = breaks_[size_t(k)];
        row.length = breaks_[size_t(k + 1)] - breaks_[size_t(k)];
        if (++k >= subs) {
            k = 0;
            ++line;
        }
    }
}

// Either pointer may be null. If no visible row holds text, the outputs are -1 and 0 and the
// result is -1.
int KVwView::pierwsza_widoczna(int* line, int* start) const {
    for (int r = 0; r < int(rows_.size()) && r < R_; ++r)
        if (rows_[size_t(r)].line >= 0) {
            if (line) *line = rows_[size_t(r)].line;
            if (start) *start = rows_[size_t(r)].start;
            return r;
        }
    if (line) *line = -1;
    if (start) *start = 0;
    return -1;
}

int KVwView::ostatnia_widoczna(int* line, int* start) const {
    if (int(rows_.size()) < R_) return -1;
    for (int r = R_ - 1; r >= 0; --r)
        if (rows_[size_t(r)].line >= 0) {
            if (line) *line = rows_[size_t(r)].line;
            if (start) *start = rows_[size_t(r)].start;
            return r;
        }
    return -1;
}

// ---- Scrolling ----

int KVwView::scroll_down() {
    if (rows_.empty() || rows_[0].line < 0) return 0;
    const KVwScreenRow top = rows_[0];
    // Scrolling ends when the last sub-line of the text has reached the top row.
    if (top.line == GetLineCount() - 1 && top.subline == podziel(top.line) - 1) return 0;
    // The new bottom row follows from the old one, so that is copied before the rows move up; if
    // it was empty, the new one is empty too.
    const KVwScreenRow bottom = rows_.back();
    rows_.erase(rows_.begin());
    KVwScreenRow next;
    if (bottom.line >= 0) {
        int line = bottom.line, sub = bottom.subline + 1;
        if (sub >= podziel(line)) {
            ++line;
            sub = 0;
        }
        if (line < GetLineCount()) {
            podziel(line);
            next.line = line;
            next.subline = sub;
            next.start = breaks_[size_t(sub)];
            next.length = breaks_[size_t(sub + 1)] - breaks_[size_t(sub)];
        }
    }
    rows_.push_back(next);
    NeedScroll(-1);
    scrolled();
    set_caret_pos();
    return 1;
}

int KVwView::scroll_up() {
    if (rows_.empty() || rows_[0].line < 0 || (rows_[0].line == 0 && rows_[0].subline == 0)) return 0;
    int line = rows_[0].line, sub = rows_[0].subline - 1;
    if (sub < 0) {
        --line;
        sub = podziel(line) - 1;
    }
    podziel(line);
    KVwScreenRow prev;
    prev.line = line;
    prev.subline = sub;
    prev.start = breaks_[size_t(sub)];
    prev.length = breaks_[size_t(sub + 1)] - breaks_[size_t(sub)];
    rows_.insert(rows_.begin(), prev);
    rows_.pop_back();
    NeedScroll(1);
    scrolled();
    set_caret_pos();
    return 1;
}

int KVwView::page_up() {
    if (rows_.empty() || rows_[0].line < 0 || (rows_[0].line == 0 && rows_[0].subline == 0)) return 0;
    int line = rows_[0].line, sub = rows_[0].subline;
    // Moves by one row less than the window holds, so the old top row stays visible as the bottom
    // one. Repainting is left to the caller.
    for (int i = 0; i < std::max(1, R_ - 1); ++i) {
        if (line == 0 && sub == 0) break;
        if (--sub < 0) {
            --line;
            sub = podziel(line) - 1;
        }
    }
    podziel(line);
    przelicz(line, breaks_[size_t(sub)], 0);
    scrolled();
    return 1;
}

int KVwView::page_dn() {
    int line, start;
    const int last = ostatnia_widoczna(&line, &start);
    // The last row with text becomes the top one, so a row cut off by the window edge is then
    // shown from its top. With text in one row at most, nothing moves.
    if (last <= 0) return 0;
    przelicz(line, start, 0);
    scrolled();
    return 1;
}

int KVwView::line2vscroll(int line, int column) const {
    const int count = GetLineCount();
    if (count > 0x7FFFFF) return line >> 16;
    if (count >= 32768) return line >> 8;
    const int len = std::max(1, line_length(line));
    const int c = column < 0 || column >= len ? len - 1 : column;
    return line * U_ + c * U_ / len;
}

void KVwView::set_scrollbar() {
    const int count = GetLineCount();
    // U_ grows with the average number of rows per line: 2000 lines, 320000 characters and C_ 80
    // give 16 * 2 = 32. As 2000 * 32 = 64000 is over 32767, it is then halved to 16.
    U_ = 16 * (totalChars_ / std::max(1, count * C_));
    while (int64_t(count) * U_ > 32767) U_ /= 2;
    // The quotient is 0 for short lines, and Paint divides by U_.
    U_ = std::max(U_, 1);
    if (!GetSafeHwnd()) return;
    int line = 0, start = 0;
    if (pierwsza_widoczna(&line, &start) < 0) line = 0, start = 0;
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_RANGE | pw::SIF_POS;
    si.nMin = 0;
    si.nMax = line2vscroll(count - 1, -1);
    si.nPos = line2vscroll(std::max(line, 0), start);
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, si);
}

void KVwView::scrolled() {
    if (!GetSafeHwnd()) return;
    int line = 0, start = 0;
    if (pierwsza_widoczna(&line, &start) < 0) line = 0, start = 0;
    pw::SCROLLINFO si;
    si.fMask = pw::SIF_POS;
    si.nPos = line2vscroll(std::max(line, 0), start);
    GetDesktop().SetScrollInfo(hwnd_, pw::SB_VERT, si);
}

// ---- Delayed refresh ----

void KVwView::NeedScroll(int n) {
    // n is the number of rows the content moves down, negative for up. Moving down uncovers rows
    // at the top, moving up at the bottom, and topRows_ and bottomRows_ count those bands. Once a
    // band fills the window, the exact shift no longer matters.
    idleTicks_ = 0;
    if (bottomRows_ < R_ && topRows_ < R_) scrollRows_ += n;
    if (n >= 0 && topRows_ <= R_) topRows_ += n;
    if (n < 0 && bottomRows_ <= R_) bottomRows_ -= n;
    ++pending_;
    if (!delayed_) RefreshScrolled();
    // In delayed mode the seventh pending scroll forces a repaint, so the screen does not lag far
    // behind.
    if (pending_ > 6) RefreshScrolled();
}

void KVwView::NeedInvalidate(int row) {
    if (bottomRows_ < R_ && bottomRows_ < R_ - row) bottomRows_ = R_ - row;
    if (!delayed_) RefreshScrolled();
}

void KVwView::RefreshScrolled() {
    // The timer needs a value of 0 or more to count, so it does not start a second refresh during
    // this one.
    idleTicks_ = -1;
    ++refreshes_;
    bool margin = false;
    if (GetSafeHwnd()) {
        // Pixels can be moved only while the two bands leave some old rows between them; otherwise
        // the whole window is repainted. After a move the margin is repainted over its full
        // height.
        if (topRows_ < R_ && bottomRows_ < R_ && topRows_ + bottomRows_ < R_ && scrollRows_ != 0) {
            GetDesktop().ScrollWindow(hwnd_, 0, scrollRows_ * H_);
            margin = true;
        } else if (scrollRows_ != 0 || topRows_ >= R_ || bottomRows_ >= R_) {
            Invalidate(false);
        }
        if (bottomRows_ > 0) invalidate_lines(true, R_ - bottomRows_ - 3, -1, margin);
        if (topRows_ > 0) invalidate_lines(true, 0, topRows_ + 1, margin);
    }
    pending_ = idleTicks_ = scrollRows_ = topRows_ = bottomRows_ = 0;
}

void KVwView::invalidate_lines(bool update, int from, int to, bool margin) {
    if (!GetSafeHwnd()) return;
    from = std::max(from, 0);
    const Rect c = GetClientRect();
    Rect r{0, from * H_, c.right, to < 0 ? c.bottom : std::min<int32_t>(c.bottom, to * H_)};
    InvalidateRect(&r, false);
    if (margin) {
        Rect m{0, 0, get_left_margin(), c.bottom};
        InvalidateRect(&m, false);
    }
    if (update) UpdateWindow();
}

void KVwView::SetDelayedRefresh(bool on) {
    if (on == delayed_) return;
    delayed_ = on;
    if (!GetSafeHwnd()) return;
    if (on)
        SetTimer(kTimer, 200);
    else
        KillTimer(kTimer);
}

// ---- Text ----

void KVwView::call_get_line_colors(int first, int count) {
    for (int l = first; l < first + count; ++l) {
        if (l < 0 || l >= GetLineCount()) continue;
        // While GetLineColors runs, colouringLine_ tells the three-argument SetTextColor which
        // line gets the ranges. The old ranges are dropped first, or they would pile up.
        colouringLine_ = l;
        lines_[size_t(l)].DropRanges();
        GetLineColors(l);
    }
    colouringLine_ = -1;
}

void KVwView::SetTextColor(COLORREF colour, int start, int count) {
    // Text in the default colour gets no range and so follows a later change of text_. Outside
    // call_get_line_colors the call does nothing.
    if (colouringLine_ < 0 || colour == text_ || count <= 0) return;
    lines_[size_t(colouringLine_)].AddRangeText(start, count, colour);
}

void KVwView::AddLine(const char* text) {
    std::string s = NoTabs(text);
    totalChars_ += int(s.size());
    lines_.emplace_back(std::move(s));
    const int last = GetLineCount() - 1;
    call_get_line_colors(last, 1);
    int L = 0, S = 0;
    int d = ostatnia_widoczna(&L, &S);
    // The bottom row shows a line before the former last one, so the new line is out of sight and
    // the rows need no new layout for it.
    if (d >= 0 && L < last - 1) {
        uwidocznij();
        set_scrollbar();
        return;
    }
    if (d < 0) d = 0, L = 0, S = 0;
    breaksLine_ = -1;
    przelicz(L, S, d);
    NeedInvalidate(d);
    for (;;) {
        int l, st;
        const int e = ostatnia_widoczna(&l, &st);
        if (e < 0) break;
        const KVwScreenRow& row = rows_[size_t(e)];
        if (row.line == last && row.start + row.length == line_length(last)) break;
        if (!scroll_down()) break;
    }
    int e = ostatnia_widoczna(nullptr, nullptr);
    if (R_ > 1 && get_cur_row() == R_ - 1) {
        scroll_down();
        e = std::max(e - 1, 0);
    }
    NeedInvalidate(std::max(e, 0));
    set_scrollbar();
    set_caret_pos();
}

void KVwView::ChangeLine(int line, const char* text) {
    if (line < 0 || line >= GetLineCount()) return;
    int r = -1, S = 0;
    for (int i = 0; i < R_ && i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].line == line) {
            r = i;
            S = rows_[size_t(i)].start;
            break;
        }
    std::string s = NoTabs(text);
    // The old length must be read before SetText replaces the text.
    totalChars_ += int(s.size()) - line_length(line);
    lines_[size_t(line)].SetText(std::move(s));
    call_get_line_colors(line, 1);
    breaksLine_ = -1;
    // The new text may end before the column where the line's first visible row began; the layout
    // then starts at the line's beginning.
    if (r >= 0 && line_length(line) < S) S = 0;
    if (line == caretLine_ && line_length(line) < caretCol_) caretCol_ = line_length(line);
    sL_ = eL_ = caretLine_;
    sC_ = eC_ = caretCol_;
    if (r >= 0) {
        // The line can now take more or fewer sub-lines, so the rows below it are laid out anew as
        // well. A line out of sight needs no layout.
        przelicz(line, S, r);
        NeedInvalidate(r);
    }
    set_caret_pos();
}

void KVwView::RemoveText() {
    lines_.clear();
    lines_.emplace_back();
    caretLine_ = caretCol_ = anchorLine_ = anchorCol_ = 0;
    sL_ = sC_ = eL_ = eC_ = 0;
    totalChars_ = 0;
    thumbPending_ = false;
    call_get_line_colors(0, 1);
    breaksLine_ = -1;
    set_scrollbar();
    przelicz(0, 0, 0);
    if (GetSafeHwnd()) Invalidate(true);
}

void KVwView::SetLineParam(int line, uint32_t value) {
    if (line >= 0 && line < GetLineCount()) lines_[size_t(line)].param = value;
}
uint32_t KVwView::GetLineParam(int line) const {
    return line >= 0 && line < GetLineCount() ? lines_[size_t(line)].param : 0;
}

// ---- Looks ----

void KVwView::SetTextColor(COLORREF colour, int redraw) {
    text_ = colour;
    if (redraw && GetSafeHwnd()) Invalidate(false);
}
void KVwView::SetBkColor(COLORREF colour, int redraw) {
    bk_ = colour;
    if (redraw && GetSafeHwnd()) Invalidate(false);
}

void KVwView::refresh() {
    Measure();
    int line = 0, start = 0;
    // Keeps the text at the top in place. Its old start need not be a break in the new wrapping;
    // przelicz then takes the sub-line containing it.
    if (pierwsza_widoczna(&line, &start) < 0 || line >= GetLineCount()) line = 0, start = 0;
    przelicz(line, start, 0);
    set_scrollbar();
}

void KVwView::SetFont(const draw::Font& font, int redraw) {
    font_ = font;
    refresh();
    if (GetSafeHwnd()) {
        if (focus_) {
            GetDesktop().DestroyCaret();
            GetDesktop().CreateCaret(hwnd_, 2, H_);
            set_caret_pos();
        }
        if (redraw) Invalidate(false);
    }
}

void KVwView::SetIndent(int spaces) {
    if (spaces >= 0) indent_ = spaces;
    refresh();
    if (GetSafeHwnd()) Invalidate(true);
}

void KVwView::SetWrap(int on) {
    if ((on != 0) == (wrap_ != 0)) return;
    wrap_ = on ? 1 : 0;
    if (!wrap_) hpos_ = 0;
    refresh();
    if (GetSafeHwnd()) Invalidate(true);
}

// ---- Caret and selection ----

bool KVwView::Editable(int line) const { return !readOnly_ || (line == GetLineCount() - 1 && promptVisible_); }

// A column at a wrap break is both the end of one row and the start of the next; atRowStart_
// decides. With breaks 0, 4, 9 and the caret at 4, a value of 0 gives the first row and 1 the
// second. At the end of the line the flag is not asked. Returns -1 when the caret is out of sight.
int KVwView::get_cur_row() const {
    for (int r = 0; r < R_ && r < int(rows_.size()); ++r) {
        const KVwScreenRow& row = rows_[size_t(r)];
        if (row.line != caretLine_ || caretCol_ < row.start || caretCol_ > row.start + row.length) continue;
        if (caretCol_ == line_length(caretLine_) || caretCol_ < row.start + row.length || atRowStart_ == 0) return r;
    }
    return -1;
}

int KVwView::width_of(int line, int from, int to) const {
    const std::string& t = lines_[size_t(line)].Text();
    int w = 0;
    for (int i = std::max(from, 0); i < to && i < int(t.size()); ++i) w += charW_[static_cast<unsigned char>(t[size_t(i)])];
    return w;
}

void KVwView::set_caret_pos() {
    if (!GetSafeHwnd()) return;
    auto& d = GetDesktop();
    if (!focus_) return;
    d.HideCaret(hwnd_);
    const int r = get_cur_row();
    if (r < 0) return;
    const KVwScreenRow& row = rows_[size_t(r)];
    const int M = get_left_margin();
    const int x = M - (wrap_ ? 0 : hpos_) + width_of(caretLine_, row.start, caretCol_) +
                  (row.subline > 0 ? indent_ * charW_[' '] : 0);
    // In unwrapped text the caret can be shifted left into the margin, where it stays hidden.
    if (x >= M) {
        d.CreateCaret(hwnd_, 2, H_);
        d.SetCaretPos({x, r * H_});
        d.ShowCaret(hwnd_);
    }
}

void KVwView::uwidocznij() {
    if (get_cur_row() < 0) {
        int fL, fS, lL, lS;
        const int first = pierwsza_widoczna(&fL, &fS);
        ostatnia_widoczna(&lL, &lS);
        if (first < 0 || caretLine_ < fL || (caretLine_ == fL && caretCol_ < fS)) {
            przelicz(caretLine_, caretCol_, 0);
        } else if (caretLine_ < lL) {
        } else {
            // Put the caret's sub-line on the row above the bottom one.
            int line = caretLine_;
            int subs = podziel(line);
            int k = 0;
            for (int i = 0; i < subs; ++i)
                if (breaks_[size_t(i)] <= caretCol_) k = i;
            // Walks back R_ - 2 sub-lines: with 20 rows that is 18, which puts the caret in row 18
            // of 0 to 19. Near the start of the text the walk ends early and the caret sits
            // higher.
            for (int i = 0; i < std::max(0, R_ - 2); ++i) {
                if (line == 0 && k == 0) break;
                if (--k < 0) {
                    --line;
                    k = podziel(line) - 1;
                }
            }
            podziel(line);
            przelicz(line, breaks_[size_t(k)], 0);
        }
        if (GetSafeHwnd()) Invalidate(false);
    }
    if (R_ > 1 && get_cur_row() == R_ - 1) scroll_down();
    set_scrollbar();
    set_caret_pos();
}

void KVwView::GotoLine(int line, int column) {
    caretLine_ = std::clamp(line, 0, GetLineCount() - 1);
    caretCol_ = std::clamp(column, 0, line_length(caretLine_));
    uwidocznij();
    prevLine_ = caretLine_;
    prevCol_ = caretCol_;
    update_selection(false);
}

int KVwView::IsSelected() const { return sL_ < eL_ || (sL_ == eL_ && sC_ < eC_) ? 1 : 0; }

// A negative endLine means the start line and a negative endCol the end of the line. Neither the
// caret nor the anchor moves, and a start behind the end is not swapped, so IsSelected then gives
// 0.
void KVwView::SetSel(int startLine, int startCol, int endLine, int endCol) {
    if (startLine < 0 || startLine >= GetLineCount()) return;
    if (endLine < 0) endLine = startLine;
    endLine = std::min(endLine, GetLineCount() - 1);
    if (endCol < 0) endCol = line_length(endLine);
    sL_ = startLine;
    sC_ = std::clamp(startCol, 0, line_length(startLine));
    eL_ = endLine;
    eC_ = std::clamp(endCol, 0, line_length(endLine));
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
}

void KVwView::update_selection(bool extend) {
    const bool had = IsSelected();
    if (!extend) {
        anchorLine_ = caretLine_;
        anchorCol_ = caretCol_;
        sL_ = eL_ = caretLine_;
        sC_ = eC_ = caretCol_;
        if (had && GetSafeHwnd()) {
            Invalidate(false);
            UpdateWindow();
        }
        return;
    }
    // A new selection starts where the caret was before the move, so callers store prevLine_ and
    // prevCol_ first.
    if (!had) {
        anchorLine_ = prevLine_;
        anchorCol_ = prevCol_;
    }
    // Start and end are kept in text order while the anchor stays put: anchor (2,5) and caret
    // (1,3) give a selection from (1,3) to (2,5).
    const bool anchorFirst = anchorLine_ < caretLine_ || (anchorLine_ == caretLine_ && anchorCol_ <= caretCol_);
    if (anchorFirst) {
        sL_ = anchorLine_, sC_ = anchorCol_, eL_ = caretLine_, eC_ = caretCol_;
    } else {
        sL_ = caretLine_, sC_ = caretCol_, eL_ = anchorLine_, eC_ = anchorCol_;
    }
    if (GetSafeHwnd()) {
        Invalidate(false);
        UpdateWindow();
    }
}

std::string KVwView::SelectedText() const {
    if (!IsSelected()) return {};
    if (sL_ == eL_) return lines_[size_t(sL_)].Text().substr(size_t(sC_), size_t(eC_ - sC_));
    std::string out = lines_[size_t(sL_)].Text().substr(size_t(sC_));
    for (int l = sL_ + 1; l < eL_; ++l) out += "\r\n" + lines_[size_t(l)].Text();
    out += "\r\n" + lines_[size_t(eL_)].Text().substr(0, size_t(eC_));
    return out;
}

void KVwView::Copy() {
    if (!IsSelected()) return;
    auto& cb = pw::Clipboard::Instance();
    cb.Clear();
    cb.SetData(pw::CF_TEXT, SelectedText());
}

void KVwView::Cut() {
    Copy();
    Delete();
}

void KVwView::Delete() {
    if (!IsSelected() || !Editable(sL_)) return;
    // Noted before the text changes, so that the layout can start from the same top row again.
    int L0 = 0, S0 = 0;
    if (pierwsza_widoczna(&L0, &S0) < 0) L0 = 0, S0 = 0;
    KEditLine& line = lines_[size_t(sL_)];
    // Lines are never joined: a selection over several lines loses its part
    // of the start line only.
    const int to = sL_ == eL_ ? eC_ : line.Length();
    line.RemoveAt(sC_, to - sC_);
    totalChars_ -= to - sC_;
    call_get_line_colors(sL_, 1);
    breaksLine_ = -1;
    S0 = std::min(S0, line_length(L0));
    if (sL_ == caretLine_ && caretCol_ > line.Length()) caretCol_ = line.Length();
    // For "abcdef" with 1 to 4 selected and the caret at 4, the line above gives 3 and this one
    // max(1, 3 - 3) = 1, the start of the gap.
    if (sL_ == caretLine_ && caretCol_ > sC_) caretCol_ = std::max(sC_, caretCol_ - (to - sC_));
    sL_ = eL_ = caretLine_;
    sC_ = eC_ = caretCol_;
    przelicz(L0, S0, 0);
    if (GetSafeHwnd()) Invalidate(true);
}

int KVwView::CanPaste() const {
    return Editable(caretLine_) && pw::Clipboard::Instance().IsFormatAvailable(pw::CF_TEXT) ? 1 : 0;
}

void KVwView::Paste() {
    if (!CanPaste()) return;
    const auto text = pw::Clipboard::Instance().GetData(pw::CF_TEXT);
    if (!text || text->empty()) return;
    std::string first;
    for (char c : *text) {
        // Text is taken up to the first CR, since a paste does not create lines.
        if (c == '\r' || c == '\0') break;
        first += c;
    }
    KEditLine& line = lines_[size_t(caretLine_)];
    // A selection is replaced if it ends in the caret's line; of one that began higher up, only
    // the part in this line goes.
    if (IsSelected() && eL_ == caretLine_) {
        const int from = sL_ == caretLine_ ? sC_ : 0;
        line.RemoveAt(from, eC_ - from);
        caretCol_ = from;
    }
    line.InsertAt(caretCol_, NoTabs(first.c_str()));
    caretCol_ += int(first.size());
    call_get_line_colors(caretLine_, 1);
    update_selection(false);
    refresh();
    if (GetSafeHwnd()) Invalidate(true);
}

// ---- Find ----

int KVwView::find_in_line(int line, int from, int to) const {
    // Looks between the columns from and to, where a match must end by to, and a negative to means
    // the end of the line. Going up returns the rightmost match: in "abcabc" with to 5, "abc" is
    // found at 0, because the one at 3 would end at 6. Empty search text gives -1.
    std::string t = lines_[size_t(line)].Text();
    std::string f = find_.find;
    if (f.empty()) return -1;
    if (to < 0 || to > int(t.size())) to = int(t.size());
    if (!find_.matchCase) t = plat::ToLowerAscii(t), f = plat::ToLowerAscii(f);
    if (find_.down) {
        for (int n = std::max(from, 0); n + int(f.size()) <= to; ++n)
            if (t.compare(size_t(n), f.size(), f) == 0) return n;
        return -1;
    }
    for (int n = to - int(f.size()); n >= from && n >= 0; --n)
        if (t.compare(size_t(n), f.size(), f) == 0) return n;
    return -1;
}

int KVwView::find_in_string(const std::string& text, int from) const {
    const size_t at = find_.matchCase ? text.find(find_.find, size_t(from)) : plat::ToLowerAscii(text).find(plat::ToLowerAscii(find_.find), size_t(from));
    return at == std::string::npos ? -1 : int(at);
}

void KVwView::find_dialog(int findOnly) {
    const std::string selected = IsSelected() ? SelectedText() : std::string();
    findDialog_ = KEditView::ShowFindDialog(std::exchange(findDialog_, nullptr), findOnly != 0, find_,
                                            IsSelected() ? &selected : nullptr, hwnd_);
}

void KVwView::Find() { find_dialog(1); }

void KVwView::FindString(const char* text) {
    find_.find = text ? text : "";
    FindNext();
}

void KVwView::FindNext() {
    int a = caretLine_, b = caretCol_, curL = -1, curC = -1;
    if (IsSelected()) {
        // Starts behind the selection going down and before it going up, so that the first pass
        // does not find the selected match again.
        a = find_.down ? eL_ : sL_;
        b = find_.down ? eC_ : sC_;
        const std::string s = SelectedText();
        if (sL_ == eL_ && (find_.matchCase ? s == find_.find : plat::ToLowerAscii(s) == plat::ToLowerAscii(find_.find))) curL = sL_, curC = sC_;
    }
    const int len = int(find_.find.size());
    // The second pass starts at the other end of the text, which makes the search wrap around.
    for (int pass = 0; pass < 2; ++pass) {
        int hl = -1, hc = -1;
        if (find_.down) {
            for (int l = a; l < GetLineCount() && hl < 0; ++l) {
                const int c = find_in_line(l, l == a ? b : 0, -1);
                if (c >= 0) hl = l, hc = c;
            }
        } else {
            for (int l = a; l >= 0 && hl < 0; --l) {
                const int c = find_in_line(l, 0, l == a ? b : -1);
                if (c >= 0) hl = l, hc = c;
            }
        }
        // If wrapping leads back to the selected match, that is no new hit, and the message below
        // appears.
        if (hl >= 0 && !(hl == curL && hc == curC)) {
            caretLine_ = hl;
            caretCol_ = hc;
            SetSel(hl, hc, hl, hc + len);
            uwidocznij();
            return;
        }
        if (find_.down) {
            a = 0, b = 0;
        } else {
            a = GetLineCount() - 1;
            b = line_length(a);
        }
    }
    pw::MessageBox(findDialog_ ? findDialog_->GetSafeHwnd() : 0, "The string '" + find_.find + "' was not found.",
                   findDialog_ && !findDialog_->FindOnly() ? "Replace" : "Find", pw::MB_OK | pw::MB_ICONEXCLAMATION);
}

// ---- Input ----

int KVwView::nearest_pos(int line, int start, int length, int subline, int x) {
    // Returns the character boundary nearest to x, counted from the row's start. With left 20 and
    // characters 10 wide, x 34 has distances 14, 4, 6 and gives 1; on a tie the earlier boundary
    // stays. Distances fall and then rise, so the loop can end at the first rise.
    const std::string& t = lines_[size_t(line)].Text();
    int left = get_left_margin() - (wrap_ ? 0 : hpos_) + (subline > 0 ? indent_ * charW_[' '] : 0);
    int best = 0, bestD = std::abs(left - x), pos = left;
    for (int i = 1; i <= length; ++i) {
        pos += charW_[static_cast<unsigned char>(t[size_t(start + i - 1)])];
        const int d = std::abs(pos - x);
        if (d < bestD) {
            best = i;
            bestD = d;
        } else if (d > bestD) {
            break;
        }
    }
    return best;
}

void KVwView::get_line_col(Point p, int* line, int* column) {
    const int r = std::clamp(int(p.y) / H_, 0, std::max(0, std::min(R_, int(rows_.size())) - 1));
    if (rows_.empty()) {
        *line = 0, *column = 0;
        return;
    }
    const KVwScreenRow& row = rows_[size_t(r)];
    if (row.line < 0) {
        const int e = ostatnia_widoczna(nullptr, nullptr);
        if (e < 0) {
            *line = 0, *column = 0;
            return;
        }
        *line = rows_[size_t(e)].line;
        *column = rows_[size_t(e)].start + rows_[size_t(e)].length;
        return;
    }
    *line = row.line;
    *column = row.start + nearest_pos(row.line, row.start, row.length, row.subline, int(p.x));
}

void KVwView::jump_PLT(int n) {
    int line = caretLine_;
    int subs = podziel(line);
    int k = 0;
    for (int i = 0; i < subs; ++i)
        if (breaks_[size_t(i)] <= caretCol_) k = i;
    // The caret is shown at the end of the row before, not at the start of this one.
    if (k > 0 && caretCol_ == breaks_[size_t(k)] && atRowStart_ == 0) --k;
    // The caret keeps its horizontal position: x is measured in the old row and matched in the new
    // one by nearest_pos.
    const int x = get_left_margin() - (wrap_ ? 0 : hpos_) + width_of(line, breaks_[size_t(k)], caretCol_) +
                  (k > 0 ? indent_ * charW_[' '] : 0);
    for (; n < 0; ++n) {
        if (k > 0)
            --k;
        else if (line > 0) {
            --line;
            k = podziel(line) - 1;
        }
    }
    for (; n > 0; --n) {
        subs = podziel(line);
        if (k + 1 < subs)
            ++k;
        else if (line + 1 < GetLineCount()) {
            ++line;
            k = 0;
        }
    }
    podziel(line);
    const int start = breaks_[size_t(k)], length = breaks_[size_t(k + 1)] - start;
    caretLine_ = line;
    caretCol_ = start + nearest_pos(line, start, length, k, x);
    // Marks the row start so that a column on a wrap break is shown in the row moved to, not at
    // the end of the row above.
    atRowStart_ = caretCol_ == start ? 1 : 0;
}

bool KVwView::set_hor_pos() {
    if (wrap_) return false;
    const int r = get_cur_row();
    if (r < 0) return false;
    int step = std::min(8 * charW_[' '], W_ / 2);
    // A step of 0 would keep the loops below from ending.
    if (step < 1) step = std::max(1, charW_[' ']);
    // x is the caret's distance from the row start. With W_ 200, step 40 and hpos_ 0, an x of 250
    // raises hpos_ to 80, which leaves 170.
    const int x = width_of(caretLine_, rows_[size_t(r)].start, caretCol_);
    const int old = hpos_;
    while (x - hpos_ >= W_ && hpos_ < kMaxScroll) hpos_ += step;
    if (x - hpos_ <= 0) {
        while (hpos_ >= 0 && x - hpos_ <= 0) hpos_ -= step;
        hpos_ = std::max(hpos_, 0);
    }
    hpos_ = std::min(hpos_, kMaxScroll);
    if (hpos_ == old) return false;
    set_caret_pos();
    return true;
}

void KVwView::OnKeyDown(uint32_t vk) {
    auto& d = GetDesktop();
    // Taken before the caret moves, as the anchor for a selection begun with shift.
    prevLine_ = caretLine_;
    prevCol_ = caretCol_;
    const bool shift = d.GetKeyState(pw::VK_SHIFT) < 0, ctrl = d.GetKeyState(pw::VK_CONTROL) < 0;
    breaksLine_ = -1;
    // The caret may have been scrolled out of sight, and the cases below expect it in a row.
    uwidocznij();
    const auto bottomStep = [&] {
        if (R_ > 1 && get_cur_row() == R_ - 1) scroll_down();
    };
    const auto select = [&] {
        update_selection(shift);
        set_caret_pos();
    };
    switch (vk) {
    case pw::VK_LEFT:
        bottomStep();
        atRowStart_ = 1;
        if (caretCol_ == 0 && caretLine_ > 0) {
            --caretLine_;
            caretCol_ = line_length(caretLine_);
            atRowStart_ = 0;
        } else if (caretCol_ > 0) {
            --caretCol_;
        }
        if (get_cur_row() < 0) scroll_up();
        select();
        break;
    case pw::VK_RIGHT:
        bottomStep();
        atRowStart_ = 0;
        if (caretCol_ == line_length(caretLine_) && caretLine_ < GetLineCount() - 1) {
            ++caretLine_;
            caretCol_ = 0;
            atRowStart_ = 1;
        } else if (caretCol_ < line_length(caretLine_)) {
            ++caretCol_;
        }
        if (get_cur_row() < 0) scroll_down();
        select();
        break;
    case pw::VK_UP:
        jump_PLT(-1);
        if (get_cur_row() < 0) scroll_up();
        select();
        break;
    case pw::VK_DOWN:
        jump_PLT(1);
        if (get_cur_row() < 0) scroll_down();
        select();
        break;
    case pw::VK_HOME:
        if (ctrl) {
            caretLine_ = caretCol_ = 0;
            uwidocznij();
            Invalidate(true);
            break;
        }
        bottomStep();
        // HOME goes to the start of the screen row, which in wrapped text need not be the start of
        // the line.
        if (const int r = get_cur_row(); r >= 0) {
            caretCol_ = rows_[size_t(r)].start;
            atRowStart_ = 1;
            select();
        }
        break;
    case pw::VK_END:
        if (ctrl) {
            caretLine_ = GetLineCount() - 1;
            caretCol_ = line_length(caretLine_);
            uwidocznij();
            Invalidate(true);
            break;
        }
        bottomStep();
        if (const int r = get_cur_row(); r >= 0) {
            caretCol_ = rows_[size_t(r)].start + rows_[size_t(r)].length;
            // The column can also be the start of the next sub-line; 0 keeps the caret at the end
            // of this one.
            atRowStart_ = 0;
            select();
        }
        break;
    case pw::VK_PRIOR:
        page_up();
        // page_up moves the rows by up to R_ - 1 sub-lines and the caret goes the same way, so it
        // keeps its screen row. Near the start of the text the rows stop and the caret goes on
        // towards the first sub-line.
        jump_PLT(1 - R_);
        update_selection(shift);
        Invalidate(true);
        set_caret_pos();
        break;
    case pw::VK_NEXT:
        page_dn();
        jump_PLT(R_ - 1);
        update_selection(shift);
        Invalidate(true);
        set_caret_pos();
        break;
    case pw::VK_BACK:
        if (IsSelected()) {
            Delete();
            break;
        }
        bottomStep();
        if (!Editable(caretLine_) || caretCol_ == 0) break;
        --caretCol_;
        lines_[size_t(caretLine_)].RemoveAt(caretCol_, 1);
        --totalChars_;
        breaksLine_ = -1;
        call_get_line_colors(caretLine_, 1);
        refresh();
        Invalidate(false);
        set_caret_pos();
        break;
    case pw::VK_DELETE:
        if (IsSelected()) {
            Delete();
            break;
        }
        bottomStep();
        if (!Editable(caretLine_) || caretCol_ >= line_length(caretLine_)) break;
        lines_[size_t(caretLine_)].RemoveAt(caretCol_, 1);
        --totalChars_;
        breaksLine_ = -1;
        call_get_line_colors(caretLine_, 1);
        refresh();
        Invalidate(false);
        set_caret_pos();
        update_selection(false);
        break;
    default:
        break;
    }
    if (set_hor_pos()) Invalidate(true);
    if (caretCol_ == 0) atRowStart_ = 1;
}

void KVwView::OnChar(char c) {
    breaksLine_ = -1;
    uwidocznij();
    if (R_ > 1 && get_cur_row() == R_ - 1) scroll_down();
    const unsigned char uc = static_cast<unsigned char>(c);
    if ((uc >= 32 && uc != 127) || c == '\t') {
        if (!Editable(caretLine_)) return;
        if (c == '\t') c = ' ';
        prevLine_ = caretLine_;
        prevCol_ = caretCol_;
        KEditLine& line = lines_[size_t(caretLine_)];
        if (IsSelected() && eL_ == caretLine_) {
            const int from = sL_ == caretLine_ ? sC_ : 0;
            line.RemoveAt(from, eC_ - from);
            totalChars_ -= eC_ - from;
            caretCol_ = from;
        }
        line.InsertAt(caretCol_, c);
        ++caretCol_;
        ++totalChars_;
        atRowStart_ = 0;
        breaksLine_ = -1;
        call_get_line_colors(caretLine_, 1);
        update_selection(false);
        int L = 0, S = 0;
        if (pierwsza_widoczna(&L, &S) < 0) L = 0, S = 0;
        przelicz(L, std::min(S, line_length(L)), 0);
        if (R_ > 1 && get_cur_row() == R_ - 1) scroll_down();
        if (get_cur_row() < 0) uwidocznij();
        // Starts one row above the caret, because typing a separator can let the first part of a
        // word fit into the row before. Painting waits for the next WM_PAINT.
        invalidate_lines(false, std::max(0, get_cur_row() - 1), -1, false);
        set_caret_pos();
    }
    if (set_hor_pos()) Invalidate(true);
}

// ---- Painting ----

void KVwView::draw_line(draw::DC& dc, int r) {
    COLORREF F = bk_;
    const int M = get_left_margin();
    int x = M - (wrap_ ? 0 : hpos_);
    const int y = r * H_;
    const KVwScreenRow row = r < int(rows_.size()) ? rows_[size_t(r)] : KVwScreenRow();
    const Rect c = GetClientRect();
    if (row.line >= 0 && row.line < GetLineCount()) {
        if (row.subline > 0) {
            const int ind = indent_ * charW_[' '];
            dc.FillSolidRect({x, y, x + ind, y + H_}, bk_);
            x += ind;
        }
        const KEditLine& line = lines_[size_t(row.line)];
        const int end = row.start + row.length;
        const bool selShown = selVisible_ && IsSelected();
        int from = row.start;
        while (from < end) {
            // Each turn draws one run in a single pair of colours and ends it at the next boundary
            // of a range, the selection or the row. A range 5 to 8 and a selection 6 to 10 in a
            // row of 12 give runs ending at 5, 6, 8, 10 and 12.
            int to = line.Length();
            COLORREF text = text_, back = bk_;
            if (const KEditRangeArray* ranges = line.Ranges()) {
                // Takes the first range that ends after from, so ranges are expected in order of
                // position.
                for (int i = 0; i < ranges->GetCount(); ++i) {
                    const KEditRange& rg = (*ranges)[i];
                    if (rg.End() <= from) continue;
                    if (rg.start > from)
                        to = rg.start;
                    else
                        to = rg.End(), text = rg.colour;
                    break;
                }
            }
            if (selShown) {
                const int L = row.line;
                bool inv = false;
                if (sL_ < L && L < eL_) {
                    inv = true;
                } else if (L == sL_ && L == eL_) {
                    if (from >= sC_ && from < eC_)
                        inv = true, to = std::min(to, eC_);
                    else if (from < sC_)
                        to = std::min(to, sC_);
                } else if (L == sL_ && sL_ < eL_) {
                    if (from >= sC_)
                        inv = true;
                    else
                        to = std::min(to, sC_);
                } else if (L == eL_ && eL_ > sL_) {
                    if (from < eC_) inv = true, to = std::min(to, eC_);
                }
                if (inv) text = Inverse(text), back = Inverse(back);
            }
            to = std::min(to, end);
            // Advances by at least one character, or the loop would not end.
            if (to <= from) to = from + 1;
            F = back;
            dc.SetTextColor(text);
            dc.SetBkColor(back);
            dc.SetBkMode(draw::OPAQUE);
            const std::string_view piece(line.Text().data() + from, size_t(to - from));
            dc.TextOut(x, y, piece);
            x += width_of(row.line, from, to);
            from = to;
        }
        // F holds the last run's background, so a selection reaching the row's end is drawn on to
        // the window edge. Where the caret stands at that end, the rest stays in the normal
        // colour.
        if (row.line == caretLine_ && end == caretCol_ && atRowStart_ == 0) F = bk_;
    }
    // WM_ERASEBKGND erases nothing, so the row is filled to the right edge here, even if it has no
    // text.
    dc.FillSolidRect({x, y, std::max<int32_t>(x, c.right), y + H_}, F);
}

void KVwView::Paint(draw::DC& dc, const Rect& update) {
    const int M = get_left_margin();
    const auto oldFont = dc.SelectFont(font_);
    // The rows are drawn at their final places, so a pending pixel shift must not be applied
    // afterwards.
    scrollRows_ = 0;
    // Thumb moves just store a position, so many of them between two paints cost one layout.
    if (thumbPending_) {
        thumbPending_ = false;
        const int count = GetLineCount();
        int v = thumb_;
        if (count >= 32768) v = count > 0x7FFFFF ? thumb_ << 16 : thumb_ << 8;
        int line = count >= 32768 ? v : v / U_;
        line = std::clamp(line, 0, count - 1);
        const int f = count >= 32768 ? 0 : v % U_;
        const int len = line_length(line);
        const int col = std::clamp(len * f / U_, 0, std::max(0, len - 1));
        przelicz(line, col, 0);
        scrolled();
    }
    const Rect c = GetClientRect();
    dc.SaveDC();
    // Keeps text shifted left by hpos_ out of the margin.
    dc.IntersectClipRect({M, 0, c.right, c.bottom});
    for (int i = 0; i < R_; ++i)
        if ((i + 1) * H_ >= update.top && i * H_ <= update.bottom) draw_line(dc, i);
    dc.RestoreDC(-1);
    dc.FillSolidRect({0, 0, M, c.bottom}, bk_);
    for (int i = 0; i < R_ && i < int(rows_.size()); ++i) {
        const KVwScreenRow& row = rows_[size_t(i)];
        if (row.subline != 0 || (i + 1) * H_ < update.top || i * H_ > update.bottom) continue;
        const int y = i * H_;
        if (row.line == GetLineCount() - 1 && promptVisible_) {
            const auto old = dc.SelectPen(draw::MakePen(draw::PS_SOLID, 2, text_));
            // Evens out the rounding: M 20 gives y offsets 6, 10 and 13 + 1 = 14, equally far from
            // the middle.
            const int e = M % 2 == 0 ? 1 : 0;
            const Point pts[] = {{M / 3, y + M / 3}, {2 * M / 3, y + M / 2}, {M / 3, y + 2 * M / 3 + e}};
            dc.Polyline(pts, 3);
            dc.SelectPen(old);
        } else if (row.line >= 0 && row.line != GetLineCount() - 1 && wrap_) {
            const auto old = dc.SelectPen(draw::MakePen(draw::PS_SOLID, 1, 0x969696));
            const Point pts[] = {{2 * M / 5, y + 2 * M / 5}, {3 * M / 5, y + 2 * M / 5}, {3 * M / 5, y + 3 * M / 5},
                                 {2 * M / 5, y + 3 * M / 5}, {2 * M / 5, y + 2 * M / 5}};
            dc.Polyline(pts, 5);
            dc.SelectPen(old);
        }
    }
    dc.SelectFont(oldFont);
}

pw::LRESULT KVwView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto& d = GetDesktop();
    if (msg == KFindReplaceDialog::Message()) {
        // The dialog's text and options become the view's; Cancel closes it.
        KFindReplaceDialog* dialog = KFindReplaceDialog::FromNotification(lp);
        if (!dialog) return 0;
        find_.find = dialog->GetFindString();
        find_.matchCase = dialog->MatchCase();
        find_.down = dialog->SearchDown();
        if (dialog->IsTerminating()) {
            if (dialog == findDialog_) findDialog_ = nullptr;
            dialog->DestroyWindow();
        } else if (dialog->FindNext()) {
            FindNext();
        }
        return 0;
    }
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC pdc(this);
        Paint(pdc.dc(), pdc.PaintRect());
        if (focus_) set_caret_pos();
        return 0;
    }
    case pw::WM_ERASEBKGND:
        return 1;
    case pw::WM_SIZE:
        Wnd::WindowProc(msg, wp, lp);
        refresh();
        Invalidate(true);
        return 0;
    case pw::WM_SETFOCUS:
        focus_ = true;
        d.CreateCaret(hwnd_, 2, H_);
        set_caret_pos();
        return 0;
    case pw::WM_KILLFOCUS:
        focus_ = false;
        d.HideCaret(hwnd_);
        d.DestroyCaret();
        return 0;
    case pw::WM_DESTROY:
        SetDelayedRefresh(false);
        if (KFindReplaceDialog* dialog = std::exchange(findDialog_, nullptr)) dialog->DestroyWindow();
        return Wnd::WindowProc(msg, wp, lp);
    case pw::WM_TIMER:
        // Refreshes at the fifth tick of 200 ms, about one second after the last NeedScroll, which
        // sets the count back to 0.
        if (wp == kTimer && idleTicks_ >= 0 && ++idleTicks_ > 4) RefreshScrolled();
        return 0;
    case pw::WM_KEYDOWN:
        OnKeyDown(uint32_t(wp));
        return 0;
    case pw::WM_CHAR:
        OnChar(char(wp));
        return 0;
    case pw::WM_MOUSEWHEEL:
        for (int i = 0; i < 3; ++i) {
            if (int16_t(pw::HIWORD(wp)) > 0)
                scroll_up();
            else
                scroll_down();
        }
        return 1;
    case pw::WM_VSCROLL:
        switch (int(pw::LOWORD(wp))) {
        // The added RefreshScrolled shows a click on an arrow at once even in delayed mode.
        case pw::SB_LINEUP: scroll_up(); RefreshScrolled(); break;
        case pw::SB_LINEDOWN: scroll_down(); RefreshScrolled(); break;
        case pw::SB_PAGEUP: page_up(); Invalidate(true); break;
        case pw::SB_PAGEDOWN: page_dn(); Invalidate(true); break;
        case pw::SB_THUMBPOSITION:
        case pw::SB_THUMBTRACK:
            thumb_ = int(pw::HIWORD(wp));
            thumbPending_ = true;
            Invalidate(true);
            break;
        default: break;
        }
        scrolled();
        return 0;
    case pw::WM_HSCROLL:
        if (!wrap_) {
            const int code = int(pw::LOWORD(wp));
            if (code == pw::SB_LINEUP) hpos_ -= charW_[' '];
            if (code == pw::SB_LINEDOWN) hpos_ += charW_[' '];
            if (code == pw::SB_PAGEUP) hpos_ -= W_;
            if (code == pw::SB_PAGEDOWN) hpos_ += W_;
            if (code == pw::SB_THUMBPOSITION || code == pw::SB_THUMBTRACK) hpos_ = int(pw::HIWORD(wp));
            hpos_ = std::clamp(hpos_, 0, kMaxScroll);
            Invalidate(true);
            set_caret_pos();
        }
        return 0;
    case pw::WM_LBUTTONDOWN: {
        SetFocus();
        Point p = pw::PointFromLParam(lp);
        p.x = std::max<int32_t>(p.x, get_left_margin());
        int line, col;
        get_line_col(p, &line, &col);
        // update_selection(true) takes the anchor from here when a drag begins.
        prevLine_ = line;
        prevCol_ = col;
        tracking_ = true;
        caretLine_ = line;
        caretCol_ = col;
        atRowStart_ = 0;
        update_selection(false);
        set_caret_pos();
        SetCapture();
        return 0;
    }
    case pw::WM_MOUSEMOVE: {
        if (!tracking_ || !(wp & pw::MK_LBUTTON)) return 0;
        const Point p = pw::PointFromLParam(lp);
        const int bottom = int(GetClientRect().bottom);
        // Outside the window a drag scrolls by rows within 10 pixels of the edge and by pages
        // beyond, one step per mouse move.
        if (p.y < -10)
            page_up(), RedrawWindow();
        else if (p.y < 0)
            scroll_up();
        else if (p.y >= bottom + 10)
            page_dn(), RedrawWindow();
        else if (p.y >= bottom)
            scroll_down();
        int line, col;
        // Looked up after scrolling, so that the position matches the new rows.
        get_line_col(p, &line, &col);
        caretLine_ = line;
        caretCol_ = col;
        update_selection(true);
        prevLine_ = line;
        prevCol_ = col;
        return 0;
    }
    case pw::WM_LBUTTONUP:
        if (d.GetCapture() == hwnd_) d.ReleaseCapture();
        tracking_ = false;
        return 0;
    case pw::WM_RBUTTONDOWN: {
        pw::HMENU menu = pw::CreatePopupMenu();
        pw::AppendMenu(menu, IsSelected() && sL_ == GetLineCount() - 1 ? 0 : pw::MF_GRAYED, pw::ID_EDIT_CUT, "Cu&t");
        pw::AppendMenu(menu, IsSelected() ? 0 : pw::MF_GRAYED, pw::ID_EDIT_COPY, "&Copy");
        pw::AppendMenu(menu, CanPaste() ? 0 : pw::MF_GRAYED, pw::ID_EDIT_PASTE, "&Paste");
        Point s = pw::PointFromLParam(lp);
        ClientToScreen(&s);
        pw::TrackPopupMenu(menu, 0, s.x, s.y, hwnd_);
        pw::DestroyMenu(menu);
        return 0;
    }
    case pw::WM_SETCURSOR:
        // Outside the client area, such as over the scroll bar, the base class handles the cursor.
        if (pw::LOWORD(uint64_t(lp)) == pw::HTCLIENT) {
            Point p = d.GetCursorPos();
            ScreenToClient(&p);
            d.SetCursor(p.x < get_left_margin() ? pw::IDC_ARROW : pw::IDC_IBEAM);
            return 1;
        }
        return Wnd::WindowProc(msg, wp, lp);
    default:
        return Wnd::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
