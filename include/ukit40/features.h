// Named text attributes (features) and sets of them, keyed by name without
// regard to letter case, serialisable to an archive.
#pragma once

#include <ukit40/archive.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ukit {

class c_feature {
public:
    c_feature() = default;
    c_feature(const char* name, const char* value);
    // The name, with the other feature's value.
    c_feature(const char* name, const c_feature& other);
    c_feature(const c_feature& other) = default;
    virtual ~c_feature() = default;

    virtual const char* GetRuntimeClassName() const { return "c_feature"; }
    virtual void Serialize(CArchive& ar);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    // Replace the value only; numbers are kept as "%i" text.
    void set(const char* text);
    void set(int value);
    c_feature& operator=(const char* text) {
        set(text);
        return *this;
    }
    c_feature& operator=(int value) {
        set(value);
        return *this;
    }
    // Takes the other feature's value; the name stays.
    c_feature& operator=(const c_feature& other);

private:
    std::string name_;
    std::string value_;
};

class c_featureIterator;

class c_featureSet {
public:
    c_featureSet() = default;
    c_featureSet(const c_featureSet& other);
    c_featureSet& operator=(const c_featureSet& other);
    virtual ~c_featureSet();

    virtual const char* GetRuntimeClassName() const { return "c_featureSet"; }
    // Stores the count (32 bits) and every feature; loading adds to what
    // the set holds (a feature of the same name is replaced).
    virtual void Serialize(CArchive& ar);

    // Takes ownership; replaces (and deletes) a feature of the same name.
    int add(c_feature* feature);
    c_feature* find(const char* name) const;
    // The named feature, added with an empty value when missing.
    c_feature& operator[](const char* name);
    std::string feature(const char* name, const char* def) const;
    void set(const char* name, const char* text);
    void set(const char* name, int value);
    // Removes without deleting, only if it is the very object stored.
    int detach(c_feature* feature);
    // Removes by name and hands the feature to the caller (null if none).
    c_feature* detach(const char* name);
    int remove(c_feature* feature);
    int remove(const char* name);
    void removeAll();
    int count() const { return static_cast<int>(map_.size()); }
    // A new iterator, released with its release().
    c_featureIterator* createIterator() const;

    // The feature handed out when a feature cannot be added.
    static c_feature& ErrorFeature();

private:
    friend class c_featureIterator;
    using Map = std::map<std::string, std::unique_ptr<c_feature>>;
    static std::string lower(const char* name);
    Map map_;
};

class c_featureIterator {
public:
    explicit c_featureIterator(const c_featureSet* set, bool error = false);
    virtual ~c_featureIterator() = default;
    // Deletes the iterator (the shared error iterator stays).
    virtual void release();

    c_feature* first();
    c_feature* next();
    operator c_feature*() const { return current_; }
    c_feature* operator()() const { return current_; }
    int count() const { return set_ ? set_->count() : 0; }
    int error() const { return error_ ? 1 : 0; }

    static c_featureIterator& ErrorIterator();

private:
    const c_featureSet* set_;
    c_feature* current_ = nullptr;
    c_featureSet::Map::const_iterator pos_;
    bool started_ = false;
    bool error_;
};

}  // namespace ukit
