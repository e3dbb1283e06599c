// The set of selected view items of one document.
#pragma once

#include <map>

#include "tracepad/items.h"

namespace tpad {

class KDoc;

class KSelectionUI {
public:
    explicit KSelectionUI(KDoc& doc) : doc_(doc) {}
    bool Select(KItemUI* item);
    bool AddItem(KItemUI* item);
    void Deselect(KItemUI* item);
    void RemoveItem(KItemUI* item);
    void Clear();
    void UpdateFocus();
    KItemUI* Focus() const { return focus_; }
    // True for an empty selection; false when a measurement or mark is selected.
    bool CanDrag() const;
    // Deletes the selected items other than difference marks.
    void DeleteSelection();
    // Iteration order: increasing item index.
    const std::map<int, KItemUI*>& Items() const { return items_; }
    bool Empty() const { return items_.empty(); }

private:
    KDoc& doc_;
    std::map<int, KItemUI*> items_;
    KItemUI* focus_ = nullptr;
};

}  // namespace tpad
