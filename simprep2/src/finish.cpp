// Finishing the scalars' lists (into the kernel's sigIndexes words) and
// building the tables the kernel keeps beside the signal value words.
#include <cstring>
#include <vector>

#include "kernel/engine.h"
#include "kernel/elabmaps.h"
#include "kernel/words.h"
#include "e2model.h"
#include "simprep2/maps.h"
#include "simprep2/simprep2.h"
#include "state.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

namespace {
// Compared through a cast to uint32_t, so a signed owner of -2 matches. A driver with this owner
// counts in a list's total but not among its real drivers.
constexpr uint32_t kUnfinishedPlaceholder = 0xFFFFFFFE;

// Lets PublishMaps write the maps' lists into sigIndexes and get back an address for each block,
// not an index. Those addresses hold only while the table stays put, so room for all the words is
// reserved before this is used.
class SigIndexWords : public IndexWords {
public:
    explicit SigIndexWords(C_E2_ReAllocator<uint32_t>& t) : t_(t) {}
    // Needs a count of at least 1: after an append of nothing, At(first) is past the count and
    // raises.
    uint32_t AppendBlock(const uint32_t* words, uint32_t count) override {
        uint32_t first = t_.Count();
        uint32_t* to = t_.Append(count);
        std::memcpy(to, words, size_t(count) * 4);
        return Word(t_.At(first));
    }

private:
    C_E2_ReAllocator<uint32_t>& t_;
};
}  // namespace

// Turns the scalar's sensList and driverList from the walk's words (0, an odd one-item word, or a
// list's address) into indexes of blocks in sigIndexes. Run it once per scalar: a finished index
// looks like an unfinished word, and an odd one would be taken for a single driver.
void C_E2_Model::FinishScalar(uint32_t scalar) {
    KP_Info& s = *scalars.At(scalar);
    if (const uint32_t sens = s.sensList) {
        // A one-process word or a counted list (sigIndexes is a table of its
        // own: the scalar's record stays where it is).
        const uint32_t at = sigIndexes.Count();
        // Process 5 is kept as the word 11 and becomes the block {1, 5}.
        if (IsOneDriverWord(sens)) {
            uint32_t* to = sigIndexes.Append(2);
            to[0] = 1;
            to[1] = sens >> 1;
        } else {
            const uint32_t* l = Ptr<const uint32_t>(sens);
            const uint32_t n = l[0];
            // The count and its items are copied; the list's free words and sentinel stay behind.
            uint32_t* to = sigIndexes.Append(n + 1);
            std::memcpy(to, l, size_t(n + 1) * 4);
        }
        s.sensList = at;
    }
    if (IsOneDriverWord(s.driverList)) {
        // One driver: {1 << 16 | real, driver}, a placeholder counted in the
        // list but not among the real ones.
        const uint32_t d = s.driverList >> 1;
        // Driver 7, kept as the word 15, gives {0x10001, 7} when real and {0x10000, 7} when a
        // placeholder.
        const uint32_t real = uint32_t(drivers.At(d)->owner) != kUnfinishedPlaceholder ? 1 : 0;
        const uint32_t at = sigIndexes.Count();
        uint32_t* to = sigIndexes.Append(2);
        to[0] = (1u << 16) | real;
        to[1] = d;
        s.driverList = at;
        return;
    }
    if (s.driverList) {
        DriverItems items(s.driverList);
        const uint32_t* l = items.List();
        uint32_t n = l[0];
        std::vector<uint32_t>& block = driverBlock_;  // room kept from scalar to scalar
        block.clear();
        block.push_back(0);
        uint32_t real = 0;
        // Real drivers go first and keep their order, so the low half of the leading word tells
        // where they end. With drivers 5, 6, 7, 8, of which 6 and 8 are placeholders, the block is
        // {0x40002, 5, 7, 8, 6}.
        for (uint32_t k = 1; k <= n; ++k)
            if (uint32_t(drivers.At(l[k])->owner) != kUnfinishedPlaceholder) {
                block.push_back(l[k]);
                ++real;
            }
        // Placeholders follow, the last of the list first.
        for (uint32_t k = n; k >= 1; --k)
            if (uint32_t(drivers.At(l[k])->owner) == kUnfinishedPlaceholder) block.push_back(l[k]);
        // Total in the high 16 bits, real drivers in the low 16, so a list must stay below 65536
        // drivers.
        block[0] = (n << 16) | real;
        uint32_t at = sigIndexes.Count();
        uint32_t* to = sigIndexes.Append(uint32_t(block.size()));
        std::memcpy(to, block.data(), block.size() * 4);
        scalars.At(scalar)->driverList = at;
        return;
    }
    // A scalar nobody drives gets a driver of no process.
    ++sourcelessDrivers_;
    uint32_t slot = 0;
    ReserveDrivers(1, slot);
    uint32_t at = sigIndexes.Count();
    uint32_t* to = sigIndexes.Append(2);
    // One driver in all and one real: its owner becomes -1, which is not the placeholder value.
    to[0] = 0x10001;
    to[1] = slot;
    KP_Info& fresh = *scalars.At(scalar);
    fresh.driverList = at;
    // FinishScalarLists tests this flag on a group's first member before it copies the driver list
    // to the others; without it they would not get the driver made here.
    fresh.flags |= kinfo::HasDrivers;
    KP_Driver& d = *drivers.At(slot);
    d.owner = -1;
    d.info = scalar;
    // The scalar's own signal: resolution reads the signal's register flag.
    d.signal = scalar < scalarSignals_.size() && scalarSignals_[scalar] != kUnknown ? scalarSignals_[scalar] : 0;
    SetDriverValue(slot, scalar);
}

// Maps scalars to signals first, because FinishScalar needs that for the drivers it makes, then
// finishes each scalar or group, and publishes the maps last, when sigIndexes takes no more scalar
// lists.
bool C_E2_Model::FinishScalarLists() {
    sourcelessDrivers_ = 0;
    uint32_t n = scalars.Count();
    // The signal of each scalar, for the drivers made here.
    scalarSignals_.assign(n, kUnknown);
    {
        // Neither table grows here: read through their data.
        const KP_Signal* sg = signals.Data();
        const uint32_t signalCount = signals.Count();
        const S_Type* ty = types.Data();
        const uint32_t typeCount = types.Count();
        uint32_t* of = scalarSignals_.data();
        for (uint32_t sig = 0; sig < signalCount; ++sig) {
            const KP_Signal& s = sg[sig];
            if (s.flags & 0x2000) continue;
            // Here `reserved` is an index into types. Reading through the raw pointer skips At's
            // bounds check, so it is made by hand.
            if (s.reserved >= typeCount) RaiseInternal(site::kReAllocAccess);
            const uint32_t count = ty[s.reserved].scalarCount;
            if (count == 1) {
                // A signal of one scalar (most of them).
                if (s.firstInfo < n && of[s.firstInfo] == kUnknown) of[s.firstInfo] = sig;
                continue;
            }
            if (count == kUnknown) continue;
            // A signal reaching past the last scalar is cut off at n.
            for (uint32_t k = 0; k < count && s.firstInfo + k < n; ++k)
                if (of[s.firstInfo + k] == kUnknown) of[s.firstInfo + k] = sig;
        }
    }
    // A run of n words, each holding its own offset in the run. The pointer is good until the
    // table next grows, so it is filled at once.
    uint32_t* ids = sigIndexes.Append(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = i;
    // Room for drivers of undriven scalars, taken in one move: each needs one driver and two index
    // words. With 500 scalars and 480 drivers, d is 20, giving room for 120 drivers and 140 words.
    // This is an estimate; a later append can still grow the tables.
    if (n > drivers.Count()) {
        uint32_t d = n - drivers.Count();
        drivers.Reserve(100 + d);
        driverOwners.Reserve(100 + d);
        sigIndexes.Reserve(2 * d + 100);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const KP_Info& s = *scalars.At(i);
        if (!(s.flags & kinfo::Uncont)) {
            FinishScalar(i);
            continue;
        }
        const uint32_t* group = UncontMap.FindIndex(i);
        // A group reads {count, members...} and is finished once, at its first member. For {3, 4,
        // 2, 9}, scalar 2 is passed over, scalar 4 is finished and copied to 2 and 9, and 9 is
        // passed over in turn.
        if (!group || group[0] == 0 || group[1] != i) continue;
        FinishScalar(i);
        // Copied after FinishScalar, so it holds the finished indexes and flags. The members then
        // share the same blocks in sigIndexes.
        const KP_Info rep = *scalars.At(i);
        for (uint32_t k = 2; k <= group[0]; ++k) {
            KP_Info& m = *scalars.At(group[k]);
            if (rep.flags & kinfo::StaticSens) {
                m.sensList = rep.sensList;
                m.flags |= kinfo::StaticSens;
            }
            if (rep.flags & kinfo::HasDrivers) {
                m.driverList = rep.driverList;
                m.flags |= kinfo::HasDrivers;
            }
            // A driver names the member it was made for: resolved as the
            // group is, whichever member that is.
            m.flags = (m.flags & ~uint32_t(kinfo::Resolved)) | (rep.flags & kinfo::Resolved);
        }
    }
    // Summed in 64 bits and checked before the narrowing below. The reservation keeps sigIndexes
    // from moving during PublishMaps, which would leave addresses already handed out pointing into
    // a freed block.
    uint64_t words = UncontMap.ListWords() + ImplicitMap.ListWords();
    if (words >= kTableLimit) RaiseMemory();
    sigIndexes.Reserve(uint32_t(words));
    SigIndexWords out(sigIndexes);
    SetMapTables(ms_);
    PublishMaps(out);
    // Must follow the finishing of the lists: owners below -2 have been counted there as real
    // drivers, and changed to -2 earlier they would have been sorted as placeholders.
    if (Module().kfFlags & kf::FormalConversion)
        for (uint32_t i = 0; i < drivers.Count(); ++i)
            if (drivers.At(i)->owner < -2) drivers.At(i)->owner = -2;
    return true;
}

namespace {
// Read when the value tables are built, so it has to be set before then.
bool gKeepInitialValues = true;
}  // namespace

// Makes per-value arrays parallel to sigValues and stores their addresses in the memory structure.
// Without values or without that structure it does nothing and still succeeds.
bool C_E2_Model::BuildSignalValueTables() {
    uint32_t n = sigValues.Count();
    if (!n || !ms_) return true;
    // The initial values stay beside the values a run changes, for the
    // restart (E2_SimInitValues) to bring back; a model run once keeps none.
    if (gKeepInitialValues) {
        auto* init = static_cast<uint32_t*>(detail::ArenaTake(size_t(n) * 4));
        std::memcpy(init, sigValues.Data(), size_t(n) * 4);
        ms_->w[msw::SigInitValues] = Word(init);
    }
    auto* last = static_cast<uint32_t*>(detail::ArenaTake(size_t(n) * 4));
    std::memcpy(last, sigValues.Data(), size_t(n) * 4);
    ms_->w[msw::SigLastValues] = Word(last);
    auto* active = static_cast<int64_t*>(detail::ArenaTake(size_t(n) * 8));
    ms_->w[msw::SigLastActiveTimes] = Word(active);
    auto* event = static_cast<int64_t*>(detail::ArenaTake(size_t(n) * 8));
    ms_->w[msw::SigLastEventTimes] = Word(event);
    // Written out because the arena's zeroed block would read as time 0.
    for (uint32_t i = 0; i < n; ++i) active[i] = event[i] = INT64_MAX;
    // Not filled here: the arena hands out zeroed blocks, so the flags start clear.
    auto* flags = static_cast<uint32_t*>(detail::ArenaTake(size_t(n) * 4));
    ms_->w[msw::SigEventFlags] = Word(flags);
    return true;
}

}  // namespace e2

namespace e2 {

namespace {
// Holds each block that Take hands out, so that ReleaseKernelMaps can give them all back.
std::vector<void*>& KernelMapBlocks() {
    static std::vector<void*> blocks;
    return blocks;
}

// The zeroing matters to MakeTable: a zero bucket word is an empty chain, and the first node put
// there takes that zero as its end.
void* Take(size_t bytes) {
    void* p = detail::ArenaTake(bytes);
    std::memset(p, 0, bytes);
    KernelMapBlocks().push_back(p);
    return p;
}

// A table of the kernel's layout: the keys spread over a bucket per key
// (at least one), each node {next, key, value words...}.
template <class N, class Fill>
const kmaps::Table* MakeTable(const std::vector<uint32_t>& keys, Fill fill) {
    if (keys.empty()) return nullptr;
    auto* t = static_cast<kmaps::Table*>(Take(sizeof(kmaps::Table)));
    // Setting the low bit makes the bucket count odd: 4 keys get 5 buckets, 3 keys get 3. Key 12
    // among 5 buckets goes to bucket 2.
    uint32_t n = uint32_t(keys.size()) | 1;
    auto* buckets = static_cast<uint32_t*>(Take(size_t(n) * 4));
    auto* nodes = static_cast<N*>(Take(keys.size() * sizeof(N)));
    for (size_t i = 0; i < keys.size(); ++i) {
        N& node = nodes[i];
        node.key = keys[i];
        fill(node, i);
        // Each node goes in at the head of its chain, so the latest key in a bucket is met first.
        uint32_t& head = buckets[keys[i] % n];
        node.next = head;
        head = kpe::Word(&node);
    }
    t->bucketsBegin = kpe::Word(buckets);
    // These are byte addresses, hence n * 4; the end equals the capacity, as the buckets never
    // grow.
    t->bucketsEnd = t->bucketsBegin + n * 4;
    t->bucketsCapacity = t->bucketsEnd;
    t->count = uint32_t(keys.size());
    return t;
}
}  // namespace

// Sets aside words at the end of varValues and records their bounds. With 1000 values and 200
// shared words, roomFirst and next are 1000 and roomEnd is 1200; with no shared words all three
// are equal and the room is empty.
void C_E2_Model::KeepRoomForOwnValues() {
    ModuleState::SharedValues& s = Module().sharedValues;
    s.roomFirst = s.next = s.roomEnd = varValues.Count();
    if (!sharedValueWords_) return;
    if (uint64_t(varValues.Count()) + sharedValueWords_ >= kTableLimit) RaiseMemory();
    varValues.Append(uint32_t(sharedValueWords_));
    s.roomEnd = varValues.Count();
    // Zero and not needed unless a writer asks: given back, they come again
    // as they are written.
    detail::ArenaReleaseTail(varValues.Data(), size_t(s.roomFirst) * 4);
}

void C_E2_Model::KeepInitialVariableValues() {
    uint32_t n = varValues.Count();
    // Recorded before the early return, so it tells the setting even when there are no values to
    // copy.
    Module().varInitKept = gKeepInitialValues;
    if (!n || !ms_ || !gKeepInitialValues) return;
    auto* init = static_cast<uint32_t*>(detail::ArenaTake(size_t(n) * 4));
    std::memcpy(init, varValues.Data(), size_t(n) * 4);
    ms_->w[msw::VarInitValues] = Word(init);
}

namespace {
// The two conversion maps as the engine's signal update asks them.
class ConversionMaps final : public kpe::ConversionLookup {
public:
    // On a miss it returns null and leaves the four outputs untouched. The trips through WordOf
    // and Ptr turn this namespace's record types into the kernel's at the same address; nothing is
    // copied.
    const ::KP_FunctionConversion* Driving(const ::KP_Info* p, ::KP_Driver** firstDriver, const ::S_Type** source,
                                           const ::S_Type** target, int32_t* element) override {
        ::KP_Driver* d = nullptr;
        S_Type *a = nullptr, *b = nullptr;
        int offset = 0;
        const KP_FunctionConversion* c = DrivingFunctionConversion.Get(p, d, a, b, offset);
        if (!c) return nullptr;
        *firstDriver = d;
        *source = kpe::Ptr<const ::S_Type>(kpe::WordOf(a));
        *target = kpe::Ptr<const ::S_Type>(kpe::WordOf(b));
        *element = offset;
        return kpe::Ptr<const ::KP_FunctionConversion>(kpe::WordOf(c));
    }
    // Unlike Driving, it writes both outputs on a miss too, with a count of 0.
    const ::FunctionConversionInfo* Updating(const ::KP_Info* p, int32_t* count, int32_t* element) override {
        int n = 0, offset = 0;
        const FunctionConversionInfo4* e = UpdatingFunctionConversion.Get(p, n, offset);
        *count = e ? n : 0;
        *element = offset;
        // Checks the size alone; the cast below also needs the fields to lie alike, so change both
        // types together.
        static_assert(sizeof(FunctionConversionInfo4) == sizeof(::FunctionConversionInfo));
        return reinterpret_cast<const ::FunctionConversionInfo*>(e);
    }
};
// Lives as long as the program, because the kernel keeps a pointer to it after HandMapsToKernel
// returns.
ConversionMaps g_conversionMaps;
}  // namespace

// Replaces any tables handed over before. The four key tables are snapshots, so a later change to
// those maps needs another call, while conversions are looked up in the live maps.
void HandMapsToKernel() {
    ReleaseKernelMaps();
    kpe::ElaborationMapTables m;
    if (DrivingFunctionConversion.Size() || UpdatingFunctionConversion.Size()) m.conversions = &g_conversionMaps;
    {
        std::vector<uint32_t> keys, values;
        UncontMap.ForEach([&](uint32_t k, uint32_t v) {
            keys.push_back(k);
            values.push_back(v);
        });
        m.uncont = MakeTable<kmaps::Node>(keys, [&](kmaps::Node& node, size_t i) { node.value = values[i]; });
    }
    {
        std::vector<uint32_t> keys, values;
        ImplicitMap.ForEach([&](uint32_t k, uint32_t v) {
            keys.push_back(k);
            values.push_back(v);
        });
        m.implicit = MakeTable<kmaps::Node>(keys, [&](kmaps::Node& node, size_t i) { node.value = values[i]; });
    }
    {
        std::vector<uint32_t> keys;
        std::vector<int32_t> values;
        ScalarsHierarchyLevels.ForEach([&](uint32_t k, int32_t v) {
            keys.push_back(k);
            values.push_back(v);
        });
        // A signed level is kept as its bit pattern: -1 is stored as 0xFFFFFFFF.
        m.levels = MakeTable<kmaps::Node>(keys, [&](kmaps::Node& node, size_t i) { node.value = uint32_t(values[i]); });
    }
    {
        std::vector<uint32_t> keys;
        std::vector<int64_t> values;
        ImplicitTimeMap.ForEach([&](uint32_t k, int64_t v) {
            keys.push_back(k);
            values.push_back(v);
        });
        m.implicitTime = MakeTable<kmaps::TimeNode>(keys, [&](kmaps::TimeNode& node, size_t i) {
            // The 64-bit time is split into two words: 0x100000002 gives timeLo 2 and timeHi 1.
            node.timeLo = uint32_t(uint64_t(values[i]));
            node.timeHi = uint32_t(uint64_t(values[i]) >> 32);
        });
    }
    kpe::SetElaborationMaps(m);
}

void ReleaseKernelMaps() {
    // The kernel gets empty tables before the blocks are freed, so it is not left pointing at
    // them. A second call finds no blocks and frees nothing.
    kpe::SetElaborationMaps({});
    for (void* p : KernelMapBlocks()) detail::ArenaGive(p);
    KernelMapBlocks().clear();
}

}  // namespace e2

// Affects copies made after the call; those already taken stay.
void E2_SetKeepInitialValues(bool on) { e2::gKeepInitialValues = on; }
