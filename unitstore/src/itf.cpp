/*
 * Writes a unit's interface as text, one record per line led by a letter, and reads that text
 * back. UNITSTORE_WriteToFile opens the temporary file, publishes its buffer in
 * currentInterfaceOutput, and writes the E, L and U lines before WriteElement adds the generics
 * and ports; an X line closes the text. In the other direction ReadInterfaceFile checks each line
 * and fills an InterfaceFile, using Undouble to find where a field ends. ELB1_readITF then turns
 * those records into definitions, but not before the whole text has parsed.
 */
#include "itf.h"

#include <librarian/shelf.h>

#include <memory>

#include "state.h"
#include "unitstore/unitstore.h"

namespace ust {

namespace {

// Borrowed from the unique_ptr in UNITSTORE_WriteToFile, which sets it back to null before the
// buffer is destroyed. WriteElement writes nothing while it is null.
OutputBuffer* currentInterfaceOutput = nullptr;

// Without a left bound the range is a name in parentheses, "(r)". Otherwise ';' marks an ascending
// range and ':' a descending one: bounds 7 and 0, descending, square, give "[7:0]", while 0 and 7,
// ascending, angled, give "<0;7>".
void WriteItfRange(OutputBuffer& o, const parsecore::ITF_Range& r) {
    if (!r.left) {
        o << "(";
        o.WriteEscaped(r.name ? r.name->c_str() : "");
        o << ")";
        return;
    }
    o << (r.angle ? "<" : "[");
    o.WriteEscaped(r.left->c_str());
    o << (r.ascending ? ";" : ":");
    o.WriteEscaped(r.right ? r.right->c_str() : "");
    o << (r.angle ? ">" : "]");
}

// False means that no line was written, either for want of a buffer or because the element is
// neither a generic nor a port. The caller ignores the result, so such elements are passed over.
bool WriteElement(parsecore::ITF_Element* e) {
    OutputBuffer* o = currentInterfaceOutput;
    if (!o) return false;
    if (auto* g = dynamic_cast<parsecore::ITF_G*>(e)) {
        *o << "G ";
        o->WriteEscaped(g->name.c_str());
        *o << " ";
        o->WriteEscaped(g->typeMark.c_str());
        if (g->range) WriteItfRange(*o, *g->range);
        if (g->hasDefault) {
            *o << " = ";
            o->WriteEscaped(g->defaultValue ? g->defaultValue->c_str() : nullptr);
        }
        *o << "\n";
        return true;
    }
    if (auto* p = dynamic_cast<parsecore::ITF_P*>(e)) {
        *o << "P ";
        o->WriteEscaped(p->name.c_str());
        *o << " ";
        // The leading underscore lets the reader tell a mode from a type mark, since a VHDL
        // identifier cannot start with one. A port without a mode goes straight on to its type.
        if (p->mode) *o << "_" << *p->mode << " ";
        o->WriteEscaped(p->typeMark.c_str());
        if (p->range) WriteItfRange(*o, *p->range);
        if (p->hasDefault) {
            *o << " = ";
            o->WriteEscaped(p->defaultValue ? p->defaultValue->c_str() : nullptr);
        }
        *o << "\n";
        return true;
    }
    return false;  // an element of another kind contributes no line
}

// Undoes the doubling of the seven escaped characters; `stop` (when given)
// ends the field at a single occurrence of one of its characters.
std::string Undouble(const std::string& s, size_t* pos, const char* stop) {
    std::string out;
    while (*pos < s.size()) {
        char c = s[*pos];
        bool special = std::string_view(":;<=>[]").find(c) != std::string_view::npos;
        // Pairs are tested before `stop`, so a doubled stop character stays part of the field.
        // With stop ";:" the text "a::b:c" gives "a:b" and leaves *pos at 4, on the single colon.
        if (special && *pos + 1 < s.size() && s[*pos + 1] == c) {
            out += c;
            *pos += 2;
            continue;
        }
        // *pos stays on the stop character for the caller to look at. When none is found it ends
        // at s.size(), which callers take as a missing delimiter.
        if (stop && std::string_view(stop).find(c) != std::string_view::npos) break;
        out += c;
        ++*pos;
    }
    return out;
}

}  // namespace

bool ReadInterfaceFile(InputBuffer& in, InterfaceFile* out, std::string* error) {
    char buf[kTokenSize];
    int lineNo = 0;
    bool ended = false, started = false;
    for (;;) {
        bool ok = in.ReadLine(buf, sizeof buf);
        // A failed read that still left text in the buffer is handled as a last line without a
        // line end; a failed and empty one ends the loop.
        if (!ok && buf[0] == 0) break;
        ++lineNo;
        std::string line = buf;
        if (line.empty()) continue;
        if (line.size() < 2 || line[1] != ' ') {
            *error = "line " + std::to_string(lineNo) + ": not a record";
            return false;
        }
        std::string rest = line.substr(2);
        char letter = line[0];
        if (!started && letter != 'E') {
            *error = "line " + std::to_string(lineNo) + ": the file does not begin with an E record";
            return false;
        }
        switch (letter) {
            case 'E': {
                size_t sp = rest.find(' ');
                out->name = rest.substr(0, sp);
                out->language = sp == std::string::npos ? "" : rest.substr(sp + 1);
                started = true;
                break;
            }
            case 'L': out->libraries = rest; break;
            case 'U': out->usedUnits = rest; break;
            case 'G':
            case 'P': {
                InterfaceRecord r;
                r.letter = letter;
                size_t pos = 0;
                r.name = Undouble(rest, &pos, " ");
                if (pos >= rest.size()) {
                    *error = "line " + std::to_string(lineNo) + ": no type mark";
                    return false;
                }
                ++pos;
                // For "clk _in bit" pos is on the underscore here: the mode becomes "in" and pos
                // moves to the "b" of the type mark.
                if (letter == 'P' && pos < rest.size() && rest[pos] == '_') {
                    size_t sp = rest.find(' ', pos);
                    if (sp == std::string::npos) {
                        *error = "line " + std::to_string(lineNo) + ": no type mark after the mode";
                        return false;
                    }
                    r.mode = rest.substr(pos + 1, sp - pos - 1);
                    pos = sp + 1;
                }
                // A blank stops the type mark as well, because it can begin the " = " of a default
                // value.
                r.typeMark = Undouble(rest, &pos, "[<( ");
                if (pos < rest.size() && rest[pos] == '(') {
                    // Parentheses are not among the doubled characters, so the first closing one
                    // ends the range name.
                    size_t close = rest.find(')', pos);
                    if (close == std::string::npos) {
                        *error = "line " + std::to_string(lineNo) + ": range without ')'";
                        return false;
                    }
                    size_t p2 = pos + 1;
                    std::string inner = rest.substr(p2, close - p2);
                    size_t ip = 0;
                    r.range = "(" + Undouble(inner, &ip, nullptr) + ")";
                    pos = close + 1;
                } else if (pos < rest.size() && (rest[pos] == '[' || rest[pos] == '<')) {
                    char open = rest[pos], close = open == '[' ? ']' : '>';
                    ++pos;
                    std::string left = Undouble(rest, &pos, ";:");
                    if (pos >= rest.size()) {
                        *error = "line " + std::to_string(lineNo) + ": range without separator";
                        return false;
                    }
                    char sep = rest[pos++];
                    // The right bound must stop at the bracket that matches the opening one:
                    // "[7:0]" closes with ']' and "<0;7>" with '>'. The separator is kept as read,
                    // because it carries the direction.
                    std::string right = Undouble(rest, &pos, close == ']' ? "]" : ">");
                    if (pos >= rest.size() || rest[pos] != close) {
                        *error = "line " + std::to_string(lineNo) + ": range not closed";
                        return false;
                    }
                    ++pos;
                    r.range = std::string(1, open) + left + sep + right + close;
                }
                // compare throws when pos lies beyond the end. The paths above leave it at
                // rest.size() at most, where the comparison merely fails and the record ends
                // without a default.
                if (rest.compare(pos, 3, " = ") == 0) {
                    r.hasDefault = true;
                    pos += 3;
                    r.defaultValue = Undouble(rest, &pos, nullptr);
                } else if (pos < rest.size()) {
                    *error = "line " + std::to_string(lineNo) + ": unexpected text after the type";
                    return false;
                }
                out->elements.push_back(std::move(r));
                break;
            }
            case 'X': ended = true; break;
            default:
                *error = "line " + std::to_string(lineNo) + ": unknown record '" + std::string(1, letter) + "'";
                return false;
        }
        // The break in the switch leaves just the switch, so this flag ends the loop. Text after
        // the X record is not read.
        if (ended) break;
    }
    if (!ended) {
        *error = "line " + std::to_string(lineNo) + ": the file ends without its X record";
        return false;
    }
    return true;
}

// The lists are touched only after the whole file has parsed, so a malformed file leaves them as
// they were. The error text is dropped; the caller learns just 0 or 1.
int ELB1_readITF(int32_t handle, uint32_t offset, parsecore::AssistList* generics, parsecore::AssistList* ports) {
    InputBuffer in(handle, offset);
    if (!in.IsValid()) return 0;
    InterfaceFile f;
    std::string error;
    if (!ReadInterfaceFile(in, &f, &error)) return 0;
    for (const auto& r : f.elements) {
        if (r.letter == 'G') {
            auto* g = new parsecore::D_Generic();
            g->name = r.name;
            g->typeText = r.typeMark + r.range;
            if (r.hasDefault) g->defaultText = r.defaultValue;
            generics->addElement(g);
        } else {
            auto* p = new parsecore::D_Port();
            p->name = r.name;
            p->typeText = r.typeMark + r.range;
            // The comparison is case-sensitive; an empty or different mode becomes 0.
            p->mode = r.mode == "in" ? 1 : r.mode == "out" ? 2 : r.mode == "inout" ? 3 : r.mode == "buffer" ? 4 : 0;
            ports->addElement(p);
        }
    }
    generics->ownsElements = ports->ownsElements = true;
    return 1;
}

}  // namespace ust

bool UNITSTORE_WriteToFile(parsecore::ITF* itf) {
    using namespace ust;
    // Cleared first, so that a failed or skipped write leaves no size from an earlier unit.
    if (Config()) Config()->pending.itfSize = 0;
    if (!itf) return false;
    if (itf->skip) return true;
    int32_t h = GetItfTmpFileHandle();
    if (h == kNoHandle) return false;
    auto out = std::make_unique<OutputBuffer>(h);
    out->Seek(0);
    currentInterfaceOutput = out.get();
    if (!itf->entityName) {
        currentInterfaceOutput = nullptr;
        return false;
    }
    *out << "E " << *itf->entityName << " VHDL\n";
    if (itf->libraries) *out << "L " << *itf->libraries << "\n";
    if (itf->usedUnits) *out << "U " << *itf->usedUnits << "\n";
    if (itf->elements) {
        // The loop below starts from the list's own cursor, which an earlier walk may have left
        // elsewhere.
        itf->elements->cursor = 0;
        while (parsecore::ITF_Element* e = itf->elements->getCurrent()) WriteElement(e);
    }
    *out << "X " << *itf->entityName << "\n";
    // Writing began at position 0, so the position after the X line is the length of the text.
    if (Config()) Config()->pending.itfSize = out->Tell();
    out->Flush();
    currentInterfaceOutput = nullptr;
    return true;
}
