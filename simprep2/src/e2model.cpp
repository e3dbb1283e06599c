// The model object: construction, first sizing of the tables, the order in
// which Init builds the model, the finishing pass and the hand-over.
#include "e2model.h"

#include <cstring>

#include <malloc.h>

#include <fmt/format.h>

#include "dataflow.h"
#include "kernel/designqueries.h"
#include "queries.h"
#include "simprep2/chain.h"
#include "simprep2/evaluation.h"
#include "simprep2/maps.h"
#include "state.h"

namespace e2 {

void UnitTable::OutOfRange(int32_t n) {
    RaiseCorrupt(check::UnitNumber, fmt::format("unit number {} beyond the unit table", n));
}

uint32_t TwoThirds(int32_t n) {
    double t = double(n) * 0.6666666666666666;
    return t <= 0 ? 0 : uint32_t(t);
}

uint64_t TableForesight::Least(uint32_t first, uint32_t second, int32_t firstDone, int32_t secondDone,
                               int32_t children) {
    if (second <= first || secondDone <= firstDone || children <= secondDone) return second;
    const uint64_t rest = uint64_t(second - first) * uint64_t(children - secondDone) / uint64_t(secondDone - firstDone);
    return uint64_t(second) + rest - rest / 32;
}

TableSizing ComputeSizing(int32_t S, int32_t V, int32_t P, bool G) {
    TableSizing z{};
    auto count = [](int32_t n) { return n < 0 ? 0u : uint32_t(n); };
    // A group is sized from its count when the count passes its threshold
    // or when no for-generate can add objects; else the fixed capacities.
    if (!G || S > 40000) {
        z.signals = count(S);
        z.scalars = z.sigValues = z.driverOwners = z.drivers = TwoThirds(S);
        z.types = TwoThirds(int32_t(TwoThirds(S)));
    } else {
        z.signals = 40000;
        z.scalars = z.sigValues = z.driverOwners = z.drivers = 26666;
        z.types = 10000;
    }
    if (!G || V > 80000) {
        z.variables = count(V);
        z.varValues = uint32_t(std::min<uint64_t>(3ull * count(V), 0xFFFFFFFFu));
    } else {
        z.variables = 80000;
        z.varValues = 240000;
    }
    if (!G || P > 20000) {
        z.processes = count(P);
        z.machStates = count(P) + 100;
        z.instances = count(P / 3);
    } else {
        z.processes = 20000;
        z.machStates = 20000;
        z.instances = 5000;
    }
    z.files = z.fileObjects = z.resStates = z.typeParts = z.convStates = z.funcCalls = 100;
    return z;
}

namespace {
uint32_t* MsWord(KP_MemoryStructure* ms, uint32_t w) { return ms ? &ms->w[w] : nullptr; }
}  // namespace

C_E2_Model::C_E2_Model(elbfetch::Reader elb) : elb_(elb) {
    signals.Setup(40000);
    scalars.Setup(26666);
    sigValues.Setup(26666);
    driverOwners.Setup(26666);
    drivers.Setup(26666);
    types.Setup(10000);
    variables.Setup(80000);
    varValues.Setup(240000);
    processes.Setup(20000);
    machStates.Setup(20000);
    instanceList.Setup(20000);
    files.Setup(100);
    fileObjects.Setup(100);
    resStates.Setup(100);
    typeParts.Setup(100);
    convStates.Setup(100);
    funcCalls.Setup(100);
    sigIndexes.Setup(120000);
    compSignals.Init();
    compVariables.Init();
    compTypes.Init();
    frames_ = static_cast<uint32_t*>(detail::ArenaTake(size_t(kFrameCount) * kFrameWords * 4));
    componentScope_ = static_cast<uint32_t*>(detail::ArenaTake(4 * 4));
    ownState_ = static_cast<MachineState*>(detail::ArenaTake(sizeof(MachineState)));
    current_ = previous_ = frames_;
    // The kernel reads the ELB handle of the unit being elaborated through
    // this word.
    kpe::KP_SetSimprep2CurrentInstanceHolderAddress(&currentInstance_);
}

C_E2_Model::~C_E2_Model() {
    // The kernel must not read a word of a model that is gone.
    kpe::KP_SetSimprep2CurrentInstanceHolderAddress(nullptr);
    if (mPackagesChain.Model() == this) mPackagesChain.SetE2Model(nullptr);
    // Tables of the model alone go; the kernel's tables stay where they are
    // (a table without records is freed and its word nulled).
    driverOwners.Free();
    resStates.Free();
    convStates.Free();
    instanceList.Free();
    signals.HandOver();
    scalars.HandOver();
    sigValues.HandOver();
    drivers.HandOver();
    types.HandOver();
    variables.HandOver();
    varValues.HandOver();
    processes.HandOver();
    machStates.HandOver();
    files.HandOver();
    fileObjects.HandOver();
    typeParts.HandOver();
    funcCalls.HandOver();
    sigIndexes.HandOver();
    // The once-sized tables belong to the model record already.
    subprograms.Drop();
    staticTemplates.Drop();
    staticData.Drop();
    macros.Drop();
    detail::ArenaGive(frames_);
    detail::ArenaGive(componentScope_);
    detail::ArenaGive(ownState_);
}

void C_E2_Model::SizeTables(bool forGenerate) {
    TableSizing z =
        ComputeSizing(elb_.GetSignalQntity(), elb_.GetVariableQntity(), elb_.GetProcessQntity(), forGenerate);
    // The signals, variables and processes are sized from their counts
    // (beyond the fixed capacities) and fill their tables; the other tables'
    // capacities are estimates, of which a netlist's walk fills a part.
    constexpr TableFill kEstimate = TableFill::Estimate;
    signals.Size(z.signals);
    scalars.Size(z.scalars, kEstimate);
    sigValues.Size(z.sigValues, kEstimate);
    driverOwners.Size(z.driverOwners, kEstimate);
    drivers.Size(z.drivers, kEstimate);
    types.Size(z.types, kEstimate);
    variables.Size(z.variables);
    varValues.Size(z.varValues, kEstimate);
    processes.Size(z.processes);
    machStates.Size(z.machStates);
    instanceList.Size(z.instances, kEstimate);
    files.Size(z.files, kEstimate);
    fileObjects.Size(z.fileObjects, kEstimate);
    resStates.Size(z.resStates, kEstimate);
    typeParts.Size(z.typeParts, kEstimate);
    convStates.Size(z.convStates, kEstimate);
    funcCalls.Size(z.funcCalls, kEstimate);
}

void C_E2_Model::MirrorTables() {
    signals.SetMirror(MsWord(ms_, msw::Signals));
    scalars.SetMirror(MsWord(ms_, msw::Scalars));
    sigValues.SetMirror(MsWord(ms_, msw::SigValues));
    drivers.SetMirror(MsWord(ms_, msw::Drivers));
    types.SetMirror(MsWord(ms_, msw::Types));
    variables.SetMirror(MsWord(ms_, msw::Variables));
    varValues.SetMirror(MsWord(ms_, msw::VarValues));
    processes.SetMirror(MsWord(ms_, msw::Processes));
    machStates.SetMirror(MsWord(ms_, msw::MachStates));
    files.SetMirror(MsWord(ms_, msw::Files));
    fileObjects.SetMirror(MsWord(ms_, msw::FileObjects));
    typeParts.SetMirror(MsWord(ms_, msw::TypeParts));
    funcCalls.SetMirror(MsWord(ms_, msw::FuncCalls));
}

void C_E2_Model::OpenFrameZero() {
    ObjectBase* first = MainAlloc().instances.Allocate(1);
    *first = ObjectBase{0, 0, 0, 0};
    *instanceList.Push() = kpe::Word(first);
    current_ = frames_;
    depth_ = 0;
    current_[0] = kpe::Word(first);
    current_[kComponentLevel] = kpe::Word(componentScope_);
    std::memset(componentScope_, 0, 16);
}

int C_E2_Model::Init(KP_MemoryStructure* ms, KP_ObjectTotal* totals) {
    ModuleState& m = Module();
    ms_ = ms;
    totals_ = totals;
    bool forGenerate = elb_.IsGenerateForExist();
    m.activeResolution = 0;
    m.builtin = false;
    m.kfFlags = 0;
    m.declaredOpens.clear();
    DataFlow().Begin();

    SizeTables(forGenerate);
    TypeNames().Reserve(types.Capacity());
    m.gates = 0;
    MirrorTables();

    subprograms.Init(uint32_t(elb_.GetSubprogramTemplateQntity()));
    if (ms_) ms_->w[msw::Subprograms] = kpe::Word(subprograms.Data());
    staticTemplates.Init(uint32_t(elb_.GetStaticTemplateQntity()));
    if (ms_) ms_->w[msw::StaticTemplates] = kpe::Word(staticTemplates.Data());
    staticData.Init(uint32_t(elb_.GetStaticTemplateSize()));
    if (staticData.Capacity()) {
        // The block of static words hangs on the first template record.
        if (!staticTemplates.Capacity())
            RaiseCorrupt(check::StaticData, "static data words without a static template to hold them");
        staticTemplates.Data()[0].words = kpe::Word(staticData.Data());
    }
    uint32_t macroCount = elb_.GetMacroQntity();
    if (macroCount == 0xFFFFFFFF) {
        if (!LoadCode(false)) return 0;
        macroCount = elb_.GetMacroQntity();
        if (macroCount == 0xFFFFFFFF) return 0;
    }
    macros.Init(macroCount);
    if (ms_) ms_->w[msw::MacroTable] = kpe::Word(macros.Data());
    SetMapTables(ms_);

    OpenFrameZero();
    if (!LoadCode(true)) return 0;
    if (!BuildUnitTable()) return 0;
    m.builtin = units_.builtin;
    m.kfFlags = ScanFlags();

    for (int32_t p = 0; p < elb_.GetPackageQ(); ++p) {
        if (!ElaboratePackage(p)) return 0;
        mPackagesChain.Add(globalEntry);
    }
    for (int32_t u = elb_.GetPackageQ(); u < elb_.GetAllComponentQ(); ++u)
        if (!ElaborateUnit(u)) return 0;
    previous_ = current_;
    PrepareProgress(elb_.GetInstantiationNumber());
    if (elb_.GetInstantiationNumber() > 0) InstanceMaps().Reserve(size_t(elb_.GetInstantiationNumber()) + 1);
    ELB_Handle root = elb_.GetRoot();
    if (!root) {
        MessageWithText(msg::Internal, "no design to elaborate (the ELB reader holds no root unit)");
        return 0;
    }
    if (!ElaborateInstance(nullptr, root, -1, nullptr, false, 0)) return 0;
    // The walk was the last to read the reader's records: they go before
    // the finishing pass makes its tables, and the heap gives their pages
    // back to the system (freed memory inside the heap stays with the
    // process until it is trimmed).
    elb_.Clear_SIMPREP2_Data();
    malloc_trim(0);
    FinishModel();
    return 1;
}

void C_E2_Model::FinishModel() {
    // The walk's working lists go before the finishing pass makes its
    // tables: the kernel never reads them.  (The units' scopes stay with the
    // unit table: given back, a large one's block would raise the C
    // library's threshold for blocks of their own and leave more of the
    // later heap resident than it frees.)
    std::vector<DeclarationShot>().swap(declarationShots_);
    std::vector<std::pair<uint32_t, const ER_Type*>>().swap(typeSources_);
    std::vector<uint32_t>().swap(portScalars_);
    std::vector<std::pair<uint32_t, int32_t>>().swap(wholeDrivers_);
    if (!totals_) return;
    if (KernelCode* k = InstalledKernelCode()) k->ReallocInitTablesForSignal(0);
    DataFlow().Flush();
    KeepRoomForOwnValues();
    uint32_t* t = totals_->w;
    t[tot::Signals] = signals.Count();
    t[tot::Variables] = variables.Count();
    t[tot::Files] = files.Count();
    t[tot::Processes] = processes.Count();
    t[tot::Subprograms] = subprograms.Count();
    t[tot::SigValues] = sigValues.Count();
    t[tot::VarValues] = varValues.Count();
    t[tot::FileObjects] = fileObjects.Count();
    t[tot::Types] = types.Count();
    t[tot::MacroInstrs] = macros.Count();

    // The states of the resolution records, then those of the conversion
    // records, follow the processes' own.
    uint32_t nProcesses = processes.Count();
    uint32_t nRes = resStates.Count();
    if (nRes) {
        MachineState* to = machStates.Append(nRes);
        std::memcpy(to, resStates.Data(), size_t(nRes) * sizeof(MachineState));
    }
    uint32_t nConv = convStates.Count();
    if (nConv) {
        MachineState* to = machStates.Append(nConv);
        std::memcpy(to, convStates.Data(), size_t(nConv) * sizeof(MachineState));
    }
    t[tot::MachStates] = machStates.Count();
    t[tot::StaticTemplates] = staticTemplates.Count();
    t[tot::StaticWords] = staticData.Count();
    t[tot::Reserved16] = t[tot::Reserved17] = t[tot::Reserved18] = 0;
    t[tot::TypePartStates] = nRes;
    t[tot::TypeParts] = typeParts.Count();
    t[tot::FuncCalls] = funcCalls.Count();

    // Re-base the state indexes.  A resolution record without a call keeps
    // its "none" (0xFFFFFFFF) rather than becoming a number.
    for (uint32_t i = 0; i < typeParts.Count(); ++i) {
        KP_ResolutionEntry& r = *typeParts.At(i);
        if (r.w6to9[3] != kUnknown) r.w6to9[3] += nProcesses;
    }
    for (uint32_t i = 0; i < funcCalls.Count(); ++i) funcCalls.At(i)->state += nProcesses + nRes;
    for (uint32_t p = 0; p < nProcesses; ++p) machStates.At(p)->w[mstate::Link] = 0xFFFFFFFF;

    resStates.Free();
    convStates.Free();

    sigIndexes.SetMirror(MsWord(ms_, msw::SigIndexes));
    sigIndexes.Size(3 * signals.Count());

    for (uint32_t s = 0; s < scalars.Count(); ++s) {
        KP_Info& in = *scalars.At(s);
        if (!(in.flags & 0x40000) || !in.driverList) continue;
        DriverItems items(in.driverList);
        const uint32_t* list = items.List();
        for (uint32_t k = 1; k <= list[0]; ++k) drivers.At(list[k])->flags |= 0x10000;
    }

    FinishScalarLists();
    BuildSignalValueTables();
    driverOwners.Free();

    if (scalars.Count() == 0) scalars.Push();
    t[tot::Scalars] = scalars.Count();
    t[tot::Drivers] = drivers.Count();
    KeepInitialVariableValues();
    t[tot::SigIndexes] = sigIndexes.Count();

    ResolveObjectBases();
    // The finishing pass's driver block goes with it.  (Its table of each
    // scalar's signal stays with the model, as large blocks do, above.)
    std::vector<uint32_t>().swap(driverBlock_);
    finished_ = true;
    SetProgress(21);
}

void C_E2_Model::ResolveObjectBases() {
    uint32_t n = instanceList.Count();
    if (totals_) totals_->w[tot::ObjectBases] = n ? n - 1 : 0;
    if (n) {
        ObjectBase* first = kpe::Ptr<ObjectBase>(*instanceList.At(0));
        uint32_t sig = kpe::Word(signals.Data()), var = kpe::Word(variables.Data());
        uint32_t fil = kpe::Word(files.Data()), typ = kpe::Word(types.Data());
        *first = ObjectBase{sig, var, fil, typ};
        for (uint32_t i = 1; i < n; ++i) {
            ObjectBase* b = kpe::Ptr<ObjectBase>(*instanceList.At(i));
            b->signalsBase = sig + b->signalsBase * 12;
            b->variablesBase = var + b->variablesBase * 8;
            b->filesBase = fil + b->filesBase * 12;
            b->typesBase = typ + b->typesBase * 44;
        }
    }
    instanceList.Free();
}

std::string C_E2_Model::UnitNameText() const {
    return fmt::format("{}.{}({})", LibraryName(), UnitName(), SecondaryName());
}

void C_E2_Model::SetCodePath(const char* path, int32_t line, const char* name) {
    codePath_ = path ? path : "";
    codeLine_ = line;
    codeName_ = name ? name : "";
}

void C_E2_Model::SetUnitName(UnitRecord& u, bool package) {
    const char *lib = nullptr, *unit = nullptr, *second = nullptr;
    if (package) {
        if (elb_.GetPackageName(u.handle, &lib, &unit)) {
            library_ = lib ? lib : "";
            unitName_ = unit ? unit : "";
            secondary_.clear();
        } else {
            KeepUnitNames();
        }
        namedUnit_ = nullptr;
        return;
    }
    if (namedUnit_ == &u) return;
    if (!u.named) {
        // A unit the reader cannot name leaves the names as they were.
        if (!elb_.GetUnitName(u.handle, &lib, &unit, &second)) return;
        u.library = lib ? lib : "";
        u.name = unit ? unit : "";
        u.secondary = second ? second : "";
        u.named = true;
    }
    // The names are read from the unit's record from now on: instances of a
    // few units alternate, and their names are not copied each time.
    namedUnit_ = &u;
}

void C_E2_Model::KeepUnitNames() {
    if (!namedUnit_) return;
    library_ = namedUnit_->library;
    unitName_ = namedUnit_->name;
    secondary_ = namedUnit_->secondary;
    namedUnit_ = nullptr;
}

uint32_t C_E2_Model::CopyFrame(uint32_t words) {
    // The main heap's allocators stay where they are (the heap is made again
    // under them): asked for once, not for every process.
    static MainAllocators& alloc = MainAlloc();
    uint32_t* copy = alloc.words.Allocate(words);
    // Mostly two or three words (a cell's process): copied without a call.
    for (uint32_t w = 0; w < words; ++w) copy[w] = current_[w];
    // The main heap's blocks are the model arena's: the word needs no check.
    return kpe::WordOf(copy);
}

uint32_t C_E2_Model::StateFrameWords() const {
    uint32_t level = unit_ ? uint32_t(unit_->desc.level) : 0;
    if (level >= kComponentLevel) level = kComponentLevel - 1;
    return level + 1;
}

void C_E2_Model::FillState(MachineState& s, uint32_t entry) {
    const uint32_t words = StateFrameWords();
    s.w[mstate::Frame] = CopyFrame(words);
    SetState(s, entry, words);
}

int32_t ComponentTableCount(const C_E2_Model* model, uint32_t kind) {
    if (!model) return -1;
    switch (kind) {
    case oclass::ConstVar: return int32_t(model->compVariables.Count());
    case oclass::Signal: return int32_t(model->compSignals.Count());
    case oclass::Type: return int32_t(model->compTypes.Count());
    default: return -1;
    }
}

}  // namespace e2
