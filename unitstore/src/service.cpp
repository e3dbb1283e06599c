// The library manager's service: start and close, libraries and units, the
// frame of a compilation, storing and committing units, and loading whole
// units and architectures back.
#include <librarian/librarian.h>
#include <librarian/shelf.h>
#include <platform/text.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "compare.h"
#include "enable.h"
#include "mapfile.h"
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

// Stores compiled units in libraries and loads them back as node trees. Stores write to shared
// temporary files and note names and sizes in one pending record; Commit later hands that record
// to the library manager, so a unit and the parts that follow it can go over in one call. Loads
// run the other way: a unit record is found, its stored or temporary stream is opened, and the
// tree read from it stays with the record. St() holds the state both sides share, built on first
// use. Initialization comes first, then the library check, the start of a compilation, its stores,
// and termination, which commits what is still pending.
State& St() {
    static State s;
    return s;
}

namespace {

// Null before a successful initialization and after closing, so callers test it before use.
LibraryConfig* Cfg() { return St().config; }

void Commit();

// Clears the readers' and writers' context after a store or load, whatever happened.
struct StreamScope {
    // Values of the outer operation. A load can start another load while it reads, and the inner
    // one must not leave its own unit or mode behind.
    StreamContext saved;
    StreamScope() {
        StreamContext& sc = St().stream;
        saved.architectureMode = sc.architectureMode;
        saved.currentUnit = sc.currentUnit;
        saved.architecture = sc.architecture;
        saved.defTab = sc.defTab;
        saved.singleLoad = sc.singleLoad;
    }
    // The saved fields get their outer values back, also when an exception leaves the scope. The
    // remaining pointers and the armed flag are emptied instead, since they have no saved copy.
    ~StreamScope() {
        StreamContext& sc = St().stream;
        sc.architectureMode = saved.architectureMode;
        sc.currentUnit = saved.currentUnit;
        sc.architecture = saved.architecture;
        sc.defTab = saved.defTab;
        sc.singleLoad = saved.singleLoad;
        sc.waitingRange = nullptr;
        sc.armed = false;
        sc.pendingDefinition = sc.accessDefinition = nullptr;
        sc.accessType = nullptr;
    }
};

// Compares without regard to case. A null library counts as an empty name, and without a
// configuration the answer is false.
bool IsCurrent(const char* library) {
    return Cfg() && Cfg()->compilingLibrary && plat::EqualNoCase(Cfg()->compilingLibrary, library ? library : "");
}

// The refusals shared by the store operations: read-only or held by another process.
bool Refused(const char* library) {
    // Read-only is tested first, so a library that is both read-only and in use gives message 22,
    // not 20. True means the message is already out and the caller only has to leave.
    if (LIBRARIAN_IsLibraryReadOnly(library)) {
        UST_MSG(kError, 22, library);
        return true;
    }
    if (LIBRARIAN_IsLibraryUsedByOtherIntance(library)) {
        UST_MSG(kError, 20, library);
        return true;
    }
    return false;
}

// The first character of the library's "standard" attribute picks the message: '1' raises 33
// first, any other value goes straight to 28. The zeroed area makes an attribute that delivers
// nothing take the second way.
void OldVersion(const char* library) {
    char area[4] = {0};
    LIBRARIAN_GetAttribute(library, "standard", area, sizeof area);
    if (area[0] == '1') UST_MSG(kFatal, 33);
    UST_MSG(kFatal, 28, library);
}

// Counts on from the id the library holds, not from the copy in memory, and puts the result in
// both places. With 7 stored, both become 8; if no id is delivered, counting starts from 0 and
// gives 1. An entry whose contents are not loaded is left alone.
void RaiseModifyId(LibraryEntry* lib) {
    if (!lib || !lib->contents) return;
    int32_t id = 0;
    LIBRARIAN_GetModifyID(lib->name.c_str(), &id);
    lib->contents->modifyId = id + 1;
    LIBRARIAN_SetModifyID(lib->name.c_str(), lib->contents->modifyId);
}

// Hands the pending record to the library manager. The names set in it decide the form: a package
// wins over an entity, an entity over an architecture alone, and with none of them set the call
// does nothing. That is why other functions can call it freely before they start something new.
void Commit() {
    LibraryConfig* c = Cfg();
    if (!c) return;
    PendingCompilation& p = c->pending;
    const char* lib = c->compilingLibrary ? c->compilingLibrary : "";
    int result = 0;
    int step = 0;
    std::string unit;
    if (!p.package.empty()) {
        step = 1;
        unit = p.package;
        // Outside temporary mode, a zero ELB size drops the package from the entry in memory and
        // counts as success, so the steps after it still run. In temporary mode the package is
        // handed on even with size 0.
        if (!c->temporaryLibrary && p.elbSize == 0) {
            // A package without an ELB text is not handed on.
            if (LibraryEntry* e = c->FindEntryNoRefresh(lib)) e->RemoveUnit(unit);
            result = 1;
        } else {
            result = AddUnitToLibrary(lib, unit.c_str(), 6, p.sourceFile.c_str(), p.streamSize, p.mapSize, p.itfSize,
                                      p.elbSize, p.unitValue, p.stamp);
        }
    } else if (!p.entity.empty()) {
        // An entity with an architecture noted beside it goes over in a single call that also
        // carries the ARH size. An entity alone is added as a plain unit of kind 5.
        step = 2;
        unit = p.entity;
        if (!p.architecture.empty())
            result = AddSymbolToLibrary(lib, unit.c_str(), p.architecture.c_str(), p.sourceFile.c_str(), p.streamSize,
                                        p.mapSize, p.itfSize, p.elbSize, p.arhSize, p.unitValue, p.stamp);
        else
            result = AddUnitToLibrary(lib, unit.c_str(), 5, p.sourceFile.c_str(), p.streamSize, p.mapSize, p.itfSize,
                                      p.elbSize, p.unitValue, p.stamp);
    } else if (!p.architecture.empty()) {
        // No entity is pending here, so only the ELB and ARH sizes are passed and the owner is
        // named by architectureEntity.
        step = 3;
        result = AddArchToLibrary(lib, p.architectureEntity.c_str(), p.architecture.c_str(), p.elbSize, p.arhSize);
    } else {
        return;
    }
    // Only 1 is success. The names are copied into local strings first, because the pending record
    // is reset before the messages that use them.
    if (result != 1) {
        std::string library = lib;
        std::string entity = step == 3 ? p.architectureEntity : unit;
        // For step 3 the record stays: only an architecture was refused, and its entity was not
        // part of this call.
        if (step != 3)
            if (LibraryEntry* e = c->FindEntryNoRefresh(library)) e->RemoveUnit(unit);
        c->ResetPendingCompilation();
        if (result == 0) UST_MSG(kFatal, 26, library.c_str());
        if (result == 6) OldVersion(library.c_str());
        if (result == 7) UST_MSG(kFatal, 29, entity.c_str());
        UST_MSG(kFatal, 26, library.c_str());
    }
    // Binary files are registered only after the unit itself was accepted, and before the reset,
    // which follows on their names.
    if (!p.binaryNames.empty()) SHELF_AddBinaryFile(lib, p.binaryNames.c_str(), p.binaryFile.c_str(), 1);
    c->ResetPendingCompilation();
}

}  // namespace

}  // namespace ust

using namespace ust;

// ---- service ---------------------------------------------------------------------------------

int32_t UNITSTORE_InitUnitstore(const char* librarian, const char* temporaryDirectory, const char*) {
    State& st = St();
    // A repeated call reports success and keeps the running configuration; its arguments are
    // ignored.
    if (st.config) return 1;
    LIBRARIAN_Function(1, nullptr);
    st.config = new LibraryConfig();
    st.storedUnits.clear();
    st.loadedArchitectures.clear();
    st.readInterfaces.clear();
    LIBRARIAN_Function(2, nullptr);
    st.temporaryDirectory = temporaryDirectory ? temporaryDirectory : "";
    // This is a pointer to the state's own buffer, not a copy. Writing a new name into
    // currentLibrary therefore changes the library that Commit and IsCurrent work with, with no
    // further assignment.
    st.config->compilingLibrary = st.currentLibrary;
    if (st.config->Initialize(librarian, temporaryDirectory)) return 1;
    // A failed start leaves config null, so the service counts as not initialized and a later call
    // can try again.
    delete st.config;
    st.config = nullptr;
    return 0;
}

int32_t UNITSTORE_IsUnitstoreInitialized() { return St().config ? 1 : 0; }

// Returns 0 if there was no configuration to close, though the temporary list is dropped even
// then. Units, architectures and the STANDARD record are held elsewhere as plain pointers, so
// those lists and stdStandard are emptied together with the configuration.
int32_t UNITSTORE_CloseUnitstore() {
    State& st = St();
    if (st.temporaryList) st.temporaryList->~EnableLibrary();
    st.temporaryList = nullptr;
    if (!st.config) return 0;
    st.config->Close();
    delete st.config;
    st.config = nullptr;
    st.stdStandard = nullptr;
    st.storedUnits.clear();
    st.loadedArchitectures.clear();
    st.readInterfaces.clear();
    st.stream = StreamContext{};
    st.currentLibrary[0] = 0;
    parsecore::ClearSTD();
    parsecore::ResetStandardNode();
    return 1;
}

void UNITSTORE_WriteTempFiles() {}
void UNITSTORE_SetWorkingLibraryFlag() { St().workingLibraryFlag = 1; }
void UNITSTORE_vlb_TableIndexSetting(uint8_t on) { St().tableIndexFlag = on; }

// ---- libraries and units -----------------------------------------------------------------------

int32_t UNITSTORE_CreateLibrary(const char* name, const char* fileInDirectory) {
    if (!Cfg() || !name || !fileInDirectory) return 0;
    std::string path = fileInDirectory;
    // Only the directory part counts, with its separator kept: "/lib/work/x.lib" gives
    // "/lib/work/". A path with no separator, or one longer than 1023 characters, is refused.
    size_t cut = path.find_last_of("/\\");
    if (path.size() > 1023 || cut == std::string::npos) return 0;
    return Cfg()->AddLibrary(name, path.substr(0, cut + 1)) ? 1 : 0;
}

// Reports 1 in every case, also when there is no configuration or no name, so the result does not
// tell whether something was removed.
int32_t UNITSTORE_RemoveLibrary(const char* name) {
    if (Cfg() && name) Cfg()->RemoveLibrary(name);
    return 1;
}

// The buffer serves both ways: its content is passed to GetIniFileName, and the directory is
// written back into it.
uint8_t UNITSTORE_GetDirForLibrary(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const char* ini = GetIniFileName(buffer);
    if (!ini) return 0;
    // Copied before the buffer is written, so the result does not depend on where ini points.
    std::string s = ini;
    size_t cut = s.find_last_of("/\\");
    // Room is needed for the directory, its separator and the closing zero. For "/a/lib.ini" the
    // cut is at 2, so a size of 3 is refused and 4 is enough.
    if (cut == std::string::npos || cut + 1 >= size) return 0;
    std::memcpy(buffer, s.data(), cut + 1);
    buffer[cut + 1] = 0;
    return 1;
}

uint8_t UNITSTORE_RelPath2FullPath(const char* base, const char* relative, char* out, size_t size) {
    return LIBRARIAN_RelPath2FullPath(base, relative, out, size) != 0 ? 1 : 0;
}

uint8_t UNITSTORE_vlb_IsLibraryCreated(const char* library) {
    return Cfg() && library && Cfg()->FindLibrary(library) ? 1 : 0;
}

uint8_t UNITSTORE_vlb_IsUnitCompiled(const char* library, const char* unit, uint8_t kind) {
    if (!Cfg() || !library || !unit) return 0;
    LibraryEntry* lib = Cfg()->FindLibrary(library);
    return lib && lib->FindUnit(unit, kind) ? 1 : 0;
}

uint8_t UNITSTORE_arc_IsEntityCompiled(const char* library, const char* entity) {
    return UNITSTORE_vlb_IsUnitCompiled(library, entity, kEntity);
}

// Goes through the entity: the architecture is looked up in the entity's record, so an unknown
// entity also gives 0.
uint8_t UNITSTORE_arc_IsArchitectureCompiled(const char* library, const char* entity, const char* architecture) {
    if (!Cfg() || !library || !entity || !architecture) return 0;
    LibraryEntry* lib = Cfg()->FindLibrary(library);
    UnitRecord* u = lib ? lib->FindUnit(entity, kEntity) : nullptr;
    return u && u->FindArchitecture(architecture) ? 1 : 0;
}

// One step of a walk over the libraries. The returned node is the cursor to pass as previous next
// time; at the end the result is null and *name is left as it was.
void* UNITSTORE_GetLibraryName(void* previous, const char** name) {
    if (!Cfg()) return nullptr;
    auto& tree = Cfg()->libraries;
    auto* n = tree.Next(static_cast<KeyTree<LibraryEntry*>::Node*>(previous));
    while (n && n->first->removed) n = tree.Next(n);
    if (n) *name = n->first->name.c_str();
    return n;
}

// Works as a cursor like the library walk, but units of other kinds are passed over. The returned
// node is also the handle that UNITSTORE_GetArchitectureName expects as its entity.
void* UNITSTORE_GetEntityName(void* previous, const char* library, const char** name) {
    if (!Cfg() || !library) return nullptr;
    LibraryEntry* lib = Cfg()->FindLibrary(library);
    if (!lib || !lib->contents) return nullptr;
    // The unit tree is filled on demand, so this must come before the walk starts.
    lib->LoadUnits();
    auto& tree = *lib->contents->units;
    auto* n = tree.Next(static_cast<KeyTree<UnitRecord*>::Node*>(previous));
    while (n && n->first->kind != kEntity) n = tree.Next(n);
    if (n) *name = n->first->name.c_str();
    return n;
}

// The entity must be a node from UNITSTORE_GetEntityName, because it is cast without a check. The
// cursor here is the secondary record itself, not a tree node.
void* UNITSTORE_GetArchitectureName(void* entity, void* previous, const char** name) {
    if (!entity) return nullptr;
    UnitRecord* u = static_cast<KeyTree<UnitRecord*>::Node*>(entity)->first;
    u->LoadSecondaryUnits();
    // With no previous record the first architecture qualifies at once. Otherwise the loop passes
    // over records until it meets previous and returns the next architecture after it; if previous
    // is not in the list, the walk ends with null.
    bool after = previous == nullptr;
    for (auto& s : u->secondaries) {
        if (!after) {
            after = s.get() == previous;
            continue;
        }
        if (s->kind == kArchitecture) {
            *name = s->name.c_str();
            return s.get();
        }
    }
    return nullptr;
}

// Last means last in the order of the entity's secondary units. The returned text belongs to the
// record, and an entity without architectures gives null.
const char* UNITSTORE_GetLastCompiledArchitectureName(Definicja* entity) {
    auto* du = dynamic_cast<D_DesignUnit*>(entity);
    if (!du || !Cfg()) return nullptr;
    LibraryEntry* lib = Cfg()->FindLibrary(du->libraryName);
    UnitRecord* u = lib ? lib->FindUnit(du->name, kEntity) : nullptr;
    if (!u) return nullptr;
    u->LoadSecondaryUnits();
    const char* last = nullptr;
    for (auto& s : u->secondaries)
        if (s->kind == kArchitecture) last = s->name.c_str();
    return last;
}

// ---- compilation frame ----------------------------------------------------------------------------

uint8_t UNITSTORE_CanCompileToLibrary(const char* library, uint8_t temporaryMode, uint8_t skipEntities) {
    LibraryConfig* c = Cfg();
    if (!c || !library) return 2;
    // The standard library is checked before the target: it must exist, be of the current version
    // and contain STANDARD, whose record is kept in stdStandard. Each refusal in this function
    // answers 2 after its message, and 1 means compilation may go on.
    LibraryEntry* std = c->FindLibrary("std");
    if (!std) {
        UST_MSG(kError, 36);
        return 2;
    }
    if (!LIBRARIAN_IsLibraryInCurrentVersion("std")) {
        UST_MSG(kError, 33);
        return 2;
    }
    UnitRecord* standard = std->FindUnit("standard", kAnyKind);
    if (!standard) {
        UST_MSG(kError, 1, "STANDARD");
        return 2;
    }
    St().stdStandard = standard;
    LibraryEntry* lib = c->FindLibrary(library);
    if (!lib) {
        UST_MSG(kError, 37, library);
        return 2;
    }
    if (LIBRARIAN_IsLibraryReadOnly(library)) {
        UST_MSG(kError, 22, library);
        return 2;
    }
    if (!LIBRARIAN_IsLibraryWritable(library)) {
        // The last shelf error refines the refusal: code 2 gives message 34, any other code 32.
        UST_MSG(kError, SHELF_GetLastError() == 2 ? 34 : 32, library);
        return 2;
    }
    if (!LIBRARIAN_IsLibraryInCurrentVersion(library)) OldVersion(library);
    // Copied now, because the next line overwrites the buffer and the old name is needed again
    // below when temporary work is finished.
    std::string previous = St().currentLibrary;
    std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", library);
    c->skipEntity = skipEntities;
    if (temporaryMode) {
        if (!c->temporaryLibrary) {
            // Runs while temporaryLibrary is still 0, because Commit treats a package without an
            // ELB text differently once the flag is set.
            Commit();
            c->ResetPendingCompilation();
            c->pending.sourceFile.clear();
            c->pending.architectureEntity.clear();
            c->temporaryLibrary = 1;
        } else if (!plat::EqualNoCase(previous, library)) {
            // The old name is put back for the length of this call, so that the temporary work is
            // finished under the library it was compiled for. Calling again with the same library
            // skips this and lets the temporary work go on.
            std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", previous.c_str());
            c->FinishTemporaryLibrary();
            std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", library);
        }
    } else {
        if (c->temporaryLibrary) {
            // On leaving temporary mode the pending record is dropped here, not committed;
            // FinishTemporaryLibrary then runs under the old library name.
            c->ResetPendingCompilation();
            c->pending.sourceFile.clear();
            c->pending.architectureEntity.clear();
            std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", previous.c_str());
            c->FinishTemporaryLibrary();
            std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", library);
        }
        c->temporaryLibrary = 0;
    }
    LIBRARIAN_Function(5, St().currentLibrary);
    return 1;
}

// Commits what the previous unit left pending, then refuses a name already taken by a unit of a
// conflicting kind. Answers 1 to go on and 5 for a clash.
uint8_t UNITSTORE_CompilationStarting(const char* library, const char* unit, uint8_t keyword, int32_t line) {
    Commit();
    State& st = St();
    st.configurationFlag = 0;
    // Kinds that may not already hold this name. With keyword 18, a package or configuration of
    // the same name leads to message 19; keywords outside the switch leave both slots 0, and the
    // loop skips those.
    uint8_t others[2] = {0, 0};
    switch (keyword) {
        case 18: others[0] = kPackage, others[1] = kConfiguration; break;
        case 106:
            st.configurationFlag = 1;
            others[0] = kPackage, others[1] = kEntity;
            break;
        case 120: others[0] = kEntity, others[1] = kConfiguration; break;
        default: break;
    }
    for (uint8_t k : others)
        if (k && UNITSTORE_vlb_IsUnitCompiled(library, unit, k)) {
            UST_MSG(kError, 19, unit, nullptr, line);
            return 5;
        }
    UNITSTORE_ResetEnableGlobals();
    st.stream.singleLoad = false;
    return 1;
}

// The commit comes first, while the records and the pending data are still in place. Only then are
// the stored units unloaded and the lists of plain pointers emptied.
void UNITSTORE_CompilationTerminate() {
    State& st = St();
    Commit();
    st.configurationFlag = 0;
    for (UnitRecord* u : st.storedUnits) u->Unload();
    for (UnitRecord* u : st.loadedArchitectures) {
        // Resetting the flag along with the list makes the entity count as not loaded, rather than
        // as an entity without architectures.
        u->architectures.clear();
        u->architecturesLoaded = 0;
    }
    st.storedUnits.clear();
    st.loadedArchitectures.clear();
    st.stream.pendingTypes.reset();
    if (Cfg()) Cfg()->currentUnit = nullptr;
    st.stream.currentUnit = nullptr;
    if (Cfg())
        for (LibraryEntry* e : Cfg()->Libraries())
            if (e->contents) e->contents->modifyAsked = 0;
}

// ---- storing --------------------------------------------------------------------------------------

uint8_t UNITSTORE_vlb_StoreUnit(const char*, NodeDef* node, uint8_t restore) {
    LibraryConfig* c = Cfg();
    // A node whose definition is not a design unit is refused here. Later results are 0 for
    // failure, 1 for stored or skipped, and 6 for a unit equal to the one already in the library.
    auto* du = node ? dynamic_cast<D_DesignUnit*>(node->definition) : nullptr;
    if (!c || !du) return 0;
    const char* library = du->libraryName.c_str();
    if (Refused(library)) return 0;
    LibraryEntry* lib = c->FindLibrary(du->libraryName);
    UnitRecord* existing = lib ? lib->FindUnit(du->name, kAnyKind) : nullptr;
    c->currentUnit = existing;
    bool compare = false;
    if (existing) {
        if (!existing->sourceFile.empty()) existing->sourceFile = du->sourceFile;
        // Comparing makes sense only if the library already holds both a stream and a map, where
        // -1 stands for none, and only in a normal store. It is decided before StoreUnitRecord
        // gets to work on the unit.
        compare = existing->StoredStreamPosition() != -1 && existing->StoredMapPosition() != -1 && restore == 0;
    }
    // Despite its name, the flag applies to an existing unit of whatever kind: nothing is written
    // and the caller gets 1.
    if (c->skipEntity && existing) {
        UST_MSG(kInfo, 25, du->name.c_str());
        return 1;
    }
    // A normal store goes through StoreUnitRecord. With restore set, the record already found is
    // reused, so no new one is made for it.
    UnitRecord* u = restore == 0 ? c->StoreUnitRecord(node) : (existing ? existing : (lib ? lib->FindUnit(du->name, 0) : nullptr));
    c->currentUnit = u;
    if (u && c->temporaryLibrary) u->temporaryLibrary = 1;
    if (!u) {
        std::string t = "Can not add DesignUnit: " + du->name + " to the library " + du->libraryName;
        UST_MSG(kInfo, 8, t.c_str());
        return 0;
    }
    int32_t vlb = GetVlbTmpFileHandle(), map = GetMapTmpFileHandle();
    if (vlb == kNoHandle || map == kNoHandle) UST_MSG(kFatal0, 23);
    auto out = std::make_unique<OutputBuffer>(vlb);
    // The temporary file is used again for each unit, so writing must start at its beginning.
    out->Seek(0);
    u->map = std::make_unique<MapFile>(map, 0);
    if (!u->map->OpenForWriting()) {
        u->map.reset();
        return 0;
    }
    {
        StreamScope scope;
        StreamContext& sc = St().stream;
        try {
            // The order forms the map: header, access and objects heading go in before the tree,
            // specification and end after it. The map stays open on the record for the whole time.
            u->map->WriteHeader(du);
            u->map->WriteAccess(du, u);
            u->map->WriteObjectsHeading();
            sc.currentUnit = u;
            sc.architectureMode = false;
            WriteNodeDef(*out, node);
            sc.currentUnit = nullptr;
            out->Flush();
            // The size is the write position, not the length of the file, which may still carry
            // the tail of a longer unit written earlier. Flush comes first so that the bytes are
            // really in the file.
            c->pending.streamSize = out->Tell();
            u->map->WriteSpecification(du);
            u->map->WriteEnd();
            u->map->Writer()->Flush();
            c->pending.mapSize = u->map->Writer()->Tell();
            u->map.reset();
            out.reset();
        } catch (...) {
            u->map.reset();
            out.reset();
            // Message 4 is raised only if no fatal error has been marked yet, so an earlier one is
            // not reported twice.
            if (!FatalMark()) UST_MSG(kFatal, 4);
            return 0;
        }
    }
    c->pending.sourceFile = u->sourceFile;
    c->pending.unitValue = du->objectValue;
    if (u->sourceFile.empty()) {
        char area[1024] = {0};
        if (LIBRARIAN_GetRelUnitSourceFile(library, du->name.c_str(), area, sizeof area)) u->sourceFile = area;
        c->pending.sourceFile = u->sourceFile;
    }
    if (compare) {
        // Opens the stored map and stream and compares them with the temporary files just written.
        // If either cannot be opened, the unit counts as changed and is stored.
        shelf::KLibrary kl(library);
        std::unique_ptr<shelf::KUnit> ku(kl.GetUnitWithCreation(du->name.c_str()));
        shelf::KFileInfo mapInfo, vlbInfo;
        bool open = ku && ku->GetMainFileInfo(&mapInfo);
        if (open) {
            shelf::KVlbObject vo(ku.get());
            open = vo.GetVlbFileInfo(&vlbInfo);
        }
        if (open && CompareMapFiles(mapInfo.GetOpenedFileHandle(), mapInfo.GetRecordOffset(), map) &&
            CompareStreams(vlbInfo.GetOpenedFileHandle(), vlbInfo.GetRecordOffset(), vlbInfo.GetLenght(), vlb)) {
            u->Reset();
            // Returns before the unit's name enters the pending record, so an unchanged unit is
            // not handed to Commit by this call. The map and stream sizes go back to 0 for the
            // same reason.
            c->pending.streamSize = c->pending.mapSize = 0;
            UST_MSG(kInfo, du->kind == kEntity ? 27 : 31, du->name.c_str());
            return 6;
        }
    }
    if (du->kind == kEntity) {
        // Setting the name is what makes the record ready for Commit, so it happens only after
        // both files are complete.
        c->pending.entity = u->name;
    } else if (du->kind == kPackage) {
        c->pending.package = u->name;
    } else {
        c->pending.mapSize = c->pending.streamSize = 0;
        return 0;
    }
    if (lib && lib->contents) {
        int32_t id = 0;
        if (LIBRARIAN_GetModifyID(library, &id)) lib->contents->modifyId = id;
    }
    // Remembered so that UNITSTORE_CompilationTerminate can unload it.
    St().storedUnits.push_back(u);
    return 1;
}

uint8_t UNITSTORE_arc_StoreArchitecture(NodeDef* node, ArchitectureStructure* s) {
    LibraryConfig* c = Cfg();
    auto* du = node ? dynamic_cast<D_DesignUnit*>(node->definition) : nullptr;
    if (!c || !du || !s) return 0;
    const char* library = du->libraryName.c_str();
    LibraryEntry* lib = c->FindLibrary(du->libraryName);
    if (!lib) return 0;
    if (Refused(library)) return 0;
    UnitRecord* entity = lib->FindUnit(du->entityName, kEntity);
    if (!entity) return 0;
    // A pending package is always committed first, and so is a pending entity other than this one.
    // The architecture's own entity stays pending so that both can go over together: with "cnt"
    // pending, an architecture of "CNT" keeps it, while one of "alu" commits it.
    if (c->pending.package.empty()) {
        if (!c->pending.entity.empty() && !plat::EqualNoCase(c->pending.entity, entity->name)) Commit();
    } else {
        Commit();
    }
    ArchitectureRecord* arch = entity->ArchitectureForStore(du->name);
    if (!arch) return 0;
    int32_t h = GetArhTmpFileHandle();
    if (h == kNoHandle) {
        UST_MSG(kInfo, 8, "Can not open/create temporary ARH file");
        return 0;
    }
    {
        StreamScope scope;
        StreamContext& sc = St().stream;
        sc.singleLoad = true;
        sc.architectureMode = true;
        sc.architecture = arch;
        sc.currentUnit = entity;
        OutputBuffer out(h);
        out.Seek(0);
        WriteArchitectureStructure(out, *s, du);
        out.Flush();
        // Only the size is noted here. The architecture's name enters the pending record in
        // UNITSTORE_elb_PutElb, and Commit needs that name to pass this size on.
        c->pending.arhSize = out.Tell();
    }
    RaiseModifyId(lib);
    return 1;
}

// The buffer brings in a unit name and takes back the temporary directory; the result is the
// handle of the ELB file, or kNoHandle for bad arguments.
int32_t UNITSTORE_elb_GetElbTmpDir(char* buffer, size_t size) {
    LibraryConfig* c = Cfg();
    if (!c || !buffer || size == 0) return kNoHandle;
    // The ELB file is shared, so pending work is committed before it is written again. The one
    // case that keeps the record is a pending package whose name is in the buffer, as its ELB text
    // is the one about to follow.
    if ((c->pending.elbSize != 0 && !buffer[0]) || c->pending.package.empty() ||
        !plat::EqualNoCase(c->pending.package, buffer))
        Commit();
    std::snprintf(buffer, size, "%s", St().temporaryDirectory.c_str());
    return GetElbTmpFileHandle();
}

// Notes the size of an ELB text already written to the temporary file. With an architecture name
// it belongs to that architecture of the unit, with null to the body of a package.
uint8_t UNITSTORE_elb_PutElb(uint32_t size, const char* library, const char* unit, const char* architecture) {
    LibraryConfig* c = Cfg();
    if (!c || !library || !unit) return 0;
    LibraryEntry* lib = c->FindLibrary(library);
    if (!lib) return 0;
    if (Refused(library)) return 0;
    UnitRecord* u = lib->FindUnit(unit, kAnyKind);
    if (!u) return 0;
    std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", lib->name.c_str());
    std::string secondary;
    uint8_t kind;
    if (architecture) {
        if (!c->pending.package.empty()) Commit();
        // The pending record has room for one architecture. With "cnt" and its architecture "a"
        // noted, a second one, "b", commits those two first and later goes over alone under
        // architectureEntity.
        if (!c->pending.entity.empty() &&
            (!plat::EqualNoCase(c->pending.entity, u->name) || !c->pending.architecture.empty()))
            Commit();
        c->pending.architecture = architecture;
        c->pending.architectureEntity = u->name;
        c->pending.elbSize = size;
        secondary = architecture;
        kind = kArchitecture;
    } else {
        if (!plat::EqualNoCase(c->pending.package, u->name)) {
            Commit();
            // The body came without its package being stored just before, so there is no new
            // stream or map; kNoRecord says so in place of a length.
            c->pending.streamSize = c->pending.mapSize = kNoRecord;
        }
        c->pending.package = u->name;
        c->pending.elbSize = size;
        kind = kPackageBody;
    }
    if (!u->FindOrAddSecondaryUnit(secondary, kind)) return 0;
    RaiseModifyId(lib);
    return 1;
}

// Unlike the other stores, this one goes to the library manager at once, as kind 7 with only the
// ELB size set, and does not wait for Commit.
uint8_t UNITSTORE_elb_PutConfiguration(uint32_t size, const char* library, const char* configuration,
                                       const char* source) {
    LibraryConfig* c = Cfg();
    if (!c || !library || !configuration) return 0;
    LibraryEntry* lib = c->FindLibrary(library);
    if (!lib) return 0;
    if (Refused(library)) return 0;
    std::snprintf(St().currentLibrary, sizeof St().currentLibrary, "%s", lib->name.c_str());
    int r = AddUnitToLibrary(library, configuration, 7, source ? source : "", 0, 0, 0, size, 0, 0.0);
    if (r != 0 && !c->pending.binaryNames.empty())
        SHELF_AddBinaryFile(library, c->pending.binaryNames.c_str(), c->pending.binaryFile.c_str(), 1);
    c->ResetPendingCompilation();
    if (r != 1) {
        // A refused configuration is also taken out of the entry in memory, so that the entry does
        // not list a unit the library did not accept.
        lib->RemoveUnit(configuration);
        if (r == 6) OldVersion(library);
        UST_MSG(kFatal, 26, library);
    }
    // The entry in memory follows only after the library manager has accepted the configuration.
    if (!lib->AddUnit(configuration, kConfiguration, source)) return 0;
    RaiseModifyId(lib);
    return 1;
}

// Only notes the files; they are registered when Commit or UNITSTORE_elb_PutConfiguration stores
// the unit. The library must be the one being compiled.
uint8_t UNITSTORE_AddBinaryFile(const char* library, const char* names, const char* file) {
    LibraryConfig* c = Cfg();
    if (!c || !IsCurrent(library) || !names || !file) return 0;
    std::string list = names;
    list += '\0';
    // names holds up to two strings, each closed by a zero, so a byte after the first zero must be
    // readable even if there is only one. "a\0b\0" is kept whole, while "a\0\0" is kept as "a\0"
    // and the string's own terminator closes the list.
    const char* second = names + std::strlen(names) + 1;
    if (*second) {
        list += second;
        list += '\0';
    }
    c->pending.binaryNames = list;
    c->pending.binaryFile = file;
    return 1;
}

// ---- loading --------------------------------------------------------------------------------------

NodeDef* UNITSTORE_vlb_GetPrimaryUnit(const char* library, const char* unit, uint8_t kind) {
    LibraryConfig* c = Cfg();
    if (!c || !library || !unit) return nullptr;
    LibraryEntry* lib = c->FindLibrary(library);
    UnitRecord* u = lib ? lib->FindUnit(unit, kind) : nullptr;
    if (!u) return nullptr;
    std::string changed;
    // A package is not loaded if a unit it uses is newer; message 30 names both.
    if (u->kind == kPackage && u->FindNewerUsedUnit(&changed)) {
        UST_MSG(kError, 30, u->name.c_str(), changed.c_str());
        return nullptr;
    }
    c->currentUnit = u;
    c->InvalidateCachedIndexes();
    // State 2 returns the tree the record already holds, state 1 is unloaded and read afresh, and
    // a state that is still 3 or more gives null. The record owns the tree, so the pointer is good
    // only until the unit is unloaded.
    if (u->loadState == 2) return u->holder.get();
    if (u->loadState == 1) u->Unload();
    if (u->loadState >= 3) return nullptr;
    bool temporary = u->ReadsTemporary(false);
    // A package still in the temporary file can be read only once its ELB size is noted in the
    // pending record.
    if (temporary && u->kind == kPackage && c->pending.elbSize == 0) return nullptr;
    std::unique_ptr<InputBuffer> in =
        temporary ? std::make_unique<InputBuffer>(GetVlbTmpFileHandle(), 0) : u->OpenStream();
    if (!in || !in->IsValid()) return nullptr;
    u->holder = std::make_unique<NodeDef>();
    u->reader = std::move(in);
    {
        StreamScope scope;
        StreamContext& sc = St().stream;
        sc.currentUnit = u;
        sc.architectureMode = false;
        std::string file = FileOfHandle(u->reader->Handle());
        try {
            Definicja* root = GetNodeDef(*u->reader, 0);
            u->holder->definition = root;
            // A record of the tree may name the unit itself (an attribute of
            // the unit, a selected name through it): the lookup must find
            // this root rather than load the unit again over the holder
            // being filled.
            u->loadState = 2;
            ReadNodeDef(*u->reader, u->holder.get());
            // A stream that ends inside its tree was cut short.
            if (u->reader->HitEnd()) UST_MSG(kFatal, 1, u->name.c_str());
        } catch (const C_FatalError&) {
            // The half-read tree is unloaded before the error goes on, so a later call does not
            // find state 2 with an incomplete tree. The extra message tells which unit and file
            // the stream came from.
            std::string where = "Library stream of unit \"" + u->name + "\": " + file;
            u->Unload();
            UST_MSG(kInfo, 8, where.c_str());
            throw;
        }
        u->loadState = 2;
        try {
            // Fetching object 0 tests the map before the tree is given out; a unit without objects
            // passes on its header alone.
            if (!u->ReadHeader() || (u->objectCount > 0 && !u->ObjectAt(0))) {
                u->Unload();
                return nullptr;
            }
        } catch (const C_FatalError&) {
            u->Unload();
            throw;
        }
        auto* du = dynamic_cast<D_DesignUnit*>(u->holder->definition);
        if (du) {
            du->stamp = u->GetStamp();
            sc.defTab = nullptr;
            std::vector<int32_t> blocks;
            // Splits the object count into blocks of at most 1000: 2500 objects give 1000, 1000
            // and 500, and a count of 0 gives no blocks.
            for (int32_t left = u->objectCount; left > 0; left -= 1000) blocks.push_back(std::min(left, 1000));
            du->table->blockCounts = blocks;
            u->LoadAccess(nullptr);
        }
    }
    // The stream is needed only during the load, while the tree stays with the record.
    u->reader.reset();
    return u->holder.get();
}

D_DesignUnit* UNITSTORE_arc_GetArchitecture(const char* library, const char* entity, const char* architecture,
                                            ArchitectureStructure* s) {
    LibraryConfig* c = Cfg();
    if (!c || !library || !entity || !architecture || !s) return nullptr;
    LibraryEntry* lib = c->FindLibrary(library);
    UnitRecord* u = lib ? lib->FindUnit(entity, kEntity) : nullptr;
    ArchitectureRecord* arch = u ? u->FindArchitecture(architecture) : nullptr;
    if (!arch) return nullptr;
    auto& list = St().loadedArchitectures;
    // Each entity is listed once, even if several of its architectures are loaded. The list drives
    // the clean-up in UNITSTORE_CompilationTerminate and UNITSTORE_arc_ClearArchitectureCache.
    if (std::find(list.begin(), list.end(), u) == list.end()) list.push_back(u);
    shelf::KLibrary kl(library);
    std::unique_ptr<shelf::KUnit> ku(kl.GetUnit(shelf::KEntity(u->name.c_str(), 11)));
    if (!ku) return nullptr;
    shelf::KArcObject ka(ku.get(), arch->name.c_str());
    shelf::KFileInfo info;
    if (!ka.GetArcFileInfo(&info)) return nullptr;
    // Reads through a handle obtained from the shelf objects above. Being declared after them, the
    // buffer is destroyed before them.
    InputBuffer in(info.GetOpenedFileHandle(), info.GetRecordOffset());
    if (!in.IsValid()) return nullptr;
    StreamScope scope;
    StreamContext& sc = St().stream;
    sc.singleLoad = true;
    sc.architectureMode = true;
    sc.architecture = arch;
    sc.currentUnit = u;
    s->readMark = 1;
    return ReadArchitectureStructure(in, s);
}

// The arguments are not looked at: each architecture of the listed entities is emptied. The
// records and the list stay, unlike at the end of a compilation, where the records go too.
uint8_t UNITSTORE_arc_ClearArchitectureCache(const char*, const char*, const char*) {
    for (UnitRecord* u : St().loadedArchitectures)
        for (auto& a : u->architectures) {
            a->ClearTable();
            a->table.clear();
            a->tableOwns.clear();
            a->highest = 0;
            // Symbols are dropped only for design units with flag 0x2 set; others keep theirs.
            if (a->designUnit && (a->designUnit->flags & 0x2)) a->designUnit->symbols.reset();
        }
    return 1;
}

void UNITSTORE_FreeCacheForUnit(D_DesignUnit* unit) {
    LibraryConfig* c = Cfg();
    if (!c || !unit) return;
    LibraryEntry* lib = c->FindLibrary(unit->libraryName);
    UnitRecord* u = lib ? lib->FindUnit(unit->name, kAnyKind) : nullptr;
    if (!u) return;
    bool package = u->kind == kPackage;
    u->Unload();
    // Interfaces read so far are reset for units of every kind, not only packages, and the list is
    // emptied after its records have been used.
    for (UnitRecord* r : St().readInterfaces) r->Reset();
    St().readInterfaces.clear();
    if (!package) return;
    // Unloading a package also unloads the units that own cached definitions, taking the owner of
    // the first node each time until the cache is empty. The loop counts on Unload to take that
    // node out of the cache.
    while (CacheNode* first = c->cacheFirst) {
        Definicja* d = first->definition;
        LibraryEntry* l = c->FindLibrary(d->path.library);
        UnitRecord* r = l ? l->FindUnit(d->path.unit, d->path.unitKind) : nullptr;
        if (!r) break;
        r->Unload();
        // If the head is still the same node, the unload made no progress and the loop would never
        // end. Only the pointers are compared, as the node itself may be gone by now.
        if (c->cacheFirst == first) break;
    }
}
