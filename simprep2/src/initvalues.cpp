// Initial values: the default of a type, the constant forms the compiler
// leaves in a unit (literals, aggregates, strings) and values computed by
// code, written into an object's value words through a word cursor.
#include <cstring>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "platform/timeunits.h"

#include "kernel/words.h"
#include "e2model.h"
#include "e2types.h"

namespace e2 {

using kpe::Ptr;
using kpe::Word;

namespace {

// The literal of an item: its own, else the first nested item's.
const ER_Literal* LiteralOf(const ER_AggregateItem* item) {
    // Looks only one level down: an item without its own literal lends that of its first nested
    // item, and deeper nesting is not searched. A null result goes on to WriteLiteral, which
    // raises for a scalar type.
    if (!item) return nullptr;
    if (item->literal) return item->literal;
    if (item->nested && item->nestedCount > 0) return item->nested[0].literal;
    return nullptr;
}

// Decides whether a value is taken from a literal or built from an aggregate's items, so every
// writer below has to ask it before treating a type as an array or a record.
bool Scalar(uint32_t kind) { return tkind::OneWord(kind) || tkind::TwoWords(kind); }

// The low word comes first, as in the value words. With lo = 5 and hi = 1 the result is
// 4294967301.
int64_t Words64(const ER_Literal& l) { return int64_t(uint64_t(l.lo) | (uint64_t(l.hi) << 32)); }

}  // namespace

// Recurses through arrays and records and leaves the cursor just behind the last word written. The
// caller must have room for the whole value, since nothing here checks the end of the object.
void C_E2_Model::WriteDefaultValue(uint32_t typeIndex, uint32_t*& cursor) {
    const S_Type& t = Type(typeIndex);
    const ScalarRange* r = RangeOf(t);
    switch (t.kind) {
    case tkind::Integer:
    // The first range word is taken whatever the direction, so a range of 7 downto 0 starts at 7,
    // not at 0. A type without a range starts at zero.
    case tkind::Enumeration: *cursor++ = r ? r->w[0] : 0; return;
    // These kinds take two words, and so does their bound: w[0] and w[1] together are one value
    // here, not the two ends of a range.
    case tkind::Time:
    case tkind::Float:
    case tkind::Physical:
        *cursor++ = r ? r->w[0] : 0;
        *cursor++ = r ? r->w[1] : 0;
        return;
    case tkind::Access:
        *cursor++ = 0;
        *cursor++ = 0;
        return;
    case tkind::File: *cursor++ = 0x1FFFFF; return;
    // The element count is the product of all dimension lengths, so 2 by 3 gives 6. An array
    // without range entries counts as empty.
    case tkind::Array: {
        uint32_t n = 0;
        RangeEntry* ranges = RangeEntries(t, &n);
        int64_t count = n ? 1 : 0;
        for (uint32_t d = 0; d < n; ++d) {
            count *= ranges[d].Length();
            // A product that has dropped to zero or below is held at 0, so no later dimension can
            // make it positive again.
            if (count <= 0) count = 0;
        }
        // An empty array takes no words. Writing one element first would push the cursor into
        // whatever follows.
        if (count == 0) return;
        // Only the first element is built by recursion; the others are copies of its words. The
        // size is measured from the cursor's movement, so nested arrays and records need no
        // separate calculation.
        uint32_t* first = cursor;
        WriteDefaultValue(t.elementType, cursor);
        size_t words = size_t(cursor - first);
        // Starts at 1 because the first element is already in place. For 4 elements of 2 words the
        // loop copies 8 bytes three times and the cursor ends 8 words after the start.
        for (int64_t i = 1; i < count; ++i) {
            std::memcpy(cursor, first, words * 4);
            cursor += words;
        }
        return;
    }
    // Members follow each other without padding, in list order. WriteRecordAggregate finds its
    // members by the same rule, so the two have to stay in step.
    case tkind::Record: {
        if (!t.members) return;
        const ListHeader* h = Ptr<const ListHeader>(t.members);
        const MemberEntry* m = Ptr<const MemberEntry>(h->entries);
        for (uint32_t i = 0; i < h->count; ++i) WriteDefaultValue(m[i].type, cursor);
        return;
    }
    // Any other kind writes nothing and leaves the cursor where it was.
    default: return;
    }
}

// Writes one or two words by the kind of the type, not by the form of the literal, and moves the
// cursor past them. It returns true or raises, so a false result in the aggregate writers never
// starts here.
bool C_E2_Model::WriteLiteral(uint32_t typeIndex, const ER_Literal* literal, uint32_t*& cursor) {
    const S_Type& t = Type(typeIndex);
    if (!literal) {
        // A composite type may come without a literal and then keeps the words it has; for a
        // scalar there would be nothing to write, so the descriptor counts as corrupt.
        if (!Scalar(t.kind)) return true;
        RaiseCorrupt(check::ValueDescriptor, fmt::format("a constant of {} without a literal", UnitNameText()));
    }
    // Only the low byte of the marker takes part in the choice of unit.
    uint32_t marker = literal->marker & 0xFF;
    switch (t.kind) {
    case tkind::Time: {
        int64_t v;
        // A marker that names a time unit means the two words hold a real number in that unit,
        // which must be scaled to a count. Any other marker means they already are the count.
        if (plat::TimeUnitFromElbCode(marker) >= 0) {
            double d;
            // The two words are the bit pattern of a double. Copying the bytes reads that pattern,
            // while a cast would convert the integer's value instead.
            uint64_t bits = uint64_t(literal->lo) | (uint64_t(literal->hi) << 32);
            std::memcpy(&d, &bits, 8);
            v = RealTimeToCount(d, marker);
        } else {
            // 'd': already in the kernel's base (an integer literal too).
            v = Words64(*literal);
        }
        *cursor++ = uint32_t(uint64_t(v));
        *cursor++ = uint32_t(uint64_t(v) >> 32);
        return true;
    }
    // One word is enough for these kinds, so the literal's high word is ignored.
    case tkind::Integer:
    case tkind::Enumeration: *cursor++ = literal->lo; return true;
    case tkind::Float:
    case tkind::Physical:
        *cursor++ = literal->lo;
        *cursor++ = literal->hi;
        return true;
    case tkind::Access:
        *cursor++ = 0;
        *cursor++ = 0;
        return true;
    default: return true;
    }
}

// Picks the writer for one element or member from the kind of its type. An array element starts
// again at dimension 0, because it is an array type of its own and not a further dimension of the
// enclosing one.
bool C_E2_Model::WriteElementValue(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count,
                                   uint32_t*& cursor) {
    uint32_t kind = Type(typeIndex).kind;
    if (Scalar(kind)) return WriteLiteral(typeIndex, LiteralOf(items), cursor);
    if (kind == tkind::Array) return WriteArrayAggregate(typeIndex, items, count, cursor, 0);
    if (kind == tkind::Record) return WriteRecordAggregate(typeIndex, items, count, cursor);
    return false;
}

// The caller's cursor stays at the start of the record while members are written through copies of
// it, and moves over the whole record only at the end. After a false result it therefore still
// points to the record's first word.
bool C_E2_Model::WriteRecordAggregate(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count,
                                      uint32_t*& cursor) {
    const S_Type& t = Type(typeIndex);
    uint32_t total = t.valueWords;
    // An aggregate without items leaves the words as they are but still steps over them, so that
    // the next value lands in its right place.
    if (count <= 0 || !items) {
        cursor += total;
        return true;
    }
    const ListHeader* h = t.members ? Ptr<const ListHeader>(t.members) : nullptr;
    uint32_t nm = h ? h->count : 0;
    const MemberEntry* m = h ? Ptr<const MemberEntry>(h->entries) : nullptr;
    // The offset is the sum of the sizes of the members before k. With members of 1, 2 and 1
    // words, member 2 starts at word 3. k must not exceed the member count.
    auto memberStart = [&](uint32_t k) {
        uint32_t off = 0;
        for (uint32_t i = 0; i < k; ++i) off += Type(m[i].type).valueWords;
        return off;
    };
    // Writes through its own cursor, so items can be handled in any order without moving the
    // record's start.
    auto writeMember = [&](uint32_t k, const ER_AggregateItem& item, bool others) {
        uint32_t* at = cursor + memberStart(k);
        uint32_t mt = m[k].type;
        uint32_t kind = Type(mt).kind;
        if (item.nested && item.nestedCount > 0) {
            // An others item passes its nested list on as the value for each member. For a scalar
            // member the two routes differ: here the item's own literal is not consulted, whereas
            // the next test prefers it to the nested one.
            if (others) return WriteElementValue(mt, item.nested, item.nestedCount, at);
            if (Scalar(kind)) return WriteLiteral(mt, LiteralOf(&item), at);
            if (kind == tkind::Array) return WriteArrayAggregate(mt, item.nested, item.nestedCount, at, 0);
            if (kind == tkind::Record) return WriteRecordAggregate(mt, item.nested, item.nestedCount, at);
            return false;
        }
        // Without nested items only a scalar member receives words; for an array or record member
        // WriteLiteral returns true and writes nothing.
        return WriteLiteral(mt, item.literal, at);
    };
    // From the last item to the first: an earlier item overwrites what a
    // later one (an others item, normally) wrote.
    for (int32_t i = count; i-- > 0;) {
        const ER_AggregateItem& item = items[i];
        // A choice of -1 is positional, so the item's place in the list is the member number.
        if (item.choice == -1) {
            if (uint32_t(i) >= nm) {
                MessageWithText(msg::Internal, "Unexpected nr of member in record type");
                RaiseFatal();
            }
            if (!writeMember(uint32_t(i), item, false)) return false;
        } else if (item.choice == 1) {
            // A choice of 1 names the member by a number counted from 0. It is checked before use
            // because it indexes the member table directly.
            if (item.index < 0 || uint32_t(item.index) >= nm) {
                MessageWithText(msg::Internal, "Unexpected nr of member in record type");
                RaiseFatal();
            }
            if (!writeMember(uint32_t(item.index), item, false)) return false;
        } else {
            // Any other choice covers all members, including those that have items of their own.
            // In (1, others => 0) for three members, this writes 0, 0, 0 first and item 0 then
            // puts 1 into the first.
            for (uint32_t k = 0; k < nm; ++k)
                if (!writeMember(k, item, true)) return false;
        }
    }
    cursor += total;
    return true;
}

// Handles one dimension and calls itself with the same type for the next one. False means the
// aggregate does not fit, with the reason in lastValueError_; the cursor then has not moved,
// though some elements may already be written.
bool C_E2_Model::WriteArrayAggregate(uint32_t typeIndex, const ER_AggregateItem* items, int32_t count,
                                     uint32_t*& cursor, uint32_t dimension, int64_t expectedPositions) {
    const S_Type& t = Type(typeIndex);
    uint32_t n = 0;
    RangeEntry* ranges = RangeEntries(t, &n);
    if (dimension >= n) RaiseCorrupt(check::ElementPath, "an aggregate nested deeper than its array's dimensions");
    uint32_t element = t.elementType;
    // An element type outside the type table is taken as two words wide.
    int64_t elemWords = element < types.Count() ? Type(element).valueWords : 2;
    int64_t s = elemWords;
    // s is the distance in words between two positions of this dimension. In a 3 by 4 array of
    // one-word elements it is 4 for dimension 0 and 1 for dimension 1.
    for (uint32_t k = dimension + 1; k < n; ++k) s *= ranges[k].Length();
    RangeEntry dim = ranges[dimension];
    // A count given by the caller replaces the declared length; WriteUnconstrainedValue uses this
    // when the size comes from the object rather than the type.
    int64_t L = expectedPositions >= 0 ? expectedPositions : dim.Length();
    // If the last item is positional, no others item follows to fill gaps, so the number of items
    // has to equal the number of positions. Two items for a length of 3 fail here.
    bool lastPositional = count > 0 && items[count - 1].choice == -1;
    if (L != count && (lastPositional || count == 0)) {
        lastValueError_ = ValueError{};
        lastValueError_.kind = ValueError::kLength;
        // Kept in words because WriteInitialValue divides it by the element size again: 5 items of
        // 2 words are stored as 10 and reported as 5. The two length fields hold plain counts.
        lastValueError_.value = int64_t(count) * elemWords;
        lastValueError_.leftLength = uint32_t(L);
        lastValueError_.rightLength = uint32_t(count);
        return false;
    }
    // Reached with items when, for example, an others item meets an empty range: this is valid and
    // takes no words.
    if (L < 1 || count == 0) return true;
    auto writeAt = [&](int64_t p, const ER_AggregateItem& item) {
        uint32_t* at = cursor + p * s;
        if (item.nested && item.nestedCount > 0) {
            // While dimensions remain, a nested list is the next dimension of this array. At the
            // last dimension it is the value of a single element, written by the element's own
            // type.
            if (dimension + 1 < n)
                return WriteArrayAggregate(typeIndex, item.nested, item.nestedCount, at, dimension + 1);
            return WriteElementValue(element, item.nested, item.nestedCount, at);
        }
        return WriteLiteral(element, item.literal, at);
    };
    for (int32_t i = count; i-- > 0;) {
        const ER_AggregateItem& item = items[i];
        if (item.choice == -1) {
            // The length test above lets this case through when the last item is not positional.
            // Four positional items and an others item on a length of 3 stop here at i = 3.
            if (i >= L) {
                // More positions than the dimension has.
                lastValueError_ = ValueError{};
                lastValueError_.kind = ValueError::kLength;
                lastValueError_.value = int64_t(count) * elemWords;
                lastValueError_.leftLength = uint32_t(L);
                lastValueError_.rightLength = uint32_t(count);
                return false;
            }
            if (!writeAt(i, item)) return false;
        } else if (item.choice == 1) {
            int64_t v = item.index;
            // The index is in the array's own numbering, and the bounds swap roles in a descending
            // range.
            bool in = dim.Ascending() ? (dim.left <= v && v <= dim.right) : (dim.right <= v && v <= dim.left);
            if (!in) {
                lastValueError_ = ValueError{};
                lastValueError_.kind = ValueError::kIndex;
                lastValueError_.value = v;
                lastValueError_.range = dim;
                return false;
            }
            // Turns the index into a distance from the left bound: index 5 of 7 downto 0 is
            // position 2, and index 3 of 1 to 4 is also position 2.
            if (!writeAt(dim.Ascending() ? v - dim.left : dim.left - v, item)) return false;
        } else {
            // Fills every position. The loop runs from the last item back, so earlier items then
            // replace their own positions.
            for (int64_t p = 0; p < L; ++p)
                if (!writeAt(p, item)) return false;
        }
    }
    cursor += s * L;
    return true;
}

// The sign of desc.count tells the state: 0 with items is text still to be converted, a negative
// count is that many finished words. Text is converted on first use and the result is kept in the
// descriptor, which is why it is not const.
bool C_E2_Model::WriteStringValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, uint32_t expected) {
    if (desc.count == 0) {
        // Also the way out for an empty text on its second use, as its conversion leaves a null
        // pointer and a count of 0.
        if (!desc.items) return true;
        const S_Type& t = Type(typeIndex);
        uint32_t enumType = kUnknown;
        if (t.kind == tkind::Enumeration) enumType = typeIndex;
        if (t.kind == tkind::Array && t.elementType < types.Count() && Type(t.elementType).kind == tkind::Enumeration)
            enumType = t.elementType;
        if (enumType == kUnknown) {
            MessageWithText(msg::Internal, fmt::format("{}: string value only allowed for enum or array of enum types",
                                                       UnitNameText()));
            RaiseFatal();
        }
        const char* text = static_cast<const char*>(desc.items);
        size_t len = std::strlen(text);
        // Characters are compared with words directly, which works because each enumeration value
        // takes one word.
        if (len != expected) {
            MessageWithText(msg::Internal, fmt::format("{}: string value length ({}) not compatible with expected ({})",
                                                       UnitNameText(), len, expected));
            RaiseFatal();
        }
        const S_Type& e = Type(enumType);
        const ScalarRange* r = RangeOf(e);
        uint32_t base = 0;
        // The base is the low end of the range, which is the first word when ascending and the
        // second when descending. A literal's position in the list is added to it.
        if (r) base = (r->flags & srange::Ascending) ? r->w[0] : r->w[1];
        const LiteralListHeader* lit = e.enumLiterals ? Ptr<const LiteralListHeader>(e.enumLiterals) : nullptr;
        const LiteralEntry* entries = lit ? Ptr<const LiteralEntry>(lit->entries) : nullptr;
        // The words come from the main allocator because the descriptor goes on pointing to them
        // after this call.
        uint32_t* words = len ? MainAlloc().words.Allocate(uint32_t(len)) : nullptr;
        for (size_t i = 0; i < len; ++i) {
            // Going through unsigned char keeps codes above 127 positive; a sign-extended value
            // would not match its character entry.
            uint32_t c = static_cast<unsigned char>(text[i]);
            uint32_t pos = kUnknown;
            // Only entries without a name are compared, so a named literal cannot be mistaken for
            // a character. The first match wins.
            for (uint32_t k = 0; lit && k < lit->count; ++k)
                if (!entries[k].name && entries[k].character == c) {
                    pos = k;
                    break;
                }
            if (pos == kUnknown) {
                MessageWithText(msg::Internal,
                                fmt::sprintf("%s: string character (%c) not found in type", UnitNameText(), char(c)));
                RaiseFatal();
            }
            words[i] = base + pos;
        }
        // Later uses of the same descriptor take the converted words.
        desc.items = words;
        // Three characters are stored as -3, which sends the next call straight to the copy below.
        desc.count = -int32_t(len);
    }
    // Widened before the sign is turned, so that even the smallest 32-bit count does not overflow.
    uint32_t len = uint32_t(-int64_t(desc.count));
    if (len != expected) {
        MessageWithText(msg::Internal, fmt::format("{}: string value length ({}) not compatible with expected ({})",
                                                   UnitNameText(), len, expected));
        RaiseFatal();
    }
    // With a null cursor the text is still converted and its length checked, but nothing is
    // copied.
    if (!cursor) return true;
    if (len) std::memcpy(cursor, desc.items, size_t(len) * 4);
    cursor += len;
    return true;
}

namespace {
uint32_t ElementCountOf(C_E2_Model& m, const S_Type& t, uint32_t words) {
    // Falls back to the plain word count when the element size is unknown or zero, which also
    // avoids a division by zero. 12 words of 4-word elements give 3.
    uint32_t ew = t.elementType < m.types.Count() ? m.Type(t.elementType).valueWords : 0;
    return ew ? words / ew : words;
}
}  // namespace

// A code of -1 marks a constant form; any other value selects code that computes the value. Only
// constant forms can return false here, since a failed computation is reported and ends in
// RaiseFatal.
bool C_E2_Model::WriteInitialValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, bool keepOpen) {
    if (desc.code == -1) {
        // A count above zero, or no items at all, means an aggregate or a literal. Items with a
        // count of zero or less are a string.
        if (desc.count > 0 || !desc.items) {
            uint32_t kind = Type(typeIndex).kind;
            auto* items = static_cast<ER_AggregateItem*>(desc.items);
            if (Scalar(kind)) return WriteLiteral(typeIndex, LiteralOf(items), cursor);
            if (kind == tkind::Array) return WriteArrayAggregate(typeIndex, items, desc.count, cursor, 0);
            if (kind == tkind::Record) return WriteRecordAggregate(typeIndex, items, desc.count, cursor);
            return false;
        }
        return WriteStringValue(typeIndex, desc, cursor, Type(typeIndex).valueWords);
    }
    uint32_t size = 0;
    int32_t entry = MacroEntry(unit_ ? unit_->model : nullptr, desc.code);
    if (ComputeValue(entry, &typeIndex, &cursor, &size, nullptr, 0, keepOpen)) {
        // The step over the value is taken here, from the type's size, and only after the
        // computation has succeeded.
        cursor += Type(typeIndex).valueWords;
        return true;
    }
    const S_Type& t = Type(typeIndex);
    const ValueError& e = lastValueError_;
    // Both sizes are in words and are turned into element counts for the message.
    if (e.kind == ValueError::kLength)
        LocatedTwoNumbers(msg::DifferentLengths, CodePosition(), ElementCountOf(*this, t, t.valueWords),
                          ElementCountOf(*this, t, uint32_t(e.value)));
    else if (e.kind == ValueError::kSlice)
        LocatedTwoNumbers(msg::DifferentLengths, CodePosition(), uint32_t(e.slice.Length()),
                          uint32_t(e.range.Length()));
    else
        MessageWithText(msg::Internal, "Unexpected error");
    RaiseFatal();
}

// For an object whose size is not fixed by its type: expected gives it in words, and both the
// constant and the computed route are measured against it.
bool C_E2_Model::WriteUnconstrainedValue(uint32_t typeIndex, ER_ValueDesc& desc, uint32_t*& cursor, uint32_t expected,
                                         bool keepOpen) {
    if (desc.code == -1) {
        if (desc.count < 1 && desc.items) return WriteStringValue(typeIndex, desc, cursor, expected);
        const S_Type& t = Type(typeIndex);
        if (t.kind != tkind::Array) {
            MessageWithText(msg::Internal, "Unexpected error");
            RaiseFatal();
        }
        uint32_t n = 0;
        RangeEntry* r = RangeEntries(t, &n);
        // s is the number of words for one position of the first dimension. With 2-word elements
        // and a second dimension of 3 it is 6, so 12 expected words make 2 positions.
        int64_t s = t.elementType < types.Count() ? Type(t.elementType).valueWords : 2;
        for (uint32_t k = 1; k < n; ++k) s *= r[k].Length();
        if (s == 0) RaiseCorrupt(check::ValueDescriptor, "an aggregate of an array whose positions have no words");
        return WriteArrayAggregate(typeIndex, static_cast<ER_AggregateItem*>(desc.items), desc.count, cursor, 0,
                                   int64_t(expected) / s);
    }
    // Carries the expected size in; after a failure it is read back as the size the value really
    // had.
    uint32_t size = expected;
    int32_t entry = MacroEntry(unit_ ? unit_->model : nullptr, desc.code);
    if (ComputeValue(entry, nullptr, &cursor, &size, nullptr, 0, keepOpen)) {
        cursor += expected;
        return true;
    }
    const S_Type& t = Type(typeIndex);
    LocatedTwoNumbers(msg::DifferentLengths, CodePosition(), ElementCountOf(*this, t, expected),
                      ElementCountOf(*this, t, size));
    RaiseFatal();
}

// Returns 1 on success and 0 when the value does not fit, leaving the report to the caller; the
// variable and signal versions below report it themselves.
int C_E2_Model::InitGenericValue(uint32_t*& cursor, ER_ValueDesc* actual, uint32_t typeIndex, bool keepOpen) {
    if (!actual) {
        WriteDefaultValue(typeIndex, cursor);
        return 1;
    }
    if (actual->code == -1) {
        if (!WriteInitialValue(typeIndex, *actual, cursor, false)) {
            // The caller finds the size of the type in words here, in place of what the writer had
            // stored.
            lastValueError_.value = int64_t(Type(typeIndex).valueWords);
            return 0;
        }
        return 1;
    }
    uint32_t size = 0;
    // Code of an actual runs in the instantiating scope.
    int32_t entry = MacroEntry(CodeTableFor(ELB_TOKEN_GENERIC, *unit_), actual->code);
    int32_t level = unit_ ? unit_->desc.level : 0;
    // Called directly rather than through WriteInitialValue, which would take the code from the
    // unit's own model and run it without previous_ and the level.
    if (!ComputeValue(entry, &typeIndex, &cursor, &size, previous_, level, keepOpen)) return 0;
    cursor += Type(typeIndex).valueWords;
    return 1;
}

// Works as InitGenericValue does, but the size comes from the caller. Hence no type is handed to
// ComputeValue and the cursor advances by expected; only the default still follows the type.
int C_E2_Model::InitSizedGenericValue(uint32_t*& cursor, ER_ValueDesc* actual, uint32_t typeIndex, uint32_t expected,
                                      bool keepOpen) {
    if (!actual) {
        WriteDefaultValue(typeIndex, cursor);
        return 1;
    }
    if (actual->code == -1) {
        if (!WriteUnconstrainedValue(typeIndex, *actual, cursor, expected, false)) {
            lastValueError_.value = int64_t(expected);
            return 0;
        }
        return 1;
    }
    uint32_t size = expected;
    int32_t entry = MacroEntry(CodeTableFor(ELB_TOKEN_GENERIC, *unit_), actual->code);
    int32_t level = unit_ ? unit_->desc.level : 0;
    if (!ComputeValue(entry, nullptr, &cursor, &size, previous_, level, keepOpen)) return 0;
    cursor += expected;
    return 1;
}

int C_E2_Model::InitVariableValue(uint32_t*& cursor, const ER_Variable& record, uint32_t typeIndex, bool keepOpen,
                                  int32_t localIndex) {
    if (!record.value) {
        WriteDefaultValue(typeIndex, cursor);
        return 1;
    }
    if (WriteInitialValue(typeIndex, *record.value, cursor, keepOpen)) return 1;
    // A constant or variable whose aggregate does not fit is reported as a
    // signal's is, rather than left partly written.
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    // The source position is looked up only after a failure. Path and name may stay null, so both
    // are replaced by empty text below.
    if (unit_) elb_.GetCodePath(unit_->handle, ELB_TOKEN_VARIABLE, &path, &line, &name, localIndex);
    ReportValueFailure(Position{path ? path : "", line}, name ? name : "", true);
}

int C_E2_Model::InitSignalValue(uint32_t*& cursor, const ER_Signal& record, uint32_t typeIndex, bool keepOpen,
                                uint32_t signalIndex) {
    if (!record.value) {
        WriteDefaultValue(typeIndex, cursor);
        return 1;
    }
    if (WriteInitialValue(typeIndex, *record.value, cursor, keepOpen)) return 1;
    const char *path = nullptr, *name = nullptr;
    int32_t line = 0;
    // The signal index counts across the whole model, so the external lookup comes first. If it
    // yields no name, the index is made local to the unit: 43 with a base of 40 becomes 3.
    elb_.GetCodePathExternal(ELB_TOKEN_SIGNAL, &path, &line, &name, int32_t(signalIndex));
    if (!name && unit_) {
        int32_t local = int32_t(signalIndex) - bases_[kSignalsBase];
        elb_.GetCodePath(unit_->handle, ELB_TOKEN_SIGNAL, &path, &line, &name, local);
    }
    ReportValueFailure(Position{path ? path : "", line}, name ? name : "", false);
}

// Does not return, which is why the two callers above end without a return value. The unexpected
// flag decides only whether an unknown kind of error gets a message; the run ends either way.
void C_E2_Model::ReportValueFailure(const Position& at, const std::string& name, bool unexpected) {
    ValueError& e = lastValueError_;
    switch (e.kind) {
    case ValueError::kIndex: LocatedIndex(msg::IndexOutOfRange, at, int32_t(e.value), e.range, name); break;
    case ValueError::kSlice:
        // A slice error arrives with ranges instead of counts, so the two lengths are worked out
        // before the message.
        e.leftLength = uint32_t(e.range.Length());
        e.rightLength = uint32_t(e.slice.Length());
        LocatedTwoNumbers(msg::DifferentLengths, at, e.leftLength, e.rightLength);
        break;
    case ValueError::kLength: LocatedTwoNumbers(msg::DifferentLengths, at, e.leftLength, e.rightLength); break;
    default:
        if (unexpected) MessageWithText(msg::Internal, "Unexpected error");
        break;
    }
    RaiseFatal();
}

}  // namespace e2
