// STAND-INS for the neighbours of the engine, used by its tests, its
// benchmark and its examples until the real subsystems arrive:
//  - ModelBuilder builds the model tables by hand in place of elaboration
//    (with its hash maps and conversion records) and does what the kernel's
//    initialisation does after it;
//  - CaptureOutput records what the engine reports in place of simulator
//    control's results interface;
//  - RegisterBuiltinProcess fills the built-in process table in place of the
//    built-in packages' registration.
// None of this is part of the engine proper.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../arena.h"
#include "../context.h"
#include "../cycle/cycle.h"
#include "../messages.h"
#include "../model.h"
#include "../queues/assign.h"
#include "../signals/implicit.h"

namespace kpe::standin {

// Puts a body into BuiltinProcessTable under `number`.
void RegisterBuiltinProcess(uint32_t number, BuiltinBody body);
// The numbers the builder gives the bodies of AddProcess, from here up:
// none of them is a number of the built-in cells (100 x cell + input).
constexpr uint32_t kStandinFirstEntry = 5000;

class ModelBuilder {
public:
    // Forgets any earlier model (ReleaseModel) first.
    ModelBuilder();

    // A signal of one scalar; returns the scalar (KP_Info) index.
    uint32_t AddSignal(const std::string& name, int64_t init, bool oneWord = true);
    // A composite signal, one scalar per element (named "name(k)"); returns
    // its first scalar.  Elements are one-word unless `wide` says otherwise.
    uint32_t AddComposite(const std::string& name, const std::vector<int64_t>& inits,
                          const std::vector<bool>& wide = {});
    // Marks a scalar resolved (scalar resolution); `builtinResolution` adds
    // KP_Info flag 0x1000, the built-in std_logic resolution.
    void SetResolved(uint32_t scalar, bool builtinResolution = false);
    // Scalar resolution by a function modelled in C++.
    void SetResolution(uint32_t scalar, ResolutionFunction f);
    // Composite resolution of `elements` scalars from `first`.
    void SetCompositeResolution(uint32_t first, uint32_t elements, ResolutionFunction f);
    // The scalar's signal is of kind register.
    void SetRegister(uint32_t scalar);
    // Hierarchy level (elaboration puts the instance depth in the upper 16
    // bits); scalars without one have -1.
    void SetLevel(uint32_t scalar, int32_t level);
    void Trace(uint32_t scalar);
    // A built-in process running `body`; returns the process index.  The
    // process gets a zeroed data area of `dataWords` words.
    uint32_t AddProcess(const std::string& name, BuiltinBody body, uint32_t dataWords = 0, bool postponed = false,
                        bool guard = false);
    // A built-in process whose marker names `entry` of BuiltinProcessTable
    // (a routine registered by the built-in packages); no data area.
    uint32_t AddBuiltinProcess(const std::string& name, uint32_t entry);
    // A process without flag 0x4000 (compiled code).
    uint32_t AddCodeProcess(const std::string& name);
    // A driver of `scalar` owned by `owner` (-1: none); returns its index.
    uint32_t AddDriver(uint32_t scalar, int32_t owner);
    // The drivers of a composite: one per element, consecutive; the first
    // is listed as the composite's driver.  Returns the first.
    uint32_t AddCompositeDriver(uint32_t first, uint32_t elements, int32_t owner);
    // Static sensitivity of `scalar`: these processes wake on its events.
    void Sensitive(uint32_t scalar, uint32_t process);
    // An implicit signal of `prefix`: kind implicitkind::*, time T (ps).
    // Returns its scalar.  The prefix's drivers keep transactions that do
    // not change the value, for 'QUIET and 'TRANSACTION.
    uint32_t AddImplicit(const std::string& name, uint32_t prefix, uint32_t kind, int64_t T);
    // These scalars share one value (an unconstrained port).
    void ShareValue(const std::vector<uint32_t>& scalars);
    // A port association with conversion functions.  Driving side: the
    // value of `source` (from `elements` scalars) goes through `f` into
    // `receiver` and the drivers after it.  Updating side: the value of
    // `source` goes through `f` into `target` and the scalars after it.
    // `kind` is the record's kind byte; `resultElements` its element count.
    void AddDrivingConversion(uint32_t source, uint32_t receiver, uint32_t kind, ConversionFunction f,
                              uint32_t resultElements = 1, bool perElement = true);
    void AddUpdatingConversion(uint32_t source, uint32_t target, uint32_t kind, ConversionFunction f,
                               uint32_t resultElements = 1);
    // Index ranges of the source and target types of the last conversion
    // added: {ascending, left, right} each.
    struct Range {
        bool ascending;
        int32_t left, right;
    };
    void SetConversionTypes(const std::vector<Range>& source, const std::vector<Range>& target);
    // Runs `step` inside Build once the tables are bound and before the
    // built-in processes are bound (what elaboration adds to the tables).
    void BeforeBinding(std::function<void()> step) { beforeBinding_.push_back(std::move(step)); }

    // Builds the tables in the model arena and does what the kernel's
    // initialisation does (queues reset, feature mask, start-of-simulation
    // pass over resolved and converted signals).  Afterwards the data areas
    // may be filled.  False when the start-of-simulation pass failed.
    bool Build(uint32_t deltaLimit = 10000);

    uint32_t* DataArea(uint32_t process) const;
    const std::string& SignalName(uint32_t scalar) const { return sigNames_[scalar]; }
    uint32_t SignalCount() const { return uint32_t(sigNames_.size()); }

private:
    struct Sig {
        int64_t init;
        bool oneWord;
        uint32_t signal;  // KP_Signal record
        bool resolved = false;
        bool builtinResolution = false;
        bool traced = false;
        bool hasLevel = false;
        int32_t level = -1;
        std::vector<uint32_t> drivers;  // listed drivers
        std::vector<uint32_t> sens;
        ResolutionFunction resolution;
        uint32_t compositeFirst = UINT32_MAX;  // composite resolution: its first element
        uint32_t compositeElements = 0;
        std::vector<uint32_t> implicitDrivers;
        int shareGroup = -1;
    };
    struct SignalRecord {
        uint32_t flags;
        uint32_t firstScalar;
        int64_t time;  // implicit signals: T
    };
    struct Proc {
        BuiltinBody body;
        uint32_t dataWords;
        bool postponed, guard, builtin;
        uint32_t entry = 0;  // with a null body: the table entry its marker names
    };
    struct Drv {
        uint32_t scalar;
        int32_t owner;
        bool keepSame = false;
    };
    struct Conversion {
        bool driving;
        uint32_t source, to;  // receiving driver or target scalar
        uint32_t kind;
        ConversionFunction f;
        uint32_t resultElements;
        bool perElement;
        std::vector<Range> sourceRanges, targetRanges;
    };
    std::vector<Sig> sigs_;
    std::vector<std::string> sigNames_;
    std::vector<SignalRecord> signals_;
    std::vector<Proc> procs_;
    std::vector<std::string> procNames_;
    std::vector<Drv> drvs_;
    std::vector<Conversion> conversions_;
    std::vector<std::vector<uint32_t>> shared_;
    std::vector<std::function<void()>> beforeBinding_;
};

// Tears the model down: managers, pool, activation state, arena.
void ReleaseModel();

// Runs the dispatcher as simulator control does, inside the guard that turns
// a fatal error into the stopped bit.
int RunGuarded();
// Sets the command word 0x24 (run to a time) and the stop time, and runs.
int RunTo(int64_t stopTime);

// A resolution function modelled in C++: the OR of the contributions
// ("resolve_or" of the examples).
void OrResolution(const ResolutionCall& call, uint32_t* result);

// Records every call of the results interface as a line of text:
//   "T <time>"                     time advance
//   "D <delta>"                    delta number
//   "C <time> <name> <value>"      value change of a traced scalar (one line
//                                  per scalar of a list)
//   "L <text>"                     simulator log line
class CaptureOutput : public RunOutput {
public:
    explicit CaptureOutput(const ModelBuilder* names = nullptr) : names_(names) {}
    void TimeAdvance(const int64_t* now) override;
    void Delta(uint32_t delta) override;
    void SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t* list) override;
    void Log(const std::string& line) override;
    std::vector<std::string> lines;
    std::string Text() const;

private:
    void Change(uint32_t scalarIndex, int64_t time);
    const ModelBuilder* names_;
};

}  // namespace kpe::standin
