// The ELB unit writer, the interface files and the unit list.
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "dag/dagnode.h"
#include "dagemit/dagemit.h"
#include "outputs.h"

extern "C" {
// Writes the parsed design's modules as nested, parenthesised text units, each with an interface
// file and a line in the unit list; library and excluded modules are passed over. outELBHierarchy
// drives this: header, numbered objects, processes that refer to those numbers, then instances.
// WriterState holds the type table and counter of the current unit and, across units, the ones
// left open for finishELB to complete. Files go through OpenOutput and CloseOutput, so a run is
// ResetRun, outELBHierarchy, finishELB and then CommitOutputs.
char ELBVer[20] = "";
// Library written for instantiated modules that have none of their own, and in the _model record;
// a null pointer is written as an empty name.
const char* ELBlibraryName = "work";
const char* ExternalLib = nullptr;
}

namespace dagemit {

using hdlparse::Decl;
using hdlparse::Expr;
using hdlparse::ExprKind;
using hdlparse::Module;
using hdlparse::Stmt;
using hdlparse::StmtKind;
using hdlparse::Type;

namespace {

// A unit whose last records are still to come. Its stream stays open and the module is borrowed,
// so the design must outlive finishELB.
struct Deferred {
    FILE* file;
    std::string path;
    Module* module;
};

struct WriterState {
    NameTable<bool> types{"types", false, 16, 50};
    // The next object number. Ports, signals and block variables share it, and it restarts at 0
    // for each unit.
    int counter = 0;
    std::vector<Deferred> deferred;
};
// Held by pointer so that ResetRun can swap in a fresh state; a reference taken from Writer() does
// not survive that swap.
std::unique_ptr<WriterState>& WriterPtr() {
    static std::unique_ptr<WriterState> w = std::make_unique<WriterState>();
    return w;
}
WriterState& Writer() { return *WriterPtr(); }

void Report(const char* code, int severity, const std::string& text) {
    hdlparse::Error::error(code, severity, "dagemit", 0, 0, text.c_str());
}

// ---- types

// The element type of every object: STD.STANDARD.BIT, or IEEE's std_logic
// for netlists on cells whose ports are std_logic (elaboration associates
// ports of one type only).
struct Element {
    const char* scalar;  // the type text of a scalar object
    const char* vector;  // the base name of vector types
    const char* use;     // the _use record's list
    const char* external;
};
const Element kBit{"~extstd.standard.bit", "bit_vector", "(std(standard))", "(std standard bit)"};
const Element kStdLogic{"~extieee.std_logic_1164.std_logic", "std_logic_vector", "(std(standard)) (ieee(std_logic_1164))",
                        "(ieee std_logic_1164 std_logic)"};
bool stdLogic = false;
const Element& Elem() { return stdLogic ? kStdLogic : kBit; }

// Puts the right bound first and picks the direction word for that order: [7:0] gives
// ~bit_vector{0~_to~7}~ and [0:3] gives ~bit_vector{3~_downto~0}~. Equal bounds count as _to.
std::string VectorTypeName(const Type* t) {
    const int64_t first = t->LeftValue(), second = t->RightValue();
    const char* dir = second > first ? "_downto" : "_to";
    return fmt::sprintf("%c%s{%d%c%s%c%d}%c", '~', Elem().vector, int(second), '~', dir, '~', int(first), '~');
}

// The type text of an object, writing the vector type's record the first time
// the file uses it.  Empty: the object has no type and gets no record.
std::string TypeText(FILE* f, const Type* type, const hdlparse::Position& pos) {
    // A missing type falls back to typeUnknown; the caller gets the empty text only when that is
    // null too.
    const Type* t = type ? type : Type::typeUnknown;
    if (!t) return {};
    if (!t->isVector()) return Elem().scalar;
    const std::string name = VectorTypeName(t);
    // The name is the key, so vectors with the same bounds share one record, which carries the
    // position of the first object that needed it.
    if (Writer().types.Insert(name, true)) {
        const int64_t first = t->LeftValue(), second = t->RightValue();
        const char* dir = second > first ? "_downto" : "_to";
        // The format supplies the '~' itself, hence scalar + 1. The record goes straight to the
        // file, so a caller must ask for the type text before it starts writing its own record.
        std::fprintf(f, "%s(%s (%s %s %d %d (%s %c%s ((%s (%c %d) (%c %d))))))\n", "\t\t", "_type", "_internal",
                     name.c_str(), pos.file, pos.line, "_array", '~', Elem().scalar + 1, dir, 'i', int(second),
                     'i', int(first));
    }
    return name;
}

// ---- process analysis

struct Select {
    int flags = 0;  // 1 ascending part, 4 single index, 8 part select, 16 constant, 32 not constant
    // Both stay 0 for a select that is not constant, so two such indexes on one object compare
    // equal: b[a] | b[c] leaves a single select entry for b.
    int first = 0, second = 0;
    bool operator==(const Select& o) const { return flags == o.flags && first == o.first && second == o.second; }
};

struct Ref {
    Decl* object;
    bool hasSelect = false;
    Select select;
};

struct Process {
    // Counts process items only, not all items of the module; the _variable records point to their
    // process by this number.
    int index = 0;
    hdlparse::Position pos;
    // Null until the first reference arrives, and a null list gets no record at all.
    std::unique_ptr<std::vector<Ref>> targets, sensitivity;
};

// Tells which list a walk feeds. A walk with Nothing records no references and serves to find the
// variables of named blocks.
enum class Ctx { Targets, Sensitivity, Nothing };

// Keeps entries unique and in order of first mention. A repeated select is dropped, a different
// select of the same object is kept beside the first, and a whole object replaces its selects:
// b[2] followed by b leaves just b.
void AddRef(std::unique_ptr<std::vector<Ref>>& list, const Ref& r) {
    if (!list) list = std::make_unique<std::vector<Ref>>();
    std::vector<Ref>& l = *list;
    for (size_t i = 0; i < l.size(); ++i) {
        Ref& e = l[i];
        if (e.object != r.object) continue;
        if (!e.hasSelect) return;  // a whole-object entry covers every select
        if (!r.hasSelect) {
            // The entry becomes the whole object, which covers the later ones.
            e.hasSelect = false;
            // Runs from the back so that an erase does not shift the entries still to be checked.
            for (size_t k = l.size(); k-- > i + 1;)
                if (l[k].object == r.object) l.erase(l.begin() + long(k));
            return;
        }
        if (e.select == r.select) return;
    }
    l.push_back(r);
}

class Analysis {
public:
    Analysis(Module* m, std::vector<Decl*>& variables) : m_(m), variables_(variables) {}

    void Run(Stmt* item, Process& p) {
        // Good only for this call: the caller keeps processes in a vector, which may move them
        // when the next one is added.
        p_ = &p;
        switch (item->kind) {
        case StmtKind::ContAssign:
            WalkExpr(item->target, Ctx::Targets, true);
            WalkExpr(item->value, Ctx::Sensitivity, false);
            break;
        case StmtKind::Always:
        case StmtKind::Initial:
            // When the body starts with a timing control whose type has kind 7, the sensitivity
            // comes from that control alone. Everything else in an always or initial item is
            // walked with Nothing, so these items get no _target record and reads in their bodies
            // are not listed.
            if (item->body && item->body->kind == StmtKind::TimingCtrl && item->body->control &&
                item->body->control->type && item->body->control->type->kind == 7) {
                WalkExpr(item->body->control, Ctx::Sensitivity, false);
                WalkStmt(item->body->body, Ctx::Nothing);
            } else {
                WalkStmt(item->body, Ctx::Nothing);
            }
            break;
        default: break;
        }
    }

private:
    // The context picks the list and written tells whether the reference is assigned or read; a
    // reference is kept only where the two agree.
    void Record(Ctx ctx, bool written, const Ref& r) {
        if (ctx == Ctx::Targets && written) AddRef(p_->targets, r);
        if (ctx == Ctx::Sensitivity && !written) AddRef(p_->sensitivity, r);
    }

    void WalkExpr(Expr* e, Ctx ctx, bool written) {
        // Null ends the walk, so callers can pass absent operands and conditions without testing
        // them.
        if (!e) return;
        switch (e->kind) {
        case ExprKind::Reference:
            if (e->object && e->object->isReferencable()) Record(ctx, written, Ref{e->object, false, {}});
            break;
        case ExprKind::Select:
        case ExprKind::PartSelect: {
            Ref r{e->object, true, {}};
            const bool part = e->isPartSel();
            // The flags add up: b[2] is 4 + 16 = 20, b[3:2] is 8 + 16 = 24, b[0:1] adds 1 to make
            // 25, and b[a] is 4 + 32 = 36.
            r.select.flags = part ? 8 : 4;
            const bool constant = e->operands[0]->isConstant() && (!part || e->operands[1]->isConstant());
            if (constant) {
                r.select.flags |= 16;
                r.select.first = int(e->operands[0]->constValue());
                if (part) {
                    r.select.second = int(e->operands[1]->constValue());
                    if (r.select.first < r.select.second) r.select.flags |= 1;
                }
            } else {
                r.select.flags |= 32;
            }
            if (e->object && e->object->isReferencable()) Record(ctx, written, r);
            // An index that is not constant is itself a read. For b[a] on the right of an assign
            // this lists b first and then a.
            if (!constant) {
                WalkExpr(e->operands[0], ctx, false);
                if (part) WalkExpr(e->operands[1], ctx, false);
            }
            break;
        }
        case ExprKind::Operator:
            WalkExpr(e->operands[0], ctx, written);
            WalkExpr(e->operands[1], ctx, false);
            WalkExpr(e->operands[2], ctx, false);
            break;
        }
    }

    void WalkStmt(Stmt* s, Ctx ctx) {
        if (!s) return;
        switch (s->kind) {
        case StmtKind::Assign:
            WalkExpr(s->target, ctx, true);
            WalkExpr(s->value, ctx, false);
            break;
        case StmtKind::Block:
            // Declarations of a named block become process variables. They take their numbers
            // here, in the middle of the walk and after all ports and signals. variableProcess_
            // grows in step with variables_, so one index serves both.
            if (!s->name.empty())
                for (Decl* d : s->decls) {
                    d->objectNumber = Writer().counter++;
                    variables_.push_back(d);
                    variableProcess_.push_back(p_->index);
                }
            for (Stmt* i : s->items) WalkStmt(i, ctx);
            break;
        case StmtKind::If:
            WalkExpr(s->condition, ctx, false);
            WalkStmt(s->body, ctx);
            WalkStmt(s->elseBody, ctx);
            break;
        case StmtKind::Case:
            WalkExpr(s->condition, ctx, false);
            for (auto& c : s->cases) {
                for (Expr* l : c.labels) WalkExpr(l, ctx, false);
                WalkStmt(c.body, ctx);
            }
            break;
        case StmtKind::Loop:
            WalkStmt(s->init, ctx);
            WalkExpr(s->condition, ctx, false);
            WalkStmt(s->step, ctx);
            WalkStmt(s->body, ctx);
            break;
        case StmtKind::TimingCtrl:
            WalkExpr(s->control, ctx, false);
            WalkStmt(s->body, ctx);
            break;
        case StmtKind::TaskCall:
            for (Expr* a : s->args) WalkExpr(a, ctx, false);
            break;
        default: break;
        }
    }

    Module* m_;
    Process* p_ = nullptr;
    std::vector<Decl*>& variables_;

public:
    std::vector<int> variableProcess_;
};

// Prints the number the object has at this moment, so numbering must be finished first. With b as
// object 1 the forms are (1), (1(2)), (1(d_3_2)), (1(t_0_1)) and, for an index that is not
// constant, (1(index 0)), where the 0 is fixed.
std::string RefText(const Ref& r) {
    if (!r.hasSelect) return fmt::sprintf("(%d)", r.object->objectNumber);
    std::string d;
    const Select& s = r.select;
    if (s.flags & 32)
        d = fmt::sprintf("%s %d", (s.flags & 4) ? "index" : "range", 0);
    else if (s.flags & 4)
        d = fmt::sprintf("%d", s.first);
    else
        d = fmt::sprintf("%c_%d_%d", s.first < s.second ? 't' : 'd', s.first, s.second);
    return fmt::sprintf("(%d(%s))", r.object->objectNumber, d.c_str());
}

bool IsProcessItem(const Stmt* s) {
    return s->kind == StmtKind::ContAssign || s->kind == StmtKind::Always || s->kind == StmtKind::Initial;
}

// ---- the parts of a unit

void WriteHeader(FILE* f, Module* m) {
    // Opens the _unit parenthesis that endELBFile closes; all later records of the file nest
    // inside it.
    std::fprintf(f, "(%s (%s %d %d (%s %d %d ))\n", "_unit", m->name.c_str(), m->pos.file, m->pos.line,
                 m->name.c_str(), m->pos.file, m->pos.line);
    std::fprintf(f, "\t(%s %s)\n", "_version", ELBVer);
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    char when[64];
    std::strftime(when, sizeof when, "%Y.%m.%d %H:%M:%S", &local);
    std::fprintf(f, "\t(%s %ld.%ld %s)\n", "_time", long(tv.tv_sec), long(tv.tv_usec / 1000), when);
    std::fprintf(f, "\t(%s (", "_source");
    for (size_t i = 0; i < m->sourceFiles.size(); ++i) {
        std::string name;
        for (char c : m->sourceFiles[i]) {
            name += c;
            // A backslash delimits the name, so one inside the name is doubled.
            if (c == '\\') name += c;
        }
        std::fprintf(f, "%s\\%s\\", i ? " (" : "", name.c_str());
    }
    for (size_t i = 1; i < m->sourceFiles.size(); ++i) std::fputs(")", f);
    std::fputs("))\n", f);
    std::fprintf(f, "\t(%s %s)\n", "_use", Elem().use);
}

// Numbers go out in the order ports, other nets and registers, block variables. The processes are
// analysed before the variables are written but printed after them, because the analysis is what
// finds the variables.
void WriteObjects(FILE* f, Module* m) {
    WriterState& w = Writer();
    std::fprintf(f, "\t(%s\n", "_object");
    for (hdlparse::Port* p : m->ports) {
        Decl* in = m->getInternalPort(p->name.c_str());
        // A port without an internal declaration gets neither a number nor a record.
        if (!in) continue;
        in->objectNumber = w.counter++;
        const std::string type = TypeText(f, p->type, in->pos);
        if (type.empty()) continue;
        std::fprintf(f, "%s(%s (%s %s %s %d %d (%s (%s ))))\n", "\t\t", "_port", "_internal", p->name.c_str(),
                     type.c_str(), in->pos.file, in->pos.line, "_architecture", p->dirName());
    }
    m->declarations.ForEach([&](const std::string& name, Decl* d) {
        if (!d->isRegister() && !d->isNet()) return;
        // A net or register with the name of a port is the same object: it takes over the port's
        // number and is not written a second time as a _signal.
        auto port = m->portNames.find(name);
        if (port != m->portNames.end()) {
            if (port->second->internal) d->objectNumber = port->second->internal->objectNumber;
            return;
        }
        d->objectNumber = w.counter++;
        const Type* t = d->type;
        bool odd = false;
        // A register whose type is neither a vector nor a single bit is reported, then written
        // with the scalar type so that the unit still gets a record for it.
        if (d->isRegister() && t && !t->isVector() && !t->isScalarBit()) {
            Report("VCP9004", 2, "");
            odd = true;
        }
        const std::string type = odd ? std::string(Elem().scalar) : TypeText(f, t, d->pos);
        if (type.empty()) return;
        std::fprintf(f, "%s(%s (%s %s %s %d %d (%s (%s ))))\n", "\t\t", "_signal", "_internal", name.c_str(),
                     type.c_str(), d->pos.file, d->pos.line, "_architecture", "_uni");
    });
    std::fprintf(f, "\t\t(%s (%s %s %s))\n", "_type", "_external", Elem().scalar, Elem().external);

    std::vector<Process> processes;
    std::vector<Decl*> variables;
    Analysis analysis(m, variables);
    int index = 0;
    for (Stmt* item : m->items) {
        if (!IsProcessItem(item)) continue;
        Process& p = processes.emplace_back();
        p.index = index++;
        p.pos = item->pos;
        analysis.Run(item, p);
    }
    for (size_t i = 0; i < variables.size(); ++i) {
        Decl* d = variables[i];
        const std::string type = TypeText(f, d->type, d->pos);
        if (type.empty()) continue;
        std::fprintf(f, "%s(%s (%s %s %s %d %d (%s %d)))\n", "\t\t", "_variable", "_internal", d->name.c_str(),
                     type.c_str(), d->pos.file, d->pos.line, "_process", analysis.variableProcess_[i]);
    }
    if (!processes.empty()) {
        std::fprintf(f, "%s(%s\n", "\t\t", "_process");
        for (Process& p : processes) {
            std::fprintf(f, "%s\t(%s%d (%s %d %d %d (%s ", "\t\t", "line__", p.pos.line, "_architecture", p.index,
                         p.pos.file, p.pos.line, "_process");
            if (p.targets) {
                std::fprintf(f, "(%s", "_target");
                for (const Ref& r : *p.targets) std::fputs(RefText(r).c_str(), f);
                std::fputs(")", f);
            }
            if (p.sensitivity) {
                std::fprintf(f, "(%s", "_sensitivity");
                for (const Ref& r : *p.sensitivity) std::fputs(RefText(r).c_str(), f);
                std::fputs(")", f);
            }
            std::fputs(")))\n", f);
        }
        std::fprintf(f, "%s)\n", "\t\t");
    }
    std::fputs("\t)\n", f);
}

// A port actual the front end can render: an object, a constant, or a
// select with constant indexes.
bool Renderable(const Expr* e) {
    switch (e->kind) {
    case ExprKind::Reference: return e->object != nullptr;
    case ExprKind::Select: return e->operands[0]->isConstant();
    case ExprKind::PartSelect: return e->operands[0]->isConstant() && e->operands[1]->isConstant();
    default: return false;
    }
}

void WriteInstance(FILE* f, Decl* inst) {
    Module* child = inst->module;
    // A child from a library is named by ExternalLib if that is set, otherwise by its own library.
    // An unresolved module also takes ExternalLib if set. A child without a library keeps
    // ELBlibraryName whatever ExternalLib says.
    const char* lib = ELBlibraryName;
    if (child && child->libraryName) lib = ExternalLib ? ExternalLib : child->libraryName;
    if (!child && ExternalLib) lib = ExternalLib;
    std::fprintf(f, "%s(%s %s %d %d (%s %s %s)\n", "\t", "_instantiation", inst->name.c_str(), inst->pos.file,
                 inst->pos.line, "_entity", lib ? lib : "", inst->moduleName.c_str());
    // The flags sit on the child's ports, which its instances share, so marks from an earlier
    // instance must be cleared first.
    if (child)
        for (hdlparse::Port* p : child->ports) p->connected = false;
    // An instance with an empty connection list gets no _port block, and so no Z entries for its
    // ports either.
    if (!inst->ports.empty()) {
        std::fprintf(f, "%s\t(%s\n", "\t", "_port");
        for (const hdlparse::Connection& c : inst->ports) {
            if (!c.actual) continue;
            // The port is not marked connected, so with a known child the loop further down writes
            // the Z string for it.
            if (!Renderable(c.actual)) {
                Report("VCP9002", 2, "");
                continue;
            }
            std::fprintf(f, "%s((%s) (%s))\n", "\t\t\t", c.formal.c_str(), c.actual->text().c_str());
            // The count test keeps operator[] from inserting an entry for a formal name the child
            // does not have.
            if (child && child->portNames.count(c.formal)) child->portNames[c.formal]->connected = true;
        }
        if (child)
            for (hdlparse::Port* p : child->ports)
                if (!p->connected)
                    std::fprintf(f, "%s((%s) (%s %s))\n", "\t\t\t", p->name.c_str(), "_string", "\\\"Z\"\\");
        std::fprintf(f, "%s\t)\n", "\t");
    }
    if (child && !child->parameters.empty()) {
        std::fprintf(f, "%s\t(%s\n", "\t", "_generic");
        const hdlparse::ParamAssignment* pa = nullptr;
        // There is no break, so if several assignments name this instance the last one counts.
        for (const auto& a : child->paramAssignments)
            if (a.instance == inst) pa = &a;
        for (size_t i = 0; i < child->parameters.size(); ++i) {
            // Values belong to parameters by position. A parameter beyond the end of the list, or
            // one with a null value, is written as 0.
            const Expr* v = pa && i < pa->values.size() ? pa->values[i] : nullptr;
            std::fprintf(f, "%s((%s) (%d))\n", "\t\t\t", child->parameters[i]->name.c_str(),
                         v ? int(v->constValue()) : 0);
        }
        std::fprintf(f, "%s\t)\n", "\t");
    }
    std::fprintf(f, "%s)\n", "\t");
}

// Bounds keep their declared order here, so [0:3] stays [0:3], and the types are the std_logic
// ones whatever SetStdLogicTypes chose. A port whose type is neither a vector nor a single bit
// gets no line.
std::string InterfaceText(Module* m) {
    std::string s = fmt::sprintf("E \\%s\\ VERILOG\n", m->name.c_str());
    s += "L IEEE;STD;\n";
    s += "U IEEE.STD_LOGIC_1164;\n";
    for (hdlparse::Port* p : m->ports) {
        const Type* t = p->type ? p->type : Type::typeUnknown;
        if (!t) continue;
        if (t->isVector())
            s += fmt::sprintf("P %s %s %s[%d:%d]\n", p->name.c_str(), p->dirITFName(), "Std_Logic_Vector",
                              int(t->LeftValue()), int(t->RightValue()));
        else if (t->isScalarBit())
            s += fmt::sprintf("P %s %s %s\n", p->name.c_str(), p->dirITFName(), "Std_Logic");
    }
    s += fmt::sprintf("X \\%s\\\n", m->name.c_str());
    return s;
}

}  // namespace

// Elem() reads the switch each time a type is written, so set it before outELBHierarchy; a change
// halfway would mix both type names in one file.
void SetStdLogicTypes(bool on) { stdLogic = on; }

// Deferred units hold streams of the outputs dropped here, so the writer state has to go with
// them; otherwise a later finishELB would still use those streams.
void ResetRun() {
    AbandonOutputs();
    WriterPtr() = std::make_unique<WriterState>();
    ResetState();
}

}  // namespace dagemit

void ELBGenGlobal::endELBFile(FILE* file, const char* path) {
    std::fputs("\n)", file);
    // Buffered data may fail only when it is flushed, and the stream's error flag also remembers
    // earlier failures, so this one test after the flush covers the whole file.
    std::fflush(file);
    if (std::ferror(file)) dagemit::Report("VCP1011", 1, path);
    dagemit::CloseOutput(file);
}

void ELBGenGlobal::outELBHierarchy(hdlparse::Global* design, const char* outputFolder, const char* listFile,
                                   int withBinary) {
    using namespace dagemit;
    const std::string folder = outputFolder ? outputFolder : "";
    // A list name that already has a path is used as it stands; a bare name goes into the output
    // folder.
    const std::string listPath = hdlparse::havePath(listFile) ? listFile : JoinPath(folder, listFile);
    FILE* list = OpenOutput(listPath, nullptr);
    // Not fatal: the units are still written and only the list lines are left out.
    if (!list) Report("VCP1000", 1, listPath);
    for (auto it = design->modulesIterator(); it.hasNext();) {
        Module* m = it.next();
        if (m->libraryName || m->excluded) continue;
        const bool deferred = withBinary && !m->items.empty();
        const std::string elb = JoinPath(folder, m->name + ".elb");
        if (FILE* f = OpenOutput(elb, nullptr)) {
            WriteHeader(f, m);
            // Each file must declare the types it uses. Without this reset, a vector type already
            // seen in the previous unit would get no record here, and the object numbers would run
            // on instead of starting at 0.
            Writer().types.Clear();
            Writer().counter = 0;
            WriteObjects(f, m);
            if (m->hasInstances)
                m->declarations.ForEach([&](const std::string&, Decl* d) {
                    if (d->isInstance()) WriteInstance(f, d);
                });
            // A deferred unit stays open so that finishELB can still add its _model record before
            // the closing parenthesis.
            if (deferred)
                Writer().deferred.push_back({f, elb, m});
            else
                endELBFile(f, elb.c_str());
        } else {
            Report("VCP1000", 1, elb);
        }
        const std::string itf = JoinPath(folder, m->name + ".itf");
        FILE* i = OpenOutput(itf, nullptr);
        if (!i) {
            Report("VCP1000", 1, itf);
            // This also skips the list line, so a unit without its interface file is not listed,
            // though its .elb stays among the outputs.
            continue;
        }
        std::fputs(InterfaceText(m).c_str(), i);
        CloseOutput(i);
        if (list) {
            std::fprintf(list, "%s \"%s\" \"%s\"", m->name.c_str(), (m->name + ".elb").c_str(),
                         (m->name + ".itf").c_str());
            if (deferred)
                std::fprintf(list, " \"%s\"\n", (m->name + ".bin").c_str());
            else
                std::fputs("\n", list);
        }
    }
    if (list) CloseOutput(list);
}

void ELBGenGlobal::finishELB() {
    using namespace dagemit;
    for (Deferred& d : Writer().deferred) {
        // processCount is read now and not when the unit was deferred, so it must be final before
        // this call.
        std::fprintf(d.file, "\t(%s %s %s %d %d)\n", "_model", ELBlibraryName ? ELBlibraryName : "",
                     d.module->name.c_str(), d.module->processCount, -1);
        endELBFile(d.file, d.path.c_str());
    }
    // These streams have been ended, so a second call must find nothing to write.
    Writer().deferred.clear();
}
