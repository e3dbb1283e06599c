// The grid view's structure: children, layout, initial update, document
// updates, the header, scrolling, the value column, sorting and drawing.
#include "tracepad/grid/gridview.h"

#include <algorithm>
#include <cmath>

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "tracepad/panes/gridmodes.h"
#include "tracepad/panes/svmodes.h"
#include "tracepad/panes/wavepainter.h"
#include "tracepad/queries.h"

namespace tpad::grid {

namespace pd = plat::draw;
namespace pw = plat::win;

namespace {

constexpr uint32_t kHighlightTimer = 1;
// Reach in pixels on both sides of a column's right edge within which HeaderHit counts the mouse
// as being on the divider.
constexpr int kDividerSlop = 3;

// Seven points turned into pixels, then negated because a negative font height asks for character
// height rather than cell height. At 96 dpi 7 * 96 / 72 is 9, so the height is -9. LayoutChildren
// measures the ruler with this same font, so changing it also changes the header's height.
pd::Font RulerFont(int dpi) {
    pd::Font f;
    f.faceName = "Small Fonts";
    f.height = -(7 * dpi / 72);
    f.weight = 400;
    return f;
}

// The height stays at 13 pixels whatever the dpi; the face alone changes, away from 96 dpi.
pd::Font HeaderFont(int dpi) {
    pd::Font f;
    f.faceName = dpi == 96 ? "MS Sans Serif" : "Small Fonts";
    f.height = 13;
    f.weight = 400;
    f.pitchAndFamily = 2;
    return f;
}

}  // namespace

// One counter for the whole process, created on first use and shared by all views. It is handed
// out by reference so that a caller can advance it.
int& KView::DefaultNameCounter() {
    static int counter = 0;
    return counter;
}

// No window is made here: CreateView does that, and OnInitialUpdate fills the rows. The columns
// start from the kColumns table, and LoadSettings later replaces width, alignment and visibility.
// The navigator asks for the end time through a lambda that captures this, so the view must stay
// at its address while nav_ is in use.
KView::KView(KDoc& doc, settings::IConfig& config, KViewServices services)
    : doc_(doc), config_(config), services_(std::move(services)), nav_([this] { return doc_.GetEndTime(); }),
      grid_(this) {
    caret_.anchor = -1;
    for (int c = 0; c < kColumnCount; ++c) {
        ColumnState& s = columns_[c];
        s.headerFormat = kColumns[c].headerFormat;
        s.gridFormat = c == kColName ? 0x10000 : 0;
        s.imageMode = kColumns[c].imageMode;
        s.width = kColumns[c].defaultWidth;
        s.visible = kColumns[c].defaultVisible;
    }
    // Taken from the member, because the services parameter has already been moved from in the
    // initialiser list.
    grid_.rangeDialog = services_.rangeDialog;
}

// The grid's drop modes: the one that pastes dropped signals, and the null
// mode that is current again after a drop.
struct KView::GridDrop {
    explicit GridDrop(KView& view) : modes(&view.grid_) {
        owned.push_back(std::make_unique<KDragSignalToKViewMode>(&view.grid_, view.doc_,
                                                                 [&view](int hint) { view.Synchronize(hint); }));
        owned.push_back(std::make_unique<KNullMode>(&view.grid_));
        // Each pass makes its mode the default and the current one, so the last in the list wins.
        // The null mode must therefore stay last in owned for the grid to start idle.
        for (auto& mode : owned) {
            modes.Register(mode.get());
            modes.SetDefault(mode.get());
            modes.SwitchTo(mode.get());
        }
        target = std::make_unique<KModeDropTarget<Point>>(&view.grid_, modes, [](Point p) { return p; });
        target->Register();
    }
    // The target goes first because it was built on modes. Members are destroyed in reverse order,
    // so owned would be freed before modes; Clear makes the manager let go of its raw pointers
    // while the modes they point to still exist.
    ~GridDrop() {
        target.reset();
        modes.Clear();
    }
    IModeManager<Point> modes;
    std::vector<std::unique_ptr<KTimersMode>> owned;
    std::unique_ptr<KModeDropTarget<Point>> target;
};

// Settings are written back only if OnInitialUpdate got as far as loading them; otherwise the
// table defaults from the constructor would overwrite the stored values. The drop modes hold a
// pointer to grid_ and a callback into this view, so they go before any member is destroyed.
KView::~KView() {
    if (initialised_) SaveSettings();
    gridDrop_.reset();
    if (scrollTip_.GetSafeHwnd()) scrollTip_.DestroyWindow();
    pane_.reset();
    timers_.reset();
}

// The window class is registered by the first view and found again by later ones. Without a parent
// the view becomes a popup. The children are created after Create has succeeded, since they need
// this window's handle, and on failure none exist.
bool KView::CreateView(pw::HWND parent, const Rect& rect, uint32_t id) {
    pw::Desktop& d = pw::TheDesktop();
    if (!d.FindClass(kClassName)) {
        pw::WndClass cls;
        cls.name = kClassName;
        // Windows sends double-click messages only to classes with this style. The header's best
        // fit and the quick second press on buttons and bars in WindowProc depend on it.
        cls.style = pw::CS_DBLCLKS;
        d.RegisterClass(cls);
    }
    const uint32_t style = (parent ? pw::WS_CHILD : pw::WS_POPUP) | pw::WS_VISIBLE | pw::WS_CLIPCHILDREN;
    if (!Create(kClassName, "", style, rect, parent, id)) return false;
    CreateChildren();
    return true;
}

// Builds the grid, then one host of callbacks that both panes receive, so they share the navigator
// and the cursors and stay on the same time range. The windows start one pixel in size, and the
// LayoutChildren call at the end gives them their places. The callbacks capture this, so the panes
// must not outlive the view.
void KView::CreateChildren() {
    grid_.CreateList(GetSafeHwnd(), Rect(0, 0, 1, 1), kGridId);
    KPaneHost host;
    host.doc = &doc_;
    host.config = &paneConfig_;
    host.navigator = &nav_;
    host.cursors = &cursors_;
    // In spite of the name, this tells whether the signal's row has the selected look. A signal
    // without a row gives false.
    host.isRowShown = [this](int id) {
        const int row = RowOf(id);
        return row != 0 && (grid_.RowState(row) & KSignalsList::kStateSelectedLook) != 0;
    };
    // The grid decides a signal's top and bottom, so waveforms line up with their rows. Left and
    // right are replaced to span the pane, since the row's own horizontal extent belongs to the
    // grid's columns. It returns false when the signal has no row or the grid gives no rectangle.
    host.getSignalRect = [this](int id, Rect& out) {
        const int row = RowOf(id);
        if (!row || !grid_.RowRect(row, out)) return false;
        out.right = pane_ && pane_->GetSafeHwnd() ? pane_->GetClientRect().right : out.right;
        out.left = 0;
        return true;
    };
    host.onScroll = [this](int code, int position, bool doScroll) { return OnScroll(code, position, doScroll); };
    host.updateAllViews = [this](int hint) { Synchronize(hint); };
    host.onMouseMove = [this] { ShowPosition(); };
    pane_ = std::make_unique<KSignalsView>(host);
    timers_ = std::make_unique<KTimersView>(host);
    pane_->CreatePane(GetSafeHwnd(), Rect(0, 0, 1, 1), kPaneId);
    timers_->CreatePane(GetSafeHwnd(), Rect(0, 0, 1, 1), kTimersId);
    AddStandardModes(*pane_);
    tip_.CreateTip(GetSafeHwnd());
    buttonTip_.CreateTip(GetSafeHwnd());
    scrollTip_.CreatePopupTip(GetSafeHwnd());
    gridDrop_ = std::make_unique<GridDrop>(*this);
    const Rect c = GetClientRect();
    LayoutChildren(c.Width(), c.Height());
}

// Zero stands for "no row", and callers test for it before using the result.
int KView::RowOf(int id) const {
    auto it = rowMap_.find(id);
    return it == rowMap_.end() ? 0 : it->second;
}

// The signals column has no width of its own here: it takes what the other columns leave of the
// client area. In a 900 pixel window with a gridWidth_ of 300 it is 600 wide, and 0 once the
// columns fill the window.
int KView::HeaderItemWidth(int column) const {
    if (column == kColSignals) return std::max(GetClientRect().Width() - gridWidth_, 0);
    return columns_[column].width;
}

// ---- layout ----

void KView::LayoutChildren(int cx, int cy) {
    // A size message can arrive while the window is being created, before CreateChildren has made
    // the panes.
    if (!pane_) return;
    // A one-pixel raster is enough here: it serves to measure the ruler font outside painting.
    pd::RasterDC dc(pd::Size{1, 1}, GetDesktop().Dpi());
    const int header = GetTimeScaleHeight(dc, RulerFont(GetDesktop().Dpi()));
    // Drawing, hit tests and both scroll thumbs read layout_, so it must be recomputed after a
    // change of client size or gridWidth_. Code that changes gridWidth_ therefore calls
    // LayoutChildren afterwards; if it did not, the header would be drawn at one place and the
    // child windows would stand at another.
    layout_ = ComputeLayout(cx, cy, kScrollBarSize, kScrollBarSize, header, timers_->GetPaneHeight(), gridWidth_);
    const GridLayout& l = layout_;
    grid_.MoveWindow(Rect(l.gridX, l.gridY, l.gridX + std::max(l.gridW, 0), l.gridY + std::max(l.gridH, 0)));
    pane_->MoveWindow(Rect(l.paneX, l.paneY, l.paneX + std::max(l.paneW, 1), l.paneY + std::max(l.paneH, 1)));
    timers_->MoveWindow(Rect(l.paneX, l.timersY, l.paneX + std::max(l.paneW, 1), l.timersY + l.timersH));
    timers_->ShowWindow(l.timersH > 0 ? pw::SW_SHOW : pw::SW_HIDE);
    // The rows in view change with the height.
    SyncPane();
    MoveTip(CursorTime());
    Invalidate(false);
}

void KView::RecalcTimeRange() {
    SetupHScroll();
    InvalidateRuler();
    MoveTip(CursorTime());
}

// Covers the header strip right of the grid's columns, leaving the column titles alone. Bookmarks,
// the marker and the time scale are painted there by DrawFrame, not by a child window.
void KView::InvalidateRuler() {
    if (!GetSafeHwnd()) return;
    const Rect r(gridWidth_, 0, GetClientRect().right, layout_.headerHeight);
    InvalidateRect(&r, false);
}

// ---- settings ----

void KView::LoadSettings() {
    for (int c = 0; c < kColumnCount; ++c) {
        ColumnState& s = columns_[c];
        const int align = config_.GetInt(kColumns[c].alignSetting) & 3;
        // Only the two low bits, the alignment, are replaced. Other flags survive, such as the
        // 0x10000 that the constructor puts into the name column's grid format.
        s.headerFormat = (s.headerFormat & ~3) | align;
        s.gridFormat = (s.gridFormat & ~3) | align;
        s.width = std::max(config_.GetInt(kColumns[c].widthSetting), 0);
        s.visible = config_.GetBool(kColumns[c].visibleSetting);
    }
    // Stored numbers outside the range are pulled to the nearest end, so a stored order of 7
    // becomes 2. sortColumn_ is used to index columns_, so it must not leave the table.
    sortOrder_ = std::clamp(config_.GetInt(kSortOrderSetting), 0, 2);
    sortColumn_ = std::clamp(config_.GetInt(kSortColumnSetting), 0, kColumnCount - 1);
    columns_[kColName].imageMode = config_.GetBool(kShowModeIconSetting) ? 1 : 0;
}

// Writes the same keys that LoadSettings reads, so a setting added to one of them belongs in the
// other too.
void KView::SaveSettings() {
    for (int c = 0; c < kColumnCount; ++c) {
        const ColumnState& s = columns_[c];
        config_.SetInt(kColumns[c].widthSetting, s.width);
        config_.SetInt(kColumns[c].alignSetting, s.gridFormat & 3);
        config_.SetBool(kColumns[c].visibleSetting, s.visible);
    }
    config_.SetInt(kSortOrderSetting, sortOrder_);
    config_.SetInt(kSortColumnSetting, sortColumn_);
    config_.SetBool(kShowModeIconSetting, columns_[kColName].imageMode == 1);
}

// ---- initial update ----

void KView::OnInitialUpdate() {
    // The order matters: settings come before the grid columns, because InsertColumn receives the
    // loaded widths and visibility; columns come before rows, whose cells refer to them; and rows
    // come before sorting. CreateView must have run, since the grid and the panes are used here.
    LoadSettings();
    grid_.SetColors(config_.GetColor(kSignalColorSetting), config_.GetColor(kBackgroundColorSetting),
                    config_.GetColor(kSeparatorColorSetting));
    paneConfig_.SetColor(KWVConfig::kBackground, config_.GetColor(kBackgroundColorSetting));
    paneConfig_.SetColor(KWVConfig::kSeparators, config_.GetColor(kSeparatorColorSetting));
    paneConfig_.SetColor(KWVConfig::kSignalDefault, config_.GetColor(kSignalColorSetting));
    gridWidth_ = 0;
    for (int c = 0; c < kColSignals; ++c) {
        ColumnState& s = columns_[c];
        s.gridColumn = grid_.InsertColumn(s.gridFormat, s.width, s.imageMode, c == kColName ? 8 : 0, s.visible);
    }
    std::vector<std::string> choices;
    std::string list = kTypeChoices;
    // A choice is cut off at its semicolon, so text after the last one is dropped: "a;b;" gives a
    // and b, while "a;b" gives a alone. The list must end with a semicolon.
    for (size_t p = 0, q; (q = list.find(';', p)) != std::string::npos; p = q + 1) choices.push_back(list.substr(p, q - p));
    grid_.SetColumnChoices(columns_[kColType].gridColumn, choices);
    // Needs the gridColumn numbers stored just above. It also computes gridWidth_, which the first
    // real layout depends on.
    RebuildHeader();
    // The whole run in view, the cursor at its start.
    int64_t start = 0, length = 0;
    // Without a usable initial range the view falls back to time 0 up to the document's end. If
    // that is zero as well, the navigator keeps the range it has, so no empty range is zoomed to.
    if (doc_.GetInitialRange(start, length) && length > 0)
        nav_.ZoomToRange(start, start + length);
    else if (doc_.GetEndTime() > 0)
        nav_.ZoomToRange(0, doc_.GetEndTime());
    // Top-level signals in the document's order, then any others.
    std::vector<int> top;
    // Keeps an id that occurs in both Rows and Signals, or twice in Rows, from being added twice:
    // insert reports true the first time only. Signals inside a bus are left out because
    // AddSignals brings them in with their parent.
    std::set<int> seen;
    for (int id : doc_.Rows())
        if (const KSignalRecord* r = doc_.GetSignal(id); r && r->parentId == 0 && seen.insert(id).second)
            top.push_back(id);
    for (auto& [id, r] : doc_.Signals())
        if (r->parentId == 0 && seen.insert(id).second) top.push_back(id);
    AddSignals(top, true);
    ApplySort(sortColumn_, sortOrder_);
    if (timerCursors_.empty()) SelectTimerCursor(AddTimerCursor(0));
    initialised_ = true;
    if (selectedKey_) MoveTimerCursor(selectedKey_, GetTimerCursorTime(selectedKey_));
    const Rect c = GetClientRect();
    LayoutChildren(c.Width(), c.Height());
    RecalcTimeRange();
}

// ---- rows ----

uint32_t KView::SignalColor(const KSignalRecord* r) {
    // An unknown signal or the default marker takes the configured colour, so such signals follow
    // a change of settings. Otherwise the top byte is masked off, leaving the 24 bits of a colour
    // value.
    if (!r || r->color == KSignalRecord::kDefaultColor) return config_.GetColor(kSignalColorSetting);
    return r->color & 0xFFFFFF;
}

int KView::SignalImageOf(int id) {
    const KSignalRecord* r = doc_.GetSignal(id);
    return r ? SignalImage(r->mode) : -1;
}

// Adds one row and, on request, the rows of its elements by recursion. An id that already has a
// row is left untouched, so adding a signal again makes no second row. The id is put in rowMap_
// before the elements are visited, since later steps find rows through that map.
void KView::AddRowFor(KSignalRecord* r, int parentRow, int after, bool children) {
    if (!r || rowMap_.count(r->id)) return;
    const int row = grid_.InsertRow(parentRow, after);
    rowMap_[r->id] = row;
    // Row height is the signal's own height plus that of its item rows. AdjustRowHeights uses the
    // same sum, and the two must agree or a row would jump at the first height hint.
    grid_.SetRow(row, r->height + r->itemRowsHeight, r->id, SignalColor(r));
    const int image = SignalImageOf(r->id);
    // The four cells marked for callback here are those CellText can answer; the mode cell has an
    // image alone, and FillValues writes the value cell. These calls pass kCol numbers as grid
    // column numbers, so the grid's columns must be inserted in kCol order, as OnInitialUpdate
    // does.
    grid_.SetCellCallback(row, kColName);
    grid_.SetCellImage(row, kColName, image);
    grid_.SetCellImage(row, kColMode, image);
    grid_.SetCellCallback(row, kColHierarchy);
    grid_.SetCellCallback(row, kColType);
    grid_.SetCellCallback(row, kColStimulator);
    if (!children || r->elements.empty()) return;
    // The first element is inserted with -3, and each later one after the row before it, which
    // keeps the order of the elements list.
    int previous = -3;
    for (KSignalRecord* e : r->elements) {
        AddRowFor(e, row, previous, true);
        if (const int er = RowOf(e->id)) previous = er;
    }
    // Buses start closed.
    grid_.Expand(row, false);
}

// Inserts rows in two passes, top-level signals first, so that a parent's row exists when its
// element looks for it. With ids {5, 2}, where 5 is inside 2, the order becomes {2, 5}. If
// children is set, 2 has by then created the row for 5, and AddRowFor skips the second request.
// Ids the document doesn't know are ignored.
void KView::AddSignals(const std::vector<int>& ids, bool children) {
    grid_.SetRedraw(false);
    std::vector<int> ordered;
    for (int pass = 0; pass < 2; ++pass)
        for (int id : ids)
            if (const KSignalRecord* r = doc_.GetSignal(id); r && (r->parentId == 0) == (pass == 0))
                ordered.push_back(id);
    // AddRowFor closes each bus with Expand, and OnExpanded would then give the document a
    // half-built row order and refresh the pane for every bus. With -1 here it returns at once;
    // the full refresh comes once, below.
    anchor_.row = -1;  // no expansion notices while rows are built
    for (int id : ordered) {
        KSignalRecord* r = doc_.GetSignal(id);
        const int parentRow = r->parentId ? RowOf(r->parentId) : 0;
        int after = -3;
        // A top-level copy goes directly after the signal it came from. If that signal has no row
        // yet, the copy is placed as an ordinary new row.
        if (r->IsCopy() && r->parentId == 0 && RowOf(r->copiedFromId)) after = RowOf(r->copiedFromId);
        AddRowFor(r, parentRow ? parentRow : -1, after, children);
    }
    anchor_.row = 0;
    if (addRow_) {
        // The row that adds signals stays the last one.
        RemoveAddRow();
        InsertAddRow();
    }
    grid_.SetRedraw(true);
    GiveOrder();
    SyncPane();
    if (pane_) pane_->Invalidate(true);
}

// Deletes rows with everything nested in them. Ids without a row are skipped, which also covers an
// element whose parent came earlier in the list and took it along.
void KView::RemoveRows(const std::vector<int>& ids) {
    grid_.SetRedraw(false);
    for (int id : ids) {
        auto it = rowMap_.find(id);
        if (it == rowMap_.end()) continue;
        // Rows inside go with it.
        std::function<void(int)> forget = [&](int row) {
            // Nested ids leave rowMap_ while the grid can still list them. A stale entry would
            // make RowOf return a deleted row, and would make AddRowFor ignore the signal if it
            // came back. The iterator held outside stays valid, since erasing other entries of the
            // map doesn't disturb it.
            for (int c : grid_.RowChildren(row)) {
                rowMap_.erase(grid_.RowData(c));
                forget(c);
            }
        };
        forget(it->second);
        grid_.DeleteRow(it->second);
        rowMap_.erase(it);
    }
    grid_.SetRedraw(true);
    GiveOrder();
    SyncPane();
    if (pane_) pane_->Invalidate(true);
}

// Gives the document the order of all rows, closed ones included. Rows with data -1 stand for no
// signal and are left out. It has to run after anything that adds, removes, sorts or moves rows,
// or the document's order would no longer match the grid's.
void KView::GiveOrder() {
    std::vector<int> ids;
    for (int row : grid_.AllRows())
        if (const int id = grid_.RowData(row); id != -1) ids.push_back(id);
    doc_.SetRowOrder(ids);
}

// Walks from the top index to the last visible one, inclusive, and also checks the list's size so
// that an index beyond the end is not read.
std::vector<int> KView::VisibleSignals() const {
    std::vector<int> out;
    const auto& rows = grid_.ShownRows();
    const int last = grid_.LastVisibleIndex();
    for (int i = grid_.TopIndex(); i <= last && i < int(rows.size()); ++i)
        if (const int id = grid_.RowData(rows[size_t(i)]); id != -1) out.push_back(id);
    return out;
}

void KView::SyncPane() {
    // The list of all shown signals follows the rows' order and number; the
    // pane and the values take the rows in view only, so that scrolling
    // costs what the window shows, however many rows there are.
    if (grid_.Version() != shownVersion_) {
        shown_.clear();
        for (int row : grid_.ShownRows())
            if (const int id = grid_.RowData(row); id != -1) shown_.push_back(id);
        shownVersion_ = grid_.Version();
    }
    const std::vector<int> visible = VisibleSignals();
    // Only rows in view get fresh values, so cells out of sight may hold text from an earlier
    // cursor time. ApplySort fills all of them itself before it sorts by value.
    FillValues(CursorTime(), visible);
    // The vertical bar counts in rows: total shown, rows per page and top row. VThumbRect and
    // VThumbPosAt work from these three numbers, so they are right only after SyncPane has run.
    vmax_ = int(grid_.ShownRows().size());
    vpage_ = grid_.PageRows();
    vpos_ = grid_.TopIndex();
    if (pane_) pane_->SetSignals(visible);
}

void KView::Synchronize(int hint, const std::vector<int>& ids) {
    KHint h;
    h.code = hint;
    h.ids = ids;
    doc_.UpdateAllViews(h);
}

// ---- document updates ----

void KView::OnUpdate(const KHint& hint) {
    // Both panes see each hint before the grid reacts, including codes that the switch below
    // ignores. An empty id list is passed to the pane as a null pointer.
    if (pane_) pane_->OnUpdate(hint.code, hint.ids.empty() ? nullptr : &hint.ids);
    if (timers_) timers_->OnUpdate(hint.code);
    switch (hint.code) {
    case 0: Invalidate(true); break;
    case 2:
        if (doc_.IsSimulationActive() && pane_) {
            // Repaints just the strip the simulation has passed since the last step, widened to
            // the left by the widest value text and 3 pixels. With the old time at pixel 100, the
            // new one at 140 and texts up to 50 wide, the strip runs from 47 to 141. The min and
            // max keep it valid if time went backwards.
            const int x1 = nav_.TimeToPixel(hint.previousTime) - 3 - pane_->GetMaxValueTextWidth();
            const int x2 = nav_.TimeToPixel(hint.newTime);
            const Rect r(std::min(x1, x2), 0, std::max(x1, x2) + 1, pane_->GetClientRect().bottom);
            pane_->InvalidateRect(&r, true);
            MoveSelectedCursor(hint.newTime);
        }
        break;
    case 3: SetupHScroll(); break;
    case 5: AddSignals(hint.ids, hint.flag != 0); break;
    case 6: {
        // Difference marks go with their signals (the document drops them).
        std::vector<int> gone;
        // Looks through all rows, not just the hint's ids, because dropping one signal may have
        // taken others with it in the document.
        for (auto& [id, row] : rowMap_)
            if (id != -1 && !doc_.HasSignal(id)) gone.push_back(id);
        for (int id : hint.ids)
            if (!doc_.HasSignal(id) && std::find(gone.begin(), gone.end(), id) == gone.end()) gone.push_back(id);
        for (int id : gone) {
            const int row = RowOf(id);
            if (!row) continue;
            // Searches a row and everything nested in it for the caret's signal. This must happen
            // before RemoveRows, while the row tree still exists, so that the caret isn't left on
            // a signal that is gone.
            std::function<bool(int)> holds = [&](int r) {
                if (grid_.RowData(r) == caret_.signal) return true;
                for (int c : grid_.RowChildren(r))
                    if (holds(c)) return true;
                return false;
            };
            if (caret_.signal > 0 && holds(row)) HideCaret();
        }
        RemoveRows(gone);
        ClearSelection();
        break;
    }
    case 7:
        for (int id : hint.ids)
            if (const int row = RowOf(id)) grid_.SetCellCallback(row, kColStimulator);
        break;
    case 8: {
        grid_.SetRedraw(false);
        std::vector<int> changed;
        for (int id : hint.ids) {
            const int row = RowOf(id);
            const KSignalRecord* r = doc_.GetSignal(id);
            if (!row || !r) continue;
            grid_.SetRowColor(row, SignalColor(r));
            grid_.SetCell(row, kColName, r->name + r->suffix);
            changed.push_back(id);
        }
        grid_.SetRedraw(true);
        if (!changed.empty() && pane_) pane_->InvalidateSignals(changed);
        break;
    }
    case 9:
        // The same colours as in OnInitialUpdate, given to the grid and to the panes'
        // configuration. A colour added in one place is needed in the other.
        grid_.SetColors(config_.GetColor(kSignalColorSetting), config_.GetColor(kBackgroundColorSetting),
                        config_.GetColor(kSeparatorColorSetting));
        paneConfig_.SetColor(KWVConfig::kBackground, config_.GetColor(kBackgroundColorSetting));
        paneConfig_.SetColor(KWVConfig::kSeparators, config_.GetColor(kSeparatorColorSetting));
        paneConfig_.SetColor(KWVConfig::kSignalDefault, config_.GetColor(kSignalColorSetting));
        Invalidate(false);
        break;
    case 12: {
        // The simulator's present values, or the stored events' where it
        // cannot tell them.
        std::vector<int> ids;
        // Collects a signal and, if the hint's flag is set, its elements at any level. A signal
        // without a row ends its branch. The depth limit stops the recursion if elements should
        // ever refer back to each other.
        std::function<void(int, bool, int)> collect = [&](int id, bool children, int depth) {
            KSignalRecord* r = doc_.GetSignal(id);
            if (!RowOf(id) || !r || depth > 256) return;
            ids.push_back(id);
            if (children)
                for (KSignalRecord* e : r->elements) collect(e->id, true, depth + 1);
        };
        for (int id : hint.ids) collect(id, hint.flag != 0, 0);
        if (!doc_.IsSimulatorReady()) {
            // Without a ready simulator there is no present value, so the cells are emptied rather
            // than left showing an older one.
            for (int id : ids) grid_.SetCell(RowOf(id), kColValue, "");
        } else if (!ids.empty()) {
            FillValues(doc_.GetSimulatorTime().time, ids);
        }
        break;
    }
    case 13: RefreshRows(); break;
    case 14: EnterEditingState(); break;
    case 15: LeaveEditingState(); break;
    case 21: RecalcTimeRange(); break;
    case 25: AdjustRowHeights(hint.ids); break;
    default: break;
    }
}

// Refreshes mode images and has type and hierarchy asked for again in each signal's row. Names,
// stimulators and values are not touched; hints 8, 7 and 12 take care of those.
void KView::RefreshRows() {
    for (auto& [id, row] : rowMap_) {
        if (id == -1) continue;
        const int image = SignalImageOf(id);
        grid_.SetCellImage(row, kColName, image);
        grid_.SetCellImage(row, kColMode, image);
        grid_.SetCellCallback(row, kColType);
        grid_.SetCellCallback(row, kColHierarchy);
    }
}

// If none of the ids has a row, nothing is repainted. Otherwise the pane is synchronised after the
// last height is set, because taller or shorter rows change which signals are in view.
void KView::AdjustRowHeights(const std::vector<int>& ids) {
    std::vector<int> rows;
    for (int id : ids)
        if (RowOf(id)) rows.push_back(id);
    if (rows.empty()) return;
    for (int id : rows) {
        const KSignalRecord* r = doc_.GetSignal(id);
        if (r) grid_.SetRowHeight(RowOf(id), r->height + r->itemRowsHeight);
    }
    SyncPane();
    if (pane_) pane_->Invalidate(true);
}

// ---- header ----

void KView::RebuildHeader() {
    // At least one column besides the signals must stay visible, so the name column is turned back
    // on if the rest are hidden. headerItems_ lists the visible columns from left to right and
    // ends with the signals column whatever its flag says. gridWidth_ is the sum of the others,
    // and the layout is recomputed because it rests on that sum.
    bool any = false;
    for (int c = 0; c < kColSignals; ++c) any = any || columns_[c].visible;
    if (!any) columns_[kColName].visible = true;
    headerItems_.clear();
    gridWidth_ = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        ColumnState& s = columns_[c];
        if (c < kColSignals && s.gridColumn >= 0) grid_.ShowColumn(s.gridColumn, s.visible);
        if (!s.visible) continue;
        headerItems_.push_back(c);
        if (c != kColSignals) gridWidth_ += s.width;
    }
    if (headerItems_.empty() || headerItems_.back() != kColSignals) headerItems_.push_back(kColSignals);
    const Rect c = GetClientRect();
    LayoutChildren(c.Width(), c.Height());
    SetupHScroll();
    Invalidate(false);
}

// Called for every mouse move of a divider drag. Hidden columns and the signals column are
// refused. LimitTrackedWidth counts visible columns, so item is the place among those and not the
// column number: for the second visible column it is 1.
void KView::TrackColumn(int column, int width) {
    if (column < 0 || column >= kColSignals || !columns_[column].visible) return;
    std::vector<int> widths;
    int item = -1;
    for (int c : headerItems_) {
        if (c == kColSignals) continue;
        if (c == column) item = int(widths.size());
        widths.push_back(columns_[c].width);
    }
    width = std::max(LimitTrackedWidth(widths, item, width, GetClientRect().Width()), 0);
    columns_[column].width = width;
    grid_.SetColumnWidth(columns_[column].gridColumn, width);
    int sum = 0;
    for (int c : headerItems_)
        if (c != kColSignals) sum += columns_[c].width;
    // The layout, which moves three child windows, is redone only when the sum of widths has
    // really changed. At the limit of a drag the mouse can move on without altering anything.
    if (sum != gridWidth_) {
        gridWidth_ = sum;
        const Rect r = GetClientRect();
        LayoutChildren(r.Width(), r.Height());
        SetupHScroll();
    }
    Invalidate(false);
}

// Fits one column to its widest content, as far as the window has room beside the other visible
// columns. With no rows there is nothing to measure, and the width is left alone.
void KView::BestFit(int column) {
    if (column < kColName || column > kColStimulator || grid_.RowCount() == 0) return;
    const int best = grid_.BestWidth(columns_[column].gridColumn);
    int others = 0;
    for (int c : headerItems_)
        if (c != kColSignals && c != column) others += columns_[c].width;
    const int width = BestFitWidth(best, others, GetClientRect().Width());
    columns_[column].width = width;
    grid_.SetColumnWidth(columns_[column].gridColumn, width);
    gridWidth_ = 0;
    for (int c : headerItems_)
        if (c != kColSignals) gridWidth_ += columns_[c].width;
    const Rect r = GetClientRect();
    LayoutChildren(r.Width(), r.Height());
    SyncPane();
    Invalidate(false);
}

namespace {
// The header item under x and whether x lies on its right divider.
int HeaderHit(const std::vector<int>& items, const KView& v, int x, bool* divider) {
    // Goes through the items from the left. A divider belongs to the column on its left and
    // reaches a little into the next: if the first column is 100 wide, x = 97 and x = 102 both
    // give that column with divider set, while 103 already falls to the next one. The signals
    // column has no divider. The divider pointer may be null, and -1 means no item was hit.
    int left = 0;
    for (int c : items) {
        const int right = left + v.HeaderItemWidth(c);
        if (divider) *divider = c != kColSignals && std::abs(x - right) <= kDividerSlop;
        if (x < right + (c != kColSignals ? kDividerSlop : 0)) return c;
        left = right;
    }
    if (divider) *divider = false;
    return -1;
}
}  // namespace

void KView::HeaderClick(Point p) {
    bool divider = false;
    const int c = HeaderHit(headerItems_, *this, p.x, &divider);
    if (c < 0 || divider) return;
    if (c == kColSignals) {
        // Bookmarks can be toggled more than 7 pixels inside both ends of the ruler. PixelToTime
        // counts from the pane's left edge, so the width of the columns is subtracted first.
        if (p.x > gridWidth_ + 7 && p.x < layout_.waveformRight - 7) {
            const int64_t t = nav_.PixelToTime(p.x - gridWidth_);
            ToggleBookmark(bookmarks_, t, 7 * nav_.GetScale());
            InvalidateRuler();
        }
        return;
    }
    ApplySort(c, NextSortOrder(sortOrder_, c == sortColumn_));
}

// clickedColumn_ is remembered even when the click missed the divider, since the column menu and
// its commands refer to it.
void KView::HeaderDoubleClick(Point p) {
    bool divider = false;
    const int c = HeaderHit(headerItems_, *this, p.x, &divider);
    if (c < 0) return;
    clickedColumn_ = c;
    if (divider && c >= kColName && c <= kColStimulator) BestFit(c);
}

// UpdateCommand sets the enabled and checked state of the entries, so the menu agrees with what
// the commands would do. clickedColumn_ must be set beforehand. A column's command id is
// kColumnFirst plus its number, which ties these ids to the order of the columns.
std::vector<KMenuItem> KView::ColumnMenu() {
    std::vector<KMenuItem> items;
    auto add = [&](uint32_t id, const std::string& text) {
        KMenuItem m;
        m.id = id, m.text = text;
        UpdateCommand(id, m.enabled, m.checked);
        items.push_back(m);
    };
    add(cmd::kRemoveColumn, "&Remove This Column");
    for (int c = 0; c < kColSignals; ++c) add(cmd::kColumnFirst + uint32_t(c), kColumns[c].title);
    items.push_back({});
    add(cmd::kSortAscending, "Sort &Ascending");
    add(cmd::kSortDescending, "Sort &Descending");
    add(cmd::kUnsorted, "&Unsorted");
    items.push_back({});
    add(cmd::kAlignLeft, "&Left");
    add(cmd::kAlignRight, "&Right");
    add(cmd::kAlignCenter, "&Center");
    add(cmd::kBestFit, "Best &Fit");
    if (clickedColumn_ == kColName) add(cmd::kShowIcons, "Show Signal Icons");
    // The mode column shows an image without text, so alignment and best fit are disabled whatever
    // UpdateCommand answered.
    if (clickedColumn_ == kColMode)
        for (KMenuItem& m : items)
            if (m.id == cmd::kBestFit || (m.id >= cmd::kAlignLeft && m.id <= cmd::kAlignCenter)) m.enabled = false;
    return items;
}

// The column is stored before the menu is built, because ColumnMenu reads it; a miss stores -1.
// The popup service may be absent, and a result of 0 means nothing was chosen.
void KView::HeaderRightClick(Point p) {
    const int c = HeaderHit(headerItems_, *this, p.x, nullptr);
    clickedColumn_ = c;
    if (c < 0 || c > kColStimulator) return;
    SetFocus();
    if (!services_.popupMenu) return;
    Point screen = p;
    ClientToScreen(&screen);
    if (const uint32_t chosen = services_.popupMenu(ColumnMenu(), screen)) OnCommand(chosen);
}

void KView::OnMouseInHeader(uint32_t msg, Point p, uint32_t keys) {
    switch (msg) {
    // A press on a divider starts a drag and captures the mouse, so the drag goes on when the
    // pointer leaves the header. Any other press waits: sorting and bookmarks act on release, and
    // the release that ends a drag isn't also taken as a click.
    case pw::WM_LBUTTONDOWN: {
        bool divider = false;
        const int c = HeaderHit(headerItems_, *this, p.x, &divider);
        if (divider && c >= 0 && c < kColSignals) {
            headerDrag_ = HeaderDrag{c, p.x, columns_[c].width};
            SetCapture();
        }
        return;
    }
    case pw::WM_LBUTTONUP:
        if (headerDrag_.column >= 0) {
            headerDrag_ = HeaderDrag{};
            GetDesktop().ReleaseCapture();
            return;
        }
        HeaderClick(p);
        return;
    case pw::WM_LBUTTONDBLCLK: HeaderDoubleClick(p); return;
    case pw::WM_RBUTTONDOWN: HeaderRightClick(p); return;
    default: (void)keys; return;
    }
}

// ---- values and sorting ----

namespace {
// Writes each answer of a values query straight into the grid. A signal without a value gets an
// empty cell, so no old text remains, and an id without a row is passed over. It keeps references
// to the grid and the row map, so it must not outlive the call that created it.
class KMyValuesQuery : public KValuesQuery {
public:
    KMyValuesQuery(KDoc& doc, int64_t t, KSignalsList& grid, const std::unordered_map<int, int>& rows, int column)
        : KValuesQuery(&doc, t), doc_(doc), grid_(grid), rows_(rows), column_(column) {}
    void OnValue(int id, const KValueBuffer& value) override { Set(id, doc_.GetSignalValueText(id, value)); }
    void OnNoValue(int id) override { Set(id, std::string()); }

private:
    void Set(int id, const std::string& text) {
        auto it = rows_.find(id);
        if (it != rows_.end()) grid_.SetCell(it->second, column_, text);
    }
    KDoc& doc_;
    KSignalsList& grid_;
    const std::unordered_map<int, int>& rows_;
    int column_;
};
}  // namespace

// Shows the signals' values at time t, with a negative time taken as 0. All ids go into a single
// query, which isn't run when none of them is known to the document. Before the value column has
// been inserted there is no cell to write, so the call does nothing.
void KView::FillValues(int64_t t, const std::vector<int>& ids) {
    if (columns_[kColValue].gridColumn < 0) return;
    KMyValuesQuery q(doc_, t < 0 ? 0 : t, grid_, rowMap_, columns_[kColValue].gridColumn);
    bool any = false;
    for (int id : ids)
        if (id != -1 && doc_.HasSignal(id)) {
            q.AddSignal(id);
            any = true;
        }
    if (any) q.Run();
}

// A positive result puts a after b. The row with data -1 goes last in either direction, because
// that test comes before the order is applied. Elements inside a bus compare as equal here and are
// not sorted.
int KView::CompareRows(int rowA, int a, int rowB, int b) {
    if (a == -1) return 1;
    if (b == -1) return -1;
    KSignalRecord* ra = doc_.GetSignal(a);
    KSignalRecord* rb = doc_.GetSignal(b);
    if (!ra || !rb || ra->parentId != 0 || rb->parentId != 0) return 0;
    // A copy follows the signal it was made from.
    if (ra->IsCopy() != rb->IsCopy()) {
        if (ra->IsCopy()) {
            if (ra->copiedFromId == b) return 1;
            ra = doc_.GetSignal(ra->copiedFromId);
            rowA = RowOf(ra ? ra->id : 0);
        } else {
            if (rb->copiedFromId == a) return -1;
            rb = doc_.GetSignal(rb->copiedFromId);
            rowB = RowOf(rb ? rb->id : 0);
        }
        if (!ra || !rb) return 0;
    }
    // Order 1 is ascending and 2 descending. In descending order the result is negated or, for
    // values, the operands change places.
    const bool odd = sortOrder_ % 2 == 1;
    switch (sortColumn_) {
    case kColMode: {
        const int d = SignalImage(ra->mode) - SignalImage(rb->mode);
        return odd ? d : -d;
    }
    case kColValue: {
        // Value text comes from the grid's cells, which ApplySort must have filled beforehand.
        // Comparing at most 2048 characters keeps very long values from slowing down the sort.
        std::string ta = grid_.CellText(rowA, columns_[kColValue].gridColumn).substr(0, 2048);
        std::string tb = grid_.CellText(rowB, columns_[kColValue].gridColumn).substr(0, 2048);
        const int d = odd ? CompareBytes(ta, tb) : CompareBytes(tb, ta);
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    default: {
        const std::string ta = CellText(rowA, sortColumn_), tb = CellText(rowB, sortColumn_);
        const int d = CompareBytes(ta, tb);
        return odd ? d : -d;
    }
    }
}

// Stores the order, sets the header mark, sorts, and brings the document and the pane into line. A
// column that is hidden or has no header item sorts nothing, but its number is still remembered.
void KView::ApplySort(int column, int order) {
    sortColumn_ = column;
    sortOrder_ = order;
    // Clears both sort marks on all columns so that at most one column shows a triangle. DrawFrame
    // reads bit 0x20 as up and 0x40 as down.
    for (int c = 0; c < kColumnCount; ++c) columns_[c].headerFormat &= ~0x60;
    const int focused = grid_.FocusedRow();
    const bool hasItem = column >= 0 && column < kColSignals && columns_[column].visible;
    if (order != 0 && hasItem) {
        if (column == kColValue) {
            // SyncPane fills values for the rows in view only, and comparing the rest by stale
            // text would give a wrong order.
            std::vector<int> all;
            for (auto& [id, r] : doc_.Signals()) all.push_back(id);
            FillValues(CursorTime(), all);
        }
        columns_[column].headerFormat |= order % 2 ? 0x20 : 0x40;
        grid_.Sort([this](int ra, int da, int rb, int db) { return CompareRows(ra, da, rb, db); });
    } else {
        grid_.Sort(nullptr);
    }
    if (focused) grid_.EnsureVisible(focused);
    GiveOrder();
    SyncPane();
    if (pane_) pane_->Invalidate(true);
    Invalidate(false);
}

// ---- scrolling ----

int64_t KView::ScrollTotalTime() {
    return ScrollTotal(nav_.GetEnd(), doc_.GetEndTime(), doc_.IsSimulationActive(), doc_.GetSimulatorTime().time);
}

// The bar works in units up to kScrollMax, not in time, so page and position are scaled against
// the total. The view paints the bar itself, so its rectangle is invalidated here.
void KView::SetupHScroll() {
    const int64_t total = ScrollTotalTime();
    hpage_ = TimeToScrollPos(nav_.GetWidth(), total);
    hpos_ = TimeToScrollPos(nav_.GetOrigin(), total);
    if (GetSafeHwnd()) {
        const Rect r(layout_.hbarX, layout_.hbarY, layout_.hbarX + layout_.hbarW, layout_.hbarY + layout_.hbarH);
        InvalidateRect(&r, false);
    }
}

// The thumb takes the same share of the trough as the page of the whole, but at least 8 pixels
// where there is room. With a trough of 200 pixels and a page of a quarter, it is 50 wide and
// moves over the remaining 150; halfway through the scroll range it starts 75 pixels in. Keeping
// room at 1 or more avoids dividing by zero when the page fills the range.
Rect KView::HThumbRect() const {
    const GridLayout& l = layout_;
    const int span = l.hbarW - 2 * kScrollBarSize;
    if (span <= 0) return Rect();
    const int tw = std::min(span, std::max(8, int(int64_t(span) * hpage_ / kScrollMax)));
    const int64_t room = std::max<int64_t>(kScrollMax - int64_t(hpage_), 1);
    const int tx = l.hbarX + kScrollBarSize + int((int64_t(span - tw) * std::clamp<int64_t>(hpos_, 0, room) + room / 2) / room);
    return Rect(tx, l.hbarY + 2, tx + tw, l.hbarY + l.hbarH - 2);
}

// The bar's position for a thumb whose left edge is at x: the inverse of
// HThumbRect, kept within the bar.
int32_t KView::ThumbPosAt(int x) const {
    const int span = layout_.hbarW - 2 * kScrollBarSize;
    const int free = span - HThumbRect().Width();
    if (free <= 0) return 0;
    const int64_t room = std::max<int64_t>(kScrollMax - int64_t(hpage_), 0);
    // A mouse beyond either end is held to the trough, so the result runs from 0 to room.
    const int64_t off = std::clamp<int64_t>(x - (layout_.hbarX + kScrollBarSize), 0, free);
    return int32_t(off * room / free);
}

// There is no thumb when all rows fit. Otherwise, with 40 rows, 10 to a page and a trough of 200
// pixels, the thumb is 50 high; with row 15 on top its offset is (150 * 15 + 15) / 30, which gives
// 75.
Rect KView::VThumbRect() const {
    const GridLayout& l = layout_;
    const int span = l.vbarH - 2 * kScrollBarSize;
    if (vpage_ >= vmax_ || span <= 0) return Rect();
    const int th = std::min(span, std::max(8, int(int64_t(span) * vpage_ / std::max(vmax_, 1))));
    const int64_t room = std::max(vmax_ - vpage_, 1);
    const int ty = l.vbarY + kScrollBarSize + int((int64_t(span - th) * std::clamp<int64_t>(vpos_, 0, room) + room / 2) / room);
    return Rect(l.vbarX + 2, ty, l.vbarX + l.vbarW - 2, ty + th);
}

// The top row for a vertical thumb whose top edge is at y.
int KView::VThumbPosAt(int y) const {
    const int span = layout_.vbarH - 2 * kScrollBarSize;
    const int free = span - VThumbRect().Height();
    if (free <= 0) return 0;
    const int64_t off = std::clamp<int64_t>(y - (layout_.vbarY + kScrollBarSize), 0, free);
    // Rounds to the nearest row so that it undoes VThumbRect. In a 200 pixel trough with 40 rows,
    // 10 to a page, an offset of 75 gives (75 * 30 + 75) / 150, which is row 15 again.
    return int((off * std::max(vmax_ - vpage_, 0) + free / 2) / free);
}

// The 0xFF in the high byte tells OnScroll that there is no vertical part. The tip with the time
// range is shown while both Shift and the left button are held.
void KView::OnHScroll(int code, int position) {
    OnScroll(0xFF00 | (code & 0xFF), position, true);
    pw::Desktop& d = GetDesktop();
    const bool held = (d.GetAsyncKeyState(pw::VK_SHIFT) & 0x8000) && (d.GetAsyncKeyState(pw::VK_LBUTTON) & 0x8000);
    // The thumb let go: the start stays where the drag left it.
    if (code == 4) {
        const Rect r(layout_.hbarX, layout_.hbarY, layout_.hbarX + layout_.hbarW, layout_.hbarY + layout_.hbarH);
        InvalidateRect(&r, false);
        ShowScrollTip(false);
        return;
    }
    ShowScrollTip(held);
}

bool KView::ScrollTipShown() const { return scrollTip_.GetSafeHwnd() && scrollTip_.IsWindowVisible(); }

void KView::ShowScrollTip(bool show) {
    if (!scrollTip_.GetSafeHwnd()) return;
    if (!show) {
        scrollTip_.Place({}, {}, false);
        return;
    }
    // The text is the visible time range, so it must be built after the scroll has taken effect,
    // as OnHScroll does.
    const std::string text = FormatTime(nav_.GetOrigin(), true, -1, 2) + " - " + FormatTime(nav_.GetEnd(), true, -1, 2);
    // Centred under the bar, a little right of its middle, kept on the screen.
    const int w = scrollTip_.WidthOf(text);
    Point at(layout_.hbarX + layout_.hbarW / 2 + 12 - w / 2, layout_.hbarY + layout_.hbarH + 2);
    ClientToScreen(&at);
    const plat::draw::Size screen = GetDesktop().ScreenSize();
    // The inner max keeps the upper bound from falling below 0 when the tip is wider than the
    // screen; std::clamp requires the bounds to be in order.
    at.x = std::clamp(at.x, 0, std::max(screen.cx - w, 0));
    at.y = std::clamp(at.y, 0, std::max(screen.cy - KCursorTip::kHeight, 0));
    scrollTip_.Place(text, at, true);
    // Painted at once instead of waiting for the message queue to run empty, so the text keeps up
    // with a fast drag.
    scrollTip_.UpdateWindow();
}

// The low byte of code is the horizontal action and the next byte the vertical one, in the
// numbering of the Windows scroll codes, with 0xFF for none: 0x02FF pages up, 0xFF05 drags the
// horizontal thumb. With doScroll the view really scrolls, and the result is the grid's answer.
// Without it the call merely tells whether such a scroll is possible, and the time axis stays put.
bool KView::OnScroll(int code, int position, bool doScroll) {
    const int h = code & 0xFF, v = (code >> 8) & 0xFF;
    const int64_t s = nav_.GetOrigin(), P = nav_.GetWidth();
    const int64_t total = ScrollTotalTime();
    std::optional<int64_t> start;
    if (h != 0xFF)
        start = HorizontalStart(h, s, P, ScrollPosToTime(position, total), doc_.GetEndTime());
    int32_t newPos = start ? TimeToScrollPos(*start, total) : hpos_;
    if (h == 5) newPos = position;
    bool gridAnswer = false;
    if (v != 0xFF && v <= 8) gridAnswer = grid_.Scroll(v, position, doScroll);
    if (doScroll) {
        if (start) ScrollToOrigin(*start, false, true);
        // Rows have moved under the caret, so it is placed again at its own signal.
        if (v != 0xFF) MoveCaretTo(caret_);
        return gridAnswer;
    }
    // While events are being dragged, a vertical scroll is reported as not possible.
    if (pane_ && dynamic_cast<KDragEventsMode*>(pane_->Modes().Current())) gridAnswer = false;
    const bool hor = start.has_value(), ver = v != 0xFF;
    // Sideways there is room unless the start would lie at or before 0 with the bar at its
    // beginning, or the bar has reached its end.
    if (hor && !ver) return !(newPos < 1 && *start <= 0) && newPos < kScrollMax;
    if (ver && !hor) return gridAnswer;
    if (hor && ver) {
        if (newPos < 1 && *start <= 0) return false;
        if (newPos >= kScrollMax - newPos || !gridAnswer) return false;
        return true;
    }
    return false;
}

// The one way to move the visible time range: it sets the navigator and then takes both panes, the
// bar, the ruler and the caret along. The start is held between 0 and the last point where a full
// page still fits below kMaxTime. With synchronise set, hint 21 goes out through the document.
void KView::ScrollToOrigin(int64_t t, bool keepCursor, bool synchronise) {
    if (t < 0) t = 0;
    if (t > kMaxTime - nav_.GetWidth()) t = kMaxTime - nav_.GetWidth();
    nav_.SetOrigin(t);
    // The origin is read back from the navigator, so the panes follow the value it really holds.
    if (pane_) pane_->ScrollToTime(nav_.GetOrigin());
    if (timers_) timers_->ScrollToTime(nav_.GetOrigin());
    if (synchronise) Synchronize(21);
    SetupHScroll();
    InvalidateRuler();
    if (pane_) pane_->Invalidate(true);
    MoveCaretTo(caret_);
    if (keepCursor && selectedKey_) {
        // Keeps the selected cursor at least 25 pixels inside the view. With the view from 1000 to
        // 2000 and 25 pixels equal to 50 time units, a cursor at 900 moves to 1050 and one at 1990
        // to 1950. A cursor already inside those margins isn't moved.
        const int64_t m = nav_.PixelsToTime(25);
        int64_t c = CursorTime();
        const int64_t before = c;
        if (c < nav_.GetOrigin() + m) c = nav_.GetOrigin() + m;
        if (c > nav_.GetEnd() - m) c = nav_.GetEnd() - m;
        if (c != before) MoveSelectedCursor(c);
    }
    MoveTip(CursorTime());
}

// Scrolls only if t is out of view, then puts the cursor there. So centre has no effect on a time
// already visible. The margin is half the page when centring, otherwise 25 pixels.
void KView::GoToTime(int64_t t, bool centre) {
    const int64_t m = centre ? nav_.GetWidth() / 2 : nav_.PixelsToTime(25);
    if (nav_.IsBeforeOrigin(t)) ScrollToOrigin(std::max<int64_t>(t - m, 0), false, true);
    // A time exactly at the right end counts as out of view. The scroll below then leaves the
    // margin to its right: for t = 3000, a page of 1000 and a margin of 50, the view starts at
    // 2050 and ends at 3050.
    if (!nav_.IsAfterEnd(t) && t != nav_.GetEnd()) {
        MoveSelectedCursor(t);
        return;
    }
    ScrollToOrigin(t + m - nav_.GetWidth(), false, true);
    MoveSelectedCursor(t);
}

// ---- grid notices ----

std::string KView::CellText(int row, int column) {
    const int id = grid_.RowData(row);
    const KSignalRecord* r = doc_.GetSignal(id);
    if (!r) return {};
    switch (column) {
    case kColName: return r->name + r->suffix;
    case kColHierarchy: return doc_.GetSignalPath(id);
    case kColType: {
        std::string t = r->typeId ? r->GetTypeName(doc_.Types()) : std::string();
        return t.empty() ? "<type unknown>" : t;
    }
    case kColStimulator: return doc_.GetStimulatorText(id);
    default: return {};
    }
}

void KView::OnSelectionChanged() {
    // selectionKind_ tells which selection is in force: 1 for rows, 2 for a range in the pane, 3
    // for the document's own selection. Selecting rows ends the other two, so that commands don't
    // find two selections at once.
    if (selectionKind_ == 2 || selectionKind_ == 3) {
        if (selectionKind_ == 2 && pane_) pane_->SetSelectionRange(KWVFRect{});
        if (selectionKind_ == 3) doc_.Selection().Clear();
        selectionKind_ = 0;
    }
    const size_t n = grid_.SelectedRows().size();
    std::string text;
    if (n > 0) {
        selectionKind_ = 1;
        text = std::to_string(n) + " signal(s) selected";
    }
    if (services_.status) services_.status(text);
    if (pane_) pane_->Invalidate(false);
}

void KView::OnScrolled(int) {
    SyncPane();
    if (pane_) pane_->Invalidate(true);
    MoveCaretTo(caret_);
}

void KView::OnExpanding(int row) { (void)row; }

void KView::OnExpanded(int row) {
    if (anchor_.row == -1) return;  // while rows are built
    (void)row;
    GiveOrder();
    SyncPane();
    if (pane_) pane_->Invalidate(true);
}

void KView::OnKey(uint32_t key) {
    // Keys go to the stimulators through the document's host.
    (void)key;
}

// Row 0 means the click hit no row, and that clears the selection.
void KView::OnClick(int row, int) {
    if (!row) {
        grid_.ClearSelection();
        OnSelectionChanged();
    }
}

void KView::OnFocus(bool gained) {
    grid_.SetActiveLook(gained);
    // The header's titles take the active or inactive colour.
    if (GetSafeHwnd()) {
        const Rect header(0, 0, GetClientRect().right, layout_.headerHeight);
        InvalidateRect(&header, false);
    }
    if (pane_ && !gained) pane_->Invalidate(false);
}

void KView::OnRightClick(int row, Point screen) {
    // A right click on an unselected row makes it the only selected one. On a row already selected
    // the whole selection stays, so the menu can act on several signals.
    if (row && !(grid_.RowState(row) & KSignalsList::kStateSelected)) {
        grid_.ClearSelection();
        grid_.SelectRow(row, true);
        OnSelectionChanged();
    }
    if (!services_.popupMenu) return;
    if (const uint32_t chosen = services_.popupMenu(SignalMenu(), screen)) OnCommand(chosen);
}

std::vector<KMenuItem> KView::SignalMenu() {
    std::vector<KMenuItem> items;
    auto add = [&](uint32_t id, const std::string& text) {
        KMenuItem m;
        m.id = id, m.text = text;
        UpdateCommand(id, m.enabled, m.checked);
        items.push_back(m);
    };
    add(cmd::kCut, "Cu&t");
    add(cmd::kCopy, "&Copy");
    add(cmd::kDelete, "&Delete");
    items.push_back({});
    add(cmd::kInsertComment, "Insert Comment");
    add(cmd::kClearWaveform, "C&lear Waveform");
    add(cmd::kMerge, "&Merge Signals...");
    add(cmd::kSplit, "Split Signals...");
    add(cmd::kStimulators, "&Stimulators...");
    add(cmd::kViewDeclaration, "&View Declaration");
    add(cmd::kProperties, "P&roperties...");
    return items;
}

// ---- row moves ----

bool KView::OnBeginMove(int row) {
    // Rows can be moved by hand only while no sort is active. The hint about it depends on a
    // setting and appears 40 pixels below the pointer.
    if (sortOrder_ != 0) {
        if (config_.GetBool(kCannotDragSetting)) {
            Point p = GetDesktop().GetCursorPos();
            p.y += 40;
            ShowErrorTip("To drag signals please turn off current sorting order.", p);
        }
        return false;
    }
    return row != 0;
}

// Notes the rows directly above and below the moving one, with their top edges. OnEndMove compares
// the row's new position with these to find what has to be repainted, so they must be taken before
// the row changes place.
bool KView::OnMoveStep(int row) {
    if (!row) return false;
    const auto& shown = grid_.ShownRows();
    auto it = std::find(shown.begin(), shown.end(), row);
    moveState_ = Neighbours{};
    if (it != shown.begin() && it != shown.end()) {
        moveState_.above = *(it - 1);
        Rect r;
        if (grid_.RowRect(moveState_.above, r)) moveState_.aboveTop = r.top;
    }
    if (it != shown.end() && it + 1 != shown.end()) {
        moveState_.below = *(it + 1);
        Rect r;
        if (grid_.RowRect(moveState_.below, r)) moveState_.belowTop = r.top;
    }
    return true;
}

void KView::OnEndMove(int row) {
    GiveOrder();
    SyncPane();
    if (!row || !pane_) {
        if (pane_) pane_->Invalidate(true);
        return;
    }
    Rect now;
    grid_.RowRect(row, now);
    std::vector<int> repaint;
    const auto& shown = grid_.ShownRows();
    auto index = [&](int r) { return int(std::find(shown.begin(), shown.end(), r) - shown.begin()); };
    // Starts with the moved row alone. If it went up from top 20 to top 0, where its upper
    // neighbour had been, the neighbour is now below it and the range grows to cover both rows.
    int from = index(row), to = from;
    if (moveState_.above && now.top <= moveState_.aboveTop)
        to = index(moveState_.above);
    else if (moveState_.below && now.top > moveState_.belowTop)
        from = index(moveState_.below);
    if (from > to) std::swap(from, to);
    // The loop starts no higher than the first row in view, since rows above it have nothing on
    // the screen to repaint.
    for (int i = std::max(from, grid_.TopIndex()); i <= to && i < int(shown.size()); ++i)
        if (const int id = grid_.RowData(shown[size_t(i)]); id != -1) repaint.push_back(id);
    pane_->InvalidateSignals(repaint);
}

// ---- drawing ----

void KView::DrawRuler(pd::DC& dc, const Rect& item, bool withBookmarks) {
    // Draws in coordinates where 0 is the pane's left edge, which is why DrawFrame shifts the
    // origin first: PixelToTime and TimeToPixel can then be used without an offset.
    const pd::Font font = RulerFont(GetDesktop().Dpi());
    const COLORREF text = pw::GetSysColor(grid_.ActiveLook() ? pw::COLOR_BTNTEXT : pw::COLOR_BTNSHADOW);
    DrawTimeScale(dc, item, text, font, GetTimeScaleStep(dc, font, nav_), nav_);
    if (!withBookmarks) return;
    const int64_t t1 = nav_.PixelToTime(item.left), t2 = nav_.PixelToTime(item.right);
    // The bookmarks are ordered by time, so the walk starts at the first one in view and stops
    // after the last.
    for (auto it = bookmarks_.lower_bound(t1); it != bookmarks_.end() && *it <= t2; ++it) {
        const int64_t x = nav_.TimeToPixel(*it);
        const int kind = BookmarkMark(x, item.right, kScrollBarSize);
        const int y = item.bottom - 9;
        const COLORREF blue = 0xFF0000;
        // The mark is four rows high and points down. Kind 1 is a full triangle centred on x, its
        // rows 7, 5, 3 and 1 pixels wide; kinds 2 and 3 are its left and right halves, with rows
        // of 4, 3, 2 and 1. Kind 0 draws nothing.
        for (int row = 0; row < 4; ++row) {
            int a = 0, b = 0, ox = int(x) - 3;
            if (kind == 1) a = row, b = 6 - row;
            if (kind == 2) a = row, b = 3;
            if (kind == 3) a = 0, b = 3 - row, ox = int(x);
            if (kind == 0 || b < a) continue;
            dc.FillSolidRect(Rect(ox + a, y + row, ox + b + 1, y + row + 1), blue);
        }
    }
}

// Paints what no child window covers: the header with the ruler, both scroll bars and the browse
// buttons. Positions come from layout_ and the scroll numbers, so those must be current before a
// repaint is asked for.
void KView::DrawFrame(pd::DC& dc) {
    const Rect c = GetClientRect();
    const GridLayout& l = layout_;
    const COLORREF face = pw::GetSysColor(pw::COLOR_BTNFACE);
    UkitFastRectangle2(dc, 0, 0, c.right, l.rowsBottom, config_.GetColor(kBackgroundColorSetting));
    UkitFastRectangle2(dc, 0, l.rowsBottom, c.right, c.bottom, face);
    // The header: an item per visible column, the ruler in the last.
    const pd::Font font = HeaderFont(GetDesktop().Dpi());
    dc.SelectFont(font);
    dc.SetBkMode(pd::TRANSPARENT);
    int x = 0;
    for (int col : headerItems_) {
        const int w = HeaderItemWidth(col);
        const Rect item(x, 0, x + w, l.headerHeight);
        dc.FillSolidRect(item, face);
        if (col == kColSignals) {
            // Clipping is set before the origin moves, while item is still in window coordinates.
            // RestoreDC(-1) undoes both, so later drawing isn't shifted or cut.
            dc.SaveDC();
            dc.IntersectClipRect(item);
            dc.OffsetViewportOrg(gridWidth_, 0);
            DrawRuler(dc, Rect(0, 0, w, l.headerHeight), true);
            dc.RestoreDC(-1);
            if (markerX_ > 4 && markerX_ < l.waveformRight - gridWidth_ - 5)
                dc.FillSolidRect(Rect(gridWidth_ + markerX_, 4, gridWidth_ + markerX_ + 1, l.headerHeight), 0x0000FF);
        } else {
            dc.FillSolidRect(Rect(item.right - 1, 0, item.right, item.bottom), pw::GetSysColor(pw::COLOR_BTNSHADOW));
            dc.FillSolidRect(Rect(item.left, 0, item.left + 1, item.bottom), 0xFFFFFF);
            dc.SetTextColor(pw::GetSysColor(grid_.ActiveLook() ? pw::COLOR_BTNTEXT : pw::COLOR_BTNSHADOW));
            // The 12 pixels left free at the right hold the sort triangle, so a long title doesn't
            // run into it.
            Rect text(item.left + 4, 0, item.right - 12, item.bottom);
            const int align = columns_[col].headerFormat & 3;
            if (col != kColMode)
                dc.DrawText(kColumns[col].title, &text,
                            pd::DT_SINGLELINE | pd::DT_VCENTER | pd::DT_END_ELLIPSIS |
                                (align == 1 ? pd::DT_RIGHT : align == 2 ? pd::DT_CENTER : pd::DT_LEFT));
            // Sort marks: a triangle up (ascending) or down (descending).
            if (columns_[col].headerFormat & 0x60) {
                const bool up = columns_[col].headerFormat & 0x20;
                const int mx = item.right - 10, my = item.bottom / 2 - 2;
                // Four rows, 1, 3, 5 and 7 pixels wide around the same centre. Going down from the
                // top gives the upward triangle, going up from the bottom the downward one.
                for (int i = 0; i < 4; ++i) {
                    const int row = up ? my + i : my + 3 - i;
                    dc.FillSolidRect(Rect(mx + 3 - i, row, mx + 4 + i, row + 1), 0x808080);
                }
            }
        }
        x += w;
    }
    dc.FillSolidRect(Rect(0, l.headerHeight - 1, c.right, l.headerHeight), pw::GetSysColor(pw::COLOR_BTNSHADOW));
    // The scroll bars: troughs and thumbs.
    const COLORREF trough = 0xE0E0E0, thumb = 0xA0A0A0;
    const Rect hb(l.hbarX, l.hbarY, l.hbarX + l.hbarW, l.hbarY + l.hbarH);
    dc.FillSolidRect(hb, trough);
    const Rect ht = HThumbRect();
    if (!ht.IsEmpty()) dc.FillSolidRect(ht, thumb);
    const Rect vb(l.vbarX, l.vbarY, l.vbarX + l.vbarW, l.vbarY + std::max(l.vbarH, 0));
    dc.FillSolidRect(vb, trough);
    const Rect vt = VThumbRect();
    if (!vt.IsEmpty()) dc.FillSolidRect(vt, thumb);
    // The browse buttons: arrows in the browse object's colour.
    const BrowseRecord* b = FindBrowseObject(browse_);
    const COLORREF arrow = b ? b->color : 0;
    const int bx[3] = {l.prevX, l.chooserX, l.nextX};
    for (int i = 0; i < 3; ++i) {
        const Rect r(bx[i], l.buttonsY, bx[i] + kScrollBarSize, l.buttonsY + kScrollBarSize);
        dc.FillSolidRect(r, face);
        dc.FrameRect(r, pd::Brush::Solid(pw::GetSysColor(pw::COLOR_BTNSHADOW)));
        const int cx = r.left + 8, cy = r.top + 8;
        if (i == 1) {
            dc.FillSolidRect(Rect(cx - 2, cy - 2, cx + 2, cy + 2), 0x404040);
        } else {
            DrawArrowHead(dc, i == 0 ? cx - 3 : cx - 1, cy, i == 0, arrow);
        }
    }
}

// ---- the window ----

uint32_t KView::BrowseButtonAt(Point p) const {
    // Gives the command id of the button under p, or 0. The positions are those DrawFrame uses,
    // and the right and bottom edges don't belong to a button.
    if (p.y < layout_.buttonsY || p.y >= layout_.buttonsY + kScrollBarSize) return 0;
    if (p.x >= layout_.prevX && p.x < layout_.prevX + kScrollBarSize) return cmd::kPrevThing;
    if (p.x >= layout_.chooserX && p.x < layout_.chooserX + kScrollBarSize) return cmd::kChooser;
    if (p.x >= layout_.nextX && p.x < layout_.nextX + kScrollBarSize) return cmd::kNextThing;
    return 0;
}

void KView::ShowButtonTip(Point p) {
    const uint32_t button = BrowseButtonAt(p);
    const std::string text = button ? ButtonTip(int(button)) : std::string();
    if (text.empty()) {
        buttonTip_.Place({}, {}, false);
        return;
    }
    // Above the buttons, its right edge at the view's.
    const int w = buttonTip_.WidthOf(text);
    const int x = std::max(0, std::min(p.x, GetClientRect().right - w));
    buttonTip_.Place(text, Point(x, layout_.buttonsY - KCursorTip::kHeight - 2), true);
}

pw::LRESULT KView::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_PAINT: {
        pw::PaintDC dc(this);
        DrawFrame(dc.dc());
        return 0;
    }
    // DrawFrame fills the whole client area, so erasing it first would just add flicker.
    case pw::WM_ERASEBKGND: return 1;
    case pw::WM_SIZE: {
        const pw::LRESULT r = DefWindowProc(msg, wp, lp);
        LayoutChildren(pw::LOWORD(uint64_t(lp)), pw::HIWORD(uint64_t(lp)));
        // Before the initial update the time range and rows are not set up, so only the layout is
        // done.
        if (initialised_) RecalcTimeRange();
        return r;
    }
    case pw::WM_COMMAND: {
        // The view tries a command first and passes on to the pane what it doesn't handle.
        if (OnCommand(uint32_t(pw::LOWORD(uint64_t(wp))))) return 0;
        if (pane_) return pane_->SendMessage(msg, wp, lp);
        return 0;
    }
    case pw::WM_LBUTTONDOWN:
    case pw::WM_LBUTTONUP:
    case pw::WM_LBUTTONDBLCLK:
    case pw::WM_RBUTTONDOWN: {
        const Point p = pw::PointFromLParam(lp);
        // A running thumb drag takes the button messages before anything else, wherever the
        // pointer is. A header drag comes next, so its release is noticed even below the header.
        if (thumbDrag_.on) {
            if (msg == pw::WM_LBUTTONUP) {
                // The direction is saved and the drag ended before the capture is released,
                // because releasing it sends WM_CAPTURECHANGED straight back to this window, whose
                // handler would otherwise treat the drag as cut short.
                const bool vertical = thumbDrag_.vertical;
                thumbDrag_ = ThumbDrag{};
                GetDesktop().ReleaseCapture();
                if (vertical) {
                    OnScroll(0x08FF, vpos_, true);
                } else {
                    OnHScroll(4, hpos_);
                    OnHScroll(8, hpos_);
                }
                SendMessage(kEndScrollMessage);
            }
            return 0;
        }
        if (p.y < layout_.headerHeight || headerDrag_.column >= 0) {
            OnMouseInHeader(msg, p, uint32_t(wp));
            return 0;
        }
        // A quick second press on a button or a bar counts again.
        if (msg != pw::WM_LBUTTONDOWN && msg != pw::WM_LBUTTONDBLCLK) return 0;
        if (p.y >= layout_.buttonsY && p.y < layout_.buttonsY + kScrollBarSize) {
            if (const uint32_t button = BrowseButtonAt(p)) {
                buttonTip_.Place({}, {}, false);
                OnCommand(button);
            } else if (p.x >= layout_.hbarX && p.x < layout_.hbarX + layout_.hbarW) {
                const Rect thumb = HThumbRect();
                if (msg == pw::WM_LBUTTONDOWN && p.x >= thumb.left && p.x < thumb.right) {
                    // The thumb follows the mouse until the button goes up.
                    thumbDrag_ = ThumbDrag{true, false, p.x - thumb.left};
                    SetCapture();
                    ShowScrollTip((GetDesktop().GetAsyncKeyState(pw::VK_SHIFT) & 0x8000) != 0);
                } else if (p.x < layout_.hbarX + kScrollBarSize) {
                    OnHScroll(0, 0);  // the arrows step a tenth of a page
                } else if (p.x >= layout_.hbarX + layout_.hbarW - kScrollBarSize) {
                    OnHScroll(1, 0);
                } else {
                    // A click in the trough pages towards it.
                    OnHScroll(p.x < thumb.left ? 2 : 3, 0);
                }
            }
            return 0;
        }
        if (p.x >= layout_.vbarX && p.y >= layout_.vbarY && p.y < layout_.vbarY + layout_.vbarH) {
            const Rect thumb = VThumbRect();
            if (msg == pw::WM_LBUTTONDOWN && !thumb.IsEmpty() && p.y >= thumb.top && p.y < thumb.bottom) {
                thumbDrag_ = ThumbDrag{true, true, p.y - thumb.top};
                SetCapture();
            } else if (p.y < layout_.vbarY + kScrollBarSize) {
                OnScroll(0x00FF, 0, true);  // the arrows step a row
            } else if (p.y >= layout_.vbarY + layout_.vbarH - kScrollBarSize) {
                OnScroll(0x01FF, 0, true);
            } else {
                // When all rows fit there is no thumb to compare with, so the middle of the bar
                // separates paging up from paging down.
                const int split = thumb.IsEmpty() ? layout_.vbarY + layout_.vbarH / 2 : thumb.top;
                OnScroll(p.y < split ? 0x02FF : 0x03FF, 0, true);
            }
            return 0;
        }
        return 0;
    }
    case pw::WM_MOUSEMOVE:
        if (thumbDrag_.on) {
            if (thumbDrag_.vertical)
                OnScroll(0x05FF, VThumbPosAt(pw::GET_Y_LPARAM(lp) - thumbDrag_.grab), true);
            else
                OnHScroll(5, ThumbPosAt(pw::GET_X_LPARAM(lp) - thumbDrag_.grab));
            return 0;
        }
        if (headerDrag_.column >= 0) {
            // The width is worked out from the start of the drag, not from the last move, so
            // limits met on the way leave no error behind. Started at x = 200 with a width of 80,
            // a mouse at 215 asks for 95.
            TrackColumn(headerDrag_.column, headerDrag_.startWidth + pw::GET_X_LPARAM(lp) - headerDrag_.startX);
            return 0;
        }
        // Off the waveform area: no marker, no bold row.
        HidePosition();
        ShowButtonTip(pw::PointFromLParam(lp));
        return 0;
    case pw::WM_TIMER:
        if (wp == kHighlightTimer) {
            // The timer fires once per start. The row is looked up where the pointer is now, not
            // where it was when the timer was set, and the old row loses its bold face before the
            // new one gets it, so one row at most stands out.
            KillTimer(kHighlightTimer);
            highlightTimer_ = false;
            Point p = GetDesktop().GetCursorPos();
            grid_.ScreenToClient(&p);
            const int row = grid_.RowFromPoint(p);
            if (row != highlighted_) {
                if (highlighted_) grid_.SetRowBold(highlighted_, false);
                if (row) grid_.SetRowBold(row, true);
                highlighted_ = row;
            }
            return 0;
        }
        return DefWindowProc(msg, wp, lp);
    case pw::WM_SETFOCUS:
        // The frame has no use for the keyboard itself, so the grid takes the focus.
        grid_.SetFocus();
        return 0;
    case pw::WM_CAPTURECHANGED:
        // The capture taken away mid-drag ends the drag where it stands.
        if (thumbDrag_.on) {
            thumbDrag_ = ThumbDrag{};
            ShowScrollTip(false);
        }
        return DefWindowProc(msg, wp, lp);
    case kEndScrollMessage: ShowScrollTip(false); return 0;
    default: return DefWindowProc(msg, wp, lp);
    }
}

}  // namespace tpad::grid
