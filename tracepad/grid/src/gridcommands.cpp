// The grid view's commands: editing cells, navigation, browse objects,
// signal, column and edit commands, timer cursors, the caret and the
// selection.
#include <algorithm>
#include <cstdlib>

#include "platform/files.h"
#include "platform/text.h"
#include "platform_draw/raster.h"
#include "tracecore/typebuilders.h"
#include "tracepad/grid/gridview.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/printing.h"
#include "tracepad/panes/svmodes.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "tracepad/shell/names.h"

namespace tpad::grid {

namespace pw = plat::win;
namespace pd = plat::draw;

namespace {
constexpr const char* kAddRowText = "Click here to add new signal";
constexpr const char* kVectorNames[3] = {"bit_vector", "std_logic_vector", "std_ulogic_vector"};

// A null record gives false, so a caller that needs a real record has to test for null as well.
bool NotSaved(const KSignalRecord* r) { return r && r->IsCopy(); }

// The kind (0 bit, 1 std_logic, 2 std_ulogic) of one of the six type
// names, and whether it is a vector; -1 for another text.
int TypeKind(const std::string& text, bool& vector) {
    // The match is exact and in lower case, so callers lower the text first. Both name tables
    // share one order, which makes the index the kind for scalar and vector alike; vector stays
    // untouched when -1 is returned.
    static const char* kScalars[3] = {"bit", "std_logic", "std_ulogic"};
    for (int k = 0; k < 3; ++k) {
        if (text == kScalars[k]) return vector = false, k;
        if (text == kVectorNames[k]) return vector = true, k;
    }
    return -1;
}

std::string WithRange(const std::string& name, int left, int right) {
    // Bounds 7 and 0 give "(7 downto 0)", 0 and 7 give "(0 to 7)", and equal bounds such as 3 and
    // 3 read "(3 to 3)".
    return name + "(" + std::to_string(left) + (right < left ? " downto " : " to ") + std::to_string(right) + ")";
}
}  // namespace

void KView::Message(const std::string& text) {
    // The text is kept in messages_ even when no service is there to show it.
    messages_.push_back(text);
    if (services_.message) services_.message(text);
}

void KView::ShowErrorTip(const std::string& text, Point screen) {
    messages_.push_back(text);
    if (services_.errorTip) services_.errorTip(text, screen);
}

// ---- cell editing ----

bool KView::OnBeginEdit(int column, int row) {
    const int id = grid_.RowData(row);
    KSignalRecord* r = doc_.GetSignal(id);
    // The add row has no signal record, so it is let through; any other row needs a record that is
    // not an unsaved copy.
    if (row != addRow_ && (!r || NotSaved(r))) return false;
    // Once a range has been accepted only the type cell may be taken up again, by attaching its
    // editor anew. Every other cell refuses to edit until that state is over.
    if (grid_.type.rangeAccepted) {
        if (column == kColType && row != addRow_ && grid_.AttachTypeEditor()) {
            grid_.type.active = true;
            return true;
        }
        return false;
    }
    if (row == addRow_) {
        if (column != kColName) return false;
        // The counter moves on each time the add row is opened, even if the edit is then
        // cancelled. A counter at 3 offers "sig3" and leaves 4 for the next try.
        const std::string name = "sig" + std::to_string(DefaultNameCounter()++);
        grid_.SetCell(row, kColName, name);
        return grid_.OpenEditor(row, column, name);
    }
    if (!doc_.IsDeclaredSignal(id)) return false;
    if (column == kColType) {
        BeginTypeEdit(id);
        // BeginTypeEdit returns nothing and can give up early, so the attached flag tells the grid
        // whether an editor really opened.
        return grid_.type.attached;
    }
    if (column == kColName || column == kColHierarchy) return grid_.OpenEditor(row, column, CellText(row, column));
    return false;
}

void KView::OnEndEdit(int column, int row) {
    // While the range entry is open, or when no type edit is active, the end of the edit only
    // takes the editor away. The type is applied by EndTypeEdit on the normal path below.
    if (column == kColType && row != addRow_ && (grid_.type.rangeOpen || !grid_.type.active)) {
        grid_.type.active = false;
        grid_.DetachTypeEditor();
        return;
    }
    if (row == addRow_) {
        // Id 0 stands for no signal: EndNameEdit then finds no record and adds a new signal
        // instead of renaming one.
        if (column == kColName) EndNameEdit(0, column, row);
        return;
    }
    const int id = grid_.RowData(row);
    KSignalRecord* r = doc_.GetSignal(id);
    if (!r || !doc_.IsDeclaredSignal(id) || NotSaved(r)) return;
    if (column == kColType) EndTypeEdit(id);
    if (column == kColName) EndNameEdit(id, column, row);
    if (column == kColHierarchy) EndHierarchyEdit(id, column, row);
}

void KView::RemoveCompanion(KSignalRecord* r) {
    // The companion is the signal on the same path whose name GetComparisonName derives from this
    // one's. It is looked up by the current path and name, so callers must run this before they
    // rename or move the signal; afterwards the search would miss it.
    const int companion = doc_.FindSignal(doc_.GetSignalPath(r->id) + KDoc::GetComparisonName(r->name + r->suffix));
    // Id 0 means there is no companion, and the comparison with the signal's own id keeps it from
    // deleting itself. In both cases its items stay too.
    if (companion == 0 || companion == r->id) return;
    doc_.RemoveItemsOfSignal(r->id);
    doc_.RemoveSignals({companion}, true, false);
}

void KView::EndNameEdit(int id, int column, int row) {
    pw::Edit* editor = grid_.Editor();
    if (!editor) return;
    // The text is copied out here because the editor is closed before the new signal is added from
    // it. The checks then run in a fixed order: unchanged, cancelled, invalid, and only then the
    // change itself.
    const std::string text = editor->GetWindowText();
    KSignalNameParser parser;
    const bool valid = !text.empty() && parser.Parse(text);
    KSignalRecord* r = doc_.GetSignal(id);
    if (r && text == r->name + r->suffix) {
        grid_.EndEdit();
        return;
    }
    const std::string old = r ? r->name + r->suffix : kAddRowText;
    // Cancelling is tested before validity, so leaving a half-typed name with a cancel brings no
    // message. The add row has to get its prompt back by hand, since no signal's name can be read
    // for it.
    if (grid_.EditorCancelled()) {
        grid_.ClearCancel();
        if (!r) grid_.SetCell(row, column, old);
        grid_.EndEdit();
        return;
    }
    if (!valid) {
        if (!r) grid_.SetCell(row, column, old);
        grid_.EndEdit();
        Message("Invalid signal name.");
        return;
    }
    if (r) {
        // The companion is found by the old name, so it has to go before the rename.
        RemoveCompanion(r);
        doc_.RenameSignal(r, text);
        grid_.EndEdit();
        return;
    }
    grid_.EndEdit();
    if (!AddNewSignal(text)) {
        Message("Invalid signal name.");
        // The prompt returns to the add row whether or not the signal was made, which leaves the
        // row ready for the next name.
        if (addRow_) grid_.SetCell(addRow_, kColName, kAddRowText);
    } else if (addRow_) {
        grid_.SetCell(addRow_, kColName, kAddRowText);
    }
}

void KView::EndHierarchyEdit(int id, int column, int row) {
    pw::Edit* editor = grid_.Editor();
    if (!editor) return;
    // OnEndEdit has already checked that this id has a record, so r is used below without a test.
    // Another caller would have to make the same check.
    KSignalRecord* r = doc_.GetSignal(id);
    if (grid_.EditorCancelled()) {
        grid_.ClearCancel();
        grid_.SetCellCallback(row, column);
        grid_.EndEdit();
        return;
    }
    const int path = doc_.GetPathIndex(editor->GetWindowText());
    // Paths are compared by index, not by text, so typing the path the signal already has leaves
    // both the document and its companion alone.
    if (path == r->pathIndex) {
        grid_.EndEdit();
        return;
    }
    // As with a rename, the companion must be found under the old path before the signal moves.
    RemoveCompanion(r);
    doc_.SetSignalPath(r, path);
    grid_.SetCellCallback(row, column);
    grid_.EndEdit();
}

bool KView::AddNewSignal(const std::string& text) {
    if (text.empty()) return false;
    doc_.BeginRecord();
    auto batch = doc_.BeginAddSignals();
    KSignalDescription d{text};
    d.typeId = doc_.Types().GetStdLogicTypeId();
    // The batch is finished only when a record was made; otherwise it is dropped here.
    // CommitRecord runs in both cases, so the undo record opened above never stays open.
    KSignalRecord* r = doc_.AddSignal(d, *batch);
    if (r) doc_.EndAddSignals(std::move(batch), 0, true);
    doc_.CommitRecord();
    if (pane_) pane_->Invalidate(true);
    return r != nullptr;
}

void KView::BeginTypeEdit(int id) {
    KSignalRecord* r = doc_.GetSignal(id);
    KSignalsList::TypeState& ts = grid_.type;
    // Nothing is changed when the record is missing or the editor cannot be attached, and the
    // attached flag then tells OnBeginEdit about it.
    if (!r || !grid_.AttachTypeEditor()) return;
    ts.active = true;
    // A signal without a type is given std_logic first, so the lookup below and the choice list
    // have a type to work with.
    if (r->typeId == 0) doc_.SetSignalType(r, doc_.Types().GetStdLogicTypeId());
    const tracecore::KTypeInfo* info = doc_.Types().GetTypeInfo(r->typeId);
    // With the range entry open, the text and bounds already chosen in the editor win over the
    // record's type, so reopening the editor does not lose them.
    std::string x = ts.rangeOpen ? ts.text : plat::ToLowerAscii(r->GetTypeName(doc_.Types()));
    // A bare vector name needs bounds added: they come from the type information, or from the
    // state while the range entry is open. For "bit_vector" with 7 and 0 the choice becomes
    // "bit_vector(7 downto 0)".
    if (IsVectorTypeName(x)) {
        if (!ts.rangeOpen) {
            int left = 0, right = 0;
            std::string range;
            FormatIndexRange(range, info, left, right);
            ts.left = left, ts.right = right;
        }
        x = WithRange(x, ts.left, ts.right);
    } else {
        std::string name;
        int left = 0, right = 0;
        // A type text that already carries its range is split to get the bounds; a scalar such as
        // "bit" has none and resets both to 0.
        if (ParseVectorType(x, name, left, right))
            ts.left = left, ts.right = right;
        else
            ts.left = ts.right = 0;
    }
    grid_.SelectChoice(columns_[kColType].gridColumn, x, true);
    if (!ts.rangeOpen) ts.text = x;
    ts.dropped = true;
}

void KView::EndTypeEdit(int id) {
    KSignalsList::TypeState& ts = grid_.type;
    ts.active = false;
    KSignalRecord* r = doc_.GetSignal(id);
    if (!r) return;
    // The chosen text is copied because ts.text is overwritten on several paths below. It holds
    // the bare type name here, with the bounds kept apart in ts.left and ts.right, while h is the
    // name of the type the signal has now.
    const std::string x = ts.text;
    const std::string h = r->GetTypeName(doc_.Types());
    bool vector = false;
    const int kind = TypeKind(x, vector);
    auto detach = [&] {
        grid_.DetachTypeEditor();
        grid_.EndEdit();
    };
    // A text that is none of the six names, such as "integer", is no choice to apply: the list
    // goes back to the present type and the signal is not touched.
    if (kind < 0) {
        grid_.SelectChoice(columns_[kColType].gridColumn, h, false);
        ts.left = ts.right = 0;
        ts.text = h;
        detach();
        return;
    }
    std::string typeText;
    if (!vector) {
        if (x == h) return detach();
        typeText = tracecore::StdTypeInfoText(kind);
        ts.left = ts.right = 0;
        ts.text = x;
        if (typeText.empty()) return detach();
    } else {
        // The range is put back for the comparison: "std_logic_vector" with 7 and 0 is compared as
        // "std_logic_vector(7 downto 0)". If that is the present type, no new type is registered
        // and the companion stays.
        const std::string w = WithRange(x, ts.left, ts.right);
        if (w == h) {
            ts.text = h;
            return detach();
        }
        const std::string element = tracecore::StdTypeInfoText(kind);
        tracecore::TArrayRange range{ts.left, ts.right};
        unsigned size = 0;
        bool made = false;
        // The array description is made in two calls. The first has no buffer and only asks for
        // the size, the second fills a buffer of that size.
        if (!element.empty() &&
            SUCCEEDED(tracecore::CreateArrayTypeInfo(x.c_str(), &range, 1, element.c_str(), nullptr, &size)) &&
            size > 0) {
            std::string buffer(size, '\0');
            if (SUCCEEDED(tracecore::CreateArrayTypeInfo(x.c_str(), &range, 1, element.c_str(), buffer.data(), &size))) {
                // The second call may report a different size. The text is cut to the smaller of
                // the two, so it never grows past what was allocated, and ending zeros are removed
                // because std::string keeps its own length.
                buffer.resize(std::min<size_t>(size, buffer.size()));
                while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
                typeText = buffer;
                made = true;
            }
        }
        if (!made) {
            ts.text = x;
            return detach();
        }
    }
    const int type = doc_.Types().RegisterType(typeText);
    // A type id of 0 means registration failed; the signal keeps its type and its companion.
    if (type == 0) return detach();
    // The type is noted as pending on the record before RefreshSignal is called with the id alone.
    // The companion goes in between, after the last point where the edit can still fail.
    r->pendingTypeId = type;
    RemoveCompanion(r);
    doc_.RefreshSignal(id);
    ts.text = x;
    detach();
    // The type change is not wrapped in an undo record, so the earlier steps are dropped instead
    // of being replayed on a signal whose type has changed.
    doc_.ClearHistory();
    if (const int row = RowOf(id)) grid_.SetCellCallback(row, kColType);
}

// ---- the editing state and its row ----

void KView::InsertAddRow() {
    grid_.SetRedraw(false);
    addRow_ = grid_.InsertRow(-1, -3);
    grid_.SetRow(addRow_, 22, -1, 0x808080);
    grid_.SetCell(addRow_, kColName, kAddRowText);
    grid_.SetRedraw(true);
    // The add row is entered under the key -1, which is no signal id. SelectedSignals and the
    // caret code leave -1 out for that reason.
    rowMap_[-1] = addRow_;
}

void KView::RemoveAddRow() {
    rowMap_.erase(-1);
    if (addRow_) grid_.DeleteRow(addRow_);
    // Zero means there is no add row; EndNameEdit tests it before writing the prompt into a cell.
    addRow_ = 0;
    if (pane_) pane_->Invalidate(true);
}

void KView::EnterEditingState() {
    // The state is entered once, since a second pass would insert another add row and lose the
    // number of the first.
    if (editingState_) return;
    InsertAddRow();
    for (int c : {kColName, kColHierarchy, kColType}) {
        // The editable flag is added to the stored format and then pushed to the grid, so the
        // alignment bits in the same value survive.
        columns_[c].gridFormat |= KSignalsList::kEditable;
        grid_.SetColumnFormat(columns_[c].gridColumn, columns_[c].gridFormat);
    }
    GiveOrder();
    SyncPane();
    editingState_ = newSignalState_ = true;
}

void KView::LeaveEditingState() {
    if (!editingState_) return;
    if (grid_.type.active) {
        // The flag is cleared before the editor closes. If closing it raises OnEndEdit for the
        // type column, that call only detaches, so leaving the state discards a pending type
        // choice instead of applying it.
        grid_.type.active = false;
        grid_.DetachTypeEditor();
        grid_.EndEdit();
    }
    for (int c : {kColName, kColHierarchy, kColType}) {
        columns_[c].gridFormat &= ~KSignalsList::kEditable;
        grid_.SetColumnFormat(columns_[c].gridColumn, columns_[c].gridFormat);
    }
    RemoveAddRow();
    GiveOrder();
    SyncPane();
    editingState_ = newSignalState_ = false;
}

// ---- commands ----

std::vector<int> KView::SelectedSignals() const {
    std::vector<int> out;
    // Rows whose data is -1 carry no signal and are left out, so a selection of only such rows
    // counts as empty for the commands.
    for (int row : grid_.SelectedRows())
        if (const int id = grid_.RowData(row); id != -1) out.push_back(id);
    return out;
}

bool KView::HasWaveformToClear(const std::vector<int>& ids, bool) {
    for (int id : ids) {
        const KSignalRecord* r = doc_.GetSignal(id);
        if (!r || NotSaved(r)) continue;
        // Without a ready simulator, one saved signal is enough. With one, only events outside the
        // span of the running simulation count. For a simulation from 100 to 500, a signal
        // covering 100 to 500 gives nothing to clear, while one reaching 600 does.
        if (!doc_.IsSimulatorReady()) return true;
        KTimeStamp start, end;
        if (r->GetTimeRange(start, end) &&
            (start.time < doc_.GetSimulationStamp().time || end.time > doc_.GetSimulatorTime().time))
            return true;
    }
    return false;
}

bool KView::UpdateCommand(uint32_t id, bool& enabled, bool& checked) {
    // The return value says whether the view answers for this command; enabled and checked mean
    // something only when it is true. OnCommand asks here before it acts, so a condition in this
    // switch also guards the matching code there.
    enabled = true;
    checked = false;
    const std::vector<int> sel = SelectedSignals();
    // This is also true for an empty selection, which is why the cases below test the selection's
    // size first.
    auto none = [&](auto pred) { return std::none_of(sel.begin(), sel.end(), pred); };
    auto rec = [&](int i) { return doc_.GetSignal(i); };
    auto visibleCount = [&] {
        int n = 0;
        for (int c = 0; c < kColSignals; ++c) n += columns_[c].visible;
        return n;
    };
    const bool clickedOk = clickedColumn_ >= 0 && clickedColumn_ < kColSignals;
    switch (id) {
    case cmd::kPrint:
    case cmd::kRefresh:
    case cmd::kFind:
    case cmd::kFind2:
    case cmd::kFindNext:
    case cmd::kFindPrev:
    case cmd::kZoomIn:
    case cmd::kZoomOut:
    case cmd::kWholeTiming:
    case cmd::kGoTo:
    case cmd::kGoToTime:
    case cmd::kNextPage:
    case cmd::kPrevPage:
    case cmd::kToggleBookmark: return true;
    case cmd::kSelectAll: enabled = grid_.RowCount() > 0; return true;
    case cmd::kUndo: enabled = doc_.CanUndo(); return true;
    case cmd::kRedo: enabled = doc_.CanRedo(); return true;
    case cmd::kDelete:
    case cmd::kCut: {
        // selectionKind_ tells which selection is live: 1 for signal rows, 2 for a range in the
        // pane, 3 for items such as comments. ClearSelection resets it to 0.
        if (id == cmd::kCut && selectionKind_ == 3) {
            enabled = HasCopyableItems();
            return true;
        }
        // Without selected rows or items the pane's range goes.
        if (selectionKind_ != 1 && selectionKind_ != 3) {
            enabled = pane_ && CanDeleteRange(*pane_);
            return true;
        }
        KPlatformClipboard service(pw::Clipboard::Instance());
        // Items need only be deletable, but cutting or deleting signal rows also requires that the
        // clipboard code can copy them.
        enabled = selectionKind_ == 3 ? CanDeleteSelection()
                                      : CanDeleteSelection() && KDocClipboard(doc_, service).CanCopySignals(sel);
        return true;
    }
    case cmd::kCopy: {
        if (selectionKind_ == 3) {
            enabled = HasCopyableItems();
            return true;
        }
        if (selectionKind_ != 1) {
            KWVFRect range;
            // Without a pane the range stays as constructed, and the command is enabled only if
            // that range is not empty.
            if (pane_) pane_->GetSelectionRange(range);
            enabled = !range.IsEmpty();
            return true;
        }
        KPlatformClipboard service(pw::Clipboard::Instance());
        enabled = selectionKind_ == 1 && !sel.empty() && KDocClipboard(doc_, service).CanCopySignals(sel);
        return true;
    }
    case cmd::kPaste: {
        // Only while the grid has the focus; the panes paste otherwise.
        if (GetDesktop().GetFocus() != grid_.GetSafeHwnd()) return false;
        KPlatformClipboard service(pw::Clipboard::Instance());
        KDocClipboard clipboard(doc_, service);
        enabled = service.HasFormat(kFormatWaveformSignal) || service.HasFormat(kFormatSignalsType) ||
                  clipboard.CanPasteWaveform(PasteTarget());
        return true;
    }
    case cmd::kNextBookmark:
    case cmd::kPrevBookmark:
    case cmd::kRemoveBookmarks: enabled = !bookmarks_.empty(); return true;
    case cmd::kClearWaveform: enabled = HasWaveformToClear(sel, false); return true;
    case cmd::kClearAll: {
        std::vector<int> all;
        for (auto& [i, r] : doc_.Signals()) all.push_back(i);
        // Any item in the document is enough to clear. The list may include unsaved copies here,
        // as HasWaveformToClear skips them.
        enabled = !all.empty() && (!doc_.Items().empty() || !doc_.IsSimulatorReady() || HasWaveformToClear(all, true));
        return true;
    }
    case cmd::kViewDeclaration:
        enabled = !sel.empty() && none([&](int i) { return NotSaved(rec(i)) || !doc_.IsSignalInSimulation(i); });
        return true;
    case cmd::kDataFlow:
        enabled = sel.size() == 1 && !NotSaved(rec(sel[0])) && doc_.IsSignalInSimulation(sel[0]);
        return true;
    case cmd::kMerge:
        // Only signals at the top level can be merged, so an element of a bus in the selection
        // disables the command. The null test comes first because the later ones read the record.
        enabled = sel.size() >= 2 && none([&](int i) { return !rec(i) || rec(i)->parentId != 0 || NotSaved(rec(i)); });
        return true;
    case cmd::kSplit:
        enabled = !sel.empty() && none([&](int i) { return !rec(i) || rec(i)->parentId != 0 || !rec(i)->IsVirtualBus(); });
        return true;
    case cmd::kStimulators:
        enabled = !sel.empty() && none([&](int i) { return !rec(i) || rec(i)->IsVirtualBus() || NotSaved(rec(i)); });
        return true;
    case cmd::kProperties: enabled = !sel.empty() && none([&](int i) { return NotSaved(rec(i)); }); return true;
    case cmd::kAddSignals: enabled = services_.signalCommand != nullptr; return true;
    case cmd::kPrevEvent:
    case cmd::kNextEvent: enabled = !sel.empty(); return true;
    case cmd::kInsertComment: enabled = sel.size() == 1 && !NotSaved(rec(sel[0])); return true;
    case cmd::kColorize: enabled = !doc_.Signals().empty(); return true;
    case cmd::kInsertMode: checked = doc_.IsInsertMode(); return true;
    case cmd::kRemoveColumn: enabled = visibleCount() > 1; return true;
    case cmd::kSortAscending:
    case cmd::kSortDescending:
    case cmd::kUnsorted: {
        const int order = id == cmd::kSortAscending ? 1 : id == cmd::kSortDescending ? 2 : 0;
        // Unsorted is ticked for a column when no order is set or when another column carries it.
        // With column 2 sorted ascending, a click on column 3 ticks unsorted and a click on column
        // 2 ticks ascending.
        checked = order == 0 ? (clickedColumn_ != sortColumn_ || sortOrder_ == 0)
                             : (clickedColumn_ == sortColumn_ && sortOrder_ == order);
        return true;
    }
    case cmd::kAlignLeft:
    case cmd::kAlignRight:
    case cmd::kAlignCenter:
        // The lowest two bits of the format are the alignment. The comparison relies on the
        // alignment commands having consecutive ids in the same order as those bit values.
        checked = clickedOk && (columns_[clickedColumn_].gridFormat & 3) == int(id - cmd::kAlignLeft);
        return true;
    case cmd::kBestFit: return true;
    case cmd::kShowIcons: checked = clickedColumn_ == kColName && columns_[kColName].imageMode == 1; return true;
    default:
        if (id >= cmd::kColumnFirst && id < cmd::kColumnFirst + uint32_t(kColSignals)) {
            checked = columns_[id - cmd::kColumnFirst].visible;
            return true;
        }
        if (id >= cmd::kBrowsePage && id <= cmd::kBrowseDiffMark) {
            // browse_ holds the command id itself, so the id can be compared directly.
            checked = int(id) == browse_;
            return true;
        }
        return false;
    }
}

bool KView::OnCommand(uint32_t id) {
    bool enabled = true, checked = false;
    // A known but disabled command is reported as handled and does nothing. A command
    // UpdateCommand does not know, such as the chooser or the next and previous buttons, goes on
    // to the switch below.
    if (UpdateCommand(id, enabled, checked) && !enabled) return true;
    const std::vector<int> sel = SelectedSignals();
    switch (id) {
    case cmd::kPrint: Print(); return true;
    case cmd::kSelectAll:
        for (int row : grid_.ShownRows())
            if (row != addRow_) grid_.SelectRow(row, true);
        // The selection is announced once after the loop; the add row is left out because it has
        // no signal.
        OnSelectionChanged();
        return true;
    case cmd::kUndo: doc_.Undo(); return true;
    case cmd::kRedo: doc_.Redo(); return true;
    case cmd::kDelete:
        if (selectionKind_ != 1 && selectionKind_ != 3) {
            // The pane needs no test: for this kind of selection UpdateCommand enables the command
            // only when there is a pane with a range to delete.
            DeleteRange(*pane_);
            return true;
        }
        DeleteSelection();
        return true;
    case cmd::kCopy:
    case cmd::kCut: {
        if (selectionKind_ == 3) {
            // Comments and measurements go as a waveform without rows;
            // difference marks stay behind.
            KPlatformClipboard service(pw::Clipboard::Instance());
            // The record is opened before the copy and closed after the deletion, so one undo step
            // brings the cut items back. A plain copy opens none.
            if (id == cmd::kCut) doc_.BeginRecord();
            KDocClipboard(doc_, service).CopySignals({}, KWVFRect{}, kCopyWaveform);
            if (id == cmd::kCut) {
                doc_.Selection().DeleteSelection();
                doc_.CommitRecord();
            }
            return true;
        }
        // Here too UpdateCommand has already made sure of the pane, since without one neither copy
        // nor cut is enabled for a range.
        if (selectionKind_ != 1 || sel.empty()) {
            // The pane's range.
            if (id == cmd::kCopy)
                CopyRange(*pane_, pw::Clipboard::Instance());
            else
                CutRange(*pane_, pw::Clipboard::Instance());
            return true;
        }
        KPlatformClipboard service(pw::Clipboard::Instance());
        KDocClipboard clipboard(doc_, service);
        if (id == cmd::kCopy) {
            clipboard.CopySignals(sel, KWVFRect{}, kCopySignalsType | kCopyWaveformSignal);
        } else {
            doc_.BeginRecord();
            clipboard.CutSignals(sel, kCopySignalsType | kCopyWaveformSignal);
            doc_.CommitRecord();
        }
        return true;
    }
    case cmd::kPaste: {
        if (GetDesktop().GetFocus() != grid_.GetSafeHwnd()) return false;
        KPlatformClipboard service(pw::Clipboard::Instance());
        KDocClipboard clipboard(doc_, service);
        std::string error;
        bool pasted = false;
        doc_.BeginRecord();
        // Whole signals on the clipboard take precedence over a waveform, which goes into an
        // existing row instead of adding one.
        if (service.HasFormat(kFormatWaveformSignal) || service.HasFormat(kFormatSignalsType)) {
            pasted = clipboard.PasteSignals(nullptr, kFormatWaveformSignal, false, &error);
        } else {
            // Copied items or a copied range: on the caret's row at the cursor.
            int64_t from = 0, to = 0;
            std::vector<int> changed;
            pasted = clipboard.PasteWaveform(CursorTime(), PasteTarget(), from, to, changed, &error);
        }
        // The record is closed before a message can appear, and also when the paste failed.
        doc_.CommitRecord();
        if (!pasted && !error.empty()) Message(error);
        return true;
    }
    case cmd::kToggleBookmark:
        ToggleBookmark(bookmarks_, CursorTime(), 7 * nav_.GetScale());
        InvalidateRuler();
        return true;
    case cmd::kNextBookmark: StepBookmark(true); return true;
    case cmd::kPrevBookmark: StepBookmark(false); return true;
    case cmd::kRemoveBookmarks:
        bookmarks_.clear();
        InvalidateRuler();
        return true;
    case cmd::kZoomIn: Zoom(true); return true;
    case cmd::kZoomOut: Zoom(false); return true;
    case cmd::kWholeTiming: WholeTiming(); return true;
    case cmd::kRefresh:
        if (pane_) pane_->Invalidate(true);
        if (timers_) timers_->Invalidate(true);
        grid_.Invalidate(true);
        Invalidate(false);
        return true;
    case cmd::kChooser: {
        // Over the chooser button, its right edge at the button's.
        Point corner(layout_.chooserX + kScrollBarSize, layout_.buttonsY);
        ClientToScreen(&corner);
        KBrowserChoice::Open(GetSafeHwnd(), corner);
        return true;
    }
    case cmd::kGoTo:
    case cmd::kGoToTime: {
        int64_t t = CursorTime();
        // The service returns true only if it has an answer at once. The document window's service
        // returns false and moves the view itself when its dialog ends, so nothing happens here
        // then; the zoom range and find commands work the same way.
        if (services_.goToTime && services_.goToTime(t)) GoToTime(t, false);
        return true;
    }
    case cmd::kZoomRange: {
        int64_t a = nav_.GetOrigin(), b = nav_.GetEnd();
        if (services_.zoomRange && services_.zoomRange(a, b)) ZoomToRange(a, b);
        return true;
    }
    case cmd::kFind:
    case cmd::kFind2: {
        // The service gets copies, so a search that is not confirmed leaves the last text and mode
        // in place for Find Next.
        std::string text = findText_;
        bool values = valueSearch_;
        if (services_.find && services_.find(text, values)) {
            findText_ = text;
            valueSearch_ = values;
            Find(true);
        }
        return true;
    }
    case cmd::kFindNext: Find(true); return true;
    case cmd::kFindPrev: Find(false); return true;
    case cmd::kNextThing:
    case cmd::kPrevThing:
        // The button runs the command that the chosen browse object names for its direction. Going
        // through OnCommand again means that command is checked for being enabled too.
        if (const BrowseRecord* b = FindBrowseObject(browse_)) OnCommand(uint32_t(id == cmd::kNextThing ? b->next : b->previous));
        grid_.SetFocus();
        return true;
    case cmd::kNextPage: Page(true); return true;
    case cmd::kPrevPage: Page(false); return true;
    case cmd::kNextComment: FindComment(true); return true;
    case cmd::kPrevComment: FindComment(false); return true;
    case cmd::kNextEvent: FindEvent(true); return true;
    case cmd::kPrevEvent: FindEvent(false); return true;
    case cmd::kNextDiffMark: FindDiffMark(true); return true;
    case cmd::kPrevDiffMark: FindDiffMark(false); return true;
    case cmd::kAddSignals:
    case cmd::kStimulators:
    case cmd::kProperties:
    case cmd::kViewDeclaration:
    case cmd::kDataFlow:
    case cmd::kSplit:
        if (services_.signalCommand) services_.signalCommand(id, sel);
        return true;
    case cmd::kMerge: {
        std::vector<KSignalRecord*> members;
        // Only top-level signals become members of the new bus, and the count is tested before
        // BeginRecord so that no empty undo step is left.
        for (int i : sel)
            if (KSignalRecord* r = doc_.GetSignal(i); r && r->parentId == 0) members.push_back(r);
        if (members.size() < 2) return true;
        doc_.BeginRecord();
        doc_.CreateVirtualBus(members);
        doc_.CommitRecord();
        return true;
    }
    case cmd::kClearWaveform: ClearWaveforms(sel); return true;
    case cmd::kClearAll: {
        std::vector<int> all;
        // Copies not yet saved are left out, so they are neither reset nor repainted with the
        // rest.
        for (auto& [i, r] : doc_.Signals())
            if (!NotSaved(r)) all.push_back(i);
        ClearWaveforms(all);
        return true;
    }
    case cmd::kInsertMode: doc_.ToggleInsertMode(); return true;
    case cmd::kColorize: Colorize(); return true;
    case cmd::kInsertComment: InsertComment(); return true;
    case cmd::kRemoveColumn:
        if (clickedColumn_ >= 0 && clickedColumn_ < kColSignals) {
            columns_[clickedColumn_].visible = false;
            RebuildHeader();
        }
        return true;
    case cmd::kSortAscending: ApplySort(clickedColumn_, 1); return true;
    case cmd::kSortDescending: ApplySort(clickedColumn_, 2); return true;
    case cmd::kUnsorted: ApplySort(clickedColumn_, 0); return true;
    case cmd::kAlignLeft:
    case cmd::kAlignRight:
    case cmd::kAlignCenter: SetAlignment(int(id - cmd::kAlignLeft)); return true;
    case cmd::kBestFit: BestFit(clickedColumn_); return true;
    case cmd::kShowIcons:
        columns_[kColName].imageMode = columns_[kColName].imageMode == 1 ? 0 : 1;
        grid_.SetColumnImageMode(columns_[kColName].gridColumn, columns_[kColName].imageMode);
        grid_.Invalidate(false);
        return true;
    default:
        if (id >= cmd::kColumnFirst && id < cmd::kColumnFirst + uint32_t(kColSignals)) {
            ShowColumnToggle(int(id - cmd::kColumnFirst));
            return true;
        }
        if (id >= cmd::kBrowsePage && id <= cmd::kBrowseDiffMark) {
            ChooseBrowseObject(id);
            return true;
        }
        return false;
    }
}

void KView::ShowColumnToggle(int column) {
    columns_[column].visible = !columns_[column].visible;
    RebuildHeader();
}

void KView::SetAlignment(int align) {
    // Columns outside the range from name to stimulator, including no clicked column, keep their
    // alignment.
    if (clickedColumn_ < kColName || clickedColumn_ > kColStimulator) return;
    ColumnState& s = columns_[clickedColumn_];
    // Only the two alignment bits are replaced; the other flags, such as the editable one, stay. A
    // format of 5 with alignment 2 becomes 4 and then 6.
    s.gridFormat = (s.gridFormat & ~3) | align;
    s.headerFormat = (s.headerFormat & ~3) | align;
    grid_.SetColumnFormat(s.gridColumn, s.gridFormat);
    Invalidate(false);
}

void KView::ChooseBrowseObject(uint32_t id) {
    // An id with no browse object leaves the present choice standing, so the buttons never point
    // at nothing.
    if (!FindBrowseObject(int(id))) return;
    browse_ = int(id);
    // The area runs from the left edge of the previous button to the right edge of the next one,
    // so both are redrawn for the new object.
    const Rect r(layout_.prevX, layout_.buttonsY, layout_.nextX + kScrollBarSize, layout_.buttonsY + kScrollBarSize);
    InvalidateRect(&r, false);
}

std::string KView::ButtonTip(int id) const { return BrowseButtonTip(browse_, id).value_or(std::string()); }

void KView::Zoom(bool in) {
    int64_t p = CursorTime();
    // The zoom holds on to the cursor if it is in view, and to the middle of the view otherwise.
    // CursorTime is -1 without a selected cursor; an origin of 100 and a width of 400 then give
    // 300.
    if (p < 0 || !nav_.IsTimeVisible(p)) p = nav_.GetOrigin() + nav_.GetWidth() / 2;
    if (in)
        nav_.ZoomIn(p);
    else
        nav_.ZoomOut(p);
    Synchronize(21);
    Synchronize(24);
    RecalcTimeRange();
}

void KView::WholeTiming() {
    // The run is fitted in steps because the ten pixels of margin are worth a different time at
    // each scale. The first zoom sets the scale for the run itself, the second adds the margin at
    // that scale.
    const int64_t end = doc_.GetEndTime();
    nav_.ZoomToRange(0, std::max<int64_t>(end, 1));
    nav_.ZoomToRange(0, nav_.GetWidth() + nav_.PixelsToTime(10));
    // The third zoom runs only if less than nine pixels remain after the end. With an end of 1000
    // and 2 time units per pixel, a width of 1020 is enough for 1018, while a width of 1010 is not
    // and the range becomes 0 to 1020.
    if (end + nav_.PixelsToTime(9) > nav_.GetWidth()) nav_.ZoomToRange(0, end + nav_.PixelsToTime(10));
    Synchronize(21);
    Synchronize(24);
    RecalcTimeRange();
}

void KView::Page(bool next) {
    // A negative key state means Control is down, which jumps to the end or to time 0. Otherwise
    // the view moves one full width: an origin of 400 and an end of 600 give 600 forwards and 200
    // backwards.
    const bool modifier = GetDesktop().GetKeyState(pw::VK_CONTROL) < 0;
    int64_t t;
    if (next)
        t = modifier ? doc_.GetEndTime() : nav_.GetEnd();
    else
        t = modifier ? 0 : nav_.GetOrigin() - nav_.GetWidth();
    ScrollToOrigin(t, true, true);
}

// ---- navigation ----

void KView::StepBookmark(bool next) {
    const int64_t t = CursorTime();
    if (next) {
        // upper_bound looks strictly after the cursor, so the bookmark the cursor stands on is not
        // found again. With bookmarks at 100, 200 and 300 and the cursor at 200 this gives 300.
        auto it = bookmarks_.upper_bound(t);
        // The tip's point lies 200 pixels left of the mouse.
        Point p = GetDesktop().GetCursorPos();
        p.x -= 200;
        if (it == bookmarks_.end()) return ShowErrorTip("Next bookmark not found", p);
        GoToTime(*it, false);
    } else {
        // lower_bound gives the first bookmark at or after the cursor, and the one before it is
        // the target: from 200 in the same set that is 100. If it is already the first, nothing
        // lies before and stepping back would leave the set.
        auto it = bookmarks_.lower_bound(t);
        Point p = GetDesktop().GetCursorPos();
        p.x -= 200;
        if (it == bookmarks_.begin()) return ShowErrorTip("Previous bookmark not found", p);
        GoToTime(*--it, false);
    }
}

void KView::FindEvent(bool next) {
    KEventsNavigator n(&doc_);
    n.time = CursorTime();
    // Only the selected signals are searched; UpdateCommand disables the event commands when there
    // are none.
    for (int id : SelectedSignals()) n.signals.insert(id);
    int64_t t = 0;
    int id = 0;
    if (next ? n.FindNextEvent(t, id) : n.FindPreviousEvent(t, id)) {
        GoToTime(t, false);
        if (const int row = RowOf(id)) grid_.EnsureVisible(row);
    } else if (services_.beep) {
        services_.beep();
    }
}

int KView::RowPosition(int id) {
    const auto& rows = doc_.Rows();
    auto it = std::find(rows.begin(), rows.end(), id);
    // A signal that is not among the rows gets the largest position, so its items sort after those
    // of listed rows at the same time.
    return it == rows.end() ? INT32_MAX : int(it - rows.begin());
}

void KView::GoToItem(KItemUI* item) {
    const KWVFPoint p = item->GetPosition();
    GoToTime(p.time, false);
    EnsureVisible(p.time, p.signal);
    // The grid is cleared directly because ClearSelection does so only for kinds 0 and 1. The kind
    // is set to 3 after the clearing, which resets it to 0, so the item added next belongs to the
    // live selection.
    grid_.ClearSelection();
    ClearSelection();
    selectionKind_ = 3;
    doc_.Selection().AddItem(item);
}

void KView::FindComment(bool next) {
    const int64_t t = CursorTime();
    const std::string text = plat::ToLowerAscii(findText_);
    std::vector<std::pair<std::pair<int64_t, int>, KWaveComment*>> list;
    for (auto& [key, item] : doc_.Items()) {
        auto* c = dynamic_cast<KWaveComment*>(item.get());
        if (!c) continue;
        const KWVFPoint p = c->GetPosition();
        // The comparison is strict, so the comment just reached is not found again. With comments
        // at 100, 250 and 400 and the cursor at 250, next gives 400 and previous gives 100.
        if (next ? p.time <= t : p.time >= t) continue;
        // An empty search text matches every comment, which makes the command a plain step from
        // comment to comment. Both sides are lowered, so ASCII case does not matter.
        if (!text.empty() && plat::ToLowerAscii(c->text).find(text) == std::string::npos) continue;
        list.push_back({{p.time, RowPosition(p.signal)}, c});
    }
    // Sorting goes by time and then by row position, so of two comments at 400 in rows 2 and 5 a
    // forward search takes row 2 and a backward one row 5.
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (list.empty()) return Message("String not found.");
    GoToItem(next ? list.front().second : list.back().second);
}

void KView::FindDiffMark(bool next) {
    const int64_t t = CursorTime();
    std::vector<std::pair<std::pair<int64_t, int>, KDifferenceMark*>> list;
    for (auto& [key, item] : doc_.Items()) {
        auto* m = dynamic_cast<KDifferenceMark*>(item.get());
        if (!m) continue;
        const KWVFPoint p = m->GetPosition();
        // The choice works as in FindComment, but without a text to match: strictly past the
        // cursor, nearest in time, then by row.
        if (next ? p.time <= t : p.time >= t) continue;
        list.push_back({{p.time, RowPosition(p.signal)}, m});
    }
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (list.empty()) return Message("Difference mark not found.");
    GoToItem(next ? list.front().second : list.back().second);
}

void KView::FindValue(bool next) {
    const int64_t t = CursorTime();
    const std::string text = plat::ToLowerAscii(findText_);
    KEventValuesNavigator n(&doc_, text, next ? t : 0, t);
    // The search covers the selected signals only, and the lowered text goes to the navigator
    // together with the times set by the direction.
    for (int id : SelectedSignals()) n.AddSignal(id, 0);
    int64_t found = 0;
    int id = 0;
    if (next ? n.FindNext(&found, &id) : n.FindPrevious(&found, &id)) {
        GoToTime(found, false);
        if (const int row = RowOf(id)) grid_.EnsureVisible(row);
    } else {
        Message("Value not found.");
    }
}

void KView::OnBeginDrag(int) {
    // Copies of signals not yet saved do not leave.
    const std::vector<int> ids = SelectedSignals();
    if (ids.empty()) return;
    // A single unsaved copy in the selection cancels the whole drag, rather than dragging the
    // remaining signals.
    for (int id : ids)
        if (NotSaved(doc_.GetSignal(id))) return;
    // The drag data is built in a clipboard object of its own, so the user's clipboard keeps what
    // it holds.
    KMemoryClipboard memory;
    KDocClipboard clipboard(doc_, memory);
    if (!clipboard.CopySignals(ids, KWVFRect{}, kCopySignalsType | kCopyWaveformSignal)) return;
    pw::DragDrop::Instance().DoDragDrop(MakeDataObject(memory.Content()), pw::DROPEFFECT_COPY);
}

void KView::Print() {
    std::string path;
    if (!services_.printTo || !services_.printTo(path)) return;
    // Every row over the whole run, a page as wide as the view shows.
    KPrintOptions options;
    options.zoom = nav_.GetScale();
    KPrinter printer(doc_, paneConfig_);
    std::string why, pages;
    pw::Desktop& d = GetDesktop();
    const uint32_t cursor = d.SetCursor(pw::IDC_WAIT);
    // The steps stop at the first failure, which leaves its reason in why, and the file is written
    // only after all pages are rendered. The wait cursor is put back in either case.
    const bool done = printer.Prepare(options, &why) && printer.Render(pages, &why) && plat::WriteFileAtomic(path, pages, &why);
    d.SetCursor(cursor);
    // The path is put in front only when the reason does not name it already: "disk full" for
    // a.pdf becomes "a.pdf: disk full".
    if (!done) Message(why.find(path) == std::string::npos ? path + ": " + why : why);
}

void KView::FindText(const std::string& text, bool values, bool forward) {
    // The text and mode are stored before the search because the later next and previous commands
    // work from them.
    findText_ = text;
    valueSearch_ = values;
    Find(forward);
}

void KView::Find(bool next) {
    if (valueSearch_)
        FindValue(next);
    else
        FindComment(next);
}

// ---- signal commands ----

void KView::ClearWaveforms(const std::vector<int>& ids) {
    // The selection holds plain pointers to items, so it is emptied before any item is removed
    // below.
    ClearSelection();
    doc_.BeginRecord();
    // Items on the elements of a bus go as well, at every depth. The lambda calls itself, which is
    // why it is held in a std::function.
    std::function<void(int)> dropItems = [&](int id) {
        doc_.RemoveItemsOfSignal(id);
        if (KSignalRecord* r = doc_.GetSignal(id))
            for (KSignalRecord* e : r->elements) dropItems(e->id);
    };
    for (int id : ids) {
        KSignalRecord* r = doc_.GetSignal(id);
        if (!r || NotSaved(r)) continue;
        doc_.ResetSignal(id);
        dropItems(id);
    }
    doc_.CommitRecord();
    std::vector<int> repaint;
    std::function<void(int)> all = [&](int id) {
        repaint.push_back(id);
        if (KSignalRecord* r = doc_.GetSignal(id))
            for (KSignalRecord* e : r->elements) all(e->id);
    };
    // Repainting starts at the top-level signal, since a bus also shows the values of an element
    // that was cleared. Two elements of one bus put the same ids in the list twice.
    for (int id : ids) all(doc_.TopLevelOf(id));
    if (pane_) pane_->InvalidateSignals(repaint);
    FillValues(CursorTime(), VisibleSignals());
}

void KView::Colorize() {
    std::vector<int> ids;
    int n = 0;
    for (int row : grid_.AllRows()) {
        const int id = grid_.RowData(row);
        KSignalRecord* r = doc_.GetSignal(id);
        if (!r) continue;
        // The counter advances only for rows with a signal, so the add row uses up no colour and
        // the colours follow the order of the rows.
        r->color = kColorizeTable[ColorizeIndex(n++)];
        ids.push_back(id);
    }
    // The colours are written straight into the records, so the document has to be marked as
    // modified here.
    if (!ids.empty()) doc_.SetModified(true);
    Synchronize(8, ids);
}

void KView::InsertComment() {
    const std::vector<int> sel = SelectedSignals();
    if (sel.size() != 1 || !pane_) return;
    auto c = std::make_unique<KWaveComment>();
    c->text = "Comment";
    KWVFPoint p;
    p.signal = sel[0];
    // Without a selected cursor CursorTime is -1, and the comment is placed at time 0.
    p.time = std::max<int64_t>(CursorTime(), 0);
    c->SetPosition(p);
    // One undo step takes the comment and the text typed into it: the
    // comment editor's record joins this one.
    doc_.BeginRecord();
    const int key = doc_.AddItem(std::move(c), 0, true);
    pane_->Invalidate(true);
    // If the item was not added or its editor did not open, no editor will close the record, so it
    // is closed here.
    if (!key || !EditComment(*pane_, doc_.FindItem(key), true)) doc_.CommitRecord();
}

void KView::CycleSignalMode(int row) {
    KSignalRecord* r = doc_.GetSignal(grid_.RowData(row));
    if (!r) return;
    // There are seven modes, 0 to 6, and the step after 6 goes back to 0. The same image is set in
    // the name and the mode column.
    r->mode = (r->mode + 1) % 7;
    const int image = SignalImage(r->mode);
    grid_.SetCellImage(row, kColName, image);
    grid_.SetCellImage(row, kColMode, image);
}

void KView::OnDoubleClick(int row, int column) {
    // Row 0 means the click hit no row.
    if (!row) return;
    if (column == kColMode && editingState_) CycleSignalMode(row);
    if (column == kColStimulator) {
        const KSignalRecord* r = doc_.GetSignal(grid_.RowData(row));
        if (r && !NotSaved(r) && !r->IsVirtualBus() && services_.signalCommand)
            services_.signalCommand(cmd::kStimulators, {r->id});
    }
}

// ---- timer cursors ----

int64_t KView::CursorTime() const { return cursors_.GetSelectedCursor() ? cursors_.GetSelectedCursorTime() : -1; }

int KView::AddTimerCursor(int timer) {
    const int64_t t = timer;
    const int mark = timers_ ? timers_->AddTimer(&t) : 0;
    const int cursor = cursors_.AddCursor(t);
    // Keys are handed out in steps of four and are separate from the ids of the cursor and of its
    // mark. Other code should hold the key and let timerCursors_ map it to the two.
    const int key = lastKey_ += 4;
    timerCursors_[key] = TimerCursor{cursor, mark};
    const Rect c = GetClientRect();
    LayoutChildren(c.Width(), c.Height());
    return key;
}

int KView::RemoveTimerCursor(int key) {
    auto it = timerCursors_.find(key);
    if (it == timerCursors_.end()) return 0;
    const int64_t t = cursors_.GetCursorTime(it->second.cursor);
    int nearest = 0;
    int64_t best = 0;
    // The nearest remaining cursor is found before the removal, while the time of the one to go
    // can still be compared. Removing 250 from 100, 250 and 600 compares 150 with 350 and picks
    // 100; on equal distances the first in key order wins.
    for (auto& [k, e] : timerCursors_) {
        if (k == key) continue;
        const int64_t d = std::llabs(cursors_.GetCursorTime(e.cursor) - t);
        if (!nearest || d < best) nearest = k, best = d;
    }
    cursors_.RemoveCursor(it->second.cursor);
    if (timers_) timers_->RemoveTimer(it->second.timer);
    timerCursors_.erase(it);
    selectedKey_ = 0;
    // When the last cursor has gone, nearest is 0, the call finds no such key and selectedKey_
    // stays 0.
    SelectTimerCursor(nearest);
    const Rect c = GetClientRect();
    LayoutChildren(c.Width(), c.Height());
    return 1;
}

void KView::SelectTimerCursor(int key) {
    auto it = timerCursors_.find(key);
    if (it == timerCursors_.end()) return;
    // The cursor is selected first because CursorTime, used for the tip at the end, reads the
    // selected one.
    cursors_.SelectCursor(it->second.cursor);
    if (pane_) pane_->Invalidate(false);
    if (timers_) timers_->SelectTimer(it->second.timer);
    selectedKey_ = key;
    MoveTip(CursorTime());
}

int64_t KView::GetTimerCursorTime(int key) const {
    auto it = timerCursors_.find(key);
    // An unknown key also gives 0, the same as a cursor standing at time 0.
    return it == timerCursors_.end() ? 0 : cursors_.GetCursorTime(it->second.cursor);
}

int KView::FindTimerCursor(int64_t from, int64_t to) const {
    const int cursor = cursors_.FindCursorInRange(from, to);
    for (auto& [k, e] : timerCursors_)
        if (e.cursor == cursor) return k;
    return 0;
}

void KView::MoveTimerCursor(int key, int64_t t) {
    auto it = timerCursors_.find(key);
    if (it == timerCursors_.end()) return;
    cursors_.SetCursorTime(it->second.cursor, t);
    MoveTip(t);
    if (timers_) {
        // The timer strip can move only its selected timer. The one for this key is selected for
        // the move, and the earlier selection is put back afterwards.
        const int selected = timers_->GetSelectedTimer();
        timers_->SelectTimer(it->second.timer);
        timers_->MoveSelectedTimer(&t);
        if (selected) timers_->SelectTimer(selected);
    }
    if (pane_) pane_->Invalidate(false);
    // The values in the grid are those at the cursor's time, so an order by value has to be worked
    // out again for the new time.
    if (sortOrder_ != 0 && sortColumn_ == kColValue && initialised_) ApplySort(kColValue, sortOrder_);
    FillValues(t, VisibleSignals());
}

void KView::MoveSelectedCursor(int64_t t) {
    if (selectedKey_) MoveTimerCursor(selectedKey_, t);
}

void KView::ZoomToRange(int64_t start, int64_t end) {
    // An empty or reversed range is ignored, which also covers what a user may type into the range
    // dialog.
    if (end <= start) return;
    nav_.ZoomToRange(start, end);
    Synchronize(21);
    Synchronize(24);
}

void KView::MoveTip(int64_t t) {
    if (!pane_ || !pane_->GetSafeHwnd() || !tip_.GetSafeHwnd()) return;
    tipText_ = FormatTime(t < 0 ? 0 : t, true, -1, 2);
    const int w = tip_.WidthOf(tipText_);
    const int px = nav_.TimeToPixel(t);
    int x = px + 3;
    const int width = pane_->GetClientRect().Width();
    // A tip that would cross the right edge goes to the left of the cursor. With the cursor at
    // pixel 500, a tip 60 wide and a pane 540 wide, 503 + 60 is too far and x becomes 431.
    if (x + w >= width) x = px - w - 9;
    tipX_ = x;
    // A negative time, which stands for no cursor, is formatted as 0 but the tip stays hidden, as
    // it does when the time is scrolled out of view.
    tipShown_ = t >= 0 && x >= 0 && x < width && nav_.IsTimeVisible(t);
    // Over the pane's top edge and the header's ruler.
    tip_.Place(tipText_, Point(layout_.paneX + x, layout_.paneY - KCursorTip::kHeight), tipShown_);
}

// ---- position indicator ----

void KView::ShowPosition() {
    Point p = GetDesktop().GetCursorPos();
    // Two copies are needed because each conversion overwrites its point: one is for the grid and
    // one for this window.
    Point g = p;
    grid_.ScreenToClient(&g);
    const int row = grid_.RowFromPoint(Point(0, g.y));
    // Leaving a row takes its bold off at once, while the timer starts afresh. As long as
    // highlighted_ is 0 over a row, each further mouse move puts the 75 ms off again.
    if (row != highlighted_) {
        if (highlighted_) grid_.SetRowBold(highlighted_, false);
        highlighted_ = 0;
        if (highlightTimer_) KillTimer(1);
        SetTimer(1, 75);
        highlightTimer_ = true;
    }
    ScreenToClient(&p);
    // The marker is counted from the pane's left edge, so the grid's width is taken off.
    MoveMarker(p.x - gridWidth_);
}

void KView::HidePosition() {
    if (highlightTimer_) KillTimer(1);
    highlightTimer_ = false;
    if (highlighted_) grid_.SetRowBold(highlighted_, false);
    highlighted_ = 0;
    MoveMarker(-1);
}

void KView::MoveMarker(int x) {
    // An unchanged position causes no repaint of the ruler, which matters because this runs on
    // mouse moves.
    if (x == markerX_) return;
    markerX_ = x;
    InvalidateRuler();
}

// ---- caret ----

void KView::MoveCaretTo(const KWVFPoint& p) {
    caret_.signal = p.signal;
    caret_.anchor = p.anchor;
    caret_.dy = 0;
    // A time below 0 is kept as 0, so the stored caret position never lies before the start.
    caret_.time = p.time < 0 ? 0 : p.time;
    pw::Desktop& d = GetDesktop();
    // There is a single caret for all windows, so it is destroyed only while the pane owns it;
    // otherwise an edit control would lose its own.
    const bool owned = pane_ && d.CaretOwner() == pane_->GetSafeHwnd();
    caretShown_ = false;
    const int row = caret_.signal == 0 || caret_.signal == -1 ? 0 : RowOf(caret_.signal);
    Rect r;
    // The row must lie wholly inside the grid's client area and the time must be in view. A row
    // only partly in view shows no caret.
    if (!pane_ || !row || !grid_.RowRect(row, r) || r.top < 0 || r.bottom > grid_.GetClientRect().bottom ||
        !nav_.IsTimeVisible(caret_.time)) {
        // The position stays: the caret comes back when its place is in view.
        if (owned) d.DestroyCaret();
        return;
    }
    Point at;
    pane_->LPtoDP(at, caret_);
    const KSignalRecord* s = doc_.GetSignal(caret_.signal);
    if (owned) d.DestroyCaret();
    d.CreateCaret(pane_->GetSafeHwnd(), 3, 15);
    // The caret is three pixels wide, so one pixel to the left centres it on the time. It sits
    // below the item rows: a row top of 40 and item rows 16 high give 60.
    d.SetCaretPos(Point(at.x - 1, r.top + (s ? s->itemRowsHeight : 0) + 4));
    d.ShowCaret(pane_->GetSafeHwnd());
    caretShown_ = true;
}

void KView::HideCaret() {
    if (pane_ && GetDesktop().CaretOwner() == pane_->GetSafeHwnd()) GetDesktop().DestroyCaret();
    // Unlike a caret that is merely out of view, the position is forgotten here, so later
    // scrolling does not bring it back.
    caret_ = KWVFPoint{};
    caret_.anchor = 0;
    caretShown_ = false;
}

void KView::MoveCaret(int code) {
    // The scroll code goes into the second byte, with the low byte filled: code 3 is passed as
    // 0x3FF. Scrolling comes first because the rows read below are those in view afterwards.
    OnScroll(0xFF | (code << 8), 0, true);
    if (code == pw::SB_PAGEUP || code == pw::SB_TOP) caret_.signal = grid_.RowData(grid_.TopRow());
    if (code == pw::SB_PAGEDOWN || code == pw::SB_BOTTOM) {
        int id = grid_.RowData(grid_.LastVisibleRow());
        // The last visible row may carry no signal, as with the add row; the caret then takes the
        // last signal of the document, or 0 when there is none.
        if (id <= 0) id = doc_.Rows().empty() ? 0 : doc_.Rows().back();
        caret_.signal = id;
    }
    MoveCaretTo(caret_);
}

void KView::SetCaretPosition(const KWVFPoint& p) {
    // Scrolling comes first, since MoveCaretTo creates no caret for a place that is out of view.
    EnsureVisible(p.time, p.signal);
    MoveCaretTo(p);
}

void KView::EnsureVisible(int64_t t, int id) {
    // The target is kept 25 pixels away from the edge. If these are worth 25 time units and the
    // view is 500 wide, a time of 1100 past the end gives an origin of 625, while a time of 10
    // before the origin gives 0.
    const int64_t m = nav_.PixelsToTime(25);
    if (nav_.IsBeforeOrigin(t)) ScrollToOrigin(std::max<int64_t>(t - m, 0), false, true);
    else if (nav_.IsAfterEnd(t) || t == nav_.GetEnd()) ScrollToOrigin(t + m - nav_.GetWidth(), false, true);
    if (const int row = RowOf(id)) {
        grid_.EnsureVisible(row);
        // The pane follows the grid's rows, so it is brought into line after the grid has
        // scrolled.
        SyncPane();
    }
}

// ---- selection ----

void KView::SelectSignals(const std::vector<int>& ids) {
    // The rows are added to those already selected; a caller that wants only these has to clear
    // the selection first. Signals without a row are skipped.
    for (int id : ids)
        if (const int row = RowOf(id)) grid_.SelectRow(row, true);
    selectionKind_ = 1;
}

void KView::ClearSelection() {
    // Only the selection that is live is emptied, going by its kind, and the kind is reset last
    // because the tests above read it.
    if (selectionKind_ == 0 || selectionKind_ == 1) grid_.ClearSelection();
    if (selectionKind_ == 2 && pane_) pane_->SetSelectionRange(KWVFRect{});
    if (selectionKind_ == 3) doc_.Selection().Clear();
    selectionKind_ = 0;
}

bool KView::HasCopyableItems() {
    if (selectionKind_ != 3) return false;
    for (auto& [key, item] : doc_.Selection().Items())
        if (dynamic_cast<KWaveComment*>(item) || dynamic_cast<KEventsExtent*>(item)) return true;
    return false;
}

int KView::PasteTarget() {
    // The caret's row comes first if it still has one, then the first selected signal, then the
    // first shown one. The result is 0 when no signal is shown.
    if (caret_.signal != 0 && caret_.signal != -1 && RowOf(caret_.signal)) return caret_.signal;
    const std::vector<int> sel = SelectedSignals();
    if (!sel.empty()) return sel.front();
    return shown_.empty() ? 0 : shown_.front();
}

bool KView::CanDeleteSelection() {
    if (selectionKind_ == 1) {
        const std::vector<int> sel = SelectedSignals();
        // Every selected signal has to qualify: one bus element or unsaved copy among them blocks
        // the deletion of all.
        return !sel.empty() && std::none_of(sel.begin(), sel.end(), [&](int id) {
                   const KSignalRecord* r = doc_.GetSignal(id);
                   return !r || r->parentId != 0 || NotSaved(r);
               });
    }
    if (selectionKind_ == 3) {
        // For items one is enough: a selection that holds something besides difference marks can
        // be deleted.
        for (auto& [key, item] : doc_.Selection().Items())
            if (!dynamic_cast<KDifferenceMark*>(item)) return true;
    }
    return false;
}

void KView::DeleteSelection() {
    // The test stands before BeginRecord, so a selection that cannot be deleted leaves no empty
    // undo step.
    if (!CanDeleteSelection()) return;
    doc_.BeginRecord();
    if (selectionKind_ == 1) {
        const std::vector<int> sel = SelectedSignals();
        doc_.RemoveSignals(sel, true, true);
    } else if (selectionKind_ == 3) {
        doc_.Selection().DeleteSelection();
    }
    doc_.CommitRecord();
}

}  // namespace tpad::grid
