// Dataflow lists: see kernel/control/dataflow.h.
#include "kernel/control/dataflow.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "kernel/control/elaboration.h"
#include "lookup.h"
#include "state.h"
#include "typerecords.h"

namespace {

const kpe::ModelTables& T() { return kpe::BoundTables(); }

uint32_t SignalScalarCount(uint32_t signal) { return kpc::SignalObjectType(signal).ScalarCount(); }

// The value slots of the scalars `scalar` is mapped to through an
// unconstrained port (none when it is not).
std::vector<uint32_t> MappedKeys(uint32_t scalar) {
    std::vector<uint32_t> keys;
    const KP_Info& s = T().infos[scalar];
    // The flag is tested before the list is fetched. A scalar without it gives an empty result,
    // and DataFlowSignalList::Add then matches it by its own key alone.
    if (!(s.flags & kinfo::Uncont)) return keys;
    if (const kmaps::List* l = kpe::UncontList(&s))
        for (uint32_t i = 0; i < l->count; ++i) keys.push_back(kpe::Ptr<KP_Info>(l->items[i])->valueIndex);
    return keys;
}

// Walks the same list as MappedKeys but returns scalar numbers, each taken as the distance of the
// mapped record from the start of the infos table. ForEachOtherCarrier compares them with the
// scalar range of a signal, which value slots would not allow.
std::vector<uint32_t> MappedScalars(uint32_t scalar) {
    std::vector<uint32_t> out;
    const KP_Info& s = T().infos[scalar];
    if (!(s.flags & kinfo::Uncont)) return out;
    if (const kmaps::List* l = kpe::UncontList(&s))
        for (uint32_t i = 0; i < l->count; ++i) out.push_back(uint32_t(kpe::Ptr<KP_Info>(l->items[i]) - T().infos));
    return out;
}

// Calls f(owner) for every driver of the scalar.
void ForEachDriverOwner(uint32_t scalar, const std::function<void(int32_t)>& f) {
    const KP_Info& s = T().infos[scalar];
    if (!(s.flags & kinfo::HasDrivers)) return;
    // Word 0 holds the count in its kDriverListLength bits, hence the mask; the entries start at 1
    // and index the drivers table. Owners are passed on unfiltered, negative ones included, so a
    // callback that needs a process must test the sign.
    const uint32_t* list = T().DriverList(&s);
    for (uint32_t i = 1, n = list[0] & kDriverListLength; i <= n; ++i) f(T().drivers[list[i]].owner);
}

void ForEachSensitive(uint32_t scalar, const std::function<void(uint32_t)>& f) {
    const KP_Info& s = T().infos[scalar];
    if (!(s.flags & kinfo::StaticSens)) return;
    // The count comes first here too, but it is used unmasked, and the entries are process numbers
    // rather than table indexes.
    const uint32_t* list = T().indexes + s.sensList;
    for (uint32_t i = 1; i <= list[0]; ++i) f(list[i]);
}

// Calls f(signal, position) for every signal other than `except` whose
// scalars hold `scalar` or one it is mapped to.
void ForEachOtherCarrier(uint32_t except, uint32_t scalar, const std::function<void(uint32_t, uint32_t)>& f) {
    std::vector<uint32_t> wanted = MappedScalars(scalar);
    // The scalar itself is searched for as well, so a signal that shares it directly is found even
    // when there is no mapping.
    wanted.push_back(scalar);
    for (uint32_t s = 0, n = kpc::SignalObjectCount(); s < n; ++s) {
        if (s == except) continue;
        const uint32_t first = kpc::SignalObjectFirstScalar(s), count = SignalScalarCount(s);
        // One signal can be reported several times, once for each matching position. Each call
        // walks the scalars of all the other signals, so the cost grows with the size of the whole
        // design.
        for (uint32_t j = 0; j < count; ++j)
            if (std::find(wanted.begin(), wanted.end(), first + j) != wanted.end()) f(s, j);
    }
}

// Turns a scalar position inside a type into the text that selects it, descending one level per
// call. For a record with a one-scalar field a and a field b indexed 7 downto 0, position 3 passes
// a (3 - 1 = 2), enters b and gives 7 - 2 = 5, so the result is ".b(5)". A position past the last
// field, or a plain scalar, adds nothing.
std::string Suffix(const kpc::TypeRef& t, uint32_t n) {
    if (t.Kind() == tkind::Record) {
        for (uint32_t f = 0; f < t.Fields(); ++f) {
            const kpc::TypeRef ft = t.Field(f);
            const uint32_t c = ft.ScalarCount();
            if (n < c) return "." + t.FieldName(f) + Suffix(ft, n);
            n -= c;
        }
        return {};
    }
    if (t.Kind() != tkind::Array) return {};
    const kpc::TypeRef e = t.Element();
    // An element type without scalars would make the divisions below divide by zero, so its size
    // counts as at least 1.
    const uint32_t es = std::max<uint32_t>(e.ScalarCount(), 1);
    int64_t k = n / es;
    const uint32_t rest = n % es;
    const uint32_t dims = t.Dimensions();
    std::vector<int64_t> index(dims);
    // The last dimension varies fastest, so indexes are peeled off from the right. With ranges (0
    // to 1, 3 downto 0) and k = 6, the second index is 3 - 6 % 4 = 1, k becomes 1, and the first
    // index is 0 + 1 % 2 = 1, giving "(1,1)".
    for (uint32_t d = dims; d-- > 0;) {
        const kpc::Bounds b = t.Index(d);
        const int64_t len = (b.left <= b.right ? b.right - b.left : b.left - b.right) + 1;
        index[d] = b.left + (k % len) * (b.left <= b.right ? 1 : -1);
        k /= len;
    }
    std::string s = "(";
    for (uint32_t d = 0; d < dims; ++d) s += fmt::format("{}{}", index[d], d + 1 < dims ? "," : ")");
    return s + Suffix(e, rest);
}

}  // namespace

std::string DataFlowElementSuffix(uint32_t signal, uint32_t scalar) {
    return Suffix(kpc::SignalObjectType(signal), scalar);
}

// ---------------------------------------------------------------------------

bool DataFlowSignalList::Add(uint32_t flags, uint32_t signal, uint32_t key, const std::string& suffix,
                             const std::vector<uint32_t>& mapped) {
    // A collection stands for one net. The signal joins the first collection whose key is its own
    // value slot or one of the slots it is mapped to; later collections are not looked at.
    for (Collection& c : collections_) {
        if (c.key != key && std::find(mapped.begin(), mapped.end(), c.key) == mapped.end()) continue;
        // The flags are merged before the duplicate test, so a signal that is already a member
        // still contributes its new role to the collection.
        c.flags |= flags;
        // A signal is listed once per collection, with the suffix of the element that was added
        // first. The false result means that no member was added, not that the flags were ignored.
        for (const Member& m : c.members)
            if (m.signal == signal) return false;
        c.members.push_back(Member{0, signal, suffix});
        return true;
    }
    Collection c;
    c.flags = flags;
    c.key = key;
    c.members.push_back(Member{0, signal, suffix});
    collections_.push_back(std::move(c));
    return true;
}

// Hands out the collections in the order they were created and null after the last one. The
// pointer refers into collections_, so it must not be kept across an Add that may grow the vector.
const DataFlowSignalList::Collection* DataFlowSignalList::GetNext() {
    return next_ < collections_.size() ? &collections_[next_++] : nullptr;
}

void DataFlowProcessList::Add(uint32_t flags, uint32_t process) {
    // Each process has a single entry that gathers all its roles: one that drives a signal and
    // also waits on it ends up with both Target and Sensitive set.
    for (Entry& e : entries_)
        if (e.process == process) {
            e.flags |= flags;
            return;
        }
    entries_.push_back(Entry{process, flags});
}

const DataFlowProcessList::Entry* DataFlowProcessList::GetNext() {
    return next_ < entries_.size() ? &entries_[next_++] : nullptr;
}

// ---------------------------------------------------------------------------

void DataFlowSignalInfo_Impl::Initialize(const DataFlowSignalList::Collection& c) {
    // The caller reuses one info object for collection after collection, and the members are
    // appended below, so the old ones have to go first.
    Reset();
    flags = c.flags;
    for (const DataFlowSignalList::Member& m : c.members)
        members.push_back(Member{m.flags, kpc::KP_SignalPath(m.signal) + m.suffix});
}

DataFlowSignalInfo::DataFlowSignalInfo() : impl_(std::make_unique<DataFlowSignalInfo_Impl>()) {}
// A copy gets its own implementation object, including the current member position, so stepping
// through one does not move the other.
DataFlowSignalInfo::DataFlowSignalInfo(const DataFlowSignalInfo& o)
    : impl_(std::make_unique<DataFlowSignalInfo_Impl>(*o.impl_)) {}
DataFlowSignalInfo& DataFlowSignalInfo::operator=(const DataFlowSignalInfo& o) {
    *impl_ = *o.impl_;
    return *this;
}
DataFlowSignalInfo::~DataFlowSignalInfo() = default;
// Gives an empty string when there is no current member. Otherwise the pointer refers to text
// owned by this info and does not outlive the next change to it.
const char* DataFlowSignalInfo::GetPath() const {
    return impl_->current < impl_->members.size() ? impl_->members[impl_->current].path.c_str() : "";
}
bool DataFlowSignalInfo::IsAlias() const {
    return impl_->current < impl_->members.size() && (impl_->members[impl_->current].flags & dataflow::kAliasMember);
}
bool DataFlowSignalInfo::HasNext() const { return impl_->members.size() > 1; }
bool DataFlowSignalInfo::Next() {
    // On the last member the position stays where it is, so GetPath still gives that member after
    // a false result.
    if (impl_->current + 1 >= impl_->members.size()) return false;
    ++impl_->current;
    return true;
}
bool DataFlowSignalInfo::IsInput() const { return impl_->flags & dataflow::Input; }
bool DataFlowSignalInfo::IsOutput() const { return impl_->flags & dataflow::Output; }
bool DataFlowSignalInfo::IsRead() const { return impl_->flags & dataflow::Read; }
bool DataFlowSignalInfo::IsInout() const { return impl_->flags & (dataflow::Input | dataflow::Output); }

DataFlowSignalIterator::DataFlowSignalIterator(const char* processPath)
    : impl_(std::make_unique<DataFlowSignalIterator_Impl>()) {
    const int32_t p = processPath ? kpc::KP_FindProcessIndex(processPath) : -1;
    // A null path counts as not found. Failure is reported by throwing the code as an int, since a
    // constructor has no result; the same happens when no model tables are bound.
    if (p < 0 || !T().infos) throw int(kNoProcess);
    DataFlowSignalList& list = impl_->list;
    // Drivers and the static sensitivity of every scalar.
    for (uint32_t s = 0, n = kpc::SignalObjectCount(); s < n; ++s) {
        const uint32_t first = kpc::SignalObjectFirstScalar(s), count = SignalScalarCount(s);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t scalar = first + j;
            // The value slot identifies the net: different signals whose scalars share a slot get
            // the same key and so land in one collection.
            const uint32_t key = T().infos[scalar].valueIndex;
            bool drives = false, waits = false;
            // Negative owners, which are not processes, cannot match because p is known to be at
            // least 0 here.
            ForEachDriverOwner(scalar, [&](int32_t owner) { drives |= owner == p; });
            ForEachSensitive(scalar, [&](uint32_t q) { waits |= int32_t(q) == p; });
            // Leaves before the mapping and the suffix are built, since most of the work would
            // otherwise go into scalars the process does not touch.
            if (!drives && !waits) continue;
            const std::vector<uint32_t> mapped = MappedKeys(scalar);
            const std::string suffix = DataFlowElementSuffix(s, j);
            if (drives) list.Add(dataflow::Output, s, key, suffix, mapped);
            // When the process also drives the scalar, this second call finds the member just
            // added and only merges the Input flag.
            if (waits) list.Add(dataflow::Input, s, key, suffix, mapped);
        }
    }
    // What elaboration lists as read, and the other signals on those nets.
    kpc::Elaboration* e = kpc::control.elaboration;
    // Without an elaboration the iterator is still usable, but it holds only driven and waited-on
    // signals.
    if (!e) return;
    for (const kpc::Elaboration::DataFlowItem& item : e->ProcessReads(uint32_t(p))) {
        if (item.object >= kpc::SignalObjectCount()) continue;
        const uint32_t first = kpc::SignalObjectFirstScalar(item.object);
        // The range is cut at the end of the signal: offset 4 and count 8 on a signal of 8 scalars
        // visits positions 4 to 7.
        const uint32_t limit = std::min(item.offset + item.count, SignalScalarCount(item.object));
        for (uint32_t j = item.offset; j < limit; ++j) {
            const uint32_t scalar = first + j;
            const uint32_t key = T().infos[scalar].valueIndex;
            const std::vector<uint32_t> mapped = MappedKeys(scalar);
            list.Add(dataflow::Read, item.object, key, DataFlowElementSuffix(item.object, j), mapped);
            // The other carriers are added under the key and mapping of the scalar that was read,
            // so they join its collection instead of opening their own.
            ForEachOtherCarrier(item.object, scalar, [&](uint32_t other, uint32_t position) {
                list.Add(dataflow::Read, other, key, DataFlowElementSuffix(other, position), mapped);
            });
        }
    }
}
DataFlowSignalIterator::DataFlowSignalIterator(const DataFlowSignalIterator& o)
    : impl_(std::make_unique<DataFlowSignalIterator_Impl>(*o.impl_)) {}
DataFlowSignalIterator& DataFlowSignalIterator::operator=(const DataFlowSignalIterator& o) {
    *impl_ = *o.impl_;
    return *this;
}
DataFlowSignalIterator::~DataFlowSignalIterator() = default;

bool DataFlowSignalIterator::NextCollection(DataFlowSignalInfo& info) {
    const DataFlowSignalList::Collection* c = impl_->list.GetNext();
    // At the end the info is reset as well, so it does not keep showing the previous collection.
    // NextProcess, by contrast, leaves its info untouched.
    if (!c) {
        info.GetImpl()->Reset();
        return false;
    }
    info.GetImpl()->Initialize(*c);
    return true;
}

void DataFlowProcessInfo_Impl::Initialize(uint32_t f, const std::string& p) {
    flags = f;
    path = p;
}

DataFlowProcessInfo::DataFlowProcessInfo() : impl_(std::make_unique<DataFlowProcessInfo_Impl>()) {}
DataFlowProcessInfo::DataFlowProcessInfo(const DataFlowProcessInfo& o)
    : impl_(std::make_unique<DataFlowProcessInfo_Impl>(*o.impl_)) {}
DataFlowProcessInfo& DataFlowProcessInfo::operator=(const DataFlowProcessInfo& o) {
    *impl_ = *o.impl_;
    return *this;
}
DataFlowProcessInfo::~DataFlowProcessInfo() = default;
bool DataFlowProcessInfo::IsTarget() const { return impl_->flags & dataflow::Target; }
bool DataFlowProcessInfo::IsSensitive() const { return impl_->flags & dataflow::Sensitive; }
bool DataFlowProcessInfo::IsReading() const { return impl_->flags & dataflow::Reading; }
bool DataFlowProcessInfo::IsTargSens() const { return impl_->flags & (dataflow::Target | dataflow::Sensitive); }
const char* DataFlowProcessInfo::GetPath() const { return impl_->path.c_str(); }

DataFlowProcessIterator::DataFlowProcessIterator(const char* signalPath)
    : impl_(std::make_unique<DataFlowProcessIterator_Impl>()) {
    // The lookup must succeed before KP_GetLastLookup is asked, because that call returns what the
    // lookup left behind.
    if (!signalPath || !T().infos || !kpc::KP_LookupSignal(signalPath)) throw int(kNoSignal);
    const kpc::LastLookup l = kpc::KP_GetLastLookup();
    if (l.object < 0) throw int(kNoSignal);
    DataFlowProcessList& list = impl_->list;
    // Only the object of the lookup is used, so the processes are gathered over all its scalars
    // even if the path selects fewer.
    const uint32_t object = uint32_t(l.object);
    const uint32_t first = kpc::SignalObjectFirstScalar(object), count = SignalScalarCount(object);
    for (uint32_t j = 0; j < count; ++j) {
        ForEachDriverOwner(first + j, [&](int32_t owner) {
            if (owner >= 0) list.Add(dataflow::Target, uint32_t(owner));
        });
        ForEachSensitive(first + j, [&](uint32_t q) { list.Add(dataflow::Sensitive, q); });
    }
    kpc::Elaboration* e = kpc::control.elaboration;
    if (!e) return;
    // In the items of SignalReaders the object field is a process number, whereas in those of
    // ProcessReads it is a signal number.
    for (const kpc::Elaboration::DataFlowItem& item : e->SignalReaders(object)) list.Add(dataflow::Reading, item.object);
    // Processes reading another signal over a range that covers one of
    // these scalars.
    for (uint32_t j = 0; j < count; ++j) {
        // The range test is half open: an item with offset 2 and count 3 covers positions 2, 3 and
        // 4. A process met at several positions still gets one entry, because the list merges
        // repeats.
        ForEachOtherCarrier(object, first + j, [&](uint32_t other, uint32_t position) {
            for (const kpc::Elaboration::DataFlowItem& item : e->SignalReaders(other))
                if (position >= item.offset && position < item.offset + item.count)
                    list.Add(dataflow::Reading, item.object);
        });
    }
}
DataFlowProcessIterator::DataFlowProcessIterator(const DataFlowProcessIterator& o)
    : impl_(std::make_unique<DataFlowProcessIterator_Impl>(*o.impl_)) {}
DataFlowProcessIterator& DataFlowProcessIterator::operator=(const DataFlowProcessIterator& o) {
    *impl_ = *o.impl_;
    return *this;
}
DataFlowProcessIterator::~DataFlowProcessIterator() = default;

bool DataFlowProcessIterator::NextProcess(DataFlowProcessInfo& info) {
    const DataFlowProcessList::Entry* e = impl_->list.GetNext();
    if (!e) return false;
    info.GetImpl()->Initialize(e->flags, kpc::KP_ProcessPath(e->process));
    return true;
}
