/*
 * Keeps a tree of project items whose children are grouped into numbered categories, made when
 * first needed. Attaching and detaching change the category's list and the child's parent pointer
 * together. An item deletes its categories and a category deletes its items, so deleting an item
 * takes its whole subtree along. VHDL items store their data as named features and turn them back
 * into numbers or paths on request.
 */
#include <ukit40/projectitems.h>

#include <platform/text.h>

#include <cstdlib>
#include <vector>

namespace ukit {

// Does not take the item out of its parent's category. An attached item is therefore deleted
// through remove(), or the parent would keep a dangling pointer.
c_projectItem::~c_projectItem() {
    for (auto& [n, cat] : categories_) delete cat;
    categories_.clear();
}

c_category* c_projectItem::findCategory(int number) const {
    auto it = categories_.find(number);
    return it == categories_.end() ? nullptr : it->second;
}

c_category* c_projectItem::createCategory(int number) {
    if (c_category* c = findCategory(number)) return c;
    auto* c = new c_category(number, this);
    categories_[number] = c;
    return c;
}

namespace {
// True when `item` is `self` or lies above it.
bool IsSelfOrAncestor(const c_projectItem* self, const c_projectItem* item) {
    for (const c_projectItem* p = self; p; p = p->parent())
        if (p == item) return true;
    return false;
}
}  // namespace

int c_projectItem::attach(c_projectItem* child) {
    // Hanging an item below itself would close a loop, and the walks over the tree would not end.
    if (!child || IsSelfOrAncestor(this, child)) return 0;
    // Must come before the insert, since detach clears the parent pointer set below. A child
    // already attached here moves to the end of its category.
    if (child->parent()) child->parent()->detach(child);
    createCategory(child->category())->insert(child);
    child->parent(this);
    return 1;
}

int c_projectItem::attachBefore(c_projectItem* child, c_projectItem* before) {
    if (!child || IsSelfOrAncestor(this, child)) return 0;
    c_category* cat = createCategory(child->category());
    const int index = cat->indexOf(before);
    // The item to insert before must lie in the child's own category here; a null one is not found
    // either.
    if (index < 0 || before == child) return 0;
    if (child->parent()) {
        child->parent()->detach(child);
        // Taking the child out may have shifted the list, so the index is looked up afresh. Moving
        // A before C in A, B, C finds C at 1 instead of 2 and gives B, A, C.
        return attachBefore(child, before);
    }
    cat->insertAt(child, index);
    child->parent(this);
    return 1;
}

int c_projectItem::detach(c_projectItem* child) {
    if (!child) return 0;
    // The child is looked for under its present category number, so that number must not be
    // changed while it is attached.
    c_category* cat = findCategory(child->category());
    if (!cat || !cat->detach(child)) return 0;
    child->parent(nullptr);
    return 1;
}

int c_projectItem::remove(c_projectItem* child) {
    if (!detach(child)) return 0;
    delete child;
    return 1;
}

void c_projectItem::removeAllChildren() {
    // Removing erases from the very lists being walked, so the children are collected first. The
    // emptied categories stay.
    std::vector<c_projectItem*> all;
    for (auto& [n, cat] : categories_)
        for (int i = 0; i < cat->count(); ++i)
            if (cat->item(i)) all.push_back(cat->item(i));
    for (c_projectItem* child : all) remove(child);
}

c_projectItem* c_projectItem::find(const char* featureName, const char* value) {
    if (!featureName || !value) return nullptr;
    const c_feature* f = c_featureSet::find(featureName);
    // A missing feature counts as an empty value. The item itself is tested first, then each child
    // with its whole subtree before the next one.
    if (plat::EqualNoCase(f ? f->value().c_str() : "", value)) return this;
    for (auto& [n, cat] : categories_)
        if (c_projectItem* hit = cat->find(featureName, value)) return hit;
    return nullptr;
}

int c_projectItem::childrenCount() const {
    int n = 0;
    for (const auto& [k, cat] : categories_) n += cat->count();
    return n;
}

void c_projectItem::detachFromTree(CTreeCtrl& tree) {
    // The tree entry is overwritten only while its data still points to this object; an entry that
    // now belongs to another item is left alone.
    if (treeItem_ && tree.GetItemData(treeItem_) == reinterpret_cast<intptr_t>(this)) {
        TVITEMA item;
        item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        item.hItem = treeItem_;
        item.pszText = "";
        tree.SetItem(item);
        treeItem_ = nullptr;
    }
    for (auto& [n, cat] : categories_)
        for (int i = 0; i < cat->count(); ++i)
            if (c_projectItem* child = cat->item(i)) child->detachFromTree(tree);
}

c_category::~c_category() {
    for (c_projectItem* item : items_) delete item;
}

c_projectItem* c_category::item(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

void c_category::insert(c_projectItem* item) {
    items_.push_back(item);
    // Keeps the item's number equal to that of the list holding it, which c_projectItem::detach
    // relies on.
    if (item) item->category(category_);
}

void c_category::insertAt(c_projectItem* item, int index) {
    if (index < 0) index = 0;
    if (static_cast<size_t>(index) >= items_.size()) {
        // An index past the end leaves null slots: with two items, index 4 fills 2 and 3 with
        // null. That is why walks over the items test for null.
        items_.resize(static_cast<size_t>(index), nullptr);
        items_.push_back(item);
    } else {
        items_.insert(items_.begin() + index, item);
    }
    if (item) item->category(category_);
}

int c_category::indexOf(const c_projectItem* item) const {
    if (!item) return -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int>(i);
    return -1;
}

// Only takes the item off the list; the caller now has to keep or delete it.
int c_category::detach(c_projectItem* item) {
    const int i = indexOf(item);
    if (i < 0) return 0;
    items_.erase(items_.begin() + i);
    return 1;
}

c_projectItem* c_category::find(const char* featureName, const char* value) {
    for (c_projectItem* item : items_)
        if (item)
            if (c_projectItem* hit = item->find(featureName, value)) return hit;
    return nullptr;
}

c_category* c_categoryIterator::first() {
    pos_ = item_->categories_.begin();
    // Set before calling next(), which would otherwise call first() again without end.
    started_ = true;
    return next();
}

c_category* c_categoryIterator::next() {
    if (!started_) return first();
    // pos_ is already one past the category last answered. At the end null is repeated until
    // first() is called.
    if (pos_ == item_->categories_.end()) return current_ = nullptr;
    current_ = pos_->second;
    ++pos_;
    return current_;
}

c_vhdlItem::c_vhdlItem(int category) { this->category(category); }

c_vhdlItem::c_vhdlItem(const char* name, int category, const char* source, int row, int col, const char* type,
                       const char* mode) {
    set(name, category, source, row, col, type, mode);
}

// Answers -1 without the feature, while atoi makes 0 of a value that is not a number.
int c_vhdlItem::row() const {
    const c_feature* f = c_featureSet::find("Row");
    return f ? std::atoi(f->value().c_str()) : -1;
}

int c_vhdlItem::col() const {
    const c_feature* f = c_featureSet::find("Col");
    return f ? std::atoi(f->value().c_str()) : -1;
}

void c_vhdlItem::filePos(int row, int col) {
    c_featureSet::set("Row", row);
    c_featureSet::set("Col", col);
}

void c_vhdlItem::set(const char* name, int category, const char* source, int row, int col, const char* type,
                     const char* mode) {
    c_featureSet::set("Name", name);
    this->category(category);
    c_featureSet::set("Source", source);
    filePos(row, col);
    c_featureSet::set("Type", type);
    c_featureSet::set("Mode", mode);
}

// Climbs to the topmost VHDL item and adds names on the way back. The topmost one adds nothing, so
// port p of entity e in library l gives "e\p". The result points into out and is good only while
// out is unchanged.
const char* c_vhdlItem::fullPath(std::string& out) const {
    out.clear();
    if (const auto* p = dynamic_cast<const c_vhdlItem*>(parent())) {
        p->fullPath(out);
        if (!out.empty()) out += '\\';
        out += name();
    }
    return out.c_str();
}

c_vhdlComponent::c_vhdlComponent(const char* name, const char* entity, void* user, const char* source, int row, int col,
                                 const char* type, const char* mode)
    : c_vhdlItem(kCategory) {
    set(name, entity, user, source, row, col, type, mode);
}

void c_vhdlComponent::set(const char* name, const char* entity, void* user, const char* source, int row, int col,
                          const char* type, const char* mode) {
    c_vhdlItem::set(name, kCategory, source, row, col, type, mode);
    c_featureSet::set("Entity", entity);
    user_ = user;
}

}  // namespace ukit
