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
#include <map>
#include <string>
#include <vector>

#include "../arena.h"
#include "../context.h"
#include "../cycle/cycle.h"
#include "kernel/enginemessages.h"
#include "../modellife.h"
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
    // A builder builds once: its description is released as the tables
    // take it over, and adding to it afterwards throws std::logic_error.
    bool Build(uint32_t deltaLimit = 10000);

    uint32_t* DataArea(uint32_t process) const;
    // Names stay after Build; a composite's elements are "name(k)".
    std::string SignalName(uint32_t scalar) const;
    std::string ProcessName(uint32_t process) const;
    uint32_t SignalCount() const { return scalars_; }
    uint32_t ProcessCount() const { return processes_; }

private:
    // Build-time description, flat and index-based: a million-signal model
    // costs tens of bytes per signal here beside the tables it becomes, and
    // Build releases it as soon as the tables hold it.  Only the names (one
    // pool) and the signal objects' first scalars outlive Build.
    enum SigBits : uint32_t {
        kOneWord = 0x1,
        kResolved = 0x2,
        kBuiltinResolution = 0x4,
        kTraced = 0x8,
        kHasImplicits = 0x10,
        kShared = 0x20,
        kKeepSame = 0x40,  // its drivers keep transactions that change nothing
    };
    struct Sig {  // one per scalar
        int64_t init;
        uint32_t signal;  // signal object (index into named_)
        uint32_t bits;    // SigBits
    };
    struct Named {  // one per signal object
        uint32_t firstScalar;
        uint32_t name;      // offset of its name in names_
        uint32_t elements;  // a composite's element count; 0 for a scalar signal
    };
    enum ProcBits : uint32_t {
        kPostponed = 0x1,
        kGuard = 0x2,
        kBuiltin = 0x4,
        kHasBody = 0x8,  // code is an index into bodies_, else the table entry
    };
    struct Proc {
        uint32_t code;
        uint32_t dataWords;
        uint32_t bits;  // ProcBits
    };
    struct Drv {
        uint32_t scalar;
        int32_t owner;
    };
    struct Sens {
        uint32_t scalar, process;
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
    struct CompositeResolution {
        uint32_t first, elements;
    };
    uint32_t AddName(const std::string& name);
    void CheckOpen() const;
    void ReleaseDescription();

    uint32_t scalars_ = 0, processes_ = 0;
    bool built_ = false;
    // Kept after Build.
    std::string names_;  // every name, each ended by a NUL
    std::vector<Named> named_;
    std::vector<uint32_t> procNames_;  // offsets in names_
    // Released by Build.
    std::vector<Sig> sigs_;
    std::vector<uint32_t> signalFlags_;                // per signal object (ksig)
    std::vector<std::pair<uint32_t, int64_t>> times_;  // implicit signal object, T
    std::vector<Proc> procs_;
    std::vector<BuiltinBody> bodies_;  // distinct bodies, in order of first use
    std::vector<Drv> drvs_;
    std::vector<Sens> sens_;
    std::vector<std::pair<uint32_t, uint32_t>> implicitDrivers_;  // prefix scalar, driver
    std::map<uint32_t, int32_t> levels_;
    std::map<uint32_t, ResolutionFunction> resolutions_;
    std::map<uint32_t, CompositeResolution> composites_;  // per element
    std::map<uint32_t, uint32_t> shareGroup_;             // scalar, index in shared_
    std::vector<std::vector<uint32_t>> shared_;
    std::vector<Conversion> conversions_;
    std::vector<std::function<void()>> beforeBinding_;
};

// Tears the model down: managers, pool, activation state, arena.
void ReleaseModel();

// The running process's driver of scalar signal `scalar`.
KP_Driver* OwnDriver(uint32_t scalar);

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
