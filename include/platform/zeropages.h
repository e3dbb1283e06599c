// An array of plain records whose initial value is all zero bytes, in pages of
// its own from the system: the pages no record is written in stay the zero
// pages they came as and cost no memory.  For long tables of which a few
// entries are ever written (a slot for each process of a model of which a
// few hundred use theirs, a map of an address range's pages).
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include <sys/mman.h>
#include <unistd.h>

namespace plat {

template <class T>
class ZeroPagesArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "records are copied and dropped as bytes");

public:
    ZeroPagesArray() = default;
    explicit ZeroPagesArray(size_t n) { Resize(n); }
    ZeroPagesArray(const ZeroPagesArray&) = delete;
    ZeroPagesArray& operator=(const ZeroPagesArray&) = delete;
    // Moved, the pages go with the records; the source is empty.
    ZeroPagesArray(ZeroPagesArray&& o) noexcept : data_(o.data_), size_(o.size_), bytes_(o.bytes_) {
        o.data_ = nullptr;
        o.size_ = o.bytes_ = 0;
    }
    ZeroPagesArray& operator=(ZeroPagesArray&& o) noexcept {
        if (this != &o) {
            Release();
            data_ = o.data_;
            size_ = o.size_;
            bytes_ = o.bytes_;
            o.data_ = nullptr;
            o.size_ = o.bytes_ = 0;
        }
        return *this;
    }
    ~ZeroPagesArray() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // Room for `n` records, those held kept; the new ones are zero.  Only the
    // pages written so far are copied (and so touched).  Throws
    // std::bad_alloc when the system has no room.
    void Resize(size_t n) {
        if (n <= size_) return;
        const size_t page = PageBytes();
        const size_t bytes = (n * sizeof(T) + page - 1) / page * page;
        void* got = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (got == MAP_FAILED) throw std::bad_alloc();
        const auto* from = reinterpret_cast<const unsigned char*>(data_);
        auto* to = static_cast<unsigned char*>(got);
        const size_t used = size_ * sizeof(T);
        for (size_t at = 0; at < used; at += page) {
            const size_t len = used - at < page ? used - at : page;
            if (!AllZero(from + at, len)) std::memcpy(to + at, from + at, len);
        }
        Release();
        data_ = static_cast<T*>(got);
        size_ = n;
        bytes_ = bytes;
    }
    // Records [first, first + count) are zero again: the pages they fill
    // whole go back to the system (read again, they are zero pages), the
    // rest of them is cleared in place.  For a table read once in order,
    // whose passed records cost nothing while the rest is still read.
    void Clear(size_t first, size_t count) {
        if (first >= size_) return;
        if (count > size_ - first) count = size_ - first;
        auto* base = reinterpret_cast<unsigned char*>(data_);
        const size_t page = PageBytes();
        const size_t from = first * sizeof(T), to = (first + count) * sizeof(T);
        const size_t wholeFrom = (from + page - 1) / page * page, wholeTo = to / page * page;
        if (wholeFrom < wholeTo) {
            std::memset(base + from, 0, wholeFrom - from);
            ::madvise(base + wholeFrom, wholeTo - wholeFrom, MADV_DONTNEED);
            std::memset(base + wholeTo, 0, to - wholeTo);
        } else {
            std::memset(base + from, 0, to - from);
        }
    }
    // Gives the pages back: the array is empty.
    void Release() {
        if (data_) munmap(data_, bytes_);
        data_ = nullptr;
        size_ = bytes_ = 0;
    }

private:
    static size_t PageBytes() {
        static const size_t page = size_t(sysconf(_SC_PAGESIZE));
        return page;
    }
    static bool AllZero(const unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i]) return false;
        return true;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t bytes_ = 0;
};

}  // namespace plat
