// STAND-INS: see standin.h.
#include "standin.h"

#include <malloc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "kernel/elabmaps.h"
#include "kernel/managers.h"

namespace kpe::standin {

namespace {
// Elaboration's conversion lookups over the records the builder made.
class Conversions : public ConversionLookup {
public:
    // Describes a run of `covered` scalars that starts at the map key; `first` is the driver of
    // the receiving side.
    struct DrivingEntry {
        uint32_t covered;
        const KP_FunctionConversion* c;
        KP_Driver* first;
        const S_Type *source, *target;
    };
    // `entries` collects the records while Build goes through the conversions; `inArena` is the
    // contiguous copy handed out, made once the list is complete.
    struct UpdatingEntry {
        uint32_t covered = 0;
        std::vector<FunctionConversionInfo> entries;
        FunctionConversionInfo* inArena = nullptr;
    };
    // Keyed by the address of the first scalar record. All keys point into one array, so their
    // order is scalar order, which Find depends on.
    std::map<const KP_Info*, DrivingEntry> driving;
    std::map<const KP_Info*, UpdatingEntry> updating;

    // Finds the run that contains `p`: the last key at or before it, provided the distance is less
    // than `covered`. With a key at scalar 10 covering 4, scalar 12 gives element 2 and scalar 14
    // gives null. Only the nearest key is looked at, so runs must not overlap. `element` is
    // written only on a hit.
    template <class M>
    static const typename M::mapped_type* Find(const M& m, const KP_Info* p, int32_t* element) {
        auto it = m.upper_bound(p);
        // No key lies at or before `p`, and stepping back from begin() would be undefined.
        if (it == m.begin()) return nullptr;
        --it;
        const int64_t k = p - it->first;
        if (k >= int64_t(it->second.covered)) return nullptr;
        *element = int32_t(k);
        return &it->second;
    }
    // The out parameters are left untouched when no conversion covers the scalar.
    const KP_FunctionConversion* Driving(const KP_Info* p, KP_Driver** firstDriver, const S_Type** source,
                                         const S_Type** target, int32_t* element) override {
        const auto* e = Find(driving, p, element);
        if (!e) return nullptr;
        *firstDriver = e->first;
        *source = e->source;
        *target = e->target;
        return e->c;
    }
    // Returns all records that start at the same source as one array of `count` entries; valid
    // once Build has filled inArena.
    const FunctionConversionInfo* Updating(const KP_Info* p, int32_t* count, int32_t* element) override {
        const auto* e = Find(updating, p, element);
        if (!e) return nullptr;
        *count = int32_t(e->entries.size());
        return e->inArena;
    }
};

// Lives on the heap, outside the arena, so it needs its own reset in ReleaseModel. The engine's
// maps hold only a plain pointer to it.
std::unique_ptr<Conversions> g_conversions;

// A hash table of elaboration's layout in the arena.
template <class N, class Fill>
const kmaps::Table* MakeTable(const std::vector<uint32_t>& keys, Fill fill) {
    // No keys give a null table, not an empty one.
    if (keys.empty()) return nullptr;
    // Twice the keys plus one leaves more buckets than keys, and the odd count spreads keys that
    // are aligned addresses: 3 keys give 7 buckets, and multiples of 8 fall on different
    // remainders of 7.
    const uint32_t n = uint32_t(keys.size()) * 2 + 1;
    auto* t = ArenaNew<kmaps::Table>();
    auto* buckets = ArenaNew<uint32_t>(n);
    t->bucketsBegin = Word(buckets);
    // The bounds are byte addresses, 4 bytes to a bucket: with 7 buckets the end lies 28 past the
    // beginning.
    t->bucketsEnd = t->bucketsCapacity = t->bucketsBegin + 4 * n;
    t->count = uint32_t(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        N* node = ArenaNew<N>();
        node->key = keys[i];
        fill(node, i);
        // New nodes go to the front of their chain. This relies on the arena giving zeroed memory:
        // an empty bucket is 0, and that 0 becomes the `next` that ends the chain.
        uint32_t& head = buckets[keys[i] % n];
        node->next = head;
        head = Word(node);
    }
    return t;
}

// A list {count, items} in the arena.
uint32_t MakeList(const std::vector<uint32_t>& items) {
    auto* w = ArenaNew<uint32_t>(items.size() + 1);
    w[0] = uint32_t(items.size());
    std::copy(items.begin(), items.end(), w + 1);
    return Word(w);
}

// No ranges give a type whose `ranges` word is left as allocated. Otherwise it points to a list of
// a count and two words per range, the first of each pair being the address of the range record:
// for two ranges the list has 5 words, with addresses in words 1 and 3.
S_Type* MakeType(const std::vector<ModelBuilder::Range>& ranges) {
    auto* t = ArenaNew<S_Type>();
    if (ranges.empty()) return t;
    auto* list = ArenaNew<uint32_t>(1 + 2 * ranges.size());
    list[0] = uint32_t(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        auto* r = ArenaNew<uint32_t>(3);
        // A range is stored as direction, left and right: 7 downto 0 gives 0, 7, 0.
        r[0] = ranges[i].ascending ? 1u : 0u;
        r[1] = uint32_t(ranges[i].left);
        r[2] = uint32_t(ranges[i].right);
        list[1 + 2 * i] = Word(r);
    }
    t->ranges = Word(list);
    return t;
}

// Splits an initial value into the words the tables hold. A two-word value is cut in half: 2^32 +
// 5 gives low 5 and high 1. For a one-word scalar the high word repeats the sign of the low one,
// so -1 gives all ones in both.
uint32_t InitWord(int64_t v, bool oneWord, bool high) {
    const uint64_t u = uint64_t(v);
    if (!high) return uint32_t(u);
    // The sign comes from the low 32 bits, not from the full `v`, as only those are stored.
    return oneWord ? (int32_t(u) < 0 ? 0xFFFFFFFFu : 0u) : uint32_t(u >> 32);
}
}  // namespace

void RegisterBuiltinProcess(uint32_t number, BuiltinBody body) {
    // A number beyond the table is ignored without a report.
    if (number < kBuiltinProcessCount) BuiltinProcessTable[number] = body;
}

// Tables, arena and engine state are global, so only one model exists at a time: making a new
// builder destroys the model of the previous one.
ModelBuilder::ModelBuilder() { ReleaseModel(); }

namespace {
// Gives a container's memory back at once, not at the builder's end.
template <class C>
void Drop(C& c) {
    // clear() would keep the capacity; swapping with an empty temporary frees it when the
    // temporary dies.
    C().swap(c);
}
// Returns freed heap pages to the system: the tables written next take
// their place instead of adding to the process's peak.
void GiveBack() { malloc_trim(0); }
}  // namespace

// Build empties the description, so additions after it would refer to records that are gone. Build
// calls this too, which makes a second build throw.
void ModelBuilder::CheckOpen() const {
    if (built_) throw std::logic_error("the model builder has built its model already");
}

// Signals and processes share one pool of NUL-terminated names, and the result is the offset of
// the name's first byte. The pool outlives the build, so that names can still be asked for
// afterwards.
uint32_t ModelBuilder::AddName(const std::string& name) {
    const size_t at = names_.size();
    if (at + name.size() + 1 > UINT32_MAX) throw std::length_error("model builder: names beyond 4 GB");
    names_ += name;
    names_ += '\0';
    return uint32_t(at);
}

// named_ and signalFlags_ grow together, so one index serves both; AddComposite must keep this
// too. An element count of 0 marks a plain scalar, which SignalName then prints without an index.
uint32_t ModelBuilder::AddSignal(const std::string& name, int64_t init, bool oneWord) {
    CheckOpen();
    named_.push_back(Named{scalars_, AddName(name), 0});
    signalFlags_.push_back(0);
    sigs_.push_back(Sig{init, uint32_t(named_.size() - 1), oneWord ? uint32_t(kOneWord) : 0u});
    return scalars_++;
}

// The elements get consecutive scalar numbers but share one signal object: with 5 scalars present,
// three inits become scalars 5, 6 and 7, and the result is 5.
uint32_t ModelBuilder::AddComposite(const std::string& name, const std::vector<int64_t>& inits,
                                    const std::vector<bool>& wide) {
    CheckOpen();
    const uint32_t first = scalars_;
    named_.push_back(Named{first, AddName(name), uint32_t(inits.size())});
    signalFlags_.push_back(0);
    for (size_t k = 0; k < inits.size(); ++k) {
        // `wide` may be shorter than `inits`, even empty; elements beyond its end take one word.
        const bool oneWord = !(k < wide.size() && wide[k]);
        sigs_.push_back(Sig{inits[k], uint32_t(named_.size() - 1), oneWord ? uint32_t(kOneWord) : 0u});
    }
    scalars_ += uint32_t(inits.size());
    return first;
}

// The built-in bit is cleared first, so a later call with false takes it back, while kResolved
// stays set.
void ModelBuilder::SetResolved(uint32_t s, bool builtinResolution) {
    CheckOpen();
    uint32_t& bits = sigs_.at(s).bits;
    bits = (bits & ~uint32_t(kBuiltinResolution)) | kResolved | (builtinResolution ? kBuiltinResolution : 0u);
}

// Only stores the function: Build binds it after the model has been started, and skips an empty
// one.
void ModelBuilder::SetResolution(uint32_t s, ResolutionFunction f) {
    CheckOpen();
    sigs_.at(s).bits |= kResolved;
    resolutions_[s] = std::move(f);
}

void ModelBuilder::SetCompositeResolution(uint32_t first, uint32_t elements, ResolutionFunction f) {
    CheckOpen();
    if (elements == 0) return;
    // Written as a subtraction so that a large `elements` cannot wrap around: with 10 scalars,
    // first 8 passes with 2 elements and fails with 3.
    if (first >= scalars_ || elements > scalars_ - first)
        throw std::out_of_range("model builder: no composite of " + std::to_string(elements) + " from scalar " +
                                std::to_string(first));
    for (uint32_t k = 0; k < elements; ++k) {
        sigs_[first + k].bits |= kResolved;
        // Every element remembers where its composite starts, from which Build works out its
        // distance.
        composites_[first + k] = CompositeResolution{first, elements};
    }
    // The function is kept under the first element alone; the other elements lead back to it
    // through their distance.
    resolutions_[first] = std::move(f);
}

// The flag sits on the signal object, so naming one element of a composite marks all of it.
void ModelBuilder::SetRegister(uint32_t s) {
    CheckOpen();
    signalFlags_[sigs_.at(s).signal] |= ksig::Register;
}

void ModelBuilder::SetLevel(uint32_t s, int32_t level) {
    CheckOpen();
    // levels_ is a map that would accept any key, hence the explicit check; a second call for the
    // same scalar replaces the level.
    if (s >= scalars_) throw std::out_of_range("model builder: no scalar " + std::to_string(s));
    levels_[s] = level;
}

void ModelBuilder::Trace(uint32_t s) {
    CheckOpen();
    sigs_.at(s).bits |= kTraced;
}

uint32_t ModelBuilder::AddProcess(const std::string& name, BuiltinBody body, uint32_t dataWords, bool postponed,
                                  bool guard) {
    CheckOpen();
    uint32_t bits = kBuiltin | (postponed ? uint32_t(kPostponed) : 0u) | (guard ? uint32_t(kGuard) : 0u);
    uint32_t code = 0;
    if (body) {
        // Few distinct bodies, the latest most likely.
        auto it = std::find(bodies_.rbegin(), bodies_.rend(), body);
        // Each distinct body is stored once and processes refer to it by position, so that Build
        // uses up one built-in number per body, not per process.
        if (it == bodies_.rend()) {
            bodies_.push_back(body);
            code = uint32_t(bodies_.size() - 1);
        } else {
            // Turns the reverse position into a forward index: with three bodies and a match on
            // the latest, rend() - it is 3 and the code is 2.
            code = uint32_t(bodies_.rend() - it - 1);
        }
        bits |= kHasBody;
    }
    procs_.push_back(Proc{code, dataWords, bits});
    procNames_.push_back(AddName(name));
    return processes_++;
}

// Without kHasBody, Build takes `entry` as the built-in number itself instead of adding it to
// kStandinFirstEntry, so the entry must be one that some package registers.
uint32_t ModelBuilder::AddBuiltinProcess(const std::string& name, uint32_t entry) {
    CheckOpen();
    procs_.push_back(Proc{entry, 0, kBuiltin});
    procNames_.push_back(AddName(name));
    return processes_++;
}

// With no kBuiltin bit, Build neither flags the process as built-in nor writes code records for
// it.
uint32_t ModelBuilder::AddCodeProcess(const std::string& name) {
    CheckOpen();
    procs_.push_back(Proc{0, 0, 0});
    procNames_.push_back(AddName(name));
    return processes_++;
}

// The result is the driver's index in the engine's table, since Build lays the drivers out in this
// order. An owner of -1 means that no process owns it.
uint32_t ModelBuilder::AddDriver(uint32_t scalar, int32_t owner) {
    CheckOpen();
    if (scalar >= scalars_) throw std::out_of_range("model builder: no scalar " + std::to_string(scalar));
    drvs_.push_back(Drv{scalar, owner});
    return uint32_t(drvs_.size() - 1);
}

uint32_t ModelBuilder::AddCompositeDriver(uint32_t first, uint32_t elements, int32_t owner) {
    const uint32_t d0 = uint32_t(drvs_.size());
    // Every element lists its own driver, so that a process finds it.
    for (uint32_t k = 0; k < elements; ++k) AddDriver(first + k, owner);
    // The elements' drivers are numbered in a row from the returned one, so element k has driver
    // d0 + k.
    return d0;
}

void ModelBuilder::Sensitive(uint32_t scalar, uint32_t process) {
    CheckOpen();
    if (scalar >= scalars_) throw std::out_of_range("model builder: no scalar " + std::to_string(scalar));
    sens_.push_back(Sens{scalar, process});
}

uint32_t ModelBuilder::AddImplicit(const std::string& name, uint32_t prefix, uint32_t kind, int64_t T) {
    CheckOpen();
    // Copied, not referenced: AddSignal below appends to sigs_ and may move it. For the same
    // reason the prefix's bits are later set through a fresh index.
    const Sig p = sigs_.at(prefix);
    // Only 'DELAYED carries the prefix's own value and thus its width; the others are flags that
    // fit one word.
    const bool oneWord = kind == implicitkind::Delayed ? (p.bits & kOneWord) != 0 : true;
    // 'STABLE and 'QUIET start TRUE; 'TRANSACTION starts at '1' (as ghdl's),
    // 'DELAYED at the prefix's value.
    const int64_t init = kind == implicitkind::Delayed ? p.init : 1;
    const uint32_t s = AddSignal(name, init, oneWord);
    // signalFlags_.back() belongs to the signal that AddSignal has just appended, so nothing may
    // be added in between.
    signalFlags_.back() |= kind;
    // A zero time is not recorded, so the signal has no entry in the implicitTime table.
    if (T != 0) times_.push_back({uint32_t(named_.size() - 1), T});
    // The driver has no owning process; Build later lists it under the prefix.
    const uint32_t d = AddDriver(s, -1);
    sigs_[prefix].bits |= kHasImplicits;
    implicitDrivers_.push_back({prefix, d});
    return s;
}

// Puts the scalars into one group and notes the group's number for each. A scalar named in a
// second group keeps only the later number.
void ModelBuilder::ShareValue(const std::vector<uint32_t>& scalars) {
    CheckOpen();
    for (uint32_t s : scalars) {
        sigs_.at(s).bits |= kShared;
        shareGroup_[s] = uint32_t(shared_.size());
    }
    shared_.push_back(scalars);
}

// `receiver` is a driver number from AddDriver, not a scalar: Build adds it to the driver table.
// `source` is the first scalar on the converted side.
void ModelBuilder::AddDrivingConversion(uint32_t source, uint32_t receiver, uint32_t kind, ConversionFunction f,
                                        uint32_t resultElements, bool perElement) {
    CheckOpen();
    conversions_.push_back(Conversion{true, source, receiver, kind, std::move(f), resultElements, perElement, {}, {}});
}

// Here both ends are scalars; Build turns `target` into the address of a scalar record.
void ModelBuilder::AddUpdatingConversion(uint32_t source, uint32_t target, uint32_t kind, ConversionFunction f,
                                         uint32_t resultElements) {
    CheckOpen();
    conversions_.push_back(Conversion{false, source, target, kind, std::move(f), resultElements, true, {}, {}});
}

// Applies to the conversion added last, so it must follow its Add call directly, and there must be
// one.
void ModelBuilder::SetConversionTypes(const std::vector<Range>& source, const std::vector<Range>& target) {
    CheckOpen();
    conversions_.back().sourceRanges = source;
    conversions_.back().targetRanges = target;
}

// Names, named_ and procNames_ are kept on purpose, because SignalName and ProcessName serve
// callers after the build. Build has emptied some of these containers earlier; dropping them again
// does nothing.
void ModelBuilder::ReleaseDescription() {
    Drop(sigs_);
    Drop(signalFlags_);
    Drop(times_);
    Drop(procs_);
    Drop(bodies_);
    Drop(drvs_);
    Drop(sens_);
    Drop(implicitDrivers_);
    Drop(levels_);
    Drop(resolutions_);
    Drop(composites_);
    Drop(shareGroup_);
    Drop(shared_);
    Drop(conversions_);
    Drop(beforeBinding_);
    GiveBack();
}

// Turns the flat description into the engine's tables: it counts, allocates, fills the scalars,
// lists, drivers and processes, then adds the hash maps and conversions, and finally starts the
// model and binds the callables. Parts of the description are dropped as soon as their last reader
// is done, so moving a step may make it read an empty container. `built_` is set first, so a build
// that throws cannot be repeated with this builder. Returns what initialising the resolved scalars
// returns.
bool ModelBuilder::Build(uint32_t deltaLimit) {
    CheckOpen();
    built_ = true;
    Arena& A = ModelArena();
    auto* ms = ArenaNew<KP_MemoryStructure>();
    // Managers in the order elaboration creates them.
    ms->w[KP_MemoryStructure::OMTransaction] = Word(new (A.Allocate(sizeof(KP_OMTransaction))) KP_OMTransaction());
    // The managers are constructed inside arena memory, so nothing destroys them by itself;
    // ReleaseModel calls the destructors of the wait and stimulator managers by hand.
    ms->w[KP_MemoryStructure::OMWait] = Word(new (A.Allocate(sizeof(KP_OMWait))) KP_OMWait());
    ms->w[KP_MemoryStructure::OMStimulator] = Word(new (A.Allocate(sizeof(KP_OMStimulator))) KP_OMStimulator());
    ms->w[KP_MemoryStructure::OMWaitOnSens] = Word(new (A.Allocate(sizeof(KP_OMWaitOnSens))) KP_OMWaitOnSens());
    ms->w[KP_MemoryStructure::GoToLine] = Word(new (A.Allocate(sizeof(KP_GoToLine))) KP_GoToLine());

    // Prefixes of 'QUIET and 'TRANSACTION: their drivers keep transactions
    // that do not change the value.
    for (auto [prefix, d] : implicitDrivers_) {
        // Goes from the implicit driver to its scalar, its signal and that signal's kind. This
        // must come before the driver records are written, as they copy kKeepSame into their
        // flags.
        const uint32_t kind = signalFlags_[sigs_[drvs_[d].scalar].signal] & ksig::ImplicitKind;
        if (kind == implicitkind::Quiet || kind == implicitkind::Transaction) sigs_[prefix].bits |= kKeepSame;
    }

    const uint32_t nS = scalars_, nSig = uint32_t(named_.size()), nP = processes_, nD = uint32_t(drvs_.size());
    uint32_t nV = 0, nRes = 0;
    for (const Sig& s : sigs_) {
        // A wide scalar takes two value words, so value indices run ahead of scalar numbers and
        // every access goes through valueIndex.
        nV += (s.bits & kOneWord) ? 1 : 2;
        nRes += (s.bits & kResolved) ? 1 : 0;
    }

    auto* signals = ArenaNew<KP_Signal>(nSig);
    auto* infos = ArenaNew<KP_Info>(nS);
    auto* procs = ArenaNew<KP_Process>(nP);
    auto* drivers = ArenaNew<KP_Driver>(nD);
    // The lengths of the driver and sensitivity lists, counted in the
    // scalars' records until the index-list table is laid out.
    for (const Drv& d : drvs_) ++infos[d.scalar].driverList;
    for (const Sens& e : sens_) ++infos[e.scalar].sensList;
    uint32_t nIdx = 0;
    for (uint32_t i = 0; i < nS; ++i) {
        // Each list that is not empty takes a head word and its entries: two drivers and one
        // sensitive process need 3 + 2 words. Scalars without a list take no space.
        if (infos[i].driverList) nIdx += 1 + infos[i].driverList;
        if (infos[i].sensList) nIdx += 1 + infos[i].sensList;
    }
    auto* idx = ArenaNew<uint32_t>(nIdx);
    auto* cur = ArenaNew<uint32_t>(nV);
    auto* last = ArenaNew<uint32_t>(nV);
    auto* flags = ArenaNew<uint32_t>(nV);
    auto* lastActive = ArenaNew<int64_t>(nV);
    auto* lastEvent = ArenaNew<int64_t>(nV);
    auto* res = ArenaNew<KP_ResolutionEntry>(nRes);
    // One subprogram record for every resolution function: a parameter of
    // an ascending index range from 0.
    auto* subprograms = ArenaNew<KP_Subprogram>();
    auto* paramRange = ArenaNew<uint32_t>(3);
    paramRange[0] = 1;
    subprograms[0].paramRange = Word(paramRange);
    subprograms[0].w0 = 0xFFFFFFFF;  // no code unit: the linker leaves it alone
    // Code records: three per built-in process {unit header, filler, built-in record}.
    auto* macros = ArenaNew<MacroInstr>(3 * size_t(nP));
    auto* mstates = ArenaNew<MachineState>(nP);

    for (uint32_t i = 0; i < nSig; ++i) {
        signals[i].flags = signalFlags_[i];
        signals[i].firstInfo = named_[i].firstScalar;
    }
    // Running positions in the value words, the index lists and the resolution entries; they end
    // at nV, nIdx and nRes.
    uint32_t vi = 0, ix = 0, ri = 0;
    bool anyTraced = false, anyWide = false;
    for (uint32_t i = 0; i < nS; ++i) {
        const Sig& s = sigs_[i];
        const bool oneWord = (s.bits & kOneWord) != 0;
        KP_Info& in = infos[i];
        // Until now these two fields held the counts. They are saved and cleared before the same
        // fields receive the list positions.
        const uint32_t nDrivers = in.driverList, nSens = in.sensList;
        in.driverList = in.sensList = 0;
        in.valueIndex = vi;
        in.flags = oneWord ? uint32_t(kinfo::OneWord) : 0u;
        // Current and last value start equal, so that the initial value does not look like a
        // change.
        cur[vi] = last[vi] = InitWord(s.init, oneWord, false);
        if (!oneWord) cur[vi + 1] = last[vi + 1] = InitWord(s.init, false, true);
        // The time tables are indexed like the values, and a wide scalar uses only the slot of its
        // low word.
        lastEvent[vi] = lastActive[vi] = kNoTime;
        vi += oneWord ? 1 : 2;
        anyWide |= !oneWord;
        if (s.bits & kTraced) {
            in.flags |= kinfo::Traced;
            anyTraced = true;
        }
        if (s.bits & kHasImplicits) in.flags |= kinfo::HasImplicits;
        if (s.bits & kShared) in.flags |= kinfo::Uncont;
        if (s.bits & kResolved) {
            in.flags |= kinfo::Resolved;
            if (s.bits & kBuiltinResolution) in.flags |= kinfo::BuiltinResolution;
            in.resIndex = ri;
            KP_ResolutionEntry& r = res[ri++];
            // Skips the map search for every scalar when the model has no composite resolution.
            auto c = composites_.empty() ? composites_.end() : composites_.find(i);
            if (c == composites_.end()) {
                r.flags = kres::Scalar;
                r.elements = 1;
                r.valueWords = oneWord ? 1 : 2;
            } else {
                r.flags = 0;
                // Lets an element find the start of its composite. For three elements from scalar
                // 4, one of them wide, scalar 6 gets distance 2, 3 elements and 4 value words.
                r.distance = i - c->second.first;
                r.elements = c->second.elements;
                for (uint32_t k = 0; k < c->second.elements; ++k)
                    r.valueWords += (sigs_[c->second.first + k].bits & kOneWord) ? 1 : 2;
            }
        }
        // Lists in scalar order, each scalar's drivers before its
        // sensitivity; the first word counts the entries while they are
        // filled in below.
        if (nDrivers) {
            in.flags |= kinfo::HasDrivers;
            // A list may start at position 0, so the flag, not the position, tells whether there
            // is one.
            in.driverList = ix;
            ix += 1 + nDrivers;
        }
        if (nSens) {
            in.flags |= kinfo::StaticSens;
            in.sensList = ix;
            ix += 1 + nSens;
        }
    }
    for (uint32_t d = 0; d < nD; ++d) {
        uint32_t* list = idx + infos[drvs_[d].scalar].driverList;
        // The head word is both count and cursor: the first driver goes to slot 1, the next to
        // slot 2, and the count is right when the loop ends.
        list[1 + list[0]++] = d;
    }
    for (const Sens& e : sens_) {
        uint32_t* list = idx + infos[e.scalar].sensList;
        list[1 + list[0]++] = e.process;
    }
    Drop(sens_);
    for (uint32_t i = 0; i < nS; ++i) {
        if (!(infos[i].flags & kinfo::HasDrivers)) continue;
        // Sorted by owner for the owner search (a composite's elements after
        // the first list their drivers for it too; resolution reads the first
        // element's list).
        uint32_t* list = idx + infos[i].driverList;
        const uint32_t n = list[0];
        // Owners are compared as unsigned, which puts the -1 of implicit drivers last. The sort is
        // stable, so drivers of the same owner keep the order in which they were added. It reads
        // drvs_, which therefore must still be there.
        std::stable_sort(list + 1, list + 1 + n,
                         [&](uint32_t a, uint32_t b) { return uint32_t(drvs_[a].owner) < uint32_t(drvs_[b].owner); });
        // From here on the head word is no longer a plain count: the length stands in the low
        // part, cut to kDriverListLength, and again in the upper 16 bits. Three drivers give 3 in
        // both places.
        list[0] = (n & kDriverListLength) | (n << 16);
    }
    for (uint32_t i = 0; i < nD; ++i) {
        KP_Driver& d = drivers[i];
        const Sig& s = sigs_[drvs_[i].scalar];
        const bool oneWord = (s.bits & kOneWord) != 0;
        d.info = drvs_[i].scalar;
        d.signal = s.signal;
        d.owner = drvs_[i].owner;
        // A driver starts with its signal's initial value, always as two words, sign-extended for
        // a one-word scalar.
        d.curLo = InitWord(s.init, oneWord, false);
        d.curHi = InitWord(s.init, oneWord, true);
        if (s.bits & kKeepSame) d.flags |= kdrv::KeepSame;
    }
    // The scalars, lists and drivers are complete, so the description behind them can go before
    // the process tables are written.
    Drop(drvs_);
    Drop(sigs_);
    Drop(signalFlags_);
    GiveBack();
    bool anyPostponed = false, anyGuard = false, anyResolved = nRes != 0;
    // One built-in number per distinct body, as the packages number their
    // implementations.
    for (size_t k = 0; k < bodies_.size(); ++k) RegisterBuiltinProcess(kStandinFirstEntry + uint32_t(k), bodies_[k]);
    // Data areas: consecutive slices of the architecture data area.
    uint32_t dataBytes = 0;
    // Data areas are counted in words but handed out in bytes. Processes with 2, 0 and 3 words
    // start at the base, nowhere, and at base + 8.
    for (const Proc& pr : procs_) dataBytes += 4 * pr.dataWords;
    uint32_t dataCursor = Word(KP_GetArchitectureData(dataBytes));
    for (uint32_t p = 0; p < nP; ++p) {
        const Proc& pr = procs_[p];
        KP_Process& kp = procs[p];
        kp.flags = 0;
        if (!(pr.bits & kPostponed))
            kp.flags |= kproc::NotPostponed;
        else
            anyPostponed = true;
        if (pr.bits & kGuard) {
            kp.flags |= kproc::Guard;
            anyGuard = true;
        }
        // Zero marks a process without data, so DataArea is meaningful only for processes added
        // with data words.
        kp.resume.dataArea = pr.dataWords ? dataCursor : 0;
        dataCursor += 4 * pr.dataWords;
        mstates[p].w[1] = 1;
        if (pr.bits & kBuiltin) {
            kp.flags |= kproc::Builtin;
            // Points at the process's unit header in the macro table. Process 2 starts at record
            // 6, and its built-in record is number 8.
            mstates[p].w[3] = 3 * p;
            // Bodies given to AddProcess count from kStandinFirstEntry, as registered above; other
            // processes carry their entry number directly.
            const uint32_t number = (pr.bits & kHasBody) ? kStandinFirstEntry + pr.code : pr.code;
            macros[3 * p] = MacroInstr{linkcode::kUnitHeader, 0, 0};
            macros[3 * p + 1] = MacroInstr{0, 0, 0};
            macros[3 * p + 2] = MacroInstr{linkcode::kBuiltinProcess, number, 0};
        }
    }
    Drop(procs_);
    Drop(bodies_);
    ms->w[KP_MemoryStructure::Signals] = Word(signals);
    ms->w[KP_MemoryStructure::Subprograms] = Word(subprograms);
    ms->w[KP_MemoryStructure::Processes] = Word(procs);
    ms->w[KP_MemoryStructure::ResTable] = Word(res);
    ms->w[KP_MemoryStructure::Scalars] = Word(infos);
    ms->w[KP_MemoryStructure::Drivers] = Word(drivers);
    ms->w[KP_MemoryStructure::SigIndexes] = Word(idx);
    ms->w[KP_MemoryStructure::CurValues] = Word(cur);
    ms->w[KP_MemoryStructure::LastValues] = Word(last);
    ms->w[KP_MemoryStructure::EventFlags] = Word(flags);
    ms->w[KP_MemoryStructure::LastActive] = Word(lastActive);
    ms->w[KP_MemoryStructure::LastEvent] = Word(lastEvent);
    ms->w[KP_MemoryStructure::MacroTable] = Word(macros);
    ms->w[KP_MemoryStructure::MachStates] = Word(mstates);

    KP_ObjectTotal& t = engine.tables.totals;
    t.w[KP_ObjectTotal::Signals] = nSig;
    t.w[KP_ObjectTotal::Processes] = nP;
    t.w[KP_ObjectTotal::Subprograms] = 1;
    t.w[KP_ObjectTotal::SigValues] = nV;
    t.w[KP_ObjectTotal::Scalars] = nS;
    t.w[KP_ObjectTotal::Drivers] = nD;
    t.w[KP_ObjectTotal::SigIndexes] = nIdx;
    t.w[KP_ObjectTotal::ResEntries] = nRes;
    // Must match the size allocated for the macro table, which has three records even for a
    // process that is not built-in.
    t.w[KP_ObjectTotal::Macros] = 3 * nP;
    t.w[KP_ObjectTotal::MachStates] = nP;

    // Elaboration's hash maps.
    ElaborationMaps& maps = engine.maps;
    {
        std::vector<uint32_t> keys;
        std::vector<int32_t> levels;
        for (auto [s, level] : levels_) {
            // The engine's maps are keyed by the address of a record, not by its number.
            keys.push_back(Word(infos + s));
            levels.push_back(level);
        }
        maps.levels = MakeTable<kmaps::Node>(keys, [&](kmaps::Node* n, size_t i) { n->value = uint32_t(levels[i]); });
    }
    {
        std::vector<uint32_t> keys, lists;
        for (auto [s, group] : shareGroup_) {
            // Each member of a group gets its own copy of the full list, which includes the member
            // itself.
            std::vector<uint32_t> items;
            for (uint32_t x : shared_[group]) items.push_back(Word(infos + x));
            keys.push_back(Word(infos + s));
            lists.push_back(MakeList(items));
        }
        maps.uncont = MakeTable<kmaps::Node>(keys, [&](kmaps::Node* n, size_t i) { n->value = lists[i]; });
    }
    {
        // Prefixes in scalar order, each with its implicit signals' drivers
        // in the order they were added.
        std::stable_sort(implicitDrivers_.begin(), implicitDrivers_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> keys, lists;
        // Walks the sorted pairs group by group; the inner loop moves k on. The pairs (2, d5), (2,
        // d7), (4, d6) give scalar 2 a list of two drivers and scalar 4 a list of one.
        for (size_t k = 0; k < implicitDrivers_.size();) {
            const uint32_t prefix = implicitDrivers_[k].first;
            std::vector<uint32_t> items;
            for (; k < implicitDrivers_.size() && implicitDrivers_[k].first == prefix; ++k)
                items.push_back(Word(drivers + implicitDrivers_[k].second));
            keys.push_back(Word(infos + prefix));
            lists.push_back(MakeList(items));
        }
        maps.implicit = MakeTable<kmaps::Node>(keys, [&](kmaps::Node* n, size_t i) { n->value = lists[i]; });
    }
    {
        std::vector<uint32_t> keys;
        std::vector<int64_t> times;
        for (auto [signal, T] : times_) {
            // Unlike the other tables, this one is keyed by the signal object, since times_ holds
            // positions in named_.
            keys.push_back(Word(signals + signal));
            times.push_back(T);
        }
        maps.implicitTime = MakeTable<kmaps::TimeNode>(keys, [&](kmaps::TimeNode* n, size_t i) {
            n->timeLo = uint32_t(uint64_t(times[i]));
            n->timeHi = uint32_t(uint64_t(times[i]) >> 32);
        });
    }

    // Conversion records and their lookups.
    bool anyDriving = false, anyUpdating = false;
    // Binding waits until the model has been started. The records lie in the arena, so their
    // addresses stay good until then.
    std::vector<std::pair<const KP_FunctionConversion*, ConversionFunction>> toBind;
    if (!conversions_.empty()) {
        g_conversions = std::make_unique<Conversions>();
        for (Conversion& c : conversions_) {
            auto* rec = ArenaNew<KP_FunctionConversion>();
            rec->kind = c.kind;
            rec->perElement = c.perElement ? 1 : 0;
            rec->resultElements = c.resultElements;
            rec->code = Word(rec);  // no code: the callable stands for it
            const S_Type* src = MakeType(c.sourceRanges);
            const S_Type* dst = MakeType(c.targetRanges);
            // The scalars of the source the record covers: one for a scalar
            // argument, else (a composite source) as many as the result has.
            const bool scalarArgument = (c.kind & 0x0F) == kconv::ArgWord || (c.kind & 0x0F) == kconv::ArgTwoWords;
            // Example: an element-wise conversion with a one-word argument covers 1 scalar, while
            // a composite argument with 8 result elements covers 8.
            const uint32_t covered = (c.perElement && scalarArgument) ? 1 : c.resultElements;
            if (c.driving) {
                anyDriving = true;
                // Flags exactly the scalars for which Find will later report this record.
                for (uint32_t k = 0; k < covered; ++k) infos[c.source + k].flags |= kinfo::DrivingConv;
                // Assigned, so a source has one driving conversion; adding another for the same
                // source replaces the entry.
                g_conversions->driving[infos + c.source] =
                    Conversions::DrivingEntry{covered, rec, drivers + c.to, src, dst};
            } else {
                anyUpdating = true;
                for (uint32_t k = 0; k < covered; ++k) infos[c.source + k].flags |= kinfo::UpdatingConv;
                auto& u = g_conversions->updating[infos + c.source];
                // Several updating conversions may start at the same source. They are listed
                // together, and the widest of them sets the range that is looked up.
                u.covered = std::max(u.covered, covered);
                u.entries.push_back(FunctionConversionInfo{Word(rec), Word(infos + c.to), Word(src), Word(dst)});
            }
            toBind.emplace_back(rec, c.f);
        }
        for (auto& [key, u] : g_conversions->updating) {
            // Done after the loop, when no list can grow any more, because the lookup hands out a
            // fixed array.
            u.inArena = ArenaNew<FunctionConversionInfo>(u.entries.size());
            std::copy(u.entries.begin(), u.entries.end(), u.inArena);
        }
        maps.conversions = g_conversions.get();
    }

    // What the simulator's constructor and the kernel's initialisation do.
    KP_ClearTimeWheel();
    if (!KP_InitTransactionPool()) throw std::bad_alloc();
    // From here on ReleaseModel finds the tables and destroys the managers.
    engine.tables.model = ms;
    engine.run.featureMask = feature::Initial;
    engine.run.elaborationFlag = false;
    engine.clock.deltaLimit = deltaLimit;
    StartModel();
    // Steps added by helpers such as the instance layout run here: the tables exist already, and
    // the processes have not been bound yet, so binding sees what the steps wrote into the machine
    // states.
    for (auto& step : beforeBinding_) step();
    // Needs the bodies registered and the macro records written, both done above.
    for (uint32_t p = 0; p < nP; ++p) KP_BindBuiltinProcess(p);
    // For a composite this binds the entry of its first element only, the one under which
    // SetCompositeResolution stored the function.
    for (auto& [s, f] : resolutions_)
        if (f && (infos[s].flags & kinfo::Resolved)) BindResolutionFunction(res + infos[s].resIndex, f);
    for (auto& [rec, f] : toBind) BindConversionFunction(rec, f);
    // Only now, since the loops above still read beforeBinding_ and resolutions_. toBind has its
    // own copies of the conversion functions.
    ReleaseDescription();
    // The mask tells the engine which features this model uses, gathered while the tables were
    // filled. It must be complete before the resolved scalars are initialised below.
    if (anyGuard) engine.run.featureMask |= feature::Guard;
    if (anyResolved) engine.run.featureMask |= feature::Resolved;
    if (nP) engine.run.featureMask |= feature::Builtin;
    if (anyTraced) engine.run.featureMask |= feature::Traced;
    if (anyPostponed) engine.run.featureMask |= feature::Postponed;
    if (anyWide) engine.run.featureMask |= feature::Wide;
    if (anyDriving) engine.run.featureMask |= feature::DrivingConversion;
    if (anyUpdating) engine.run.featureMask |= feature::UpdatingConversion;
    engine.run.runStatus = 0;
    KP_ResetSimulationQueues();
    return KP_InitResolvedScalars();
}

uint32_t* ModelBuilder::DataArea(uint32_t process) const {
    return Ptr<uint32_t>(engine.tables.processes[process].resume.dataArea);
}

std::string ModelBuilder::SignalName(uint32_t scalar) const {
    if (scalar >= scalars_) throw std::out_of_range("model builder: no scalar " + std::to_string(scalar));
    // The last signal object that starts at or before the scalar holds it
    // (one of no elements starts where the next one does).
    auto it = std::upper_bound(named_.begin(), named_.end(), scalar,
                               [](uint32_t s, const Named& n) { return s < n.firstScalar; });
    // Cannot step before the start: the first signal begins at scalar 0, so it never compares
    // greater.
    --it;
    std::string name(names_.c_str() + it->name);
    // The index counts from 0 whatever the declared range: if `bus` starts at scalar 1 with four
    // elements, scalar 3 gives "bus(2)".
    if (it->elements) name += "(" + std::to_string(scalar - it->firstScalar) + ")";
    return name;
}

std::string ModelBuilder::ProcessName(uint32_t process) const { return names_.c_str() + procNames_.at(process); }

// For process bodies: the owner is the process running now, so it must have been given a driver on
// this scalar.
KP_Driver* OwnDriver(uint32_t scalar) {
    return engine.tables.drivers +
           detail::LookupProcessDriver(engine.tables, engine.tables.infos + scalar, engine.process.current);
}

// Takes down the current model, if there is one, and leaves the global state ready for the next
// builder. The managers are destroyed first, while the memory they live in is still the model's,
// and the conversions go last, after the engine that refers to them has been reset.
void ReleaseModel() {
    if (engine.tables.model) {
        KP_MemoryStructure* ms = engine.tables.model;
        Ptr<KP_OMWait>(ms->w[KP_MemoryStructure::OMWait])->~KP_OMWait();
        Ptr<KP_OMWaitOnSens>(ms->w[KP_MemoryStructure::OMWaitOnSens])->~KP_OMWaitOnSens();
        Ptr<KP_OMStimulator>(ms->w[KP_MemoryStructure::OMStimulator])->~KP_OMStimulator();
    }
    KP_FreeTransactionPool();
    KP_FreeArchitectureData();
    KP_ReleaseModel();
    detail::ResetRestartChain();
    // The builder's own bodies; what the built-in packages registered stays.
    for (uint32_t n = kStandinFirstEntry; n < kBuiltinProcessCount; ++n) BuiltinProcessTable[n] = nullptr;
    ResetEngine();
    g_conversions.reset();
}

// A fatal error counts as an ordinary stop: the engine is marked stopped and the result is 0.
// Other exceptions pass through to the caller.
int RunGuarded() {
    try {
        return KP_RunSimulation();
    } catch (const C_FatalError&) {
        KP_SetStopped();
        return 0;
    }
}

// `stopTime` is an absolute simulation time, and both settings must be in place before the run
// starts.
int RunTo(int64_t stopTime) {
    engine.run.commandWord = command::RunToTime;
    engine.clock.stopTime = stopTime;
    return RunGuarded();
}

// Example of a resolution function. The values lie driver after driver, valueWords each, so with
// two words per value the second driver starts at index 2. One-word values 1 and 4 give 5. The
// result is cleared first, so a call without values gives 0.
void OrResolution(const ResolutionCall& call, uint32_t* result) {
    for (uint32_t w = 0; w < call.valueWords; ++w) result[w] = 0;
    for (uint32_t i = 0; i < call.count; ++i)
        for (uint32_t w = 0; w < call.valueWords; ++w) result[w] |= call.values[i * call.valueWords + w];
}

// Each captured line starts with a letter for its kind: T for time, D for delta, C for a change
// and L for a log line. They stay in the order of the calls.
void CaptureOutput::TimeAdvance(const int64_t* now) { lines.push_back("T " + std::to_string(*now)); }
void CaptureOutput::Delta(uint32_t delta) { lines.push_back("D " + std::to_string(delta)); }

void CaptureOutput::Change(uint32_t scalarIndex, int64_t time) {
    const KP_Info& in = engine.tables.infos[scalarIndex];
    uint64_t words = engine.tables.CurrentValue(&in);
    // A one-word value is sign-extended from its low 32 bits, so all ones prints as -1; a wide
    // value uses the full 64 bits.
    int64_t v = (in.flags & kinfo::OneWord) ? int64_t(int32_t(words)) : int64_t(words);
    // Without a builder to ask for names the scalar's number is printed instead.
    std::string name = names_ ? names_->SignalName(scalarIndex) : std::to_string(scalarIndex);
    lines.push_back("C " + std::to_string(time) + " " + name + " " + std::to_string(v));
}

void CaptureOutput::SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) {
    if (!list) {
        Change(scalarIndex, time);
        return;
    }
    // The list has a count followed by addresses of scalar records, the layout MakeList writes for
    // shared values. One line is written per entry, and scalarIndex itself appears only if it is
    // in the list.
    for (uint32_t k = 0; k < list[0]; ++k) Change(InfoIndex(Ptr<const KP_Info>(list[1 + k])), time);
}

void CaptureOutput::Log(const std::string& line) { lines.push_back("L " + line); }

std::string CaptureOutput::Text() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace kpe::standin
