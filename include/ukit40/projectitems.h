// A tree model of a design project for tree views: project items are
// feature sets with children filed in numbered categories; VHDL items and
// component instances carry their name, source, type, mode and position.
#pragma once

#include <ukit40/features.h>
#include <ukit40/geometry.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ukit {

using HTREEITEM = void*;

// What a tree view is asked to do with a node that an item leaves.
struct TVITEMA {
    uint32_t mask = 0;
    HTREEITEM hItem = nullptr;
    const char* pszText = nullptr;
    int32_t iImage = 0;
    int32_t iSelectedImage = 0;
    int32_t cChildren = 0;
    intptr_t lParam = 0;
};
inline constexpr uint32_t TVIF_TEXT = 0x0001;
inline constexpr uint32_t TVIF_IMAGE = 0x0002;
inline constexpr uint32_t TVIF_PARAM = 0x0004;
inline constexpr uint32_t TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr uint32_t TVIF_CHILDREN = 0x0040;

// The tree view as the model uses it (the window layer implements it).
class CTreeCtrl {
public:
    virtual ~CTreeCtrl() = default;
    virtual intptr_t GetItemData(HTREEITEM item) const = 0;
    virtual bool SetItem(const TVITEMA& item) = 0;
};

class c_projectItem;
class c_category;

class c_projectItem : public c_featureSet {
public:
    c_projectItem() = default;
    c_projectItem(const c_projectItem&) = delete;
    c_projectItem& operator=(const c_projectItem&) = delete;
    // Destroys the whole subtree.
    ~c_projectItem() override;
    const char* GetRuntimeClassName() const override { return "c_projectItem"; }

    HTREEITEM treeItem() const { return treeItem_; }
    void treeItem(HTREEITEM item) { treeItem_ = item; }
    c_projectItem* parent() const { return parent_; }
    void parent(c_projectItem* item) { parent_ = item; }
    int category() const { return category_; }
    void category(int number) { category_ = number; }
    int categoryCount() const { return static_cast<int>(categories_.size()); }

    // Files the child (taking ownership) at the end of its own category.
    // 0 for a null child, for this item or one of its ancestors.
    int attach(c_projectItem* child);
    // In front of `before` in the child's category; 0 when `before` is not
    // there.
    int attachBefore(c_projectItem* child, c_projectItem* before);
    // Removes without deleting (the caller takes ownership back).
    int detach(c_projectItem* child);
    int remove(c_projectItem* child);
    void removeAllChildren();
    // The first item of the subtree, this one first, whose feature equals
    // the value ignoring case (a missing feature counts as "").
    c_projectItem* find(const char* featureName, const char* value);
    int childrenCount() const;
    c_category* findCategory(int number) const;
    // Resets and forgets the tree nodes of the subtree that show its items.
    void detachFromTree(CTreeCtrl& tree);

private:
    friend class c_categoryIterator;
    c_category* createCategory(int number);
    HTREEITEM treeItem_ = nullptr;
    c_projectItem* parent_ = nullptr;
    int category_ = -1;
    std::map<int, c_category*> categories_;
};

class c_category {
public:
    c_category(int number, c_projectItem* parent) : category_(number), parent_(parent) {}
    c_category(const c_category&) = delete;
    c_category& operator=(const c_category&) = delete;
    // Deletes its items.
    virtual ~c_category();
    virtual const char* GetRuntimeClassName() const { return "c_category"; }

    int category() const { return category_; }
    int count() const { return static_cast<int>(items_.size()); }
    c_projectItem* item(int index) const;
    HTREEITEM treeItem() const { return treeItem_; }
    void treeItem(HTREEITEM item) { treeItem_ = item; }
    c_projectItem* parent() const { return parent_; }
    void parent(c_projectItem* item) { parent_ = item; }

    void insert(c_projectItem* item);
    // Grows the array with empty slots when the index lies beyond the end.
    void insertAt(c_projectItem* item, int index);
    int indexOf(const c_projectItem* item) const;
    int detach(c_projectItem* item);
    c_projectItem* find(const char* featureName, const char* value);

private:
    std::vector<c_projectItem*> items_;
    int category_;
    HTREEITEM treeItem_ = nullptr;
    c_projectItem* parent_;
};

class c_categoryIterator {
public:
    explicit c_categoryIterator(const c_projectItem& item) : item_(&item) {}
    c_category* first();
    c_category* next();
    operator c_category*() const { return current_; }
    c_category* operator()() const { return current_; }
    int count() const { return item_->categoryCount(); }

private:
    const c_projectItem* item_;
    std::map<int, c_category*>::const_iterator pos_;
    c_category* current_ = nullptr;
    bool started_ = false;
};

class c_vhdlItem : public c_projectItem {
public:
    explicit c_vhdlItem(int category = -1);
    c_vhdlItem(const char* name, int category, const char* source, int row, int col, const char* type,
               const char* mode);
    const char* GetRuntimeClassName() const override { return "c_vhdlItem"; }

    std::string name() const { return feature("Name", ""); }
    std::string source() const { return feature("Source", ""); }
    std::string type() const { return feature("Type", ""); }
    std::string mode() const { return feature("Mode", ""); }
    void name(const char* text) { c_featureSet::set("Name", text); }
    void source(const char* text) { c_featureSet::set("Source", text); }
    void type(const char* text) { c_featureSet::set("Type", text); }
    void mode(const char* text) { c_featureSet::set("Mode", text); }
    int row() const;
    int col() const;
    CPoint filePos() const { return CPoint(col(), row()); }
    void filePos(int row, int col);
    void filePos(const CPoint& p) { filePos(p.y, p.x); }
    void set(const char* name, int category, const char* source, int row, int col, const char* type, const char* mode);
    using c_featureSet::set;
    // "B\\C" for C below B below the topmost VHDL item; returns out.c_str().
    virtual const char* fullPath(std::string& out) const;
};

class c_vhdlComponent : public c_vhdlItem {
public:
    static constexpr int kCategory = 2;
    c_vhdlComponent() : c_vhdlItem(kCategory) {}
    c_vhdlComponent(const char* name, const char* entity, void* user, const char* source, int row, int col,
                    const char* type, const char* mode);
    const char* GetRuntimeClassName() const override { return "c_vhdlComponent"; }

    void set(const char* name, const char* entity, void* user, const char* source, int row, int col, const char* type,
             const char* mode);
    using c_vhdlItem::set;
    std::string entity() const { return feature("Entity", ""); }
    void entity(const char* text) { c_featureSet::set("Entity", text); }
    void* userData() const { return user_; }
    void userData(void* p) { user_ = p; }

private:
    void* user_ = nullptr;
};

}  // namespace ukit
