// From the tree of one unit's text to its declarations.  Two passes: the
// first collects every declaration of the unit and its blocks (so that a
// record may name a type declared after it, as the Verilog writer's
// external bit type is), the second resolves the references.
#include "unit.h"

#include <fmt/format.h>
#include <platform/files.h>
#include <platform/heap.h>
#include <platform/text.h>
#include <platform/timeunits.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

namespace elbfetch {

namespace {

// The two halves of a 128-bit product folded into one word: the high half,
// which every bit of both factors reaches, stirs the low one.
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

}  // namespace

// A hash of a name, sixteen bytes at a time: a netlist's unit has hundreds
// of thousands of names to look up.  A step multiplies its two words, the
// second with the state folded in, into one 128-bit product.  Neither factor
// is 0 for a name of up to sixteen bytes: the constant the first word is
// mixed with, and the starting state of each length up to sixteen, hold a
// control character's byte, which no name holds.  Never 0 (the tables' mark
// of an empty slot).
uint64_t NameHash(std::string_view k) {
    constexpr uint64_t kFirst = 0xA0761D6478BD642Full, kSecond = 0xE7037ED1A0B428DBull;
    uint64_t h = kSecond ^ (k.size() * 0xFF51AFD7ED558CCDull);
    const char* p = k.data();
    size_t n = k.size();
    uint64_t a, b;
    if (n > 16) {
        for (; n > 16; p += 16, n -= 16) h = FoldedProduct(Word(p) ^ kFirst, Word(p + 8) ^ h);
        // The last sixteen bytes, overlapping what was hashed.
        a = Word(p + n - 16);
        b = Word(p + n - 8);
    } else if (n >= 8) {
        // Two loads that overlap each other in a shorter name.
        a = Word(p);
        b = Word(p + n - 8);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = uint64_t{x} << 32 | y;
        b = 0;
    } else if (n) {
        a = uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8 |
            static_cast<unsigned char>(p[n - 1]);
        b = 0;
    } else {
        a = b = 0;
    }
    h = FoldedProduct(a ^ kFirst, b ^ h);
    return h ? h : 1;
}

char* NamePool::NewRoom(size_t need) {
    if (need > kBlock / 4) {
        // A long name gets a block of its own; the block being filled stays
        // the one to fill.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        return blocks_.back().get();
    }
    // A unit with few signals (a cell) takes a small block; the blocks grow
    // with the unit up to their full size.
    const size_t size = std::min(kBlock, std::max<size_t>(256, held_));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    held_ += size;
    free_ = blocks_.back().get() + need;
    left_ = size - need;
    return blocks_.back().get();
}

const char* NamePool::Add(std::initializer_list<std::string_view> parts) {
    size_t need = 1;
    for (std::string_view s : parts) need += s.size();
    char* at = Room(need);
    char* to = at;
    for (std::string_view s : parts) {
        if (s.empty()) continue;  // an empty view may hold no address
        std::memcpy(to, s.data(), s.size());
        to += s.size();
    }
    *to = '\0';
    return at;
}

Strings::Strings() { list_.emplace_back(); }

uint32_t Strings::Add(std::string_view s) {
    if (s.empty()) return 0;
    if (count_ * 2 >= slots_.size()) Grow();
    const uint64_t h = NameHash(s);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& sl = slots_[i];
        if (!sl.id) {
            const std::string& kept = list_.emplace_back(s);
            sl = {h, kept.data(), static_cast<uint32_t>(kept.size()), count_};
            return count_++;
        }
        if (sl.hash == h && sl.len == s.size() && plat::SameBytes(sl.text, s.data(), s.size())) return sl.id;
    }
}

void Strings::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{0, nullptr, 0, 0});
    const size_t mask = slots_.size() - 1;
    for (const Slot& sl : old) {
        if (!sl.id) continue;
        size_t i = sl.hash & mask;
        while (slots_[i].id) i = (i + 1) & mask;
        slots_[i] = sl;
    }
}

std::string NameKey(std::string_view display) {
    if (!display.empty() && display.front() == '\\') return std::string(display);
    return plat::ToLowerAscii(display);
}

int64_t LiteralPosition(const TypeDecl& t, const Value& v) {
    if (v.kind == Value::Kind::Char) {
        std::string want = "'" + v.text + "'";
        for (size_t i = 0; i < t.literals.size(); ++i)
            if (t.literals[i] == want) return static_cast<int64_t>(i);
    } else if (v.kind == Value::Kind::Ident) {
        std::string want = NameKey(v.text);
        for (size_t i = 0; i < t.literals.size(); ++i)
            if (t.literals[i].front() != '\'' && NameKey(t.literals[i]) == want) return static_cast<int64_t>(i);
    }
    return -1;
}

std::string ExtendedDisplay(std::string_view content) {
    std::string s = "\\";
    for (char c : content) {
        s += c;
        if (c == '\\') s += c;
    }
    s += '\\';
    return s;
}

void Scope::KeepSignalPlaces() {
    if (signals.empty()) return;
    const size_t n = signals.size();
    std::vector<const char*> groups;
    std::vector<uint32_t> groupsApart;
    std::vector<const char*> namesApart;
    std::vector<SignalPlaceRun> runs;
    groups.reserve((n + kSignalNameGroup - 1) / kSignalNameGroup);
    for (size_t g = 0; g < n; g += kSignalNameGroup) {
        const size_t end = std::min(n, g + kSignalNameGroup);
        bool together = true;
        for (size_t k = g + 1; k < end && together; ++k) {
            const char* before = signals[k - 1].name.c_str();
            together = signals[k].name.c_str() == before + std::strlen(before) + 1;
        }
        if (together) {
            groups.push_back(signals[g].name.c_str());
            continue;
        }
        groups.push_back(nullptr);
        groupsApart.push_back(static_cast<uint32_t>(g / kSignalNameGroup));
        for (size_t k = g; k < end; ++k) namesApart.push_back(signals[k].name.c_str());
    }
    for (size_t k = 0; k < n; ++k) {
        const SignalDecl& d = signals[k];
        if (runs.empty() || runs.back().line != d.line || runs.back().fileNo != d.fileNo)
            runs.push_back({static_cast<uint32_t>(k), d.line, d.fileNo});
    }
    runs.shrink_to_fit();
    std::vector<SignalDecl>().swap(signals);
    signalNameGroups = std::move(groups);
    signalGroupsApart = std::move(groupsApart);
    signalNamesApart = std::move(namesApart);
    signalNameCount = static_cast<uint32_t>(n);
    signalPlaceRuns = std::move(runs);
}

const char* Scope::KeptSignalName(size_t k) const {
    const size_t g = k / kSignalNameGroup;
    const char* name = signalNameGroups[g];
    if (!name) {
        // Kept apart: the groups before it kept apart hold a full group each.
        const size_t rank = static_cast<size_t>(
            std::lower_bound(signalGroupsApart.begin(), signalGroupsApart.end(), static_cast<uint32_t>(g)) -
            signalGroupsApart.begin());
        return signalNamesApart[rank * kSignalNameGroup + k % kSignalNameGroup];
    }
    for (size_t i = k % kSignalNameGroup; i > 0; --i) name += std::strlen(name) + 1;
    return name;
}

void Scope::SignalNames(size_t first, size_t count, std::vector<const char*>& names) const {
    if (!signals.empty()) {
        for (size_t k = first; k < first + count; ++k) names.push_back(signals[k].name.c_str());
        return;
    }
    // One group after another: a name of a group kept together follows the
    // one before it.
    const char* name = nullptr;
    for (size_t k = first; k < first + count; ++k) {
        if (name && k % kSignalNameGroup != 0 && signalNameGroups[k / kSignalNameGroup])
            name += std::strlen(name) + 1;
        else
            name = KeptSignalName(k);
        names.push_back(name);
    }
}

const Scope::SignalPlaceRun& Scope::PlaceRunOf(size_t k) const {
    // The last run that begins at or before k (the first begins at 0).
    auto run = std::upper_bound(signalPlaceRuns.begin(), signalPlaceRuns.end(), k,
                                [](size_t at, const SignalPlaceRun& r) { return at < r.first; });
    return *std::prev(run);
}

size_t Unit::SignalCount() const {
    size_t n = 0;
    for (const Scope& s : scopes) n += s.SignalTotal();
    return n;
}
size_t Unit::VarCount() const {
    size_t n = 0;
    for (const Scope& s : scopes) n += s.vars.size();
    return n;
}
size_t Unit::ProcessCount() const {
    size_t n = 0;
    for (const Scope& s : scopes) n += s.processes.size();
    return n;
}

std::pair<int32_t, int32_t> Unit::SignalAt(int32_t compiled) const {
    for (size_t i = scopes.size(); i-- > 0;) {
        const Scope& s = scopes[i];
        if (compiled >= s.signalBase && compiled < s.signalBase + static_cast<int32_t>(s.SignalTotal()))
            return {static_cast<int32_t>(i), compiled - s.signalBase};
    }
    return {-1, -1};
}

const TypeDecl* Unit::TypeAt(int32_t ref) const {
    if (ref < 0) {
        uint32_t e = static_cast<uint32_t>(ref) & ~ELB_EXTERNAL_REF;
        return e < externals.size() ? &externals[e] : nullptr;
    }
    for (size_t i = scopes.size(); i-- > 0;) {
        const Scope& s = scopes[i];
        if (ref >= s.typeBase && ref < s.typeBase + static_cast<int32_t>(s.types.size()))
            return &s.types[static_cast<size_t>(ref - s.typeBase)];
    }
    return nullptr;
}

namespace {

// The ELB code of a time unit's name (240 fs ... 247 hr), any letter case.
int TimeUnitCode(std::string_view u) {
    const int unit = plat::TimeUnitFromName(u);
    return unit >= 0 ? static_cast<int>(plat::kElbTimeCodeFs) + unit : -1;
}

// Names of a scope: open addressing over a flat array of sixteen-byte slots
// (the key's place, a tag of its hash and length, its value) and a flat text
// of keys, so that looking up one of a netlist's many names costs one or two
// cache lines rather than a chain of nodes, and a netlist's large maps are
// written in as few fresh pages as their slots need.
class NameMap {
public:
    void reserve(size_t n) {
        if (n * 2 > size_) Rehash(n * 2);
    }
    size_t count(std::string_view key) const { return Find(key) >= 0 ? 1 : 0; }
    struct Inserted {
        bool second;
    };
    Inserted emplace(std::string_view key, int32_t value) { return emplace(key, value, Hash(key)); }
    // With the key's hash (NameHash) already made.  A key that `stays`
    // (a span of the unit's text, or a name the unit keeps, which outlive
    // the map) is not copied.
    Inserted emplace(std::string_view key, int32_t value, uint64_t h, bool stays = false) {
        if ((count_ + 1) * 2 > size_) Rehash(std::max<size_t>(16, size_ * 2));
        const size_t mask = size_ - 1;
        const uint32_t tag = Tag(h, key.size());
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& sl = slots_[i];
            if (!sl.tag) {
                sl = {Place(key, stays), tag, value};
                ++count_;
                return {true};
            }
            if (sl.tag == tag && Same(sl, key)) return {false};
        }
    }
    // Asks for the slot where the search for a key of hash `h` starts,
    // ahead of the search: a large map's slot is seldom in the cache.  (In
    // line: a call that only asks for memory may be taken for one without
    // an effect and dropped.)
    [[gnu::always_inline]] void Prefetch(uint64_t h) const {
        if (size_) __builtin_prefetch(&slots_[h & (size_ - 1)]);
    }
    // The value of `key`, or -1.
    int32_t Find(std::string_view key) const { return Find(key, Hash(key)); }
    int32_t Find(std::string_view key, uint64_t h) const { return size_ ? Probe(key, h) : -1; }

private:
    // Find's search, in a map with slots.
    int32_t Probe(std::string_view key, uint64_t h) const {
        const size_t mask = size_ - 1;
        const uint32_t tag = Tag(h, key.size());
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& sl = slots_[i];
            const uint32_t t = sl.tag;
            if (t == tag) {
                if (Same(sl, key)) [[likely]]
                    return sl.value;
            } else if (!t) {
                return -1;
            }
        }
    }
    // A key of kLong bytes or more is kept in the map's blocks after its
    // length (eight bytes), and its tag holds kLong in place of the length.
    static constexpr size_t kLong = 0xFFFF;
    struct Slot {
        const char* text;  // the key's, kept in a block of the map or in the unit's text
        uint32_t tag;      // kTaken, fifteen bits of the hash, the key's length (up to kLong); 0: empty
        int32_t value;
    };
    static_assert(sizeof(Slot) == 16);
    static uint64_t Hash(std::string_view k) { return NameHash(k); }
    static constexpr uint32_t kTaken = 0x80000000u;
    static uint32_t Tag(uint64_t h, size_t len) {
        return kTaken | static_cast<uint32_t>(h >> 49) << 16 | static_cast<uint32_t>(std::min(len, kLong));
    }
    static std::string_view KeyOf(const Slot& sl) {
        size_t len = sl.tag & kLong;
        if (len == kLong) std::memcpy(&len, sl.text - sizeof len, sizeof len);
        return {sl.text, len};
    }
    // With the tags the same: the lengths are the same up to kLong.
    static bool Same(const Slot& sl, std::string_view key) {
        if (key.size() < kLong) [[likely]]
            return plat::SameBytes(sl.text, key.data(), key.size());
        return SameLong(sl, key);
    }
    [[gnu::noinline]] static bool SameLong(const Slot& sl, std::string_view key) { return KeyOf(sl) == key; }
    // Where a slot finds `key`: in place when it stays, else a copy in the
    // map's blocks, which never move.
    const char* Place(std::string_view key, bool stays) {
        if (key.empty() || (stays && key.size() < kLong)) return key.data();
        const size_t head = key.size() < kLong ? 0 : sizeof(size_t);
        const size_t need = head + key.size();
        if (need > blockLeft_) {
            const size_t size = std::max<size_t>(need, 16384);
            blocks_.push_back(std::make_unique<char[]>(size));
            blockAt_ = blocks_.back().get();
            blockLeft_ = size;
        }
        char* at = blockAt_;
        if (head) {
            const size_t len = key.size();
            std::memcpy(at, &len, sizeof len);
        }
        std::memcpy(at + head, key.data(), key.size());
        blockAt_ += need;
        blockLeft_ -= need;
        return at + head;
    }
    // The slots in a zeroed block of their own: a large one in fresh pages
    // of its own (zero as they come, never written twice, given back whole
    // with the map), a small one from calloc.  The keys' hashes are made
    // again to place them.
    void Rehash(size_t want) {
        size_t n = 16;
        while (n < want) n *= 2;
        Slots old = std::move(slots_);
        const size_t oldSize = size_;
        slots_ = Slots::Make(n);
        size_ = n;
        Slot* const to = slots_.get();
        for (size_t k = 0; k < oldSize; ++k) {
            const Slot& sl = old.get()[k];
            if (!sl.tag) continue;
            for (size_t i = Hash(KeyOf(sl)) & (n - 1);; i = (i + 1) & (n - 1)) {
                if (!to[i].tag) {
                    to[i] = sl;
                    break;
                }
            }
        }
    }
    class Slots {
    public:
        static constexpr size_t kOwnPages = size_t(1) << 20;  // bytes from which a block has pages of its own
        static Slots Make(size_t n) {
            Slots s;
            s.bytes_ = n * sizeof(Slot);
            void* p = s.bytes_ >= kOwnPages ? plat::MapFilledHugePages(s.bytes_) : std::calloc(n, sizeof(Slot));
            if (!p) throw std::bad_alloc();
            s.p_ = static_cast<Slot*>(p);
            return s;
        }
        Slots() = default;
        Slots(Slots&& o) noexcept : p_(std::exchange(o.p_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
        Slots& operator=(Slots&& o) noexcept {
            if (this != &o) {
                Free();
                p_ = std::exchange(o.p_, nullptr);
                bytes_ = std::exchange(o.bytes_, 0);
            }
            return *this;
        }
        ~Slots() { Free(); }
        Slot* get() const { return p_; }
        Slot& operator[](size_t i) const { return p_[i]; }

    private:
        void Free() {
            if (bytes_ >= kOwnPages)
                plat::UnmapHugePages(p_, bytes_);
            else
                std::free(p_);
            p_ = nullptr;
            bytes_ = 0;
        }
        Slot* p_ = nullptr;
        size_t bytes_ = 0;
    };
    Slots slots_;
    size_t size_ = 0;  // slots, a power of two (or none)
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockAt_ = nullptr;
    size_t blockLeft_ = 0;
    size_t count_ = 0;
};

// The ids in the unit's strings of a few texts met last, each in a slot
// its caller picks: a netlist names the same few formals, libraries and
// cells over and over, and comparing a short text is cheaper than hashing
// it.
class RecentTexts {
public:
    uint32_t Id(Strings& strings, std::string_view s, size_t slot) {
        Entry& e = entries_[slot % kSlots];
        if (e.len == s.size() && e.text && plat::SameBytes(e.text, s.data(), s.size())) return e.id;
        const uint32_t id = strings.Add(s);
        e = {strings[id].data(), static_cast<uint32_t>(s.size()), id};  // the strings never move a text
        return id;
    }
    // A slot for a name by its length and last bytes.
    static size_t SlotOf(std::string_view s) {
        const size_t n = s.size();
        return n ? n * 7 + static_cast<unsigned char>(s[n - 1]) * 3 + static_cast<unsigned char>(s[n / 2]) : 0;
    }

private:
    static constexpr size_t kSlots = 32;
    struct Entry {
        const char* text = nullptr;
        uint32_t len = 0, id = 0;
    };
    Entry entries_[kSlots];
};

// The pages of the next `n` entries of `v`, reserved for them and about to
// be written by the pass that follows: taken at once rather than a page
// fault each (a netlist's tables are megabytes; a small unit's are left to
// come as written).
template <class T>
void PopulateNext(std::vector<T>& v, size_t n) {
    constexpr size_t kWorthBytes = size_t(64) << 10;
    if (n * sizeof(T) >= kWorthBytes && v.capacity() - v.size() >= n)
        plat::PopulateWritten(v.data() + v.size(), n * sizeof(T));
}

class Builder {
public:
    Builder(Tree& t, Unit& u, const Limits& lim, plat::FileView* view) : t_(t), u_(u), lim_(lim), view_(view) {}
    void Run();

private:
    // Tree access.
    bool IsList(uint32_t i) const { return i && t_[i].kind == NodeKind::List; }
    bool IsAtom(uint32_t i) const { return i && t_[i].kind == NodeKind::Atom; }
    bool IsName(uint32_t i) const { return i && (t_[i].kind == NodeKind::Atom || t_[i].kind == NodeKind::Extended); }
    std::string_view Text(uint32_t i) const { return t_.Text(i); }
    uint32_t First(uint32_t i) const { return t_.First(i); }
    uint32_t Next(uint32_t i) const { return t_[i].next; }
    uint32_t Line(uint32_t i) const { return t_.Line(i); }
    // The keyword a record list starts with ("" when none).
    std::string_view Head(uint32_t list) const {
        uint32_t f = IsList(list) ? First(list) : 0;
        return IsAtom(f) ? Text(f) : std::string_view();
    }
    [[noreturn]] void Fail(uint32_t node, const std::string& what) const { t_.Fail(node ? Line(node) : 0, what); }
    std::vector<uint32_t> Children(uint32_t list) const {
        std::vector<uint32_t> v;
        for (uint32_t c = First(list); c; c = Next(c)) v.push_back(c);
        return v;
    }
    uint32_t Expect(uint32_t node, uint32_t parent, const char* what) const {
        if (!node) Fail(parent, fmt::format("the record ends where {} was expected", what));
        return node;
    }
    uint32_t ExpectList(uint32_t node, uint32_t parent, const char* what) const {
        Expect(node, parent, what);
        if (!IsList(node)) Fail(node, fmt::format("expected {} in parentheses, found '{}'", what, Text(node)));
        return node;
    }
    std::string ExpectName(uint32_t node, uint32_t parent, const char* what, bool* extended = nullptr) const {
        Expect(node, parent, what);
        if (!IsName(node)) Fail(node, fmt::format("expected {}", what));
        if (extended) *extended = t_[node].kind == NodeKind::Extended;
        if (t_[node].kind == NodeKind::Atom && Text(node).empty()) Fail(node, fmt::format("expected {}", what));
        return Display(node);
    }
    // The key of a name node, built in a buffer that is reused: lookups of
    // the many references of a netlist allocate nothing.
    const std::string& KeyOf(uint32_t node) {
        std::string_view t = Text(node);
        key_.clear();
        if (t_[node].kind == NodeKind::Atom) {
            key_.resize(t.size());
            for (size_t i = 0; i < t.size(); ++i) key_[i] = plat::ToLowerAscii(t[i]);
        } else {
            key_ += '\\';
            for (char c : t) {
                key_ += c;
                if (c == '\\') key_ += c;
            }
            key_ += '\\';
        }
        return key_;
    }
    // Prepared records' pieces: a span's text is its name as shown (an
    // extended identifier's with its backslashes), and its key the same but
    // for a basic name's letter case.
    bool IsPrepared(uint32_t node) const { return node && t_[node].kind == NodeKind::Prepared; }
    std::string_view SpanText(const Span& sp) const { return t_.SpanText(sp); }
    // The key KeyOf answered is the span itself (not the buffer).
    bool KeyStays(std::string_view key) const { return key.data() != key_.data(); }
    [[gnu::always_inline]] std::string_view KeyOf(const Span& sp) {
        const std::string_view t = SpanText(sp);
        return sp.kind == NodeKind::Atom ? AtomKey(t) : t;
    }
    // A basic name's key: the name itself when it holds no capital letter,
    // as a netlist's generated names mostly do (looked for eight bytes at a
    // time), else its lower-case copy in the buffer.
    std::string_view AtomKey(std::string_view t) {
        if (!plat::HasCapitalAscii(t)) return t;
        key_.resize(t.size());
        for (size_t i = 0; i < t.size(); ++i) key_[i] = plat::ToLowerAscii(t[i]);
        return key_;
    }
    [[noreturn]] void FailAt(uint32_t line, const std::string& what) const { t_.Fail(line, what); }
    // ExpectName's name as a number in the unit's strings (a basic name
    // that is there already costs no copy).
    uint32_t NameId(uint32_t node, uint32_t parent, const char* what) {
        Expect(node, parent, what);
        if (!IsName(node)) Fail(node, fmt::format("expected {}", what));
        if (t_[node].kind == NodeKind::Extended) return u_.strings.Add(Display(node));
        if (Text(node).empty()) Fail(node, fmt::format("expected {}", what));
        return u_.strings.Add(Text(node));
    }
    // A name as it is shown and compared: extended identifiers keep their backslashes.
    std::string Display(uint32_t node) const {
        if (t_[node].kind == NodeKind::Extended) return ExtendedDisplay(Text(node));
        return std::string(Text(node));
    }
    // The text inside \...\ (file names, strings) or of an atom.
    std::string Raw(uint32_t node, uint32_t parent, const char* what) const {
        Expect(node, parent, what);
        if (!IsName(node)) Fail(node, fmt::format("expected {}", what));
        return std::string(Text(node));
    }
    int64_t Integer(uint32_t node, uint32_t parent, const char* what, int64_t lo, int64_t hi) const {
        Expect(node, parent, what);
        if (!IsAtom(node)) Fail(node, fmt::format("expected {} (a number)", what));
        std::string_view s = Text(node);
        int64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc() && p == s.data() + s.size() && (v < lo || v > hi)))
            Fail(node, fmt::format("{} {} is out of range ({} to {})", what, s, lo, hi));
        if (ec != std::errc() || p != s.data() + s.size()) Fail(node, fmt::format("expected {}, found '{}'", what, s));
        return v;
    }
    static bool ParsesAsInteger(std::string_view s) {
        int64_t v;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return ec == std::errc() && p == s.data() + s.size();
    }
    // The optional source number and line after a name ("A B"); answers
    // the node after them.
    uint32_t Where(uint32_t a, uint32_t parent, uint32_t* fileNo, uint32_t* line) const {
        if (!a || !IsAtom(a)) return a;
        uint32_t f = static_cast<uint32_t>(Integer(a, parent, "the source number", 0, 1 << 24));
        a = Next(a);
        uint32_t l = static_cast<uint32_t>(Integer(a, parent, "the line", 0, std::numeric_limits<int32_t>::max()));
        if (fileNo) *fileNo = f;
        if (line) *line = l;
        return Next(a);
    }
    void NoMore(uint32_t node, const char* record) const {
        if (node) Fail(node, fmt::format("unexpected '{}' in {}", IsList(node) ? "(" : Text(node), record));
    }

    // Pass one.
    void Header(uint32_t list);
    void ScanObjects(int32_t scope, uint32_t objectList);
    void ScanBlock(int32_t parent, uint32_t block);
    void ScanStatements(int32_t scope, uint32_t first);
    void Declare(int32_t scope, uint32_t rec, std::string_view head);
    void AddName(NameMap& map, std::string_view key, int32_t value, uint32_t node, const char* what);
    // Pass two.
    void Resolve();
    void ResolveType(int32_t scope, TypeDecl& t, uint32_t body);
    int32_t TypeRef(int32_t scope, uint32_t node);
    int32_t TypeRef(int32_t scope, std::string_view name, uint32_t line);
    int32_t SignalByName(int32_t scope, std::string_view key) const;
    int32_t SignalByName(int32_t scope, std::string_view key, uint64_t hash) const;  // with the key's NameHash
    int32_t SubprogramByName(int32_t scope, uint32_t nameNode, const char* what) const;
    std::unique_ptr<ImplicitDecl> ImplicitOf(int32_t scope, uint32_t rec);
    void DeclareComponent(int32_t scope, uint32_t rec);
    ConfigItem ConfigItemOf(uint32_t rec);
    void BindingMapsOf(uint32_t list, std::vector<BindingMap>& out, bool ports);
    void ResolveProcess(int32_t scope, ProcessDecl& p, uint32_t body);
    void RefList(int32_t scope, uint32_t first, std::vector<SignalRef>& out, const char* record);
    bool SignalReference(int32_t scope, uint32_t ref, SignalRef* out, bool byNumber);
    std::string ElementPath(uint32_t pathList) const;
    // An element path's text checked (a fault named at `line`).
    std::string_view CheckElementPath(std::string_view path, uint32_t line) const;
    // The prepared records' parts of the passes.
    // With the name's key's NameHash, or 0 to make it.
    void DeclarePrepared(int32_t scope, uint32_t rec, bool port, uint32_t prepared, uint64_t hash = 0);
    void ScanPreparedInstantiation(int32_t scope, uint32_t rec, uint32_t prepared);
    void ResolvePreparedSignal(int32_t scope, SignalDecl& d, uint32_t typeLine);
    void ResolvePreparedInstantiation(int32_t scope, Instantiation& in, uint32_t prepared);
    [[gnu::always_inline]] void PrefetchActuals(int32_t scope, uint32_t prepared) const;
    // (NAME [(ELEMENT...)]) at `f`: a formal's name (`what`) and element
    // path, into a port, generic or binding map.
    template <class Map>
    void FormalOf(uint32_t f, const char* what, Map& m) const {
        m.formal = ExpectName(First(f), f, what, &m.formalExtended);
        if (uint32_t fp = Next(First(f))) {
            ExpectList(fp, f, "an element selection");
            NoMore(Next(fp), "the formal");
            m.formalPath = ElementPath(fp);
        }
    }
    void ResolveInstantiation(int32_t scope, Instantiation& in, uint32_t rec);
    std::unique_ptr<Value> ParseValue(uint32_t node) const;
    void RangeOf(uint32_t node, RangeDecl& r) const;

    // The last pass is done with the text before `offset`: its pages go
    // back, a step at a time.
    void DoneBefore(uint32_t offset) {
        if (view_ && lim_.giveBackBytes && offset >= givenBack_ + lim_.giveBackBytes)
            givenBack_ = view_->GiveBack(givenBack_, offset);
    }

    Tree& t_;  // its prepared declarations dropped once resolved
    Unit& u_;
    const Limits& lim_;
    plat::FileView* view_;
    size_t givenBack_ = 0;  // the text before it has gone back
    struct ScopeNames {
        NameMap types;    // exact text -> local index
        NameMap signals;  // key -> local index
        NameMap vars;     // key -> local index
        NameMap files;    // key -> local index
        NameMap subprograms;
        NameMap labels;  // instance and block labels
    };
    std::vector<ScopeNames> names_;
    NameMap externalNames_;
    // Declarations waiting for pass two: the scope, the record and the index.
    struct Pending {
        int32_t scope;
        uint32_t node;
        int32_t index;
    };
    std::vector<Pending> types_, signals_, vars_, files_, processes_, instantiations_, generates_;
    // Objects by number, in record order (the Verilog writer's numbering).
    struct Numbered {
        bool signal;
        int32_t scope;
        int32_t index;
    };
    std::vector<Numbered> numbered_;
    std::string key_;
    RecentTexts formals_, cells_;
    // The prepared signals' type names, each kept once: pass one takes
    // them (a signal's number of its name waits in its `type`), so that the
    // declarations' text can go back before pass two resolves them.
    std::deque<std::string> typeNames_;
    std::unordered_map<std::string_view, int32_t> typeIds_;  // keys in typeNames_
    int32_t TypeNameId(std::string_view name) {
        // A netlist's signals are of one or two types: the last one first.
        if (lastTypeId_ >= 0 && typeNames_[static_cast<size_t>(lastTypeId_)] == name) return lastTypeId_;
        auto it = typeIds_.find(name);
        if (it == typeIds_.end()) {
            const std::string& kept = typeNames_.emplace_back(name);
            it = typeIds_.emplace(std::string_view(kept), static_cast<int32_t>(typeNames_.size() - 1)).first;
        }
        return lastTypeId_ = it->second;
    }
    int32_t lastTypeId_ = -1;
    // The line of each prepared signal's type name, in the order of
    // `signals_`: the only part of its record pass two reads, kept so that
    // the records go after pass one.
    std::vector<uint32_t> preparedTypeLines_;
    struct LastType {
        int32_t scope = -1;
        int32_t name = -1;  // in typeNames_
        int32_t ref = 0;
    } lastType_;
};

void Builder::AddName(NameMap& map, std::string_view key, int32_t value, uint32_t node, const char* what) {
    if (!map.emplace(key, value).second) Fail(node, fmt::format("{} '{}' is declared twice", what, Display(node)));
}

void Builder::Run() {
    uint32_t root = t_.root();
    if (Head(root) != "_unit") Fail(root, "the unit must begin with (_unit");
    names_.emplace_back();
    u_.scopes.emplace_back();
    u_.line = Line(root);
    uint32_t c = Next(First(root));
    // Optional origin and version atoms, then the unit's names.
    std::vector<std::string> atoms;
    while (c && !IsList(c)) {
        atoms.push_back(std::string(Text(c)));
        c = Next(c);
    }
    if (atoms.size() > 2) Fail(root, "too many words before the unit's names");
    if (!atoms.empty()) u_.origin = atoms[0];
    if (atoms.size() > 1) u_.version = atoms[1];
    u_.package = plat::EqualNoCase(u_.origin, "PACKAGE");
    u_.configuration = plat::EqualNoCase(u_.origin, "CONFIGURATION");
    Header(ExpectList(c, root, "the unit's name"));
    bool haveObject = false;
    bool blocks = false;
    std::vector<uint32_t> statements;
    for (c = Next(c); c; c = Next(c)) {
        // An instantiation the scanner read (the one record it reads here).
        if (IsPrepared(Next(First(c)))) {
            if (u_.configuration) Fail(c, "a configuration declaration holds no statements");
            statements.push_back(c);
            continue;
        }
        std::string_view h = Head(c);
        if (!IsList(c) || h.empty()) Fail(c, "expected a record");
        if (h == "_version") {
            u_.version = Raw(Next(First(c)), c, "the version");
            NoMore(Next(Next(First(c))), "_version");
        } else if (h == "_time") {
            std::string v;
            for (uint32_t a = Next(First(c)); a; a = Next(a)) {
                if (!IsName(a)) Fail(a, "unexpected list in _time");
                if (!v.empty()) v += ' ';
                v += Text(a);
            }
            u_.time = v;
        } else if (h == "_source") {
            // \a\ (\b\ (\c\)): each further file nests one level deeper.
            uint32_t a = Next(First(c));
            while (a) {
                if (IsList(a)) {
                    a = First(a);
                    continue;
                }
                if (u_.sources.size() >= 256) Fail(a, "more than 256 source files");
                u_.sources.push_back(Raw(a, c, "a source file name"));
                a = Next(a);
            }
        } else if (h == "_use") {
            for (uint32_t a = Next(First(c)); a; a = Next(a)) {
                // (lib(pkg)) or (lib pkg)
                ExpectList(a, c, "a used package");
                Use use;
                use.line = Line(a);
                use.library = ExpectName(First(a), a, "a library name");
                uint32_t p = Next(First(a));
                if (IsList(p)) p = First(p);
                use.package = ExpectName(p, a, "a package name");
                u_.uses.push_back(use);
            }
        } else if (h == "_object") {
            if (haveObject) Fail(c, "a second _object record");
            haveObject = true;
            ScanObjects(0, c);
        } else if (h == "_instantiation" || h == "_block") {
            if (u_.configuration) Fail(c, "a configuration declaration holds no statements");
            blocks = blocks || h == "_block";
            statements.push_back(c);
        } else if (h == "_for" && u_.configuration) {
            u_.configItems.push_back(ConfigItemOf(c));
        } else if (h == "_cbs") {
            if (u_.cbs) Fail(c, "a second _cbs record");
            CbsMark m;
            m.line = Line(c);
            uint32_t a = Next(First(c));
            m.command = Raw(a, c, "the external simulator's command");
            a = Next(a);
            m.file = Raw(a, c, "the file of the external model");
            a = Next(a);
            if (a) {
                ExpectList(a, c, "the list of signals to be stable");
                for (uint32_t n = First(a); n; n = Next(n)) m.signals.push_back(Raw(n, a, "a signal name"));
                a = Next(a);
            }
            NoMore(a, "_cbs");
            u_.cbs = m;
        } else if (h == "_model") {
            if (u_.model) Fail(c, "a second _model record");
            CodeModel m;
            m.line = Line(c);
            uint32_t a = Next(First(c));
            m.key = ExpectName(a, c, "the library of the code");
            a = Next(a);
            m.name = ExpectName(a, c, "the unit name of the code");
            a = Next(a);
            m.blocks = static_cast<int32_t>(Integer(a, c, "the number of code blocks", 0, 1 << 24));
            a = Next(a);
            if (a) {
                Integer(a, c, "the entry", -1, std::numeric_limits<int32_t>::max());
                a = Next(a);
            }
            NoMore(a, "_model");
            u_.model = m;
        } else {
            Fail(c, fmt::format("unknown record '{}'", h));
        }
    }
    // A netlist's names are most of its records: size the maps once.
    names_[0].labels.reserve(statements.size());
    instantiations_.reserve(statements.size());
    u_.scopes[0].instantiations.reserve(statements.size());
    // Each instantiation the scanner read is one of each below.
    size_t read = 0;
    for (uint32_t st : statements) read += IsPrepared(Next(First(st)));
    PopulateNext(instantiations_, read);
    PopulateNext(u_.scopes[0].instantiations, read);
    // Pass one has taken all it reads of the prepared declarations (a
    // netlist's nets): they go before the instantiations' records are
    // scanned, or after them when a block may declare more.
    if (!blocks) t_.DropObjects();
    // The statements' text goes back behind this pass too: the scan gave it
    // back, this pass reads it again (the names), and the second pass reads
    // it once more (the port maps), giving it back as it goes.
    for (uint32_t s : statements) {
        DoneBefore(t_.RecordStart(s));
        ScanStatements(0, s);
    }
    givenBack_ = 0;  // the second pass reads the text again from its start
    if (blocks) t_.DropObjects();
    Resolve();
}

void Builder::Header(uint32_t list) {
    // (name A B (secondary A B))
    uint32_t a = First(list);
    u_.name = ExpectName(a, list, "the unit's name", &u_.nameExtended);
    a = Next(a);
    a = Where(a, list, nullptr, &u_.line);
    if (a) {
        ExpectList(a, list, "the secondary unit");
        u_.secondary = ExpectName(First(a), a, "the secondary unit's name");
        a = Next(a);
    }
    NoMore(a, "the unit's name");
    if (u_.secondary.empty()) u_.secondary = u_.name;
}

void Builder::ScanStatements(int32_t scope, uint32_t rec) {
    if (uint32_t prepared = Next(First(rec)); IsPrepared(prepared)) {
        ScanPreparedInstantiation(scope, rec, prepared);
        return;
    }
    if (Head(rec) == "_block") {
        ScanBlock(scope, rec);
        return;
    }
    // (_instantiation NAME A B (_entity LIB CELL [ARCH]) ...)
    Instantiation in;
    uint32_t a = Next(First(rec));
    in.name = ExpectName(a, rec, "the instance name", &in.extended);
    in.line = Line(a);
    AddName(names_[static_cast<size_t>(scope)].labels, KeyOf(a), 0, a, "instance");
    a = Next(a);
    a = Where(a, rec, &in.fileNo, &in.line);
    ExpectList(a, rec, "(_entity library cell)");
    Scope& s = u_.scopes[static_cast<size_t>(scope)];
    if (Head(a) == "_component") {
        // (_component NAME): bound to an entity when the design is loaded.
        uint32_t n = Next(First(a));
        const std::string component = ExpectName(n, a, "the component's name");
        in.component = u_.strings.Add(component);
        NoMore(Next(n), "_component");
        for (int32_t sc = scope; sc >= 0 && in.componentIndex < 0; sc = u_.scopes[static_cast<size_t>(sc)].parent) {
            const auto& cs = u_.scopes[static_cast<size_t>(sc)].components;
            for (size_t k = 0; k < cs.size(); ++k)
                if (NameKey(cs[k].name) == NameKey(component)) {
                    in.componentScope = sc;
                    in.componentIndex = static_cast<int32_t>(k);
                    break;
                }
        }
        if (in.componentIndex < 0) Fail(n, fmt::format("unknown component '{}'", component));
        if (s.instantiations.size() >= (size_t(1) << 28)) Fail(rec, "too many instantiations");
        instantiations_.push_back({scope, rec, static_cast<int32_t>(s.instantiations.size())});
        s.instantiations.push_back(std::move(in));
        return;
    }
    if (Head(a) != "_entity") Fail(a, "expected (_entity library cell) or (_component name)");
    uint32_t e = Next(First(a));
    in.library = NameId(e, a, "the library of the instantiated cell");
    e = Next(e);
    in.entity = NameId(e, a, "the instantiated cell");
    e = Next(e);
    if (e) {
        in.architecture = NameId(e, a, "the architecture");
        e = Next(e);
    }
    NoMore(e, "_entity");
    if (s.instantiations.size() >= (size_t(1) << 28)) Fail(rec, "too many instantiations");
    instantiations_.push_back({scope, rec, static_cast<int32_t>(s.instantiations.size())});
    s.instantiations.push_back(std::move(in));
}

// The pass-one part of ScanStatements for a prepared instantiation: the same
// checks in the same order, on spans.
void Builder::ScanPreparedInstantiation(int32_t scope, uint32_t rec, uint32_t prepared) {
    const PreparedInstance& pi = t_.Instance(prepared);
    const std::string_view name = SpanText(pi.name);
    const uint32_t nameLine = pi.line + pi.name.lineDelta;
    const std::string_view label = KeyOf(pi.name);
    if (!names_[static_cast<size_t>(scope)].labels.emplace(label, 0, NameHash(label), KeyStays(label)).second)
        FailAt(nameLine, fmt::format("instance '{}' is declared twice", name));
    const std::string_view library = SpanText(pi.library), cell = SpanText(pi.cell);
    const uint32_t libraryId = cells_.Id(u_.strings, library, 0);
    const uint32_t cellId = cells_.Id(u_.strings, cell, 1 + RecentTexts::SlotOf(cell) % 31);
    const uint32_t architectureId = pi.architecture.len ? u_.strings.Add(SpanText(pi.architecture)) : 0;
    Scope& s = u_.scopes[static_cast<size_t>(scope)];
    if (s.instantiations.size() >= (size_t(1) << 28)) Fail(rec, "too many instantiations");
    instantiations_.push_back({scope, prepared, static_cast<int32_t>(s.instantiations.size())});
    // Made in place: a netlist has many.
    Instantiation& in = s.instantiations.emplace_back();
    in.name = name;
    in.extended = pi.name.kind == NodeKind::Extended;
    in.line = nameLine;
    if (pi.where) {
        in.fileNo = pi.fileNo;
        in.line = pi.declLine;
    }
    in.library = libraryId;
    in.entity = cellId;
    in.architecture = architectureId;
}

void Builder::ScanBlock(int32_t parent, uint32_t rec) {
    // (_block LABEL A B [(_generate _for|_if X)] (_object ...) statements...)
    if (u_.package) Fail(rec, "a package holds no blocks");
    if (u_.scopes.size() >= 100000) Fail(rec, "too many blocks");
    int32_t idx = static_cast<int32_t>(u_.scopes.size());
    int32_t depth = 1;
    for (int32_t p = parent; p > 0; p = u_.scopes[static_cast<size_t>(p)].parent) ++depth;
    if (depth > 61) Fail(rec, "blocks nested deeper than 61 levels");
    Scope s;
    s.parent = parent;
    uint32_t a = Next(First(rec));
    s.label = ExpectName(a, rec, "the block label", &s.extended);
    s.line = Line(a);
    AddName(names_[static_cast<size_t>(parent)].labels, NameKey(s.label), 0, a, "block");
    a = Next(a);
    a = Where(a, rec, nullptr, &s.line);
    u_.scopes[static_cast<size_t>(parent)].blocks.push_back(idx);
    u_.scopes.push_back(std::move(s));
    names_.emplace_back();
    bool haveObject = false;
    for (; a; a = Next(a)) {
        std::string_view h = Head(a);
        if (h == "_generate") {
            generates_.push_back({idx, a, 0});
        } else if (h == "_object") {
            if (haveObject) Fail(a, "a second _object record in a block");
            haveObject = true;
            ScanObjects(idx, a);
        } else if (h == "_instantiation" || h == "_block") {
            ScanStatements(idx, a);
        } else {
            Fail(a, IsList(a) ? fmt::format("unknown record '{}' in a block", h) : "expected a record");
        }
    }
}

void Builder::ScanObjects(int32_t scope, uint32_t objectList) {
    size_t n = 0;
    for (uint32_t rec = Next(First(objectList)); rec; rec = Next(rec)) ++n;
    names_[static_cast<size_t>(scope)].signals.reserve(n);
    u_.scopes[static_cast<size_t>(scope)].signals.reserve(n);
    u_.scopes[static_cast<size_t>(scope)].links.reserve(u_.scopes[static_cast<size_t>(scope)].links.size() + n);
    signals_.reserve(signals_.size() + n);
    preparedTypeLines_.reserve(preparedTypeLines_.size() + n);
    numbered_.reserve(numbered_.size() + n);
    // Each declaration the scanner read is one of each below.
    size_t read = 0;
    for (uint32_t rec = Next(First(objectList)); rec; rec = Next(rec)) read += IsPrepared(Next(First(rec)));
    {
        Scope& s = u_.scopes[static_cast<size_t>(scope)];
        PopulateNext(s.signals, read);
        PopulateNext(s.links, read);
        PopulateNext(signals_, read);
        PopulateNext(preparedTypeLines_, read);
        PopulateNext(numbered_, read);
    }
    // Pass one takes all that is read of a prepared signal or port (its
    // name, type name and direction): a run of them is read no more, and
    // its text goes back as soon as the run ends.
    const bool giveBack = view_ && lim_.giveBackBytes;
    uint32_t runStart = 0, runEnd = 0;  // the records of the run taken last
    auto endRun = [&](uint32_t end) {
        if (runEnd > runStart && end - runStart >= lim_.giveBackBytes) view_->GiveBack(runStart, end);
        runStart = runEnd = 0;
    };
    // A netlist's names fall all over its large map of signals: the names
    // of the declarations a few records ahead are hashed first and their
    // slots asked for, each hash kept (0 for a record not prepared) until
    // its record is declared.
    constexpr size_t kAhead = 8;
    uint64_t hashes[kAhead];
    uint32_t ahead = Next(First(objectList));
    size_t made = 0, taken = 0;
    auto hashAhead = [&] {
        uint64_t h = 0;
        if (ahead) {
            if (const uint32_t prepared = Next(First(ahead)); IsPrepared(prepared)) {
                h = NameHash(KeyOf(t_.Object(prepared).name));
                names_[static_cast<size_t>(scope)].signals.Prefetch(h);
            }
            ahead = Next(ahead);
        }
        hashes[made++ % kAhead] = h;
    };
    for (size_t i = 0; i < kAhead; ++i) hashAhead();
    for (uint32_t rec = Next(First(objectList)); rec; rec = Next(rec)) {
        const uint64_t hash = hashes[taken++ % kAhead];
        hashAhead();
        // A declaration the scanner read: its keyword, _signal or _port,
        // told by its length.
        if (const uint32_t prepared = Next(First(rec)); IsPrepared(prepared)) {
            if (giveBack) {
                const uint32_t at = t_.RecordStart(rec);
                if (runEnd == runStart) runStart = at;
                runEnd = at + 1;
            }
            DeclarePrepared(scope, rec, t_[First(rec)].textLen == sizeof("_port") - 1, prepared, hash);
            continue;
        }
        std::string_view h = Head(rec);
        if (!IsList(rec) || h.empty()) Fail(rec, "expected a record");
        if (giveBack && runEnd > runStart) endRun(t_.RecordStart(rec));
        if (h == "_process") {
            if (u_.package) Fail(rec, "a package holds no processes");
            for (uint32_t p = Next(First(rec)); p; p = Next(p)) {
                ExpectList(p, rec, "a process");
                Scope& s = u_.scopes[static_cast<size_t>(scope)];
                ProcessDecl d;
                d.label = ExpectName(First(p), p, "the process label");
                d.line = Line(p);
                processes_.push_back({scope, p, static_cast<int32_t>(s.processes.size())});
                s.processes.push_back(std::move(d));
            }
            continue;
        }
        if (h == "_component") {
            DeclareComponent(scope, rec);
            continue;
        }
        if (h == "_for") {
            if (u_.package) Fail(rec, "a package holds no configuration specification");
            u_.scopes[static_cast<size_t>(scope)].configs.push_back(ConfigItemOf(rec));
            continue;
        }
        Declare(scope, rec, h);
    }
    // The text up to the record after the list (or to the last record's start).
    if (runEnd > runStart) endRun(Next(objectList) ? t_.RecordStart(Next(objectList)) : runEnd - 1);
}

void Builder::DeclareComponent(int32_t scope, uint32_t rec) {
    // (_component NAME A B [(_object (_generic ...)... (_port ...)...)])
    if (u_.package) Fail(rec, "a package holds no component declarations");
    ComponentDecl d;
    uint32_t a = Next(First(rec));
    d.name = ExpectName(a, rec, "the component's name");
    d.line = Line(a);
    Scope& s = u_.scopes[static_cast<size_t>(scope)];
    for (const ComponentDecl& c : s.components)
        if (NameKey(c.name) == NameKey(d.name)) Fail(a, fmt::format("component '{}' is declared twice", d.name));
    a = Where(Next(a), rec, nullptr, &d.line);
    if (a) {
        ExpectList(a, rec, "(_object ...)");
        if (Head(a) != "_object") Fail(a, "expected the component's (_object ...)");
        NoMore(Next(a), "_component");
        for (uint32_t o = Next(First(a)); o; o = Next(o)) {
            std::string_view h = IsList(o) ? Head(o) : std::string_view();
            if (h != "_generic" && h != "_port") Fail(o, "a component declares generics and ports only");
            uint32_t inner = ExpectList(Next(First(o)), o, "(_internal NAME TYPE ...)");
            if (Head(inner) != "_internal") Fail(inner, "expected (_internal NAME TYPE ...)");
            ComponentFormal f;
            uint32_t n = Next(First(inner));
            f.name = ExpectName(n, inner, "the formal's name");
            f.line = Line(n);
            auto& list = h == "_generic" ? d.generics : d.ports;
            for (const auto* l : {&d.generics, &d.ports})
                for (const ComponentFormal& g : *l)
                    if (NameKey(g.name) == NameKey(f.name))
                        Fail(n, fmt::format("formal '{}' is declared twice", f.name));
            uint32_t t = Expect(Next(n), inner, "the formal's type");
            TypeRef(scope, t);
            bool mode = false;
            for (uint32_t p = Where(Next(t), inner, nullptr, &f.line); p; p = Next(p)) {
                std::string_view ph = IsList(p) ? Head(p) : std::string_view();
                if (ph == "_init") {
                    if (f.init) Fail(p, "a second initial value");
                    f.init = ParseValue(Expect(Next(First(p)), p, "the initial value"));
                    NoMore(Next(Next(First(p))), "_init");
                } else if (ph == "_architecture" && h == "_port") {
                    mode = true;
                } else {
                    Fail(p, fmt::format("unknown part '{}' of a component's formal", ph));
                }
            }
            if (h == "_port" && !mode) Fail(o, fmt::format("port '{}' has no direction", f.name));
            list.push_back(std::move(f));
        }
    }
    s.components.push_back(std::move(d));
}

void Builder::BindingMapsOf(uint32_t list, std::vector<BindingMap>& out, bool ports) {
    // ((FORMAL [(PATH)]) ACTUAL): ACTUAL (_local NAME), _open or a value.
    for (uint32_t m = Next(First(list)); m; m = Next(m)) {
        ExpectList(m, list, ports ? "a port association ((formal) actual)" : "a generic association ((formal) actual)");
        BindingMap b;
        b.line = Line(m);
        uint32_t f = ExpectList(First(m), m, "the formal (name [(element)])");
        FormalOf(f, "the formal's name", b);
        uint32_t act = Expect(Next(f), m, "the actual");
        NoMore(Next(act), "the association");
        if (IsList(act) && Head(act) == "_local") {
            uint32_t n = Next(First(act));
            b.local = ExpectName(n, act, "the component's formal");
            NoMore(Next(n), "_local");
        } else if (!(IsAtom(act) && Text(act) == "_open")) {
            b.value = ParseValue(act);
        }
        out.push_back(std::move(b));
    }
}

ConfigItem Builder::ConfigItemOf(uint32_t rec) {
    // (_for LABELS COMPONENT (_entity LIB ENTITY [ARCH]) [(_generic ...)] [(_port ...)])
    ConfigItem c;
    c.line = Line(rec);
    uint32_t l = Expect(Next(First(rec)), rec, "the instance labels, _all or _others");
    if (IsAtom(l) && Text(l) == "_all") {
        c.all = true;
    } else if (IsAtom(l) && Text(l) == "_others") {
        c.others = true;
    } else {
        ExpectList(l, rec, "the instance labels, _all or _others");
        for (uint32_t n = First(l); n; n = Next(n)) c.labels.push_back(NameKey(ExpectName(n, l, "an instance label")));
        if (c.labels.empty()) Fail(l, "no instance labels");
    }
    uint32_t comp = Expect(Next(l), rec, "the component's name");
    c.component = ExpectName(comp, rec, "the component's name");
    uint32_t e = ExpectList(Next(comp), rec, "(_entity library entity [architecture])");
    if (Head(e) != "_entity") Fail(e, "expected (_entity library entity [architecture])");
    Binding& b = c.binding;
    b.line = Line(e);
    uint32_t x = Next(First(e));
    b.library = ExpectName(x, e, "the library of the bound entity");
    x = Next(x);
    b.entity = ExpectName(x, e, "the bound entity");
    if ((x = Next(x))) {
        b.architecture = ExpectName(x, e, "the architecture");
        x = Next(x);
    }
    NoMore(x, "_entity");
    for (uint32_t m = Next(e); m; m = Next(m)) {
        std::string_view h = IsList(m) ? Head(m) : std::string_view();
        if (h == "_generic" && !b.genericMap) {
            b.genericMap = true;
            BindingMapsOf(m, b.generics, false);
        } else if (h == "_port" && !b.portMap) {
            b.portMap = true;
            BindingMapsOf(m, b.ports, true);
        } else if (h == "_for") {
            Fail(m, "a configuration of the bound entity's own instances is not supported");
        } else {
            Fail(m, IsList(m) ? fmt::format("unknown or repeated part '{}' of a binding", h) : "expected a list");
        }
    }
    return c;
}

void Builder::DeclarePrepared(int32_t scope, uint32_t rec, bool port, uint32_t prepared, uint64_t hash) {
    const PreparedObject& o = t_.Object(prepared);
    Scope& s = u_.scopes[static_cast<size_t>(scope)];
    ScopeNames& n = names_[static_cast<size_t>(scope)];
    if (u_.package && port) Fail(rec, "a package has no ports");
    const uint32_t nameLine = o.line + o.name.lineDelta;
    std::string_view key = KeyOf(o.name);
    if (!hash) hash = NameHash(key);
    const int32_t local = static_cast<int32_t>(s.signals.size());
    // A key that is the name as written is the name the unit keeps, which
    // the map then holds: the text goes back before the last lookup.
    const char* name = u_.names.Add(SpanText(o.name));
    const bool asNamed = KeyStays(key);
    if (asNamed) key = std::string_view(name, key.size());
    // (Entered among the signals as it is looked up there: a fault ends the read.)
    if (n.vars.Find(key, hash) >= 0 || n.files.Find(key, hash) >= 0 ||
        !n.signals.emplace(key, local, hash, asNamed).second)  // local for now; made compiled in Resolve
        FailAt(nameLine, fmt::format("object '{}' is declared twice", SpanText(o.name)));
    if (numbered_.size() >= (size_t(1) << 28)) Fail(rec, "too many objects");
    signals_.push_back({scope, prepared, local});
    s.links.push_back({port ? ELB_TOKEN_PORT : ELB_TOKEN_SIGNAL, local});
    numbered_.push_back({true, scope, local});
    SignalDecl& d = s.signals.emplace_back();  // made in place: a netlist has many
    d.name = PooledName(name);
    d.extended = o.name.kind == NodeKind::Extended;
    d.port = port;
    d.line = nameLine;
    if (o.where) {
        d.fileNo = o.fileNo;
        d.line = o.declLine;
    }
    d.type = TypeNameId(SpanText(o.type));  // resolved in pass two
    preparedTypeLines_.push_back(o.line + o.type.lineDelta);
    if (port) d.mode = PortMode(SpanText(o.dir));  // the scanner took known directions only
}

void Builder::Declare(int32_t scope, uint32_t rec, std::string_view h) {
    if (uint32_t prepared = Next(First(rec)); IsPrepared(prepared)) {
        DeclarePrepared(scope, rec, h == "_port", prepared);
        return;
    }
    Scope& s = u_.scopes[static_cast<size_t>(scope)];
    ScopeNames& n = names_[static_cast<size_t>(scope)];
    uint32_t inner = Next(First(rec));
    ExpectList(inner, rec, "(_internal ...) or (_external ...)");
    std::string_view vis = Head(inner);
    uint32_t a = Next(First(inner));
    if (h == "_type") {
        TypeDecl t;
        t.name = ExpectName(a, inner, "the type's name");
        t.line = Line(a);
        if (vis == "_external") {
            // (_external NAME (LIB PKG TYPE))
            uint32_t l = ExpectList(Next(a), inner, "(library package type)");
            uint32_t x = First(l);
            t.extLibrary = ExpectName(x, l, "the type's library");
            x = Next(x);
            t.extPackage = ExpectName(x, l, "the type's package");
            x = Next(x);
            t.extName = ExpectName(x, l, "the type's name in its package");
            NoMore(Next(x), "the external type");
            NoMore(Next(l), "_external");
            t.external = true;
            if (u_.externals.size() >= (1u << 20)) Fail(rec, "too many external types");
            int32_t ref = static_cast<int32_t>(ELB_EXTERNAL_REF | static_cast<uint32_t>(u_.externals.size()));
            if (externalNames_.count(t.name) || n.types.count(t.name))
                Fail(a, fmt::format("type '{}' is declared twice", t.name));
            externalNames_.emplace(t.name, ref);
            u_.externals.push_back(std::move(t));
            return;
        }
        if (vis != "_internal") Fail(inner, "expected (_internal ...) or (_external ...)");
        int32_t local = static_cast<int32_t>(s.types.size());
        if (externalNames_.count(t.name)) Fail(a, fmt::format("type '{}' is declared twice", t.name));
        AddName(n.types, t.name, local, a, "type");
        types_.push_back({scope, inner, local});
        s.links.push_back({ELB_TOKEN_TYPE, local});
        s.types.push_back(std::move(t));
        return;
    }
    if (vis != "_internal") Fail(inner, fmt::format("expected (_internal ...) in {}", h));
    if (h == "_subprogram") {
        SubprogramDecl d;
        d.name = ExpectName(a, inner, "the subprogram's name");
        d.line = Line(a);
        for (uint32_t x = Next(a); x; x = Next(x)) {
            if (IsAtom(x)) continue;  // source number and line
            std::string_view k = Head(x);
            if (k == "_builtin")
                d.builtin = static_cast<uint32_t>(Integer(Next(First(x)), x, "the built-in number", 1, 0xFFFFFFF));
            else if (k == "_body")
                d.body = static_cast<int32_t>(Integer(Next(First(x)), x, "the body's code block", 0, 1 << 24));
            else
                Fail(x, fmt::format("unknown part '{}' of a subprogram", k));
        }
        AddName(n.subprograms, NameKey(d.name), static_cast<int32_t>(s.subprograms.size()), a, "subprogram");
        s.subprograms.push_back(std::move(d));
        return;
    }
    bool isSignal = h == "_port" || h == "_signal";
    bool isVar = h == "_generic" || h == "_constant" || h == "_variable";
    if (h == "_file") {
        FileDecl d;
        d.name = ExpectName(a, inner, "the file's name", &d.extended);
        const std::string& key = KeyOf(a);
        if (n.signals.count(key) || n.vars.count(key)) Fail(a, fmt::format("object '{}' is declared twice", d.name));
        d.line = Line(a);
        int32_t local = static_cast<int32_t>(s.files.size());
        AddName(n.files, key, local, a, "file");
        files_.push_back({scope, inner, local});
        s.links.push_back({ELB_TOKEN_FILE, local});
        s.files.push_back(std::move(d));
        return;
    }
    if (!isSignal && !isVar) Fail(rec, fmt::format("unknown record '{}' in _object", h));
    if (isSignal && u_.package && h == "_port") Fail(rec, "a package has no ports");
    bool ext = false;
    std::string name = ExpectName(a, inner, "the object's name", &ext);
    const std::string& key = KeyOf(a);
    if (n.signals.count(key) || n.vars.count(key) || n.files.count(key))
        Fail(a, fmt::format("object '{}' is declared twice", name));
    if (numbered_.size() >= (size_t(1) << 28)) Fail(rec, "too many objects");
    if (isSignal) {
        SignalDecl d;
        d.name = PooledName(u_.names.Add(name));
        d.extended = ext;
        d.port = h == "_port";
        d.line = Line(a);
        int32_t local = static_cast<int32_t>(s.signals.size());
        n.signals.emplace(key, local);  // local for now; made compiled in Resolve
        signals_.push_back({scope, inner, local});
        s.links.push_back({d.port ? ELB_TOKEN_PORT : ELB_TOKEN_SIGNAL, local});
        numbered_.push_back({true, scope, local});
        s.signals.push_back(std::move(d));
    } else {
        VarDecl d;
        d.name = std::move(name);
        d.extended = ext;
        d.token = h == "_generic" ? ELB_TOKEN_GENERIC : h == "_constant" ? ELB_TOKEN_CONSTANT : ELB_TOKEN_VARIABLE;
        d.line = Line(a);
        int32_t local = static_cast<int32_t>(s.vars.size());
        n.vars.emplace(key, local);
        vars_.push_back({scope, inner, local});
        s.links.push_back({d.token, local});
        numbered_.push_back({false, scope, local});
        s.vars.push_back(std::move(d));
    }
}

// ---- pass two ----

int32_t Builder::TypeRef(int32_t scope, uint32_t node) {
    if (!node || !IsName(node)) Fail(node, "expected a type name");
    return TypeRef(scope, Text(node), Line(node));
}

int32_t Builder::TypeRef(int32_t scope, std::string_view name, uint32_t line) {
    for (int32_t s = scope; s >= 0; s = u_.scopes[static_cast<size_t>(s)].parent) {
        int32_t local = names_[static_cast<size_t>(s)].types.Find(name);
        if (local >= 0) return u_.scopes[static_cast<size_t>(s)].typeBase + local;
    }
    int32_t ext = externalNames_.Find(name);
    if (ext != -1) return ext;
    FailAt(line, fmt::format("unknown type '{}'", name));
}

int32_t Builder::SignalByName(int32_t scope, std::string_view key) const { return SignalByName(scope, key, NameHash(key)); }

int32_t Builder::SignalByName(int32_t scope, std::string_view key, uint64_t hash) const {
    for (int32_t s = scope; s >= 0; s = u_.scopes[static_cast<size_t>(s)].parent) {
        int32_t local = names_[static_cast<size_t>(s)].signals.Find(key, hash);
        if (local >= 0) return u_.scopes[static_cast<size_t>(s)].signalBase + local;
    }
    return -1;
}

int32_t Builder::SubprogramByName(int32_t scope, uint32_t nameNode, const char* what) const {
    std::string f = ExpectName(nameNode, nameNode, what);
    for (int32_t s = scope; s >= 0; s = u_.scopes[static_cast<size_t>(s)].parent) {
        int32_t local = names_[static_cast<size_t>(s)].subprograms.Find(NameKey(f));
        if (local >= 0) return u_.scopes[static_cast<size_t>(s)].subprogramBase + local;
    }
    Fail(nameNode, fmt::format("unknown {} '{}'", what, f));
}

std::unique_ptr<ImplicitDecl> Builder::ImplicitOf(int32_t scope, uint32_t rec) {
    // (_implicit KIND (PREFIX [(PATH)]) [TIME])
    auto d = std::make_unique<ImplicitDecl>();
    uint32_t k = Expect(Next(First(rec)), rec, "the implicit signal's kind");
    std::string_view kind = IsAtom(k) ? Text(k) : std::string_view();
    if (kind == "_stable")
        d->kind = ELB_IMPLICIT_STABLE;
    else if (kind == "_quiet")
        d->kind = ELB_IMPLICIT_QUIET;
    else if (kind == "_delayed")
        d->kind = ELB_IMPLICIT_DELAYED;
    else if (kind == "_transaction")
        d->kind = ELB_IMPLICIT_TRANSACTION;
    else
        Fail(k, "expected _stable, _quiet, _delayed or _transaction");
    uint32_t ref = ExpectList(Next(k), rec, "the prefix (name [(element)])");
    SignalReference(scope, ref, &d->prefix, false);
    if (uint32_t t = Next(ref)) {
        if (d->kind == ELB_IMPLICIT_TRANSACTION) Fail(t, "'TRANSACTION has no time parameter");
        NoMore(Next(t), "_implicit");
        d->time = ParseValue(t);
        if (d->time->kind != Value::Kind::Time && d->time->kind != Value::Kind::TimeDirect)
            Fail(t, "the time parameter must be a time, (t X UNIT) or (d N)");
        if ((d->time->kind == Value::Kind::Time ? d->time->real : double(d->time->integer)) < 0)
            Fail(t, "the time parameter must not be negative");
    }
    return d;
}

void Builder::RangeOf(uint32_t node, RangeDecl& r) const {
    // (_to L R) or (_downto L R); R may be <> (an open range).
    std::string_view d = Head(node);
    if (d == "_to")
        r.dir = 1;
    else if (d == "_downto")
        r.dir = 2;
    else
        Fail(node, "expected (_to left right) or (_downto left right)");
    uint32_t l = Expect(Next(First(node)), node, "the left bound");
    uint32_t rr = Expect(Next(l), node, "the right bound");
    NoMore(Next(rr), "a range");
    r.left = *ParseValue(l);
    if (IsAtom(rr) && Text(rr) == "<>") {
        r.open = true;
        r.right = r.left;
    } else {
        r.right = *ParseValue(rr);
    }
    for (const Value* v : {&r.left, &r.right}) {
        if (v->kind == Value::Kind::Aggregate || v->kind == Value::Kind::String)
            Fail(node, "a range bound must be a single value");
    }
}

void Builder::ResolveType(int32_t scope, TypeDecl& t, uint32_t inner) {
    // (_internal NAME [A B] BODY)
    uint32_t a = Next(Next(First(inner)));
    a = Where(a, inner, nullptr, &t.line);
    uint32_t body = ExpectList(a, inner, "the type's definition");
    NoMore(Next(body), "the type");
    std::string_view k = Head(body);
    uint32_t b = Next(First(body));
    auto scalarRange = [&](uint32_t node) {
        RangeDecl r;
        RangeOf(ExpectList(node, body, "the type's range"), r);
        t.ranges.push_back(std::move(r));
        return Next(node);
    };
    auto physicalUnits = [&](uint32_t u) {
        for (; u; u = Next(u)) {
            ExpectList(u, body, "a unit (name factor)");
            std::string n = ExpectName(First(u), u, "the unit's name");
            int64_t f = Integer(Next(First(u)), u, "the unit's factor", 0, std::numeric_limits<int64_t>::max());
            NoMore(Next(Next(First(u))), "a unit");
            t.units.emplace_back(n, f);
        }
    };
    if (k == "_array") {
        t.kind = 32;
        t.element = TypeRef(scope, Expect(b, body, "the element type"));
        uint32_t rl = ExpectList(Next(b), body, "the index ranges");
        for (uint32_t r = First(rl); r; r = Next(r)) {
            if (t.ranges.size() >= 64) Fail(r, "more than 64 dimensions");
            RangeDecl d;
            RangeOf(ExpectList(r, rl, "an index range"), d);
            t.ranges.push_back(std::move(d));
        }
        if (t.ranges.empty()) Fail(rl, "an array type without index ranges");
        NoMore(Next(rl), "_array");
    } else if (k == "_enum" || k == "_enum_chars") {
        t.kind = 4;
        if (k == "_enum_chars") {
            int64_t lo = Integer(b, body, "the first character code", 0, 255);
            int64_t hi = Integer(Next(b), body, "the last character code", lo, 255);
            NoMore(Next(Next(b)), "_enum_chars");
            for (int64_t c = lo; c <= hi; ++c) t.literals.push_back(std::string{'\'', static_cast<char>(c), '\''});
        } else {
            for (; b; b = Next(b)) {
                if (t_[b].kind == NodeKind::Char)
                    t.literals.push_back(std::string{'\'', Text(b).front(), '\''});
                else
                    t.literals.push_back(ExpectName(b, body, "an enumeration literal"));
                if (t.literals.size() > (1u << 20)) Fail(b, "too many enumeration literals");
            }
        }
        if (t.literals.empty()) Fail(body, "an enumeration type without literals");
        RangeDecl r;
        r.left.kind = r.right.kind = Value::Kind::Integer;
        r.right.integer = static_cast<int64_t>(t.literals.size()) - 1;
        t.ranges.push_back(std::move(r));
    } else if (k == "_integer") {
        t.kind = 2;
        NoMore(scalarRange(b), "_integer");
    } else if (k == "_real") {
        t.kind = 8;
        NoMore(scalarRange(b), "_real");
    } else if (k == "_time" || k == "_physical") {
        t.kind = k == "_time" ? 1 : 16;
        physicalUnits(scalarRange(b));
    } else if (k == "_record") {
        t.kind = 64;
        for (; b; b = Next(b)) {
            ExpectList(b, body, "a member (name type)");
            std::string n = ExpectName(First(b), b, "the member's name");
            int32_t ty = TypeRef(scope, Expect(Next(First(b)), b, "the member's type"));
            NoMore(Next(Next(First(b))), "a member");
            t.members.emplace_back(n, ty);
            if (t.members.size() > (1u << 20)) Fail(b, "too many record members");
        }
        if (t.members.empty()) Fail(body, "a record type without members");
    } else if (k == "_access" || k == "_file") {
        t.kind = k == "_access" ? 128 : 256;
        t.element = TypeRef(scope, Expect(b, body, "the designated type"));
        NoMore(Next(b), k == "_access" ? "_access" : "_file");
    } else if (k == "_subtype") {
        int32_t base = TypeRef(scope, Expect(b, body, "the base type"));
        const TypeDecl* bt = base >= 0 ? u_.TypeAt(base) : nullptr;
        if (!bt || bt == &t || bt->kind == 0)
            Fail(b, "the base of a subtype must be a type declared before it in the same unit");
        std::string name = t.name;
        uint32_t line = t.line;
        t = *bt;
        t.name = name;
        t.line = line;
        t.base = base;
        std::vector<RangeDecl> ranges;
        for (b = Next(b); b; b = Next(b)) {
            std::string_view h = Head(b);
            if (h == "_resolved") {
                std::string f = ExpectName(Next(First(b)), b, "the resolution function");
                NoMore(Next(Next(First(b))), "_resolved");
                int32_t found = -1;
                for (int32_t s = scope; s >= 0 && found < 0; s = u_.scopes[static_cast<size_t>(s)].parent) {
                    int32_t local = names_[static_cast<size_t>(s)].subprograms.Find(NameKey(f));
                    if (local >= 0) found = u_.scopes[static_cast<size_t>(s)].subprogramBase + local;
                }
                if (found < 0) Fail(b, fmt::format("unknown resolution function '{}'", f));
                t.resolution = found;
            } else {
                RangeDecl r;
                RangeOf(ExpectList(b, body, "a range"), r);
                ranges.push_back(std::move(r));
            }
        }
        if (!ranges.empty()) {
            size_t want = t.kind == 32 ? t.ranges.size() : 1;
            if (ranges.size() != want)
                Fail(body, fmt::format("the subtype gives {} ranges where its base has {}", ranges.size(), want));
            t.ranges = std::move(ranges);
        }
    } else {
        Fail(body, fmt::format("unknown type definition '{}'", k));
    }
    // Bounds as the records hold them: enumeration literals become their
    // positions; index and integer bounds must be numbers.
    for (RangeDecl& r : t.ranges) {
        for (Value* v : {&r.left, &r.right}) {
            using K = Value::Kind;
            if (t.kind == 4 && (v->kind == K::Char || v->kind == K::Ident)) {
                int64_t pos = LiteralPosition(t, *v);
                if (pos < 0) Fail(body, fmt::format("'{}' is not a literal of the type", v->text));
                v->kind = K::Integer;
                v->integer = pos;
            }
            bool ok = v->kind == K::Integer;
            if (t.kind == 8) ok = ok || v->kind == K::Real;
            if (t.kind == 1) ok = ok || v->kind == K::TimeDirect || v->kind == K::Time;
            if (!ok) Fail(body, "a bound of this type must be a number");
            if ((t.kind == 32 || t.kind == 2 || t.kind == 4) &&
                (v->integer < std::numeric_limits<int32_t>::min() || v->integer > std::numeric_limits<int32_t>::max()))
                Fail(body, fmt::format("bound {} is out of the 32-bit range", v->integer));
        }
    }
}

std::string Builder::ElementPath(uint32_t pathList) const {
    // (3), (d_7_0), (t_0_7); anything else is a select the text does not
    // compute, taken as the whole object.
    uint32_t a = First(pathList);
    if (!a) Fail(pathList, "an empty element selection");
    if (Next(a) || !IsAtom(a)) return {};
    std::string_view p = Text(a);
    if (p.empty() || p == " ") return {};
    return std::string(CheckElementPath(p, Line(pathList)));
}

std::string_view Builder::CheckElementPath(std::string_view p, uint32_t line) const {
    size_t i = 0;
    auto number = [&]() {
        size_t s = i;
        if (i < p.size() && p[i] == '-') ++i;
        size_t d = i;
        while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
        if (i == d || i - s > 11) FailAt(line, fmt::format("'{}' is not an element selection", p));
        int64_t v = 0;
        std::from_chars(p.data() + s, p.data() + i, v);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            FailAt(line, fmt::format("index {} is out of range", p.substr(s, i - s)));
    };
    for (;;) {
        if (i < p.size() && (p[i] == 't' || p[i] == 'd') && i + 1 < p.size() && p[i + 1] == '_') {
            i += 2;
            number();
            if (i >= p.size() || p[i] != '_') FailAt(line, fmt::format("'{}' is not an element selection", p));
            ++i;
            number();
        } else {
            number();
        }
        if (i == p.size()) break;
        if (p[i] != '_') FailAt(line, fmt::format("'{}' is not an element selection", p));
        ++i;
    }
    return p;
}

bool Builder::SignalReference(int32_t scope, uint32_t ref, SignalRef* out, bool byNumber) {
    // (NAME) or (NAME(PATH)); by the Verilog writer's numbers (N) and (N(PATH)).
    uint32_t a = First(ref);
    if (!a || !IsName(a)) Fail(ref, "expected a signal reference (name [(element)])");
    out->line = Line(a);
    uint32_t p = Next(a);
    if (p) {
        ExpectList(p, ref, "an element selection");
        NoMore(Next(p), "a signal reference");
        out->path = ElementPath(p);
    }
    if (byNumber && t_[a].kind == NodeKind::Atom && ParsesAsInteger(Text(a))) {
        int64_t n = Integer(a, ref, "the object number", 0, static_cast<int64_t>(numbered_.size()) - 1);
        const Numbered& o = numbered_[static_cast<size_t>(n)];
        if (!o.signal) return false;  // a variable: no signal source
        out->signal = u_.scopes[static_cast<size_t>(o.scope)].signalBase + o.index;
        return true;
    }
    int32_t s = SignalByName(scope, KeyOf(a));
    if (s < 0) Fail(a, fmt::format("unknown signal '{}'", Display(a)));
    out->signal = s;
    return true;
}

void Builder::RefList(int32_t scope, uint32_t first, std::vector<SignalRef>& out, const char* record) {
    for (uint32_t r = first; r; r = Next(r)) {
        ExpectList(r, r, "a signal reference");
        SignalRef ref;
        if (SignalReference(scope, r, &ref, true)) out.push_back(std::move(ref));
        if (out.size() > (1u << 24)) Fail(r, fmt::format("too many references in {}", record));
    }
}

void Builder::ResolveProcess(int32_t scope, ProcessDecl& p, uint32_t entry) {
    // (LABEL (_architecture CODE [A B] BODY...))
    uint32_t arch = ExpectList(Next(First(entry)), entry, "(_architecture ...)");
    NoMore(Next(arch), "a process");
    if (Head(arch) != "_architecture") Fail(arch, "expected (_architecture ...)");
    uint32_t a = Next(First(arch));
    p.code = static_cast<int32_t>(Integer(a, arch, "the code index", -1, 1 << 24));
    a = Next(a);
    a = Where(a, arch, &p.fileNo, &p.line);
    p.flags = ELB_PROC_ORDINARY;
    bool body = false;
    for (; a; a = Next(a)) {
        std::string_view h = Head(a);
        if (body) Fail(a, "a process has one body");
        body = true;
        if (h == "_process") {
            if (p.code < 0) Fail(arch, "a process with code index -1 must be a connection (_assignment)");
            bool haveRead = false;
            for (uint32_t x = Next(First(a)); x; x = Next(x)) {
                std::string_view k = Head(x);
                if (k == "_target")
                    RefList(scope, Next(First(x)), p.assigned, "_target");
                else if (k == "_sensitivity")
                    RefList(scope, Next(First(x)), p.waits, "_sensitivity");
                else if (k == "_read") {
                    haveRead = true;
                    RefList(scope, Next(First(x)), p.reads, "_read");
                } else if (k == "_postponed")
                    p.flags = static_cast<uint16_t>(p.flags & ~ELB_PROC_ORDINARY);
                else if (k == "_guarded")
                    p.flags |= ELB_PROC_GUARD;
                else
                    Fail(x, IsList(x) ? fmt::format("unknown part '{}' of a process", k) : "expected a list");
            }
            if (!haveRead) p.reads = p.waits;
        } else if (h == "_assignment") {
            if (p.code != -1) Fail(arch, "a connection (_assignment) has the code index -1");
            uint32_t al = ExpectList(Next(First(a)), a, "(_alias (first) (second))");
            NoMore(Next(al), "_assignment");
            if (Head(al) != "_alias") Fail(al, "expected (_alias (first) (second))");
            uint32_t pair = ExpectList(Next(First(al)), al, "the two connected signals");
            NoMore(Next(pair), "_alias");
            uint32_t r1 = ExpectList(First(pair), pair, "the first connected signal");
            uint32_t r2 = ExpectList(Next(r1), pair, "the second connected signal");
            NoMore(Next(r2), "a connection");
            for (uint32_t r : {r1, r2}) {
                SignalRef ref;
                SignalReference(scope, r, &ref, false);
                p.assigned.push_back(std::move(ref));
            }
        } else {
            Fail(a, IsList(a) ? fmt::format("unknown process body '{}'", h) : "expected a process body");
        }
    }
    if (!body) Fail(arch, "a process without a body");
}

std::unique_ptr<Value> Builder::ParseValue(uint32_t node) const {
    auto v = std::make_unique<Value>();
    v->line = Line(node);
    const Node& n = t_[node];
    if (n.kind == NodeKind::Char) {
        v->kind = Value::Kind::Char;
        v->text = std::string(Text(node));
        return v;
    }
    if (n.kind == NodeKind::Atom && ParsesAsInteger(Text(node))) {
        v->kind = Value::Kind::Integer;
        v->integer =
            Integer(node, node, "an integer", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        return v;
    }
    if (n.kind != NodeKind::List) {
        v->kind = Value::Kind::Ident;
        v->text = Display(node);
        return v;
    }
    std::string_view h = Head(node);
    uint32_t a = Next(First(node));
    auto real = [&](uint32_t x) {
        Expect(x, node, "a number");
        if (!IsAtom(x)) Fail(x, "expected a number");
        std::string_view s = Text(x);
        double d = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d))
            Fail(x, fmt::format("'{}' is not a number", s));
        return d;
    };
    if (h == "i" || h == "d") {
        v->kind = h == "i" ? Value::Kind::Integer : Value::Kind::TimeDirect;
        v->integer =
            Integer(a, node, "an integer", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        NoMore(Next(a), "a literal");
    } else if (h == "r") {
        v->kind = Value::Kind::Real;
        v->real = real(a);
        NoMore(Next(a), "a literal");
    } else if (h == "t") {
        v->kind = Value::Kind::Time;
        v->real = real(a);
        uint32_t u = Expect(Next(a), node, "the time unit");
        int code = IsAtom(u) ? TimeUnitCode(Text(u)) : -1;
        if (code < 0) Fail(u, "expected a time unit (fs, ps, ns, us, ms, sec, min, hr)");
        v->unit = static_cast<uint32_t>(code);
        NoMore(Next(u), "a literal");
    } else if (h == "_std_time") {
        // (_std_time UNIT min typical max): the typical value.
        uint32_t u = Expect(a, node, "the time unit");
        int code = IsAtom(u) ? TimeUnitCode(Text(u)) : -1;
        if (code < 0) Fail(u, "expected a time unit (fs, ps, ns, us, ms, sec, min, hr)");
        uint32_t mn = Expect(Next(u), node, "the minimum");
        uint32_t ty = Expect(Next(mn), node, "the typical value");
        uint32_t mx = Expect(Next(ty), node, "the maximum");
        NoMore(Next(mx), "_std_time");
        real(mn);
        real(mx);
        v->kind = Value::Kind::Time;
        v->real = real(ty);
        v->unit = static_cast<uint32_t>(code);
    } else if (h == "_string") {
        uint32_t s = Expect(a, node, "the string");
        if (!IsName(s)) Fail(s, "expected the string's text");
        NoMore(Next(s), "_string");
        std::string_view q = Text(s);
        char base = 0;
        if (!q.empty() && q.front() != '"') {
            base = plat::ToUpperAscii(q.front());
            q.remove_prefix(1);
        }
        if (q.size() < 2 || q.front() != '"' || q.back() != '"') Fail(s, "expected a string in double quotes");
        q = q.substr(1, q.size() - 2);
        std::string text;
        for (size_t i = 0; i < q.size(); ++i) {
            if (q[i] == '"') {
                if (i + 1 < q.size() && q[i + 1] == '"') {
                    ++i;
                } else {
                    Fail(s, "a double quote inside a string must be doubled");
                }
            }
            text += q[i];
        }
        if (base) {
            int bits = base == 'B' ? 1 : base == 'O' ? 3 : base == 'X' ? 4 : 0;
            if (!bits) Fail(s, fmt::format("unknown bit-string base '{}'", base));
            std::string expanded;
            for (char c : text) {
                if (c == '_') continue;
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
                if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
                if (d < 0 || d >= (1 << bits)) Fail(s, fmt::format("'{}' is not a digit of a {}-bit string", c, bits));
                for (int b = bits - 1; b >= 0; --b) expanded += ((d >> b) & 1) ? '1' : '0';
            }
            if (expanded.size() > lim_.maxName) Fail(s, "the bit string is too long");
            text = std::move(expanded);
        }
        v->kind = Value::Kind::String;
        v->text = std::move(text);
    } else if (h == "_aggregate") {
        v->kind = Value::Kind::Aggregate;
        for (; a; a = Next(a)) {
            Value::Item item;
            std::string_view k = Head(a);
            if (k == "_others") {
                item.choice = 0;
                item.value = ParseValue(Expect(Next(First(a)), a, "the value of others"));
                NoMore(Next(Next(First(a))), "_others");
            } else if (k == "_named") {
                item.choice = 1;
                uint32_t x = Next(First(a));
                item.index = Integer(x, a, "the index", std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max());
                item.value = ParseValue(Expect(Next(x), a, "the value"));
                NoMore(Next(Next(x)), "_named");
            } else {
                item.value = ParseValue(a);
            }
            v->items.push_back(std::move(item));
            if (v->items.size() > (1u << 24)) Fail(a, "too many aggregate items");
        }
        if (v->items.empty()) Fail(node, "an empty aggregate");
    } else if (!h.empty() && h.front() == '_') {
        Fail(node, fmt::format("unknown value form '{}'", h));
    } else {
        // (8): a value in parentheses.
        uint32_t f = First(node);
        if (!f || Next(f)) Fail(node, "expected a value");
        return ParseValue(f);
    }
    return v;
}

void Builder::ResolveInstantiation(int32_t scope, Instantiation& in, uint32_t rec) {
    uint32_t a = First(rec);
    while (a && Head(a) != "_entity" && Head(a) != "_component") a = Next(a);
    for (a = Next(a); a; a = Next(a)) {
        std::string_view h = Head(a);
        if (h == "_port") {
            if (in.portCount) Fail(a, "a second port map");
            in.portBegin = static_cast<uint32_t>(u_.portMaps.size());
            for (uint32_t m = Next(First(a)); m; m = Next(m)) {
                // ((FORMAL [(PATH)]) (ACTUAL) [(_formal_conversion F)] [(_actual_conversion F)])
                ExpectList(m, a, "a port association ((formal) (actual))");
                uint32_t f = ExpectList(First(m), m, "the formal (name [(element)])");
                uint32_t act = ExpectList(Next(f), m, "the actual");
                PortMap pm;
                for (uint32_t c = Next(act); c; c = Next(c)) {
                    std::string_view ch = IsList(c) ? Head(c) : std::string_view();
                    int32_t* slot = ch == "_formal_conversion"   ? &pm.formalConversion
                                    : ch == "_actual_conversion" ? &pm.actualConversion
                                                                 : nullptr;
                    if (!slot) NoMore(c, "a port association");
                    if (*slot >= 0) Fail(c, fmt::format("a second {}", ch));
                    uint32_t fn = Expect(Next(First(c)), c, "the conversion function");
                    NoMore(Next(fn), "the conversion");
                    *slot = SubprogramByName(scope, fn, "conversion function");
                }
                pm.line = Line(m);
                pm.formal = NameId(First(f), f, "the formal's name");
                if (uint32_t fp = Next(First(f))) {
                    ExpectList(fp, f, "an element selection");
                    NoMore(Next(fp), "the formal");
                    pm.formalPath = u_.strings.Add(ElementPath(fp));
                }
                uint32_t head = First(act);
                bool signal =
                    head && IsName(head) &&
                    !(t_[head].kind == NodeKind::Atom && (Text(head).front() == '_' || ParsesAsInteger(Text(head))));
                if (signal && (Text(head) == "i" || Text(head) == "r" || Text(head) == "d" || Text(head) == "t") &&
                    Next(head) && IsAtom(Next(head)))
                    signal = false;
                if (signal) {
                    SignalRef actual;
                    SignalReference(scope, act, &actual, false);
                    pm.actual = actual.signal;
                    pm.actualPath = u_.strings.Add(actual.path);
                } else {
                    if (pm.formalConversion >= 0 || pm.actualConversion >= 0)
                        Fail(m, "an expression actual takes no conversion function");
                    pm.value = ParseValue(act);
                }
                u_.portMaps.push_back(std::move(pm));
                if (++in.portCount > (1u << 24)) Fail(m, "too many port associations");
            }
        } else if (h == "_generic") {
            if (in.genericCount) Fail(a, "a second generic map");
            in.genericBegin = static_cast<uint32_t>(u_.genericMaps.size());
            for (uint32_t m = Next(First(a)); m; m = Next(m)) {
                GenericMap gm;
                gm.line = Line(m);
                ExpectList(m, a, "a generic association");
                if (Head(m) == "_time") {
                    // (_time NAME value) or (_time NAME min typical max)
                    uint32_t n = Next(First(m));
                    gm.formal = ExpectName(n, m, "the generic's name", &gm.formalExtended);
                    uint32_t v1 = Expect(Next(n), m, "the value");
                    uint32_t pick = v1;
                    if (uint32_t v2 = Next(v1)) {
                        uint32_t v3 = Expect(Next(v2), m, "the maximum");
                        NoMore(Next(v3), "_time");
                        Integer(v1, m, "the minimum", std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max());
                        Integer(v3, m, "the maximum", std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max());
                        pick = v2;
                    }
                    gm.value = std::make_unique<Value>();
                    gm.value->line = Line(pick);
                    gm.value->integer = Integer(pick, m, "the value", std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max());
                } else {
                    // ((NAME [(PATH)]) VALUE...)
                    uint32_t f = ExpectList(First(m), m, "the formal (name [(element)])");
                    FormalOf(f, "the generic's name", gm);
                    uint32_t v = Expect(Next(f), m, "the actual");
                    if (Next(v)) {
                        // Several items: one element each (timing generics).
                        gm.value = std::make_unique<Value>();
                        gm.value->kind = Value::Kind::Aggregate;
                        gm.value->line = Line(v);
                        for (uint32_t x = v; x; x = Next(x)) {
                            Value::Item item;
                            item.value = ParseValue(x);
                            gm.value->items.push_back(std::move(item));
                        }
                    } else {
                        gm.value = ParseValue(v);
                    }
                }
                u_.genericMaps.push_back(std::move(gm));
                if (++in.genericCount > (1u << 20)) Fail(m, "too many generic associations");
            }
        } else {
            Fail(a, IsList(a) ? fmt::format("unknown part '{}' of an instantiation", h) : "expected a list");
        }
    }
}

// Pass two of a prepared signal or port: its type, named on `typeLine`.
void Builder::ResolvePreparedSignal(int32_t scope, SignalDecl& d, uint32_t typeLine) {
    // Pass one kept the type's name (the text may have gone back).  A
    // netlist's signals are of one or two types: the last answer first.
    const int32_t name = d.type;
    if (scope != lastType_.scope || name != lastType_.name)
        lastType_ = {scope, name, TypeRef(scope, typeNames_[static_cast<size_t>(name)], typeLine)};
    d.type = lastType_.ref;
}

// Pass two of a prepared instantiation: its port map, with the checks of
// ResolveInstantiation in the same order.
void Builder::ResolvePreparedInstantiation(int32_t scope, Instantiation& in, uint32_t prepared) {
    const PreparedInstance& pi = t_.Instance(prepared);
    if (!pi.ports) return;
    in.portBegin = static_cast<uint32_t>(u_.portMaps.size());
    const PreparedPort* ports = t_.Ports(prepared);
    for (uint32_t i = 0; i < pi.portCount; ++i) {
        const PreparedPort& m = ports[i];
        PortMap& pm = u_.portMaps.emplace_back();  // made in place (a fault ends the read)
        const uint32_t line = pi.line + m.lineDelta;
        pm.line = line;
        const std::string_view formal = SpanText(m.formal);
        pm.formal = formals_.Id(u_.strings, formal, RecentTexts::SlotOf(formal));
        if (m.formalPath.len)
            pm.formalPath = u_.strings.Add(CheckElementPath(SpanText(m.formalPath), line + m.formalPath.lineDelta));
        std::string_view actualPath;
        if (m.actualPath.len) actualPath = CheckElementPath(SpanText(m.actualPath), line + m.actualPath.lineDelta);
        const uint64_t hash = m.ActualHash();
        int32_t sig = hash ? SignalByName(scope, SpanText(m.actual), hash) : SignalByName(scope, KeyOf(m.actual));
        if (sig < 0) FailAt(line + m.actual.lineDelta, fmt::format("unknown signal '{}'", SpanText(m.actual)));
        pm.actual = sig;
        if (!actualPath.empty()) pm.actualPath = u_.strings.Add(actualPath);
    }
    in.portCount = pi.portCount;
}

// Asks ahead for the slots of the instantiation's own scope where the
// look-ups of its actuals' names start (the names the scanner hashed).
inline void Builder::PrefetchActuals(int32_t scope, uint32_t prepared) const {
    const PreparedInstance& pi = t_.Instance(prepared);
    if (!pi.ports) return;
    const PreparedPort* ports = t_.Ports(prepared);
    const NameMap& signals = names_[static_cast<size_t>(scope)].signals;
    for (uint32_t i = 0; i < pi.portCount; ++i)
        if (const uint64_t hash = ports[i].ActualHash()) signals.Prefetch(hash);
}

void Builder::Resolve() {
    // Compiled indexes run through the unit and then its blocks in order.
    int32_t sig = 0, var = 0, file = 0, type = 0, proc = 0, sub = 0;
    for (Scope& s : u_.scopes) {
        s.signalBase = sig;
        s.varBase = var;
        s.fileBase = file;
        s.typeBase = type;
        s.processBase = proc;
        s.subprogramBase = sub;
        sig += static_cast<int32_t>(s.signals.size());
        var += static_cast<int32_t>(s.vars.size());
        file += static_cast<int32_t>(s.files.size());
        type += static_cast<int32_t>(s.types.size());
        proc += static_cast<int32_t>(s.processes.size());
        sub += static_cast<int32_t>(s.subprograms.size());
    }
    for (const Pending& p : types_)
        ResolveType(p.scope, u_.scopes[static_cast<size_t>(p.scope)].types[static_cast<size_t>(p.index)], p.node);
    // The parts after an object's name: type, [A B], then attribute lists.
    auto objectParts = [&](int32_t scope, uint32_t inner, int32_t* typeRef, uint32_t* line, uint32_t* fileNo) {
        uint32_t a = Next(Next(First(inner)));
        *typeRef = TypeRef(scope, Expect(a, inner, "the object's type"));
        a = Next(a);
        a = Where(a, inner, fileNo, line);
        return a;
    };
    size_t prepared = 0;  // in preparedTypeLines_
    for (const Pending& p : signals_) {
        SignalDecl& d = u_.scopes[static_cast<size_t>(p.scope)].signals[static_cast<size_t>(p.index)];
        if (IsPrepared(p.node)) {
            ResolvePreparedSignal(p.scope, d, preparedTypeLines_[prepared++]);
            continue;
        }
        for (uint32_t a = objectParts(p.scope, p.node, &d.type, &d.line, &d.fileNo); a; a = Next(a)) {
            std::string_view h = Head(a);
            if (h == "_architecture") {
                uint32_t dl = Next(First(a));
                if (!dl) continue;
                ExpectList(dl, a, "the direction");
                NoMore(Next(dl), "_architecture");
                std::string_view dir = IsAtom(First(dl)) ? Text(First(dl)) : std::string_view();
                if (!d.port) continue;  // signals carry _uni or _inout here
                d.mode = PortMode(dir);
                if (!d.mode) Fail(dl, fmt::format("unknown port direction '{}'", dir));
            } else if (h == "_init") {
                if (d.Init()) Fail(a, "a second initial value");
                d.More().init = ParseValue(Expect(Next(First(a)), a, "the initial value"));
                NoMore(Next(Next(First(a))), "_init");
            } else if (h == "_alias") {
                // (_alias (NAME [(PATH)])): the signal is that signal or element
                if (d.port) Fail(a, "a port cannot be an alias");
                if (d.Alias() || d.Implicit()) Fail(a, "a signal is one alias or implicit signal");
                uint32_t ref = ExpectList(Next(First(a)), a, "the aliased signal (name [(element)])");
                NoMore(Next(ref), "_alias");
                d.More().alias = std::make_unique<SignalRef>();
                SignalReference(p.scope, ref, d.more->alias.get(), false);
            } else if (h == "_implicit") {
                if (d.port) Fail(a, "a port cannot be an implicit signal");
                if (d.Alias() || d.Implicit()) Fail(a, "a signal is one alias or implicit signal");
                d.More().implicit = ImplicitOf(p.scope, a);
            } else {
                Fail(a, IsList(a) ? fmt::format("unknown part '{}' of a signal", h) : "expected a list");
            }
        }
        if (d.port && !d.mode) Fail(p.node, fmt::format("port '{}' has no direction", d.name.view()));
        if ((d.Alias() || d.Implicit()) && d.Init())
            Fail(p.node, fmt::format("'{}' takes no initial value", d.name.view()));
    }
    for (const Pending& p : vars_) {
        VarDecl& d = u_.scopes[static_cast<size_t>(p.scope)].vars[static_cast<size_t>(p.index)];
        for (uint32_t a = objectParts(p.scope, p.node, &d.type, &d.line, &d.fileNo); a; a = Next(a)) {
            std::string_view h = Head(a);
            if (h == "_process") {
                int64_t n = Integer(Next(First(a)), a, "the process index", 0,
                                    static_cast<int64_t>(u_.scopes[static_cast<size_t>(p.scope)].processes.size()) - 1);
                NoMore(Next(Next(First(a))), "_process");
                d.process = static_cast<int32_t>(n);
            } else if (h == "_architecture") {
                continue;
            } else if (h == "_init") {
                if (d.init) Fail(a, "a second initial value");
                d.init = ParseValue(Expect(Next(First(a)), a, "the initial value"));
                NoMore(Next(Next(First(a))), "_init");
            } else if (h == "_alias") {
                // (_alias (NAME [(PATH)])): a constant or variable of the scope
                if (d.token == ELB_TOKEN_GENERIC) Fail(a, "a generic cannot be an alias");
                if (d.alias >= 0) Fail(a, "a second _alias");
                uint32_t ref = ExpectList(Next(First(a)), a, "the aliased object (name [(element)])");
                NoMore(Next(ref), "_alias");
                uint32_t n = First(ref);
                if (!n || !IsName(n)) Fail(ref, "expected the aliased object's name");
                for (int32_t sc = p.scope; sc >= 0 && d.alias < 0; sc = u_.scopes[static_cast<size_t>(sc)].parent) {
                    int32_t local = names_[static_cast<size_t>(sc)].vars.Find(KeyOf(n));
                    if (local >= 0) d.alias = u_.scopes[static_cast<size_t>(sc)].varBase + local;
                }
                if (d.alias < 0) Fail(n, fmt::format("unknown constant or variable '{}'", Display(n)));
                if (uint32_t path = Next(n)) {
                    ExpectList(path, ref, "an element selection");
                    NoMore(Next(path), "the aliased object");
                    d.aliasPath = ElementPath(path);
                }
            } else {
                Fail(a, IsList(a) ? fmt::format("unknown part '{}' of an object", h) : "expected a list");
            }
        }
        if (d.alias >= 0 && d.init) Fail(p.node, fmt::format("alias '{}' takes no initial value", d.name));
    }
    for (const Pending& p : files_) {
        FileDecl& d = u_.scopes[static_cast<size_t>(p.scope)].files[static_cast<size_t>(p.index)];
        uint32_t a = objectParts(p.scope, p.node, &d.type, &d.line, &d.fileNo);
        const TypeDecl* ft = u_.TypeAt(d.type);
        if (ft && !ft->external && ft->kind != 256)
            Fail(p.node, fmt::format("the type of file '{}' is no file type", d.name));
        for (; a; a = Next(a)) {
            if (Head(a) != "_open")
                Fail(a, IsList(a) ? fmt::format("unknown part '{}' of a file", Head(a)) : "expected a list");
            // (_open KIND NAME): KIND read_mode, write_mode or append_mode,
            // NAME the external name as a string.
            if (d.openKind >= 0) Fail(a, "a second _open");
            uint32_t k = Expect(Next(First(a)), a, "the open kind");
            std::string_view kind = IsAtom(k) ? Text(k) : std::string_view();
            if (plat::EqualNoCase(kind, "read_mode"))
                d.openKind = 0;
            else if (plat::EqualNoCase(kind, "write_mode"))
                d.openKind = 1;
            else if (plat::EqualNoCase(kind, "append_mode"))
                d.openKind = 2;
            else
                Fail(k, "expected read_mode, write_mode or append_mode");
            uint32_t nm = Expect(Next(k), a, "the external name");
            std::unique_ptr<Value> v = ParseValue(nm);
            if (v->kind != Value::Kind::String) Fail(nm, "the external name must be a string");
            if (v->text.empty()) Fail(nm, "the external name is empty");
            NoMore(Next(nm), "_open");
            d.openName = v->text;
        }
    }
    for (const Pending& p : processes_)
        ResolveProcess(p.scope, u_.scopes[static_cast<size_t>(p.scope)].processes[static_cast<size_t>(p.index)],
                       p.node);
    // Every instantiation's associations go to one store of the unit: its
    // size first, so that it is allocated once.
    size_t portMaps = 0, genericMaps = 0;
    for (const Pending& p : instantiations_) {
        if (IsPrepared(p.node)) {
            portMaps += t_.Instance(p.node).portCount;
            continue;
        }
        for (uint32_t a = First(p.node); a; a = Next(a)) {
            std::string_view h = Head(a);
            size_t* n = h == "_port" ? &portMaps : h == "_generic" ? &genericMaps : nullptr;
            if (n)
                for (uint32_t m = Next(First(a)); m; m = Next(m)) ++*n;
        }
    }
    u_.portMaps.reserve(portMaps);
    u_.genericMaps.reserve(genericMaps);
    PopulateNext(u_.portMaps, portMaps);  // filled to its end below
    // The instantiations are the text's last reads, in the order written:
    // what lies before one (the declarations, the instantiations done) is
    // read no more.
    // A netlist's look-ups of its actuals fall all over its large map of
    // signals: the slots of an instantiation a few ahead are asked for first.
    constexpr size_t kAhead = 4;
    for (size_t k = 0; k < instantiations_.size(); ++k) {
        if (k + kAhead < instantiations_.size()) {
            const Pending& ahead = instantiations_[k + kAhead];
            if (IsPrepared(ahead.node)) PrefetchActuals(ahead.scope, ahead.node);
        }
        const Pending& p = instantiations_[k];
        DoneBefore(t_.RecordStart(p.node));
        Instantiation& in = u_.scopes[static_cast<size_t>(p.scope)].instantiations[static_cast<size_t>(p.index)];
        if (IsPrepared(p.node))
            ResolvePreparedInstantiation(p.scope, in, p.node);
        else
            ResolveInstantiation(p.scope, in, p.node);
    }
    for (const Pending& p : generates_) {
        Scope& s = u_.scopes[static_cast<size_t>(p.scope)];
        if (s.generateKind) Fail(p.node, "a second _generate in a block");
        uint32_t k = Next(First(p.node));
        std::string_view kind = IsAtom(k) ? Text(k) : std::string_view();
        if (kind == "_for") {
            s.generateKind = ELB_TOKEN_FOR_GENERATE;
            s.generateIndex = TypeRef(p.scope, Expect(Next(k), p.node, "the type of the generate range"));
            if (s.generateIndex < 0) Fail(p.node, "a for-generate's range type must be one of the unit's own");
            const TypeDecl* t = u_.TypeAt(s.generateIndex);
            if (!t || (t->kind != 2 && t->kind != 4)) Fail(p.node, "a for-generate's range type must be discrete");
        } else if (kind == "_if") {
            s.generateKind = ELB_TOKEN_IF_GENERATE;
            s.generateIndex = static_cast<int32_t>(Integer(Next(k), p.node, "the condition's code index", 0, 1 << 24));
        } else {
            Fail(p.node, "expected (_generate _for TYPE) or (_generate _if CODE)");
        }
        NoMore(Next(Next(k)), "_generate");
    }
    // Code blocks: one per process with code.
    if (u_.model) {
        int32_t coded = 0;
        std::vector<bool> seen(static_cast<size_t>(u_.model->blocks), false);
        for (const Scope& s : u_.scopes) {
            for (const ProcessDecl& p : s.processes) {
                if (p.code < 0) continue;
                ++coded;
                if (p.code >= u_.model->blocks)
                    t_.Fail(p.line ? p.line : u_.model->line,
                            fmt::format("process '{}' names code block {} of {}", p.label, p.code, u_.model->blocks));
            }
        }
        for (const Scope& s : u_.scopes)
            for (const SubprogramDecl& d : s.subprograms)
                if (d.body >= u_.model->blocks)
                    t_.Fail(d.line,
                            fmt::format("subprogram '{}' names code block {} of {}", d.name, d.body, u_.model->blocks));
        if (coded > u_.model->blocks)
            t_.Fail(u_.model->line,
                    fmt::format("the code table counts {} blocks but the unit has {} processes with code",
                                u_.model->blocks, coded));
    }
}

}  // namespace

std::unique_ptr<Unit> ReadUnit(std::string_view text, const std::string& file, const std::string& library,
                               const Limits& limits, plat::FileView* view) {
    Tree tree(text, file, limits, view);
    auto u = std::make_unique<Unit>();
    u->file = file;
    u->library = library;
    Builder b(tree, *u, limits, view);
    b.Run();
    return u;
}

}  // namespace elbfetch
