// What simulator control asks of elaboration and of the ELB reader: filling
// the model tables, recomputing initial values at a restart, clearing the
// model, and the names, paths and types of the elaborated objects.  The
// elaboration in use installs one object of this interface before a
// simulator is constructed (simprep2's adapter, or a hand-built model in
// tests).  Object kinds are elaboration's numbers: 20 file objects, 49
// processes, 61 signal objects, 79 variables.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/control/cosim.h"
#include "kernel/model.h"

namespace kpc {

namespace objkind {
enum : int32_t { File = 20, Process = 49, Signal = 61, Variable = 79 };
}

// One port (or other item of kind 3) of a unit, for the fan-in listing.
struct UnitItem {
    std::string name;
    std::string mode;  // "in", "out", "inout", ...
};

class Elaboration {
public:
    virtual ~Elaboration() = default;

    // E2_SetMSDosPaths: the path block (lines separated by line feeds).
    virtual void SetPathBlock(const std::string& block) {}
    // The batch entry's elaboration step (ELB_Prj_Conf_Elab with a
    // configuration, else ELB_Prj_Elab with the unit pair): reads the
    // project so that Init can fill the model.  False when it cannot.
    virtual bool PrepareProject(const std::string& project, const std::string& configuration, const std::string& unit,
                                const std::string& secondary) {
        return false;
    }
    // E2_SimInit: fills the model tables of the default engine
    // (kpe::engine.tables.model and .totals).  False on failure, with the
    // reason already in the journal; the tables are then empty.
    virtual bool Init() = 0;
    // E2_SimInitValues: the initial values of every signal, driver,
    // variable and process data area again, for a restart.
    virtual bool InitValues() = 0;
    // E2_OwnVariableValues: before a write to the value words of variable
    // `index` (SDF annotation), words of its own when it shares another
    // instance's; false when it cannot have them (nothing is to be written).
    virtual bool OwnVariableValues(uint32_t index) { return true; }
    // E2_Clear: frees the tables elaboration made (before the arena goes).
    virtual void Clear() = 0;
    // E2_IsBuiltinProcesses, E2_Get_kfFlags.
    virtual bool IsBuiltinProcesses() { return true; }
    virtual uint32_t DesignFlags() { return 0; }
    // ELB_CompilerFound for 0 (VHDL), 1 (Verilog), 2 (EDIF), 3 (unknown).
    virtual bool CompilerFound(int kind) { return false; }

    // E2_GetIdent: the declared name of an object; empty when none.
    virtual std::string Ident(uint32_t index, int32_t kind) = 0;
    // E2_GetPath: the region path of an object; none when it has none.
    virtual std::optional<std::string> Path(uint32_t index, int32_t kind) = 0;
    // E2_GetProcessID: for a variable or a file object the number of its
    // process counted from the first process its instance has; -1 when none.
    virtual int32_t ProcessId(uint32_t index, int32_t kind) { return -1; }

    // ELB_GetSignalIdxFromPath: the signal object named `name` in the
    // region `region` (empty: the design's top level), -1 when none.  The
    // default walks every signal object.
    virtual int32_t SignalIndex(const std::string& region, const std::string& name);
    // The signal objects grouped by the instance that holds them, for a
    // lookup that reads only the regions it is asked about: each span's
    // first signal object and its region's text, in index order; a span
    // runs up to the next one's first object (the last to the end of the
    // table), and the objects before the first span are asked one by one.
    // The text is the region as Path gives it but with `between` where Path
    // has the separator, valid until the model is cleared.  False when the
    // elaboration cannot tell.
    struct SignalSpanTable {
        std::vector<uint32_t> first;
        std::vector<const char*> region;
        size_t size() const { return first.size(); }
    };
    virtual bool SignalSpans(SignalSpanTable& spans, char& between) { return false; }
    // The same spans one at a time, for the default SignalIndex, which keeps
    // no table of them (a netlist has a span for each cell): their number
    // and `between`, false when the elaboration cannot tell (the lookup then
    // reads every object's path); and span `span`'s first object and region
    // text, false past the last.
    virtual bool SignalSpanCount(size_t& count, char& between) { return false; }
    virtual bool SignalSpan(size_t span, uint32_t& first, const char*& region) { return false; }
    // The names of the signal objects [first, end) of one span (or of a
    // part of one), as Ident gives them, one text per object into `names`,
    // valid until the model is cleared; false when the elaboration cannot
    // give them together (the lookup then asks Ident object by object).
    // The paths of every signal ask it from a thread of their own while the
    // kernel starts: it reads only what that leaves as it is.
    virtual bool SignalNameTexts(uint32_t first, uint32_t end, std::vector<const char*>& names) { return false; }
    // ELB_Find_Variable: a variable (or, with *isFile set on return, a file
    // object) of the region, -1 when none.  The default walks the variables
    // and the file objects.
    virtual int32_t VariableIndex(const std::string& region, const std::string& name, bool* isFile);
    // The name of the unit whose instance holds an object; empty when not
    // known.
    virtual std::string UnitName(uint32_t index, int32_t kind) { return {}; }
    // The regions that hold a variable (not of a process) of that name in an
    // instance of the unit `unit`, as their paths stand; for SDF instances
    // given by a wildcard.
    virtual std::vector<std::string> RegionsWithGeneric(const std::string& name, const std::string& unit);
    // Whether a region path names a unit instance (ELB_GetHandle).
    virtual bool RegionExists(const std::string& region);
    // The processes of a region in index order (the unit's first process
    // and GetQuantityItem(unit, 6)).
    virtual std::vector<uint32_t> RegionProcesses(const std::string& region);
    // The variables and file objects of a region (ELB_GetCmpVarCount,
    // ELB_GetCmpFileCount from the unit's first indexes).
    virtual std::vector<uint32_t> RegionVariables(const std::string& region, bool files);
    // The items of kind 3 of the region's unit with their modes (GetFirstItem,
    // GetNextItem), for the fan-in listing.
    virtual std::vector<UnitItem> RegionPorts(const std::string& region) { return {}; }
    // GetCBSComponentsWithSignals: the components the design marks for
    // co-simulation and the command that starts their external simulator;
    // false when there are none.
    virtual bool CBSComponents(std::vector<CBSComponent>& components, std::string& command) { return false; }

    // The dataflow lists (GetProcessItems, GetSignalItems): the signal
    // elements a process reads, as {signal, first scalar counted from the
    // signal's first, scalar count}, and the processes that read a signal,
    // as {process, first scalar, scalar count}.
    struct DataFlowItem {
        uint32_t object = 0;
        uint32_t offset = 0;
        uint32_t count = 0;
    };
    virtual std::vector<DataFlowItem> ProcessReads(uint32_t process) { return {}; }
    virtual std::vector<DataFlowItem> SignalReaders(uint32_t signal) { return {}; }

    // Names the type records do not hold: a type's display name (possibly
    // encoded), an enumeration literal's identifier (empty for a character
    // literal), a record field's name, a physical unit's name.
    virtual std::string TypeName(uint32_t type) = 0;
    virtual std::string LiteralName(uint32_t type, uint32_t position) = 0;
    virtual std::string FieldName(uint32_t type, uint32_t field) = 0;
    virtual std::string UnitName(uint32_t type, uint32_t unit) { return {}; }

    // Code breakpoints of source lines (E2_IsBreakpoint, E2_ToggleBreakpoint,
    // E2_GetSourceMI); the defaults use the kernel's position map.
    virtual int IsBreakpoint(uint32_t line, const char* file);
    virtual int ToggleBreakpoint(uint32_t line, const char* file);
    virtual const MacroInstr* SourceMI(uint32_t line, const char* file) { return nullptr; }

private:
    // The default SignalIndex's table of every signal object by region and
    // name, made at its first use under the tables' binding number.
    struct SignalNames;
    std::shared_ptr<SignalNames> signalNames_;
    // The same for the variables that belong to no process (generics),
    // which SDF back-annotation looks up one by one.
    std::shared_ptr<SignalNames> variableNames_;
};

// Installs the elaboration (null: none).  Returns the previous one.
Elaboration* SetElaboration(Elaboration* e);
// The installed one; null when none.
Elaboration* CurrentElaboration();

}  // namespace kpc
