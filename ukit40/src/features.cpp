/*
 * Keeps named text values in a set that ignores the case of names and can be stored in an archive.
 * The map is keyed by the lower-cased name, while each feature keeps its own spelling. The set
 * owns its features: add takes ownership, detach gives it back, and remove deletes. Iterators walk
 * the set's map directly and come from createIterator, to be ended with release.
 */
#include <ukit40/features.h>
#include <ukit40/text.h>

#include <cstdio>
#include <new>

namespace ukit {

c_feature::c_feature(const char* name, const char* value) : name_(name ? name : ""), value_(value ? value : "") {}

c_feature::c_feature(const char* name, const c_feature& other) : name_(name ? name : ""), value_(other.value_) {}

void c_feature::set(const char* text) { value_ = text ? text : ""; }

void c_feature::set(int value) {
    // The longest 32-bit value, "-2147483648", needs 12 characters with its zero.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", value);
    value_ = buf;
}

c_feature& c_feature::operator=(const c_feature& other) {
    // Only the value is copied. The name must stay, because the set has filed the feature under
    // it.
    if (this != &other) value_ = other.value_;
    return *this;
}

void c_feature::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << name_ << value_;
    } else {
        ar >> name_ >> value_;
    }
}

c_featureSet::c_featureSet(const c_featureSet& other) { *this = other; }

c_featureSet& c_featureSet::operator=(const c_featureSet& other) {
    // Without this test, removeAll would empty the source before it is copied.
    if (this == &other) return *this;
    removeAll();
    for (const auto& [key, f] : other.map_) map_[key] = std::make_unique<c_feature>(*f);
    return *this;
}

c_featureSet::~c_featureSet() = default;

std::string c_featureSet::lower(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s) c = UkitCharLower(c);
    return s;
}

int c_featureSet::add(c_feature* feature) {
    if (!feature) return 0;
    try {
        auto& slot = map_[lower(feature->name().c_str())];
        // A different feature under the same key is deleted and replaced. Adding the same pointer
        // again must skip reset, which would delete the feature and keep a dangling pointer.
        if (slot.get() != feature) slot.reset(feature);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

c_feature* c_featureSet::find(const char* name) const {
    auto it = map_.find(lower(name));
    return it == map_.end() ? nullptr : it->second.get();
}

c_feature& c_featureSet::ErrorFeature() {
    static c_feature error("error", "error");
    return error;
}

// A missing name is created with an empty value, so even reading through this operator can enlarge
// the set; find and feature do not add anything. When memory runs out, the shared error feature is
// returned.
c_feature& c_featureSet::operator[](const char* name) {
    if (c_feature* f = find(name)) return *f;
    try {
        auto f = std::make_unique<c_feature>(name, "");
        c_feature* raw = f.get();
        map_[lower(name)] = std::move(f);
        return *raw;
    } catch (const std::bad_alloc&) {
        return ErrorFeature();
    }
}

std::string c_featureSet::feature(const char* name, const char* def) const {
    if (const c_feature* f = find(name)) return f->value();
    return def ? def : "";
}

void c_featureSet::set(const char* name, const char* text) { (*this)[name] = text; }
void c_featureSet::set(const char* name, int value) { (*this)[name] = value; }

int c_featureSet::detach(c_feature* feature) {
    if (!feature) return 0;
    auto it = map_.find(lower(feature->name().c_str()));
    // The set may hold another feature of the same name, so the pointer must match too.
    if (it == map_.end() || it->second.get() != feature) return 0;
    (void)it->second.release();
    map_.erase(it);
    return 1;
}

c_feature* c_featureSet::detach(const char* name) {
    auto it = map_.find(lower(name));
    if (it == map_.end()) return nullptr;
    // Released before the erase, which would otherwise delete the feature; the caller now owns it.
    c_feature* f = it->second.release();
    map_.erase(it);
    return f;
}

int c_featureSet::remove(c_feature* feature) {
    // A feature that this set does not hold is not deleted.
    if (!detach(feature)) return 0;
    delete feature;
    return 1;
}

int c_featureSet::remove(const char* name) {
    c_feature* f = detach(name);
    if (!f) return 0;
    delete f;
    return 1;
}

void c_featureSet::removeAll() { map_.clear(); }

// The result may be the shared error iterator, so callers must use release and not delete.
c_featureIterator* c_featureSet::createIterator() const {
    c_featureIterator* it = new (std::nothrow) c_featureIterator(this);
    return it ? it : &c_featureIterator::ErrorIterator();
}

void c_featureSet::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(map_.size());
        for (auto& [key, f] : map_) f->Serialize(ar);
    } else {
        uint32_t n;
        ar >> n;
        // Loaded features join those already present, and a repeated name replaces the earlier
        // one. The count reserves no memory; if the data ends early, the archive throws and the
        // features read so far remain.
        for (uint32_t i = 0; i < n; ++i) {
            auto f = std::make_unique<c_feature>();
            f->Serialize(ar);
            add(f.release());
        }
    }
}

c_featureIterator::c_featureIterator(const c_featureSet* set, bool error) : set_(set), error_(error) {}

void c_featureIterator::release() {
    if (this != &ErrorIterator()) delete this;
}

c_featureIterator& c_featureIterator::ErrorIterator() {
    // Declared before the iterator, which keeps its address; walking this empty set gives null at
    // once.
    static const c_featureSet empty;
    static c_featureIterator it(&empty, true);
    return it;
}

c_feature* c_featureIterator::first() {
    if (!set_) return current_ = nullptr;
    pos_ = set_->map_.begin();
    // Must be set before next is called, or next and first would call each other without end.
    started_ = true;
    return next();
}

c_feature* c_featureIterator::next() {
    if (!set_) return current_ = nullptr;
    if (!started_) return first();
    if (pos_ == set_->map_.end()) return current_ = nullptr;
    current_ = pos_->second.get();
    // The position moves on before the feature is returned, so it already stands on the following
    // entry.
    ++pos_;
    return current_;
}

}  // namespace ukit
