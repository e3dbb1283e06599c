// STAND-INS for the neighbours of the engine, used by its tests, its
// benchmark and its examples until the real subsystems arrive:
//  - ModelBuilder builds the model tables by hand in place of elaboration;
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
    // Marks a scalar resolved (scalar resolution through the engine's
    // resolver); `builtinResolution` adds KP_Info flag 0x1000, the built-in
    // std_logic resolution.
    void SetResolved(uint32_t scalar, bool builtinResolution = false);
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
    // Static sensitivity of `scalar`: these processes wake on its events.
    void Sensitive(uint32_t scalar, uint32_t process);
    // Runs `step` inside Build once the tables are bound and before the
    // built-in processes are bound (what elaboration adds to the tables).
    void BeforeBinding(std::function<void()> step) { beforeBinding_.push_back(std::move(step)); }

    // Builds the tables in the model arena and prepares a run (queues reset,
    // feature mask set).  Afterwards the data areas may be filled.
    void Build(uint32_t deltaLimit = 10000);

    uint32_t* DataArea(uint32_t process) const;
    const std::string& SignalName(uint32_t scalar) const { return sigNames_[scalar]; }
    uint32_t SignalCount() const { return uint32_t(sigNames_.size()); }

private:
    struct Sig {
        int64_t init;
        bool oneWord;
        bool resolved = false;
        bool traced = false;
        std::vector<uint32_t> drivers;
        std::vector<uint32_t> sens;
        bool builtinResolution = false;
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
    };
    std::vector<Sig> sigs_;
    std::vector<std::string> sigNames_;
    std::vector<Proc> procs_;
    std::vector<std::string> procNames_;
    std::vector<Drv> drvs_;
    std::vector<std::function<void()>> beforeBinding_;
};

// Tears the model down: managers, pool, activation state, arena.
void ReleaseModel();

// Runs the dispatcher as simulator control does, inside the guard that turns
// a fatal error into the stopped bit.
int RunGuarded();
// Sets the command word 0x24 (run to a time) and the stop time, and runs.
int RunTo(int64_t stopTime);

// The resolution stand-in: OR of the current values of the drivers that have
// an owner and are not null ("resolve_or" of the examples).
uint64_t ResolveOr(KP_Info* s);

// Records every call of the results interface as a line of text:
//   "T <time>"                     time advance
//   "D <delta>"                    delta number
//   "C <time> <name> <value>"      value change of a traced scalar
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
    const ModelBuilder* names_;
};

}  // namespace kpe::standin
