// Value buffers: one value and the stamp at which it holds.  Values of up to
// 8 bytes live inside the buffer; larger and composite values live in a
// shared body that buffers copy only when one of them writes.  Bodies that
// fall out of use can wait in a pool keyed by their shape.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "tracepad/times.h"

namespace tpad {

class KEventsStreamReader;
class KValuePool;

// A shared value body.
struct KValueBody {
    int32_t count = 0;
    int32_t size = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> setFlags;
    std::vector<int32_t> offsets;  // only when the elements differ in size
    int32_t stride = 0;
    int32_t refCount = 1;
    KValuePool* pool = nullptr;  // the pool the body goes back to

    bool HasOffsets() const { return !offsets.empty() || (stride == 0 && count > 0); }
};

// Free bodies by shape.  The pool is counted by its owner and by every body
// that belongs to it, so a body that outlives the owner's pool is freed
// instead of returned.
class KValuePool {
public:
    using Key = std::tuple<int32_t, int32_t, int32_t>;  // count, size, number of offsets

    KValuePool() = default;
    KValuePool(const KValuePool&) = delete;
    KValuePool& operator=(const KValuePool&) = delete;

    // A body of the shape: a free one when there is one, else a new one.
    KValueBody* Take(int32_t count, int32_t size, bool withOffsets);
    void Give(KValueBody* body);
    void Clear();
    size_t FreeCount() const { return free_.size(); }

    void AddRef() { ++refs_; }
    void Release();
    void Retire();  // the owner lets go: no more bodies come back
    bool Retired() const { return retired_; }

private:
    ~KValuePool();
    std::multimap<Key, KValueBody*> free_;
    int refs_ = 1;
    bool retired_ = false;
};

KValuePool* NewValuePool();
void ClearValuePool(KValuePool* pool);
void DeleteValuePool(KValuePool* pool);

class KValueBuffer {
public:
    static constexpr uint16_t kSeveral = 1;    // several values at one time
    static constexpr uint16_t kFolded = 2;     // a folded run of events
    static constexpr uint16_t kShared = 4;     // the storage holds a body
    static constexpr uint16_t kComposite = 8;  // made from element sizes

    KValueBuffer() = default;
    KValueBuffer(const KValueBuffer& other);
    KValueBuffer& operator=(const KValueBuffer& other);
    ~KValueBuffer();

    KTimeStamp stamp;
    uint16_t flags = 0;

    // The high byte of the flags: the kind of a value span.
    int Kind() const { return flags >> 8; }
    void SetKind(int kind) { flags = uint16_t((flags & 0xFF) | ((kind & 0xFF) << 8)); }

    bool IsShared() const { return (flags & kShared) != 0; }
    bool IsComposite() const { return (flags & kComposite) != 0; }
    const uint8_t* GetData() const { return body_ ? body_->bytes.data() : inline_; }
    int GetCount() const { return body_ ? body_->count : 1; }
    // Bytes of the value: the body's size, or 8 inline.
    int GetSize() const { return body_ ? body_->size : 8; }
    KValueBody* AddRefData();
    void Release();

    void InitComposite(const std::vector<int>& sizes, KValuePool* pool);
    void SetElement(const uint8_t* bytes, int index);
    uint8_t* GetElementForWrite(int index);
    bool IsElementSet(int index) const;
    void ClearSetFlags();
    int ElementSize(int index) const;
    int ElementOffset(int index) const;

    // Keeps up to 8 bytes inline (the rest zero); a size above 8 changes nothing.
    void SetInline(const uint8_t* bytes, int size);
    void AssignShared(const KValueBuffer& other);

    int ReadNextEvent(KEventsStreamReader* reader);
    void ReadEventValue(KEventsStreamReader* reader);
    bool ReadSignalValue(int handle, KEventsStreamReader* reader);

    // Same value bytes (and, for composites, the same set elements).
    bool SameValue(const KValueBuffer& other) const;

private:
    void CopyOnWrite();

    uint8_t inline_[8] = {};
    KValueBody* body_ = nullptr;
};

}  // namespace tpad
