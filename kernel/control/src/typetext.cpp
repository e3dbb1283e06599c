/*
 * Writes a type as one line of compact text that describes it completely, nested types included.
 * Each kind begins with its letter and a length-prefixed name, then adds its range, literals,
 * units or members, and arrays, records and files recurse into their parts. Text is appended as it
 * is produced, so a failure deep inside leaves a partial string, which TypeInfoText drops.
 */
#include "typetext.h"

#include <fmt/format.h>

#include "tracecore/typetext.h"

namespace kpc {

namespace {
void Header(char letter, const TypeRef& t, std::string& out) {
    std::string name = tracecore::DecodeDisplayName(t.Name());
    // The size is that of the decoded name, as in i#7#INTEGER, and nothing separates the name from
    // what follows: a reader must count.
    out += fmt::format("{}#{}#{}", letter, name.size(), name);
}

bool Range(const Bounds& b, std::string& out) {
    // Direction letters exist only for to and downto, so a range with neither can't be written. An
    // integer range 0 to 255 becomes "rict0 255 ".
    if (!b.HasDirection()) return false;
    out += 'r';
    out += b.base;
    out += b.unconstrained ? 'u' : 'c';
    out += b.ascending ? 't' : 'd';
    if (b.base == 'r')
        out += fmt::format("{} {} ", tracecore::FormatRealBound(b.leftReal), tracecore::FormatRealBound(b.rightReal));
    else if (b.base == '8')
        out += fmt::format("{} {} ", b.left, b.right);
    else
        out += fmt::format("{} {} ", int32_t(b.left), int32_t(b.right));
    return true;
}

// Literal lists begin at the position of the range's low end: the first
// positions below it are placeholders.
bool Literals(const TypeRef& t, std::string& out) {
    uint32_t n = t.Literals();
    Bounds b = t.Range();
    int64_t first = b.HasDirection() ? (b.ascending ? b.left : b.right) : 0;
    if (first < 0) first = 0;
    uint64_t count = uint64_t(first) + n;
    if (t.AllCharacters()) {
        out += fmt::format("c{} ", count);
        out.append(size_t(first), '?');
        for (uint32_t p = 0; p < n; ++p) out += char(t.LiteralCharacter(p));
        return true;
    }
    out += fmt::format("s{} ", count);
    for (int64_t p = 0; p < first; ++p) out += "'? ";
    for (uint32_t p = 0; p < n; ++p) {
        if (t.LiteralIsIdentifier(p))
            out += tracecore::IdentifierForText(t.LiteralName(p));
        else
            out += std::string("'") + char(t.LiteralCharacter(p));
        out += ' ';
    }
    return true;
}
}  // namespace

bool WriteTypeText(const TypeRef& t, std::string& out) {
    switch (t.Kind()) {
    case tkind::Time: out += "t#4#TIME"; return true;
    case tkind::Integer: Header('i', t, out); return Range(t.Range(), out);
    case tkind::Float: Header('f', t, out); return Range(t.Range(), out);
    case tkind::Enumeration: Header('e', t, out); return Literals(t, out);
    case tkind::Physical: {
        Header('h', t, out);
        if (!Range(t.Range(), out)) return false;
        uint32_t n = t.Units();
        out += t.UnitName(0);
        // The first unit stands alone, so the number after it counts the remaining ones: 2 for a
        // type with three units.
        out += fmt::format(" {} ", n ? n - 1 : 0);
        for (uint32_t u = 1; u < n; ++u) out += fmt::format("{} {} {} ", t.UnitName(u), t.UnitMultiplier(u), 0);
        return true;
    }
    case tkind::Array: {
        Header('a', t, out);
        uint32_t dims = t.Dimensions();
        out += fmt::format("{} ", dims);
        for (uint32_t d = 0; d < dims; ++d) {
            Bounds b = t.Index(d);
            out += b.unconstrained ? "riu" : "ric";
            // Without a direction the dimension keeps just its three-letter prefix, with no
            // bounds.
            if (!b.HasDirection()) continue;
            out += fmt::format("{}{} {} ", b.ascending ? 't' : 'd', int32_t(b.left), int32_t(b.right));
        }
        return WriteTypeText(t.Element(), out);
    }
    case tkind::Record: {
        Header('r', t, out);
        uint32_t n = t.Fields();
        out += fmt::format("{} ", n);
        for (uint32_t f = 0; f < n; ++f) {
            out += tracecore::IdentifierForText(t.FieldName(f));
            out += ' ';
            if (!WriteTypeText(t.Field(f), out)) return false;
        }
        return true;
    }
    // The designated type is not followed, so a record holding an access to its own type doesn't
    // recurse forever.
    case tkind::Access: Header('p', t, out); return true;
    case tkind::File: Header('l', t, out); return WriteTypeText(t.Element(), out);
    default: return false;
    }
}

std::optional<std::string> TypeInfoText(const TypeRef& t) {
    std::string s;
    if (!t.Valid() || !WriteTypeText(t, s)) return std::nullopt;
    return s;
}

}  // namespace kpc
