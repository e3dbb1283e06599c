// The DAG builders: one class per construct, called for the front end's
// statements and expressions.  Statement builders return the first node of
// their chain and the last through `last`; expression builders the root.
#pragma once

#include "dagnode.h"

namespace dagemit {

using hdlparse::Expr;
using hdlparse::Stmt;
using hdlparse::Type;

// The front end's make-DAG operations: dispatch by the kind of the statement
// or expression.
node* StmtDAG(Stmt* s, node** last);
// accessMode is one of the constants in mode, taken as a single value and not as combined flags:
// ObjectSymbol ends in InternalError for anything but 0, 1, 8, 16 or 512.
node* ExprDAG(Expr* e, int accessMode, Type* wanted);

// The process frames (each starts its own unit).
node* MakeInitialDAG(Stmt* s);
// The frame's unit has to be current before its first node is made, because MakeNodeSyms files
// each node under State().current and a Driver reference fails without one.
node* MakeAlwaysDAG(Stmt* s);
node* MakeAssignProcessDAG(Stmt* s);

}  // namespace dagemit

// The builder classes stand outside namespace dagemit, so their signatures spell out lcc:: and
// hdlparse::. With static methods and no fields they hold nothing between calls; the nodes and
// symbols live in State().
class DAGMakeNamedBlock {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* block, lcc::node** last);
};
class DAGMakeProceduralAssign {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* assignment, lcc::node** last);
};
class DAGMakeContinousAssign {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* assignment, lcc::node** last);
};
class DAGMakeExpr {
public:
    static lcc::node* makeDAG(hdlparse::Expr* e, int accessMode, hdlparse::Type* wanted, lcc::node** root);
    // Takes both root and last, where makeDAG takes only root, so a reference can hand back a
    // value and also the end of a chain.
    static lcc::node* SymbolRefDAG(hdlparse::Expr* ref, int accessMode, hdlparse::Type* wanted, lcc::node** root,
                                   lcc::node** last);
};
class DAGMakeConst {
public:
    static lcc::node* makeDAG(hdlparse::Expr* ref, int accessMode, hdlparse::Type* wanted, lcc::node** root);
};
class DAGMakeNet {
public:
    static lcc::node* makeDAG(hdlparse::Expr* ref, int accessMode, hdlparse::Type* wanted, lcc::node** root);
};
class DAGMakeReg {
public:
    static lcc::node* makeDAG(hdlparse::Expr* ref, int accessMode, hdlparse::Type* wanted, lcc::node** root);
};
class DAGMakeLoopStmt {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* loop, lcc::node** last);
    static lcc::node* makeDAGForeverLoop(hdlparse::Stmt* loop, lcc::node** last);
    static lcc::node* makeDAGRepeatLoop(hdlparse::Stmt* loop, lcc::node** last);
    static lcc::node* makeDAGWhileLoop(hdlparse::Stmt* loop, lcc::node** last);
    static lcc::node* makeDAGForLoop(hdlparse::Stmt* loop, lcc::node** last);
};
class DAGMakeIfStmt {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* s, lcc::node** last);
};
class DAGMakeProcTimingCtrlStmt {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* s, lcc::node** last);
    // The labels come from the caller, so one label node can serve several entries. Making them
    // anew here would give other targets, since each MakeLabel call draws a fresh name.
    static lcc::node* makeEventEntry(hdlparse::Expr* ev, lcc::node* stmtLabel, lcc::node* endLabel,
                                     lcc::node* nextLabel, bool lastItem, lcc::node** last);
    static lcc::node* makeEventEntryEdge(int edge, hdlparse::Expr* object, lcc::node* stmtLabel,
                                         lcc::node* endLabel, lcc::node* nextLabel, bool lastItem,
                                         lcc::node** last);
    static lcc::node* makeEdgeCheck(hdlparse::Expr* object, int value, lcc::node* label);
    static lcc::node* makeEdgeTest(hdlparse::Expr* object);
};
class DAGMakeSystemTaskEnable {
public:
    static lcc::node* makeDAG(hdlparse::Stmt* call, lcc::node** last);
    // RoutineName takes the code first and the name second, the reverse of routine and service
    // here.
    static lcc::node* makeDAGNoArgTask(hdlparse::Stmt* call, const char* routine, uint32_t service,
                                       lcc::node** last);
    static lcc::node* makeDAGArgTask(hdlparse::Stmt* call, const char* routine, uint32_t service,
                                     lcc::node** last);
    // Works on the whole call, PutArg on a single expression. Both hand back a chain end through
    // last, which lets one argument's nodes be joined after another's.
    static lcc::node* PutArgs(hdlparse::Stmt* call, lcc::node** last);
    static lcc::node* PutArg(hdlparse::Expr* arg, lcc::node** last);
};
class DAGMakeSystemFunCall {
public:
    // Has no root parameter, unlike makeDAG in the other expression builders, so the returned node
    // is its sole result.
    static lcc::node* makeDAG(hdlparse::Expr* call, int accessMode, hdlparse::Type* wanted);
};
