// STAND-INS: see standin.h.
#include "standin.h"

#include <algorithm>
#include <new>

#include "kernel/managers.h"

namespace kpe::standin {

void RegisterBuiltinProcess(uint32_t number, BuiltinBody body) {
    if (number < kBuiltinProcessCount) BuiltinProcessTable[number] = body;
}

ModelBuilder::ModelBuilder() { ReleaseModel(); }

uint32_t ModelBuilder::AddSignal(const std::string& name, int64_t init, bool oneWord) {
    sigs_.push_back(Sig{init, oneWord, false, false, {}, {}});
    sigNames_.push_back(name);
    return uint32_t(sigs_.size() - 1);
}

void ModelBuilder::SetResolved(uint32_t s, bool builtinResolution) {
    sigs_[s].resolved = true;
    sigs_[s].builtinResolution = builtinResolution;
}
void ModelBuilder::Trace(uint32_t s) { sigs_[s].traced = true; }

uint32_t ModelBuilder::AddProcess(const std::string& name, BuiltinBody body, uint32_t dataWords, bool postponed,
                                  bool guard) {
    procs_.push_back(Proc{body, dataWords, postponed, guard, true});
    procNames_.push_back(name);
    return uint32_t(procs_.size() - 1);
}

uint32_t ModelBuilder::AddBuiltinProcess(const std::string& name, uint32_t entry) {
    procs_.push_back(Proc{nullptr, 0, false, false, true, entry});
    procNames_.push_back(name);
    return uint32_t(procs_.size() - 1);
}

uint32_t ModelBuilder::AddCodeProcess(const std::string& name) {
    procs_.push_back(Proc{nullptr, 0, false, false, false});
    procNames_.push_back(name);
    return uint32_t(procs_.size() - 1);
}

uint32_t ModelBuilder::AddDriver(uint32_t scalar, int32_t owner) {
    drvs_.push_back(Drv{scalar, owner});
    sigs_[scalar].drivers.push_back(uint32_t(drvs_.size() - 1));
    return uint32_t(drvs_.size() - 1);
}

void ModelBuilder::Sensitive(uint32_t scalar, uint32_t process) { sigs_[scalar].sens.push_back(process); }

void ModelBuilder::Build(uint32_t deltaLimit) {
    Arena& A = ModelArena();
    auto* ms = static_cast<KP_MemoryStructure*>(A.Allocate(sizeof(KP_MemoryStructure)));
    // Managers in the order elaboration creates them.
    ms->w[KP_MemoryStructure::OMTransaction] = Word(new (A.Allocate(sizeof(KP_OMTransaction))) KP_OMTransaction());
    ms->w[KP_MemoryStructure::OMWait] = Word(new (A.Allocate(sizeof(KP_OMWait))) KP_OMWait());
    ms->w[KP_MemoryStructure::OMStimulator] = Word(new (A.Allocate(sizeof(KP_OMStimulator))) KP_OMStimulator());
    ms->w[KP_MemoryStructure::OMWaitOnSens] = Word(new (A.Allocate(sizeof(KP_OMWaitOnSens))) KP_OMWaitOnSens());
    ms->w[KP_MemoryStructure::GoToLine] = Word(new (A.Allocate(sizeof(KP_GoToLine))) KP_GoToLine());

    uint32_t nS = uint32_t(sigs_.size()), nP = uint32_t(procs_.size()), nD = uint32_t(drvs_.size());
    uint32_t nV = 0;
    for (auto& s : sigs_) nV += s.oneWord ? 1 : 2;
    uint32_t nIdx = 0;
    for (auto& s : sigs_) {
        if (!s.drivers.empty()) nIdx += 1 + uint32_t(s.drivers.size());
        if (!s.sens.empty()) nIdx += 1 + uint32_t(s.sens.size());
    }
    uint32_t nRes = 0;
    for (auto& s : sigs_) nRes += s.resolved ? 1 : 0;

    auto* signals = static_cast<KP_Signal*>(A.Allocate(sizeof(KP_Signal) * (nS ? nS : 1)));
    auto* infos = static_cast<KP_Info*>(A.Allocate(sizeof(KP_Info) * (nS ? nS : 1)));
    auto* procs = static_cast<KP_Process*>(A.Allocate(sizeof(KP_Process) * (nP ? nP : 1)));
    auto* drivers = static_cast<KP_Driver*>(A.Allocate(sizeof(KP_Driver) * (nD ? nD : 1)));
    auto* idx = static_cast<uint32_t*>(A.Allocate(4 * (nIdx ? nIdx : 1)));
    auto* cur = static_cast<uint32_t*>(A.Allocate(4 * (nV ? nV : 1)));
    auto* last = static_cast<uint32_t*>(A.Allocate(4 * (nV ? nV : 1)));
    auto* flags = static_cast<uint32_t*>(A.Allocate(4 * (nV ? nV : 1)));
    auto* lastActive = static_cast<int64_t*>(A.Allocate(8 * (nV ? nV : 1)));
    auto* lastEvent = static_cast<int64_t*>(A.Allocate(8 * (nV ? nV : 1)));
    auto* res = static_cast<KP_ResolutionEntry*>(A.Allocate(sizeof(KP_ResolutionEntry) * (nRes ? nRes : 1)));
    // Code records: three per built-in process {unit header, filler, built-in record}.
    auto* macros = static_cast<MacroInstr*>(A.Allocate(sizeof(MacroInstr) * 3 * (nP ? nP : 1)));
    auto* mstates = static_cast<MachineState*>(A.Allocate(sizeof(MachineState) * (nP ? nP : 1)));

    uint32_t vi = 0, ix = 0, ri = 0;
    for (uint32_t i = 0; i < nS; ++i) {
        Sig& s = sigs_[i];
        signals[i].firstInfo = i;
        KP_Info& in = infos[i];
        in.valueIndex = vi;
        in.flags = s.oneWord ? uint32_t(kinfo::OneWord) : 0u;
        uint64_t v = uint64_t(s.init);
        cur[vi] = last[vi] = uint32_t(v);
        if (!s.oneWord) cur[vi + 1] = last[vi + 1] = uint32_t(v >> 32);
        lastEvent[vi] = lastActive[vi] = kNoTime;
        vi += s.oneWord ? 1 : 2;
        if (s.traced) in.flags |= kinfo::Traced;
        if (s.resolved) {
            in.flags |= kinfo::Resolved;
            if (s.builtinResolution) in.flags |= kinfo::BuiltinResolution;
            in.resIndex = ri;
            res[ri].flags = kres::Scalar;
            res[ri].distance = 0;
            res[ri].elements = 1;
            res[ri].valueWords = s.oneWord ? 1 : 2;
            ++ri;
        }
        if (!s.drivers.empty()) {
            std::vector<uint32_t> d = s.drivers;
            std::stable_sort(d.begin(), d.end(), [&](uint32_t a, uint32_t b) {
                return uint32_t(drvs_[a].owner) < uint32_t(drvs_[b].owner);
            });
            in.flags |= kinfo::HasDrivers;
            in.driverList = ix;
            uint32_t n = uint32_t(d.size());
            idx[ix++] = (n & kDriverListLength) | (n << 16);
            for (uint32_t x : d) idx[ix++] = x;
        }
        if (!s.sens.empty()) {
            in.flags |= kinfo::StaticSens;
            in.sensList = ix;
            idx[ix++] = uint32_t(s.sens.size());
            for (uint32_t p : s.sens) idx[ix++] = p;
        }
    }
    for (uint32_t i = 0; i < nD; ++i) {
        KP_Driver& d = drivers[i];
        d.info = drvs_[i].scalar;
        d.signal = drvs_[i].scalar;
        d.owner = drvs_[i].owner;
        uint64_t v = uint64_t(sigs_[drvs_[i].scalar].init);
        d.curLo = uint32_t(v);
        d.curHi = sigs_[drvs_[i].scalar].oneWord ? (int32_t(v) < 0 ? 0xFFFFFFFFu : 0) : uint32_t(v >> 32);
    }
    bool anyPostponed = false, anyGuard = false, anyResolved = nRes != 0, anyTraced = false;
    for (auto& s : sigs_) anyTraced |= s.traced;
    // One built-in number per distinct body, as the packages number their
    // implementations.
    std::vector<BuiltinBody> numbered;
    auto numberOf = [&](BuiltinBody body) {
        for (size_t k = 0; k < numbered.size(); ++k)
            if (numbered[k] == body) return kStandinFirstEntry + uint32_t(k);
        numbered.push_back(body);
        RegisterBuiltinProcess(kStandinFirstEntry + uint32_t(numbered.size() - 1), body);
        return kStandinFirstEntry + uint32_t(numbered.size() - 1);
    };
    // Data areas: consecutive slices of the architecture data area.
    uint32_t dataBytes = 0;
    for (auto& pr : procs_) dataBytes += 4 * pr.dataWords;
    uint32_t dataCursor = Word(KP_GetArchitectureData(dataBytes));
    for (uint32_t p = 0; p < nP; ++p) {
        Proc& pr = procs_[p];
        KP_Process& kp = procs[p];
        kp.flags = 0;
        if (!pr.postponed)
            kp.flags |= kproc::NotPostponed;
        else
            anyPostponed = true;
        if (pr.guard) {
            kp.flags |= kproc::Guard;
            anyGuard = true;
        }
        kp.resume.dataArea = pr.dataWords ? dataCursor : 0;
        dataCursor += 4 * pr.dataWords;
        mstates[p].w[1] = 1;
        if (pr.builtin) {
            kp.flags |= kproc::Builtin;
            mstates[p].w[3] = 3 * p;
            macros[3 * p] = MacroInstr{linkcode::kUnitHeader, 0, 0};
            macros[3 * p + 1] = MacroInstr{0, 0, 0};
            macros[3 * p + 2] = MacroInstr{linkcode::kBuiltinProcess, pr.body ? numberOf(pr.body) : pr.entry, 0};
        }
    }
    ms->w[KP_MemoryStructure::Signals] = Word(signals);
    ms->w[KP_MemoryStructure::Processes] = Word(procs);
    ms->w[KP_MemoryStructure::ResTable] = Word(res);
    ms->w[KP_MemoryStructure::Scalars] = Word(infos);
    ms->w[KP_MemoryStructure::Drivers] = Word(drivers);
    ms->w[KP_MemoryStructure::SigIndexes] = Word(idx);
    ms->w[KP_MemoryStructure::CurValues] = Word(cur);
    ms->w[KP_MemoryStructure::LastValues] = Word(last);
    ms->w[KP_MemoryStructure::EventFlags] = Word(flags);
    ms->w[KP_MemoryStructure::LastActive] = Word(lastActive);
    ms->w[KP_MemoryStructure::LastEvent] = Word(lastEvent);
    ms->w[KP_MemoryStructure::MacroTable] = Word(macros);
    ms->w[KP_MemoryStructure::MachStates] = Word(mstates);

    KP_ObjectTotal& t = engine.tables.totals;
    t.w[KP_ObjectTotal::Signals] = nS;
    t.w[KP_ObjectTotal::Processes] = nP;
    t.w[KP_ObjectTotal::SigValues] = nV;
    t.w[KP_ObjectTotal::Scalars] = nS;
    t.w[KP_ObjectTotal::Drivers] = nD;
    t.w[KP_ObjectTotal::SigIndexes] = nIdx;
    t.w[KP_ObjectTotal::ResEntries] = nRes;
    t.w[KP_ObjectTotal::Macros] = 3 * nP;
    t.w[KP_ObjectTotal::MachStates] = nP;

    // What the simulator's constructor and the kernel's initialisation do.
    KP_ClearTimeWheel();
    if (!KP_InitTransactionPool()) throw std::bad_alloc();
    engine.tables.model = ms;
    engine.run.featureMask = feature::Initial;
    engine.run.elaborationFlag = false;
    engine.clock.deltaLimit = deltaLimit;
    StartModel();
    engine.builtin.returnCell = Word(A.Allocate(4));
    for (auto& step : beforeBinding_) step();
    for (uint32_t p = 0; p < nP; ++p) KP_BindBuiltinProcess(p);
    if (anyGuard) engine.run.featureMask |= feature::Guard;
    if (anyResolved) engine.run.featureMask |= feature::Resolved;
    if (nP) engine.run.featureMask |= feature::Builtin;
    if (anyTraced) engine.run.featureMask |= feature::Traced;
    if (anyPostponed) engine.run.featureMask |= feature::Postponed;
    engine.run.runStatus = 0;
    KP_ResetSimulationQueues();
}

uint32_t* ModelBuilder::DataArea(uint32_t process) const {
    return Ptr<uint32_t>(engine.tables.processes[process].resume.dataArea);
}

void ReleaseModel() {
    if (engine.tables.model) {
        KP_MemoryStructure* ms = engine.tables.model;
        Ptr<KP_OMWait>(ms->w[KP_MemoryStructure::OMWait])->~KP_OMWait();
        Ptr<KP_OMWaitOnSens>(ms->w[KP_MemoryStructure::OMWaitOnSens])->~KP_OMWaitOnSens();
        Ptr<KP_OMStimulator>(ms->w[KP_MemoryStructure::OMStimulator])->~KP_OMStimulator();
    }
    KP_FreeTransactionPool();
    KP_FreeArchitectureData();
    KP_ReleaseModel();
    detail::ResetRestartChain();
    // The builder's own bodies; what the built-in packages registered stays.
    for (uint32_t n = kStandinFirstEntry; n < kBuiltinProcessCount; ++n) BuiltinProcessTable[n] = nullptr;
    ResetEngine();
}

int RunGuarded() {
    try {
        return KP_RunSimulation();
    } catch (const C_FatalError&) {
        KP_SetStopped();
        return 0;
    }
}

int RunTo(int64_t stopTime) {
    engine.run.commandWord = command::RunToTime;
    engine.clock.stopTime = stopTime;
    return RunGuarded();
}

uint64_t ResolveOr(KP_Info* s) {
    const uint32_t* list = engine.tables.indexes + s->driverList;
    uint32_t n = list[0] & kDriverListLength;
    uint64_t r = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        const KP_Driver& d = engine.tables.drivers[list[i]];
        if (d.owner == -1 || (d.flags & kdrv::CurrentNull)) continue;
        r |= uint64_t(d.curLo) | (uint64_t(d.curHi) << 32);
    }
    return r;
}

void CaptureOutput::TimeAdvance(const int64_t* now) { lines.push_back("T " + std::to_string(*now)); }
void CaptureOutput::Delta(uint32_t delta) { lines.push_back("D " + std::to_string(delta)); }

void CaptureOutput::SignalChange(uint32_t scalarIndex, int64_t time, const uint32_t*) {
    const KP_Info& in = engine.tables.infos[scalarIndex];
    uint64_t words = engine.tables.CurrentValue(&in);
    int64_t v = (in.flags & kinfo::OneWord) ? int64_t(int32_t(words)) : int64_t(words);
    std::string name = names_ ? names_->SignalName(scalarIndex) : std::to_string(scalarIndex);
    lines.push_back("C " + std::to_string(time) + " " + name + " " + std::to_string(v));
}

void CaptureOutput::Log(const std::string& line) { lines.push_back("L " + line); }

std::string CaptureOutput::Text() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace kpe::standin
