// The DAG builders for Verilog statements and expressions.
#include "daggen.h"

#include <fmt/format.h>

#include "../Unit.h"

using hdlparse::DeclKind;
using hdlparse::ExprKind;
using hdlparse::StmtKind;
using lcc::node;
namespace op = hdlparse::op;

namespace dagemit {

namespace {

// The name that failed checks and internal errors of these builders report as their source.
constexpr const char* kSrc = "daggen";

// Run-time routines and their service codes.
constexpr uint32_t kAssignBitToNet = 0x100400, kAssignVectorToNet = 0x100500, kAssignBitToReg = 0x100600,
                   kAssignVectorToReg = 0x100700, kProcessLoop = 0x100800, kAssignVectorToInteger = 0x100900,
                   kWait = 0x100a00, kFinish = 0x100b00, kUserTask = 0x100c00, kWaitForever = 0x100d00,
                   kDisplay = 0x100e00;

// One shared default Type that stands for a single bit. Callers get the same pointer each time and
// must neither change nor free it.
Type* BitType() {
    static Type* t = nullptr;
    if (!t) {
        static Type bit;
        t = &bit;
    }
    return t;
}
// Kind 2 is the kind that the procedural assignment sends to the integer routine. The object is
// shared in the same way as the bit type.
Type* IntegerType() {
    static Type t = [] {
        Type i;
        i.kind = 2;
        return i;
    }();
    return &t;
}

// A call of a run-time routine: CALL V 0 over ADDRG P 4 naming it.
node* Call(uint32_t service, const std::string& routine, bool start, const hdlparse::Position& at) {
    // The call takes no arguments itself: callers link the ARG nodes in front of it, in order.
    // Those without arguments link the call alone.
    node* c = MakeNode(kCallV, nullptr, nullptr, start, at.file, at.line);
    const std::string name = RoutineName(service, routine);
    SetKid(c, 0, MakeNode(kAddrGP4, name.c_str(), nullptr, false, at.file, at.line));
    return c;
}

// JUMP V 0 over ADDRG P 4 naming the label.
node* Jump(node* label, bool start, const hdlparse::Position& at) {
    // Only the label's name goes into the jump, not its node. A jump can therefore be built before
    // its label is linked into the chain, as the forward jumps of the loops and the if need.
    node* j = MakeNode(kJumpV, nullptr, nullptr, start, at.file, at.line);
    SetKid(j, 0, MakeNode(kAddrGP4, label->syms[0]->text.c_str(), nullptr, false, at.file, at.line));
    return j;
}

// Puts a conversion on top when the suffixes differ.
node* Convert(node* n, int from, Type* wanted, const hdlparse::Position& at) {
    // No wanted type means that the caller takes the value as it is.
    if (!wanted) return n;
    const int to = TypeSuffix(wanted).suffix;
    if (from == to) return n;
    int index;
    switch (from) {
    case sfx::F: index = opx::CVF; break;
    case sfx::I: index = opx::CVI; break;
    case sfx::U: index = opx::CVU; break;
    case sfx::P: index = opx::CVP; break;
    case sfx::T: index = opx::CVT; break;
    case sfx::L: index = opx::CVL; break;
    default: InternalError(kSrc, __LINE__);
    }
    DAG_CHECK(to == sfx::F || to == sfx::I || to == sfx::U || to == sfx::P || to == sfx::V || to == sfx::B ||
                  to == sfx::T || to == sfx::L,
              kSrc);
    node* c = MakeNode(Op(index, to, 0), nullptr, nullptr, false, at.file, at.line);
    SetKid(c, 0, n);
    return c;
}

// INDIR P 4 over ADDRI P 4 naming a symbol.
node* IndirectAddress(Symbol* s, const hdlparse::Position& at) {
    // The symbol's place holds an address, and the INDIR loads it. To read the object's value a
    // caller has to put a second INDIR on top, as SelectDAG and SymbolRefDAG do.
    node* a = MakeNodeSyms(kAddrIP4, s, nullptr, false, at.file, at.line);
    node* i = MakeNode(kIndirP4, nullptr, nullptr, false, at.file, at.line);
    SetKid(i, 0, a);
    return i;
}

// Accepts null, so callers can test an operand without checking it first.
bool IsObjectRef(Expr* e) { return e && e->kind == ExprKind::Reference && e->object && e->object->isReferencable(); }

}  // namespace

// Appends a chain [f, l] to [first, last].
void Append(node*& first, node*& last, node* f, node* l) {
    // An empty chain changes nothing, so builders may return null for a statement without code.
    // The caller must hand over the true tail in l: the chain is not walked, and a wrong tail
    // would cut off the nodes behind it.
    if (!f) return;
    DAG_CHECK(l, kSrc);
    if (!first)
        first = f;
    else
        last->link = f;
    last = l;
}

// A bit or part select reads its object shifted right so that the selected
// bits are the lowest, then takes the wanted width: RSH over the value and the
// distance of the lowest selected bit from the object's least significant end.
node* SelectDAG(Expr* e, int accessMode, Type* wanted) {
    // A select can be read but not used as a target or an event; other modes stop here.
    DAG_CHECK(accessMode == mode::Value && e->object && e->object->isReferencable(), kSrc);
    Type* objType = e->object->type;
    DAG_CHECK(objType && objType->isVector(), kSrc);
    const hdlparse::Position at = e->pos;
    const int64_t left = objType->LeftValue(), right = objType->RightValue();
    // The direction of the declared range decides which end is least significant. In both
    // directions that is the right bound, so the distance is counted from there.
    const bool down = left >= right;
    // The lowest selected index: the right one of a part select as written.
    Expr* low = e->isPartSel() ? e->operands[1] : e->operands[0];
    const Suffix vs = TypeSuffix(objType);
    node* value = MakeNode(Op(opx::INDIR, vs.suffix, vs.size), nullptr, nullptr, false, at.file, at.line);
    SetKid(value, 0, IndirectAddress(ObjectSymbol(e->object, mode::Value), at));
    node* amount;
    if (low->isConstant()) {
        // For a range [7:0] index 5 shifts by 5 - 0 = 5. For [0:7] the same index shifts by 7 - 5
        // = 2.
        const int64_t i = low->constValue();
        amount = MakeNode(Op(opx::CNST, sfx::T, 0), std::to_string(down ? i - right : right - i).c_str(), nullptr,
                          false, at.file, at.line);
    } else {
        // With an index known only at run time the same subtraction becomes a SUB node, and the
        // direction decides which side is taken from the other.
        node* index = ExprDAG(low, mode::Value, IntegerType());
        node* base = MakeNode(Op(opx::CNST, sfx::T, 0), std::to_string(right).c_str(), nullptr, false, at.file, at.line);
        amount = MakeNode(Op(opx::SUB, sfx::T, 4), nullptr, nullptr, false, at.file, at.line);
        SetKid(amount, 0, down ? index : base);
        SetKid(amount, 1, down ? base : index);
    }
    node* shift = MakeNode(Op(opx::RSH, vs.suffix, vs.size), nullptr, nullptr, false, at.file, at.line);
    SetKid(shift, 0, value);
    SetKid(shift, 1, amount);
    // Without a wanted type the select's own type decides the conversion.
    node* r = Convert(shift, vs.suffix, wanted ? wanted : e->type, at);
    e->lastDag = r;
    return r;
}

// Picks the builder by the kind of expression, and for a reference by the kind of its declaration.
// A kind that is neither operator nor reference goes to SelectDAG, whose checks stop what is not a
// select of a vector object.
node* ExprDAG(Expr* e, int accessMode, Type* wanted) {
    DAG_CHECK(e, kSrc);
    node* root = nullptr;
    switch (e->kind) {
    case ExprKind::Operator: return DAGMakeExpr::makeDAG(e, accessMode, wanted, &root);
    case ExprKind::Reference:
        DAG_CHECK(e->object, kSrc);
        switch (e->object->kind) {
        case DeclKind::Register: return DAGMakeReg::makeDAG(e, accessMode, wanted, &root);
        case DeclKind::Net: case DeclKind::InternalPort: return DAGMakeNet::makeDAG(e, accessMode, wanted, &root);
        default: return DAGMakeConst::makeDAG(e, accessMode, wanted, &root);
        }
    default: return SelectDAG(e, accessMode, wanted);
    }
}

node* StmtDAG(Stmt* s, node** last) {
    *last = nullptr;
    // A missing statement gives an empty chain, so callers pass optional parts such as an else
    // body without testing them.
    if (!s) return nullptr;
    switch (s->kind) {
    case StmtKind::Block: return DAGMakeNamedBlock::makeDAG(s, last);
    case StmtKind::Assign: return DAGMakeProceduralAssign::makeDAG(s, last);
    case StmtKind::ContAssign: return DAGMakeContinousAssign::makeDAG(s, last);
    case StmtKind::Loop: return DAGMakeLoopStmt::makeDAG(s, last);
    case StmtKind::If: return DAGMakeIfStmt::makeDAG(s, last);
    case StmtKind::TimingCtrl: return DAGMakeProcTimingCtrlStmt::makeDAG(s, last);
    case StmtKind::TaskCall: return DAGMakeSystemTaskEnable::makeDAG(s, last);
    case StmtKind::Case: {
        // A case statement is a chain of ifs over case equality.
        hdlparse::Global& g = State().scratch;
        Stmt* top = nullptr;
        // The hook points at the slot for the next if: first the top, then the else body of the if
        // before it. This keeps the items in source order, so the first match wins.
        Stmt** hook = &top;
        Stmt* deflt = nullptr;
        for (hdlparse::CaseItem& item : s->cases) {
            // An item without labels is the default. It is held back until the loop is done, so it
            // is tried last wherever it stands in the source.
            if (item.labels.empty()) {
                deflt = item.body;
                continue;
            }
            Expr* cond = nullptr;
            // Several labels of one item are joined by or. An item "1, 2: x" followed by "default:
            // y" becomes: if ((c === 1) | (c === 2)) x else y. The same condition expression hangs
            // under each comparison.
            for (Expr* label : item.labels) {
                Expr* eq = g.Make<Expr>();
                eq->kind = ExprKind::Operator;
                eq->op = op::kCaseEq;
                eq->operands[0] = s->condition;
                eq->operands[1] = label;
                eq->type = BitType();
                eq->pos = label->pos;
                if (cond) {
                    Expr* o = g.Make<Expr>();
                    o->kind = ExprKind::Operator;
                    o->op = op::kOr;
                    o->operands[0] = cond;
                    o->operands[1] = eq;
                    o->type = BitType();
                    o->pos = label->pos;
                    eq = o;
                }
                cond = eq;
            }
            Stmt* i = g.Make<Stmt>();
            i->kind = StmtKind::If;
            i->pos = s->pos;
            i->condition = cond;
            i->body = item.body;
            *hook = i;
            hook = &i->elseBody;
        }
        *hook = deflt;
        // With nothing but a default, top is the default's body itself. With no items at all it is
        // null, and the result is an empty chain.
        return StmtDAG(top, last);
    }
    default: InternalError(kSrc, __LINE__);
    }
}

// The unit has to be started first, since the nodes, temporaries and strings of the body go to the
// current unit. The body runs once: the chain ends in the wait-forever call and has no jump back.
node* MakeInitialDAG(Stmt* s) {
    NewUnit(";initial\n");
    node *first = nullptr, *last = nullptr, *l = nullptr;
    node* f = StmtDAG(s->body, &l);
    // A tail without a head would mean that a builder lost its chain.
    DAG_CHECK(f || !l, kSrc);
    Append(first, last, f, l);
    node* c = Call(kWaitForever, "VerilogWaitForever", false, s->pos);
    Append(first, last, c, c);
    State().current->root = first;
    return first;
}


// Lays out label, body, process-loop call and a jump back to the label, so the process starts
// again after each pass. With an empty body the other three are still there.
node* MakeAlwaysDAG(Stmt* s) {
    NewUnit(";always\n");
    node* l = nullptr;
    node* top = MakeLabel(s->pos.file, s->pos.line);
    // The label is made first so that it is L0 and serial 1.
    node* f = StmtDAG(s->body, &l);
    DAG_CHECK(f || !l, kSrc);
    node *first = top, *last = top;
    Append(first, last, f, l);
    node* c = Call(kProcessLoop, "VerilogProcessLoop", false, s->pos);
    Append(first, last, c, c);
    node* j = Jump(top, false, s->pos);
    Append(first, last, j, j);
    State().current->root = first;
    return first;
}

// Has the same loop shape as an always process, but the statement itself is the assignment, so it
// goes to the builder directly and not through a body. That builder returns a full chain or stops,
// so there is no empty case here.
node* MakeAssignProcessDAG(Stmt* s) {
    NewUnit(";assign\n");
    node* top = MakeLabel(s->pos.file, s->pos.line);
    node* l = nullptr;
    node* f = DAGMakeContinousAssign::makeDAG(s, &l);
    node *first = top, *last = top;
    Append(first, last, f, l);
    node* c = Call(kProcessLoop, "VerilogProcessLoop", false, s->pos);
    Append(first, last, c, c);
    node* j = Jump(top, false, s->pos);
    Append(first, last, j, j);
    State().current->root = first;
    return first;
}

}  // namespace dagemit

using namespace dagemit;

node* DAGMakeNamedBlock::makeDAG(Stmt* block, node** last) {
    node *first = nullptr, *l = nullptr;
    *last = nullptr;
    // Items are chained in source order. An item that yields no nodes is passed over by Append,
    // and a block of such items gives null for both head and tail.
    for (Stmt* item : block->items) {
        DAG_CHECK(item, kSrc);
        node* il = nullptr;
        node* f = StmtDAG(item, &il);
        DAG_CHECK(!f || il, kSrc);
        Append(first, l, f, il);
    }
    *last = l;
    return first;
}

// Chains two arguments and a call: the address of the net's driver, the value in the target's
// type, and the routine. The target must be a whole net or internal port, so selects stop at the
// check.
node* DAGMakeContinousAssign::makeDAG(Stmt* a, node** last) {
    DAG_CHECK(a && a->target && a->value, kSrc);
    DAG_CHECK(IsObjectRef(a->target) && (a->target->object->isNet() || a->target->object->isInternalPort()), kSrc);
    Type* t = a->target->object->type;
    const Suffix ts = TypeSuffix(t);
    // The first argument carries the start flag, so the dump prints the source position once,
    // ahead of the statement.
    node* arg0 = MakeNode(kArgP4, nullptr, nullptr, true, a->pos.file, a->pos.line);
    node* root = nullptr;
    SetKid(arg0, 0, DAGMakeExpr::SymbolRefDAG(a->target, mode::Driver, t, &root, &root));
    node* arg1 = MakeNode(Op(opx::ARG, ts.suffix, ts.size), nullptr, nullptr, false, a->pos.file, a->pos.line);
    SetKid(arg1, 0, ExprDAG(a->value, mode::Value, t));
    // Suffix L marks a single bit. Every other suffix takes the vector routine.
    node* c = ts.suffix == sfx::L ? Call(kAssignBitToNet, "VerilogAssignBitToNet", false, a->pos)
                                  : Call(kAssignVectorToNet, "VerilogAssignVectorToNet", false, a->pos);
    arg0->link = arg1;
    arg1->link = c;
    *last = c;
    return arg0;
}

node* DAGMakeProceduralAssign::makeDAG(Stmt* a, node** last) {
    DAG_CHECK(a && a->target && a->value, kSrc);
    DAG_CHECK(IsObjectRef(a->target) && a->target->object->isRegister(), kSrc);
    Type* t = a->target->object->type;
    DAG_CHECK(t, kSrc);
    node* root = nullptr;
    // Types of kind 1 and 2 are assigned by a run-time routine. The rest are copied in place by an
    // ASGN node further down.
    if (t->kind == 1 || t->kind == 2) {
        const Suffix ts = TypeSuffix(t);
        node* arg0 = MakeNode(kArgP4, nullptr, nullptr, true, a->pos.file, a->pos.line);
        SetKid(arg0, 0, DAGMakeExpr::SymbolRefDAG(a->target, mode::Driver, t, &root, &root));
        node* arg1 = MakeNode(Op(opx::ARG, ts.suffix, ts.size), nullptr, nullptr, false, a->pos.file, a->pos.line);
        SetKid(arg1, 0, ExprDAG(a->value, mode::Value, t));
        // Kind 2 is tested first, so an integer goes to its own routine whatever its suffix is.
        // The bit or vector choice concerns kind 1 alone.
        node* c = t->kind == 2              ? Call(kAssignVectorToInteger, "VerilogAssignVectorToInteger", false, a->pos)
                  : ts.suffix == sfx::L ? Call(kAssignBitToReg, "VerilogAssignBitToReg", false, a->pos)
                                        : Call(kAssignVectorToReg, "VerilogAssignVectorToReg", false, a->pos);
        arg0->link = arg1;
        arg1->link = c;
        *last = c;
        return arg0;
    }
    const std::string size = std::to_string(StorageSize(t->storageWidth()));
    // The node's symbol is the number of bytes to copy, kid 0 the destination address and kid 1
    // the value.
    node* asgn = MakeNode(kAsgnB0, size.c_str(), nullptr, true, a->pos.file, a->pos.line);
    SetKid(asgn, 0, DAGMakeExpr::SymbolRefDAG(a->target, mode::Driver, t, &root, &root));
    SetKid(asgn, 1, ExprDAG(a->value, mode::Value, t));
    *last = asgn;
    return asgn;
}

// Turns a reference into a node according to the access mode: the value mode loads and converts,
// the other modes give an address and ignore the wanted type. Both out parameters receive the
// returned node, which is why callers may pass the same variable twice.
node* DAGMakeExpr::SymbolRefDAG(Expr* ref, int accessMode, Type* wanted, node** root, node** last) {
    DAG_CHECK(ref, kSrc);
    const hdlparse::Position at = ref->pos;
    node* n = nullptr;
    int from = -1;
    // Anything but a plain reference can only be read, so it goes back to ExprDAG, which does the
    // conversion itself.
    if (ref->kind != ExprKind::Reference) {
        DAG_CHECK(accessMode == mode::Value, kSrc);
        n = ExprDAG(ref, accessMode, wanted);
        *root = *last = n;
        return n;
    }
    hdlparse::Decl* d = ref->object;
    DAG_CHECK(d, kSrc);
    switch (accessMode) {
    case mode::Value:
        if (d->isReferencable()) {
            const Suffix s = TypeSuffix(d->type);
            // Two loads are needed: the inner INDIR fetches the object's address, this one the
            // value at that address.
            n = MakeNode(Op(opx::INDIR, s.suffix, s.size), nullptr, nullptr, false, at.file, at.line);
            SetKid(n, 0, IndirectAddress(ObjectSymbol(d, mode::Value), at));
            from = s.suffix;
        } else if (d->kind == DeclKind::String || d->kind == DeclKind::Number || d->kind == DeclKind::Parameter) {
            int width = d->kind == DeclKind::Parameter ? (d->type && d->type->isVector() ? d->type->Width() : 0)
                                                       : d->width;
            // A string of width 0 is treated as one bit wide and so gets suffix L below.
            if (d->kind == DeclKind::String && width == 0) width = 1;
            // A parameter is written as its computed number, other constants as the text of their
            // declaration.
            std::string text = d->kind == DeclKind::Parameter ? std::to_string(ref->constValue()) : d->value;
            from = width == 1 ? sfx::L : TypeSuffix(d->kind == DeclKind::Parameter ? d->type : d->type).suffix;
            n = MakeNode(Op(opx::CNST, from, 0), text.c_str(), nullptr, false, at.file, at.line);
        } else {
            InternalError(kSrc, __LINE__);
        }
        n = Convert(n, from, wanted, at);
        break;
    case mode::Event:
    case mode::LastValue:
        // Only nets, internal ports and registers have event and last-value data, so constants
        // stop here.
        DAG_CHECK(d->isNet() || d->isInternalPort() || d->isRegister(), kSrc);
        n = IndirectAddress(ObjectSymbol(d, accessMode), at);
        break;
    case mode::Driver:
        if (d->isNet() || d->isInternalPort()) {
            n = IndirectAddress(ObjectSymbol(d, mode::Driver), at);
        } else if (d->isRegister()) {
            DAG_CHECK(d->type, kSrc);
            // A register of kind 1 is written through its signal, whose address is loaded. For
            // other registers the address of the variable itself is used, without a load. This
            // matches the split between the routines and the plain copy in the procedural
            // assignment.
            if (d->type->kind == 1)
                n = IndirectAddress(ObjectSymbol(d, mode::Signal), at);
            else
                n = MakeNodeSyms(kAddrIP4, ObjectSymbol(d, mode::Value), nullptr, false, at.file, at.line);
        } else {
            InternalError(kSrc, __LINE__);
        }
        break;
    default: InternalError(kSrc, __LINE__);
    }
    DAG_CHECK(n, kSrc);
    *root = *last = n;
    return n;
}

namespace {
// Records the node both on the declaration and on the expression, so each holds the node built for
// it last. A wrapped expression may have no declaration, hence the test.
node* SharedRef(Expr* ref, int accessMode, Type* wanted, node** root) {
    node* last = nullptr;
    node* n = DAGMakeExpr::SymbolRefDAG(ref, accessMode, wanted, root, &last);
    DAG_CHECK(n, kSrc);
    *root = n;
    if (ref->object) ref->object->lastDag = n;
    ref->lastDag = n;
    return n;
}
}  // namespace

// Constants, nets and registers share one path; SymbolRefDAG tells them apart by their
// declaration.
node* DAGMakeConst::makeDAG(Expr* ref, int m, Type* wanted, node** root) { return SharedRef(ref, m, wanted, root); }
node* DAGMakeNet::makeDAG(Expr* ref, int m, Type* wanted, node** root) { return SharedRef(ref, m, wanted, root); }
node* DAGMakeReg::makeDAG(Expr* ref, int m, Type* wanted, node** root) { return SharedRef(ref, m, wanted, root); }

// Builds the operator over its operands and then converts the result to the wanted type. Negated
// forms have no operator of their own: they become a BCOM over the inner operator.
node* DAGMakeExpr::makeDAG(Expr* e, int accessMode, Type* wanted, node** root) {
    DAG_CHECK(e && e->kind == ExprKind::Operator, kSrc);
    const Suffix s = TypeSuffix(e->type);
    const int n = e->operandCount();
    // These operators have a form with one operand and one with two, and the count picks between
    // them in the switch. Op 485, for example, gives ROR for one operand and BOR for two.
    const bool dual = e->op == 485 || (e->op >= 487 && e->op <= 490) || e->op == 502 || e->op == 503;
    if (dual) DAG_CHECK(n == 1 || n == 2, kSrc);
    int index = 0, inner = 0;  // inner: the node under a BCOM of a composite form
    switch (e->op) {
    case 483: index = opx::BOR; break;
    case 484: index = opx::BAND; break;
    case 485: index = n == 1 ? opx::ROR : opx::BOR; break;
    case 486: index = opx::BCOM, inner = opx::ROR; break;
    case 487: index = n == 1 ? opx::RXOR : opx::BXOR; break;
    // With two operands these two become BCOM over BXOR, with one operand BCOM over RXOR.
    case 488: case 489: index = opx::BCOM, inner = n == 1 ? opx::RXOR : opx::BXOR; break;
    case 490: index = n == 1 ? opx::RAND : opx::BAND; break;
    case 491: index = opx::BCOM, inner = opx::RAND; break;
    case 492: index = opx::VEQ; break;
    case 493: index = opx::VNE; break;
    case 494: index = opx::VCEQ; break;
    case 495: index = opx::VCNE; break;
    case 496: index = opx::VLT; break;
    case 497: index = opx::VLE; break;
    case 498: index = opx::VGT; break;
    case 499: index = opx::VGE; break;
    case 500: index = opx::LSH; break;
    case 501: index = opx::RSH; break;
    // Addition passes the check above with one operand too, so it asks for two here.
    case 502: DAG_CHECK(n == 2, kSrc); index = opx::ADD; break;
    case 503: index = n == 1 ? opx::NEG : opx::SUB; break;
    case 504: index = opx::MUL; break;
    case 505: index = opx::DIV; break;
    case 506: index = opx::MOD; break;
    case 507: index = opx::LNEG; break;
    case 508: index = opx::BCOM; break;
    default: InternalError(kSrc, __LINE__);
    }
    const hdlparse::Position at = e->pos;
    // For a composite form the operands go under the inner operator, and the BCOM is put on top
    // afterwards.
    node* opNode = MakeNode(Op(inner ? inner : index, s.suffix, s.size), nullptr, nullptr, false, at.file, at.line);
    // The empty second slot of a form with one operand is skipped.
    for (int i = 0; i < 2; ++i)
        if (e->operands[i]) SetKid(opNode, i, ExprDAG(e->operands[i], accessMode, e->type));
    if (inner) {
        node* c = MakeNode(Op(opx::BCOM, s.suffix, s.size), nullptr, nullptr, false, at.file, at.line);
        SetKid(c, 0, opNode);
        opNode = c;
    }
    node* r = Convert(opNode, s.suffix, wanted, at);
    e->lastDag = r;
    // The root is optional and gets the same node as the return value, conversion included.
    if (root) *root = r;
    return r;
}

node* DAGMakeLoopStmt::makeDAG(Stmt* loop, node** last) {
    DAG_CHECK(loop, kSrc);
    switch (loop->loopKind) {
    case 1: return makeDAGForeverLoop(loop, last);
    case 2: return makeDAGRepeatLoop(loop, last);
    case 3: return makeDAGWhileLoop(loop, last);
    case 4: return makeDAGForLoop(loop, last);
    default: InternalError(kSrc, __LINE__);
    }
}

// Control goes from the jump back to the label, and the chain itself has no way out. The tail is
// still returned, so the statements that follow can be linked behind the jump.
node* DAGMakeLoopStmt::makeDAGForeverLoop(Stmt* loop, node** last) {
    const hdlparse::Position at = loop->pos;
    node* top = MakeLabel(at.file, at.line);
    // The label is the loop's first node, so it carries the source position.
    top->pos->start = true;
    node *first = top, *l = top, *bl = nullptr;
    node* b = StmtDAG(loop->body, &bl);
    Append(first, l, b, bl);
    node* j = Jump(top, false, at);
    Append(first, l, j, j);
    *last = l;
    return first;
}

// The test stands at the bottom: jump to the test, body label, body, test label, and JP1 back to
// the body while the condition holds. The first jump makes sure that a condition false from the
// start skips the body.
node* DAGMakeLoopStmt::makeDAGWhileLoop(Stmt* loop, node** last) {
    const hdlparse::Position at = loop->pos;
    DAG_CHECK(loop->condition, kSrc);
    // Both labels are made up front, because the jumps need their names before the labels take
    // their place in the chain.
    node* body = MakeLabel(at.file, at.line);
    node* test = MakeLabel(loop->condition->pos.file, loop->condition->pos.line);
    node* j = Jump(test, true, at);
    node *first = j, *l = j, *bl = nullptr;
    Append(first, l, body, body);
    node* b = StmtDAG(loop->body, &bl);
    Append(first, l, b, bl);
    // The test gets its own source position, since its label was made with the line of the
    // condition.
    test->pos->start = true;
    Append(first, l, test, test);
    const Suffix s = TypeSuffix(loop->condition->type);
    node* jp = MakeNode(Op(opx::JP1, s.suffix, s.size), body->syms[0]->text.c_str(), nullptr, false, at.file, at.line);
    SetKid(jp, 0, ExprDAG(loop->condition, mode::Value, loop->condition->type));
    Append(first, l, jp, jp);
    *last = l;
    return first;
}

// Has the layout of the while loop with the init in front and the step between body and test. The
// first jump goes past the step, so the step runs after each pass but not before the first one.
node* DAGMakeLoopStmt::makeDAGForLoop(Stmt* loop, node** last) {
    const hdlparse::Position at = loop->pos;
    DAG_CHECK(loop->condition, kSrc);
    node *first = nullptr, *l = nullptr, *il = nullptr;
    // A loop without an init part gives an empty chain here, and the jump to the test then comes
    // first.
    node* init = StmtDAG(loop->init, &il);
    Append(first, l, init, il);
    node* body = MakeLabel(at.file, at.line);
    node* test = MakeLabel(at.file, at.line);
    node* j = Jump(test, true, at);
    Append(first, l, j, j);
    Append(first, l, body, body);
    node* bl = nullptr;
    node* b = StmtDAG(loop->body, &bl);
    Append(first, l, b, bl);
    node* sl = nullptr;
    node* step = StmtDAG(loop->step, &sl);
    Append(first, l, step, sl);
    Append(first, l, test, test);
    const Suffix s = TypeSuffix(loop->condition->type);
    node* jp = MakeNode(Op(opx::JP1, s.suffix, s.size), body->syms[0]->text.c_str(), nullptr, false, at.file, at.line);
    SetKid(jp, 0, ExprDAG(loop->condition, mode::Value, loop->condition->type));
    Append(first, l, jp, jp);
    *last = l;
    return first;
}

// The count is evaluated once and kept in a temporary, so changes to its variables inside the body
// do not alter the number of passes. A count of 3 leaves 2, 1 and 0 after the passes and ends at
// 0. A count of 0 goes straight to the test and runs nothing.
node* DAGMakeLoopStmt::makeDAGRepeatLoop(Stmt* loop, node** last) {
    const hdlparse::Position at = loop->pos;
    DAG_CHECK(loop->condition, kSrc);
    // Every repeat takes a new temporary, so nested loops do not disturb each other's count. It
    // belongs to the current unit, which must exist by now.
    const std::string temp = NewTemporary(4);
    const int addrI4 = kAddrIP4, indirI4 = Op(opx::INDIR, sfx::I, 4), cnstI4 = Op(opx::CNST, sfx::I, 4);
    // temp := count
    node* init = MakeNode(kAsgnB0, "4", nullptr, true, at.file, at.line);
    SetKid(init, 0, MakeNode(addrI4, temp.c_str(), nullptr, false, at.file, at.line));
    node* cvt = MakeNode(Op(opx::CVT, sfx::I, 4), nullptr, nullptr, false, at.file, at.line);
    SetKid(cvt, 0, ExprDAG(loop->condition, mode::Value, IntegerType()));
    SetKid(init, 1, cvt);
    node* body = MakeLabel(at.file, at.line);
    node* test = MakeLabel(at.file, at.line);
    node *first = init, *l = init;
    node* j = Jump(test, false, at);
    Append(first, l, j, j);
    Append(first, l, body, body);
    // The body is built after the labels and before the decrement, so the count goes down once a
    // full pass is done.
    node* bl = nullptr;
    node* b = StmtDAG(loop->body, &bl);
    Append(first, l, b, bl);
    // temp := temp - 1
    node* dec = MakeNode(kAsgnB0, "4", nullptr, true, at.file, at.line);
    SetKid(dec, 0, MakeNode(addrI4, temp.c_str(), nullptr, false, at.file, at.line));
    node* sub = MakeNode(Op(opx::SUB, sfx::I, 4), nullptr, nullptr, false, at.file, at.line);
    // Each read or write of the temporary gets nodes of its own. Sharing one would give it two
    // parents in the dump.
    node* rd = MakeNode(indirI4, nullptr, nullptr, false, at.file, at.line);
    SetKid(rd, 0, MakeNode(addrI4, temp.c_str(), nullptr, false, at.file, at.line));
    SetKid(sub, 0, rd);
    SetKid(sub, 1, MakeNode(cnstI4, "1", nullptr, false, at.file, at.line));
    SetKid(dec, 1, sub);
    Append(first, l, dec, dec);
    Append(first, l, test, test);
    // The counter itself is the condition, so no comparison node is needed.
    node* jp = MakeNode(Op(opx::JP1, sfx::I, 4), body->syms[0]->text.c_str(), nullptr, false, at.file, at.line);
    node* rd2 = MakeNode(indirI4, nullptr, nullptr, false, at.file, at.line);
    SetKid(rd2, 0, MakeNode(addrI4, temp.c_str(), nullptr, false, at.file, at.line));
    SetKid(jp, 0, rd2);
    Append(first, l, jp, jp);
    *last = l;
    return first;
}

// The else part comes first in the chain: JP1 to the then label, else body, jump to the end, then
// label, body, end label. A false condition falls through into the else part, and without one it
// meets the jump to the end at once.
node* DAGMakeIfStmt::makeDAG(Stmt* s, node** last) {
    DAG_CHECK(s && s->condition, kSrc);
    const hdlparse::Position at = s->pos;
    const Suffix cs = TypeSuffix(s->condition->type);
    // The names of both labels are needed by jumps that are built before the labels are linked in.
    node* thenLabel = MakeLabel(at.file, at.line);
    node* endLabel = MakeLabel(at.file, at.line);
    node* jp = MakeNode(Op(opx::JP1, cs.suffix, cs.size), thenLabel->syms[0]->text.c_str(), nullptr, true, at.file,
                        at.line);
    SetKid(jp, 0, ExprDAG(s->condition, mode::Value, s->condition->type));
    node *first = jp, *l = jp, *el = nullptr, *tl = nullptr;
    node* e = StmtDAG(s->elseBody, &el);
    Append(first, l, e, el);
    node* j = Jump(endLabel, false, at);
    Append(first, l, j, j);
    Append(first, l, thenLabel, thenLabel);
    node* t = StmtDAG(s->body, &tl);
    Append(first, l, t, tl);
    Append(first, l, endLabel, endLabel);
    *last = l;
    return first;
}

// Kind 7 means an event control, and anything else is a delay. In both cases the controlled
// statement follows in the same chain, and it may be missing.
node* DAGMakeProcTimingCtrlStmt::makeDAG(Stmt* s, node** last) {
    DAG_CHECK(s && s->control && s->control->type, kSrc);
    const hdlparse::Position at = s->pos;
    node *first = nullptr, *l = nullptr;
    if (s->control->type->kind == 7) {
        // la stands right before the statement and lb right after it. The tests jump to la or fall
        // through to it on a match, and jump to lb to skip the statement.
        node* la = MakeLabel(at.file, at.line);
        node* lb = MakeLabel(at.file, at.line);
        node* tl = nullptr;
        // The search starts with the whole event expression as the last item, so no next label is
        // needed. Further down, a null next goes together with lastItem being true.
        node* tests = makeEventEntry(s->control, la, lb, nullptr, true, &tl);
        Append(first, l, tests, tl);
        Append(first, l, la, la);
        node* bl = nullptr;
        node* b = StmtDAG(s->body, &bl);
        Append(first, l, b, bl);
        Append(first, l, lb, lb);
    } else {
        // A delay becomes one argument and the wait call. The statement comes after the call, so
        // it runs once the wait returns.
        node* arg = MakeNode(kArgT0, nullptr, nullptr, true, at.file, at.line);
        SetKid(arg, 0, ExprDAG(s->control, mode::Value, IntegerType()));
        node* c = Call(kWait, "VerilogWait", false, at);
        arg->link = c;
        first = arg;
        l = c;
        node* bl = nullptr;
        node* b = StmtDAG(s->body, &bl);
        Append(first, l, b, bl);
    }
    *last = l;
    return first;
}

// Walks the tree of an event list and gives each named object its own test. For "posedge a or
// negedge b", a goes to la on its edge and otherwise on to the label before b. As the last item, b
// goes to lb if its edge is missing and otherwise falls into la.
node* DAGMakeProcTimingCtrlStmt::makeEventEntry(Expr* ev, node* la, node* lb, node* next, bool lastItem,
                                                node** last) {
    DAG_CHECK(ev, kSrc);
    *last = nullptr;
    if (ev->kind == ExprKind::Operator) {
        switch (ev->op) {
        case op::kEventOr: {
            node* lnext = MakeLabel(ev->pos.file, ev->pos.line);
            node *first = nullptr, *l = nullptr, *xl = nullptr;
            // The left side is not the last item, whatever the caller said, and its way out is the
            // label in front of the right side. The right side inherits the caller's next label
            // and lastItem.
            node* left = makeEventEntry(ev->operands[0], la, lb, lnext, false, &xl);
            Append(first, l, left, xl);
            Append(first, l, lnext, lnext);
            node* right = makeEventEntry(ev->operands[1], la, lb, next, lastItem, &xl);
            Append(first, l, right, xl);
            *last = l;
            return first;
        }
        case op::kPosedge:
        case op::kNegedge: return makeEventEntryEdge(ev->op, ev->operands[0], la, lb, next, lastItem, last);
        // The wrapper adds nothing to the test, so its operand takes its place.
        case op::kEvent: return makeEventEntry(ev->operands[0], la, lb, next, lastItem, last);
        default: InternalError(kSrc, __LINE__);
        }
    }
    DAG_CHECK(IsObjectRef(ev), kSrc);
    // A plain name without an edge is passed on as edge 0.
    return makeEventEntryEdge(0, ev, la, lb, next, lastItem, last);
}

node* DAGMakeProcTimingCtrlStmt::makeEventEntryEdge(int edge, Expr* object, node* la, node* lb, node* next,
                                                    bool lastItem, node** last) {
    DAG_CHECK(IsObjectRef(object), kSrc);
    const hdlparse::Position at = object->pos;
    *last = nullptr;
    switch (edge) {
    case 0: {
        // The last plain item adds no nodes, so control that gets this far falls through to the
        // statement.
        if (lastItem) return nullptr;
        // Jumps to the statement when the event bit is set.
        node* check = makeEdgeCheck(object, 0, la);
        // The check is built as EQ against 0, which jumps when the bit is clear. Replacing the
        // operator with NE turns it round and leaves the operands alone.
        check->op = uint16_t(Op(opx::NE, sfx::I, 4));
        *last = check;
        return check;
    }
    case op::kPosedge:
    case op::kNegedge: {
        const bool rise = edge == op::kPosedge;
        if (lastItem) {
            // As the last item the test leaves for lb when the edge is missing. The size digit
            // differs from the jump to la below: rise uses JP0 with 0 here and with 1 there, fall
            // uses JP1 with 1 here and with 0 there. A change to one form has to keep that
            // pairing.
            node* jp = MakeNode(rise ? Op(opx::JP0, sfx::L, 0) : Op(opx::JP1, sfx::L, 1), lb->syms[0]->text.c_str(),
                                nullptr, false, at.file, at.line);
            SetKid(jp, 0, makeEdgeTest(object));
            *last = jp;
            return jp;
        }
        DAG_CHECK(next, kSrc);
        // An object without an event goes straight to the next item, so its edge is tested only if
        // its event bit is set.
        node* check = makeEdgeCheck(object, 0, next);
        node* jp = MakeNode(rise ? Op(opx::JP0, sfx::L, 1) : Op(opx::JP1, sfx::L, 0), la->syms[0]->text.c_str(),
                            nullptr, false, at.file, at.line);
        SetKid(jp, 0, makeEdgeTest(object));
        check->link = jp;
        *last = jp;
        return check;
    }
    default: InternalError(kSrc, __LINE__);
    }
}

// Compares the event data masked with 8 against the value and jumps to the label when they are
// equal. With value 0, data of 1 gives 1 & 8 = 0 and jumps, while 9 gives 8 and falls through.
node* DAGMakeProcTimingCtrlStmt::makeEdgeCheck(Expr* object, int value, node* label) {
    const hdlparse::Position at = object->pos;
    node* eq = MakeNode(Op(opx::EQ, sfx::I, 4), label->syms[0]->text.c_str(), nullptr, false, at.file, at.line);
    node* band = MakeNode(Op(opx::BAND, sfx::I, 4), nullptr, nullptr, false, at.file, at.line);
    node* root = nullptr;
    SetKid(band, 0, DAGMakeExpr::SymbolRefDAG(object, mode::Event, BitType(), &root, &root));
    SetKid(band, 1, MakeNode(Op(opx::CNST, sfx::I, 4), "8", nullptr, false, at.file, at.line));
    SetKid(eq, 0, band);
    SetKid(eq, 1, MakeNode(Op(opx::CNST, sfx::I, 4), std::to_string(value).c_str(), nullptr, false, at.file,
                           at.line));
    return eq;
}

node* DAGMakeProcTimingCtrlStmt::makeEdgeTest(Expr* object) {
    const hdlparse::Position at = object->pos;
    node* e = MakeNode(Op(opx::EDGE, sfx::L, 0), nullptr, nullptr, false, at.file, at.line);
    node* root = nullptr;
    // The order of the kids matters: the last value comes first and the present value second.
    SetKid(e, 0, DAGMakeExpr::SymbolRefDAG(object, mode::LastValue, BitType(), &root, &root));
    SetKid(e, 1, DAGMakeExpr::SymbolRefDAG(object, mode::Value, BitType(), &root, &root));
    return e;
}

// The task code chooses the routine. Code 0 is a user task, called by its own name. A code not
// listed gives an empty chain, which Append passes over, so such a call leaves no trace in the
// dump.
node* DAGMakeSystemTaskEnable::makeDAG(Stmt* call, node** last) {
    DAG_CHECK(call, kSrc);
    *last = nullptr;
    switch (call->taskCode) {
    case 0: return makeDAGNoArgTask(call, call->name.c_str(), kUserTask, last);
    case 394:
    case 414: return makeDAGArgTask(call, "VerilogSystemTask_Display", kDisplay, last);
    case 434: return makeDAGNoArgTask(call, "VerilogSystemTask_Finish", kFinish, last);
    default: return nullptr;
    }
}

// The arguments of the statement are not read here; the call stands alone and carries the source
// position.
node* DAGMakeSystemTaskEnable::makeDAGNoArgTask(Stmt* call, const char* routine, uint32_t service, node** last) {
    node* c = Call(service, routine, true, call->pos);
    *last = c;
    return c;
}

node* DAGMakeSystemTaskEnable::makeDAGArgTask(Stmt* call, const char* routine, uint32_t service, node** last) {
    DAG_CHECK(!call->args.empty(), kSrc);
    node* al = nullptr;
    // Arguments are built and linked ahead of the call. They do not carry the start flag, so the
    // source position is printed at the call and not at the first argument.
    node* first = PutArgs(call, &al);
    node* c = Call(service, routine, true, call->pos);
    node* l = al;
    Append(first, l, c, c);
    *last = l;
    return first;
}

node* DAGMakeSystemTaskEnable::PutArgs(Stmt* call, node** last) {
    node *first = nullptr, *l = nullptr;
    // Arguments keep their source order, and one of them may add two nodes.
    for (Expr* a : call->args) {
        node* al = nullptr;
        node* f = PutArg(a, &al);
        Append(first, l, f, al);
    }
    *last = l;
    return first;
}

node* DAGMakeSystemTaskEnable::PutArg(Expr* arg, node** last) {
    DAG_CHECK(arg, kSrc);
    const hdlparse::Position at = arg->pos;
    // Type kind 6 is a string, which must be a literal declaration. It is passed as two arguments:
    // the address of its data string, then its length.
    if (arg->type && arg->type->kind == 6) {
        DAG_CHECK(arg->kind == ExprKind::Reference && arg->object && arg->object->kind == DeclKind::String, kSrc);
        const std::string& text = arg->object->value;
        // Each use makes a new data string in the current unit, even if the same text was passed
        // before.
        const std::string name = NewDataString(text);
        node* a0 = MakeNode(kArgP4, nullptr, nullptr, false, at.file, at.line);
        SetKid(a0, 0, MakeNode(kAddrGP4, name.c_str(), nullptr, false, at.file, at.line));
        node* a1 = MakeNode(Op(opx::ARG, sfx::I, 4), nullptr, nullptr, false, at.file, at.line);
        // The length leaves out a terminating zero, so "hi" is passed with 2.
        SetKid(a1, 0, MakeNode(Op(opx::CNST, sfx::I, 4), std::to_string(text.size()).c_str(), nullptr, false,
                               at.file, at.line));
        a0->link = a1;
        *last = a1;
        return a0;
    }
    const Suffix s = TypeSuffix(arg->type);
    node* a = MakeNode(Op(opx::ARG, s.suffix, s.size), nullptr, nullptr, false, at.file, at.line);
    // The argument is passed in its own type, so the suffix of the ARG node fits the value under
    // it.
    SetKid(a, 0, ExprDAG(arg, mode::Value, arg->type));
    *last = a;
    return a;
}

node* DAGMakeSystemFunCall::makeDAG(Expr*, int, Type*) { InternalError(kSrc, __LINE__); }
