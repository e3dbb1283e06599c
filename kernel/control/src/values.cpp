/*
 * Turns stored value words into display text by walking a type and a ValueCursor in step. The
 * signal entry points start the cursor at a scalar index, the variable one at a storage pointer;
 * both then choose a writer by the type's kind, and the array and record writers recurse until
 * WriteScalar takes a value. The cursor is passed by reference through the whole walk, so a writer
 * that takes too few or too many words shifts every later value. Text is appended to the caller's
 * string. The dimensions of a signal array print as nested lists, while WriteVariableArray runs
 * them together.
 */
#include "values.h"

#include <cstring>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "kernel/enginecontrol.h"
#include "lookup.h"

namespace kpc {

// The two modes advance differently. Over plain words the pointer moves by the value's width; over
// signals the index moves by one scalar whatever the width, because the high word sits in the slot
// after valueIndex. Low word 1 and high word 2 give 0x200000001.
uint64_t ValueCursor::Take(bool oneWord) {
    uint64_t v;
    if (words_) {
        v = words_[0];
        if (!oneWord) v |= uint64_t(words_[1]) << 32;
        words_ += oneWord ? 1 : 2;
        return v;
    }
    const kpe::ModelTables& t = kpe::BoundTables();
    uint32_t vi = t.infos[scalar_++].valueIndex;
    v = t.curValues[vi];
    if (!oneWord) v |= uint64_t(t.curValues[vi + 1]) << 32;
    return v;
}

// Gives the low word only, which is enough for enumerations since they take one word. It has no
// end check, so a caller must know that another scalar follows.
uint32_t ValueCursor::Peek() const {
    if (words_) return words_[0];
    const kpe::ModelTables& t = kpe::BoundTables();
    return t.curValues[t.infos[scalar_].valueIndex];
}

bool IsSimpleType(const TypeRef& t) { return t.IsCharacterEnumeration(); }

int64_t GetRangeSize(const TypeRef& t, uint32_t dimension) { return t.Index(dimension).Length(); }

namespace {
// Position of an enumeration value in the literal table.
int64_t LiteralIndex(const TypeRef& t, uint32_t value) {
    // Values are counted from the left bound: with left 2, value 5 is literal 3. Without a
    // direction the value itself is the position. The result can be negative or past the table, so
    // callers check it before use.
    Bounds r = t.Range();
    return int64_t(int32_t(value)) - (r.HasDirection() ? r.left : 0);
}

// A value outside the literal table counts as not named, and the range test must come first
// because it guards the table access.
bool NamedLiteral(const TypeRef& t, uint32_t value) {
    int64_t i = LiteralIndex(t, value);
    return i >= 0 && i < int64_t(t.Literals()) && t.LiteralIsIdentifier(uint32_t(i));
}

void WriteElement(std::string& text, const TypeRef& e, ValueCursor& c) {
    switch (e.Kind()) {
    case tkind::Array:
        // The level passed on is the number of dimensions below the outermost one, so two
        // dimensions start at level 1.
        if (e.Dimensions() > 1)
            WriteMultiDimTable(text, e, c, e.Dimensions() - 1);
        else if (e.Dimensions() == 1)
            WriteOneDimTable(text, e, c, GetRangeSize(e, 0));
        break;
    case tkind::Record: WriteRecord(text, e, c); break;
    default: WriteScalar(text, e, c); break;
    }
}
}  // namespace

void WriteScalar(std::string& text, const TypeRef& t, ValueCursor& c) {
    switch (t.Kind()) {
    case tkind::Time: text += fmt::format("{}", int64_t(c.Take(false))); break;
    // The cast to int32_t restores the sign: the word 0xFFFFFFFF prints as -1.
    case tkind::Integer: text += fmt::format("{}", int32_t(c.Take(true))); break;
    case tkind::Enumeration: {
        uint32_t v = uint32_t(c.Take(true));
        int64_t i = LiteralIndex(t, v);
        // A value without a literal adds no text, but its word is already taken, so the following
        // scalars still line up.
        if (i >= 0 && i < int64_t(t.Literals())) text += t.LiteralText(uint32_t(i));
        break;
    }
    case tkind::Float:
    case tkind::Physical: {
        uint64_t w = c.Take(false);
        double d;
        // Copying the bytes reinterprets the two words as a double without breaking the aliasing
        // rules.
        std::memcpy(&d, &w, 8);
        text += fmt::sprintf("%g", d);
        break;
    }
    default: break;
    }
}

void WriteTable(std::string& text, const TypeRef& t, ValueCursor& c) {
    uint32_t dims = t.Dimensions();
    if (dims > 1)
        WriteMultiDimTable(text, t, c, dims - 1);
    else if (dims == 1)
        WriteOneDimTable(text, t, c, GetRangeSize(t, 0));
}

// The count is a parameter because WriteMultiDimTable calls this for the last dimension only,
// while t is still the whole array type. A count below 1 adds nothing, not even parentheses.
void WriteOneDimTable(std::string& text, const TypeRef& t, ValueCursor& c, int64_t count) {
    if (count < 1) return;
    TypeRef e = t.Element();
    bool simple = IsSimpleType(e);
    if (!simple) text += '(';
    bool previousNamed = false;
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0) {
            // Elements of a character enumeration run together without parentheses; a comma
            // appears only where one of the two neighbours is an identifier literal. Other
            // elements print like (1,2,3).
            if (!simple)
                text += ',';
            else if (previousNamed || NamedLiteral(e, c.Peek()))
                text += ',';
        }
        // Must peek before WriteElement, which moves the cursor past this value.
        if (simple) previousNamed = NamedLiteral(e, c.Peek());
        WriteElement(text, e, c);
    }
    if (!simple) text += ')';
}

void WriteMultiDimTable(std::string& text, const TypeRef& t, ValueCursor& c, int64_t level) {
    uint32_t dims = t.Dimensions();
    // Picks the outermost dimension not yet opened. With three dimensions, level 2 walks dimension
    // 0, level 1 walks dimension 1, and WriteOneDimTable gets dimension 2. A 2 by 3 integer array
    // prints as ((1,2,3),(4,5,6)).
    int64_t n = GetRangeSize(t, uint32_t(int64_t(dims) - level - 1));
    if (n < 1) return;
    text += '(';
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        if (level < 2)
            WriteOneDimTable(text, t, c, GetRangeSize(t, dims - 1));
        else
            WriteMultiDimTable(text, t, c, level - 1);
    }
    text += ')';
}

void WriteRecord(std::string& text, const TypeRef& t, ValueCursor& c) {
    text += '(';
    for (uint32_t f = 0, n = t.Fields(); f < n; ++f) {
        if (f > 0) text += ',';
        WriteElement(text, t.Field(f), c);
    }
    text += ')';
}

std::string SignalValueText(uint32_t firstScalar, const TypeRef& t) {
    std::string text;
    ValueCursor c = ValueCursor::Signal(firstScalar);
    switch (t.Kind()) {
    case tkind::Array: WriteTable(text, t, c); break;
    case tkind::Record: WriteRecord(text, t, c); break;
    // An access value gives an empty text and is never read.
    case tkind::Access: break;
    default: WriteScalar(text, t, c); break;
    }
    return text;
}

std::string SignalObjectValueText(uint32_t object) {
    return SignalValueText(SignalObjectFirstScalar(object), SignalObjectType(object));
}

std::string SignalPathValueText(const std::string& path) {
    if (!KP_LookupSignal(path)) return {};
    // The result of the lookup is read back from shared state, so no other lookup may come between
    // the two calls.
    const LastLookup& l = KP_GetLastLookup();
    return SignalValueText(l.firstScalar, l.type);
}

namespace {
// Variables print every array as one flat list, "()" when it is empty.
void WriteVariableArray(std::string& text, const TypeRef& t, ValueCursor& c) {
    // A 2 by 2 integer array prints as (1,2,3,4), but an element that is itself an array recurses
    // and gets its own parentheses. Arrays inside record elements go through WriteRecord and so
    // nest by dimension.
    TypeRef e = t.Element();
    int64_t n = t.Elements();
    bool simple = IsSimpleType(e);
    if (n < 1) {
        text += "()";
        return;
    }
    if (!simple) text += '(';
    bool previousNamed = false;
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0 && (!simple || previousNamed || NamedLiteral(e, c.Peek()))) text += ',';
        if (simple) previousNamed = NamedLiteral(e, c.Peek());
        if (e.Kind() == tkind::Array)
            WriteVariableArray(text, e, c);
        else if (e.Kind() == tkind::Record)
            WriteRecord(text, e, c);
        else
            WriteScalar(text, e, c);
    }
    if (!simple) text += ')';
}
}  // namespace

int KP_GetVariableValueText(uint32_t variable, std::string& text) {
    const uint32_t* storage = VariableStorage(variable);
    TypeRef t = VariableType(variable);
    // This test also protects the cursor: a null pointer is how ValueCursor recognises signal
    // mode, so without it the text would come from signal scalar 0. On 0 the caller's text is
    // unchanged.
    if (!storage) return 0;
    ValueCursor c = ValueCursor::Words(storage);
    if (t.Kind() == tkind::Array)
        WriteVariableArray(text, t, c);
    else if (t.Kind() == tkind::Record)
        WriteRecord(text, t, c);
    else
        WriteScalar(text, t, c);
    return 1;
}

}  // namespace kpc
