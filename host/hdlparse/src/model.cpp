// The front end's model: services and object texts the back end asks for.
#include <fmt/format.h>

#include "hdlparse/model.h"

namespace hdlparse {

// Bob Jenkins' lookup2 hash.
namespace {
// Stirs the three words in place through references. Each line changes one word from the other
// two, so the order of the lines is part of the hash: swapping any two gives other values for the
// same key.
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}
}  // namespace

// Takes the key in blocks of 12 bytes, four to each word, then folds in the tail and mixes once
// more. Passing another seed gives another hash for the same key. With length 0 no byte of k is
// read.
uint32_t Hash(const unsigned char* k, uint32_t length, uint32_t seed) {
    uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = seed, len = length;
    while (len >= 12) {
        // Bytes are joined lowest first, so the result does not depend on the machine's byte
        // order. The casts keep the shifts unsigned.
        a += k[0] + (uint32_t(k[1]) << 8) + (uint32_t(k[2]) << 16) + (uint32_t(k[3]) << 24);
        b += k[4] + (uint32_t(k[5]) << 8) + (uint32_t(k[6]) << 16) + (uint32_t(k[7]) << 24);
        c += k[8] + (uint32_t(k[9]) << 8) + (uint32_t(k[10]) << 16) + (uint32_t(k[11]) << 24);
        Mix(a, b, c);
        k += 12;
        len -= 12;
    }
    // The full length goes into the low byte upwards of c, which is why the tail bytes for c below
    // start at shift 8 and not 0.
    c += length;
    // Enters at the last leftover byte and falls through to the first. A 14-byte key leaves len 2,
    // so k[1] and k[0], its bytes 13 and 12, are added to a.
    switch (len) {
    case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
    case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
    Mix(a, b, c);
    return c;
}

// Returns 1 at the first slash of either kind, whatever the platform, and 0 for an empty name. The
// name must not be null.
int havePath(const char* name) {
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') return 1;
    return 0;
}

// Records the message before calling the sink, so a sink that looks at messages() already finds it
// there. The sink gets the local copy, which stays valid even if it clears the list.
void Error::error(const char* code, int severity, const char* source, int line, int column, const char* text) {
    Message m{code, severity, source ? source : "", line, column, text ? text : ""};
    messages().push_back(m);
    if (sink()) sink()(m);
}

// One list for the whole process, built on first use, so static initialisers elsewhere can report
// errors too. The reference lets callers change it.
std::vector<Message>& Error::messages() {
    static std::vector<Message> all;
    return all;
}

void Error::clear() { messages().clear(); }

// Empty until someone assigns a callback; error() tests for that before calling. clear() leaves it
// in place.
std::function<void(const Message&)>& Error::sink() {
    static std::function<void(const Message&)> s;
    return s;
}

Type* Type::typeUnknown = nullptr;

// A missing bound reads as 0.
int64_t Type::LeftValue() const { return left ? left->constValue() : 0; }
int64_t Type::RightValue() const { return right ? right->constValue() : 0; }

int Type::Width() const {
    if (vector) {
        int64_t l = LeftValue(), r = RightValue();
        // Bounds may run either way: [7:0] and [0:7] both give 8, and [3:3] gives 1.
        return int((l > r ? l - r : r - l) + 1);
    }
    switch (kind) {
    case 2: return 32;
    case 3: case 4: case 5: return 64;
    default: return 1;
    }
}

// The mode is matched as a whole and not as a set of flags: 0 turns clk into V_clk, but 17 matches
// nothing and yields an empty string, not the bare name.
std::string Decl::mangledName(int mode) const {
    const char* prefix = "";
    switch (mode) {
    case 0: prefix = "V_"; break;
    case 1: prefix = "E_"; break;
    case 8: prefix = "LV_"; break;
    case 16: prefix = "D_"; break;
    case 512: prefix = "S_"; break;
    default: return {};
    }
    return prefix + name;
}

// Puts the range between net kind and name only for vectors, for example "wire [7:0] data" against
// "wire data".
std::string Decl::description() const {
    std::string range;
    if (type && type->isVector()) range = fmt::format(" [{}:{}]", type->LeftValue(), type->RightValue());
    return fmt::format("{}{} {}", netKind, range, name);
}

// Decides by recursion whether constValue() has a meaningful result. A parameter is as constant as
// its initialiser, and one without an initialiser is not constant.
bool Expr::isConstant() const {
    switch (kind) {
    case ExprKind::Reference:
        return object && (object->kind == DeclKind::Number || object->kind == DeclKind::String ||
                          (object->kind == DeclKind::Parameter && object->init && object->init->isConstant()));
    case ExprKind::Operator:
        if (op == op::kConcat || op == op::kPosedge || op == op::kNegedge || op == op::kEventOr) return false;
        for (Expr* e : operands)
            if (e && !e->isConstant()) return false;
        // Null operands are skipped above, so an operator with no operands at all must be refused
        // here.
        return operandCount() > 0;
    default: return false;
    }
}

namespace {
// The value of a literal: bits above 63 are dropped, x and z count as 0.
int64_t LiteralValue(const std::string& text) {
    size_t q = text.find('\'');
    if (q == std::string::npos) return std::stoll(text);
    // Steps past the quote and an optional sign mark to the base letter. For 8'hFF the radix is 16
    // and the value grows from 15 to 15 * 16 + 15 = 255. The size before the quote is not applied.
    size_t i = q + 1;
    if (i < text.size() && (text[i] == 's' || text[i] == 'S')) ++i;
    const char base = char(std::tolower(static_cast<unsigned char>(text[i++])));
    const int radix = base == 'b' ? 2 : base == 'o' ? 8 : base == 'h' ? 16 : 10;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = char(std::tolower(static_cast<unsigned char>(text[i])));
        if (c == '_') continue;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
        v = v * uint64_t(radix) + uint64_t(d);
    }
    return int64_t(v);
}
}  // namespace

// Returns the bits highest first, one character each out of 0, 1, x and z. A width of 0 or less
// keeps the natural length.
std::string LiteralBits(const std::string& text, int width) {
    std::string bits;
    const size_t q = text.find('\'');
    if (q == std::string::npos) {
        uint64_t v = uint64_t(std::stoll(text));
        for (int i = 0; i < 64; ++i) bits.insert(bits.begin(), char('0' + ((v >> i) & 1)));
    } else {
        size_t i = q + 1;
        if (i < text.size() && (text[i] == 's' || text[i] == 'S')) ++i;
        const char base = char(std::tolower(static_cast<unsigned char>(text[i++])));
        // Bits per digit; 0 marks decimal, whose digits do not map to whole bits and must be
        // summed first.
        const int per = base == 'b' ? 1 : base == 'o' ? 3 : base == 'h' ? 4 : 0;
        if (per == 0) {
            uint64_t v = 0;
            for (; i < text.size(); ++i)
                if (std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + uint64_t(text[i] - '0');
            for (int k = 0; k < 64; ++k) bits.insert(bits.begin(), char('0' + ((v >> k) & 1)));
        } else {
            for (; i < text.size(); ++i) {
                const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
                if (c == '_') continue;
                if (c == 'x' || c == 'z' || c == '?') {
                    // One unknown digit stands for all its bits: x in hex gives xxxx. A question
                    // mark is another spelling of z.
                    bits += std::string(size_t(per), c == '?' ? 'z' : c);
                    continue;
                }
                const int d = c >= '0' && c <= '9' ? c - '0' : c - 'a' + 10;
                for (int k = per - 1; k >= 0; --k) bits += char('0' + ((d >> k) & 1));
            }
        }
    }
    // Cut or extend to the width; x and z extend themselves.
    if (width <= 0) return bits;
    // The lowest bits are at the end, so the tail is kept: 4'hFF becomes 1111. Returning here also
    // keeps the subtraction below from wrapping.
    if (int(bits.size()) > width) return bits.substr(bits.size() - size_t(width));
    // 8'h3 is padded from 0011 to 00000011, while 8'hx becomes eight x.
    const char fill = !bits.empty() && (bits[0] == 'x' || bits[0] == 'z') ? bits[0] : '0';
    return std::string(size_t(width) - bits.size(), fill) + bits;
}

// Folds the tree bottom up: with W set to 8, W - 1 gives 7. Whatever cannot be folded gives 0 as
// well, so ask isConstant() first where the difference matters.
int64_t Expr::constValue() const {
    if (kind == ExprKind::Reference && object) {
        if (object->kind == DeclKind::Number) return LiteralValue(object->value);
        if (object->kind == DeclKind::Parameter && object->init) return object->init->constValue();
        return 0;
    }
    if (kind != ExprKind::Operator) return 0;
    const int n = operandCount();
    // Both operands are evaluated before the operator is looked at; a missing one counts as 0.
    const int64_t a = operands[0] ? operands[0]->constValue() : 0;
    const int64_t b = operands[1] ? operands[1]->constValue() : 0;
    switch (op) {
    case op::kAdd: return a + b;
    case op::kSub: return n == 1 ? -a : a - b;
    case op::kMul: return a * b;
    // Division and modulo by zero yield 0 instead of trapping.
    case op::kDiv: return b ? a / b : 0;
    case op::kMod: return b ? a % b : 0;
    case op::kShl: return b < 64 ? a << b : 0;
    // The unsigned cast shifts in zeros: -1 >> 60 is 15. Counts of 64 or more are undefined in C++
    // and give 0 here.
    case op::kShr: return b < 64 ? int64_t(uint64_t(a) >> b) : 0;
    case op::kOr: return a | b;
    case op::kAnd: return a & b;
    case op::kXor: return a ^ b;
    case op::kCompl: return ~a;
    case op::kNot: return !a;
    case op::kEq: return a == b;
    case op::kNe: return a != b;
    case op::kLt: return a < b;
    case op::kLe: return a <= b;
    case op::kGt: return a > b;
    case op::kGe: return a >= b;
    case op::kLogAnd: return a && b;
    case op::kEventOr: return a || b;
    default: return 0;
    }
}

namespace {
const char* OpText(int code, int n) {
    switch (code) {
    case op::kEventOr: return "||";
    case op::kLogAnd: return "&&";
    case op::kOr: return "|";
    case op::kNor: return "~|";
    case op::kXor: return "^";
    case op::kXnor: case op::kXnor2: return "~^";
    case op::kAnd: return "&";
    case op::kNand: return "~&";
    case op::kEq: return "==";
    case op::kNe: return "!=";
    case op::kCaseEq: return "===";
    case op::kCaseNe: return "!==";
    case op::kLt: return "<";
    case op::kLe: return "<=";
    case op::kGt: return ">";
    case op::kGe: return ">=";
    case op::kShl: return "<<";
    case op::kShr: return ">>";
    case op::kAdd: return "+";
    case op::kSub: return "-";
    case op::kMul: return "*";
    case op::kDiv: return "/";
    case op::kMod: return "%";
    case op::kNot: return "!";
    case op::kCompl: return "~";
    default: return n ? "?" : "";
    }
}
}  // namespace

// The text of an expression as a port actual: names, element selections in
// the ELB form (a(3), a(d_7_0)) and literals.
std::string Expr::text() const {
    switch (kind) {
    case ExprKind::Reference:
        if (!object) return {};
        if (object->kind == DeclKind::Number && object->width > 0) {
            // A sized literal as an ELB value: one bit a character literal,
            // more a bit string.
            std::string bits = LiteralBits(object->value, object->width);
            for (char& c : bits) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (bits.size() == 1) return "'" + bits + "'";
            return "_string \\B\"" + bits + "\"\\";
        }
        if (object->kind == DeclKind::Number || object->kind == DeclKind::String) return object->value;
        return object->name;
    case ExprKind::Select: return fmt::format("{}({})", object ? object->name : "", operands[0]->constValue());
    case ExprKind::PartSelect: {
        const int64_t l = operands[0]->constValue(), r = operands[1]->constValue();
        // The letter gives the direction: t when the left bound is smaller, otherwise d. So a[0:7]
        // becomes a(t_0_7).
        return fmt::format("{}({}_{}_{})", object ? object->name : "", l < r ? 't' : 'd', l, r);
    }
    case ExprKind::Operator:
        if (op == op::kConcat) {
            std::string s = "{";
            // Stops at the first null operand, giving for example {a,b}.
            for (int i = 0; i < 3 && operands[i]; ++i) s += (i ? "," : "") + operands[i]->text();
            return s + "}";
        }
        if (operandCount() == 1) return std::string(OpText(op, 1)) + operands[0]->text();
        return operands[0]->text() + OpText(op, 2) + operands[1]->text();
    }
    return {};
}

// Any direction other than 0 and 1 counts as inout.
const char* Port::dirName() const { return direction == 0 ? "_in" : direction == 1 ? "_out" : "_inout"; }
const char* Port::dirITFName() const { return dirName(); }

// The first port with the name wins. Null can mean no such port or a port whose internal is null.
Decl* Module::getInternalPort(const char* n) const {
    for (Port* p : ports)
        if (p->name == n) return p->internal;
    return nullptr;
}

Decl* Module::Find(const std::string& n) const {
    auto* self = const_cast<Module*>(this);
    Decl** d = self->declarations.Find(n);
    // The lookup returns a pointer to the stored entry, null for an unknown name, hence the test
    // before dereferencing.
    return d ? *d : nullptr;
}

Module* Global::FindModule(const std::string& n) const {
    for (Module* m : modules)
        if (m->name == n) return m;
    return nullptr;
}

}  // namespace hdlparse
