/*
 * Adds multiple selection to a tree view by setting the selected state of items itself, next to
 * the single caret the base control keeps. OnButtonDown handles presses on items that are already
 * selected and passes others to the base, whose selection notifications come back to
 * ReflectNotify, where the Ctrl and Shift rules are applied. A plain press on a selected item is
 * settled by the button-up case in WindowProc. Shift ranges run between the item and anchor_,
 * which plain and Ctrl selection changes move.
 */
#include "ukit40_ui/multiseltree.h"

namespace ukit {

namespace pw = plat::win;

int KMultiSelTree::IsKeyDown(uint32_t vk) const { return GetDesktop().GetKeyState(vk) < 0 ? 1 : 0; }

int KMultiSelTree::IsSelected(HTREEITEM item) const {
    return item && (GetItemState(item, pw::TVIS_SELECTED) & pw::TVIS_SELECTED) ? 1 : 0;
}

// Returns just the selected bit, flipped; other bits are dropped, so use the result with the
// TVIS_SELECTED mask.
uint32_t KMultiSelTree::InvertState(uint32_t state) { return (state & pw::TVIS_SELECTED) ^ pw::TVIS_SELECTED; }

void KMultiSelTree::ChangeItemState(HTREEITEM item) {
    SetItemState(item, InvertState(GetItemState(item, pw::TVIS_SELECTED)), pw::TVIS_SELECTED);
}

// Walks collapsed branches too. A parent of 0 starts at the root level, and except keeps whatever
// state it has.
void KMultiSelTree::ClearAllSelected(HTREEITEM except, HTREEITEM parent) {
    for (HTREEITEM i = parent ? GetChildItem(parent) : GetRootItem(); i; i = GetNextSiblingItem(i)) {
        if (i != except) SetItemState(i, 0, pw::TVIS_SELECTED);
        if (ItemHasChildren(i)) ClearAllSelected(except, i);
    }
}

// Clears direct children only; deeper levels keep their state.
void KMultiSelTree::ClearChildren(HTREEITEM item) {
    for (HTREEITEM i = GetChildItem(item); i; i = GetNextSiblingItem(i)) SetItemState(i, 0, pw::TVIS_SELECTED);
}

// Steps in display order: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. With down false the item's subtree is skipped.
HTREEITEM KMultiSelTree::Next(HTREEITEM item, bool down) const {
    if (down) {
        if (HTREEITEM c = GetChildItem(item)) return c;
    }
    for (HTREEITEM i = item; i; i = GetParentItem(i))
        if (HTREEITEM s = GetNextSiblingItem(i)) return s;
    return 0;
}

// Looks forward only, so 0 can mean that target lies before start. The Shift code uses this to
// decide which end of a range comes first.
HTREEITEM KMultiSelTree::Search(HTREEITEM target, HTREEITEM start) const {
    for (HTREEITEM i = start ? start : GetRootItem(); i; i = Next(i, true))
        if (i == target) return target;
    return 0;
}

// Returns 0 once last is selected. If last is never met, the items up to the end of the tree are
// selected and the result is 1.
int KMultiSelTree::Select(HTREEITEM first, HTREEITEM last, bool expandedOnly) {
    for (HTREEITEM i = first ? first : GetRootItem(); i;) {
        SetItemState(i, pw::TVIS_SELECTED, pw::TVIS_SELECTED);
        if (i == last) return 0;
        const bool down = !expandedOnly || (GetItemState(i, pw::TVIS_EXPANDED) & pw::TVIS_EXPANDED);
        i = Next(i, down);
    }
    return 1;
}

// The outer call, with parent 0, empties the list; the recursive calls append to it. Selected
// items under a collapsed parent are left out, and so are missing from GetSelectedCount as well.
void KMultiSelTree::GetSelectedItems(KTreeItemVector& items, HTREEITEM parent) const {
    if (!parent) items.clear();
    for (HTREEITEM i = parent ? GetChildItem(parent) : GetRootItem(); i; i = GetNextSiblingItem(i)) {
        if (IsSelected(i)) items.push_back(i);
        if (ItemHasChildren(i) && (GetItemState(i, pw::TVIS_EXPANDED) & pw::TVIS_EXPANDED)) GetSelectedItems(items, i);
    }
}

int KMultiSelTree::GetSelectedCount() const {
    KTreeItemVector v;
    GetSelectedItems(v, 0);
    return int(v.size());
}

void KMultiSelTree::GetVisibleItems(KTreeItemVector& items) const {
    items.clear();
    for (HTREEITEM i = GetNextItem(0, pw::TVGN_FIRSTVISIBLE); i; i = GetNextItem(i, pw::TVGN_NEXTVISIBLE))
        items.push_back(i);
}

bool KMultiSelTree::ReflectNotify(uint32_t msg, pw::WPARAM, pw::LPARAM lp, pw::LRESULT* result) {
    if (msg != pw::WM_NOTIFY) return false;
    auto* nm = reinterpret_cast<pw::NMTREEVIEW*>(lp);
    switch (nm->hdr.code) {
    case pw::TVN_SELCHANGING:
        // Saves both states before the control moves its caret and changes them. If A is selected
        // and B is Ctrl-clicked, oldState_ holds the selected bit and newState_ is 0, so
        // TVN_SELCHANGED restores A and then selects B.
        if (IsKeyDown(pw::VK_CONTROL) && nm->action == pw::TVC_BYMOUSE) {
            oldState_ = nm->itemOld.hItem ? GetItemState(nm->itemOld.hItem, pw::TVIS_SELECTED) : 0;
            newState_ = nm->itemNew.hItem ? GetItemState(nm->itemNew.hItem, pw::TVIS_SELECTED) : 0;
        }
        *result = 0;
        return true;
    case pw::TVN_SELCHANGED: {
        *result = 0;
        // The button-up case moves the caret with TVC_UNKNOWN and settles the selection itself, so
        // such changes are left alone.
        if (nm->action == pw::TVC_UNKNOWN) return true;
        const HTREEITEM item = nm->itemNew.hItem;
        if (IsKeyDown(pw::VK_SHIFT)) {
            ClearAllSelected(0, 0);
            // Select walks forward only, so the range must start at whichever end comes first.
            if (anchor_ && Search(item, anchor_))
                Select(anchor_, item, true);
            else
                Select(item, anchor_, true);
        } else if (IsKeyDown(pw::VK_CONTROL)) {
            if (nm->itemOld.hItem) SetItemState(nm->itemOld.hItem, oldState_, pw::TVIS_SELECTED);
            SetItemState(item, InvertState(newState_), pw::TVIS_SELECTED);
            anchor_ = item;
        } else {
            ClearAllSelected(item, 0);
            anchor_ = item;
        }
        return true;
    }
    case pw::TVN_ITEMEXPANDED:
        ClearChildren(nm->itemNew.hItem);
        *result = 0;
        return true;
    default: return false;
    }
}

void KMultiSelTree::OnButtonDown(pw::Point p, bool right) {
    uint32_t flags = 0;
    const HTREEITEM item = HitTest(p, &flags);
    const uint32_t onItem = pw::TVHT_ONITEMLABEL | pw::TVHT_ONITEMICON | pw::TVHT_ONITEMSTATEICON;
    const bool ctrl = IsKeyDown(pw::VK_CONTROL), shift = IsKeyDown(pw::VK_SHIFT);
    auto defaultHandling = [&] {
        TreeView::WindowProc(right ? pw::WM_RBUTTONDOWN : pw::WM_LBUTTONDOWN, 0, pw::LParamFromPoint(p));
    };
    if (!item) {
        ClearAllSelected(0, 0);
        OnClearSelection();
        defaultHandling();
        return;
    }
    if ((flags & onItem) && IsSelected(item)) {
        // The whole group stays selected while the button is down. WM_LBUTTONUP reduces it to this
        // item; the right button has no such step here.
        if (!ctrl && !shift) return;  // settled on button-up
        if (shift) {
            ClearAllSelected(item, 0);
            if (anchor_ && Search(item, anchor_))
                Select(anchor_, item, true);
            else
                Select(item, anchor_, true);
        } else {
            ChangeItemState(item);
        }
        OnSetItemState(item);
        return;
    }
    // There is no return in this branch: the base handling still runs, and if it reports a new
    // caret, ReflectNotify builds the range again from the same anchor.
    if (shift && (flags & onItem)) {
        ClearAllSelected(item, 0);
        if (anchor_ && Search(item, anchor_))
            Select(anchor_, item, true);
        else
            Select(item, anchor_, true);
    }
    // Without Shift the tree's own handling selects the item (as its caret,
    // reported by mouse), which the selection handlers then settle.
    defaultHandling();
}

pw::LRESULT KMultiSelTree::WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) {
    switch (msg) {
    case pw::WM_LBUTTONDOWN:
    case pw::WM_RBUTTONDOWN: OnButtonDown(pw::PointFromLParam(lp), msg == pw::WM_RBUTTONDOWN); return 0;
    case pw::WM_LBUTTONUP: {
        uint32_t flags = 0;
        const HTREEITEM item = HitTest(pw::PointFromLParam(lp), &flags);
        const uint32_t onItem = pw::TVHT_ONITEMLABEL | pw::TVHT_ONITEMICON | pw::TVHT_ONITEMSTATEICON;
        // Mirrors the early return in OnButtonDown: without Ctrl or Shift, the group shrinks to
        // the item under the pointer.
        if (item && (flags & onItem) && IsSelected(item) && !IsKeyDown(pw::VK_CONTROL) && !IsKeyDown(pw::VK_SHIFT)) {
            ClearAllSelected(item, 0);
            TreeView::Select(item, pw::TVGN_CARET, pw::TVC_UNKNOWN);
            SetItemState(item, pw::TVIS_SELECTED, pw::TVIS_SELECTED);
            return 0;
        }
        return TreeView::WindowProc(msg, wp, lp);
    }
    default: return TreeView::WindowProc(msg, wp, lp);
    }
}

}  // namespace ukit
