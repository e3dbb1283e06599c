/*
 * Joins the code linker to elaboration through two adapters kept as file-level objects. One
 * answers the linker's package questions by asking elaboration's package chain. The other lets the
 * evaluation services run kernel code, resize the event tables and open files.
 * InstallExecutionLayer registers the service and built-in gates and then both adapters, and
 * UninstallElaborationBridge withdraws the adapters but leaves the gates in place.
 */
#include "kernel/executionlayer.h"

#include <vector>

#include "arena.h"
#include "code/builtins/builtin_gates.h"
#include "code/gates.h"
#include "code/handles.h"
#include "code/linker.h"
#include "context.h"
#include "kernel/builtins/vhdlfiles.h"
#include "kernel/evaluation.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"

namespace kpe {

namespace {

// Turns a host pointer into the 32-bit word the chain works with. Null is tested here so that it
// becomes 0 without going through Word.
uint32_t WordOrZero(const void* p) { return p ? Word(p) : 0; }

// Elaboration's one package chain as the code linker asks it.
class ElaborationChain : public PackagesChain {
public:
    // The void pointer must really be an e2::C_E2_Model, since the static_cast checks nothing at
    // run time.
    void SetE2Model(void* model) override { mPackagesChain.SetE2Model(static_cast<e2::C_E2_Model*>(model)); }
    bool HasReallocationOfSimprep2ObjectsOccured() override {
        return mPackagesChain.HasReallocationOfSimprep2ObjectsOccured();
    }
    void SetAllPackagesNotUpdated() override { mPackagesChain.SetAllPackagesNotUpdated(); }
    int32_t GetSize() override { return mPackagesChain.GetSize(); }
    bool IsUpdated(int32_t i) override { return mPackagesChain.IsUpdated(i); }
    int32_t RecordOf(int32_t i) override { return mPackagesChain[i]; }
    void SetUpdated(int32_t i) override { mPackagesChain.SetUpdated(i); }
    bool MayThisObjectBeUpdatedAmongAllObjects(uint32_t handle, const MachineState* context) override {
        return mPackagesChain.MayThisObjectBeUpdatedAmongAllObjects(handle, context);
    }
    void SetTablesBeginnings(const void* signals, const void* constVars, const void* files,
                             const void* types) override {
        mPackagesChain.SetTablesBeginnings(WordOrZero(signals), WordOrZero(constVars), WordOrZero(files),
                                           WordOrZero(types));
    }
    void SetNestingLevel(int32_t levels) override { mPackagesChain.SetNestingLevel(levels); }
    void SetCurrentObjectsAbsoluteCounts(int32_t signals, int32_t constVars, int32_t files, int32_t types) override {
        mPackagesChain.SetCurrentObjectsAbsoluteCounts(signals, constVars, files, types);
    }
};

// The evaluation services run elaboration's code: ElaborationFlag is set
// for the call whatever path reached elaboration, and globalEntry is read
// as elaboration last set it.
class ElaborationCode : public e2::KernelCode {
public:
    uint32_t ComputeValue(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, const uint32_t** end,
                          const uint32_t** begin, uint32_t macroCount) override {
        // Must stay a named local: its destructor puts the flag back on return and also when the
        // run throws.
        Elaborating on;
        KP_SetGlobalEntry(globalEntry);
        uint32_t *b = nullptr, *e = nullptr;
        const uint32_t status = X_ComputeValue(model, totals, state, e, b, int32_t(macroCount));
        *begin = b;
        *end = e;
        return status;
    }
    uint32_t RunFunction(KP_MemoryStructure* model, KP_ObjectTotal* totals, MachineState* state, uint32_t macroCount,
                         e2::ExchangeValue* argument, e2::ExchangeValue* result) override {
        Elaborating on;
        KP_SetGlobalEntry(globalEntry);
        ::ExchangeValue a = Convert(*argument), r = Convert(*result);
        // Only the address and the ranges travel back to the caller's result. Changes the run
        // makes to the argument copy or to the result's other fields are dropped.
        const uint32_t status = X_RunFunction(model, totals, state, int32_t(macroCount), a, r);
        result->value = r.address;
        result->ranges = r.ranges;
        return status;
    }
    void ReallocInitTablesForSignal(uint32_t n) override { kpe::ReallocInitTablesForSignal(int32_t(n)); }
    // The object is returned even when opening it failed, so a caller has to look at the status as
    // well. 0 comes back only when no file object exists.
    uint32_t OpenFile(const std::string& name, uint32_t kind, uint32_t elementBytes, uint32_t* status) override {
        namespace xf = builtins::files;
        uint32_t object = 0;
        xf::xfCreateFileObject(&object, elementBytes);
        *status = ReopenFile(object, name, kind);
        return xf::FileAt(object) ? object : 0;
    }
    uint32_t ReopenFile(uint32_t object, const std::string& name, uint32_t kind) override {
        namespace xf = builtins::files;
        xf::XF_FileObject* f = xf::FileAt(object);
        uint32_t status = 2;
        // Status 2 means no such file object, and 1 means it is already open. An open file is left
        // as it is.
        if (!f || xf::xfIsOpen(f)) return f ? 1 : 2;
        std::vector<uint32_t> chars(name.begin(), name.end());
        // Where char is signed, a byte such as 0xE9 widens to 0xFFFFFFE9. The mask brings it back
        // to 0xE9.
        for (uint32_t& c : chars) c &= 0xFF;
        xf::xfOpen(chars.data(), uint32_t(chars.size()), kind, f, &status);
        return status;
    }
    uint32_t StandardFile(bool output) override {
        namespace xf = builtins::files;
        return WordOrZero(output ? xf::xfOpenSTDOutput() : xf::xfOpenSTDInput());
    }

private:
    // Saves the flag and restores the saved value instead of clearing it, so a nested call does
    // not end elaboration for the outer one.
    struct Elaborating {
        bool before = engine.run.elaborationFlag;
        Elaborating() { engine.run.elaborationFlag = true; }
        ~Elaborating() { engine.run.elaborationFlag = before; }
    };
    static ::ExchangeValue Convert(const e2::ExchangeValue& v) {
        return ::ExchangeValue{v.kind, v.inlineWords[0], v.inlineWords[1], v.value, v.ranges, v.rangeCount};
    }
};

ElaborationChain g_chain;
ElaborationCode g_code;

}  // namespace

void InstallExecutionLayer() {
    InstallServiceGates();
    InstallBuiltinGates();
    KP_SetPackagesChain(&g_chain);
    e2::SetKernelCode(&g_code);
}

void UninstallElaborationBridge() {
    // Takes back only what this layer installed. A chain or kernel code that someone else has set
    // since then stays.
    if (KP_GetPackagesChain() == &g_chain) KP_SetPackagesChain(nullptr);
    if (e2::InstalledKernelCode() == &g_code) e2::SetKernelCode(nullptr);
}

}  // namespace kpe
