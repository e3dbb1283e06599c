// Declarations to records.  README.md describes each mapping.
#include "records.h"

#include <fmt/format.h>
#include <platform/heap.h>
#include <platform/text.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

namespace elbfetch {

namespace {
// Smallest chunk an Arena asks for; a larger request gets a chunk of exactly its own size.
// MakeStatements also uses it as the table size from which faulting the pages in ahead pays.
constexpr size_t kChunk = 1 << 16;
// SharedPages' segments of small pages (see records.h).
constexpr size_t kSmallSegment = size_t(1) << 18;
static_assert(kSmallSegment > 33 * 4096, "a small segment is flushed whole when given back");

// The value goes through uint64_t so that the shift in Hi brings in zeros: -1 splits into
// 0xFFFFFFFF and 0xFFFFFFFF, and 5 into 5 and 0.
uint32_t Lo(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
uint32_t Hi(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }
// Copies the representation, not the number: 1.0 becomes 0x3FF0000000000000. memcpy is the defined
// way to do this, where a pointer cast would break aliasing rules.
int64_t Bits(double d) {
    int64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// The kinds whose value is one literal. Literal has a case for each of these, and Items handles
// kinds 32 and 64, so a kind added here needs a case there or its values end in the default error.
bool Scalar(int32_t kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 16 || kind == 128; }
}  // namespace

// Segments already given back have a null base, which Unmap skips, so this frees just those still
// mapped.
SharedPages::~SharedPages() {
    for (Segment& s : segments_) Unmap(s);
}

// The null base makes a second call harmless, and Raw reads it as the sign that the last segment
// can't be written any more. The entry itself stays in segments_, since arenas hold segments by
// index.
void SharedPages::Unmap(Segment& s) {
    if (s.base) munmap(s.base, s.bytes);
    s.base = nullptr;
}

// A bump allocator over the last segment. The align must be a power of two for the mask to work:
// with used_ 13 and align 8, at is 20 & ~7 = 16. Aligning the offset is enough because each
// segment starts on a page boundary. The index handed back through segment is what the caller must
// hold and later drop.
void* SharedPages::Raw(size_t bytes, size_t align, uint32_t* segment) {
    size_t at = (used_ + align - 1) & ~(align - 1);
    // A new segment is needed when there is none, when the last one was unmapped by Drop, or when
    // the request doesn't fit. In the last case the rest of the old segment stays unused.
    if (segments_.empty() || !segments_.back().base || at + bytes > segments_.back().bytes) {
        // Estimates what is still to be asked for: this request plus the average given per
        // statement begun, times those left. With given_ 1000, begun_ 3 and left_ 10 that is bytes
        // + 333 * 10. The test on begun_ avoids dividing by zero. A large estimate is worth huge
        // pages, a small one takes a small segment.
        const size_t toCome = bytes + (begun_ ? given_ / begun_ * left_ : 0);
        Segment s;
        if (toCome >= plat::kHugePageBytes) {
            // Rounds up to whole huge pages, with one as the least, so a request larger than a
            // huge page still fits in a single segment.
            s.bytes = (std::max(plat::kHugePageBytes, bytes) + plat::kHugePageBytes - 1) / plat::kHugePageBytes *
                      plat::kHugePageBytes;
            s.base = static_cast<std::byte*>(plat::MapHugePages(s.bytes));
            if (!s.base) throw std::bad_alloc();
        } else {
            const size_t page = size_t(sysconf(_SC_PAGESIZE));
            // Rounds up to whole pages. With 4096-byte pages a request of 300000 bytes gives 74
            // pages, 303104 bytes, while one of 100 bytes gets kSmallSegment, 64 pages.
            s.bytes = (std::max(kSmallSegment, bytes) + page - 1) / page * page;
            void* got = mmap(nullptr, s.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (got == MAP_FAILED) throw std::bad_alloc();
            s.base = static_cast<std::byte*>(got);
        }
        segments_.push_back(s);
        at = 0;
    }
    // used_ describes the last segment alone, so it is set anew with each segment. given_ adds up
    // over all of them, without alignment padding, and feeds the estimate above.
    used_ = at + bytes;
    given_ += bytes;
    *segment = static_cast<uint32_t>(segments_.size() - 1);
    return segments_.back().base + at;
}

// Gives up one hold on the segment; each call must match one Hold. The last holder's Drop unmaps
// it, and every record in it is gone from then on.
void SharedPages::Drop(uint32_t segment) {
    // The one being written too: the next arena takes a new one.
    if (--segments_[segment].holders == 0) Unmap(segments_[segment]);
}

// Each segment was held once by this arena and is dropped once here, so the SharedPages must
// outlive it. Chunks and own pages free themselves with their vectors. No destructor of a record
// runs, so a record must not own anything that needs one.
Arena::~Arena() {
    for (uint32_t s : segments_) shared_->Drop(s);
}

// Takes space from one of three sources: the shared pages when there are any, else a current chunk
// of the arena's own, made of zero pages or of heap storage. Nothing is freed singly; all of it
// goes with the arena.
void* Arena::Raw(size_t bytes, size_t align) {
    if (shared_) {
        uint32_t segment;
        void* p = shared_->Raw(bytes, align, &segment);
        // Comparing with the last index is enough to hold each segment once: SharedPages hands out
        // space from its newest segment, so the indexes seen here never go back to an earlier one.
        if (segments_.empty() || segments_.back() != segment) {
            shared_->Hold(segment);
            segments_.push_back(segment);
        }
        return p;
    }
    // Same rounding as in SharedPages::Raw, with a power of two for align. On the first call
    // current_ is null and a chunk is made whatever the size.
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (!current_ || at + bytes > cap_) {
        // new[] storage and pages are aligned for every record type used
        // here.  Left as it comes: Make initializes every record it hands
        // out, Str every byte of its text.
        size_t size = std::max(kChunk, bytes);
        if (ownPages_) {
            pages_.push_back(std::make_unique<plat::ZeroPagesArray<std::byte>>(size));
            current_ = pages_.back()->data();
        } else {
            chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
            current_ = chunks_.back().get();
        }
        // cap_ and used_ belong to the current chunk. What was left of the former one is not used
        // again, and a chunk made for a request larger than kChunk is full at once, so the next
        // request starts another.
        cap_ = size;
        at = 0;
    }
    used_ = at + bytes;
    return current_ + at;
}

// Takes one byte more than the text for the closing zero, so an empty text still gives a valid
// pointer to an empty C string. The text may come from a view that is not zero-terminated.
char* Arena::Str(std::string_view s) {
    char* p = static_cast<char*>(Raw(s.size() + 1, 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// Units come first, then the statements of the files. d_.units must list an owner before the units
// that share its tables, because MakeUnit looks the owner's records up. All window modes are found
// before any statement is made, so that windowPages_ knows the total to expect when it sizes its
// first segment.
Records::Records(Design& d) : d_(d) {
    for (DUnit* u : d_.units) MakeUnit(u);
    std::vector<int> modes;
    size_t shared = 0;  // statements in shared windows
    for (DUnit* f : d_.files) {
        modes.push_back(WindowMode(f));
        if (modes.back() == 2) shared += f->text->scopes[0].instantiations.size();
    }
    windowPages_.Expect(shared);
    for (size_t i = 0; i < d_.files.size(); ++i) MakeStatements(d_.files[i], modes[i]);
}

// Turns an element path into a list of one selector; an empty path means the whole object and
// gives null. The list goes where to_ points, perhaps a window's arena, while the path's text is
// shared through PathText.
ER_SelectorList* Records::Selector(const std::string& path) {
    if (path.empty()) return nullptr;
    auto* l = to_->Make<ER_SelectorList>();
    l->count = 1;
    l->items = to_->Make<ER_Selector>();
    l->items->token = ELB_TOKEN_ELEMENT;
    l->items->path = PathText(path);
    return l;
}

// Equal paths share one copy. The copy goes in arena_ and not in to_, because strings_ keeps the
// pointer after a window's arena is gone.
char* Records::PathText(const std::string& path) {
    auto it = strings_.find(path);
    return it != strings_.end() ? it->second : strings_.emplace(path, arena_.Str(path)).first->second;
}

// Makes one scalar value: a marker that says how to read it and 64 bits split into lo and hi. The
// type's kind picks which kinds of value are accepted; an unknown type counts as kind 0 and ends
// in the default case. Errors name the file of where and the line of the value.
ER_Literal* Records::Literal(const Value& v, Design::TypeView type, const Unit* where) {
    using K = Value::Kind;
    int32_t kind = type.type ? type.type->kind : 0;
    // Throws every time. The declared return type is there so that each case can write return
    // fail(...).
    auto fail = [&](const std::string& why) -> ER_Literal* { throw Error(where->file, v.line, why); };
    auto* l = to_->Make<ER_Literal>();
    auto set = [&](char marker, int64_t value) {
        l->marker = static_cast<uint8_t>(marker);
        l->lo = Lo(value);
        l->hi = Hi(value);
        return l;
    };
    switch (kind) {
    case 2:
    case 16:
        if (v.kind == K::Integer) return set('i', v.integer);
        return fail("expected an integer value");
    case 4: {
        // A position of -1 stands for no match, so the range test below also refuses other kinds
        // of value. In a type of two literals the integers 0 and 1 pass and 2 is an error.
        int64_t pos = -1;
        if (v.kind == K::Integer) pos = v.integer;
        if (v.kind == K::Char || v.kind == K::Ident) pos = LiteralPosition(*type.type, v);
        if (pos < 0 || pos >= static_cast<int64_t>(type.type->literals.size()))
            return fail(fmt::format("'{}' is not a value of type {}",
                                    v.kind == K::Integer ? std::to_string(v.integer) : v.text, type.type->name));
        return set('i', pos);
    }
    case 1:
        // An integer for a time is taken as it is under 'd'. A Time value instead carries a real
        // number and its unit: set stores the bits of the real, and its 'd' is then replaced by
        // the unit's marker.
        if (v.kind == K::Integer || v.kind == K::TimeDirect) return set('d', v.integer);
        if (v.kind == K::Time) {
            set('d', Bits(v.real));
            l->marker = v.unit;
            return l;
        }
        return fail("expected a time value");
    case 8:
        if (v.kind == K::Real) return set('r', Bits(v.real));
        // An integer is accepted for a real and converted first, so 3 is stored as the bits of
        // 3.0. Beyond 2^53 the conversion may round.
        if (v.kind == K::Integer) return set('r', Bits(static_cast<double>(v.integer)));
        return fail("expected a real value");
    // For this kind the value given is not looked at: 0 is stored.
    case 128: return set('i', 0);
    default:
        return fail(type.type ? fmt::format("no literal value fits type {}", type.type->name)
                              : std::string("the value's type is unknown"));
    }
}

// Makes the items of one aggregate level and calls itself for the levels below. dim is the array
// dimension this level stands for. For an array of two ranges, level 0 keeps the same type and
// passes dim 1; level 1 has reached the last range, so its items have the element type. The count
// goes out through count, at the top to the descriptor and below to nestedCount.
ER_AggregateItem* Records::Items(const Value& v, Design::TypeView type, size_t dim, const Unit* where, int32_t* count) {
    const TypeDecl* t = type.type;
    if (v.kind != Value::Kind::Aggregate) throw Error(where->file, v.line, "expected an aggregate");
    auto* items = to_->Make<ER_AggregateItem>(v.items.size());
    *count = static_cast<int32_t>(v.items.size());
    for (size_t i = 0; i < v.items.size(); ++i) {
        const Value::Item& it = v.items[i];
        ER_AggregateItem& e = items[i];
        e.choice = it.choice;
        e.index = static_cast<int32_t>(it.index);
        Design::TypeView elem;
        bool nextDim = false;
        if (t->kind == 32) {
            nextDim = dim + 1 < t->ranges.size();
            elem = nextDim ? type : d_.ResolveType(type.unit, t->element);
        } else if (t->kind == 64) {
            // Finds the record member whose type the item must fit: choice 1 names it by index,
            // choice 0 takes the first member's type, and otherwise the item's position decides.
            // The bound check must come before members[m] is read.
            size_t m = it.choice == 1 ? static_cast<size_t>(it.index) : it.choice == 0 ? 0 : i;
            if (m >= t->members.size())
                throw Error(where->file, it.value->line, fmt::format("type {} has no member {}", t->name, m));
            // References are resolved from the unit the type belongs to, not from where, which is
            // the unit the value is written in. The same number can mean another type there.
            elem = d_.ResolveType(type.unit, t->members[m].second);
        } else {
            throw Error(where->file, v.line,
                        fmt::format("an aggregate of type {}, which is neither an array nor a record", t->name));
        }
        if (!elem.type) throw Error(where->file, it.value->line, "the element's type is unknown");
        // While dimensions remain, the item must be an aggregate again, even if the element type
        // is scalar. The recursive call throws when it is not.
        if (nextDim) {
            e.nested = Items(*it.value, elem, dim + 1, where, &e.nestedCount);
        } else if (Scalar(elem.type->kind)) {
            e.literal = Literal(*it.value, elem, where);
        } else {
            // An element that is itself an array or a record starts over at dimension 0 of its own
            // type.
            e.nested = Items(*it.value, elem, 0, where, &e.nestedCount);
        }
    }
    return items;
}

// Describes a value in one of three shapes: a string has count 0 and items points at its text, a
// scalar has one item with choice -1 and a literal, and an aggregate has the items made by Items.
// All of it goes where to_ points, so it lives as long as that arena.
ER_ValueDesc* Records::Desc(const Value& v, Design::TypeView type, const Unit* where) {
    if (!type.type) throw Error(where->file, v.line, "the value's type is unknown");
    auto* dsc = to_->Make<ER_ValueDesc>();
    dsc->code = -1;
    int32_t kind = type.type->kind;
    if (v.kind == Value::Kind::String) {
        // Elaboration turns the text into enumeration positions.
        bool enumArray = false;
        // A string fits an enumeration type or an array of one dimension whose elements are of an
        // enumeration type. An element type that can't be resolved counts as no match.
        if (kind == 32) {
            Design::TypeView e = d_.ResolveType(type.unit, type.type->element);
            enumArray = e.type && e.type->kind == 4 && type.type->ranges.size() == 1;
        }
        if (kind != 4 && !enumArray)
            throw Error(where->file, v.line, fmt::format("a string is no value of type {}", type.type->name));
        dsc->count = 0;
        dsc->items = to_->Str(v.text);
        return dsc;
    }
    if (Scalar(kind)) {
        auto* item = to_->Make<ER_AggregateItem>();
        item->choice = -1;
        item->literal = Literal(v, type, where);
        dsc->count = 1;
        dsc->items = item;
        return dsc;
    }
    int32_t n = 0;
    dsc->items = Items(v, type, 0, where, &n);
    dsc->count = n;
    return dsc;
}

// Builds the record of one declared type. Names and tables are copied into arena_. Tables that are
// empty stay null with the zero-initialized r, so a reader must test the pointer or the count. The
// references are copied unchecked; MakeUnit checks those of the element and the members before it
// calls this.
ER_Type Records::MakeType(const TypeDecl& t) {
    ER_Type r{};
    r.kind = t.kind;
    r.elementType = t.element;
    r.resolution = t.resolution;
    r.line = static_cast<int32_t>(t.line);
    r.name = arena_.Str(t.name);
    if (!t.ranges.empty()) {
        r.constraintCount = static_cast<int32_t>(t.ranges.size());
        r.constraint = arena_.Make<ER_Range>(t.ranges.size());
        for (size_t i = 0; i < t.ranges.size(); ++i) {
            const RangeDecl& d = t.ranges[i];
            ER_Range& e = r.constraint[i];
            uint32_t dir = static_cast<uint32_t>(d.dir);
            // The flags hold the class of the range and its direction. For an array, direction 1
            // gives 65 and any other 66, with 4 added when it is open, so an open range of
            // direction 1 has 69. The other kinds put the direction in the low bits as it is.
            if (t.kind == 32)
                e.flags = (dir == 1 ? 65u : 66u) | (d.open ? 4u : 0u);
            else if (t.kind == 8)
                e.flags = 0x10 | dir;
            else if (t.kind == 1 || t.kind == 16)
                e.flags = 0x20 | dir;
            else
                e.flags = 0x40 | dir;
            // Writes one bound as a marker and 64 bits, in the same encoding as Literal. An
            // integer bound follows the kind of the type: 0 in a type of kind 8 becomes 'r' with
            // the bits of 0.0, in kind 1 it is 'd' 0, and elsewhere 'i' 0.
            auto bound = [&](const Value& v, uint32_t* marker, int64_t* value) {
                switch (v.kind) {
                case Value::Kind::Real:
                    *marker = 'r';
                    *value = Bits(v.real);
                    break;
                case Value::Kind::Time:
                    *marker = v.unit;
                    *value = Bits(v.real);
                    break;
                case Value::Kind::TimeDirect:
                    *marker = 'd';
                    *value = v.integer;
                    break;
                default:
                    *marker = t.kind == 1 ? 'd' : t.kind == 8 ? 'r' : 'i';
                    *value = t.kind == 8 ? Bits(static_cast<double>(v.integer)) : v.integer;
                }
            };
            bound(d.left, &e.leftMarker, &e.left);
            bound(d.right, &e.rightMarker, &e.right);
            // An open range has no bounds yet, so it is made a null range: with left 0, right
            // becomes -1. This must follow both calls of bound, which would overwrite it.
            if (d.open) e.right = e.left - 1;
        }
    }
    if (!t.members.empty()) {
        r.members = arena_.Make<ER_MemberList>();
        r.members->count = static_cast<int32_t>(t.members.size());
        r.members->entries = arena_.Make<ER_Member>(t.members.size());
        for (size_t i = 0; i < t.members.size(); ++i)
            r.members->entries[i] = {arena_.Str(t.members[i].first), t.members[i].second};
    }
    if (!t.units.empty()) {
        r.units = arena_.Make<ER_UnitList>();
        r.units->count = static_cast<int32_t>(t.units.size());
        r.units->entries = arena_.Make<ER_PhysicalUnit>(t.units.size());
        for (size_t i = 0; i < t.units.size(); ++i)
            r.units->entries[i] = {arena_.Str(t.units[i].first), t.units[i].second};
    }
    if (!t.literals.empty()) {
        r.literals = arena_.Make<ER_LiteralList>();
        r.literals->count = static_cast<int32_t>(t.literals.size());
        r.literals->entries = arena_.Make<ER_EnumLiteral>(t.literals.size());
        bool allChars = true;
        for (size_t i = 0; i < t.literals.size(); ++i) {
            const std::string& l = t.literals[i];
            // A character literal is stored with its quotes, so 'x' has three characters and the
            // middle one counts. The cast to unsigned char keeps codes above 127 from turning
            // negative. Each entry gets either a character or a name, and the other stays empty.
            if (l.size() == 3 && l.front() == '\'') {
                r.literals->entries[i].character = static_cast<unsigned char>(l[1]);
            } else {
                allChars = false;
                r.literals->entries[i].name = arena_.Str(l);
            }
        }
        // Set to 1 when every literal is a character, so a single named one clears it for the
        // type.
        r.literals->flags = allChars ? 1 : 0;
    }
    return r;
}

// Fills the tables of one unit from its scope. A table without entries stays null with count 0.
// Every type reference is resolved once here so that a missing type is reported with the
// declaration's line. The records go in arena_, except a signal table that is to be freed early.
void Records::MakeUnit(DUnit* du) {
    UnitRecords& r = units_[du];
    const Unit* u = du->text;
    const Scope& s = du->S();
    // A netlist's signals are of one or two types: the last answer is kept.
    int32_t lastRef = 0;
    Design::TypeView lastView;
    bool haveLast = false;
    // haveLast is needed since the first reference may be 0, which equals the initial lastRef and
    // would return the empty view.
    auto typeView = [&](int32_t ref) {
        if (!haveLast || ref != lastRef) {
            lastView = d_.ResolveType(u, ref);
            lastRef = ref;
            haveLast = true;
        }
        return lastView;
    };
    if (!s.signals.empty()) {
        r.signalCount = static_cast<int32_t>(s.signals.size());
        // An early table is a separate zeroed array owned by earlySignals_, so ReleaseSignals can
        // free it while arena_ lives on. Its values, aliases and selectors are still in the arena.
        if (SignalsGoEarly(du, s.signals.size())) {
            auto& own = earlySignals_[du];
            own.reset(new ER_Signal[s.signals.size()]());
            r.signals = own.get();
        } else {
            r.signals = arena_.Make<ER_Signal>(s.signals.size());
        }
        for (size_t i = 0; i < s.signals.size(); ++i) {
            const SignalDecl& d = s.signals[i];
            ER_Signal& e = r.signals[i];
            // A port's default serves only when it has no actual.
            e.flags = d.mode | (d.port ? ELB_SIG_KEEP_ACTUAL : 0u);
            e.type = d.type;
            e.line = static_cast<int32_t>(d.line);
            // Must come before Desc, which would report an unknown type without the signal's name.
            if (!typeView(d.type).type)
                throw Error(u->file, d.line, fmt::format("the type of '{}' is not in its package", d.name.view()));
            if (const Value* init = d.Init()) e.value = Desc(*init, typeView(d.type), u);
            if (const SignalRef* alias = d.Alias()) {
                e.alias = arena_.Make<ER_Alias>();
                e.alias->reference = alias->signal;
                e.alias->selector = Selector(alias->path);
            }
            if (const ImplicitDecl* implicit = d.Implicit()) {
                e.implicit = arena_.Make<ER_Implicit>();
                e.implicit->kind = implicit->kind;
                e.implicit->prefix = implicit->prefix.signal;
                e.implicit->selector = Selector(implicit->prefix.path);
                if (implicit->time) {
                    // Literal looks at nothing but the kind for a time, so a type with just kind 1
                    // will do. It is static because one serves for all units.
                    static const TypeDecl timeType = [] {
                        TypeDecl t;
                        t.kind = 1;
                        return t;
                    }();
                    e.implicit->time = Literal(*implicit->time, Design::TypeView{u, &timeType}, u);
                }
            }
        }
    }
    if (!s.vars.empty()) {
        r.varCount = static_cast<int32_t>(s.vars.size());
        r.vars = arena_.Make<ER_Variable>(s.vars.size());
        for (size_t i = 0; i < s.vars.size(); ++i) {
            const VarDecl& d = s.vars[i];
            ER_Variable& e = r.vars[i];
            // Generics are 2, constants 1, and any other object of this table 0.
            e.flags = d.token == ELB_TOKEN_GENERIC ? 2 : d.token == ELB_TOKEN_CONSTANT ? 1 : 0;
            e.type = d.type;
            if (!typeView(d.type).type)
                throw Error(u->file, d.line, fmt::format("the type of '{}' is not in its package", d.name));
            if (d.init) e.value = Desc(*d.init, typeView(d.type), u);
            if (d.alias >= 0) {
                e.alias = arena_.Make<ER_Alias>();
                e.alias->reference = d.alias;
                e.alias->selector = Selector(d.aliasPath);
            }
        }
    }
    if (!s.files.empty()) {
        r.fileCount = static_cast<int32_t>(s.files.size());
        r.files = arena_.Make<ER_File>(s.files.size());
        for (size_t i = 0; i < s.files.size(); ++i) {
            const FileDecl& d = s.files[i];
            ER_File& e = r.files[i];
            e.type = d.type;
            if (!typeView(d.type).type)
                throw Error(u->file, d.line, fmt::format("the type of '{}' is not in its package", d.name));
            e.openKind = d.openKind;
            // A negative openKind means the file is not opened by its declaration, and then the
            // name is null and not an empty string.
            e.openName = d.openKind >= 0 ? arena_.Str(d.openName) : nullptr;
        }
    }
    if (!s.types.empty()) {
        r.typeCount = static_cast<int32_t>(s.types.size());
        r.types = arena_.Make<ER_Type>(s.types.size());
        for (size_t i = 0; i < s.types.size(); ++i) {
            const TypeDecl& t = s.types[i];
            // An element reference of -1 means the type has no element. Members have no such
            // value: each of theirs must resolve.
            for (int32_t ref : {t.element}) {
                if (ref != -1 && !typeView(ref).type)
                    throw Error(u->file, t.line, fmt::format("the element type of '{}' is not in its package", t.name));
            }
            for (auto& m : t.members)
                if (!typeView(m.second).type)
                    throw Error(u->file, t.line, fmt::format("the type of member '{}' is not in its package", m.first));
            r.types[i] = MakeType(t);
        }
    }
    if (!s.processes.empty()) {
        r.processCount = static_cast<int32_t>(s.processes.size());
        r.processes = arena_.Make<ER_Process>(s.processes.size());
        for (size_t i = 0; i < s.processes.size(); ++i) {
            const ProcessDecl& p = s.processes[i];
            ER_Process& e = r.processes[i];
            e.flags = p.flags;
            e.codeIndex = p.code;
            // The three lists have the same form: one entry per signal reference, with a null
            // selector where the whole signal is meant. refs may be empty, and the count is then
            // 0.
            auto list = [&](const std::vector<SignalRef>& refs, ER_Process::List& l) {
                l.count = static_cast<int32_t>(refs.size());
                l.entries = arena_.Make<ER_Process::List::Entry>(refs.size());
                for (size_t k = 0; k < refs.size(); ++k) {
                    l.entries[k].reference = refs[k].signal;
                    l.entries[k].selector = Selector(refs[k].path);
                }
            };
            list(p.assigned, e.assigned);
            list(p.waits, e.waits);
            list(p.reads, e.reads);
        }
    }
    if (!s.subprograms.empty()) {
        r.subprogramCount = static_cast<int32_t>(s.subprograms.size());
        r.subprograms = arena_.Make<ER_Subprogram>(s.subprograms.size());
        for (size_t i = 0; i < s.subprograms.size(); ++i) {
            const SubprogramDecl& p = s.subprograms[i];
            ER_Subprogram& e = r.subprograms[i];
            // A built-in of a unit without code has its body in the kernel.
            e.bodyIndex = p.body >= 0 ? p.body : (p.builtin && !u->model ? 0 : -1);
            // A built-in is marked by the high bit 0x10000000 with its number below: number 5
            // gives 0x10000005. 0 means the subprogram is not a built-in.
            e.nameRef = p.builtin ? 0x10000000u | p.builtin : 0;
        }
    }
    if (!s.links.empty()) {
        r.linkCount = static_cast<int32_t>(s.links.size());
        r.links = arena_.Make<ER_ObjectLink>(s.links.size());
        for (size_t i = 0; i < s.links.size(); ++i) r.links[i] = {s.links[i].kind, s.links[i].index};
    }
    // Units with one owner share its external types and model. The owner makes them; the others
    // copy the pointers further down.
    if (du->owner == du) {
        if (!u->externals.empty()) {
            r.extTypeCount = static_cast<int32_t>(u->externals.size());
            r.extTypes = arena_.Make<ER_ExtObject>(u->externals.size());
            for (size_t i = 0; i < u->externals.size(); ++i) {
                // An external type is found in its package by its index there, and its global
                // number is the package's typeBase plus that index: base 100 and index 3 give 103.
                // A missing package or type must stop here, before p is used.
                auto [p, local] = d_.ExternalType(*u, static_cast<uint32_t>(i));
                const TypeDecl& e = u->externals[i];
                if (!p || local < 0)
                    throw Error(u->file, e.line,
                                fmt::format("package {}.{} has no type '{}'", e.extLibrary, e.extPackage, e.extName));
                r.extTypes[i].global = p->typeBase + local;
            }
        }
        if (u->model) {
            auto* m = arena_.Make<ER_ModelTable>();
            m->unit = du->number;
            m->key = arena_.Str(u->model->key);
            m->name = arena_.Str(u->model->name);
            m->second = arena_.Str(u->secondary);
            m->blockCount = u->model->blocks;
            m->macroCount = 0xFFFFFFFFu;
            // At least one entry is made, so both pointers are valid for a model with 0 blocks.
            m->blockSizes = arena_.Make<uint32_t>(static_cast<size_t>(std::max(1, u->model->blocks)));
            m->blockStarts = arena_.Make<uint32_t>(static_cast<size_t>(std::max(1, u->model->blocks)));
            r.model = m;
        }
    } else {
        // at() throws if the owner has not been made yet, which is why owners must come first in
        // d_.units. Just the pointers are shared; the arena owns the tables.
        UnitRecords& o = units_.at(du->owner);
        r.extTypes = o.extTypes;
        r.extTypeCount = o.extTypeCount;
        r.model = o.model;
    }
}

// Gives the position of a port among the ports of the child, skipping other signals: for port a,
// signal x, port b the numbers are 0 and 1. Returns -1 for an unknown or empty name. The key must
// already be in the form NameKey gives.
int32_t Records::PortNumber(const Unit* child, const std::string& key) {
    auto& m = ports_[child];
    // The map is filled at the first question about a child. The entry for "" keeps it from being
    // empty, so a child without ports isn't searched again each time, and key.empty() below keeps
    // that entry from being an answer.
    if (m.empty()) {
        int32_t n = 0;
        for (const SignalDecl& s : child->scopes[0].signals)
            if (s.port) m.emplace(NameKey(s.name), n++);
        m.emplace("", -1);  // marks the map as made
    }
    auto it = m.find(key);
    return it == m.end() || key.empty() ? -1 : it->second;
}

// Unlike PortNumber, this gives the index in the whole table of variables, not a count of
// generics: with a constant before it, the first generic has index 1. MakeStatements uses the
// result directly as an index into vars.
int32_t Records::GenericIndex(const Unit* child, const std::string& key) {
    auto& m = generics_[child];
    if (m.empty()) {
        const auto& vars = child->scopes[0].vars;
        for (size_t i = 0; i < vars.size(); ++i)
            if (vars[i].token == ELB_TOKEN_GENERIC) m.emplace(NameKey(vars[i].name), static_cast<int32_t>(i));
        m.emplace("", -1);
    }
    auto it = m.find(key);
    return it == m.end() || key.empty() ? -1 : it->second;
}

// Elaboration is done with a statement's records. When the last statement of its window is
// released, the window's arena goes, and the table pages of finished windows follow in batches. A
// file without windows, a scope other than 0 or a negative number is ignored. No pointer into the
// statement's records may be used after this.
void Records::Release(const Unit* t, int32_t scope, int32_t stmt) {
    auto it = windowed_.find(t);
    if (it == windowed_.end() || scope != 0 || stmt < 0) return;
    Windowed& w = it->second;
    const size_t i = static_cast<size_t>(stmt);
    // A repeated release must not count twice: left would reach 0 too soon and free records that
    // other statements of the window still need.
    if (i >= w.released.size() || w.released[i]) return;
    w.released[i] = 1;
    const size_t k = i / kWindowStatements;
    Window& win = w.windows[k];
    // left was counted up by MakeStatements, once per statement, so a short last window ends at 0
    // as well.
    if (--win.left) return;
    win.arena.reset();
    // The statements' entries pointed into the window's arena: they read
    // count 0 now.  The pages they fill go back with those of the windows
    // released before them, a batch at a time.
    auto& st = stmts_.at(t)[0];
    // The last window may be shorter than the others, so the count is limited to the statements
    // left in the table.
    const size_t first = k * kWindowStatements, count = std::min(kWindowStatements, st.gen.size() - first);
    std::memset(static_cast<void*>(st.gen.data() + first), 0, count * sizeof(ER_GenAssocTable));
    std::memset(static_cast<void*>(st.port.data() + first), 0, count * sizeof(ER_PortAssocTable));
    while (w.done < w.windows.size() && !w.windows[w.done].left) ++w.done;
    static_assert(kGiveBackWindows * kWindowStatements * sizeof(ER_PortAssocTable) > 33 * 4096 &&
                      kGiveBackWindows * kWindowStatements * sizeof(ER_GenAssocTable) > 33 * 4096,
                  "a batch of each table is flushed whole when given back");
    // done counts the finished windows from the start without a gap. If windows 0 and 2 are
    // finished it is 1, and when 1 follows it jumps to 3. Pages go back once a full batch has
    // gathered, or with what remains when the last window is finished, so that no range is cleared
    // while an earlier or later statement still needs it.
    if (w.done - w.givenBack >= kGiveBackWindows || (w.done == w.windows.size() && w.done > w.givenBack)) {
        st.gen.Clear(w.givenBack * kWindowStatements, (w.done - w.givenBack) * kWindowStatements);
        st.port.Clear(w.givenBack * kWindowStatements, (w.done - w.givenBack) * kWindowStatements);
        // Marks where the next batch begins, so no range is cleared twice.
        w.givenBack = w.done;
    }
}

bool Records::SignalsGoEarly(const DUnit* u, size_t count) const {
    // A design file with one instance, in a design elaborated once without
    // for-generate statements (whose copies make the instances below them
    // again), has its signals laid out once.  Only a table of some size is
    // worth a block of its own: a netlist's, whose records would otherwise
    // stay for the whole walk through its cells.
    constexpr size_t kEarlyBytes = size_t(256) << 10;
    // The size is tested in bytes of the signal table alone, without the values and aliases it
    // points to. MakeUnit asks once per unit; after that, being in earlySignals_ is what counts.
    return d_.Once() && !d_.forGenerate && u->instances == 1 && count * sizeof(ER_Signal) >= kEarlyBytes;
}

// Frees the signal table of a unit if it had one of its own, and returns whether it did. A second
// call finds no entry and returns false.
bool Records::ReleaseSignals(const DUnit* u) {
    auto own = earlySignals_.find(u);
    if (own == earlySignals_.end()) return false;
    earlySignals_.erase(own);
    UnitRecords& r = units_.at(u);
    // The array is gone, so the unit's records must stop pointing at it; a later reader finds a
    // count of 0.
    r.signals = nullptr;
    r.signalCount = 0;
    return true;
}

// Returns 0 for no windows, 1 for windows with pages of their own and 2 for windows on the shared
// pages.
int Records::WindowMode(const DUnit* file) const {
    // A file with one instance and no blocks, in a design without
    // for-generate statements (whose copies make instances of the files
    // below them again), has its statements' records read by that instance
    // alone, each once: for a design elaborated once they go in windows as
    // elaboration releases them.
    const Unit* t = file->text;
    if (!d_.Once() || d_.forGenerate || file->instances != 1 || t->scopes.size() != 1 ||
        t->scopes[0].instantiations.empty())
        return 0;
    // The windows of a netlist, whose statements elaboration is done with in
    // the order written, share pages with those of the other netlists;
    // those of a file with instances of files that have instances of their
    // own, done with only after the whole of each, have pages of their own
    // (they would keep a shared segment to their end).
    const std::vector<DUnit*>& targets = (*d_.Targets(t))[0];
    const Unit* last = nullptr;
    for (size_t i = 0; i < t->scopes[0].instantiations.size(); ++i) {
        const Unit* c = targets[i]->text;
        // Skips runs of the same child, which are common in a netlist. It saves time and does not
        // change the answer.
        if (c == last) continue;
        last = c;
        for (const Scope& sc : c->scopes)
            if (!sc.instantiations.empty()) return 1;
    }
    return 2;
}

// Makes the port and generic associations of every statement of a file. windows is the result of
// WindowMode: with 0 all records go in arena_, otherwise to_ is switched to the arena of the
// statement's window. The scratch buffers and per-child tables last for the whole call, so a name
// is looked up once per child and not once per association.
void Records::MakeStatements(DUnit* file, int windows) {
    const Unit* t = file->text;
    auto& all = stmts_[t];
    all.resize(t->scopes.size());
    Windowed* windowed = nullptr;
    if (windows) {
        windowed = &windowed_[t];
        const size_t n = t->scopes[0].instantiations.size();
        // Rounds up, so that one statement more than a full window opens another: 2 *
        // kWindowStatements + 1 statements make 3 windows.
        windowed->windows.resize((n + kWindowStatements - 1) / kWindowStatements);
        windowed->released.assign(n, 0);
    }
    // Buffers reused by every statement: a netlist has many.
    std::vector<ER_GenAssociation> gens;
    std::vector<int> whole, parts;
    std::string key;
    // Of each child cell: its ports, and the port number of each formal
    // name of the unit's strings (-2: not looked up yet).
    struct ChildPorts {
        std::vector<const SignalDecl*> decls;
        std::vector<int32_t> numbers;
    };
    std::unordered_map<const Unit*, ChildPorts> children;
    const Unit* lastChild = nullptr;
    ChildPorts* child = nullptr;
    // The arena's copy of each element path of the unit's strings, by its
    // number there (null: not made yet).
    std::vector<char*> paths;
    // The same as Selector, but by path number instead of text, where 0 means no path. The text is
    // shared and lives in arena_; the list is made anew in to_ for each use, so it goes with its
    // window.
    auto selector = [&](uint32_t path) -> ER_SelectorList* {
        if (!path) return nullptr;
        if (path >= paths.size()) paths.resize(path + 1, nullptr);
        if (!paths[path]) paths[path] = PathText(t->Str(path));
        auto* l = to_->Make<ER_SelectorList>();
        l->count = 1;
        l->items = to_->Make<ER_Selector>();
        l->items->token = ELB_TOKEN_ELEMENT;
        l->items->path = paths[path];
        return l;
    };
    // The statements' target files, looked up once for the unit.
    const Design::TargetTable* targets = d_.Targets(t);
    for (size_t s = 0; s < t->scopes.size(); ++s) {
        const Scope& sc = t->scopes[s];
        all[s].gen.Resize(sc.instantiations.size());
        all[s].port.Resize(sc.instantiations.size());
        // Each statement's entries are written below: a netlist's tables
        // take their pages at once.
        if (sc.instantiations.size() * sizeof(ER_PortAssocTable) >= kChunk) {
            plat::PopulateWritten(all[s].gen.data(), sc.instantiations.size() * sizeof(ER_GenAssocTable));
            plat::PopulateWritten(all[s].port.data(), sc.instantiations.size() * sizeof(ER_PortAssocTable));
        }
        for (size_t i = 0; i < sc.instantiations.size(); ++i) {
            const Instantiation& in = sc.instantiations[i];
            ER_GenAssocTable& gt = all[s].gen[i];
            ER_PortAssocTable& pt = all[s].port[i];
            // The window's arena is made at its first statement. left counts the statements that
            // Release must see before the arena may go, and to_ makes Selector, Literal and Desc
            // write in this window from here on.
            if (windowed) {
                Window& win = windowed->windows[i / kWindowStatements];
                if (!win.arena)
                    win.arena = windows == 2 ? std::make_unique<Arena>(&windowPages_) : std::make_unique<Arena>(true);
                if (windows == 2) windowPages_.Begin();
                ++win.left;
                to_ = win.arena.get();
            }
            DUnit* target = (*targets)[s][i];
            const Unit* c = target->text;
            // Ports: one entry per association, those of one formal together,
            // written where they stay (a fault ends the read).
            const std::span<const PortMap> maps = t->Ports(in);
            ER_PortAssociation* const ports = to_->Room<ER_PortAssociation>(maps.size());
            if (c != lastChild) {
                auto [it, fresh] = children.try_emplace(c);
                // Pointers to the elements of an unordered_map stay valid when it grows, so child
                // can be kept across later insertions.
                child = &it->second;
                if (fresh)
                    for (const SignalDecl& sd : c->scopes[0].signals)
                        if (sd.port) child->decls.push_back(&sd);
                lastChild = c;
            }
            // Holds the ports in the order PortNumber counts them, so a port number is also the
            // index here.
            const std::vector<const SignalDecl*>& portDecls = child->decls;
            // Which ports are associated as a whole and which by element:
            // bits for a cell of up to 64 ports, else counts.
            const bool fewPorts = portDecls.size() <= 64;
            // Both are reset for every statement, like the counts below: an association is a
            // duplicate within one statement only.
            uint64_t wholeBits = 0, partBits = 0;
            if (!fewPorts) {
                whole.assign(portDecls.size(), 0);
                parts.assign(portDecls.size(), 0);
            }
            // The port number of each formal name of the unit's strings, by
            // child: a netlist names the same few ports of each cell.
            std::vector<int32_t>& numbers = child->numbers;
            for (size_t k = 0; k < maps.size(); ++k) {
                const PortMap& pm = maps[k];
                // -2 means not looked up and -1 looked up and not found. The vector must be
                // resized before the reference n is taken, since growing would leave it dangling.
                if (pm.formal >= numbers.size()) numbers.resize(pm.formal + 1, -2);
                int32_t& n = numbers[pm.formal];
                if (n == -2) {
                    const std::string& formal = t->Str(pm.formal);
                    key.clear();
                    // An extended identifier, written with a leading backslash, keeps its case;
                    // any other name is compared in lower case.
                    if (!formal.empty() && formal.front() == '\\')
                        key = formal;
                    else
                        for (char ch : formal) key += plat::ToLowerAscii(ch);
                    n = PortNumber(c, key);
                }
                if (n < 0)
                    throw Error(t->file, pm.line,
                                fmt::format("{}.{} has no port '{}'", c->library, c->name, t->Str(pm.formal)));
                bool twice;
                if (fewPorts) {
                    // Port 3 has bit 8. The limit of 64 ports keeps the shift below the width of
                    // the type.
                    const uint64_t bit = uint64_t{1} << n;
                    // A port may be associated once as a whole, or any number of times by element,
                    // but not both. An earlier whole association rules out everything after it,
                    // and an earlier element rules out a whole one.
                    twice = (wholeBits & bit) || (!pm.formalPath && (partBits & bit));
                    (pm.formalPath ? partBits : wholeBits) |= bit;
                } else {
                    (pm.formalPath ? parts : whole)[static_cast<size_t>(n)]++;
                    // The same rule by counts, which already include this association: two whole
                    // ones, or a whole one together with an element.
                    twice = whole[static_cast<size_t>(n)] > 1 ||
                            (whole[static_cast<size_t>(n)] && parts[static_cast<size_t>(n)]);
                }
                if (twice) throw Error(t->file, pm.line, fmt::format("port '{}' is associated twice", t->Str(pm.formal)));
                // The space from Room holds no objects yet, so each entry is constructed here. The
                // fields that the two branches below leave alone keep their initial values.
                ER_PortAssociation& a = *new (ports + k) ER_PortAssociation{};
                a.formal = n;
                a.formalSelect = pm.formalPath ? selector(pm.formalPath) : nullptr;
                a.formalConversion = pm.formalConversion;
                a.actualConversion = pm.actualConversion;
                if (pm.value) {
                    // -1 says there is no actual signal and that the expression holds the value.
                    // Its type is resolved from the child, where the port is declared, while
                    // errors in it belong to this file.
                    a.actual = -1;
                    a.expression = Desc(*pm.value, d_.ResolveType(c, portDecls[static_cast<size_t>(n)]->type), t);
                } else {
                    a.actual = pm.actual;
                    a.actualSelect = pm.actualPath ? selector(pm.actualPath) : nullptr;
                }
            }
            // By formal, those of one formal in the order written (a cell
            // has a few ports: an insertion sort, which needs no buffer).
            if (maps.size() > 16)
                std::stable_sort(ports, ports + maps.size(),
                                 [](const ER_PortAssociation& x, const ER_PortAssociation& y) { return x.formal < y.formal; });
            else
                for (size_t k = 1; k < maps.size(); ++k) {
                if (ports[k - 1].formal <= ports[k].formal) continue;  // mostly written in order
                // For formals 0, 2, 1 the last entry is lifted out, 2 moves up and 1 takes its
                // place. The strict comparison stops at an equal formal, which keeps the order
                // written.
                const ER_PortAssociation a = ports[k];
                size_t j = k;
                for (; j > 0 && ports[j - 1].formal > a.formal; --j) ports[j] = ports[j - 1];
                ports[j] = a;
            }
            pt.count = static_cast<int32_t>(maps.size());
            pt.entries = ports;
            gens.clear();
            for (const GenericMap& gm : t->Generics(in)) {
                // g is an index into the child's vars, which is how its type is found further
                // down.
                int32_t g = GenericIndex(c, NameKey(gm.formal));
                if (g < 0)
                    throw Error(t->file, gm.line,
                                fmt::format("{}.{} has no generic '{}'", c->library, c->name, gm.formal));
                // The same rule as for ports: a whole association excludes every other one of its
                // generic, while elements may repeat. A null select marks a whole one.
                for (const ER_GenAssociation& o : gens)
                    if (o.formal == g && (gm.formalPath.empty() || !o.select))
                        throw Error(t->file, gm.line, fmt::format("generic '{}' is associated twice", gm.formal));
                ER_GenAssociation a{};
                a.formal = g;
                a.select = Selector(gm.formalPath);
                Design::TypeView type = d_.ResolveType(c, c->scopes[0].vars[static_cast<size_t>(g)].type);
                if (!gm.formalPath.empty()) {
                    // An element takes a value of the element type; a slice
                    // ("t_..", "d_..") one of the array's.
                    if (!type.type || type.type->kind != 32)
                        throw Error(t->file, gm.line, fmt::format("generic '{}' has no elements", gm.formal));
                    // A slice is told by an underscore as the second character of its path. It
                    // keeps the array type; for an element the type is resolved from the unit of
                    // the array type, which may not be the child.
                    const bool slice = gm.formalPath.size() > 1 && gm.formalPath[1] == '_';
                    if (!slice) type = d_.ResolveType(type.unit, type.type->element);
                }
                a.actual = Desc(*gm.value, type, t);
                gens.push_back(a);
            }
            // The elements of one generic follow its first association, in the
            // order written; the generics keep theirs.
            for (size_t k = 1; k < gens.size(); ++k) {
                // Looks back for the nearest earlier association of the same generic. For formals
                // 5, 7, 5 and k = 2 it stops at first = 1, and the rotation gives 5, 5, 7. first
                // == 0 means there is none before, and first == k that it is already next to it.
                size_t first = k;
                while (first > 0 && gens[first - 1].formal != gens[k].formal) --first;
                if (first == 0 || first == k) continue;
                std::rotate(gens.begin() + static_cast<std::ptrdiff_t>(first),
                            gens.begin() + static_cast<std::ptrdiff_t>(k),
                            gens.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            }
            gt.count = static_cast<int32_t>(gens.size());
            // gens is reused by the next statement, so its entries are copied to the arena. Their
            // values and selectors are already there.
            gt.entries = to_->Make<ER_GenAssociation>(gens.size());
            std::copy(gens.begin(), gens.end(), gt.entries);
        }
    }
    // Later records must not land in the last window's arena, which Release may free.
    to_ = &arena_;
}

}  // namespace elbfetch
