// Nodes, symbol records and their caches.
#include "dagnode.h"

#include <fmt/format.h>

#include "../Unit.h"

namespace dagemit {

namespace {
// Holds the one DagState of the process, built on first use, and makes the nodes, positions and
// symbols that live in it. They sit in deques, which do not move elements when they grow at the
// end, so the raw pointers between them hold until ResetState. A new node gets a serial number and
// joins the current unit, if there is one. ObjectSymbol shares one symbol per object and access
// mode and records the use; the remaining functions turn types, operator codes and symbols into
// sizes and text for the dump.
std::unique_ptr<DagState>& StatePtr() {
    static std::unique_ptr<DagState> s = std::make_unique<DagState>();
    return s;
}
}  // namespace

DagState& State() { return *StatePtr(); }
// Ends the life of every node, symbol and DagState reference obtained before, and restarts the
// serial and label counters.
void ResetState() { StatePtr() = std::make_unique<DagState>(); }

// source and line name the failed check, not a place in the Verilog input. Nodes made before the
// throw stay in the state.
void InternalError(const char* source, int line) {
    hdlparse::Error::error("VCP9999", 2, source, line, 0, "##expr##");
    throw hdlparse::ExitException{255};
}

node* MakeNodeSyms(int op, Symbol* sym0, Symbol* sym1, bool start, int file, int line) {
    DagState& st = State();
    node* n = &st.nodes.emplace_back();
    // Sixteen bits are enough: the largest code, size 63, index 60 and suffix 15, is 65487.
    n->op = uint16_t(op);
    n->syms[0] = sym0;
    n->syms[1] = sym1;
    lcc::SourcePos* p = &st.positions.emplace_back();
    p->file = file;
    p->line = line;
    // Incremented first, so the first node of a run has serial 1.
    p->serial = ++st.serial;
    p->start = start;
    n->pos = p;
    if (st.current) st.current->nodes.push_back(n);
    return n;
}

namespace {
// Null text gives no symbol, but an empty string still gives one. The text is copied, so callers
// may pass a temporary buffer, and equal texts get separate records.
Symbol* TextSymbol(const char* text) {
    if (!text) return nullptr;
    Symbol* s = &State().symbols.emplace_back();
    s->text = text;
    s->kind = 1;
    return s;
}
}  // namespace

node* MakeNode(int op, const char* sym0, const char* sym1, bool start, int file, int line) {
    return MakeNodeSyms(op, TextSymbol(sym0), TextSymbol(sym1), start, file, line);
}

node* MakeLabel(int file, int line) {
    // The counter belongs to the run and not to the unit, so names stay unique across units: L0,
    // L1 and so on.
    const std::string name = fmt::format("L{}", State().labels++);
    return MakeNode(kLabel, name.c_str(), nullptr, false, file, line);
}

void SetKid(node* parent, int i, node* kid) {
    parent->kids[i] = kid;
    // A node used as a kid twice, even by the same parent, has count 2.
    if (kid) ++kid->count;
}

// Each mode has its own cache because the mangled name depends on the mode.
Symbol* ObjectSymbol(Decl* object, int accessMode) {
    DagState& st = State();
    NameTable<Symbol*, Decl*>* cache = nullptr;
    NameTable<Decl*>* used = nullptr;
    switch (accessMode) {
    case mode::Value: cache = &st.valueCache; used = &st.usedSymbols; break;
    case mode::Event: cache = &st.eventCache; used = &st.usedEvents; break;
    case mode::LastValue: cache = &st.lastvalCache; used = &st.usedLastvals; break;
    case mode::Driver:
        cache = &st.driverCache;
        // Drivers are recorded per unit, the other modes per run, so this mode needs a current
        // unit.
        DAG_CHECK(st.current, "dagnode");
        used = &st.current->drivers;
        break;
    case mode::Signal: cache = &st.signalCache; used = &st.usedSignals; break;
    default: InternalError("dagnode", __LINE__);
    }
    DAG_CHECK(object && object->isReferencable(), "dagnode");
    Symbol* s;
    if (Symbol** found = cache->Find(object)) {
        s = *found;
    } else {
        const std::string name = object->mangledName(accessMode);
        DAG_CHECK(!name.empty(), "dagnode");
        s = &st.symbols.emplace_back();
        s->text = name;
        s->kind = 2;
        s->a = object->pos.file;
        s->b = object->pos.line;
        s->object = object;
        cache->Insert(object, s);
    }
    // Done on a cache hit too: a driver symbol first made in one unit must still be listed in the
    // next unit that uses it.
    used->Insert(s->text, object);
    return s;
}

std::string RoutineName(uint32_t serviceCode, const std::string& name) {
    // The OR sets bits and does not add, so different codes can share a number: 0 and 1 both give
    // c_213_, while 2 gives c_215_.
    return fmt::format("c_{}_{}", serviceCode | 0xD5u, name);
}

Suffix TypeSuffix(const hdlparse::Type* type) {
    DAG_CHECK(type, "dagnode");
    // Vectors are tested before the kind, since a kind 1 vector takes T and size 0 where a kind 1
    // scalar takes L.
    if (type->isVector()) {
        DAG_CHECK(type->kind == 1, "dagnode");
        return {sfx::T, 0};
    }
    switch (type->kind) {
    case 1: return {sfx::L, 0};
    case 2: return {sfx::T, 4};
    case 3: case 5: return {sfx::F, 8};
    case 4: return {sfx::U, 8};
    default: InternalError("dagnode", __LINE__);
    }
}

const char* OpName(int op) {
    static const char* names[61] = {
        "???",   "CNST",  "ARG",   "ASGN", "INDIR", "???",  "???",  "CVF",  "CVI",   "CVP",   "???",  "CVU",
        "NEG",   "CALL",  "LOAD",  "RET",  "ADDRG", "ADDRF", "ADDRL", "ADD", "SUB",   "LSH",   "MOD",  "RSH",
        "BAND",  "BCOM",  "BOR",   "BXOR", "DIV",   "MUL",  "EQ",   "GE",   "GT",    "LE",    "LT",   "NE",
        "JUMP",  "LABEL", "ADDRI", "RAND", "BXNOR", "JP0",  "JP1",  "JPX",  "VEQ",   "VCEQ",  "VNE",  "VCNE",
        "VGE",   "VGT",   "VLE",   "VLT",  "LNEG",  "LAND", "LOR",  "RAND", "ROR",   "RXOR",  "CVL",  "CVT",
        "EDGE"};
    // Six bits reach 63 but the table ends at 60, hence the check. For 584 the index is 36, JUMP.
    // RAND stands at both 39 and 55, so the name alone does not identify the operator.
    const int index = (op >> 4) & 63;
    DAG_CHECK(index <= 60, "dagnode");
    return names[index];
}

const char* SuffixLetter(int op) {
    static const char* letters[16] = {"", "F", "D", "C", "S", "I", "U", "P", "V", "B", "?", "?", "?", "?", "T", "L"};
    // The mask keeps the index within the 16 entries; suffix 0 gives an empty string.
    return letters[op & 15];
}

std::string SizeText(int op) {
    // 4359 holds size 4, so it prints "4"; size 0 prints nothing.
    const int size = (op >> 10) & 63;
    return size ? std::to_string(size) : std::string();
}

std::string SymbolDescription(const Symbol* s) {
    if (s->kind == 2) {
        DAG_CHECK(s->object && !s->object->name.empty(), "dagnode");
        return s->object->description();
    }
    // Symbols without an object are told apart by their first letter alone: names from RoutineName
    // start with c, while a label such as L0 falls through to "const".
    if (!s->text.empty() && s->text[0] == 'c') return "kernel function";
    if (!s->text.empty() && s->text[0] == 't') return "temporar variable";
    return "const";
}

// Width 1 gives 0 + 4 = 4, width 32 gives 2 + 0 = 2, and width 40 gives 2 + 4 = 6.
int StorageSize(int width) { return (width >> 4) + (width % 32 ? 4 : 0); }

}  // namespace dagemit
