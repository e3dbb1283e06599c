// Type descriptors: S_Type records built from the reader's type records,
// their sizes in scalars and value words, the range operations on array
// types, and the conversion of a real time literal to the kernel's time
// count.
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/timeunits.h"

#include "kernel/words.h"
#include "e2model.h"
#include "e2types.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

// ---------------------------------------------------------------------------
// Time literals.

namespace {
// Factor from unit code c to the next smaller one.
double Factor(uint32_t code) {
    return double(plat::TimeUnitStep(plat::TimeUnitFromElbCode(code) - 1));
}
constexpr uint32_t kPsCode = plat::kElbTimeCodeFs + plat::kPs;
}  // namespace

// Works on the magnitude and puts the sign back after rounding, so -2.9999999 ps gives -3 just as
// 2.9999999 ps gives 3. Other fractions are cut off: 250 fs becomes 0.25 and then 0.
int64_t RealTimeToCount(double value, uint32_t unitCode) {
    bool negative = value < 0;
    double mag = std::fabs(value);
    if (unitCode < kPsCode) {
        for (uint32_t c = kPsCode; c > unitCode; --c) mag /= Factor(c);
    } else {
        // One factor per unit step down to ps: 2 ns (code 242) takes one pass and becomes 2000,
        // while minutes (246) take five. A value already in ps passes through unscaled.
        for (uint32_t c = unitCode; c > kPsCode; --c) mag *= Factor(c);
    }
    // 2.9999999 ps counts as 3.
    double frac = mag - std::floor(mag);
    // Adding a whole 1 is enough because the final cast truncates: 2.9999999 becomes 3.9999999 and
    // then 3.
    if (1.0 - frac < 1e-5) mag += 1.0;
    if (negative) mag = -mag;
    // A count beyond the 64-bit range stays at its end.
    if (!(mag < 9.2233720368547758e18)) return std::numeric_limits<int64_t>::max();
    if (!(mag > -9.2233720368547758e18)) return std::numeric_limits<int64_t>::min();
    // The range checks have to come first, since casting a double outside the int64_t range is
    // undefined. Their negated comparisons also catch a NaN, which leaves at the first one with
    // the maximum.
    return int64_t(mag);
}

// ---------------------------------------------------------------------------
// Lists of a type.

RangeEntry* RangeEntries(const S_Type& t, uint32_t* count) {
    // A type without a range list reports zero entries, so callers can loop on the count without
    // testing the pointer. The count argument itself may be null.
    if (!t.rangeList) {
        if (count) *count = 0;
        return nullptr;
    }
    const ListHeader* h = Ptr<const ListHeader>(t.rangeList);
    if (count) *count = h->count;
    return Ptr<RangeEntry>(h->entries);
}

const ScalarRange* RangeOf(const S_Type& t) { return Ptr<const ScalarRange>(t.range); }

// Looks at the Open bit of the first dimension only. Types that are not arrays, and arrays without
// ranges, count as constrained; n is tested before r[0] is read.
bool C_E2_Model::FirstRangeConstrained(const S_Type& t) {
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    return !(t.kind == tkind::Array && n && (r[0].dir & rdir::Open));
}

int64_t C_E2_Model::ElementCount(const S_Type& t) {
    if (t.kind != tkind::Array) return 0;
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    // A null range (3 to 0) holds no elements.
    int64_t count = 1;
    for (uint32_t d = 0; d < n; ++d) count *= r[d].Length();
    // Without ranges the product would still be its starting value 1, so that case is turned into
    // 0 here.
    return n ? count : 0;
}

namespace {
// Reduces a direction word to plain To or Downto. Other bits, Open among them, are dropped, so
// callers that want an open range must add Open again.
uint32_t Normalised(uint32_t dir) { return (dir & rdir::Ascending) ? rdir::To : rdir::Downto; }

// Derives the right bound from left and length: 7 downto with length 8 ends at 0, 0 to with length
// 8 ends at 7. Length 0 gives a null range such as 1 to 0. With keep the direction word stays as
// it is, Open bit included.
void SetDimension(RangeEntry& r, int32_t left, int64_t length, bool keep) {
    r.left = left;
    r.right = int32_t(r.Ascending() ? int64_t(left) + length - 1 : int64_t(left) - length + 1);
    if (!keep) r.dir = Normalised(r.dir);
}
}  // namespace

// On an array of several dimensions, d == 0 stands for the array as a whole, not for its first
// dimension. With (1 to 4, 0 to 7), left 0 and length 16 the ranges become (1 to 1, 0 to 15), 16
// elements in all. A d past the last dimension changes nothing.
void C_E2_Model::SetDimensionFromLeftAndLength(S_Type& t, int32_t left, int64_t length, uint32_t d, bool keep) {
    if (t.kind != tkind::Array) return;
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    if (!n) return;
    if (d == 0 && n > 1) {
        // Every dimension but the last holds one element; the last takes
        // the length.
        for (uint32_t k = 0; k + 1 < n; ++k) {
            r[k].right = r[k].left;
            if (!keep) r[k].dir = Normalised(r[k].dir);
        }
        d = n - 1;
    }
    if (d < n) SetDimension(r[d], left, length, keep);
}

void C_E2_Model::SetLengthKeepingLeft(S_Type& t, int64_t length, uint32_t d, bool keep) {
    if (t.kind != tkind::Array) return;
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    if (!n) return;
    // Must choose the same dimension as SetDimensionFromLeftAndLength does for d == 0, or the left
    // bound kept would be that of another dimension.
    uint32_t at = (d == 0 && n > 1) ? n - 1 : d;
    if (at >= n) return;
    // Passes d and not at, so that a call with d == 0 still collapses the leading dimensions to
    // one element.
    SetDimensionFromLeftAndLength(t, r[at].left, length, d, keep);
}

void C_E2_Model::CopyRangesFromReader(S_Type& t, const ER_Range* ranges, int32_t count, bool open) {
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    // Stops at the shorter of the two lists; dimensions the reader gives no range for keep what
    // they hold.
    for (uint32_t d = 0; d < n && int32_t(d) < count; ++d) {
        r[d].dir = Normalised(ranges[d].flags) | (open ? rdir::Open : 0u);
        r[d].left = int32_t(ranges[d].left);
        r[d].right = int32_t(ranges[d].right);
    }
}

void C_E2_Model::SetDimensionFromRange(S_Type& t, const RangeEntry& from, uint32_t d, bool open) {
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    if (d >= n) return;
    // Whether the range is open comes from the argument alone; an Open bit in the source range is
    // not carried over.
    r[d].dir = Normalised(from.dir) | (open ? rdir::Open : 0u);
    r[d].left = from.left;
    r[d].right = from.right;
}

// Tells beforehand whether the bounds are known: a 'c' in the low byte of a marker is the case
// BuildType leaves at 0 for later, and a range with zero flags counts as not static too. A type
// without a constraint is static.
bool C_E2_Model::StaticBounds(const ER_Type& t) {
    if (t.constraintCount <= 0 || !t.constraint) return true;
    int32_t n = (t.kind == int32_t(tkind::Array) && t.constraintCount >= 2) ? t.constraintCount : 1;
    for (int32_t i = 0; i < n; ++i) {
        const ER_Range& r = t.constraint[i];
        if (!r.flags || (r.leftMarker & 0xFF) == 'c' || (r.rightMarker & 0xFF) == 'c') return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building and copying.

int C_E2_Model::BuildType(S_Type& out, const ER_Type& in) {
    // Fills the record from scratch and returns 1 when its bounds are complete, or 0 when at least
    // one was marked 'c' and left at 0 for a later step. The other lists are built in either case.
    out = S_Type{};
    out.kind = uint32_t(in.kind);
    out.firstTypePart = uint32_t(in.resolution);
    out.info = uint32_t(in.info);
    bool later = false;
    MainAllocators& a = MainAlloc();
    if (in.constraintCount > 0 && in.constraint) {
        if (out.kind == tkind::Array) {
            ListHeader* h = a.rangeLists.Allocate(1);
            RangeEntry* e = a.ranges.Allocate(uint32_t(in.constraintCount));
            *h = ListHeader{uint32_t(in.constraintCount), Word(e)};
            for (int32_t i = 0; i < in.constraintCount; ++i) {
                const ER_Range& r = in.constraint[i];
                e[i] = RangeEntry{r.flags, 0, 0};
                if ((r.leftMarker & 0xFF) == 'c')
                    later = true;
                else
                    e[i].left = int32_t(r.left);
                if ((r.rightMarker & 0xFF) == 'c')
                    later = true;
                else
                    e[i].right = int32_t(r.right);
            }
            out.rangeList = Word(h);
        } else {
            const ER_Range& r = in.constraint[0];
            ScalarRange* sr = a.scalarRanges.Allocate(1);
            *sr = ScalarRange{r.flags, {0, 0, 0, 0}};
            // Stores one bound, low word first, with the high word only when wide. A bound marked
            // 'c' leaves its zero words alone and makes BuildType return 0.
            auto put = [&](uint32_t marker, int64_t v, uint32_t* to, bool wide) {
                if ((marker & 0xFF) == 'c') {
                    later = true;
                    return;
                }
                // A real bound of a time type that carries a unit code is turned into the integer
                // ps count before it is stored, so a bound of 5.0 ns is kept as 5000.
                if (out.kind == tkind::Time && (r.flags & srange::ClassBits) == srange::RealLike &&
                    (marker & 0xFF) != 'd' && plat::TimeUnitFromElbCode(marker) >= 0) {
                    double d;
                    // The reader's 64-bit field holds the bit pattern of a double here, so the
                    // bytes are copied; a numeric cast would give a different value.
                    std::memcpy(&d, &v, 8);
                    v = RealTimeToCount(d, marker);
                }
                to[0] = uint32_t(uint64_t(v));
                if (wide) to[1] = uint32_t(uint64_t(v) >> 32);
            };
            // The class decides the layout of w: wide bounds take w[0..1] for left and w[2..3] for
            // right, enumeration bounds take w[0] and w[1]. Code that reads the range must test
            // the class first.
            switch (r.flags & srange::ClassBits) {
            case srange::IntegerLike:
            case srange::RealLike:
                put(r.leftMarker, r.left, &sr->w[0], true);
                put(r.rightMarker, r.right, &sr->w[2], true);
                break;
            case srange::EnumLike:
                put(r.leftMarker, r.left, &sr->w[0], false);
                put(r.rightMarker, r.right, &sr->w[1], false);
                break;
            default: break;
            }
            out.range = Word(sr);
        }
    }
    if (in.members && in.members->count > 0) {
        ListHeader* h = a.memberLists.Allocate(1);
        MemberEntry* e = a.members.Allocate(uint32_t(in.members->count));
        *h = ListHeader{uint32_t(in.members->count), Word(e)};
        for (int32_t i = 0; i < in.members->count; ++i)
            e[i] = MemberEntry{uint32_t(i), TypeIndex(in.members->entries[i].type)};
        out.members = Word(h);
    }
    if (in.units && in.units->count > 0) {
        ListHeader* h = a.unitLists.Allocate(1);
        UnitEntry* e = a.units.Allocate(uint32_t(in.units->count));
        *h = ListHeader{uint32_t(in.units->count), Word(e)};
        for (int32_t i = 0; i < in.units->count; ++i) {
            // The 64-bit factor is split into its low word and then its high word, made unsigned
            // first so that the shift brings in zeros.
            uint64_t f = uint64_t(in.units->entries[i].factor);
            e[i] = UnitEntry{uint32_t(i), uint32_t(f), uint32_t(f >> 32)};
        }
        out.units = Word(h);
    }
    if (in.literals && in.literals->count > 0) {
        LiteralListHeader* h = a.literalLists.Allocate(1);
        LiteralEntry* e = a.literals.Allocate(uint32_t(in.literals->count));
        *h = LiteralListHeader{uint32_t(in.literals->count), in.literals->flags, Word(e)};
        for (int32_t i = 0; i < in.literals->count; ++i)
            e[i] = LiteralEntry{in.literals->entries[i].character, in.literals->entries[i].name ? 1u : 0u};
        out.enumLiterals = Word(h);
    }
    // Sizes are not worked out here; kUnknown is what makes a later ComputeSize without recompute
    // do the work for arrays and records.
    out.valueWords = out.scalarCount = kUnknown;
    if (out.kind == tkind::Array || out.kind == tkind::Access || out.kind == tkind::File)
        out.elementType = TypeIndex(in.elementType);
    return later ? 0 : 1;
}

void C_E2_Model::CopyType(S_Type& out, const S_Type& in) {
    // The plain copy shares the member, unit and literal lists with the source; only the ranges
    // get storage of their own below, so that changing the bounds of one type leaves the other
    // alone. The sizes are copied too, so an array copy given new bounds needs ComputeSize with
    // recompute.
    out = in;
    MainAllocators& a = MainAlloc();
    if (in.rangeList) {
        const ListHeader* from = Ptr<const ListHeader>(in.rangeList);
        ListHeader* h = a.rangeLists.Allocate(1);
        RangeEntry* e = a.ranges.Allocate(from->count);
        std::memcpy(e, Ptr<const RangeEntry>(from->entries), size_t(from->count) * sizeof(RangeEntry));
        *h = ListHeader{from->count, Word(e)};
        out.rangeList = Word(h);
        out.range = 0;
    } else if (in.range) {
        ScalarRange* r = a.scalarRanges.Allocate(1);
        *r = *Ptr<const ScalarRange>(in.range);
        out.range = Word(r);
    }
}

// ---------------------------------------------------------------------------
// Sizes.

namespace {
// Keeps sizes within 32 bits and raises a memory error otherwise; 0xFFFFFFFF itself is refused.
// Checking after each step keeps the next 64-bit product from wrapping: 65536 by 65536 elements
// raises here.
uint32_t Checked(uint64_t v) {
    if (v >= 0xFFFFFFFFu) RaiseMemory();
    return uint32_t(v);
}
}  // namespace

// Returns 0 only for an array whose first range is open when checkConstrained is set, otherwise 1.
// Arrays and records are sized from their element or member types, which are sized first if still
// unknown.
int C_E2_Model::ComputeSize(uint32_t typeIndex, bool recompute, bool checkConstrained) {
    S_Type& t = Type(typeIndex);
    switch (t.kind) {
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical:
    case tkind::Access:
        // Scalar kinds are written only on recompute; otherwise their fields stay as they are,
        // even when unknown.
        if (recompute) {
            t.scalarCount = 1;
            t.valueWords = 2;
        }
        return 1;
    case tkind::Integer:
    case tkind::Enumeration:
    case tkind::File:
        if (recompute) {
            t.scalarCount = 1;
            t.valueWords = 1;
        }
        return 1;
    case tkind::Array: {
        // Comes before the test for a known size, so an open array is refused even if it was sized
        // earlier.
        if (checkConstrained && !FirstRangeConstrained(t)) return 0;
        if (!recompute && t.scalarCount != kUnknown) return 1;
        uint32_t n = 0;
        RangeEntry* r = RangeEntries(t, &n);
        uint64_t count = 1;
        for (uint32_t d = 0; d < n; ++d) count = Checked(count * uint64_t(r[d].Length()));
        if (t.elementType < types.Count()) {
            uint32_t e = t.elementType;
            if (Type(e).valueWords == kUnknown || Type(e).scalarCount == kUnknown) ComputeSize(e, false, false);
            S_Type& el = Type(e);
            S_Type& tt = Type(typeIndex);
            // Eight elements of a two-word type give 16 value words and 8 scalars. An element size
            // that is still unknown counts as 0.
            tt.valueWords = Checked(uint64_t(el.valueWords == kUnknown ? 0 : el.valueWords) * count);
            tt.scalarCount = Checked(uint64_t(el.scalarCount == kUnknown ? 0 : el.scalarCount) * count);
        } else {
            // An element type outside the type table is counted as one scalar of two words, as
            // record members are below.
            t.valueWords = Checked(2 * count);
            t.scalarCount = Checked(count);
        }
        return 1;
    }
    case tkind::Record: {
        if (!recompute && t.scalarCount != kUnknown) return 1;
        // The sums are kept in locals and stored at the end, so a size error on the way leaves the
        // record's old sizes in place.
        uint64_t sc = 0, vw = 0;
        if (t.members) {
            const ListHeader* h = Ptr<const ListHeader>(t.members);
            const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
            for (uint32_t i = 0; i < h->count; ++i) {
                if (m[i].type < types.Count()) {
                    if (Type(m[i].type).scalarCount == kUnknown) ComputeSize(m[i].type, false, false);
                    const S_Type& mt = Type(m[i].type);
                    sc = Checked(sc + (mt.scalarCount == kUnknown ? 0 : mt.scalarCount));
                    vw = Checked(vw + (mt.valueWords == kUnknown ? 0 : mt.valueWords));
                } else {
                    sc = Checked(sc + 1);
                    vw = Checked(vw + 2);
                }
            }
        }
        S_Type& tt = Type(typeIndex);
        tt.scalarCount = uint32_t(sc);
        tt.valueWords = uint32_t(vw);
        return 1;
    }
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Constraining an open array from a value.

void C_E2_Model::ConstrainArrayFromValue(uint32_t typeIndex, const ER_ValueDesc& value, bool keepOpen) {
    S_Type& t = Type(typeIndex);
    if (t.kind != tkind::Array) return;
    uint32_t n = 0;
    RangeEntry* r = RangeEntries(t, &n);
    // Sets the right bound from the left one and the length. Unlike SetDimension it clears just
    // the Open bit and keeps the rest of the direction word.
    auto fix = [&](RangeEntry& e, int64_t length) {
        if (e.Ascending())
            e.right = int32_t(int64_t(e.left) + length - 1);
        else
            e.right = int32_t(int64_t(e.left) - length + 1);
        if (!keepOpen) e.dir &= ~rdir::Open;
    };
    // The value comes in three forms: a positive count with a list of items, a negative count
    // whose magnitude is the length, or a zero count with a C string that is measured.
    if (value.count > 0 && value.items) {
        const ER_AggregateItem* items = static_cast<const ER_AggregateItem*>(value.items);
        int32_t count = value.count;
        for (uint32_t d = 0; d < n && items; ++d) {
            // Explicit positions: the left bound becomes the smallest one.
            bool named = false;
            int64_t smallest = 0;
            for (int32_t i = 0; i < count; ++i)
                if (items[i].choice == 1) {
                    smallest = named ? std::min<int64_t>(smallest, items[i].index) : items[i].index;
                    named = true;
                }
            // With positions 3, 4 and 5 on an ascending range the left bound becomes 3 and the
            // right 5. Without explicit positions the type's own left bound stays.
            if (named) r[d].left = int32_t(smallest);
            fix(r[d], count);
            // The next dimension's items are the first item's nested list.
            if (d + 1 < n) {
                // The count has to be read before items moves on, as items[0] would then be an
                // entry of the nested list. Only the first item is followed, so its nested list
                // sets the length for the whole dimension.
                count = items[0].nestedCount;
                items = items[0].nested;
            }
        }
    } else if (n) {
        int64_t length = value.count < 0
                             ? -int64_t(value.count)
                             : int64_t(value.items ? std::strlen(static_cast<const char*>(value.items)) : 0);
        // These forms carry a single length, so only the first dimension is set; a count of -5
        // gives length 5, a null string length 0.
        fix(r[0], length);
    }
    // Recompute is needed because a size from before the new bounds would otherwise be kept; the
    // open check is off so that a type kept open is sized too.
    ComputeSize(typeIndex, true, false);
}

// ---------------------------------------------------------------------------

bool C_E2_Model::ObjectSourcePosition(int32_t kind, int32_t reference) {
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    int found = elb_.GetCodePathExternal(kind, &path, &line, &name, reference);
    // The current code path is replaced only when the reader finds a position; otherwise the
    // earlier one stays and the caller gets false.
    if (found) SetCodePath(path, line, name);
    return found != 0;
}

}  // namespace e2
