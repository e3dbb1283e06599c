// Value buffers and their pool.
#include "tracepad/valuebuffer.h"

#include <algorithm>
#include <cstring>

#include "tracepad/streams.h"

namespace tpad {

namespace {

// Holds signal values: a plain value of up to eight bytes sits in the buffer itself, while a value
// with elements sits in a reference-counted body that several buffers may share. Writers call
// CopyOnWrite first, so a shared body is copied before it changes. When the last reference goes,
// DropBody frees the body or hands it back to its pool, which keeps it for a later request of the
// same shape. Bodies count as references to their pool, so the pool can outlive its owner until
// the last one comes back.
KValueBody* MakeBody(int32_t count, int32_t size, bool withOffsets) {
    auto* b = new KValueBody;
    b->count = count;
    b->size = size;
    b->bytes.assign(size_t(std::max(size, 0)), 0);
    if (count > 0) b->setFlags.assign(size_t(count), 0);
    if (withOffsets) b->offsets.assign(size_t(count), 0);
    return b;
}

void DropBody(KValueBody* body) {
    if (!body || --body->refCount > 0) return;
    if (body->pool) {
        body->pool->Give(body);
    } else {
        delete body;
    }
}

}  // namespace

KValuePool::~KValuePool() {
    for (auto& e : free_) delete e.second;
}

KValueBody* KValuePool::Take(int32_t count, int32_t size, bool withOffsets) {
    // The key's third part tells bodies with an offset table from those without, so a reused body
    // has its offsets already sized. Its bytes and set flags are still those of the last use:
    // InitComposite clears the flags, CopyOnWrite overwrites both.
    auto it = free_.find(Key{count, size, withOffsets ? count : 0});
    KValueBody* b;
    if (it != free_.end()) {
        b = it->second;
        free_.erase(it);
        b->refCount = 1;
    } else {
        b = MakeBody(count, size, withOffsets);
        b->pool = this;
        // Each body made here adds one reference to the pool. Lying in free_ does not give it
        // back; only deleting the body does.
        AddRef();
    }
    return b;
}

void KValuePool::Give(KValueBody* body) {
    if (retired_) {
        // The owner has let go of the pool: the body is freed.
        delete body;
        // Can delete the pool if this was the last body out, so no member may be touched
        // afterwards.
        Release();
        return;
    }
    free_.emplace(Key{body->count, body->size, body->offsets.empty() ? 0 : body->count}, body);
}

void KValuePool::Clear() {
    for (auto& e : free_) {
        delete e.second;
        // Counts down directly instead of calling Release, which could delete the pool while free_
        // is still being walked.
        --refs_;
    }
    free_.clear();
}

void KValuePool::Release() {
    if (--refs_ == 0) delete this;
}

void KValuePool::Retire() {
    // Has to come first: a body returned from now on is freed by Give, not kept. If bodies are
    // still out after the Release below, the last one to come back deletes the pool.
    retired_ = true;
    Clear();
    Release();
}

KValuePool* NewValuePool() { return new KValuePool; }
void ClearValuePool(KValuePool* pool) {
    if (pool) pool->Clear();
}
void DeleteValuePool(KValuePool* pool) {
    if (pool) pool->Retire();
}

KValueBuffer::KValueBuffer(const KValueBuffer& other) : stamp(other.stamp), flags(other.flags), body_(other.body_) {
    std::memcpy(inline_, other.inline_, 8);
    if (body_) ++body_->refCount;
}

KValueBuffer& KValueBuffer::operator=(const KValueBuffer& other) {
    if (this == &other) return *this;
    if (other.body_) ++other.body_->refCount;
    DropBody(body_);
    body_ = other.body_;
    stamp = other.stamp;
    flags = other.flags;
    std::memcpy(inline_, other.inline_, 8);
    return *this;
}

KValueBuffer::~KValueBuffer() { DropBody(body_); }

KValueBody* KValueBuffer::AddRefData() {
    if (body_) ++body_->refCount;
    return body_;
}

void KValueBuffer::Release() {
    DropBody(body_);
    body_ = nullptr;
    flags &= uint16_t(~(kShared | kComposite));
}

// Lays out one element per entry of sizes. Equal sizes need only a stride; mixed sizes get an
// offset table, so {1, 4, 2} gives size 7 and offsets 0, 1, 5. Elements start as not set, and on a
// pooled body their bytes may be left from earlier use.
void KValueBuffer::InitComposite(const std::vector<int>& sizes, KValuePool* pool) {
    DropBody(body_);
    body_ = nullptr;
    flags |= kShared | kComposite;
    bool same = true;
    int64_t total = 0;
    for (int s : sizes) {
        if (s != sizes.front()) same = false;
        total += s;
    }
    int32_t count = int32_t(sizes.size());
    int32_t size = int32_t(total);
    bool offsets = !same && count > 0;
    body_ = pool ? pool->Take(count, size, offsets) : MakeBody(count, size, offsets);
    std::fill(body_->setFlags.begin(), body_->setFlags.end(), 0);
    if (!offsets) {
        body_->stride = count ? sizes.front() : 0;
        body_->offsets.clear();
    } else {
        body_->stride = 0;
        int32_t run = 0;
        for (int32_t i = 0; i < count; ++i) {
            body_->offsets[size_t(i)] = run;
            run += sizes[size_t(i)];
        }
    }
}

// A body held once is already private and stays. Otherwise the copy comes from the old body's pool
// unless that is retired, and DropBody only counts the old one down, since another holder remains.
void KValueBuffer::CopyOnWrite() {
    if (!body_ || body_->refCount <= 1) return;
    KValueBody* old = body_;
    bool offsets = !old->offsets.empty();
    KValueBody* b = old->pool && !old->pool->Retired() ? old->pool->Take(old->count, old->size, offsets)
                                                       : MakeBody(old->count, old->size, offsets);
    b->bytes = old->bytes;
    b->setFlags = old->setFlags;
    b->stride = old->stride;
    if (offsets) b->offsets = old->offsets;
    DropBody(old);
    body_ = b;
}

// With offsets an element ends where the next begins, and the last ends at the body's size: for
// offsets 0, 1, 5 and size 7, element 1 has 4 bytes and element 2 has 2.
int KValueBuffer::ElementSize(int index) const {
    if (!body_) return index == 0 ? 8 : 0;
    if (body_->stride > 0) return body_->stride;
    if (body_->offsets.empty()) return 0;
    if (index + 1 < body_->count) return body_->offsets[size_t(index) + 1] - body_->offsets[size_t(index)];
    return body_->size - body_->offsets[size_t(index)];
}

int KValueBuffer::ElementOffset(int index) const {
    if (!body_) return 0;
    if (body_->stride > 0 || body_->offsets.empty()) return body_->stride * index;
    return body_->offsets[size_t(index)];
}

void KValueBuffer::SetElement(const uint8_t* bytes, int index) {
    if (!body_ || index < 0 || index >= body_->count) return;
    // Must run before the address is worked out, because it can replace body_.
    CopyOnWrite();
    std::memcpy(body_->bytes.data() + ElementOffset(index), bytes, size_t(ElementSize(index)));
    body_->setFlags[size_t(index)] = 1;
}

uint8_t* KValueBuffer::GetElementForWrite(int index) {
    if (!body_ || index < 0 || index >= body_->count) return nullptr;
    CopyOnWrite();
    body_->setFlags[size_t(index)] = 1;
    return body_->bytes.data() + ElementOffset(index);
}

bool KValueBuffer::IsElementSet(int index) const {
    if (!body_) return index == 0;
    return index >= 0 && index < body_->count && body_->setFlags[size_t(index)] != 0;
}

void KValueBuffer::ClearSetFlags() {
    if (!body_) return;
    CopyOnWrite();
    std::fill(body_->setFlags.begin(), body_->setFlags.end(), 0);
}

// More than 8 bytes is refused and leaves the buffer as it was. Shorter values are padded with
// zeros, which lets SameValue compare all 8 bytes.
void KValueBuffer::SetInline(const uint8_t* bytes, int size) {
    if (size > 8) return;
    DropBody(body_);
    body_ = nullptr;
    flags &= uint16_t(~(kShared | kComposite));
    std::memset(inline_, 0, 8);
    if (bytes && size > 0) std::memcpy(inline_, bytes, size_t(size));
}

// Takes over the value but, unlike assignment, keeps this buffer's stamp and its other flag bits.
void KValueBuffer::AssignShared(const KValueBuffer& other) {
    if (body_ && body_ == other.body_) return;
    if (other.body_) {
        ++other.body_->refCount;
        DropBody(body_);
        body_ = other.body_;
        flags = uint16_t((flags & ~(kShared | kComposite)) | (other.flags & (kShared | kComposite)));
    } else {
        DropBody(body_);
        body_ = nullptr;
        flags &= uint16_t(~(kShared | kComposite));
        std::memcpy(inline_, other.inline_, 8);
    }
}

// Drops any body first, so that ReadEventValue can put the value in inline_. At the end of the
// stream the stamp stays as it was.
int KValueBuffer::ReadNextEvent(KEventsStreamReader* reader) {
    DropBody(body_);
    body_ = nullptr;
    flags &= uint16_t(~(kShared | kComposite));
    int id = reader->NextEvent();
    if (id == -1) return id;
    stamp = reader->GetStamp();
    return id;
}

void KValueBuffer::ReadEventValue(KEventsStreamReader* reader) {
    std::memset(inline_, 0, 8);
    reader->GetEventValue(inline_);
}

bool KValueBuffer::ReadSignalValue(int handle, KEventsStreamReader* reader) {
    // A scratch array is used so that a failed read leaves the current value and stamp alone.
    uint8_t scratch[8] = {};
    if (!reader->GetSignalValue(handle, scratch)) return false;
    SetInline(scratch, 8);
    stamp = reader->GetStamp();
    return true;
}

bool KValueBuffer::SameValue(const KValueBuffer& other) const {
    if (!body_ && !other.body_) return std::memcmp(inline_, other.inline_, 8) == 0;
    if (!body_ || !other.body_) return false;
    if (body_ == other.body_) return true;
    if (body_->count != other.body_->count || body_->size != other.body_->size) return false;
    // Elements set on neither side count as equal whatever bytes they hold, since pooled bodies
    // keep old bytes.
    for (int i = 0; i < body_->count; ++i) {
        bool a = body_->setFlags[size_t(i)] != 0, b = other.body_->setFlags[size_t(i)] != 0;
        if (a != b) return false;
        if (a && std::memcmp(body_->bytes.data() + ElementOffset(i), other.body_->bytes.data() + other.ElementOffset(i),
                             size_t(ElementSize(i))) != 0)
            return false;
    }
    return true;
}

}  // namespace tpad
