// The back end's one table type: open addressing from a home bucket, probing
// h, h+1, h-1, h+2, h-2 ..., with the largest probe distance kept per home
// bucket so that a lookup stops early.  Output of the back end follows the
// bucket order of these tables, so the layout is part of what files show.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hdlparse {
uint32_t Hash(const unsigned char* key, uint32_t length, uint32_t seed);
}

namespace dagemit {

template <class K>
struct KeyTraits;

// Text keys: compared byte by byte; the table keeps its own copy.
template <>
struct KeyTraits<std::string> {
    static uint32_t HashOf(const std::string& k) {
        return hdlparse::Hash(reinterpret_cast<const unsigned char*>(k.data()), uint32_t(k.size()), 9303);
    }
};

// Object keys: compared as pointers; the hash only spreads them.
template <class T>
struct KeyTraits<T*> {
    static uint32_t HashOf(T* k) {
        const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(k) ^ (reinterpret_cast<uintptr_t>(k) >> 32));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        return hdlparse::Hash(b, 4, 9303);
    }
};

template <class V, class K = std::string>
class NameTable {
public:
    // `ownsValues`: values are deleted with the table (V must be a pointer).
    NameTable(std::string name, bool ownsValues, uint32_t size, uint32_t loadPercent)
        : name_(std::move(name)), owns_(ownsValues), load_(loadPercent) {
        uint32_t n = 1;
        while (n * 2 <= size) n *= 2;
        Reset(n);
    }
    ~NameTable() { Clear(); }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    const std::string& Name() const { return name_; }
    uint32_t BucketCount() const { return uint32_t(buckets_.size()); }
    uint32_t Count() const { return count_; }
    uint32_t Threshold() const { return threshold_; }

    // 1 when inserted, 0 when the key was there (its value is kept).
    int Insert(const K& key, V value) {
        if (count_ >= threshold_) Grow();
        return Place(key, std::move(value));
    }

    // The value of the key, or null.
    V* Find(const K& key) {
        const uint32_t n = BucketCount(), h = KeyTraits<K>::HashOf(key) & mask_;
        const uint32_t dist = buckets_[h].distance;
        for (uint32_t i = 0; i <= dist; ++i) {
            for (int side = 0; side < (i ? 2 : 1); ++side) {
                Bucket& b = buckets_[(side ? h - i : h + i) & (n - 1)];
                if (b.free) {
                    if (i == 0) return nullptr;
                    continue;
                }
                if (b.key == key) return &b.value;
            }
        }
        return nullptr;
    }
    bool Contains(const K& key) { return Find(key) != nullptr; }

    // 1 when found and removed.
    int Remove(const K& key) {
        const uint32_t n = BucketCount(), h = KeyTraits<K>::HashOf(key) & mask_;
        for (uint32_t i = 0; i <= buckets_[h].distance; ++i) {
            for (int side = 0; side < (i ? 2 : 1); ++side) {
                Bucket& b = buckets_[(side ? h - i : h + i) & (n - 1)];
                if (!b.free && b.key == key) {
                    Release(b);
                    --count_;
                    return 1;
                }
            }
        }
        return 0;
    }

    void Clear() {
        for (Bucket& b : buckets_)
            if (!b.free) Release(b);
        for (Bucket& b : buckets_) b.distance = 0;
        count_ = 0;
    }

    // The keys (and values) of used buckets, in bucket order.
    template <class F>
    void ForEach(F&& f) const {
        for (const Bucket& b : buckets_)
            if (!b.free) f(b.key, b.value);
    }
    std::vector<K> Keys() const {
        std::vector<K> k;
        ForEach([&](const K& key, const V&) { k.push_back(key); });
        return k;
    }
    // For tests: the home bucket's largest probe distance, and where a key lies.
    uint32_t DistanceAt(uint32_t bucket) const { return buckets_[bucket].distance; }
    int BucketOf(const K& key) const {
        for (uint32_t i = 0; i < buckets_.size(); ++i)
            if (!buckets_[i].free && buckets_[i].key == key) return int(i);
        return -1;
    }
    uint32_t HomeOf(const K& key) const { return KeyTraits<K>::HashOf(key) & mask_; }

private:
    struct Bucket {
        K key{};
        bool free = true;
        uint32_t distance = 0;
        V value{};
    };

    void Reset(uint32_t n) {
        buckets_.assign(n, Bucket{});
        mask_ = n - 1;
        threshold_ = load_ * n / 100;
    }

    void Release(Bucket& b) {
        if constexpr (std::is_pointer_v<V>) {
            if (owns_) delete b.value;
        }
        b.key = K{};
        b.value = V{};
        b.free = true;
    }

    int Place(const K& key, V value) {
        const uint32_t n = BucketCount(), h = KeyTraits<K>::HashOf(key) & mask_;
        // Probe h, h+1, h-1, h+2, h-2 ...: an equal key ends the insertion,
        // the first free bucket is taken.
        int64_t freeAt = -1;
        uint32_t freeDist = 0;
        for (uint32_t i = 0; i <= n; ++i) {
            for (int side = 0; side < (i ? 2 : 1); ++side) {
                const uint32_t at = (side ? h - i : h + i) & (n - 1);
                Bucket& b = buckets_[at];
                if (b.free) {
                    if (freeAt < 0) {
                        freeAt = at;
                        freeDist = i;
                    }
                } else if (b.key == key) {
                    return 0;
                }
            }
            // Past the home's largest distance no equal key can lie.
            if (freeAt >= 0 && i >= buckets_[h].distance) break;
        }
        Bucket& b = buckets_[size_t(freeAt)];
        b.key = key;
        b.value = std::move(value);
        b.free = false;
        ++count_;
        if (freeDist > buckets_[h].distance) buckets_[h].distance = freeDist;
        return 1;
    }

    void Grow() {
        std::vector<Bucket> old = std::move(buckets_);
        Reset(uint32_t(old.size() * 2));
        count_ = 0;
        for (Bucket& b : old)
            if (!b.free) Place(b.key, std::move(b.value));
    }

    std::string name_;
    bool owns_;
    uint32_t load_;
    uint32_t mask_ = 0;
    uint32_t threshold_ = 0;
    uint32_t count_ = 0;
    std::vector<Bucket> buckets_;
};

}  // namespace dagemit
