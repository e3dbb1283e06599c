#include "runtime/attributes.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "context.h"
#include "runtime/heap.h"
#include "runtime/region.h"
#include "runtime/trap.h"

namespace kpe {

namespace {
constexpr uint32_t kNotInProcess = 64;
constexpr uint32_t kNullDriver = 65;

const KP_Info* Scalars(uint32_t reference) { return Ptr<const KP_Info>(reference & ~1u); }
bool OneWord(const KP_Info& s) { return (s.flags & kinfo::OneWord) != 0; }

// Appends one scalar's value (one or two words) at `out`; returns the next word.
uint32_t* Put(uint32_t* out, const KP_Info& s, const uint32_t* value) {
    *out++ = value[0];
    if (!OneWord(s)) *out++ = value[1];
    return out;
}

uint32_t ValueWords(const KP_Info* s, uint32_t n) {
    uint32_t words = 0;
    for (uint32_t i = 0; i < n; ++i) words += OneWord(s[i]) ? 1 : 2;
    return words;
}

uint64_t First64(const uint32_t* r, uint32_t n) {
    if (n != 1) return 0;
    return uint64_t(r[0]) | (uint64_t(r[1]) << 32);
}

int64_t LatestAge(const int64_t* times, uint32_t reference, uint32_t n) {
    const KP_Info* s = Scalars(reference);
    int64_t t = -1;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t e = times[s[i].valueIndex];
        if (e > t && e != kNoTime) t = e;
    }
    return t < 0 ? kNoTime : KP_GetSimulationTime() - t;
}

// The driver of `s` owned by `process`; none is a run-time error.
const KP_Driver& OwnedDriver(const ModelTables& t, uint32_t process, const KP_Info& s) {
    int32_t d = KP_FindProcessDriver(&s, process, 1);
    if (d < 0) KP_RaiseRuntimeError(kNotInProcess);
    return t.drivers[d];
}

// The process's value buffer of composite reference `key` (n scalars from
// `s`), made on first use.
uint32_t* ValueBuffer(ProcessValueBuffers& buffers, uint32_t process, uint32_t key, const KP_Info* s, uint32_t n) {
    uint32_t*& buffer = buffers[process][key];
    if (!buffer) {
        // The size is fixed when the entry is made; a later call with more
        // scalars than that reads no further than the buffer holds.
        buffer = static_cast<uint32_t*>(RuntimeHeap().Allocate((size_t(ValueWords(s, n)) + 1) * 4));
        buffer[0] = n;
        ++buffer;
    }
    return buffer;
}

// Frees the process's buffers of references up to and including `reference`.
void ReleaseValueBuffers(ProcessValueBuffers& buffers, uint32_t process, uint32_t reference) {
    auto p = buffers.find(process);
    if (p == buffers.end()) return;
    auto& refs = p->second;
    auto end = refs.upper_bound(reference & ~1u);
    for (auto it = refs.begin(); it != end; ++it) RuntimeHeap().Free(it->second - 1);
    refs.erase(refs.begin(), end);
    if (refs.empty()) buffers.erase(p);
}

uint32_t ClearValueBuffers(ProcessValueBuffers& buffers) {
    uint32_t n = 0;
    for (auto& [process, refs] : buffers)
        for (auto& [ref, buffer] : refs) {
            RuntimeHeap().Free(buffer - 1);
            ++n;
        }
    buffers.clear();
    return n;
}
}  // namespace

bool KP_AnyScalarHasEvent(uint32_t reference, uint32_t n) {
    const KP_Info* s = Scalars(reference);
    for (uint32_t i = 0; i < n; ++i)
        if (engine.tables.eventFlags[s[i].valueIndex] & kevent::Event) return true;
    return false;
}

bool KP_AnyScalarIsActive(uint32_t reference, uint32_t n) {
    const KP_Info* s = Scalars(reference);
    for (uint32_t i = 0; i < n; ++i)
        if (engine.tables.eventFlags[s[i].valueIndex] & kevent::Active) return true;
    return false;
}

int64_t KP_GetLastEventAge(uint32_t reference, uint32_t n) { return LatestAge(engine.tables.lastEvent, reference, n); }

int64_t KP_GetLastActiveAge(uint32_t reference, uint32_t n) {
    return LatestAge(engine.tables.lastActive, reference, n);
}

uint64_t KP_CollectLastValues(uint32_t reference, uint32_t n) {
    const KP_Info* s = Scalars(reference);
    int64_t age = KP_GetLastEventAge(reference, n);
    // No event at all leaves no scalar with the latest time: every value is current.
    bool any = age != kNoTime;
    int64_t latest = KP_GetSimulationTime() - age;
    uint32_t* r = ResultWords(ValueWords(s, n));
    uint32_t* out = r;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t vi = s[i].valueIndex;
        bool last = any && engine.tables.lastEvent[vi] == latest;
        out = Put(out, s[i], (last ? engine.tables.lastValues : engine.tables.curValues) + vi);
    }
    return First64(r, n);
}

uint64_t KP_CollectCurrentValues(uint32_t reference, uint32_t n) {
    const KP_Info* s = Scalars(reference);
    uint32_t* r = ResultWords(ValueWords(s, n));
    uint32_t* out = r;
    for (uint32_t i = 0; i < n; ++i) out = Put(out, s[i], engine.tables.curValues + s[i].valueIndex);
    return First64(r, n);
}

bool KP_IsDrivingActive(uint32_t reference, uint32_t n) {
    if (engine.run.elaborationFlag) KP_RaiseRuntimeError(kNotInProcess);
    const ModelTables& t = engine.tables;
    const uint32_t process = engine.process.current;
    const KP_Info* s = Scalars(reference);
    for (uint32_t i = 0; i < n; ++i)
        if (KP_DriverIsNull(&OwnedDriver(t, process, s[i]))) return false;
    return true;
}

uint64_t KP_GetDrivingValues(uint32_t reference, uint32_t n) {
    if (engine.run.elaborationFlag) KP_RaiseRuntimeError(kNotInProcess);
    const ModelTables& t = engine.tables;
    const uint32_t process = engine.process.current;
    const KP_Info* s = Scalars(reference);
    uint32_t* r = ResultWords(ValueWords(s, n));
    uint32_t* out = r;
    for (uint32_t i = 0; i < n; ++i) {
        const KP_Driver& d = OwnedDriver(t, process, s[i]);
        if (KP_DriverIsNull(&d)) KP_RaiseRuntimeError(kNullDriver);
        out = Put(out, s[i], &d.curLo);
    }
    return First64(r, n);
}

uint32_t KP_GetSignalValueSlot(uint32_t reference) {
    if (reference & 1) return 0;
    return WordOf(engine.tables.curValues + Scalars(reference)->valueIndex);
}

uint32_t KP_GetSignalValueBuffer(uint32_t n, uint32_t reference) {
    if (!(reference & 1)) return KP_GetSignalValueSlot(reference);
    uint32_t key = reference & ~1u;
    const KP_Info* s = Scalars(key);
    uint32_t* buffer = ValueBuffer(engine.valueBuffers, engine.process.current, key, s, n);
    uint32_t fits = buffer[-1] < n ? buffer[-1] : n;
    uint32_t* out = buffer;
    for (uint32_t i = 0; i < fits; ++i) out = Put(out, s[i], engine.tables.curValues + s[i].valueIndex);
    return WordOf(buffer);
}

void KP_ReleaseProcessValueBuffers(uint32_t reference) {
    ReleaseValueBuffers(engine.valueBuffers, engine.process.current, reference);
}

uint32_t KP_ClearProcessBufferMap() { return ClearValueBuffers(engine.valueBuffers); }

}  // namespace kpe
