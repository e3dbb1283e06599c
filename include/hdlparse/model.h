// The Verilog front end's model: what a parsed design looks like to the back
// end (dagemit).  A stand-in for the compiler front end, which lies outside
// the system: it parses the subset the back end's DAG builders walk and
// builds these objects; tests may also build them by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dagemit/hashtable.h"

namespace lcc {
struct node;
}

namespace hdlparse {

// ---- services the back end imports -------------------------------------------

// The hash of the name-keyed tables (Bob Jenkins' lookup2); always called with
// the seed 9303 by the back end.
uint32_t Hash(const unsigned char* key, uint32_t length, uint32_t seed);

// Non-zero when the name already contains a folder.
int havePath(const char* name);

struct Message {
    std::string code;
    int severity = 0;
    std::string source;
    int line = 0;
    int column = 0;
    std::string text;
};

// The message service.  Messages are kept in order (and passed to the sink
// when one is set); the caller decides how to show them.
class Error {
public:
    static void error(const char* code, int severity, const char* source, int line, int column, const char* text);
    static std::vector<Message>& messages();
    static void clear();
    static std::function<void(const Message&)>& sink();
};

// Ends a compilation after an internal error; the compile driver catches it.
struct ExitException {
    int code = 255;
};

// ---- the model ---------------------------------------------------------------

// A source position: A is the file's number in the module's source list, B
// the line.
struct Position {
    int file = 0;
    int line = 0;
};

class Expr;
class Module;
class Stmt;

// Type kinds: 1 bit, 2 integer, 3 real, 4 time, 5 realtime, 6 string, 7 event.
class Type {
public:
    int kind = 1;
    bool vector = false;
    Expr* left = nullptr;  // range bounds of a vector, as written: [left:right]
    Expr* right = nullptr;

    bool isVector() const { return vector; }
    bool isScalarBit() const { return !vector && kind == 1; }
    int64_t LeftValue() const;
    int64_t RightValue() const;
    int Width() const;  // bits
    // What one object of the type takes: 64 per bit (four-state code words).
    int storageWidth() const { return Width() * 64; }
    // The type of objects that have none; null in this front end.
    static Type* typeUnknown;
};

enum class DeclKind { Register, Net, InternalPort, Parameter, Instance, Number, String, Expression };

// One port connection or parameter value of an instance.
struct Connection {
    std::string formal;
    Expr* actual = nullptr;  // null: left open
};

// A declared object (also the constants that expressions name).
class Decl {
public:
    std::string name;
    Position pos;
    Type* type = nullptr;
    DeclKind kind = DeclKind::Net;
    std::string netKind;  // "wire", "reg", "integer", "input", ... for the description
    int objectNumber = -1;
    lcc::node* lastDag = nullptr;
    // Constants: the literal text and width (0 for an unsized number).
    std::string value;
    int width = 0;
    Expr* init = nullptr;  // a parameter's value
    // Instances.
    std::string moduleName;
    Module* module = nullptr;
    std::vector<Connection> ports;

    bool isRegister() const { return kind == DeclKind::Register; }
    bool isNet() const { return kind == DeclKind::Net; }
    bool isInternalPort() const { return kind == DeclKind::InternalPort; }
    bool isParameter() const { return kind == DeclKind::Parameter; }
    bool isInstance() const { return kind == DeclKind::Instance; }
    // Objects that processes read and write.
    bool isReferencable() const { return isRegister() || isNet() || isInternalPort(); }
    std::string mangledName(int mode) const;
    std::string description() const;
    int storageWidth() const { return type ? type->storageWidth() : 64; }
};

// Operator codes of expressions.
namespace op {
constexpr int kEventOr = 483, kLogAnd = 484, kOr = 485, kNor = 486, kXor = 487, kXnor = 488, kXnor2 = 489, kAnd = 490,
              kNand = 491, kEq = 492, kNe = 493, kCaseEq = 494, kCaseNe = 495, kLt = 496, kLe = 497, kGt = 498,
              kGe = 499, kShl = 500, kShr = 501, kAdd = 502, kSub = 503, kMul = 504, kDiv = 505, kMod = 506,
              kNot = 507, kCompl = 508, kConcat = 1004, kPosedge = 1010, kNegedge = 1011, kEvent = 1012;
}

enum class ExprKind { Operator, Reference, Select, PartSelect };

class Expr {
public:
    ExprKind kind = ExprKind::Reference;
    int op = 0;
    Expr* operands[3] = {nullptr, nullptr, nullptr};
    Decl* object = nullptr;  // a reference, or the object a select reads
    Type* type = nullptr;
    Position pos;
    lcc::node* lastDag = nullptr;

    bool isSel() const { return kind == ExprKind::Select; }
    bool isPartSel() const { return kind == ExprKind::PartSelect; }
    int operandCount() const { return (operands[0] != nullptr) + (operands[1] != nullptr) + (operands[2] != nullptr); }
    // A constant: a number, a string or a parameter, or an operator over them.
    bool isConstant() const;
    int64_t constValue() const;
    std::string text() const;
};

enum class StmtKind { ContAssign, Always, Initial, Instance, TimingCtrl, Block, Loop, If, Case, Assign, TaskCall };

struct CaseItem {
    std::vector<Expr*> labels;  // empty: default
    Stmt* body = nullptr;
};

class Stmt {
public:
    StmtKind kind = StmtKind::Block;
    Position pos;
    Expr* target = nullptr;  // assignments
    Expr* value = nullptr;
    bool nonblocking = false;
    Stmt* body = nullptr;  // always, initial, timing control, loops
    Expr* control = nullptr;  // timing control: event (type kind 7) or delay
    std::string name;         // named block; task name
    std::vector<Stmt*> items;  // block
    std::vector<Decl*> decls;  // declared in a named block
    int loopKind = 0;          // 1 forever, 2 repeat, 3 while, 4 for
    Expr* condition = nullptr;  // if, while, for; repeat count; case expression
    Stmt* init = nullptr;       // for
    Stmt* step = nullptr;
    Stmt* elseBody = nullptr;   // if
    std::vector<CaseItem> cases;
    int caseKind = 0;  // 0 case, 1 casez, 2 casex
    int taskCode = 0;  // 0 user task, 394 $display, 414 $write, 434 $finish, others build nothing
    std::vector<Expr*> args;
    Decl* instance = nullptr;
};

class Port {
public:
    std::string name;
    int direction = 0;  // 0 input, 1 output, 2 inout
    Type* type = nullptr;
    Decl* internal = nullptr;
    bool connected = false;  // scratch for the ELB writer
    const char* dirName() const;
    const char* dirITFName() const;
};

struct ParamAssignment {
    Decl* instance = nullptr;
    std::vector<Expr*> values;  // one per parameter of the module, null when not given
};

class Module {
public:
    std::string name;
    Position pos;
    std::vector<Stmt*> items;
    std::vector<Port*> ports;
    dagemit::NameTable<Decl*> declarations{"declarations", false, 16, 50};
    std::map<std::string, Port*> portNames;
    bool hasInstances = false;
    const char* libraryName = nullptr;
    bool excluded = false;
    std::vector<Decl*> parameters;
    std::vector<ParamAssignment> paramAssignments;
    std::vector<std::string> sourceFiles;
    int processCount = 0;

    Decl* getInternalPort(const char* name) const;
    Decl* Find(const std::string& name) const;
};

// The design: owns every object.
class Global {
public:
    std::vector<Module*> modules;

    // Iteration over the modules, as the back end walks them.
    class Iterator {
    public:
        explicit Iterator(const Global& g) : g_(g) {}
        bool hasNext() const { return i_ < g_.modules.size(); }
        Module* next() { return g_.modules[i_++]; }

    private:
        const Global& g_;
        size_t i_ = 0;
    };
    Iterator modulesIterator() const { return Iterator(*this); }

    template <class T>
    T* Make() {
        auto p = std::make_unique<Holder<T>>();
        T* t = &p->value;
        owned_.push_back(std::move(p));
        return t;
    }
    Module* FindModule(const std::string& name) const;

private:
    struct HolderBase {
        virtual ~HolderBase() = default;
    };
    template <class T>
    struct Holder : HolderBase {
        T value;
    };
    std::vector<std::unique_ptr<HolderBase>> owned_;
};

// The bits of a literal ("01xz", most significant first) at the width given
// (its own for a width of 0).
std::string LiteralBits(const std::string& text, int width);

// ---- the parser --------------------------------------------------------------

struct ParseError {
    std::string text;  // "file:line: what"
};

// Parses the files (in order) into one design; modules instantiated from the
// files are resolved among them, others stay unresolved (their instances
// keep the module name).  Throws ParseError.
std::unique_ptr<Global> ParseFiles(const std::vector<std::string>& paths);
// The same for text in memory, named `name` in messages and source lists.
std::unique_ptr<Global> ParseText(const std::string& text, const std::string& name = "input.v");

}  // namespace hdlparse
