// Run-wide storage of the converter: the pool, join lists and name tables.
#include <algorithm>
#include <cstring>

#include "nx.h"

namespace nx {

namespace {
constexpr size_t kBlock = 256 * 1024;
}

void* Pool::Allocate(size_t bytes, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    if (!next_ || pad + bytes > room_) {
        if (bytes + align > kBlock / 4) {
            // A large piece gets a block of its own; the current one stays in use.
            blocks_.push_back(std::make_unique<char[]>(bytes + align));
            char* p = blocks_.back().get();
            return p + (align - reinterpret_cast<uintptr_t>(p) % align) % align;
        }
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        next_ = blocks_.back().get();
        room_ = kBlock;
        pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    }
    char* p = next_ + pad;
    next_ = p + bytes;
    room_ -= pad + bytes;
    return p;
}

std::string_view Pool::Copy(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

void JoinList::insert(Pool& pool, size_t at, Join* j) {
    if (size_ == cap_) {
        uint32_t cap = cap_ ? cap_ * 2 : 4;
        auto** grown = static_cast<Join**>(pool.Allocate(cap * sizeof(Join*), alignof(Join*)));
        if (size_) std::memcpy(grown, data_, size_ * sizeof(Join*));
        data_ = grown;  // the old array stays in the pool
        cap_ = cap;
    }
    std::memmove(data_ + at + 1, data_ + at, (size_ - at) * sizeof(Join*));
    data_[at] = j;
    ++size_;
}

void JoinList::assign(Pool& pool, const std::vector<Join*>& joins) {
    if (joins.size() > cap_) {
        data_ = static_cast<Join**>(pool.Allocate(joins.size() * sizeof(Join*), alignof(Join*)));
        cap_ = static_cast<uint32_t>(joins.size());
    }
    if (!joins.empty()) std::memcpy(data_, joins.data(), joins.size() * sizeof(Join*));
    size_ = static_cast<uint32_t>(joins.size());
}

uint32_t NameTable::Hash(std::string_view key) { return NoCaseHash32(key); }

const NameTable::Entry* NameTable::Probe(std::string_view key, uint32_t hash) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t s = slots_[i];
        if (s == 0) return nullptr;
        if (static_cast<uint32_t>(s) != hash) continue;
        const Entry& e = entries_[(s >> 32) - 1];
        if (plat::EqualNoCase(e.Key(), key)) return &e;
    }
}

const NameTable::Entry* NameTable::find(std::string_view key) const {
    if (slots_.empty()) {
        // Small tables (the ports of a leaf cell): most names differ in
        // their size or first letter.
        for (const Entry& e : entries_) {
            std::string_view k = e.Key();
            if (k.size() != key.size()) continue;
            if (!k.empty() && plat::ToLowerAscii(k[0]) != plat::ToLowerAscii(key[0])) continue;
            if (plat::EqualNoCase(k, key)) return &e;
        }
        return end();
    }
    const Entry* e = Probe(key, Hash(key));
    return e ? e : end();
}

Node* NameTable::at(std::string_view key) const {
    const Entry* e = find(key);
    if (e == end()) throw std::out_of_range("no such name: " + std::string(key));
    return e->second;
}

bool NameTable::emplace(Node* node) {
    bool existed;
    FindOrAdd(node->id, &existed, [&] { return node; });
    return !existed;
}

void NameTable::Add(const Entry& e, uint32_t hash) {
    if (!entries_.empty() && sorted_) sorted_ = plat::CompareNoCase(entries_.back().Key(), e.Key()) < 0;
    entries_.push_back(e);
    if (slots_.empty()) {
        if (entries_.size() > kLinear) Index();
        return;
    }
    if (entries_.size() * 5 > slots_.size() * 4) {
        // Twice the room, placed again by the hashes kept in the slots.
        std::vector<uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (uint64_t s : old)
            if (s) Place(s);
    }
    Place(static_cast<uint64_t>(entries_.size()) << 32 | hash);
}

void NameTable::Place(uint64_t slot) const {
    size_t mask = slots_.size() - 1;
    size_t i = static_cast<uint32_t>(slot) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
}

void NameTable::Index() const {
    if (entries_.size() <= kLinear) {
        slots_.clear();
        return;
    }
    size_t n = 16;
    while (n * 4 < entries_.size() * 5) n *= 2;
    slots_.assign(n, 0);
    for (size_t k = 0; k < entries_.size(); ++k) Place(static_cast<uint64_t>(k + 1) << 32 | Hash(entries_[k].Key()));
}

namespace {

// The first eight bytes of a key, folded, as one number: keys that differ
// there order as these numbers do; equal numbers fall back to the full
// comparison.
uint64_t Prefix(std::string_view k) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
        v <<= 8;
        if (i < k.size()) v |= static_cast<unsigned char>(plat::ToLowerAscii(k[i]));
    }
    return v;
}

bool Less(const NameTable::Entry& a, const NameTable::Entry& b) { return plat::CompareNoCase(a.Key(), b.Key()) < 0; }

}  // namespace

void NameTable::Sort() const {
    // Entries are mostly added in order of their names: only the part after
    // the ordered start is sorted, then merged with it.
    auto mid = std::is_sorted_until(entries_.begin(), entries_.end(), Less);
    if (!std::is_sorted(mid, entries_.end(), Less)) {
        std::vector<std::pair<uint64_t, Entry>> keyed;
        keyed.reserve(static_cast<size_t>(entries_.end() - mid));
        for (auto it = mid; it != entries_.end(); ++it) keyed.emplace_back(Prefix(it->Key()), *it);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : Less(a.second, b.second);
        });
        auto out = mid;
        for (const auto& k : keyed) *out++ = k.second;
    }
    std::inplace_merge(entries_.begin(), mid, entries_.end(), Less);
    sorted_ = true;
    Index();
}

}  // namespace nx
