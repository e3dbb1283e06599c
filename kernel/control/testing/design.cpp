// STAND-IN: see design.h.
#include "design.h"

#include <algorithm>
#include <cstring>

#include "arena.h"
#include "kernel/enginecontrol.h"
#include "kernel/words.h"

namespace kpc::testing {

namespace {
// Range flags of the type records: direction and class of the bounds.
constexpr uint32_t kTo = 0x1, kDownto = 0x2, kIntegerLike = 0x10, kRealLike = 0x20, kEnumLike = 0x40;
constexpr uint32_t kKindTime = 1, kKindInteger = 2, kKindEnum = 4, kKindFloat = 8, kKindArray = 32, kKindRecord = 64;

// Splits at the last slash: "top/u1/clk" gives region "top/u1" and name "clk". Without a slash the
// region is empty, and Path then answers none.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    size_t at = path.rfind('/');
    if (at == std::string::npos) return {"", path};
    return {path.substr(0, at), path.substr(at + 1)};
}

// Counts words, not bytes, and asks for at least one so that an empty list still gets an
// allocation. The memory belongs to the model arena and is not freed here.
uint32_t* Words(size_t n) { return static_cast<uint32_t*>(kpe::ModelArena().Allocate(4 * (n ? n : 1))); }

// The size test comes first, so front and back are never called on an empty string.
bool IsCharLiteral(const std::string& l) { return l.size() == 3 && l.front() == '\'' && l.back() == '\''; }
}  // namespace

DesignBuilder::DesignBuilder() = default;
DesignBuilder::~DesignBuilder() = default;

// Types are only appended, so a returned index stays valid. Arrays and records refer to their
// parts by such indexes, which means the part types are created first.
uint32_t DesignBuilder::AddType(Type t) {
    types_.push_back(std::move(t));
    return uint32_t(types_.size() - 1);
}

uint32_t DesignBuilder::Time() {
    Type t;
    t.kind = kKindTime;
    t.name = "TIME";
    t.left = INT64_MIN;
    t.right = INT64_MAX;
    t.rangeClass = kIntegerLike;
    return AddType(t);
}

uint32_t DesignBuilder::Integer(const std::string& name, int32_t left, int32_t right) {
    Type t;
    t.kind = kKindInteger;
    t.name = name;
    t.left = left;
    t.right = right;
    // The direction follows from the bounds: 0 and 255 make an ascending range, 7 and 0 a
    // descending one, and equal bounds count as ascending. A null range therefore cannot be
    // described here.
    t.ascending = left <= right;
    t.rangeClass = kIntegerLike;
    return AddType(t);
}

uint32_t DesignBuilder::Real(const std::string& name) {
    Type t;
    t.kind = kKindFloat;
    t.name = name;
    // The bounds stay 0 here; BuildTables writes the limits of a double for this range class
    // instead.
    t.rangeClass = kRealLike;
    return AddType(t);
}

uint32_t DesignBuilder::Enumeration(const std::string& name, const std::vector<std::string>& literals) {
    Type t;
    t.kind = kKindEnum;
    t.name = name;
    t.literals = literals;
    t.left = 0;
    // Positions run from 0 to the count less one, so nine literals give 0 to 8.
    t.right = int64_t(literals.size()) - 1;
    t.rangeClass = kEnumLike;
    return AddType(t);
}

// The order of the literals fixes the stored values: '0' is 2 and '1' is 3, which is what initial
// values and drivers must use. Each call adds a new type record, so keep the index to share one
// type.
uint32_t DesignBuilder::StdLogic() {
    return Enumeration("std_logic", {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"});
}
uint32_t DesignBuilder::Bit() { return Enumeration("bit", {"'0'", "'1'"}); }
uint32_t DesignBuilder::Boolean() { return Enumeration("boolean", {"FALSE", "TRUE"}); }

uint32_t DesignBuilder::Array(const std::string& name, uint32_t element, const std::vector<IndexRange>& ranges) {
    Type t;
    t.kind = kKindArray;
    t.name = name;
    t.element = element;
    t.ranges = ranges;
    return AddType(t);
}

uint32_t DesignBuilder::Record(const std::string& name, const std::vector<std::pair<std::string, uint32_t>>& fields) {
    Type t;
    t.kind = kKindRecord;
    t.name = name;
    t.fields = fields;
    return AddType(t);
}

// Flattens a type into the types of its scalars, in the order in which the value writers walk
// them. An array of two records, each an integer and a time, gives integer, time, integer, time.
void DesignBuilder::ScalarTypes(uint32_t type, std::vector<uint32_t>& out) const {
    const Type& t = types_.at(type);
    if (t.kind == kKindArray) {
        int64_t n = 1;
        for (const IndexRange& r : t.ranges) {
            // The first operand is widened before the subtraction, so extreme 32-bit bounds do not
            // overflow. 3 downto 0 has length 4; a null range such as 5 to 0 comes out as -4 and
            // is clamped to 0, which makes the whole array empty.
            int64_t len = r.ascending ? int64_t(r.right) - r.left + 1 : int64_t(r.left) - r.right + 1;
            n *= len < 0 ? 0 : len;
        }
        for (int64_t i = 0; i < n; ++i) ScalarTypes(t.element, out);
    } else if (t.kind == kKindRecord) {
        for (auto& [name, f] : t.fields) ScalarTypes(f, out);
    } else {
        out.push_back(type);
    }
}

uint32_t DesignBuilder::Scalars(uint32_t type) const {
    std::vector<uint32_t> v;
    ScalarTypes(type, v);
    return uint32_t(v.size());
}

// Must agree with the widths WriteScalar takes: one word for integers and enumerations, two for
// the rest. A mismatch would make values read wrongly.
bool DesignBuilder::OneWord(uint32_t type) const {
    uint32_t k = types_.at(type).kind;
    return k == kKindInteger || k == kKindEnum;
}

uint32_t DesignBuilder::ScalarCount(uint32_t object) const { return Scalars(objects_.at(object).second); }

uint32_t DesignBuilder::Signal(const std::string& path, uint32_t type, int64_t init) {
    return Signal(path, type, std::vector<int64_t>(Scalars(type), init));
}

uint32_t DesignBuilder::Signal(const std::string& path, uint32_t type, const std::vector<int64_t>& inits) {
    std::vector<uint32_t> scalars;
    ScalarTypes(type, scalars);
    // The object's scalars are numbered consecutively from the current count, so FirstScalar plus
    // an offset reaches each of them.
    uint32_t first = model_.SignalCount();
    uint32_t object = uint32_t(objects_.size());
    for (size_t k = 0; k < scalars.size(); ++k) {
        // Scalars beyond the end of inits start at 0, and surplus inits are ignored. Names are
        // made distinct by a suffix, such as "top/q#2" for the third scalar.
        model_.AddSignal(path + "#" + std::to_string(k), k < inits.size() ? inits[k] : 0, OneWord(scalars[k]));
        // Grows by one entry per model scalar, so a scalar's number is its index here. A scalar
        // added to the model directly would shift this mapping, which BuildTables uses for the
        // drivers.
        scalarObject_.push_back(object);
    }
    objects_.push_back({first, type});
    auto [region, ident] = SplitPath(path);
    signalNames_.push_back({region, ident});
    return object;
}

uint32_t DesignBuilder::Process(const std::string& path, kpe::BuiltinBody body, uint32_t dataWords) {
    uint32_t p = model_.AddProcess(path, body, dataWords);
    auto [region, ident] = SplitPath(path);
    // The name and data size are appended once per process so that the model's process number also
    // indexes these lists. CodeProcess has to do the same.
    processNames_.push_back({region, ident});
    dataWords_.push_back(dataWords);
    return p;
}

uint32_t DesignBuilder::CodeProcess(const std::string& path) {
    uint32_t p = model_.AddCodeProcess(path);
    auto [region, ident] = SplitPath(path);
    processNames_.push_back({region, ident});
    // The 0 keeps the list in step with the process numbers and tells Snapshot that there is no
    // data area to save.
    dataWords_.push_back(0);
    return p;
}

uint32_t DesignBuilder::Driver(uint32_t scalar, int32_t owner) { return model_.AddDriver(scalar, owner); }
void DesignBuilder::Sensitive(uint32_t scalar, uint32_t process) { model_.Sensitive(scalar, process); }
void DesignBuilder::Resolved(uint32_t scalar, bool builtin) { model_.SetResolved(scalar, builtin); }

// The words are kept as given and not compared with the type. They must follow the order of the
// type's scalars, with the low word first for two-word values, because the value writers read them
// that way.
uint32_t DesignBuilder::Variable(const std::string& path, uint32_t type, const std::vector<uint32_t>& words,
                                 int32_t process) {
    variables_.push_back({type, words});
    auto [region, ident] = SplitPath(path);
    variableNames_.push_back({region, ident});
    variableProcess_.push_back(process);
    return uint32_t(variables_.size() - 1);
}

void DesignBuilder::Port(const std::string& region, const std::string& name, const std::string& mode) {
    // The region is stored as written, while RegionPorts strips leading slashes from its key, so
    // it should be given as "top" and not "/top".
    ports_[region].push_back({name, mode});
}

// Extends the tables that the model builder has already made and bound, so model_.Build() must
// come first. The words of ms are changed in place, but totals is a local copy whose new counts
// take effect only through BindModel.
void DesignBuilder::BuildTables() {
    KP_MemoryStructure* ms = kpe::BoundTables().model;
    KP_ObjectTotal totals = kpe::BoundTables().totals;
    // Type records with their lists.
    uint32_t* types = Words(11 * types_.size());
    for (size_t i = 0; i < types_.size(); ++i) {
        const Type& t = types_[i];
        uint32_t* w = types + 11 * i;
        w[0] = t.kind;
        w[7] = w[8] = 0xFFFFFFFF;
        if (t.kind == kKindArray) {
            // An array type points to a header of count and list address. Each range in the list
            // takes three words: direction, left, right. 3 downto 0 is stored as kDownto, 3, 0.
            uint32_t* h = Words(2);
            uint32_t* e = Words(3 * t.ranges.size());
            h[0] = uint32_t(t.ranges.size());
            h[1] = kpe::WordOf(e);
            for (size_t d = 0; d < t.ranges.size(); ++d) {
                e[3 * d] = t.ranges[d].ascending ? kTo : kDownto;
                e[3 * d + 1] = uint32_t(t.ranges[d].left);
                e[3 * d + 2] = uint32_t(t.ranges[d].right);
            }
            w[2] = kpe::WordOf(h);
            w[6] = t.element;
        } else if (t.kind == kKindRecord) {
            // Same header form as for arrays, but the list holds pairs of field number and type
            // index.
            uint32_t* h = Words(2);
            uint32_t* e = Words(2 * t.fields.size());
            h[0] = uint32_t(t.fields.size());
            h[1] = kpe::WordOf(e);
            for (size_t f = 0; f < t.fields.size(); ++f) {
                e[2 * f] = uint32_t(f);
                e[2 * f + 1] = t.fields[f].second;
            }
            w[3] = kpe::WordOf(h);
        } else {
            // Five words fit the widest form: the flags and two 64-bit bounds. Enumeration bounds
            // take one word each, at r[1] and r[2], whereas the other classes put the left bound
            // in r[1] and r[2] and the right one in r[3] and r[4], so a reader must look at the
            // class first.
            uint32_t* r = Words(5);
            r[0] = (t.ascending ? kTo : kDownto) | t.rangeClass;
            if (t.rangeClass == kEnumLike) {
                r[1] = uint32_t(t.left);
                r[2] = uint32_t(t.right);
            } else if (t.rangeClass == kRealLike) {
                double lo = -1.79769313486231570e+308, hi = 1.79769313486231570e+308;
                // Copied as bytes because r + 1 need not be aligned for a double.
                std::memcpy(r + 1, &lo, 8);
                std::memcpy(r + 3, &hi, 8);
            } else {
                // Low word first. Going through uint64_t keeps the sign bits, so a left bound of
                // -1 becomes two words of 0xFFFFFFFF.
                r[1] = uint32_t(uint64_t(t.left));
                r[2] = uint32_t(uint64_t(t.left) >> 32);
                r[3] = uint32_t(uint64_t(t.right));
                r[4] = uint32_t(uint64_t(t.right) >> 32);
            }
            w[1] = kpe::WordOf(r);
            if (t.kind == kKindEnum) {
                uint32_t* h = Words(3);
                uint32_t* e = Words(2 * t.literals.size());
                bool allChars = true;
                for (size_t p = 0; p < t.literals.size(); ++p) {
                    bool c = IsCharLiteral(t.literals[p]);
                    // A single identifier among the literals clears the flag for the whole type.
                    allChars &= c;
                    // A character literal stores its code and a 0, an identifier a 0 and a 1:
                    // "'1'" gives 49, 0 and "TRUE" gives 0, 1. The cast to unsigned char stops
                    // codes above 127 from being sign-extended.
                    e[2 * p] = c ? uint32_t(static_cast<unsigned char>(t.literals[p][1])) : 0;
                    e[2 * p + 1] = c ? 0 : 1;
                }
                h[0] = uint32_t(t.literals.size());
                h[1] = allChars ? 1 : 0;
                h[2] = kpe::WordOf(e);
                w[5] = kpe::WordOf(h);
            }
        }
    }
    ms->w[KP_MemoryStructure::Types] = kpe::WordOf(types);
    totals.w[KP_ObjectTotal::Types] = uint32_t(types_.size());
    // Signal objects over the builder's scalars.
    auto* objects = reinterpret_cast<KP_Signal*>(Words(3 * objects_.size()));
    for (size_t o = 0; o < objects_.size(); ++o) {
        objects[o].flags = 0;
        // The type index of the signal object is kept in this field.
        objects[o].reserved = objects_[o].second;
        objects[o].firstInfo = objects_[o].first;
    }
    ms->w[KP_MemoryStructure::Signals] = kpe::WordOf(objects);
    totals.w[KP_ObjectTotal::Signals] = uint32_t(objects_.size());
    // Publishes the types and signal objects before the drivers are fetched again through
    // BoundTables.
    kpe::BindModel(ms, totals);
    for (uint32_t d = 0, n = totals.w[KP_ObjectTotal::Drivers]; d < n; ++d) {
        KP_Driver& dr = kpe::BoundTables().drivers[d];
        // A driver knows its scalar through info; this adds the object that holds the scalar. The
        // at() throws if the scalar has no entry in scalarObject_.
        dr.signal = scalarObject_.at(dr.info);
    }
    // Variables: {storage offset, type} records and their words.
    size_t words = 0;
    // The total is needed first because all variables share one block of storage. Variables of two
    // words and one word get offsets 0 and 2.
    for (auto& [t, v] : variables_) words += v.size();
    uint32_t* vars = Words(2 * variables_.size());
    uint32_t* storage = Words(words);
    size_t at = 0;
    for (size_t i = 0; i < variables_.size(); ++i) {
        vars[2 * i] = uint32_t(at);
        vars[2 * i + 1] = variables_[i].first;
        for (uint32_t x : variables_[i].second) storage[at++] = x;
    }
    ms->w[KP_MemoryStructure::Variables] = kpe::WordOf(vars);
    ms->w[KP_MemoryStructure::VarValues] = kpe::WordOf(storage);
    totals.w[KP_ObjectTotal::Variables] = uint32_t(variables_.size());
    totals.w[KP_ObjectTotal::VarValues] = uint32_t(words);
    // Bound a second time because the variable counts were set after the first binding.
    kpe::BindModel(ms, totals);
}

// Saves the state that InitValues puts back for a restart. It has to run after BuildTables, which
// creates the variable storage and completes the drivers, and before anything is simulated.
void DesignBuilder::Snapshot() {
    const kpe::ModelTables& t = kpe::BoundTables();
    uint32_t nv = t.Count(KP_ObjectTotal::SigValues);
    values_.assign(t.curValues, t.curValues + nv);
    lastValues_.assign(t.lastValues, t.lastValues + nv);
    flags_.assign(t.eventFlags, t.eventFlags + nv);
    lastEvent_.assign(t.lastEvent, t.lastEvent + nv);
    lastActive_.assign(t.lastActive, t.lastActive + nv);
    drivers_.assign(t.drivers, t.drivers + t.Count(KP_ObjectTotal::Drivers));
    const uint32_t* vv = kpe::Ptr<uint32_t>(t.model->w[KP_MemoryStructure::VarValues]);
    varValues_.assign(vv, vv + t.Count(KP_ObjectTotal::VarValues));
    dataAreas_.clear();
    for (uint32_t p = 0; p < dataWords_.size(); ++p) {
        const uint32_t* a = dataWords_[p] ? model_.DataArea(p) : nullptr;
        // A process without data still gets an empty entry, so that the position in the list
        // remains the process number.
        dataAreas_.push_back(a ? std::vector<uint32_t>(a, a + dataWords_[p]) : std::vector<uint32_t>());
    }
}

bool DesignBuilder::Init() {
    if (failInit_) return false;
    // The order matters: Build creates the tables, BuildTables extends them, and Snapshot copies
    // the finished state. A forced failure returns before any of it and leaves the model alone.
    model_.Build();
    BuildTables();
    Snapshot();
    built_ = true;
    return true;
}

bool DesignBuilder::InitValues() {
    // Without a completed Init there is neither a snapshot nor a table to copy into; after Clear
    // it refuses again until the next Init.
    if (!built_ || failInit_) return false;
    const kpe::ModelTables& t = kpe::BoundTables();
    std::copy(values_.begin(), values_.end(), t.curValues);
    std::copy(lastValues_.begin(), lastValues_.end(), t.lastValues);
    std::copy(flags_.begin(), flags_.end(), t.eventFlags);
    std::copy(lastEvent_.begin(), lastEvent_.end(), t.lastEvent);
    std::copy(lastActive_.begin(), lastActive_.end(), t.lastActive);
    // Drivers start again as elaborated, keeping the marks signal
    // breakpoints gave them since.
    for (size_t i = 0; i < drivers_.size(); ++i) {
        // Taken from the live driver before the next line overwrites it; all other flags return to
        // their saved state.
        const uint32_t keep = t.drivers[i].flags & kdrv::KeepSame;
        t.drivers[i] = drivers_[i];
        t.drivers[i].flags |= keep;
    }
    std::copy(varValues_.begin(), varValues_.end(), kpe::Ptr<uint32_t>(t.model->w[KP_MemoryStructure::VarValues]));
    for (uint32_t p = 0; p < dataAreas_.size(); ++p)
        if (!dataAreas_[p].empty()) std::copy(dataAreas_[p].begin(), dataAreas_[p].end(), model_.DataArea(p));
    return true;
}

// Drops the built model but keeps the description (types, signals, processes, variables).
void DesignBuilder::Clear() {
    kpe::standin::ReleaseModel();
    built_ = false;
}

std::string DesignBuilder::Ident(uint32_t index, int32_t kind) {
    const std::vector<Name>* names = kind == objkind::Signal     ? &signalNames_
                                     : kind == objkind::Process  ? &processNames_
                                     : kind == objkind::Variable ? &variableNames_
                                                                 : nullptr;
    // An unknown kind or an index past the list gives an empty name.
    return names && index < names->size() ? (*names)[index].ident : std::string();
}

std::optional<std::string> DesignBuilder::Path(uint32_t index, int32_t kind) {
    const std::vector<Name>* names = kind == objkind::Signal     ? &signalNames_
                                     : kind == objkind::Process  ? &processNames_
                                     : kind == objkind::Variable ? &variableNames_
                                                                 : nullptr;
    if (!names || index >= names->size() || (*names)[index].region.empty()) return std::nullopt;
    // Answers the enclosing region and not the full path: for "top/clk" the result is "/top".
    return "/" + (*names)[index].region;
}

bool DesignBuilder::SignalSpans(SignalSpanTable& spans, char& between) {
    // The initial value of spansFrom_ means that spans are not offered, so SignalSpansFrom must be
    // called first.
    if (spansFrom_ == UINT32_MAX) return false;
    spans = {};
    // The texts of earlier answers stay where they are (as elaboration's
    // do while its model lives): a lookup keeps them.
    for (uint32_t i = spansFrom_; i < signalNames_.size(); ++i) {
        // A span starts wherever the region differs from that of the object before it. Regions a,
        // a, b, a give spans at 0, 2 and 3, so a region can appear more than once.
        if (i != spansFrom_ && signalNames_[i].region == signalNames_[i - 1].region) continue;
        std::string text = ":" + signalNames_[i].region;
        std::replace(text.begin(), text.end(), '/', ':');
        // The deque matters: push_back leaves its existing strings in place, so pointers handed
        // out earlier stay valid. In a vector, growth could move the strings and leave those
        // pointers dangling.
        spanTexts_.push_back(std::move(text));
        spans.first.push_back(i);
        spans.region.push_back(spanTexts_.back().c_str());
    }
    between = ':';
    return true;
}

// Fills spanTable_, which SignalSpan then reads entry by entry, so this call has to come first and
// again after signals are added.
bool DesignBuilder::SignalSpanCount(size_t& count, char& between) {
    if (!SignalSpans(spanTable_, between)) return false;
    count = spanTable_.size();
    return true;
}

bool DesignBuilder::SignalSpan(size_t span, uint32_t& first, const char*& region) {
    if (span >= spanTable_.size()) return false;
    first = spanTable_.first[span];
    region = spanTable_.region[span];
    return true;
}

// Covers the objects from first up to but not including end; an empty range succeeds with no
// names. The pointers lead into signalNames_, so adding a signal may invalidate them.
bool DesignBuilder::SignalNameTexts(uint32_t first, uint32_t end, std::vector<const char*>& names) {
    names.clear();
    if (!giveNameTexts_ || first < spansFrom_ || end > signalNames_.size() || first > end) return false;
    for (uint32_t i = first; i < end; ++i) {
        // One span's objects only, as elaboration gives them.
        if (signalNames_[i].region != signalNames_[first].region) return false;
        names.push_back(signalNames_[i].ident.c_str());
    }
    return true;
}

int32_t DesignBuilder::ProcessId(uint32_t index, int32_t kind) {
    // Only variables have an owning process; other kinds and unknown indexes give -1.
    return kind == objkind::Variable && index < variableProcess_.size() ? variableProcess_[index] : -1;
}

std::vector<UnitItem> DesignBuilder::RegionPorts(const std::string& region) {
    // Leading slashes go so that a region in the form Path returns, "/top", finds the ports stored
    // under "top".
    std::string r = region;
    while (!r.empty() && r.front() == '/') r.erase(0, 1);
    auto it = ports_.find(r);
    return it == ports_.end() ? std::vector<UnitItem>() : it->second;
}

std::string DesignBuilder::TypeName(uint32_t type) { return type < types_.size() ? types_[type].name : ""; }

std::string DesignBuilder::LiteralName(uint32_t type, uint32_t position) {
    if (type >= types_.size() || position >= types_[type].literals.size()) return {};
    const std::string& l = types_[type].literals[position];
    // Character literals give an empty name because their code is already in the type record; only
    // identifiers need a text from here.
    return IsCharLiteral(l) ? std::string() : l;
}

std::string DesignBuilder::FieldName(uint32_t type, uint32_t field) {
    if (type >= types_.size() || field >= types_[type].fields.size()) return {};
    return types_[type].fields[field].first;
}

void DesignBuilder::Reads(uint32_t process, uint32_t object, uint32_t offset, uint32_t count) {
    // One list in call order serves both directions: ProcessReads filters it by process,
    // SignalReaders by signal object.
    reads_.push_back({process, DataFlowItem{object, offset, count}});
}

std::vector<Elaboration::DataFlowItem> DesignBuilder::ProcessReads(uint32_t process) {
    std::vector<DataFlowItem> out;
    for (const auto& [p, item] : reads_)
        if (p == process) out.push_back(item);
    return out;
}

std::vector<Elaboration::DataFlowItem> DesignBuilder::SignalReaders(uint32_t signal) {
    std::vector<DataFlowItem> out;
    for (const auto& [p, item] : reads_)
        if (item.object == signal) out.push_back({p, item.offset, item.count});
    return out;
}

}  // namespace kpc::testing
