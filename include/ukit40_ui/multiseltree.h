// A tree that lets the user select several items: a click selects one item,
// Ctrl+click toggles an item, Shift+click selects the range from the anchor.
// The selection lives in the items' selected state bits; the tree's caret
// item stays the single current item.
#pragma once

#include "platform_window/controls.h"

#include <vector>

namespace ukit {

using plat::win::HTREEITEM;
using KTreeItemVector = std::vector<HTREEITEM>;

class KMultiSelTree : public plat::win::TreeView {
public:
    int IsKeyDown(uint32_t vk) const;
    int IsSelected(HTREEITEM item) const;
    static uint32_t InvertState(uint32_t state);
    void ChangeItemState(HTREEITEM item);
    void ClearAllSelected(HTREEITEM except, HTREEITEM parent);
    void ClearChildren(HTREEITEM item);
    HTREEITEM Search(HTREEITEM target, HTREEITEM start) const;
    int Select(HTREEITEM first, HTREEITEM last, bool expandedOnly);
    void GetSelectedItems(KTreeItemVector& items, HTREEITEM parent) const;
    int GetSelectedCount() const;
    void GetVisibleItems(KTreeItemVector& items) const;

    // For derived classes.
    virtual void OnClearSelection() {}
    virtual void OnSetItemState(HTREEITEM item) {}

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
    bool ReflectNotify(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp, plat::win::LRESULT* result) override;

    HTREEITEM Anchor() const { return anchor_; }

private:
    // The next item in walk order after `item` (children first when `down`).
    HTREEITEM Next(HTREEITEM item, bool down) const;
    void OnButtonDown(plat::win::Point p, bool right);

    uint32_t oldState_ = 0;
    uint32_t newState_ = 0;
    HTREEITEM anchor_ = 0;
};

}  // namespace ukit
