/*
 * Implements a multi-column tree list window that does its own painting, selection, scrolling, row
 * dragging and cell editing. Rows sit in a map keyed by handle and link to each other by handle.
 * Structural changes only set a dirty flag; Rebuild then flattens the expanded tree into shown_
 * and tops_, which painting, row hit testing and scrolling read, so these bring the caches up to
 * date first. Messages enter at WindowProc, mouse input goes on to OnMouse, and the listener hears
 * of the results. An edit starts in BeginEdit and ends in FinishEdit, with the listener asked or
 * told at both ends.
 */
#include "tracepad/grid/signalslist.h"

#include <algorithm>

#include "platform/text.h"
#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"

namespace tpad::grid {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {

// Carries 1 in wParam for cancel, and 1 in lParam when a focus loss, not a key, sent it.
constexpr uint32_t kFinishEdit = pw::WM_USER + 300;
constexpr int kIndent = 12;
constexpr int kMargin = 3;

// BestWidth and DrawRow both take their font from here, so measured widths match the painted text.
pd::Font ListFont(int dpi, bool bold) {
    pd::Font f;
    f.faceName = dpi == 96 ? "MS Sans Serif" : "Small Fonts";
    f.height = 13;
    f.weight = bold ? 700 : 400;
    f.pitchAndFamily = 2;
    return f;
}

// The in-place editor: Enter commits, Escape cancels, leaving it commits;
// the list hears of it after the key's own message is done.
class CellEdit : public pw::Edit {
public:
    explicit CellEdit(pw::HWND list) : list_(list) {}
    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override {
        if (msg == pw::WM_KEYDOWN && (wp == pw::VK_RETURN || wp == pw::VK_ESCAPE)) {
            // Posted, not sent: finishing destroys this window, which must not happen while its
            // own WindowProc is still running.
            pw::TheDesktop().PostMessage(list_, kFinishEdit, wp == pw::VK_ESCAPE ? 1 : 0, 0);
            return 0;
        }
        // The key press also yields a character message; swallowing it keeps Enter and Escape from
        // reaching the edit control as text.
        if (msg == pw::WM_CHAR && (wp == '\r' || wp == 27)) return 0;
        if (msg == pw::WM_KILLFOCUS) pw::TheDesktop().PostMessage(list_, kFinishEdit, 0, 1);
        return Edit::WindowProc(msg, wp, lp);
    }

private:
    pw::HWND list_;
};

}  // namespace

// The editor is a child window of the list, so it goes first, before the list's own members and
// base are torn down.
KSignalsList::~KSignalsList() { editor_.reset(); }

bool KSignalsList::CreateList(pw::HWND parent, const Rect& rect, uint32_t id) {
    pw::Desktop& d = pw::TheDesktop();
    // The class is registered once and shared by later lists. Its CS_DBLCLKS style is what makes
    // double-click messages arrive, and those start cell editing.
    if (!d.FindClass(kClassName)) {
        pw::WndClass cls;
        cls.name = kClassName;
        cls.style = pw::CS_DBLCLKS;
        d.RegisterClass(cls);
    }
    return Create(kClassName, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_CLIPSIBLINGS, rect, parent, id);
}

// ---- columns ----

int KSignalsList::InsertColumn(int format, int width, int imageMode, int flags, bool visible) {
    ColumnInfo c;
    c.format = format, c.width = width, c.imageMode = imageMode, c.flags = flags, c.visible = visible;
    columns_.push_back(c);
    // Rows that already exist get an empty cell for the new column; cell access by column index
    // would otherwise run past the end of their vectors.
    for (auto& [h, r] : rows_) r.cells.resize(columns_.size());
    return int(columns_.size()) - 1;
}

// Column changes leave the row order and heights alone, so this and the next two setters ask for a
// repaint without a rebuild. The column index must be valid.
void KSignalsList::SetColumnWidth(int column, int width) {
    columns_[size_t(column)].width = std::max(width, 0);
    Changed();
}

void KSignalsList::ShowColumn(int column, bool visible) {
    columns_[size_t(column)].visible = visible;
    Changed();
}

void KSignalsList::SetColumnFormat(int column, int format) {
    columns_[size_t(column)].format = format;
    Changed();
}

// Measures all rows, also those in collapsed branches, with the same margins, image space and
// indent that DrawRow uses. The result is 0 without rows.
int KSignalsList::BestWidth(int column) {
    pd::RasterDC dc(pd::Size{1, 1});
    int best = 0;
    for (auto& [h, r] : rows_) {
        pd::Font f = ListFont(GetSafeHwnd() ? GetDesktop().Dpi() : 96, r.bold);
        dc.SelectFont(f);
        int w = dc.GetTextExtent(CellText(h, column)).cx + 2 * kMargin;
        if (columns_[size_t(column)].imageMode != 0 && r.cells[size_t(column)].image >= 0) w += kImageSize + 2;
        // Column 1 carries the tree. A row two levels deep adds 2 * 12 for its depth and 12 for
        // the expander, 36 pixels in all.
        if (column == 1) {
            int depth = 0;
            for (int p = r.parent; p > 0; p = R(p).parent) ++depth;
            w += depth * kIndent + kIndent;
        }
        best = std::max(best, w);
    }
    return best;
}

// ---- rows ----

KSignalsList::Row& KSignalsList::R(int row) { return rows_.at(row); }
// A handle that is no longer in the map makes at() throw, so callers that may hold an old one test
// IsRow first.
const KSignalsList::Row& KSignalsList::R(int row) const { return rows_.at(row); }

// Returns the live list and not a copy, so erasing or inserting in it reorders the tree itself.
std::vector<int>& KSignalsList::SiblingsOf(int row) {
    const int p = R(row).parent;
    return p > 0 ? R(p).children : top_level_;
}

// An unknown parent puts the row at the top level, and an unknown or zero "after" puts it last
// among its siblings. Handles count upward and DeleteAllRows does not reset them, so an old handle
// does not come to mean a new row.
int KSignalsList::InsertRow(int parent, int after) {
    if (parent > 0 && !IsRow(parent)) parent = -1;
    const int h = next_++;
    Row r;
    r.parent = parent > 0 ? parent : -1;
    // Keeps the order of creation, which Sort returns to when it gets no compare function. A row
    // inserted in the middle still counts as the newest there.
    r.seq = seq_++;
    r.color = text_;
    r.cells.resize(columns_.size());
    rows_.emplace(h, std::move(r));
    std::vector<int>& list = parent > 0 ? R(parent).children : top_level_;
    auto it = after > 0 ? std::find(list.begin(), list.end(), after) : list.end();
    // insert() places before the iterator, so step past the found sibling; when none was found,
    // end() already appends.
    if (it != list.end()) ++it;
    list.insert(it, h);
    Changed(true);
    return h;
}

void KSignalsList::DeleteRow(int row) {
    if (!IsRow(row)) return;
    // Iterates over a copy, because each recursive call erases its row from this row's own child
    // list.
    const std::vector<int> children = R(row).children;
    for (int c : children) DeleteRow(c);
    // The row must leave its sibling list while it is still in the map, as SiblingsOf reads its
    // parent.
    std::vector<int>& list = SiblingsOf(row);
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    if (editRow_ == row) EndEdit();
    rows_.erase(row);
    // Handle 0 stands for no row, so focus and shift anchor do not keep pointing at the erased
    // one.
    if (focused_ == row) focused_ = 0;
    if (anchor_ == row) anchor_ = 0;
    Changed(true);
}

void KSignalsList::DeleteAllRows() {
    EndEdit();
    rows_.clear();
    top_level_.clear();
    focused_ = anchor_ = 0;
    top_ = 0;
    Changed(true);
}

void KSignalsList::SetRow(int row, int height, int data, uint32_t color) {
    Row& r = R(row);
    const bool taller = r.height != std::max(height, 1);
    // Heights are at least 1, so the values in tops_ strictly rise, which the binary searches over
    // them count on. Any difference in height, up or down, calls for a rebuild.
    r.height = std::max(height, 1), r.data = data, r.color = color;
    Changed(taller);
}

void KSignalsList::SetRowColor(int row, uint32_t color) {
    R(row).color = color;
    Changed();
}
void KSignalsList::SetRowHeight(int row, int height) {
    R(row).height = std::max(height, 1);
    Changed(true);
}
// These getters accept handles of deleted rows and answer with a neutral value instead of
// throwing.
int KSignalsList::RowData(int row) const { return IsRow(row) ? R(row).data : -1; }
int KSignalsList::RowHeight(int row) const { return IsRow(row) ? R(row).height : 0; }
uint32_t KSignalsList::RowColor(int row) const { return IsRow(row) ? R(row).color : 0; }
uint32_t KSignalsList::RowState(int row) const { return IsRow(row) ? R(row).state : 0; }
int KSignalsList::RowParent(int row) const { return IsRow(row) ? R(row).parent : -1; }
const std::vector<int>& KSignalsList::RowChildren(int row) const {
    // A static empty list gives the returned reference something lasting to refer to.
    static const std::vector<int> none;
    return IsRow(row) ? R(row).children : none;
}

void KSignalsList::SetCell(int row, int column, const std::string& text, int image) {
    Cell& c = R(row).cells[size_t(column)];
    c.text = text, c.callback = false;
    // An image of -2 leaves the present image alone; other negative values mean no image, since
    // DrawRow draws only from 0 up.
    if (image != -2) c.image = image;
    Changed();
}
// From here on the text is asked of the listener at each read, until SetCell stores a fixed text
// again.
void KSignalsList::SetCellCallback(int row, int column) {
    Cell& c = R(row).cells[size_t(column)];
    c.text.clear(), c.callback = true;
    Changed();
}
void KSignalsList::SetCellImage(int row, int column, int image) {
    R(row).cells[size_t(column)].image = image;
    Changed();
}
int KSignalsList::CellImage(int row, int column) const { return R(row).cells[size_t(column)].image; }

std::string KSignalsList::CellText(int row, int column) const {
    if (!IsRow(row) || column < 0 || column >= int(columns_.size())) return {};
    const Cell& c = R(row).cells[size_t(column)];
    if (c.callback && listener_) return listener_->CellText(row, column);
    return c.text;
}

void KSignalsList::SetRowBold(int row, bool bold) {
    if (!IsRow(row)) return;
    R(row).bold = bold;
    Changed();
}
bool KSignalsList::IsRowBold(int row) const { return IsRow(row) && R(row).bold; }

// Fills the caches from a const method, and does nothing unless a structural change set dirty_.
// tops_ gets one entry more than shown_: rows of height 20, 30 and 20 give 0, 20, 50, 70, where
// the last is the total height.
void KSignalsList::Rebuild() const {
    if (!dirty_) return;
    dirty_ = false;
    ++version_;
    shown_.clear();
    shownIndex_.clear();
    tops_.assign(1, 0);
    std::function<void(const std::vector<int>&)> walk = [&](const std::vector<int>& list) {
        for (int h : list) {
            shownIndex_[h] = int(shown_.size());
            shown_.push_back(h);
            const Row& r = R(h);
            tops_.push_back(tops_.back() + r.height);
            // Rows under a collapsed one get no entry in shownIndex_, and that absence is how
            // other methods recognise a hidden row.
            if (r.expanded) walk(r.children);
        }
    };
    walk(top_level_);
    // The top row stays a shown one.
    auto* self = const_cast<KSignalsList*>(this);
    // With no rows this gives 0, and as tops_ starts out with one 0, reading tops_ at top_ stays
    // valid even for an empty list.
    self->top_ = std::clamp(top_, 0, std::max(int(shown_.size()) - 1, 0));
}

// The dirty flag is set even while redraw is off; only the repaint is held back, and
// SetRedraw(true) makes up for it with one full invalidation.
void KSignalsList::Changed(bool structure) {
    if (structure) dirty_ = true;
    if (redraw_ && GetSafeHwnd()) Invalidate(false);
}

int KSignalsList::Height() const { return GetSafeHwnd() ? GetClientRect().Height() : 0; }

// Walks the whole tree in display order, with the collapsed branches included, unlike ShownRows.
std::vector<int> KSignalsList::AllRows() const {
    std::vector<int> out;
    out.reserve(rows_.size());
    std::function<void(const std::vector<int>&)> walk = [&](const std::vector<int>& list) {
        for (int h : list) {
            out.push_back(h);
            walk(R(h).children);
        }
    };
    walk(top_level_);
    return out;
}

const std::vector<int>& KSignalsList::ShownRows() const {
    Rebuild();
    return shown_;
}

// Returns 0 for the last shown row as well as for a hidden or unknown one.
int KSignalsList::NextShownRow(int row) const {
    Rebuild();
    auto it = shownIndex_.find(row);
    if (it == shownIndex_.end() || it->second + 1 >= int(shown_.size())) return 0;
    return shown_[size_t(it->second + 1)];
}

// Returns false, without calling the listener, if the row is unknown, has no children or is
// already in the wanted state. OnExpanding comes before the flag changes and OnExpanded after it.
bool KSignalsList::Expand(int row, bool expand) {
    if (!IsRow(row) || R(row).children.empty() || R(row).expanded == expand) return false;
    if (listener_) listener_->OnExpanding(row);
    R(row).expanded = expand;
    dirty_ = true;
    if (!expand) {
        // Rows inside lose the selection they can no longer show.
        std::function<void(int)> drop = [&](int h) {
            for (int c : R(h).children) {
                R(c).state &= ~(kStateSelected | kStateSelectedLook);
                // The focus moves up to the row being collapsed, so the keyboard goes on from a
                // row that can be seen.
                if (focused_ == c) focused_ = row;
                drop(c);
            }
        };
        drop(row);
    }
    Changed(true);
    if (listener_) listener_->OnExpanded(row);
    return true;
}

bool KSignalsList::IsExpanded(int row) const { return IsRow(row) && R(row).expanded; }

// ---- selection ----

void KSignalsList::SelectRow(int row, bool select) {
    // The two state bits change together. Selection methods do not tell the listener; the input
    // code sends OnSelectionChanged once its whole change is done.
    if (!IsRow(row)) return;
    uint32_t& s = R(row).state;
    const uint32_t before = s;
    if (select)
        s |= kStateSelected | kStateSelectedLook;
    else
        s &= ~(kStateSelected | kStateSelectedLook);
    if (s != before) Changed();
}

void KSignalsList::ClearSelection() {
    bool any = false;
    for (auto& [h, r] : rows_)
        if (r.state & kStateSelected) {
            r.state &= ~(kStateSelected | kStateSelectedLook);
            any = true;
        }
    if (any) Changed();
}

std::vector<int> KSignalsList::SelectedRows() const {
    std::vector<int> out;
    // Going through AllRows gives the handles in display order, not in the order they were
    // selected.
    for (int h : AllRows())
        if (R(h).state & kStateSelected) out.push_back(h);
    return out;
}

void KSignalsList::SetFocusedRow(int row) {
    focused_ = IsRow(row) ? row : 0;
    Changed();
}

// ---- scrolling ----

int KSignalsList::TopRow() const {
    const auto& s = ShownRows();
    return top_ < int(s.size()) ? s[size_t(top_)] : 0;
}

int KSignalsList::LastVisibleIndex() const {
    const auto& s = ShownRows();
    if (s.empty()) return -1;
    // The last row whose top lies above the window's bottom.
    const int64_t bottom = tops_[size_t(top_)] + Height();
    // A partly visible row counts. With tops 0, 20, 50, 70 and top_ 0, a height of 60 gives index
    // 2, but a height of 50 gives 1, since a row starting right at the bottom edge is not seen.
    const int i = int(std::lower_bound(tops_.begin(), tops_.end() - 1, bottom) - tops_.begin()) - 1;
    return std::clamp(i, top_, int(s.size()) - 1);
}

int KSignalsList::LastVisibleRow() const {
    const int i = LastVisibleIndex();
    return i < 0 ? 0 : shown_[size_t(i)];
}

int KSignalsList::PageRows() const {
    Rebuild();
    // Rows from the top that fit whole.
    const int64_t bottom = tops_[size_t(top_)] + Height();
    // With tops 0, 20, 50, 70 and a height of 60, the first value above 60 is at index 3, so two
    // rows fit whole.
    const int end = int(std::upper_bound(tops_.begin(), tops_.end(), bottom) - tops_.begin()) - 1;
    // At least 1, so that paging still moves when one row is taller than the window.
    return std::max(end - top_, 1);
}

// Tells whether the top row would change; with doScroll false it only answers and moves nothing.
bool KSignalsList::Scroll(int code, int position, bool doScroll) {
    const int count = int(ShownRows().size());
    const int page = PageRows();
    // The last top that still fills the window.
    int most = 0;
    if (count > 0) {
        const int64_t need = tops_.back() - Height();
        // Looks for the first top from which the rest fits. A total of 70 in a height of 30 needs
        // an offset of 40, and the first value not below it is 50, at index 2.
        most = need <= 0 ? 0 : int(std::lower_bound(tops_.begin(), tops_.end(), need) - tops_.begin());
        // With a window height of 0 the search ends one past the last row, hence the cap.
        most = std::min(most, count - 1);
    }
    int next = top_;
    switch (code) {
    case pw::SB_LINEUP: next = top_ - 1; break;
    case pw::SB_LINEDOWN: next = top_ + 1; break;
    case pw::SB_PAGEUP: next = top_ - page; break;
    case pw::SB_PAGEDOWN: next = top_ + page; break;
    case pw::SB_THUMBTRACK:
    case pw::SB_THUMBPOSITION: next = position; break;
    case pw::SB_TOP: next = 0; break;
    case pw::SB_BOTTOM: next = most; break;
    default: return false;
    }
    next = std::clamp(next, 0, most);
    if (next == top_) return false;
    if (!doScroll) return true;
    // The distance the content moves in pixels: negative when scrolling down, positive when
    // scrolling up. It must be taken before top_ changes.
    const int dy = int(tops_[size_t(top_)] - tops_[size_t(next)]);
    top_ = next;
    if (GetSafeHwnd()) Invalidate(false);
    if (listener_) listener_->OnScrolled(dy);
    return true;
}

void KSignalsList::EnsureVisible(int row) {
    // Rows inside collapsed rows come into view with their parents opened.
    for (int p = RowParent(row); p > 0; p = RowParent(p))
        if (!R(p).expanded) Expand(p, true);
    // Expanding parents may have marked the order dirty, and shownIndex_ is read directly below.
    Rebuild();
    auto it = shownIndex_.find(row);
    if (it == shownIndex_.end()) return;
    const int i = it->second;
    // A row above the top becomes the top row; one below is brought in with the least movement.
    if (i < top_) {
        Scroll(pw::SB_THUMBTRACK, i, true);
        return;
    }
    const int64_t bottom = tops_[size_t(i) + 1];
    if (bottom - tops_[size_t(top_)] <= Height()) return;
    // The smallest top that shows the row's bottom.
    const int top = int(std::lower_bound(tops_.begin(), tops_.end(), bottom - Height()) - tops_.begin());
    // For a row taller than the window the search would pass the row itself, so its own index is
    // the limit and its upper part shows. With tops 0, 20, 50, 70, 100 and a height of 60, showing
    // row 3 needs offset 40 and makes row 2 the top.
    Scroll(pw::SB_THUMBTRACK, std::min(top, i), true);
}

// Succeeds for shown rows that are scrolled out of view too; their rectangle then lies above or
// below the window. Only hidden or unknown rows fail.
bool KSignalsList::RowRect(int row, Rect& out) const {
    Rebuild();
    auto it = shownIndex_.find(row);
    if (it == shownIndex_.end()) return false;
    const int64_t y = tops_[size_t(it->second)] - tops_[size_t(top_)];
    const int width = GetSafeHwnd() ? GetClientRect().Width() : 0;
    // Clamping to half the int range leaves room to add the row height without overflow.
    const int top = int(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
    out = Rect(0, top, width, top + R(row).height);
    return true;
}

int KSignalsList::RowFromPoint(Point p) const {
    const auto& s = ShownRows();
    if (p.y < 0 || s.empty()) return 0;
    const int64_t y = tops_[size_t(top_)] + p.y;
    // With tops 0, 20, 50, 70, top_ 1 and p.y 35, y is 55 and the row is index 2. A point below
    // the last row gives an index equal to the row count and so returns 0.
    const int i = int(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin()) - 1;
    return i >= 0 && i < int(s.size()) ? s[size_t(i)] : 0;
}

// Hidden columns take up no width, and asking for one gives -1.
int KSignalsList::ColumnX(int column) const {
    int x = 0;
    for (int c = 0; c < int(columns_.size()); ++c) {
        if (!columns_[size_t(c)].visible) continue;
        if (c == column) return x;
        x += columns_[size_t(c)].width;
    }
    return -1;
}

int KSignalsList::ColumnFromPoint(Point p) const {
    int x = 0;
    for (int c = 0; c < int(columns_.size()); ++c) {
        if (!columns_[size_t(c)].visible) continue;
        if (p.x >= x && p.x < x + columns_[size_t(c)].width) return c;
        x += columns_[size_t(c)].width;
    }
    return -1;
}

// ---- sorting ----

void KSignalsList::Sort(const Compare& compare) {
    // Sorts each sibling list on its own, so children stay under their parent. The sort is stable:
    // rows that compare equal keep their present order, and an earlier sort still shows within
    // ties.
    std::function<void(std::vector<int>&)> sortList = [&](std::vector<int>& list) {
        if (compare)
            std::stable_sort(list.begin(), list.end(),
                             [&](int a, int b) { return compare(a, R(a).data, b, R(b).data) < 0; });
        else
            std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return R(a).seq < R(b).seq; });
        for (int h : list) sortList(R(h).children);
    };
    sortList(top_level_);
    Changed(true);
}

// ---- appearance ----

void KSignalsList::SetColors(uint32_t text, uint32_t background, uint32_t separator) {
    text_ = text, background_ = background, separator_ = separator;
    Changed();
}

void KSignalsList::SetActiveLook(bool active) {
    if (active_ == active) return;
    active_ = active;
    Changed();
}

void KSignalsList::SetRedraw(bool redraw) {
    redraw_ = redraw;
    // One full repaint covers the changes made while redraw was off.
    if (redraw && GetSafeHwnd()) Invalidate(false);
}

void KSignalsList::DrawImage(pd::DC& dc, int image, int x, int y) {
    // Port kinds as small marks: in, out, inout, buffer, linkage, internal.
    static const uint32_t kColors[8] = {0x808080, 0x008000, 0x0000C0, 0x800080, 0x008080, 0x004080, 0x808000, 0};
    if (image < 0) return;
    const uint32_t c = kColors[image % 8];
    // The second, smaller fill in the background colour leaves a frame two pixels wide.
    dc.FillSolidRect(Rect(x + 2, y + 3, x + kImageSize - 2, y + kImageSize - 2), c);
    dc.FillSolidRect(Rect(x + 4, y + 5, x + kImageSize - 4, y + kImageSize - 4), background_);
}

void KSignalsList::DrawRow(pd::DC& dc, int row, const Rect& r) {
    const Row& w = R(row);
    const bool selected = (w.state & kStateSelected) != 0;
    // Without the active look a selection is filled with the button face colour and keeps the
    // row's own text colour.
    const uint32_t highlight = active_ ? pw::GetSysColor(pw::COLOR_HIGHLIGHT) : pw::GetSysColor(pw::COLOR_BTNFACE);
    dc.FillSolidRect(r, selected ? highlight : background_);
    dc.SelectFont(ListFont(GetDesktop().Dpi(), w.bold));
    dc.SetBkMode(pd::TRANSPARENT);
    dc.SetTextColor(selected && active_ ? pw::GetSysColor(pw::COLOR_HIGHLIGHTTEXT) : w.color);
    int x = 0;
    for (int c = 0; c < int(columns_.size()); ++c) {
        const ColumnInfo& col = columns_[size_t(c)];
        if (!col.visible) continue;
        Rect cell(x + kMargin, r.top, x + col.width - kMargin, r.bottom);
        if (c == 1) {
            int depth = 0;
            for (int p = w.parent; p > 0; p = R(p).parent) ++depth;
            cell.left += depth * kIndent;
            if (!w.children.empty()) {
                // The expander: a box with a minus (open) or a plus (closed).
                const int bx = cell.left, by = r.top + (r.Height() - 9) / 2;
                dc.FillSolidRect(Rect(bx, by, bx + 9, by + 9), 0x808080);
                dc.FillSolidRect(Rect(bx + 1, by + 1, bx + 8, by + 8), 0xFFFFFF);
                dc.FillSolidRect(Rect(bx + 2, by + 4, bx + 7, by + 5), 0);
                if (!w.expanded) dc.FillSolidRect(Rect(bx + 4, by + 2, bx + 5, by + 7), 0);
            }
            // Rows without children are indented as well, so names at the same depth line up
            // whether or not there is an expander.
            cell.left += kIndent;
        }
        if (col.imageMode != 0 && w.cells[size_t(c)].image >= 0) {
            DrawImage(dc, w.cells[size_t(c)].image, cell.left, r.top + (r.Height() - kImageSize) / 2);
            cell.left += kImageSize + 2;
        }
        // In a narrow column the margins, indent and image may use up the width; the text is then
        // left out.
        if (cell.right > cell.left) {
            const int align = col.format & 3;
            const uint32_t fmt = pd::DT_SINGLELINE | pd::DT_VCENTER | pd::DT_NOPREFIX | pd::DT_END_ELLIPSIS |
                                 (align == 1 ? pd::DT_RIGHT : align == 2 ? pd::DT_CENTER : pd::DT_LEFT);
            std::string text = CellText(row, c);
            dc.DrawText(text, &cell, fmt);
        }
        x += col.width;
        // The separator takes the last pixel column inside the cell, so column widths add up
        // without extra space for lines.
        dc.FillSolidRect(Rect(x - 1, r.top, x, r.bottom), separator_);
    }
    dc.FillSolidRect(Rect(0, r.bottom - 1, std::max(x, r.right), r.bottom), separator_);
    if (row == focused_ && active_) dc.DrawFocusRect(Rect(0, r.top, std::max(x, 1), r.bottom - 1));
}

void KSignalsList::Draw(pd::DC& dc, const Rect& clip) {
    const Rect client = GetClientRect();
    const auto& s = ShownRows();
    int y = 0;
    for (size_t i = size_t(top_); i < s.size() && y < client.bottom && y >= 0; ++i) {
        const Rect r(0, y, client.right, y + R(s[i]).height);
        // Rows outside the clip are not drawn, but y still has to advance by their height.
        if (r.bottom > clip.top && r.top < clip.bottom) DrawRow(dc, s[i], r);
        y = r.bottom;
    }
    // Fills what lies below the last row, as nothing else clears it: WM_ERASEBKGND is answered
    // without erasing.
    if (y < client.bottom) dc.FillSolidRect(Rect(0, y, client.right, client.bottom), background_);
}

// ---- in-place editing ----

bool KSignalsList::OpenEditor(int row, int column, const std::string& text) {
    Rect r;
    // Needs a window, a row in the shown order and a visible column, because the editor is placed
    // over the cell's rectangle.
    if (!GetSafeHwnd() || !RowRect(row, r) || column < 0 || column >= ColumnCount() || !IsColumnVisible(column))
        return false;
    editor_.reset();
    const int x = ColumnX(column);
    // Held in a local until Create succeeds, so a failure leaves editor_ empty.
    auto e = std::make_unique<CellEdit>(GetSafeHwnd());
    if (!e->Create(pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER,
                   Rect(x, r.top, x + GetColumnWidth(column), r.bottom), GetSafeHwnd(), 1))
        return false;
    e->SetWindowText(text);
    e->SetSel(0, int(text.size()));
    editor_ = std::move(e);
    editRow_ = row, editColumn_ = column;
    // Clears the mark of an earlier cancelled edit, which FinishEdit would otherwise leave set.
    cancelled_ = false;
    editor_->SetFocus();
    return true;
}

// Closes the editor window but leaves editRow_ and editColumn_ as they are.
void KSignalsList::EndEdit() {
    if (editor_) {
        // Moved out first, so a call that comes back here while the window is being destroyed
        // finds no editor.
        std::unique_ptr<pw::Edit> gone = std::move(editor_);
        // Asked before the window is destroyed. The list takes the focus back only from its own
        // editor, not from another window the user went to.
        const bool hadFocus = GetSafeHwnd() && GetDesktop().GetFocus() == gone->GetSafeHwnd();
        gone->DestroyWindow();
        if (hadFocus) SetFocus();
    }
    Invalidate(false);
}

bool KSignalsList::BeginEdit(int row, int column) {
    if (!IsRow(row) || !listener_) return false;
    // Set before the listener is asked, so the cell being edited is known during OnBeginEdit. If
    // the listener refuses, all of it is undone again.
    editRow_ = row, editColumn_ = column;
    if (!listener_->OnBeginEdit(column, row)) {
        EndEdit();
        editRow_ = 0, editColumn_ = -1;
        return false;
    }
    return true;
}

void KSignalsList::FinishEdit(bool cancel) {
    // No edit is open. This also drops a late kFinishEdit, such as the one posted when a closing
    // editor loses the focus.
    if (editRow_ == 0) return;
    // Must come before OnEndEdit, so the flag is already set when the listener is called.
    if (cancel) cancelled_ = true;
    const int row = editRow_, column = editColumn_;
    if (listener_) listener_->OnEndEdit(column, row);
    // The listener may have begun another edit (a reopened cell).
    if (editRow_ == row && editColumn_ == column && !type.attached) {
        EndEdit();
        editRow_ = 0, editColumn_ = -1;
    }
}

// Creates no window; it only marks the type editor as working, which changes how FinishEdit and
// focus losses are handled.
bool KSignalsList::AttachTypeEditor() {
    if (!GetSafeHwnd()) return false;
    type.attached = true;
    return true;
}

// Picks the first choice that begins with the text, ignoring ASCII case: "BIT_V" finds
// "bit_vector", and an empty text matches the first entry. Without a match the text is appended
// and selected if add is set; otherwise the selection stays as it was.
void KSignalsList::SelectChoice(int column, const std::string& text, bool add) {
    std::vector<std::string>& list = ColumnChoices(column);
    const std::string lower = plat::ToLowerAscii(text);
    for (size_t i = 0; i < list.size(); ++i)
        if (plat::ToLowerAscii(list[i]).rfind(lower, 0) == 0) {
            type.selection = int(i);
            return;
        }
    if (!add) return;
    list.push_back(text);
    type.selection = int(list.size()) - 1;
}

void KSignalsList::PickType(const std::string& text) {
    if (editRow_ == 0 || !type.attached) return;
    // Copied, because the listener calls below can change the current cell and the reopening needs
    // the original one.
    const int row = editRow_, column = editColumn_;
    type.text = text;
    // These three types need a range, so they go through the dialog before the edit ends; other
    // texts finish at once.
    const bool vector = text == "std_logic_vector" || text == "std_ulogic_vector" || text == "bit_vector";
    if (vector && rangeDialog) {
        type.rangeOpen = true;
        // The dialog's end-of-edit notice while it is open only detaches the editor.
        if (listener_) listener_->OnEndEdit(column, row);
        // The dialog works on copies, so a refused range leaves the stored one alone.
        int left = type.left, right = type.right;
        const bool ok = rangeDialog(left, right);
        type.rangeOpen = false;
        if (!ok) {
            EndEdit();
            editRow_ = 0, editColumn_ = -1;
            return;
        }
        type.left = left, type.right = right;
        // True only while the cell is reopened, so OnBeginEdit can tell this from a first opening.
        type.rangeAccepted = true;
        const bool reopened = BeginEdit(row, column);
        type.rangeAccepted = false;
        // BeginEdit has already closed the editor and reset the cell by the time it returns false.
        if (!reopened) return;
    }
    FinishEdit(false);
}

// ---- input ----

void KSignalsList::OnMouse(uint32_t msg, uint32_t keys, Point p) {
    const int row = RowFromPoint(p);
    const int column = ColumnFromPoint(p);
    switch (msg) {
    case pw::WM_LBUTTONDOWN: {
        SetFocus();
        // A click below the rows reports row 0 and leaves the selection alone.
        if (!row) {
            if (listener_) listener_->OnClick(0, column);
            return;
        }
        // The expander box of a row with children.
        if (column == 1 && !R(row).children.empty()) {
            int depth = 0;
            for (int q = R(row).parent; q > 0; q = R(q).parent) ++depth;
            // Repeats the position DrawRow uses for the box. With column 1 at x 20 and depth 1 the
            // hit area runs from 35 to 46, a little wider than the box, and a click there does not
            // select.
            const int bx = ColumnX(1) + kMargin + depth * kIndent;
            if (p.x >= bx && p.x < bx + kIndent) {
                Expand(row, !R(row).expanded);
                return;
            }
        }
        if (keys & pw::MK_CONTROL) {
            SelectRow(row, !(R(row).state & kStateSelected));
        } else if ((keys & pw::MK_SHIFT) && anchor_) {
            ClearSelection();
            // shownIndex_ and shown_ are read directly below, so they must be current.
            Rebuild();
            // If the anchor is hidden in a collapsed branch, the range starts at the first shown
            // row.
            int a = shownIndex_.count(anchor_) ? shownIndex_[anchor_] : 0, b = shownIndex_[row];
            if (a > b) std::swap(a, b);
            for (int i = a; i <= b; ++i) SelectRow(shown_[size_t(i)], true);
        } else if (!(R(row).state & kStateSelected)) {
            // A plain press on a row that is already selected skips this, so several selected rows
            // survive the start of a drag; the button release reduces them to one.
            ClearSelection();
            SelectRow(row, true);
        }
        // Shift keeps the anchor, so the next shift click extends from the same row.
        if (!(keys & pw::MK_SHIFT)) anchor_ = row;
        focused_ = row;
        if (listener_) listener_->OnSelectionChanged();
        move_ = Move{row, p, false};
        // The capture keeps mouse moves coming after the pointer leaves the window, which the
        // drag-out test relies on.
        SetCapture();
        return;
    }
    case pw::WM_MOUSEMOVE:
        if (move_.row && (p.x < 0 || p.x >= GetClientRect().right)) {
            // Out of the side: no move inside the grid but a drag to other windows.
            const int dragged = move_.row;
            move_ = Move{};
            if (GetDesktop().GetCapture() == GetSafeHwnd()) GetDesktop().ReleaseCapture();
            if (listener_) listener_->OnBeginDrag(dragged);
            return;
        }
        // Moves of up to 4 pixels still count as a click: pressed at y 100, the move begins at
        // 105.
        if (move_.row && !move_.moving && std::abs(p.y - move_.press.y) > 4) {
            move_.moving = listener_ ? listener_->OnBeginMove(move_.row) : true;
            // A refused move forgets the row, so the button release then does nothing, not even a
            // click.
            if (!move_.moving) move_.row = 0;
        }
        return;
    case pw::WM_LBUTTONUP: {
        // Taken as a copy, because releasing the capture can bring WM_CAPTURECHANGED, which clears
        // move_.
        const Move m = move_;
        move_ = Move{};
        if (GetDesktop().GetCapture() == GetSafeHwnd()) GetDesktop().ReleaseCapture();
        // Rows move only among their siblings; a drop on another branch or on empty space changes
        // nothing.
        if (m.moving && row && row != m.row && RowParent(row) == RowParent(m.row)) {
            if (listener_ && !listener_->OnMoveStep(m.row)) return;
            std::vector<int>& list = SiblingsOf(m.row);
            // Dragging down lands after the target and dragging up lands before it. In A B C, A
            // dropped on C gives B C A, and C dropped on A gives C A B.
            const bool down = p.y > m.press.y;
            list.erase(std::find(list.begin(), list.end(), m.row));
            // Searched only after the erase, which would have invalidated an earlier iterator.
            auto at = std::find(list.begin(), list.end(), row);
            if (down) ++at;
            list.insert(at, m.row);
            Changed(true);
            if (listener_) listener_->OnEndMove(m.row);
        } else if (m.row && !m.moving) {
            // A click on a row among several selected ones selects it alone.
            if (!(keys & (pw::MK_CONTROL | pw::MK_SHIFT)) && SelectedRows().size() > 1) {
                ClearSelection();
                SelectRow(m.row, true);
                if (listener_) listener_->OnSelectionChanged();
            }
            if (listener_) listener_->OnClick(m.row, column);
        }
        return;
    }
    case pw::WM_LBUTTONDBLCLK:
        if (listener_) listener_->OnDoubleClick(row, column);
        // The listener hears of the double click first; then only columns with the kEditable
        // format go into editing.
        if (row && column >= 0 && (columns_[size_t(column)].format & kEditable)) BeginEdit(row, column);
        return;
    case pw::WM_RBUTTONDOWN: {
        SetFocus();
        Point screen = p;
        // The listener gets the point in screen coordinates.
        ClientToScreen(&screen);
        if (listener_) listener_->OnRightClick(row, screen);
        return;
    }
    default: return;
    }
}

pw::LRESULT KSignalsList::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        Draw(dc.dc(), dc.PaintRect());
        return 0;
    }
    // Claims the background is erased, as Draw covers the whole client area itself; erasing first
    // would only flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN:
    case pw::WM_MOUSEMOVE: OnMouse(msg, uint32_t(wp), pw::PointFromLParam(lp)); return 0;
    // Losing the capture for whatever reason abandons a press or move in progress.
    case pw::WM_CAPTURECHANGED: move_ = Move{}; return 0;
    case pw::WM_MOUSEWHEEL: {
        // The high word is signed; without the cast a turn towards the user would read as a large
        // positive number.
        const int delta = int16_t(pw::HIWORD(uint64_t(wp)));
        // Three lines for each step of 120: a delta of -240 scrolls six lines down.
        for (int n = std::abs(delta) / 120 * 3; n > 0; --n) Scroll(delta > 0 ? pw::SB_LINEUP : pw::SB_LINEDOWN, 0, true);
        return 0;
    }
    case pw::WM_KEYDOWN: {
        const auto& s = ShownRows();
        Rebuild();
        // With no shown focused row this is -1, so both Up and Down begin at the first row.
        int i = focused_ && shownIndex_.count(focused_) ? shownIndex_[focused_] : -1;
        if ((wp == pw::VK_UP || wp == pw::VK_DOWN) && !s.empty()) {
            i = std::clamp(wp == pw::VK_UP ? i - 1 : i + 1, 0, int(s.size()) - 1);
            // The anchor follows the focus, so a later shift click extends from the row reached by
            // keyboard.
            focused_ = anchor_ = s[size_t(i)];
            ClearSelection();
            SelectRow(focused_, true);
            EnsureVisible(focused_);
            if (listener_) listener_->OnSelectionChanged();
            return 0;
        }
        if ((wp == pw::VK_LEFT || wp == pw::VK_RIGHT) && focused_) {
            // Right opens and Left closes; Expand ignores the call when there is nothing to
            // change.
            Expand(focused_, wp == pw::VK_RIGHT);
            return 0;
        }
        if (wp == 0x71 && focused_) {  // F2
            BeginEdit(focused_, 1);
            return 0;
        }
        if (listener_) listener_->OnKey(uint32_t(wp));
        return 0;
    }
    case pw::WM_SETFOCUS:
        if (listener_) listener_->OnFocus(true);
        return 0;
    case pw::WM_KILLFOCUS:
        if (listener_) listener_->OnFocus(false);
        return 0;
    case kFinishEdit:
        // A focus change while the type editor works belongs to it.
        if (lp == 1 && type.attached) return 0;
        FinishEdit(wp != 0);
        return 0;
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad::grid
