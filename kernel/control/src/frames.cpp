// Frames of a suspended process: the call chain in its saved stack, the
// frame items of each frame's code unit, their type texts and values.
//
// The saved stack: a suspended process keeps a copy of its stack from its
// last frame link up to the kernel stack base B plus the return point's
// word; a stack address a lies at position a - B + L - 4 of the copy of
// length L.  Frames are linked through their saved frame pointers, the word
// after a link being the return address into the caller.
//
// Frame items are records of the code unit between its header and its end
// record: {0x121D5, code address from which the item is available, number
// of records}, a record passed over, then the item's data words (see
// FrameItemReader).
#include "kernel/control/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "journal/journal.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "state.h"

namespace {

constexpr uint32_t kUnitHeader = 0xF4D5;
constexpr uint32_t kUnitEnd = 0xF6D5;
// The record's arg2 counts the item's records with this one among them; UnitAt and NextItem both
// step by it, so an item's data words are not taken for records of their own.
constexpr uint32_t kItemHeader = 0x121D5;
// Operand records may follow this code and the next two. NextItem steps over them by arg2, as
// their contents could otherwise read as an item header.
constexpr uint32_t kArgumentService = 0x118D5;
constexpr uint32_t kRangeCheck = 0x119D5;
constexpr uint32_t kArgumentService2 = 0x13FD5;
constexpr uint32_t kScope = 0x140D5;

// Both are asked of the bound tables at each use, so no function here keeps a table pointer or a
// count beyond its own call.
const MacroInstr* Table() { return kpe::BoundTables().macroTable; }
uint32_t TableRecords() { return kpe::BoundTables().totals.w[KP_ObjectTotal::Macros]; }

// A code unit's limits: its header, end record and code address range.
struct Unit {
    uint32_t header = 0, end = 0;
    // Both are addresses of records in the macro table itself: the code follows the end record, 12
    // bytes to a record, and codeEnd is the address just past the last one.
    uint32_t codeStart = 0, codeEnd = 0;
};

// The unit whose header is record r, when r is one whose end record and
// code lie inside the table.
bool UnitAt(uint32_t r, Unit& u) {
    const MacroInstr* t = Table();
    const uint32_t n = TableRecords();
    // A missing table, a number past its end and a record that is no header all answer false, and
    // `u` is then left as it was.
    if (!t || r >= n || t[r].code != kUnitHeader) return false;
    // Searches for the end record from the one after the header. An item is stepped over whole,
    // since one of its data words could equal the end code; an item whose count is 0 still moves
    // on by one record.
    uint32_t e = r + 1;
    while (e < n && t[e].code != kUnitEnd) {
        // Records that span further ones, as the linker passes over them.
        if (t[e].code == kItemHeader && t[e].arg2 >= 1)
            e += t[e].arg2;
        else
            ++e;
    }
    // The end record's arg2 is the number of code records behind it, and all of them must fit. The
    // sum is made in 64 bits so that a huge count cannot wrap and pass: with n = 100, e = 90 and
    // arg2 = 9 the unit just fits, and with arg2 = 10 it does not.
    if (e >= n || e + 1 + uint64_t(t[e].arg2) > n) return false;
    u.header = r;
    u.end = e;
    u.codeStart = kpe::WordOf(t + e + 1);
    u.codeEnd = u.codeStart + 12 * t[e].arg2;
    return true;
}

// The unit whose code holds `address`.
bool UnitOf(uint32_t address, Unit& out) {
    const uint32_t n = TableRecords();
    // Walks the table from its start. A record that begins no unit is passed singly, while a whole
    // unit is passed with its code, so code records are not tried as headers.
    for (uint32_t r = 0; r < n;) {
        Unit u;
        if (!UnitAt(r, u)) {
            ++r;
            continue;
        }
        // The end address counts as inside, as a return address may lie just past the last code
        // record. No other unit can claim it, for a following unit has at least a header and an
        // end record before its own code.
        if (u.codeStart <= address && address <= u.codeEnd) {
            out = u;
            return true;
        }
        r = u.end + 1 + Table()[u.end].arg2;
    }
    return false;
}

// The name of a unit: the process that runs it (the subprograms of this
// system's code share their process's unit).
std::string UnitName(const Unit& u, uint32_t address) {
    static_cast<void>(address);
    const kpe::ModelTables& t = kpe::BoundTables();
    const uint32_t processes = t.Count(KP_ObjectTotal::Processes);
    // The second word pair is not searched: w[2] of a process's machine state is compared with the
    // unit's header number, and the first process that matches gives the name. Builtin processes
    // are left out, and a unit that none runs has an empty name.
    for (uint32_t p = 0; t.machStates && p < processes; ++p)
        if (!(t.processes[p].flags & kproc::Builtin) && t.machStates[p].w[2] == u.header)
            return kpc::KP_ProcessPath(p);
    return {};
}

void Notice(const std::string& text) { Q27log_PrintFormattedString(1, "KERNEL", "", text.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------
// TypeDescrClass

TypeDescrClass::Entry* TypeDescrClass::Current() {
    // Follows entries of kind 2 to the description they refer to, for at most 64 steps, so
    // references that form a ring still end. The entry reached may be of another kind than 1,
    // which is why callers check the kind; an index outside the list gives null.
    size_t i = current_;
    for (int guard = 0; i < entries_.size() && entries_[i].kind == 2 && guard < 64; ++guard) i = entries_[i].refers;
    return i < entries_.size() ? &entries_[i] : nullptr;
}

// A number past the list is refused and the earlier selection stays.
bool TypeDescrClass::Select(size_t i) {
    if (i >= entries_.size()) return false;
    current_ = i;
    return true;
}

// The parsed form of the selected description is made at its first use and kept in the entry,
// which owns it; the pointer returned lives no longer than that. A null answer means that no
// described type is selected.
const tracecore::KTypeInfo* TypeDescrClass::CurrentInfo() {
    Entry* e = Current();
    if (!e || e->kind != 1) return nullptr;
    if (!e->info) e->info = std::make_shared<tracecore::KTypeInfo>(e->text);
    return e->info.get();
}

// Gives back the new entry's number. The list may move in memory as it grows, so callers that go
// on adding must keep this number and not a pointer to the entry.
size_t TypeDescrClass::Add(Entry e) {
    entries_.push_back(std::move(e));
    return entries_.size() - 1;
}

// The selection goes back to 0 too, since the old number would point into whatever is added next.
void TypeDescrClass::Clear() {
    entries_.clear();
    current_ = 0;
}

// ---------------------------------------------------------------------------
// Reading the items of a unit

// Reads one item's data words: the item's mode, its type's description as
// a type-information text (nested descriptions inline, the types that
// access types designate as entries of their own), and its trailer.
struct FrameItemReader {
    // The data words run on through consecutive records, three to a record; `n` is how many there
    // are and `at` the next to be read.
    const uint32_t* w = nullptr;
    size_t n = 0, at = 0;
    // Set once a read goes past the last word. Reads then give 0, and the loops whose counts come
    // from the data test it, so a damaged count ends them early.
    bool bad = false;
    // The frame the item lives in (in the saved copy) and the process's
    // live stack range, for operands in the frame.
    uint8_t* frame = nullptr;
    TypeDescrClass* types = nullptr;
    // Filled in the order in which descriptions begin, the item's own first. A later back
    // reference names its target by its place here.
    std::vector<size_t> starts;  // entry index at which each description starts

    // The trailer of the top-level description.
    struct Trailer {
        // Descriptions differ in where these words stand: most have them after their own operands,
        // records and files have them spread through their beginning.
        std::string name;
        int32_t offset = 0;
        uint32_t cls = 0, parameter = 0, mode = 0, storage = 0, alias = 0;
        bool have = false;
    } trailer;
    // Set when an array was written as a bare "riu" with no bounds behind it. Whoever reads the
    // text must then fetch the bounds from the object.
    bool needsBounds = false;
    const uint8_t* object = nullptr;  // the item's object, when known before its type is written

    uint32_t Word() {
        if (at >= n) {
            bad = true;
            return 0;
        }
        return w[at++];
    }
    // A name is one character to a word, ended by a zero word. Characters past 255 are dropped but
    // still read, so the reader stands at the next operand afterwards.
    std::string Name() {
        std::string s;
        for (uint32_t c; (c = Word()) != 0 && !bad;)
            if (s.size() < 255) s.push_back(char(c & 0xFF));
        return s;
    }
    // A frame word: the slot at `offset`, through the address it holds when
    // `indirect`.
    const uint8_t* FrameAt(int32_t offset, uint32_t indirect) const {
        // Without a frame there is nowhere to read, and callers leave their values at zero on
        // null. The offset is signed, so a slot may lie on either side of the frame link.
        if (!frame) return nullptr;
        const uint8_t* p = frame + offset;
        if (indirect) p = kpe::Ptr<const uint8_t>(*reinterpret_cast<const uint32_t*>(p));
        return p;
    }
    // Writes letter, length and name: an integer type named byte begins "i#4#byte". The length
    // lets a reader find where the name ends, as no separator follows it.
    static void Header(std::string& out, char letter, const std::string& name) {
        out += fmt::format("{}#{}#{}", letter, name.size(), name);
    }

    // A range operand: left, right and whether it descends.
    struct Range {
        int64_t left = 0, right = 0;
        bool down = false;
    };
    // Must read all the operand's words even when the frame is missing, because the words of the
    // next operand follow directly.
    Range RangeOperand() {
        Range r;
        uint32_t tag = Word();
        if (tag == 'D') {
            int32_t off = int32_t(Word());
            uint32_t ind = Word();
            if (const uint8_t* p = FrameAt(off, ind)) {
                // The triple is length, left bound, direction, the direction being positive for
                // descending. Length 8, left 7 and direction 1 give 7 downto 0; length 0 with left
                // 1 ascending gives 1 to 0, an empty range.
                const int32_t* triple = reinterpret_cast<const int32_t*>(p);
                r.left = triple[1];
                r.down = triple[2] > 0;
                r.right = r.down ? r.left - triple[0] + 1 : r.left + triple[0] - 1;
            }
            return r;
        }
        // Two bound operands and a direction word.
        struct Bound {
            bool known = false;
            int64_t value = 0;
            int64_t length = 0;
        } b[2];
        uint32_t tags[2] = {tag, 0};
        // Each bound is either 'S' with its value in the next word, or an offset and an indirect
        // word that lead to the range's length in the frame. The length together with one known
        // bound gives the other bound below.
        for (int i = 0; i < 2; ++i) {
            if (i == 1) tags[1] = Word();
            int32_t v = int32_t(Word());
            if (tags[i] == 'S') {
                b[i].known = true;
                b[i].value = v;
            } else {
                uint32_t ind = Word();
                if (const uint8_t* p = FrameAt(v, ind)) {
                    b[i].length = *reinterpret_cast<const int32_t*>(p);
                    // Both in the frame: the length, then the left bound.
                    if (i == 1 && !b[0].known) {
                        b[0].known = true;
                        b[0].value = reinterpret_cast<const int32_t*>(p)[1];
                    }
                }
            }
        }
        // The direction comes after both bounds, so the missing bound can be worked out only from
        // here on.
        r.down = int32_t(Word()) > 0;
        const int64_t step = r.down ? -1 : 1;
        if (b[0].known && b[1].known) {
            r.left = b[0].value;
            r.right = b[1].value;
        } else if (b[0].known) {
            // Left known: left 3, length 4 and ascending give right 3 + 3 = 6.
            r.left = b[0].value;
            r.right = r.left + step * (b[1].length - 1);
        } else {
            // Only the right bound is known: right 0, length 8 and descending give left 0 + 7 = 7.
            r.right = b[1].value;
            r.left = r.right - step * (b[0].length - 1);
        }
        return r;
    }
    // Puts a direction letter after the given letters, then both bounds with a space after each:
    // "ric" with 7 downto 0 becomes "ricd7 0 ".
    static void WriteRange(std::string& out, const char* letters, const Range& r) {
        out += fmt::format("{}{}{} {} ", letters, r.down ? 'd' : 't', r.left, r.right);
    }
    // Nested descriptions have a trailer as well, and its words must be consumed to reach what
    // follows; only that of the top-level description is kept, as it tells the item's own name,
    // place and class.
    void ReadTrailer(bool top) {
        Trailer t;
        t.name = Name();
        t.offset = int32_t(Word());
        t.cls = Word();
        t.parameter = Word();
        t.mode = Word();
        // A word that is not used, read only to keep the position.
        Word();
        t.storage = Word();
        t.alias = Word();
        t.have = true;
        if (top && !trailer.have) trailer = t;
    }

    // Writes the description that starts with type code `code`; false for
    // a code it does not know.
    bool Describe(uint32_t code, std::string& out, bool top) {
        // Each case reads its words in exactly the order they are laid out. A skipped or doubled
        // read would shift all that follows, so the reads that drop their word are needed too.
        switch (code) {
        case 1: {  // enumeration
            const std::string name = Name();
            const Range r = RangeOperand();
            const uint32_t count = Word();
            // 'C' here means that all literals are single characters, one word each with no tag.
            // Otherwise each literal has its own tag word: 'C' before a single character, another
            // value before a name.
            const bool chars = Word() == 'C';
            std::vector<std::string> literals;
            for (uint32_t i = 0; i < count && !bad; ++i) {
                if (chars) {
                    literals.push_back(std::string(1, char(Word())));
                    continue;
                }
                uint32_t tagWord = Word();
                literals.push_back(tagWord == 'C' ? "'" + std::string(1, char(Word())) : Name());
            }
            ReadTrailer(top);
            // The range may descend, so its lower and upper end are sorted out first; the literals
            // are numbered from 0 whatever the range.
            const int64_t low = std::min(r.left, r.right), high = std::max(r.left, r.right);
            Header(out, 'e', name);
            out += fmt::format("{}{} ", chars ? 'c' : 's', high + 1);
            // Positions below the range are filled with a question mark so that a literal's place
            // in the text stays its position. Literals a, b, c with the range 1 to 2 give "c3
            // ?bc".
            for (int64_t p = 0; p <= high; ++p) {
                if (p < low || size_t(p) >= literals.size())
                    out += chars ? "?" : "'? ";
                else
                    out += chars ? literals[size_t(p)] : literals[size_t(p)] + " ";
            }
            return true;
        }
        case 2: {  // integer
            const std::string name = Name();
            const Range r = RangeOperand();
            ReadTrailer(top);
            Header(out, 'i', name);
            WriteRange(out, "ric", r);
            return true;
        }
        case 3: {  // floating point: the bounds live in the frame
            const std::string name = Name();
            Word();
            const int32_t off = int32_t(Word());
            const uint32_t ind = Word();
            double left = 0, right = 0;
            int32_t down = 0;
            if (const uint8_t* p = FrameAt(off, ind)) {
                // Left and right take 8 bytes each and the direction 4 bytes after them. They are
                // copied out because the frame need not be aligned for 8-byte values.
                std::memcpy(&left, p, 8);
                std::memcpy(&right, p + 8, 8);
                std::memcpy(&down, p + 16, 4);
            }
            ReadTrailer(top);
            Header(out, 'f', name);
            out += fmt::format("rrc{}{:.15g} {:.15g} ", down > 0 ? 'd' : 't', left, right);
            return true;
        }
        case 4: {  // physical: TIME, or the bounds in the frame and the units
            const std::string name = Name();
            Word();
            const int32_t off = int32_t(Word());
            const uint32_t ind = Word();
            const bool time = Word() == 'T';
            std::string units;
            // A type other than TIME lists its units: the base unit's name, the number of further
            // ones, then name, multiplier and index of each. The text is held back, as the range
            // has to come before it.
            if (!time) {
                const std::string base = Name();
                const uint32_t count = Word();
                units = fmt::format("{} {} ", base, count);
                for (uint32_t i = 0; i < count && !bad; ++i) {
                    std::string u = Name();
                    int32_t multiplier = int32_t(Word());
                    int32_t index = int32_t(Word());
                    units += fmt::format("{} {} {} ", u, multiplier, index);
                }
            }
            ReadTrailer(top);
            // TIME has a fixed text without range or units. Its trailer has been read above all
            // the same, since it holds the item's name and offset.
            if (time) {
                out += "t#4#TIME";
                return true;
            }
            int64_t left = 0, right = 0;
            int32_t down = 0;
            if (const uint8_t* p = FrameAt(off, ind)) {
                std::memcpy(&left, p, 8);
                std::memcpy(&right, p + 8, 8);
                std::memcpy(&down, p + 16, 4);
            }
            Header(out, 'h', name);
            out += fmt::format("r8c{}{} {} ", down > 0 ? 'd' : 't', left, right) + units;
            return true;
        }
        case 5: {  // array
            const std::string name = Name();
            const uint32_t kind = Word();
            const uint32_t dims = Word();
            std::string ranges;
            // Each dimension adds a range to one string, which goes behind the array's header and
            // dimension count; the element's description ends the text.
            for (uint32_t d = 0; d < dims && !bad; ++d) {
                if (kind == 'S') {
                    Range r;
                    r.left = int32_t(Word());
                    r.right = int32_t(Word());
                    // Fixed bounds carry no direction word, so the order of the bounds decides: 7
                    // and 0 descend, 0 and 7 ascend, and two equal bounds count as ascending.
                    r.down = r.left >= r.right && r.left != r.right;
                    WriteRange(ranges, "ric", r);
                } else if (kind == 'C') {
                    WriteRange(ranges, "ric", RangeOperand());
                } else {
                    // Unconstrained: the bounds triple lies just before the
                    // object in the frame (one triple for the first
                    // dimension); without a frame the object gives them.
                    const int32_t past = d == 0 ? int32_t(Word()) : 0;
                    if (d == 0 && frame && top) {
                        // The triple is 12 bytes long, hence the step back from the object's
                        // offset. Its bounds are written out with "riu", which makes the text
                        // complete without a later look at the object.
                        const int32_t* triple = reinterpret_cast<const int32_t*>(frame + past - 12);
                        Range r;
                        r.left = triple[1];
                        r.down = triple[2] > 0;
                        r.right = r.down ? r.left - triple[0] + 1 : r.left + triple[0] - 1;
                        WriteRange(ranges, "riu", r);
                    } else {
                        ranges += "riu";
                        needsBounds = true;
                    }
                }
            }
            ReadTrailer(top);
            Header(out, 'a', name);
            out += fmt::format("{} ", dims) + ranges;
            return Nested(out);
        }
        case 6: {  // record
            const int32_t off = int32_t(Word());
            const uint32_t fields = Word();
            // A record has its offset and field count first and the item's name before the type's
            // name, so the trailer is put together here and not by ReadTrailer.
            Trailer t;
            t.name = Name();
            const std::string typeName = Name();
            t.offset = off;
            t.cls = Word();
            t.parameter = Word();
            t.mode = Word();
            Word();
            t.storage = Word();
            t.alias = Word();
            t.have = true;
            if (top && !trailer.have) trailer = t;
            Header(out, 'r', typeName);
            out += fmt::format("{} ", fields);
            // Fields are written as name, space and description, one after the other. A field type
            // that is not known makes the whole record unknown.
            for (uint32_t f = 0; f < fields && !bad; ++f) {
                out += Name() + " ";
                if (!Nested(out)) return false;
            }
            return true;
        }
        case 7: {  // access: the designated type gets an entry of its own
            const std::string name = Name();
            ReadTrailer(top);
            Header(out, 'p', name);
            std::string designated;
            TypeDescrClass::Entry placeholder;
            // The place in the list is taken before the designated type is read: access types
            // inside that one then get higher numbers, and a back reference to it already has a
            // target.
            placeholder.kind = 3;
            const size_t slot = types->Add(placeholder);
            // Missing bounds inside the designated type concern its own entry. The outer
            // description's mark is set aside and restored, or the item itself would seem to lack
            // bounds.
            const bool saved = needsBounds;
            needsBounds = false;
            starts.push_back(slot);
            const bool ok = Describe(Word(), designated, false);
            TypeDescrClass::Entry e;
            e.kind = 1;
            e.text = designated;
            e.needsBounds = needsBounds;
            // Written through its number, since entries added while describing may have moved the
            // list. The outer text holds only the "p" header, and the link to this entry is its
            // place in the list.
            types->entries_[slot] = std::move(e);
            needsBounds = saved;
            return ok;
        }
        case 8: {  // file
            const int32_t off = int32_t(Word());
            Word();
            Trailer t;
            t.name = Name();
            const std::string typeName = Name();
            t.offset = off;
            t.cls = Word();
            t.parameter = Word();
            t.mode = Word();
            Word();
            t.storage = Word();
            t.alias = Word();
            t.have = true;
            if (top && !trailer.have) trailer = t;
            Header(out, 'l', typeName);
            return Nested(out);
        }
        case 9: {  // a reference to an earlier description
            // Writes no text: an entry of kind 2 is added, which Current() follows to the earlier
            // description. This is how a type that contains an access to itself comes to an end.
            const uint32_t k = Word();
            if (k < starts.size()) {
                TypeDescrClass::Entry e;
                e.kind = 2;
                e.refers = uint32_t(starts[k]);
                types->Add(e);
            }
            return true;
        }
        default: return false;
        }
    }
    bool Nested(std::string& out) { return Describe(Word(), out, false); }
};

// ---------------------------------------------------------------------------
// XStackFrameItem

void XStackFrameItem::Reset() { *this = XStackFrameItem(); }

bool XStackFrameItem::IsAvailable() const {
    // A limit of 0 means none on that side, and both limits are inclusive. The address compared is
    // that of the frame level from which the item was taken.
    if (from_ && ip_ < from_) return false;
    if (to_ && ip_ > to_) return false;
    return true;
}

int XStackFrameItem::GetKind() const {
    // The class is asked before the type, so a file is reported as a file only when none of the
    // three class flags is set.
    if (flags_ & Signal) return KindSignal;
    if (flags_ & Variable) return KindVariable;
    if (flags_ & Constant) return KindConstant;
    if (flags_ & TypeFile) return KindFile;
    return 0;
}

// Answers false so that a caller can store the message and fail in one statement; the text is cut
// to 255 characters.
bool XStackFrameItem::Fail(const std::string& message) {
    error_ = message.substr(0, 255);
    return false;
}

// Parts are laid out without padding: a record of a 4-byte field and an access is 4 + 8 = 12
// bytes. Select adds up the same sizes to find a part, so the two must agree on the layout.
int64_t XStackFrameItem::SizeOf(const tracecore::KTypeInfo& t) const {
    switch (t.GetKind()) {
    case tracecore::KTypeInfo::Array: {
        auto e = t.GetArrayElementKTypeInfo();
        return e ? SizeOf(*e) * t.GetNbOfElements() : 0;
    }
    case tracecore::KTypeInfo::Record: {
        int64_t s = 0;
        for (int f = 0; f < t.GetNbOfFields(); ++f)
            if (auto ft = t.GetFieldKTypeInfo(f)) s += SizeOf(*ft);
        return s;
    }
    // An access value is a handle of two 32-bit words, as dereferencing reads it.
    case tracecore::KTypeInfo::Access: return 8;
    default: return t.GetSimpleSize();
    }
}

namespace {
// The tokens of a selection formula.
enum Token : int { End = 0, Number = 254, Ident = 253, To = 252, Downto = 251, LParen = '(', RParen = ')', Comma = ',', Dot = '.', Invalid = -1 };

// Splits a selection such as "(3).count" into tokens. A token's value is left in `number` or
// `ident` until the next one of its kind is read.
struct Formula {
    std::string text;
    size_t at = 0;
    int last = 0;  // the code of the last token
    int64_t number = 0;
    std::string ident;
    char start = 0;  // the character at which the token began

    // The text's end gives End however often it is asked. A character that starts no token gives
    // Invalid without moving on, and `start` keeps it for the message.
    int Next() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size()) return last = End;
        start = text[at];
        const char c = text[at];
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])))) {
            size_t b = at;
            ++at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            number = std::stoll(text.substr(b, at - b));
            return last = Number;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t b = at;
            while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
            ident = text.substr(b, std::min<size_t>(at - b, 127));
            std::string lower = ident;
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // "to" and "downto" are keywords only right after a number, so record fields may bear
            // these names. Only this comparison ignores case; the identifier itself keeps its
            // spelling.
            if (last == Number && lower == "to") return last = To;
            if (last == Number && lower == "downto") return last = Downto;
            return last = Ident;
        }
        if (c == '(' || c == ')' || c == ',' || c == '.') {
            ++at;
            return last = c;
        }
        return last = Invalid;
    }
};
}  // namespace

// Follows the formula from the object's start to the part it names. On success `address`, `size`,
// `radix` and typeText_ describe that part; on failure they are unchanged. The radix is 10 for a
// scalar and 2 for the rest. With `follow` a part that is an access leads on to the object it
// designates.
bool XStackFrameItem::Select(const char* formulaText, bool follow, unsigned char** address, int64_t* size,
                             int* radix) {
    error_.clear();
    // Earlier calls may have left another entry selected, and the walk begins at the item's own
    // description, which is entry 0.
    types_.Select(0);
    const TypeDescrClass::Entry* own = types_.Current();
    if (!own || own->kind != 1 || own->text.empty()) return Fail("Error: the item has no type.");
    std::string curText = own->text;
    auto cur = std::make_shared<tracecore::KTypeInfo>(curText);
    auto setType = [&](const std::string& text) {
        curText = text;
        cur = std::make_shared<tracecore::KTypeInfo>(curText);
    };
    size_t entry = 0;          // the type list entry of `cur` when it is a whole entry
    size_t accessSeen = 0;     // access types passed inside the entry
    unsigned char* a = *address;
    // The index gathered so far, in elements not yet added to the address. It can be turned into
    // bytes only once the element's type is current, so each step that moves the address applies
    // it first.
    int64_t pending = 0;
    // Leaves the handle and goes to the designated object, repeatedly while that is again an
    // access. Address, type and entry number have to change together, since later steps count from
    // the new entry.
    auto dereference = [&]() -> bool {
        a += SizeOf(*cur) * pending;
        pending = 0;
        while (cur->GetKind() == tracecore::KTypeInfo::Access) {
            const uint32_t* handle = reinterpret_cast<const uint32_t*>(a);
            const uint32_t object = kpe::KP_LookupAccess(handle[0], handle[1]);
            if (object == 0 || object == kpe::kInvalidAccess)
                return Fail("Error: the access value designates no object.");
            // Designated types follow their owner in the list, so the next entry belongs to the
            // first access in it. If one access was passed over in earlier fields, the one after
            // that is taken.
            const size_t next = entry + 1 + accessSeen;
            if (!types_.Select(next)) return Fail("Error: the access type's designated type is not described.");
            TypeDescrClass::Entry* e = types_.Current();
            if (!e || e->kind != 1) return Fail("Error: the access type's designated type is not described.");
            entry = next;
            accessSeen = 0;
            a = kpe::Ptr<unsigned char>(object);
            std::string text = e->text;
            if (e->needsBounds) {
                // An unconstrained array: its bounds triples start the object.
                const size_t hash2 = text.find('#', text.find('#') + 1);
                tracecore::KTypeInfo probe(text);
                const int dims = probe.GetNbOfDimensions() > 0 ? probe.GetNbOfDimensions() : 1;
                // This is the place after the dimension count: in "a#3#vec1 riu" the search starts
                // at the second '#', and the text kept is "a#3#vec1 ".
                size_t pos = text.find(' ', hash2) + 1;
                std::string rebuilt = text.substr(0, pos);
                // Each dimension takes one triple from the object and replaces one "riu". Length
                // 8, left 7 and direction 1 give "riud7 0 ", and the address moves 12 bytes on, in
                // the end to the first element.
                for (int d = 0; d < dims; ++d) {
                    const int32_t* triple = reinterpret_cast<const int32_t*>(a);
                    const bool down = triple[2] > 0;
                    const int64_t left = triple[1];
                    const int64_t right = down ? left - triple[0] + 1 : left + triple[0] - 1;
                    rebuilt += fmt::format("riu{}{} {} ", down ? 'd' : 't', left, right);
                    a += 12;
                    pos = text.find("riu", pos) + 3;
                }
                text = rebuilt + text.substr(pos);
            }
            setType(text);
        }
        return true;
    };
    Formula f;
    f.text = formulaText ? formulaText : "";
    for (;;) {
        const int tok = f.Next();
        if (tok == End) break;
        if (tok == Invalid || (tok != LParen && tok != Dot))
            return Fail(fmt::format("Error in formula: incorrect sign {}.", f.start));
        // A selection applied to an access means the object behind it, so this happens whatever
        // `follow` says; that only decides about an access at the formula's end.
        if (cur->GetKind() == tracecore::KTypeInfo::Access && !dereference()) return false;
        if (tok == LParen) {
            if (cur->GetKind() != tracecore::KTypeInfo::Array)
                return Fail("Error in formula: unexpected token ( - type is not array.");
            const int dims = cur->GetNbOfDimensions();
            for (int d = 0; d < dims; ++d) {
                int left = 0, right = 0;
                tracecore::KTypeInfo::EDirection dir = tracecore::KTypeInfo::To;
                cur->GetArrayDimensionRanges(d, &left, &right, &dir);
                if (f.Next() != Number) return false;
                const int64_t i = f.number;
                const bool to = dir == tracecore::KTypeInfo::To;
                // An empty range refuses every index, as no number lies between its bounds.
                if (to ? (i < left || i > right) : (i > left || i < right))
                    return Fail(fmt::format("Error in formula: index value {} out of range ({} {} {}).", i, left,
                                            to ? "TO" : "DOWNTO", right));
                const int64_t position = to ? i - left : left - i;
                const int64_t count = to ? int64_t(right) - left + 1 : int64_t(left) - right + 1;
                // The last index runs fastest, and an array of arrays continues the same count.
                // With 0 to 2 outside and 0 to 3 inside, (2)(3) gives 2, then 2 * 4 + 3 = 11
                // elements from the start.
                pending = pending * count + position;
                const int sep = f.Next();
                if (sep == To || sep == Downto) return Fail("Part selection - not implemented yet.");
                // A comma is accepted only while dimensions remain and the closing bracket only
                // after the last, so a selection names one element and never a row.
                if (sep == Comma && d + 1 < dims) continue;
                if (sep == RParen && d + 1 == dims) continue;
                return Fail(
                    "Error in formula: token ) couses uncomplete selection - selection must contain all dimensions "
                    "of an array.");
            }
            setType(cur->GetArrayElementTypeInfo());
            continue;
        }
        // A record field.
        if (cur->GetKind() != tracecore::KTypeInfo::Record)
            return Fail("Error in formula: unexpected token . - type is not record.");
        if (f.Next() != Ident) return false;
        // The current type is still the whole record here, so an index before the dot is scaled by
        // the record's size before any field offset is added.
        a += SizeOf(*cur) * pending;
        pending = 0;
        int match = -1;
        // A field matches when its name begins with the identifier, in the same case, and the
        // first such field in the record's order is taken.
        for (int k = 0; k < cur->GetNbOfFields() && match < 0; ++k)
            if (cur->GetFieldName(k).compare(0, f.ident.size(), f.ident) == 0) match = k;
        if (match < 0) return Fail(fmt::format("Error in formula: undefined identifier {}.", f.ident));
        // The field's offset is the sum of the sizes before it. Access types in those fields are
        // counted as well, because each has an entry that comes before the ones of the chosen
        // field.
        for (int k = 0; k < match; ++k) {
            auto ft = cur->GetFieldKTypeInfo(k);
            a += SizeOf(*ft);
            // The designated types of access types passed over.
            const std::string t = cur->GetFieldTypeInfo(k);
            for (size_t p = 0; (p = t.find("p#", p)) != std::string::npos; p += 2) ++accessSeen;
        }
        setType(cur->GetFieldTypeInfo(match));
    }
    if (follow && cur->GetKind() == tracecore::KTypeInfo::Access) {
        if (!dereference()) return false;
    } else {
        // Here the address stays at the part itself; for an access that is not followed this is
        // its handle.
        a += SizeOf(*cur) * pending;
    }
    *address = a;
    *size = SizeOf(*cur);
    *radix = cur->IsScalar() ? 10 : 2;
    typeText_ = curText;
    return true;
}

// The pointer goes to the object in place, not to a copy. Null comes with a reason in the item's
// error text in the two cases tested here.
const unsigned char* XStackFrameItem::GetValueField(const char* formula, bool follow) {
    if (!object_) {
        Fail("Error: the item has no object.");
        return nullptr;
    }
    if (flags_ & TypeFile) {
        Fail("Error: the value of a file cannot be shown.");
        return nullptr;
    }
    unsigned char* a = kpe::Ptr<unsigned char>(object_);
    int64_t size = 0;
    int radix = 0;
    return Select(formula, follow, &a, &size, &radix) ? a : nullptr;
}

// The text belongs to the item and stays valid until the next selection on it. The length is
// passed along, without the ending zero.
bool XStackFrameItem::GetBTypCompatibleString(const char* formula, const char** text, int* length, bool follow) {
    if ((flags_ & TypeFile) && formula && *formula) return false;
    if (!object_) {
        // A function result: its own type only.
        if (formula && *formula) return false;
        types_.Select(0);
        const TypeDescrClass::Entry* e = types_.Current();
        typeText_ = e ? e->text : std::string();
    } else {
        unsigned char* a = kpe::Ptr<unsigned char>(object_);
        int64_t size = 0;
        int radix = 0;
        if (!Select(formula, follow, &a, &size, &radix)) return false;
    }
    *text = typeText_.c_str();
    *length = int(typeText_.size());
    return true;
}

bool XStackFrameItem::SetValue(const char* formula, const char* value, int radix) {
    // Signals and files are refused, as is an item without an object, such as a function result.
    if ((flags_ & (Signal | TypeFile)) || !object_) return false;
    if (radix != 0 && radix != 2 && radix != 10 && radix != 16) return false;
    std::string text = value ? value : "";
    size_t b = text.find_first_not_of(" \t");
    text = b == std::string::npos ? std::string() : text.substr(b);
    if (size_t hash = text.find('#'); hash != std::string::npos) {
        const std::string r = text.substr(0, hash);
        if (r != "2" && r != "10" && r != "16") return false;
        text = text.substr(hash + 1);
    }
    unsigned char* a = kpe::Ptr<unsigned char>(object_);
    int64_t size = 0;
    int partRadix = 0;
    // An access is followed to its end, so the value goes to the designated object and the handle
    // keeps its words.
    if (!Select(formula, true, &a, &size, &partRadix)) return false;
    tracecore::KTypeInfo part(typeText_);
    if (!part.IsScalar() && !part.IsSimple()) return Fail("Error: unallowed seting object of complex type.");
    if (part.GetKind() == tracecore::KTypeInfo::Array || part.GetKind() == tracecore::KTypeInfo::Record)
        return Fail("Error: unallowed seting object of complex type.");
    // The buffer has at least 8 zeroed bytes however small the part is, but only `size` of them
    // reach the object.
    std::vector<unsigned char> bytes(size_t(std::max<int64_t>(size, 8)), 0);
    // The conversion is finished before the object is touched, so text that does not convert
    // leaves the old value in place.
    if (!part.GetBytes(text, bytes.data(), int(bytes.size()), partRadix, 0))
        return Fail("Error: error occured during conversion from value string to bytes table.");
    std::memcpy(a, bytes.data(), size_t(size));
    return true;
}

// ---------------------------------------------------------------------------
// XLocalInfoForProcess

XLocalInfoForProcess::XLocalInfoForProcess(const char* path) {
    // A constructor has no result to return, so an unknown path is reported by throwing the number
    // as an int.
    if (!BSimul::GetProcessLocalInfo(path, *this)) throw int(kNoProcess);
}

void XLocalInfoForProcess::SetProcessInfo(ResumeBlock* block) {
    *this = XLocalInfoForProcess();
    // The block is referred to, not copied: each later call reads the process's saved stack as it
    // is then. Level, depth and frame have just been reset, as they belonged to the previous
    // process.
    block_ = block;
}

// Signed, so an address below the saved part comes out negative and can be told. With the base at
// 0x8000 and a length of 0x100, the address 0x7F80 lies at -0x80 + 0x100 - 4 = 0x7C. A process
// must have been set.
int64_t XLocalInfoForProcess::Position(uint32_t address) const {
    const int64_t base = kpe::KP_KernelStackBase();
    return int64_t(address) - base + int64_t(block_->sliceLength) - 4;
}

// Makes no check of its own: the position has to lie within the copy, which callers ensure by
// staying on the links that GetCallStackDepth has counted.
uint32_t XLocalInfoForProcess::WordAt(int64_t position) const {
    return *kpe::Ptr<const uint32_t>(block_->sliceBuffer + uint32_t(position));
}

int XLocalInfoForProcess::GetCallStackDepth() {
    depth_ = 0;
    if (!block_ || block_->sliceLength < 8) return 0;
    // The copy's last word is the one at the stack base, and a link that reaches it ends the
    // chain. A frame must start below it to have its return address inside the copy.
    const int64_t limit = int64_t(block_->sliceLength) - 4;
    // The first word of the copy is the newest link. Each further link must lie higher than the
    // one before and on a word boundary, so a damaged chain ends and cannot go round.
    int64_t p = Position(WordAt(0));
    // Links go up the stack; a link that does not is the end.
    for (int64_t prev = -1; p >= 0 && p < limit && p > prev && (p & 3) == 0; prev = p, p = Position(WordAt(p)))
        ++depth_;
    return depth_;
}

void XLocalInfoForProcess::SelectUnit(uint32_t address) {
    Unit u;
    // Keeps the header's record number, from which NextItem reads the items. When no unit holds
    // the address the number is 0, and NextItem then hands out nothing.
    if (UnitOf(address, u)) {
        unit_ = u.header;
        codePosition_ = int32_t(u.header);
        function_ = UnitName(u, address);
    } else {
        unit_ = 0;
        codePosition_ = -1;
        function_.clear();
    }
}

bool XLocalInfoForProcess::SwitchToStackFrameLevel(int level) {
    // Done before the level is checked, so even a refused level restarts the listing of items.
    counter_ = 0;
    codeLevel_ = 0;
    codePosition_ = -1;
    // The depth is counted once and then reused. If the process has run since, GetCallStackDepth
    // has to be called again before a level is chosen.
    if (depth_ == 0) GetCallStackDepth();
    if (!block_ || block_->sliceLength == 0 || level < 1 || level > depth_) return false;
    int64_t p = Position(WordAt(0));
    uint32_t address = block_->resumeAddress;
    // Level 1 is the outermost frame and the depth itself the newest. The newest stands at the
    // resume address, each older one at the return address found beside the link just left: at
    // depth 3, level 1 takes two steps.
    for (int k = depth_; k > level; --k) {
        // The return address must be read before `p` moves on, since it lies next to the link
        // being followed.
        address = WordAt(p + 4);
        p = Position(WordAt(p));
    }
    level_ = level;
    address_ = address;
    levelFrame_ = p;
    levelAddress_ = address;
    SelectUnit(address);
    levelFunction_ = function_;
    return true;
}

bool XLocalInfoForProcess::SwitchToCodeLevel(int level) {
    // Level 0 is the only one accepted; choosing it starts the listing of items anew.
    if (level != 0) return false;
    codeLevel_ = 0;
    counter_ = 0;
    levelFunction_ = function_;
    return true;
}

void XLocalInfoForProcess::GetEntryPoint(uint32_t& line, std::string& file) const {
    if (!block_ || block_->sliceLength == 0 || level_ == 0) return;
    // The word after the link returns into the caller, so the result is the place this frame was
    // called from. One is taken off because the return address already belongs to what follows the
    // call. Without a chosen level both results are left alone.
    const uint32_t ret = WordAt(levelFrame_ + 4);
    line = kpe::KP_FindSourceLineByAddress(ret - 1);
    const char* f = kpe::KP_FindSourceFileByAddress(ret - 1);
    file = f ? f : "";
}

// Hands out the items of the chosen frame one per call, until false. Each call reads the unit
// again from its header and counts up to the item after the last, so counter_ is all that is kept
// between calls. Items are given whether or not they are available yet; IsAvailable tells that.
bool XLocalInfoForProcess::NextItem(XStackFrameItem& item) {
    if (depth_ == 0 || !unit_) return false;
    item.Reset();
    Unit u;
    if (!UnitAt(unit_, u)) return false;
    const MacroInstr* t = Table();
    const int32_t position = codeLevel_ != 0 ? codePosition_ : -1;
    const uint32_t wanted = counter_ + 1;
    uint32_t k = 0;
    bool passOver = false;
    for (uint32_t r = u.header + 1; r < u.end;) {
        const MacroInstr& m = t[r];
        switch (m.code) {
        case kScope:
            // At code level 0 the position is -1 and no scope is passed over.
            passOver = position != -1 && int32_t(m.arg2) > position;
            ++r;
            continue;
        case kArgumentService:
            // The count 101 has one operand record behind it, others have none.
            r += m.arg2 == 101 ? 2 : 1;
            continue;
        case kRangeCheck:
            r += m.arg2 <= 1 ? 2 : m.arg2 <= 3 ? 3 : 1;
            continue;
        case kArgumentService2: {
            // After the record, and one more for 501 and 503, comes a run of records whose three
            // words are all non-zero; the record that ends the run is stepped over too.
            ++r;
            if (m.arg2 == 501 || m.arg2 == 503) ++r;
            while (r < u.end && t[r].code && t[r].arg1 && t[r].arg2) ++r;
            ++r;
            continue;
        }
        case kItemHeader: break;
        default: ++r; continue;
        }
        // At least one, so that an item with a count of 0 cannot hold the loop in place.
        const uint32_t records = std::max<uint32_t>(m.arg2, 1);
        ++k;
        if (k < wanted || passOver) {
            if (k >= wanted) counter_ = k;  // passed over, counted as handed out
            r += records;
            continue;
        }
        // Decode item k.
        FrameItemReader rd;
        rd.w = &t[r + 2].code;
        // The header and the record after it are part of the count but hold no data: 6 records
        // leave 4 * 3 = 12 words. A count below 2 leaves none, and the item comes out as of
        // unknown type.
        rd.n = records >= 2 ? size_t(records - 2) * 3 : 0;
        rd.types = &item.types_;
        rd.frame = kpe::Ptr<uint8_t>(block_->sliceBuffer) + levelFrame_;
        const uint32_t mode = rd.Word();
        uint32_t from = m.arg1, to = 0;
        // A loop iterator exists only within its loop, so it brings its own start and end address.
        // Other items hold from the header's address on with no end.
        if (mode == 2) {
            from = rd.Word();
            to = rd.Word();
        }
        const uint32_t code = rd.Word();
        std::string text;
        TypeDescrClass::Entry self;
        // Taken before the description is read so that the item's own type is entry 0, where
        // Select starts, with the designated types behind it.
        const size_t slot = item.types_.Add(self);
        rd.starts.push_back(slot);
        bool known = true;
        uint32_t typeFlag = 0;
        // An item of unknown type is still handed out, with an empty text and without class flags.
        // The listing can go on to the next one, while a selection in this one fails for want of a
        // type.
        if (code == 1001 || code == 1002 || !rd.Describe(code, text, true)) {
            Notice("UNKONW DATA TYPE");
            text.clear();
            known = false;
        }
        switch (code) {
        case 1: typeFlag = XStackFrameItem::TypeEnumeration; break;
        case 2: typeFlag = XStackFrameItem::TypeInteger; break;
        case 3: typeFlag = XStackFrameItem::TypeReal; break;
        case 4: typeFlag = XStackFrameItem::TypePhysical; break;
        case 5: typeFlag = XStackFrameItem::TypeArray; break;
        case 6: typeFlag = XStackFrameItem::TypeRecord; break;
        case 7: typeFlag = XStackFrameItem::TypeAccess; break;
        case 8: typeFlag = XStackFrameItem::TypeFile; break;
        default: break;
        }
        // The entry is filled by its number, because describing the type may have added entries
        // and moved the list.
        item.types_.entries_[slot].kind = 1;
        item.types_.entries_[slot].text = text;
        item.types_.entries_[slot].needsBounds = rd.needsBounds;
        item.flags_ = (mode == 1   ? uint32_t(XStackFrameItem::FunRetValType)
                       : mode == 2 ? uint32_t(XStackFrameItem::LoopIterator)
                                   : 0u) |
                      typeFlag;
        const auto& tr = rd.trailer;
        if (known && tr.have) {
            // The trailer's letters become flags. One that is not listed sets none.
            switch (tr.cls) {
            case 'S': item.flags_ |= XStackFrameItem::Signal; break;
            case 'V': item.flags_ |= XStackFrameItem::Variable; break;
            case 'C': item.flags_ |= XStackFrameItem::Constant; break;
            default: break;
            }
            if (tr.parameter == 'p') item.flags_ |= XStackFrameItem::Parameter;
            if (tr.alias == 'a') item.flags_ |= XStackFrameItem::Alias;
            switch (tr.mode) {
            case 'i': item.flags_ |= XStackFrameItem::In; break;
            case 'o': item.flags_ |= XStackFrameItem::Out; break;
            case '2': item.flags_ |= XStackFrameItem::InOut; break;
            case 'b': item.flags_ |= XStackFrameItem::Buffer; break;
            case 'l': item.flags_ |= XStackFrameItem::Linkage; break;
            default: break;
            }
        }
        // A function result has only a type: it gets no label and no object, which
        // GetBTypCompatibleString and GetValueField test for.
        if (mode != 1) {
            item.label_ = tr.name.substr(0, 127);
            uint8_t* slotAddress = rd.frame + tr.offset;
            uint32_t object = kpe::WordOf(slotAddress);
            if (tr.storage & 0x8) {
                // The slot holds the object's address; one in the live stack
                // lies in the copy now.
                object = *reinterpret_cast<const uint32_t*>(slotAddress);
                const uint32_t base = kpe::KP_KernelStackBase();
                // The live address that lies at position 0 of the copy. With the base at 0x8000
                // and a length of 0x100 it is 0x7F04, and an object at 0x7F80 is read at 0x7C in
                // the copy. Addresses outside that range are used as they stand.
                const uint32_t bottom = base + 4 - block_->sliceLength;
                if (object > bottom && object < base) object = block_->sliceBuffer + uint32_t(Position(object));
            }
            item.object_ = object;
        }
        item.number_ = k;
        item.from_ = from;
        item.to_ = to;
        // The availability limits are compared with this level's address, so the item keeps it
        // along with them.
        item.ip_ = levelAddress_;
        counter_ = k;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

bool BSimul::GetProcessLocalInfo(const char* path, XLocalInfoForProcess& info) {
    // A null or unknown path answers false and leaves `info` as it was. On success it refers to
    // the resume block inside the process table, so it is of use only as long as that table is.
    const int32_t p = path ? kpc::KP_FindProcessIndex(path) : -1;
    if (p < 0 || !kpe::BoundTables().processes) return false;
    info.SetProcessInfo(&kpe::BoundTables().processes[p].resume);
    return true;
}
