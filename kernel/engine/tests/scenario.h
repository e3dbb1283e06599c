// Scenarios: a small description of a design (signals, implicit signals,
// processes made of assignments and waits, cells whose inout port has
// conversion functions on both sides) that runs in the engine, through the
// stand-in model builder and built-in process bodies that interpret it, and
// in ghdl, written out as VHDL.  A monitor process in each prints the
// values it watches whenever one of them has an event; the two lists of
// lines are the comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/standin.h"

namespace scen {

enum class Type { Int, Big, Logic, Bool, Bit };
enum class Res { None, StdLogic, Sum };

struct Signal {
    std::string name;
    Type type = Type::Int;
    int64_t init = 0;
    Res res = Res::None;
    bool traced = true;
    // An implicit signal: its prefix, kind (kpe::implicitkind) and time.
    int prefix = -1;
    uint32_t kind = 0;
    int64_t T = 0;
    // The formal of cell `cell` (its port); -1 for a signal of the top.
    int cell = -1;
};

// sig < 0: the constant c; else (value of sig + c) modulo the type's
// modulus (Int 1000, Big 10^12); a Logic copy takes the value as it is.
struct Expr {
    int sig = -1;
    int64_t c = 0;
};

struct Wave {
    Expr e;
    int64_t delay;  // ps
};

struct Stmt {
    enum Op { Assign, WaitFor, WaitOn, WaitOnFor, Forever } op = Assign;
    int target = -1;
    std::vector<Wave> waves;
    char mechanism = 'I';  // 'I' inertial, 'T' transport, 'R' inertial with a reject limit
    int64_t reject = 0;    // 'R': the limit (ps)
    // A single-element 4-byte assignment through the built-in services
    // (KP_InertialOnDriver, KP_TransportOnDriver) instead of process code's.
    bool builtinService = false;
    int64_t t = 0;  // WaitFor, WaitOnFor (ps)
    std::vector<int> on;
};

struct Process {
    std::string name;
    std::vector<Stmt> body;  // with a sensitivity list: assignments only
    std::vector<int> sens;
    bool postponed = false;
    int cell = -1;
};

// An inout port: `formal` (a signal of the cell) is associated with
// `actual` (a Sum-resolved signal of the top) as f2a(formal) => a2f(actual).
struct Cell {
    int formal;
    int actual;
};

struct Model {
    std::vector<Signal> sigs;
    std::vector<Process> procs;
    std::vector<Cell> cells;
    int64_t stop = 100000;  // ps
};

// The conversion functions of cells and the Sum resolution, as VHDL and
// the engine compute them.
int64_t A2F(int64_t x);
int64_t F2A(int64_t x);
int64_t SumResolve(const std::vector<int64_t>& values);

std::string ToVhdl(const Model& m);

struct EngineRun {
    std::vector<std::string> monitor;  // monitor lines ("M <time> ..." and "C<k> <time> ...")
    std::vector<std::string> trace;    // the results output (CaptureOutput)
    std::vector<std::string> runs;     // "<process>@<time>.<delta>" for every activation
    uint32_t chosen = 0;               // the variant mask the last run logged
    bool built = true;                 // the start-of-simulation pass succeeded
};
struct EngineOptions {
    bool monitor = true;
    // Feature mask to run under instead of the model's own (0: the model's).
    uint32_t mask = 0;
    // Stop times of consecutive runs (the model's stop time when empty).
    std::vector<int64_t> stops;
};
EngineRun RunInEngine(const Model& m, const EngineOptions& options = {});

struct GhdlRun {
    bool ok = false;
    std::string log;
    std::vector<std::string> monitor;
};
GhdlRun RunInGhdl(const Model& m);

// Drops the lines at or after the stop time (a simulator may or may not
// show the last moment) and groups them by monitor, each in its order.
std::vector<std::string> Comparable(const std::vector<std::string>& lines, int64_t stop);

}  // namespace scen
