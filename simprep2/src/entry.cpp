// The entry of elaboration and the model's life: E2_SimInit with its
// handlers, the model reset, the statistics file, the progress meter, the
// restart of initial values, and the model record's constructor and Clear.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "kernel/engine.h"
#include "dataflow.h"
#include "elbfetch/elbfetch.h"
#include "journal/journal.h"
#include "kernel/managers.h"
#include "kernel/words.h"
#include "simprep2/evaluation.h"
#include "simprep2/maps.h"
#include "e2model.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/text.h"
#include "queries.h"
#include "simprep2/chain.h"
#include "simprep2/simprep2.h"
#include "sources.h"
#include "state.h"
#include "simprep2/evaluation.h"
#include "statistics.h"

namespace e2 {

constinit ModuleState gModule;

elbfetch::Reader DesignReader() {
    const ModuleState& m = Module();
    return elbfetch::Reader(m.designFromSlot ? elbfetch::CurrentDesign() : m.design);
}

// ---------------------------------------------------------------------------
// The progress meter.

void DestroyProgress() {
    ModuleState& m = Module();
    if (m.progress) Q27log_DestroyProgress(m.progress);
    m.progress = 0;
}

void PrepareProgress(int32_t instances) {
    ModuleState& m = Module();
    if (instances < 2000) return;
    m.reload = instances / 20;
    m.countdown = m.reload;
    m.progressStep = 0;
    DestroyProgress();
    m.progress = Q27log_CreateProgress("Init model ...", 0, 21);
    if (m.progress) Q27log_UpdateProgress(m.progress, 0);
}

void CountProgress() {
    ModuleState& m = Module();
    if (!m.progress) return;
    if (--m.countdown <= 0) {
        m.countdown = m.reload;
        Q27log_UpdateProgress(m.progress, ++m.progressStep);
    }
}

void SetProgress(int32_t step) {
    ModuleState& m = Module();
    if (m.progress) Q27log_UpdateProgress(m.progress, step);
}

// ---------------------------------------------------------------------------
// The model reset.

namespace {

bool HoldsTables(const KP_MemoryStructure* ms) {
    for (uint32_t w = 0; w < 31; ++w) {
        if (w >= msw::OMTransaction && w <= msw::GoToLine) continue;
        if (ms->w[w]) return true;
    }
    return false;
}

// The parts of the reset that concern the tables and what points into
// them (steps 2 to 6).
void ResetTables() {
    ModuleState& m = Module();
    if (m.model) KP_ClearMemoryStructure(m.model, 1);
    if (m.totals)
        for (auto& w : m.totals->w) w = 0;
    m.sharedValues = {};
    RecreateMainHeap();
    InstanceMaps().Clear();
    ClearConversionMaps();
    DataFlow().Reset();
}

void ModelResetSteps() {
    ModuleState& m = Module();
    const MacroInstr* macros = m.model ? kpe::Ptr<const MacroInstr>(m.model->w[msw::MacroTable]) : nullptr;
    Sources().Finish(macros, m.totals ? m.totals->w[tot::MacroInstrs] : 0);
    DestroyTempHeap();
    Paths().Reset();
    Sources().Clear();
    TypeNames().Clear();
    ResetTables();
}

// The reset never throws: a failure inside it (a table that is not the
// arena's) leaves what it could not free.
void ModelReset() {
    ReleaseKernelMaps();
    try {
        ModelResetSteps();
    } catch (...) {
        Module().model = nullptr;
        Module().totals = nullptr;
    }
}

int64_t Ticks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Faults injected by tests at the start of model building.
InjectedFault g_inject = InjectedFault::kNone;

void WriteStatistics(int64_t start) {
    std::string dir = Paths().Value("$PRIVATE_DIRECTORY_FOR_DUMP");
    if (dir.empty()) return;
    // The value is taken as it is; the name follows it directly (a value
    // that ends in a separator gets a doubled one, which the system reads as
    // one).
    plat::AtomicFile f(dir + "/init.log");
    if (!f.Open()) return;
    ModuleState& m = Module();
    Statistics st =
        GatherStatistics(m.model, m.totals, m.gates, m.builtin, m.activeResolution, InstanceMaps().Entries());
    f.Write(StatisticsText(st, Ticks() - start));
    // Best effort: a statistics file that cannot be written is skipped.
    static_cast<void>(f.Commit());
}

int Failure() {
    DestroyProgress();
    DesignReader().Clear_SIMPREP2_Data();
    return 0;
}

}  // namespace

int SimInitBody(KP_MemoryStructure* ms, KP_ObjectTotal* totals) {
    int64_t start = Ticks();
    PlainMessage("Elaboration final pass...");
    ModuleState& m = Module();
    if (!ms || !totals) {
        MessageWithText(msg::Internal, "no model record to fill");
        return 0;
    }
    try {
        // A model that still holds tables of an earlier elaboration is reset
        // first (its tables would be lost otherwise); the path list stays.
        if (ms && HoldsTables(ms)) {
            m.model = ms;
            m.totals = totals;
            ResetTables();
        }
        m.model = ms;
        m.totals = totals;
        // A design read for one elaboration has dropped what its records
        // would be made from again.
        if (const elbfetch::Design* d = DesignReader().design(); d && elbfetch::RecordsSpent(*d)) {
            MessageWithText(msg::NotSupported,
                            "a second elaboration of a design read for one elaboration; read the design again");
            ModelReset();
            return Failure();
        }
        TypeNames().Clear();
        m.postponed = false;
        m.guard = false;
        m.varInitKept = true;
        m.sharedValues = {};
        mPackagesChain.Create();
        InstallDesignQueries();
        CreateTempHeap();
        m.skipBusPortValue = plat::EqualNoCase(Paths().Value("$SKIP_BUS_PORT_VALUE"), "TRUE");

        int built;
        {
            auto model = std::make_unique<C_E2_Model>(DesignReader());
            switch (g_inject) {
            case InjectedFault::kNone: break;
            case InjectedFault::kSystem: g_inject = InjectedFault::kNone; throw C_SystemError{};
            case InjectedFault::kInternal: g_inject = InjectedFault::kNone; RaiseInternal(site::kReAllocAccess);
            case InjectedFault::kOther: g_inject = InjectedFault::kNone; throw std::runtime_error("injected");
            }
            built = model->Init(ms, totals);
        }
        if (!built) {
            ModelReset();
            return Failure();
        }
        Sources().Finish(ms ? kpe::Ptr<const MacroInstr>(ms->w[msw::MacroTable]) : nullptr,
                         totals ? totals->w[tot::MacroInstrs] : 0);
        DestroyTempHeap();
        HandMapsToKernel();
        // The model is built: the rest of the huge page its last tables
        // began holds nothing until the kernel's start allocates there.
        detail::ArenaReleaseAboveTop();
        WriteStatistics(start);
        DestroyProgress();
        DesignReader().Clear_SIMPREP2_Data();
        PlainMessage(
            fmt::sprintf("Elaboration final pass complete - time: %.1f [s].", double(Ticks() - start) * 0.001));
        return 1;
    } catch (const std::bad_alloc&) {
        ModelReset();
        Message(msg::OutOfMemory);
    } catch (const C_MemoryError&) {
        ModelReset();
        Message(msg::OutOfMemory);
    } catch (const C_InternalError& e) {
        MessageWithText(msg::Internal, e.text);
        InternalErrorLine(e.source, e.line);
        ModelReset();
    } catch (const C_SystemError&) {
        MessageWithText(msg::Internal, "Unknown system error");
        ModelReset();
    } catch (const std::system_error&) {
        // What the operating-system layer reports stands for the old
        // structured exceptions.
        MessageWithText(msg::Internal, "Unknown system error");
        ModelReset();
    } catch (const C_FatalError&) {
        ModelReset();
    } catch (...) {
        ModelReset();
        MessageWithText(msg::Internal, "Unknown error");
    }
    return Failure();
}

namespace {

// Elaboration recurses through up to 1000 nested design-entity instances,
// each with its value computations: it runs on a thread of its own with a
// stack large enough for that, and the caller waits.
constexpr size_t kElaborationStack = size_t(256) << 20;

void* ThreadMain(void* arg) {
    auto* f = static_cast<std::function<void()>*>(arg);
    (*f)();
    return nullptr;
}

}  // namespace

bool RunWithLargeStack(const std::function<void()>& body) {
    std::function<void()> call = body;
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kElaborationStack) == 0 &&
                   pthread_create(&thread, &attr, ThreadMain, &call) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    return true;
}

void InjectFault(InjectedFault f) { g_inject = f; }

}  // namespace e2

using e2::Module;

namespace e2 {
namespace {
int ElaborateOnLargeStack(KP_MemoryStructure* model, KP_ObjectTotal* totals) {
    int result = 0;
    if (!RunWithLargeStack([&] { result = SimInitBody(model, totals); })) {
        // No thread to be had: a system fault before elaboration began.
        PlainMessage("Elaboration final pass...");
        MessageWithText(msg::Internal, "Unknown system error");
        return 0;
    }
    return result;
}
}  // namespace

int Elaborate(elbfetch::Design* design, KP_MemoryStructure* model, KP_ObjectTotal* totals) {
    Module().design = design;
    Module().designFromSlot = false;
    return ElaborateOnLargeStack(model, totals);
}

}  // namespace e2

int E2_SimInit(KP_MemoryStructure* model, KP_ObjectTotal* totals) {
    Module().design = nullptr;
    Module().designFromSlot = true;
    return e2::ElaborateOnLargeStack(model, totals);
}

int E2_Clear() {
    e2::ModelReset();
    // A design given by the caller may go once the model has.
    Module().design = nullptr;
    return 1;
}

int E2_SimInitValues() {
    e2::PlainMessage("Init values of signals and variables.");
    KP_MemoryStructure* ms = Module().model;
    KP_ObjectTotal* t = Module().totals;
    if (!ms || !t) return 1;
    if (!Module().varInitKept) {
        e2::PlainMessage("The initial values of the signals and variables were not kept: the model cannot start "
                         "again.");
        return 0;
    }
    // Files their declarations opened start again as at elaboration (a
    // restart has closed them).
    if (e2::KernelCode* k = e2::InstalledKernelCode())
        for (const e2::DeclaredOpen& d : Module().declaredOpens)
            if (k->ReopenFile(d.object, d.name, d.kind) == 2)
                e2::PlainMessage(fmt::format("Cannot open the file \"{}\" again.", d.name));
    using kpe::Ptr;
    uint32_t n = t->w[e2::tot::SigValues];
    uint32_t* init = Ptr<uint32_t>(ms->w[e2::msw::SigInitValues]);
    uint32_t* values = Ptr<uint32_t>(ms->w[e2::msw::SigValues]);
    uint32_t* last = Ptr<uint32_t>(ms->w[e2::msw::SigLastValues]);
    int64_t* active = Ptr<int64_t>(ms->w[e2::msw::SigLastActiveTimes]);
    int64_t* event = Ptr<int64_t>(ms->w[e2::msw::SigLastEventTimes]);
    uint32_t* flags = Ptr<uint32_t>(ms->w[e2::msw::SigEventFlags]);
    if (n && init) {
        if (values && values != init) std::memcpy(values, init, size_t(n) * 4);
        if (last) std::memcpy(last, init, size_t(n) * 4);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (active) active[i] = INT64_MAX;
        if (event) event[i] = INT64_MAX;
        if (flags) flags[i] = 0;
    }
    const KP_Info* scalars = Ptr<const KP_Info>(ms->w[e2::msw::Scalars]);
    const uint32_t* indexes = Ptr<const uint32_t>(ms->w[e2::msw::SigIndexes]);
    KP_Driver* drivers = Ptr<KP_Driver>(ms->w[e2::msw::Drivers]);
    if (scalars && indexes && drivers && init) {
        for (uint32_t s = 0; s < t->w[e2::tot::Scalars]; ++s) {
            const KP_Info& in = scalars[s];
            if (!(in.flags & kinfo::HasDrivers)) continue;
            const uint32_t* list = indexes + in.driverList;
            // The kernel form: count in the upper 16 bits.
            uint32_t count = list[0] >> 16;
            for (uint32_t k = 1; k <= count; ++k) {
                KP_Driver& d = drivers[list[k]];
                d.curLo = init[in.valueIndex];
                if (!(in.flags & kinfo::OneWord)) d.curHi = init[in.valueIndex + 1];
            }
        }
    }
    uint32_t nv = t->w[e2::tot::VarValues];
    uint32_t* vinit = Ptr<uint32_t>(ms->w[e2::msw::VarInitValues]);
    uint32_t* vvalues = Ptr<uint32_t>(ms->w[e2::msw::VarValues]);
    if (nv && vinit && vvalues && vinit != vvalues) std::memcpy(vvalues, vinit, size_t(nv) * 4);
    // Generics given words of their own since name the shared words again
    // (their elaboration's values), and the room is free.
    e2::ModuleState::SharedValues& s = Module().sharedValues;
    if (auto* vars = Ptr<e2::KP_ConstVar>(ms->w[e2::msw::Variables]))
        for (const auto& [variable, shared] : s.owned) vars[variable].value = shared;
    s.owned.clear();
    s.next = s.roomFirst;
    return 1;
}

bool E2_OwnVariableValues(uint32_t variable) {
    e2::ModuleState& m = Module();
    e2::ModuleState::SharedValues& s = m.sharedValues;
    if (s.blocks.empty() || !m.model || !m.totals || variable >= m.totals->w[e2::tot::Variables]) return true;
    using kpe::Ptr;
    e2::KP_ConstVar& v = Ptr<e2::KP_ConstVar>(m.model->w[e2::msw::Variables])[variable];
    // The block that starts at or before its first word.
    auto after = std::upper_bound(s.blocks.begin(), s.blocks.end(), v.value,
                                  [](uint32_t w, const std::pair<uint32_t, uint32_t>& b) { return w < b.first; });
    if (after == s.blocks.begin() || v.value >= std::prev(after)->second) return true;
    const e2::S_Type* types = Ptr<const e2::S_Type>(m.model->w[e2::msw::Types]);
    if (!types || v.type >= m.totals->w[e2::tot::Types]) return false;
    const uint32_t words = types[v.type].valueWords;
    if (words == e2::kUnknown || uint64_t(s.next) + words > s.roomEnd) return false;
    uint32_t* values = Ptr<uint32_t>(m.model->w[e2::msw::VarValues]);
    if (words) std::memcpy(values + s.next, values + v.value, size_t(words) * 4);
    s.owned.emplace_back(variable, v.value);
    v.value = s.next;
    s.next += words;
    return true;
}

bool E2_ExistPostponedProcess() { return Module().postponed; }
bool E2_ExistGuardProcess() { return Module().guard; }
bool E2_IsBuiltinProcesses() { return Module().builtin; }
int E2_GetActiveResFunScalarsQuantity() { return Module().activeResolution; }
uint32_t E2_Get_kfFlags() { return Module().kfFlags; }

void E2_ClearForNonBuiltinProcesses() {
    KP_MemoryStructure* ms = Module().model;
    if (!ms) return;
    for (uint32_t w : {e2::msw::MachStates, e2::msw::SpareTable3}) {
        e2::detail::ArenaGive(kpe::Ptr<void>(ms->w[w]));
        ms->w[w] = 0;
    }
}

// ---------------------------------------------------------------------------
// The model record.

namespace {
template <class T>
uint32_t MakeManager() {
    void* at = e2::detail::ArenaTake(sizeof(T));
    try {
        return kpe::Word(new (at) T());
    } catch (const std::bad_alloc&) {
        e2::detail::ArenaGive(at);
        e2::RaiseMemory();
    }
}

template <class T>
void DestroyManager(KP_MemoryStructure* ms, uint32_t w) {
    if (T* m = kpe::Ptr<T>(ms->w[w])) {
        m->~T();
        e2::detail::ArenaGive(m);
    }
    ms->w[w] = 0;
}

void MakeManagers(KP_MemoryStructure* ms) {
    using namespace e2::msw;
    ms->w[OMTransaction] = MakeManager<KP_OMTransaction>();
    ms->w[OMWait] = MakeManager<KP_OMWait>();
    ms->w[OMStimulator] = MakeManager<KP_OMStimulator>();
    ms->w[OMWaitOnSens] = MakeManager<KP_OMWaitOnSens>();
    ms->w[GoToLine] = MakeManager<KP_GoToLine>();
}

void DestroyManagers(KP_MemoryStructure* ms) {
    using namespace e2::msw;
    DestroyManager<KP_OMTransaction>(ms, OMTransaction);
    DestroyManager<KP_OMWait>(ms, OMWait);
    DestroyManager<KP_OMStimulator>(ms, OMStimulator);
    DestroyManager<KP_OMWaitOnSens>(ms, OMWaitOnSens);
    DestroyManager<KP_GoToLine>(ms, GoToLine);
}
}  // namespace

void KP_ConstructMemoryStructure(KP_MemoryStructure* ms) {
    for (auto& w : ms->w) w = 0;
    MakeManagers(ms);
}

unsigned char KP_ClearMemoryStructure(KP_MemoryStructure* ms, unsigned char renew) {
    using namespace e2::msw;
    // The initial values are copies of their own (a model of an older
    // form may still name the value tables there).
    for (uint32_t w : {SigInitValues, VarInitValues}) {
        uint32_t values = w == SigInitValues ? ms->w[SigValues] : ms->w[VarValues];
        if (ms->w[w] && ms->w[w] != values) e2::detail::ArenaGive(kpe::Ptr<void>(ms->w[w]));
        ms->w[w] = 0;
    }
    for (uint32_t w = 0; w < 31; ++w) {
        bool table = w <= Drivers || (w >= SpareTable2 && w <= VarValues) || w >= SigLastValues;
        if (w >= OMTransaction && w <= GoToLine) table = false;
        if (!table) continue;
        if (w == StaticTemplates && ms->w[w]) {
            // The static data block hangs on the first template record.
            auto* first = kpe::Ptr<e2::StaticTemplate>(ms->w[w]);
            e2::detail::ArenaGive(kpe::Ptr<void>(first->words));
        }
        e2::detail::ArenaGive(kpe::Ptr<void>(ms->w[w]));
        ms->w[w] = 0;
    }
    if (renew) {
        DestroyManagers(ms);
        MakeManagers(ms);
    }
    return 1;
}

void KP_DestroyMemoryStructure(KP_MemoryStructure* ms) {
    KP_ClearMemoryStructure(ms, 0);
    DestroyManagers(ms);
    // The counts went with the record they count.
    if (Module().model == ms) {
        Module().model = nullptr;
        Module().totals = nullptr;
    }
}
