// The events cache: for signals asked for (and every signal of 1000 bytes or
// more) the ascending times at which the signal takes a value, read once by
// one provider walk, and an iterator that reproduces from those times alone
// what a walk at a resolution reports.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "tracepad/valuebuffer.h"

namespace tpad {

class ISignalsContainer;

class KEventsCacheIterator {
public:
    KEventsCacheIterator() = default;
    const KValueBuffer& Position() const { return obj_->position; }
    KEventsCacheIterator& operator++();
    void Advance() { ++*this; }
    bool IsEnd() const { return obj_ == nullptr; }
    friend bool operator==(const KEventsCacheIterator& a, const KEventsCacheIterator& b);
    friend bool operator!=(const KEventsCacheIterator& a, const KEventsCacheIterator& b) { return !(a == b); }

private:
    friend class KEventsCache;
    struct Object {
        int id = 0;
        int64_t start = 0, rangeEnd = 0, resolution = 0;
        const std::vector<int64_t>* times = nullptr;
        size_t cursor = 0;
        int64_t signalEnd = 0;
        KValueBuffer position;

        bool Next();
        // Whether the run at p is dense, and its end.
        bool RunTest(size_t p, size_t& runEnd) const;
        void SkipAt(size_t p);
    };
    std::shared_ptr<Object> obj_;
};

class KEventsCache {
public:
    bool IsCached(int id) const { return entries_.count(id) != 0; }
    void MarkToCache(int id) { marked_.insert(id); }
    void Fill(ISignalsContainer* container);
    void Clear() { entries_.clear(); }
    KEventsCacheIterator GetIterator(int id, const int64_t& start, const int64_t& end, const int64_t& resolution,
                                     KValueBuffer* value, bool* found, bool* atStart);
    KEventsCacheIterator End() const { return {}; }

    struct Entry {
        std::vector<int64_t> times;
        int64_t endTime = 0;
    };
    const Entry* Find(int id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<int, Entry> entries_;
    std::set<int> marked_;
};

}  // namespace tpad
