// Definition, interface and component lookups for the front end.
#include <librarian/shelf.h>
#include <algorithm>
#include <platform/text.h>

#include "enable.h"
#include "itf.h"
#include "mapfile.h"
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

// The generics and ports are read into local lists and moved to the unit after the read succeeds,
// so a failed read leaves the unit's lists and its interfaceRead flag as they were.
bool ReadInterface(UnitRecord* unit) {
    shelf::KLibrary lib(unit->LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> ku(lib.GetUnit(shelf::KEntity(unit->name.c_str(), 10)));
    shelf::KFileInfo info;
    if (!ku || !ku->GetItfFileInfo(&info) || !info.Exist() || info.GetOpenedFileHandle() == kNoHandle) return false;
    auto generics = std::make_unique<AssistList>();
    auto ports = std::make_unique<AssistList>();
    if (!ELB1_readITF(info.GetOpenedFileHandle(), info.GetRecordOffset(), generics.get(), ports.get())) return false;
    unit->generics = std::move(generics);
    unit->ports = std::move(ports);
    unit->interfaceRead = 1;
    // Numbers run on from the generics into the ports: with two generics and three ports, the
    // generics get 0 and 1 and the ports 2, 3 and 4. InterfaceElement finds an element again by
    // this number, so the order of the two lists matters.
    int32_t n = 0;
    for (AssistList* l : {unit->generics.get(), unit->ports.get()})
        for (auto& node : l->nodes) node.definition->path = {unit->LibraryName(), unit->name, kNotVhdl, n++, 0};
    // A unit whose interface is read a second time is still listed once.
    auto& list = St().readInterfaces;
    if (std::find(list.begin(), list.end(), unit) == list.end()) list.push_back(unit);
    return true;
}

namespace {

// Reads the interface on first use, then searches both lists for the number that ReadInterface
// gave out. A number in neither list gives null.
Definicja* InterfaceElement(UnitRecord* unit, int32_t number) {
    if (!unit->interfaceRead && !ReadInterface(unit)) return nullptr;
    for (AssistList* l : {unit->generics.get(), unit->ports.get()})
        if (l)
            for (auto& node : l->nodes)
                if (node.definition->path.number == number) return node.definition;
    return nullptr;
}

// Callers walk the index up to objectCount right after this, so a unit whose header cannot be read
// counts as not found.
UnitRecord* HomeUnit(Definicja* d, uint8_t kind) {
    LibraryEntry* lib = Config()->FindLibrary(d->path.library);
    UnitRecord* u = lib ? lib->FindUnit(d->path.unit, kind) : nullptr;
    return (u && u->ReadHeader()) ? u : nullptr;
}

// The parameters of a subprogram: the entries after its own number.
template <typename F>
uint8_t ParameterWalk(Definicja* d, UnitRecord* home, F take) {
    // A result of 0 means a missing home unit or an index entry that could not be had. Reaching
    // the end of the parameters or of the index gives 1, even if nothing was taken.
    if (!home) return 0;
    // An operator's name starts with a double quote, as in "+". For such a name the walk also
    // accepts parameters called ~ANONYMOUS.
    bool op = !d->getName().empty() && d->getName()[0] == '"';
    bool anonymousTaken = false;
    for (int32_t i = d->path.number + 1; i < home->objectCount; ++i) {
        ObjectEntry* e = home->ObjectAt(i);
        if (!e) return 0;
        int k = e->kind;
        // These kinds may stand between parameters and are passed over, but once an anonymous
        // parameter was taken they end the list. For an operator at number 7 with ~ANONYMOUS
        // entries of kind 23 at 8 and 9 and a kind 4 entry at 10, the walk takes 8 and 9 and stops
        // at 10.
        if (k == 0 || k == 4 || k == 5) {
            if (anonymousTaken) return 1;
            continue;
        }
        // An entry of kind 10 is passed over while it is not visible; a visible one already
        // belongs to what follows the subprogram.
        if (k == 10) {
            if (anonymousTaken || e->visible) return 1;
            continue;
        }
        if (k >= 23 && k <= 27) {
            // Other names that start with a tilde are skipped without ending the walk. The hasName
            // test comes first, so a nameless entry goes on to take().
            if (e->hasName && e->name[0] == '~') {
                if (!(op && plat::EqualNoCase(e->name, "~ANONYMOUS"))) continue;
                anonymousTaken = true;
            }
            take(e);
            continue;
        }
        return 1;
    }
    return 1;
}

// Loads one object with singleLoad set and puts back the earlier value, also when the read throws.
// Saving the old value rather than clearing the flag keeps nested calls correct.
Definicja* LoadSingle(UnitRecord* u, ObjectEntry* e) {
    StreamContext& sc = St().stream;
    bool was = sc.singleLoad;
    sc.singleLoad = true;
    Definicja* d = nullptr;
    try {
        d = u->GetDefinition(e);
    } catch (...) {
        sc.singleLoad = was;
        throw;
    }
    sc.singleLoad = was;
    return d;
}

}  // namespace

}  // namespace ust

using namespace ust;

// Takes either a chain element or a library and unit name; the names select the unit when no
// element is given. Definitions already at hand are returned first, and the stream is read as a
// last step. The result then stays in the unit's holder, where later calls find it through
// loadState.
Definicja* UNITSTORE_vlb_GetEntityDefinition(EnableUnit* unit, const char* library, const char* name) {
    if (!Config()) return nullptr;
    UnitRecord* u = nullptr;
    if (unit) {
        if (unit->definition) return unit->definition;
        u = unit->record;
    } else {
        if (!library || !name) return nullptr;
        LibraryEntry* lib = Config()->FindLibrary(library);
        u = lib ? lib->FindUnit(name, kAnyKind) : nullptr;
    }
    if (!u) return nullptr;
    // A package may already have its definition in the library's unit chain. It is remembered in
    // the record, so the next call needs no chain search.
    if (u->kind == kPackage) {
        if (u->packageDefinition) return u->packageDefinition;
        if (u->library && u->library->contents)
            if (EnableUnit* eu = u->library->contents->FindUnitInChain(name ? name : u->name); eu && eu->definition) {
                u->packageDefinition = eu->definition;
                return eu->definition;
            }
    }
    // UNITSTORE_vlb_GetDefinitionOfPath tries currentUnit before it searches the libraries, so
    // paths into this entity resolve without a lookup.
    if (u->kind == kEntity) Config()->currentUnit = u;
    // States 1 and 2 answer from the holder, and 3 or higher gives null without a read. A state
    // below 1 goes on to the stream.
    if (u->loadState == 1 || u->loadState == 2) return u->holder ? u->holder->definition : nullptr;
    if (u->loadState >= 3) return nullptr;
    std::unique_ptr<InputBuffer> own;
    InputBuffer* in = u->reader.get();
    uint32_t back = 0;
    // The unit's own reader may stand in the middle of its stream. Its position is kept, the
    // definition is read from offset 0, and the position is put back afterwards.
    if (in) {
        back = in->Tell();
        in->Seek(0);
    } else {
        // Without a reader, a temporary unit can be read here if it is an entity, from the
        // temporary file. A temporary unit of another kind leaves own empty and gives null.
        if (u->ReadsTemporary(false) && u->kind == kEntity)
            own = std::make_unique<InputBuffer>(GetVlbTmpFileHandle(), 0);
        else if (!u->ReadsTemporary(false))
            own = u->OpenStream();
        if (!own || !own->IsValid()) return nullptr;
        in = own.get();
    }
    StreamContext& sc = St().stream;
    // currentUnit and defTab belong to the shared stream context. Both are restored on success and
    // on an exception, so a read under way for another unit goes on with its own values.
    UnitRecord* prevUnit = sc.currentUnit;
    parsecore::DefTab* prevTab = sc.defTab;
    sc.currentUnit = u;
    u->holder = std::make_unique<NodeDef>();
    try {
        u->holder->definition = GetNodeDef(*in, 1);
    } catch (...) {
        sc.currentUnit = prevUnit;
        sc.defTab = prevTab;
        // Dropping the half-made holder, with loadState not set to 1, keeps a later call from
        // returning an incomplete definition.
        u->holder.reset();
        throw;
    }
    u->loadState = 1;
    sc.currentUnit = prevUnit;
    sc.defTab = prevTab;
    if (!own) in->Seek(back);
    if (u->kind == kPackage) u->packageDefinition = u->holder->definition;
    return u->holder->definition;
}

// FindAnyUnit also yields non-VHDL units. For those no stream is read: the definition comes from
// the unit's chain element, and is null if it has none.
Definicja* UNITSTORE_GetPrimaryUnitAlsoNonVhdl(const char* library, const char* name) {
    if (!Config() || !library || !name) return nullptr;
    LibraryEntry* lib = Config()->FindLibrary(library);
    UnitRecord* u = lib ? lib->FindAnyUnit(name, kAnyKind) : nullptr;
    if (!u) return nullptr;
    if (!u->notVhdl) return UNITSTORE_vlb_GetEntityDefinition(nullptr, library, name);
    return u->enableUnit ? u->enableUnit->definition : nullptr;
}

// For a VHDL unit just the definition is delivered, and generics and ports are not written, so the
// caller must set them beforehand. For a non-VHDL unit they point to lists that the unit record
// still owns.
uint8_t UNITSTORE_GetEntityDefinitionForDefaultBinding(EnableLibrary* list, const char* name, Definicja** definition,
                                                       AssistList** generics, AssistList** ports) {
    *definition = nullptr;
    if (!Config() || !list || !list->Named() || !name) return 0;
    LibraryEntry* lib = Config()->FindLibrary(list->libraryName);
    UnitRecord* u = lib ? lib->FindAnyUnit(name, kAnyKind) : nullptr;
    if (!u) return 0;
    if (!u->notVhdl) {
        *definition = UNITSTORE_vlb_GetEntityDefinition(nullptr, lib->name.c_str(), u->name.c_str());
        return *definition ? 1 : 0;
    }
    *definition = u->MakeInterfaceUnit();
    if (!*definition) return 0;
    *generics = u->generics.get();
    *ports = u->ports.get();
    return 1;
}

uint8_t UNITSTORE_vlb_GetInterface(AssistList* list, Definicja* d, uint8_t wanted) {
    if (!Config() || !list || !d || d->kind < 9 || d->kind > 32) return 0;
    // An object that cannot be loaded is left out of the list without failing the whole call.
    auto add = [&](UnitRecord* home, ObjectEntry* e) {
        Definicja* x = LoadSingle(home, e);
        if (!x) return;
        if (St().configurationFlag) x->workIndex = x->path.tableIndex;
        list->addElement(x);
    };
    switch (d->kind) {
        case 9:
        case 10:
        case 31:
        case 32: {
            UnitRecord* home = HomeUnit(d, d->path.unitKind);
            // All parameters are added here; wanted plays no part for subprograms.
            return ParameterWalk(d, home, [&](ObjectEntry* e) { add(home, e); });
        }
        case 12: {
            auto* du = static_cast<D_DesignUnit*>(d);
            LibraryEntry* lib = Config()->FindLibrary(du->libraryName);
            UnitRecord* u = lib ? lib->FindAnyUnit(du->name, kEntity) : nullptr;
            if (!u) return 0;
            if (u->notVhdl) {
                if (!u->generics && !u->ports && !ReadInterface(u)) return 0;
                // A wanted kind of 29 selects the ports; any other value selects the generics.
                AssistList* src = wanted == 29 ? u->ports.get() : u->generics.get();
                if (src)
                    for (auto& n : src->nodes) list->addElement(n.definition);
                list->resetMembers();
                // The elements belong to the unit's own interface lists. If the caller's list
                // owned them too, they would be freed twice.
                list->ownsElements = false;
                return 1;
            }
            if (!u->ReadHeader()) return 0;
            for (int32_t i = 0; i < u->objectCount; ++i) {
                ObjectEntry* e = u->ObjectAt(i);
                if (!e) return 0;
                // Kinds 4 and 5 are passed over even when visible, so they cannot end the walk
                // early.
                if (e->kind == 4 || e->kind == 5) continue;
                if (e->kind == 29 || e->kind == 30) {
                    // Both interface kinds continue the walk, though one is added. With wanted 29
                    // and entries of kind 30, 4, 29 and then a visible 10, number 2 is added and
                    // the walk stops at number 3.
                    if (e->kind == wanted) add(u, e);
                    continue;
                }
                if (e->visible) break;
            }
            return 1;
        }
        case 18: {
            UnitRecord* home = HomeUnit(d, d->path.unitKind);
            if (!home) return 0;
            // The walk starts behind the object's own number, as its generics and ports follow it
            // in the index. Unlike the entity case, a visible entry of kind 4 or 5 ends it too.
            for (int32_t i = d->path.number + 1; i < home->objectCount; ++i) {
                ObjectEntry* e = home->ObjectAt(i);
                if (!e) return 0;
                if (e->kind == 29 || e->kind == 30) {
                    if (e->kind == wanted) add(home, e);
                    continue;
                }
                if (e->visible) return 1;
            }
            return 1;
        }
        default: return 0;
    }
}

// Works like UNITSTORE_vlb_GetInterface but hands names to the tree and takes both interface
// kinds. VHDL objects go in as index entries, with no definition loaded;
// UNITSTORE_vlb_GetDefinitionOfObject can load one later. Elements of a non-VHDL unit go in as
// definitions.
uint8_t UNITSTORE_vlb_GetComponent(BTree* tree, Definicja* d) {
    if (!Config() || !tree || !d) return 0;
    auto enter = [&](ObjectEntry* e) { tree->lookupBTree(e->name, e, e->kind, nullptr); };
    switch (d->kind) {
        case 9:
        case 10:
        case 31:
        case 32: return ParameterWalk(d, HomeUnit(d, kAnyKind), enter);
        case 12: {
            auto* du = static_cast<D_DesignUnit*>(d);
            LibraryEntry* lib = Config()->FindLibrary(du->libraryName);
            UnitRecord* u = lib ? lib->FindAnyUnit(du->name, kEntity) : nullptr;
            if (!u) return 0;
            if (u->notVhdl) {
                if (!u->generics && !u->ports && !ReadInterface(u)) return 0;
                for (AssistList* l : {u->generics.get(), u->ports.get()})
                    if (l)
                        for (auto& n : l->nodes)
                            tree->lookupBTree(n.definition->getName(), n.definition, n.definition->kind, nullptr);
                return 1;
            }
            if (!u->ReadHeader()) return 0;
            for (int32_t i = 0; i < u->objectCount; ++i) {
                ObjectEntry* e = u->ObjectAt(i);
                if (!e) return 0;
                // The interface kinds are tested before visibility, so a visible generic or port
                // does not end the walk.
                if (e->kind == 29 || e->kind == 30)
                    enter(e);
                else if (e->kind != 4 && e->kind != 5 && e->visible)
                    break;
            }
            return 1;
        }
        case 18: {
            UnitRecord* home = HomeUnit(d, kAnyKind);
            if (!home) return 0;
            for (int32_t i = d->path.number + 1; i < home->objectCount; ++i) {
                ObjectEntry* e = home->ObjectAt(i);
                if (!e) return 0;
                if (e->kind == 29 || e->kind == 30)
                    enter(e);
                else if (e->visible)
                    break;
            }
            return 1;
        }
        default: return 0;
    }
}

Definicja* UNITSTORE_vlb_GetTypeDefinition(const char* library, const char* unit, const char* type) {
    if (!Config() || !library || !unit || !type) return nullptr;
    LibraryEntry* lib = Config()->FindLibrary(library);
    UnitRecord* u = lib ? lib->FindUnit(unit, kAnyKind) : nullptr;
    return u ? u->FindTypeDefinition(type) : nullptr;
}

// Resolves a path in a fixed order: the built-in standard package, the architecture being read,
// the current unit, then the libraries. A definition in the cache is preferred to a new read.
Definicja* UNITSTORE_vlb_GetDefinitionOfPath(const PathToDef* path) {
    if (!path || !Config()) return nullptr;
    if (plat::EqualNoCase(path->library, "std") && plat::EqualNoCase(path->unit, "standard"))
        return parsecore::getSTDDef(*path);
    StreamContext& sc = St().stream;
    // Architecture objects come from the table of the architecture in the stream context. With
    // none active the answer is null, and no library is searched.
    if (path->unitKind == kArchitecture) {
        if (sc.architectureMode && sc.architecture) return sc.architecture->At(path->number);
        return nullptr;
    }
    UnitRecord* u = Config()->currentUnit;
    if (!(u && plat::EqualNoCase(u->name, path->unit) && plat::EqualNoCase(u->LibraryName(), path->library))) {
        LibraryEntry* lib = Config()->FindLibrary(path->library);
        u = lib ? lib->FindAnyUnit(path->unit, path->unitKind) : nullptr;
        if (!u) return nullptr;
    }
    if (u->notVhdl) return InterfaceElement(u, path->number);
    ObjectEntry* e = u->ObjectAt(path->number);
    if (!e) return nullptr;
    if (!e->cache || !e->cache->definition) {
        Definicja* d = LoadSingle(u, e);
        if (!d) UST_MSG(kFatal, 119, path->unit.c_str());
        return d;
    }
    Definicja* d = e->cache->definition;
    if (d == sc.accessDefinition && sc.accessType) {
        // A reference back to the access declaration being read.
        return d;
    }
    // A cached definition of kind 4 or 5 can still lack its type while types are pending, so it is
    // completed before it is handed out. The access declaration being read has already returned
    // above.
    if (sc.pendingTypes && (e->kind == 4 || e->kind == 5) && !d->getType()) ResolvePendingType(d);
    return d;
}

Definicja* UNITSTORE_vlb_GetDefinitionOfObject(ObjectEntry* object) {
    if (!object || !object->hasName || !object->unit) return nullptr;
    UnitRecord* u = object->unit;
    if (u == St().stdStandard) {
        // The object's number is its position in the unit's index, so the third entry gives 2.
        // This needs an object that points into that vector, not a copy.
        PathToDef p{"std", "standard", kPackage, static_cast<int32_t>(object - u->index.data()), 0};
        return parsecore::getSTDDef(p);
    }
    return LoadSingle(u, object);
}

uint8_t UNITSTORE_vlb_ReadAttributeSpecification(parsecore::Specification* spec, D_DesignUnit* unit) {
    if (!Config() || !spec || !unit) return 0;
    LibraryEntry* lib = Config()->FindLibrary(unit->libraryName);
    UnitRecord* u = lib ? lib->FindUnit(unit->name, unit->kind) : nullptr;
    // The hasSpecifications flag spares opening the map for a unit marked as having none.
    if (!u || !u->hasSpecifications) return 0;
    Config()->currentUnit = u;
    std::unique_ptr<MapFile> m;
    if (u->ReadsTemporary(true))
        m = std::make_unique<MapFile>(GetMapTmpFileHandle(), 0);
    else
        m = u->OpenMap();
    if (!m || !m->OpenForReading()) return 0;
    bool ok = m->ReadSpecification(spec);
    return ok ? 1 : 0;
}

namespace {
UnitRecord* Configuration(const char* library, const char* configuration) {
    if (!Config() || !library || !configuration) return nullptr;
    LibraryEntry* lib = Config()->FindLibrary(library);
    return lib ? lib->FindUnit(configuration, kConfiguration) : nullptr;
}
// Reads the entity and architecture names from the configuration's stored record into the unit,
// starting at the record's offset in the already opened file.
bool ReadNames(UnitRecord* u) {
    shelf::KLibrary lib(u->LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> ku(lib.GetUnit(shelf::KConfiguration(u->name.c_str())));
    if (!ku) return false;
    shelf::KElbObject elb(ku.get());
    shelf::KFileInfo info;
    if (!elb.GetElbFileInfo(&info) || info.GetOpenedFileHandle() == kNoHandle) return false;
    InputBuffer in(info.GetOpenedFileHandle(), info.GetRecordOffset());
    return in.IsValid() && u->ReadConfigurationNames(in);
}
}  // namespace

// The name is read from the library on the first request and then kept in the unit. The returned
// pointer refers to the unit's string, so it lasts no longer than the record or the string's next
// change.
const char* UNITSTORE_GetConfigurationEntity(const char* library, const char* configuration) {
    UnitRecord* u = Configuration(library, configuration);
    if (!u) return nullptr;
    if (!u->configEntity.empty()) return u->configEntity.c_str();
    return ReadNames(u) ? u->configEntity.c_str() : nullptr;
}

const char* UNITSTORE_GetConfigurationArchitecture(const char* library, const char* configuration) {
    UnitRecord* u = Configuration(library, configuration);
    if (!u || u->configArchitecture.empty()) return nullptr;
    return ReadNames(u) ? u->configArchitecture.c_str() : nullptr;
}
