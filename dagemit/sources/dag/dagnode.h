// Operator nodes in lcc's layout (with Verilog operators), the symbol records
// that name objects, labels and run-time routines, and the per-module tables
// of used symbols.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dagemit/hashtable.h"
#include "hdlparse/model.h"

namespace lcc {

struct Symbol {
    std::string text;
    int kind = 1;  // 1 constant or label text, 2 access of a Verilog object
    int a = -1, b = 0;
    hdlparse::Decl* object = nullptr;
};

struct SourcePos {
    int file = -1;
    int line = 0;
    int serial = 0;
    bool start = false;
};

struct node {
    uint16_t op = 0;
    uint16_t count = 0;
    Symbol* syms[2] = {nullptr, nullptr};
    SourcePos* pos = nullptr;  // the third symbol slot of lcc
    node* kids[2] = {nullptr, nullptr};
    node* link = nullptr;
    unsigned char x[44] = {};
};

}  // namespace lcc

namespace dagemit {

using hdlparse::Decl;
using lcc::node;
using lcc::Symbol;

// Operator indexes (bits 4 to 9 of op).
namespace opx {
constexpr int CNST = 1, ARG = 2, ASGN = 3, INDIR = 4, CVF = 7, CVI = 8, CVP = 9, CVU = 11, NEG = 12, CALL = 13,
              ADDRG = 16, ADD = 19, SUB = 20, LSH = 21, MOD = 22, RSH = 23, BAND = 24, BCOM = 25, BOR = 26,
              BXOR = 27, DIV = 28, MUL = 29, EQ = 30, NE = 35, JUMP = 36, LABEL = 37, ADDRI = 38, JP0 = 41, JP1 = 42,
              VEQ = 44, VCEQ = 45, VNE = 46, VCNE = 47, VGE = 48, VGT = 49, VLE = 50, VLT = 51, LNEG = 52,
              RAND = 55, ROR = 56, RXOR = 57, CVL = 58, CVT = 59, EDGE = 60;
}
// Type suffixes (bits 0 to 3).
namespace sfx {
constexpr int None = 0, F = 1, D = 2, C = 3, S = 4, I = 5, U = 6, P = 7, V = 8, B = 9, T = 14, L = 15;
}
constexpr int Op(int index, int suffix, int size) { return size * 1024 + index * 16 + suffix; }

// Frequent codes.
constexpr int kCallV = Op(opx::CALL, sfx::V, 0);       // 216
constexpr int kJumpV = Op(opx::JUMP, sfx::V, 0);       // 584
constexpr int kLabel = Op(opx::LABEL, 0, 0);           // 592
constexpr int kAddrGP4 = Op(opx::ADDRG, sfx::P, 4);    // 4359
constexpr int kAddrIP4 = Op(opx::ADDRI, sfx::P, 4);
constexpr int kIndirP4 = Op(opx::INDIR, sfx::P, 4);
constexpr int kArgP4 = Op(opx::ARG, sfx::P, 4);        // 4135
constexpr int kArgT0 = Op(opx::ARG, sfx::T, 0);        // 46
constexpr int kAsgnB0 = Op(opx::ASGN, sfx::B, 0);      // 57

// Internal errors: reported as VCP9999 at the checking line, then the
// compilation ends with ExitException.
[[noreturn]] void InternalError(const char* source, int line);
#define DAG_CHECK(cond, source)                                       \
    do {                                                              \
        if (!(cond)) ::dagemit::InternalError(source, __LINE__);      \
    } while (0)

// Access modes of object references.
namespace mode {
constexpr int Value = 0, Event = 1, LastValue = 8, Driver = 16, Signal = 512;
}

struct Unit;

// The state of one run of the back end: every node and symbol it made, the
// caches, the used-symbol tables, the units of the module being dumped.
struct DagState {
    std::deque<node> nodes;
    std::deque<lcc::SourcePos> positions;
    std::deque<Symbol> symbols;  // every symbol record of the run
    NameTable<Symbol*, Decl*> valueCache{"values_symbols_cache", false, 16, 50};
    NameTable<Symbol*, Decl*> eventCache{"events_symbols_cache", false, 16, 50};
    NameTable<Symbol*, Decl*> lastvalCache{"lastval_symbols_cache", false, 16, 50};
    NameTable<Symbol*, Decl*> driverCache{"drivers_symbols_cache", false, 16, 50};
    NameTable<Symbol*, Decl*> signalCache{"signals_symbols_cache", false, 16, 50};
    NameTable<Decl*> usedSymbols{"used_symbols", false, 16, 50};
    NameTable<Decl*> usedEvents{"used_events", false, 16, 50};
    NameTable<Decl*> usedLastvals{"used_lastvals", false, 16, 50};
    NameTable<Decl*> usedSignals{"used_signals", false, 16, 50};
    std::vector<std::unique_ptr<Unit>> units;
    Unit* current = nullptr;
    int serial = 0;
    int labels = 0;
    // Objects the back end makes for the front end (the case statement's
    // comparisons), freed with the run.
    hdlparse::Global scratch;
};
DagState& State();
void ResetState();

// Node creation: every node goes into the current unit and gets the next
// serial number.
node* MakeNode(int op, const char* sym0, const char* sym1, bool start, int file, int line);
node* MakeNodeSyms(int op, Symbol* sym0, Symbol* sym1, bool start, int file, int line);
node* MakeLabel(int file, int line);
// Joins `kid` as kid `i` of `parent`, counting the reference.
void SetKid(node* parent, int i, node* kid);
// Appends the chain [f, l] to [first, last].
void Append(node*& first, node*& last, node* f, node* l);

// The shared symbol of an object in an access mode, registered as used.
Symbol* ObjectSymbol(Decl* object, int accessMode);
// "c_" + decimal (code | 0xD5) + "_" + name.
std::string RoutineName(uint32_t serviceCode, const std::string& name);

struct Suffix {
    int suffix;
    int size;
};
Suffix TypeSuffix(const hdlparse::Type* type);

const char* OpName(int op);
const char* SuffixLetter(int op);
std::string SizeText(int op);
// The description of a symbol as the dump writes it.
std::string SymbolDescription(const Symbol* s);
// (w >> 4) + 4 when w is not a multiple of 32: the size the dump and
// assignments give an object of storage width w.
int StorageSize(int width);

}  // namespace dagemit
