// Visible libraries and units, their merges and resets.
#include "enable.h"

#include <librarian/shelf.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages.h"
#include "state.h"
#include "unitstore/unitstore.h"

namespace ust {

// ---- the visibility heap ------------------------------------------------------------------

namespace visheap {
namespace {
// A multiple of 16, so rounding a request up to 16 never pushes it past a chunk: 99990 becomes
// 100000 and still fits.
constexpr size_t kChunk = 100000;
// Bump allocator state. `blocks` owns the memory, while `at` and `left` describe the unused tail
// of the current chunk. Nothing is returned singly; Free() drops the lot and puts the counters
// back to their starting values.
struct Heap {
    std::vector<void*> blocks;
    char* at = nullptr;
    size_t left = 0;
    bool grown = false;
    size_t chunks = 0;
    bool failNext = false;
    ~Heap() { Free(); }
    void Free() {
        for (void* b : blocks) std::free(b);
        blocks.clear();
        at = nullptr;
        left = 0;
        grown = false;
        chunks = 0;
    }
};
Heap& H() {
    static Heap h;
    return h;
}
void* Block(size_t size) {
    // The flag is cleared before the throw, so one request fails and the next goes through. It is
    // tested here rather than in Allocate, so requests served from the current chunk leave it
    // armed.
    if (H().failNext) {
        H().failNext = false;
        throw C_MemoryError();
    }
    void* b = std::malloc(size);
    if (!b) throw C_MemoryError();
    H().blocks.push_back(b);
    return b;
}
}  // namespace

// Hands out 16-byte multiples from the current chunk, so 17 bytes take 32. The memory is raw and
// stays valid until Recreate().
void* Allocate(size_t size) {
    Heap& h = H();
    size = (size + 15) & ~size_t(15);
    // An oversized request gets a block of its own. Zeroing `left` abandons the rest of the
    // current chunk, so the next small request opens a new one. Such blocks count neither in
    // `chunks` nor towards `grown`.
    if (size > kChunk) {
        h.left = 0;
        return Block(size);
    }
    if (size > h.left) {
        char* c = static_cast<char*>(Block(kChunk));
        // The first chunk leaves `grown` false; the second sets it. UNITSTORE_ResetEnableObjects
        // uses that to decide whether the heap is worth dropping.
        if (h.chunks++ > 0) h.grown = true;
        h.at = c;
        h.left = kChunk;
    }
    void* p = h.at;
    h.at += size;
    h.left -= size;
    return p;
}
bool Grown() { return H().grown; }
size_t Chunks() { return H().chunks; }
void FailNext() { H().failNext = true; }
void Recreate() { H().Free(); }
}  // namespace visheap

// ---- cursors ------------------------------------------------------------------------------

namespace {
// Walk positions shared by the whole process, not kept per list or unit. Two interleaved walks
// would move each other's position, so a walk has to finish or be reset before another starts.
EnableLibrary* libraryCursor = nullptr;
EnableUnit* unitCursor = nullptr;
bool unitAtStart = true;
ObjectItem* objectCursor = nullptr;
bool objectAtStart = true;
int32_t objectIndex = 0;
// The library that the logical parent accessors prefer over a unit's own binding. ResetCursors
// leaves it alone, so it outlives a walk until another walk, the library's destructor or a heap
// reset changes it.
EnableLibrary* iterationLibrary = nullptr;
}  // namespace

void ResetCursors() {
    libraryCursor = nullptr;
    unitCursor = nullptr;
    unitAtStart = true;
    objectCursor = nullptr;
    objectAtStart = true;
    objectIndex = 0;
}

// ---- EnableUnit ----------------------------------------------------------------------------

EnableUnit::EnableUnit(UnitRecord* r) : name(r->name), record(r), kind(r->kind) {
    // Keeps the address of the binding, not its current value. When the library contents are bound
    // to another element, units built from them see the new parent without being touched.
    if (r->library && r->library->contents) parentSlot = &r->library->contents->boundLibrary;
}
EnableUnit::EnableUnit(const std::string& n, uint8_t k) : name(n), kind(k) {}

EnableUnit::~EnableUnit() {
    // The chain behind this unit goes too, one unit at a time.
    EnableUnit* u = next;
    // Detaching `next` here and in the loop means each deleted unit sees an empty chain. Without
    // it the destructor would recurse once per unit, and a long chain could exhaust the stack.
    next = nullptr;
    while (u) {
        EnableUnit* n = u->next;
        u->next = nullptr;
        delete u;
        u = n;
    }
    while (objects) {
        ObjectItem* n = objects->next;
        delete objects;
        objects = n;
    }
    // The record's back pointers are cleared only where they still refer to this unit, so a later
    // replacement survives. The comparison has to come before `definition` is deleted.
    if (record && record->packageDefinition == definition) record->packageDefinition = nullptr;
    if (record && record->enableUnit == this) record->enableUnit = nullptr;
    delete definition;
}

bool EnableUnit::HasIndex(int32_t i) const {
    for (ObjectItem* o = objects; o; o = o->next)
        if (o->index == i) return true;
    return false;
}

size_t EnableUnit::ObjectCount() const {
    size_t n = 0;
    for (ObjectItem* o = objects; o; o = o->next) ++n;
    return n;
}

void EnableUnit::SetLogicalParentLibraryDefinition(parsecore::D_Library* d) {
    EnableLibrary* l = iterationLibrary ? iterationLibrary : (parentSlot ? *parentSlot : nullptr);
    if (!l) return;
    // The library element owns its definition, so a replaced one is deleted here. The comparison
    // keeps a repeated call with the same pointer from destroying what is about to be stored.
    if (l->definition != d) delete l->definition;
    l->definition = d;
}

parsecore::D_Library* EnableUnit::GetLogicalParentLibraryDefinition() const {
    EnableLibrary* l = iterationLibrary ? iterationLibrary : (parentSlot ? *parentSlot : nullptr);
    return l ? l->definition : nullptr;
}

const char* EnableUnit::GetLogicalParentLibraryName() const {
    EnableLibrary* l = iterationLibrary ? iterationLibrary : (parentSlot ? *parentSlot : nullptr);
    return l ? l->libraryName : nullptr;
}

// Returns one visible, named object per call and nullptr at the end, after which the next call
// starts over. Units with a current `all` mark are walked by index through the record; others go
// through their explicit object list. Names starting with '~' are skipped in both modes.
ObjectEntry* EnableUnit::GetNextObject() {
    if (!all || allStale) {
        for (;;) {
            ObjectItem* item = objectAtStart ? objects : objectCursor;
            objectAtStart = false;
            if (!item) {
                objectAtStart = true;
                objectCursor = nullptr;
                return nullptr;
            }
            // The position moves on before the filters run, so a skipped entry is not looked at
            // again and the next call resumes behind the returned one.
            objectCursor = item->next;
            ObjectEntry* o = item->object;
            if (!o || !o->hasName || o->name[0] == '~') continue;
            if (o->visible) return o;
        }
    }
    if (!record) return nullptr;
    for (;;) {
        // A zero count at the start may just mean the header has not been read, so it is read
        // before the count is believed. A failed read ends the walk with the index still at 0.
        if (objectIndex == 0 && record->objectCount == 0 && !record->ReadHeader()) return nullptr;
        if (objectIndex != 0) record->ReadHeader();
        if (objectIndex >= record->objectCount) {
            objectIndex = 0;
            return nullptr;
        }
        ObjectEntry* o = record->ObjectAt(objectIndex++);
        if (!o || !o->hasName || o->name[0] == '~' || !o->visible) continue;
        return o;
    }
}

// Appends the matches to `list` without clearing it, and returns 1 even when there are none.
// Unlike GetNextObject, it searches the whole record for an `all` unit even if that mark is stale.
uint8_t EnableUnit::GetObjectListWithName(const std::string& n, std::vector<ObjectEntry*>* list) {
    if (all && record) {
        record->ReadHeader();
        for (int32_t i = 0; i < record->objectCount; ++i) {
            ObjectEntry* o = record->ObjectAt(i);
            if (o && o->hasName && plat::EqualNoCase(o->name, n)) list->push_back(o);
        }
        return 1;
    }
    for (ObjectItem* i = objects; i; i = i->next)
        if (i->object && i->object->hasName && plat::EqualNoCase(i->object->name, n)) list->push_back(i->object);
    // Leaves the explicit walk at its end: the next GetNextObject call in that mode returns
    // nullptr and rearms the start.
    objectAtStart = false;
    objectCursor = nullptr;
    return 1;
}

// ---- EnableLibrary ---------------------------------------------------------------------------

void* EnableLibrary::operator new(size_t size) { return visheap::Allocate(size); }

EnableLibrary::EnableLibrary() = default;
EnableLibrary::EnableLibrary(const std::string& n) { SetName(n); }

void EnableLibrary::SetName(const std::string& n) {
    // The name shares the lifetime of the heap, not of the element. Renaming leaves the old text
    // in place until the heap is dropped.
    libraryName = static_cast<char*>(visheap::Allocate(n.size() + 1));
    std::memcpy(libraryName, n.c_str(), n.size() + 1);
}

// Ends this element and those behind it. Owned units are deleted as a chain; borrowed ones stay
// with the lender, which merely loses its references to this element.
EnableLibrary::~EnableLibrary() {
    if (iterationLibrary == this) iterationLibrary = nullptr;
    if (libraryCursor == this) libraryCursor = nullptr;
    if (ownsUnits) {
        delete firstUnit;
    } else if (lender) {
        auto& b = lender->borrowers;
        b.erase(std::remove(b.begin(), b.end(), this), b.end());
        if (lender->boundLibrary == this) lender->boundLibrary = nullptr;
    }
    firstUnit = lastUnit = nullptr;
    EnableLibrary* n = next;
    next = nullptr;
    // Followers are detached before they are destroyed, which keeps the recursion one level deep
    // however long the list is.
    while (n) {
        EnableLibrary* after = n->next;
        n->next = nullptr;
        n->~EnableLibrary();  // the heap frees nothing singly
        n = after;
    }
    delete definition;
}

// Pass nullptr to start and the last result to go on. The search stops at the first unit not in
// use, so it depends on used units standing at the front, as MoveToFront arranges. Packages with
// nothing made visible are passed over.
EnableUnit* EnableLibrary::GetNextUsedPackage(EnableUnit* previous) {
    for (EnableUnit* u = previous ? previous->next : firstUnit; u && u->InUse(); u = u->next)
        if (u->kind == kPackage && (u->objects || u->all)) return u;
    return nullptr;
}

// ---- internal operations --------------------------------------------------------------------

EnableLibrary* FindOrAddLibrary(EnableLibrary* list, const std::string& n) {
    ResetCursors();
    LibraryEntry* e = Config() ? Config()->FindLibrary(n) : nullptr;
    if (!e) return nullptr;
    EnableLibrary* head = list->Head();
    // An unnamed head stands for an empty list. It is filled in rather than followed by a new
    // element, so the caller's list pointer stays valid.
    if (!head->Named()) {
        head->SetName(e->name);
        return head;
    }
    EnableLibrary* last = head;
    for (EnableLibrary* l = head; l; l = l->next) {
        if (plat::EqualNoCase(l->libraryName, n)) return l;
        last = l;
    }
    auto* added = new EnableLibrary(e->name);
    added->head = head;
    last->next = added;
    return added;
}

// Units match on kind and name together, ignoring case, so an entity and a package may share a
// name. With `appendOnly` the search is skipped and the caller must know that the unit is not in
// the chain yet.
EnableUnit* FindOrAddUnit(EnableLibrary* element, UnitRecord* record, bool appendOnly) {
    if (!element->firstUnit) {
        auto* u = new EnableUnit(record);
        element->firstUnit = element->lastUnit = u;
        // An existing binding is kept; the element becomes the parent only if the library contents
        // have none.
        if (u->parentSlot && !*u->parentSlot) *u->parentSlot = element;
        return u;
    }
    if (!appendOnly)
        for (EnableUnit* u = element->firstUnit; u; u = u->next)
            if (u->kind == record->kind && plat::EqualNoCase(u->name, record->name)) return u;
    auto* u = new EnableUnit(record);
    element->lastUnit->next = u;
    element->lastUnit = u;
    return u;
}

// Relinks the unit as first and marks it in use, which builds the run of used units at the front
// that other walks stop after. A unit that isn't in this element's chain is left unchanged.
void MoveToFront(EnableLibrary* element, EnableUnit* unit) {
    EnableUnit* prev = nullptr;
    EnableUnit* u = element->firstUnit;
    while (u && u != unit) {
        prev = u;
        u = u->next;
    }
    if (!u) return;
    if (prev) {
        prev->next = u->next;
        // With A, B, C and C moved, the chain becomes C, A, B and the last unit must become B.
        if (element->lastUnit == u) element->lastUnit = prev;
        u->next = element->firstUnit;
        element->firstUnit = u;
    }
    // A borrowed chain has its ends stored in the library contents as well. Both copies must
    // agree, or the next borrower would start in the middle of the chain.
    if (!element->ownsUnits) {
        if (!u->record || !u->record->library || !u->record->library->contents)
            UST_MSG(kFatal, 130, u->name.c_str());
        LibraryContents* c = u->record->library->contents;
        c->firstUnit = element->firstUnit;
        c->lastUnit = element->lastUnit;
    }
    const char* parent = u->parentSlot && *u->parentSlot ? (*u->parentSlot)->libraryName : nullptr;
    // The standard package of std moves to the front like other units but doesn't get the in-use
    // mark.
    if (plat::EqualNoCase(u->name, "standard") && parent && plat::EqualNoCase(parent, "std")) return;
    u->inUse = 1;
}

// Keeps the list unique by index and in order of insertion. Returns 0 for an index already
// present. The unit owns the item, not the object it points to.
uint8_t AddObject(EnableUnit* unit, ObjectEntry* object, int32_t index) {
    ObjectItem** at = &unit->objects;
    while (*at) {
        if ((*at)->index == index) return 0;
        at = &(*at)->next;
    }
    *at = new ObjectItem{object, index, nullptr};
    return 1;
}

// Returns 1 if the whole chain is in use, or 0 at the first unit that isn't. Units ahead of that
// one have already been cleared.
uint8_t ClearStaleMarks(EnableUnit* first) {
    for (EnableUnit* u = first; u; u = u->next) {
        if (!u->InUse()) return 0;
        u->allStale = 0;
    }
    return 1;
}

// Points the element at the chain of `contents` without taking ownership, and registers it there
// so that its destructor can sign off. Null contents leave it empty.
void Borrow(EnableLibrary* element, LibraryContents* contents) {
    element->firstUnit = contents ? contents->firstUnit : nullptr;
    element->lastUnit = contents ? contents->lastUnit : nullptr;
    element->ownsUnits = 0;
    // Already registered with this lender. Going on would only remove and add the same entry; the
    // chain ends above still had to be refreshed.
    if (element->lender == contents) return;
    if (element->lender) {
        auto& b = element->lender->borrowers;
        b.erase(std::remove(b.begin(), b.end(), element), b.end());
    }
    element->lender = contents;
    if (contents) contents->borrowers.push_back(element);
}

void ConnectToLibrary(EnableLibrary* element, LibraryEntry* entry) {
    // Called for its effect, with the result dropped, before `contents` is read on the next line.
    entry->FirstUnit();
    Borrow(element, entry->contents);
    if (element->firstUnit && element->firstUnit->parentSlot && !*element->firstUnit->parentSlot)
        *element->firstUnit->parentSlot = element;
}

namespace {

bool IsStdStandard(EnableUnit* u) {
    if (!u || !plat::EqualNoCase(u->name, "standard")) return false;
    const char* p = u->parentSlot && *u->parentSlot ? (*u->parentSlot)->libraryName : nullptr;
    // The bound element's name decides when there is one. The record's library is a fallback for
    // units not bound yet.
    if (p) return plat::EqualNoCase(p, "std");
    return u->record && u->record->library && plat::EqualNoCase(u->record->library->name, "std");
}

// With `share`, `dst` takes over the chain of `src`; otherwise visibility is copied unit by unit.
// As each copied unit is moved to the front, source units A, B, C end up as C, B, A in a separate
// destination chain.
void Merge(EnableLibrary* dst, EnableLibrary* src, bool allUnits, bool share) {
    if (share) {
        if (src->lender) {
            Borrow(dst, src->lender);
        } else {
            dst->firstUnit = src->firstUnit;
            dst->lastUnit = src->lastUnit;
        }
        return;
    }
    for (EnableUnit* s = src->firstUnit; s; s = s->next) {
        // This ends the merge instead of skipping one unit, so it relies on units with visible
        // objects standing ahead of those without.
        if (!allUnits && !s->all && !s->objects) break;
        EnableUnit* d = nullptr;
        for (EnableUnit* x = dst->firstUnit; x; x = x->next)
            if (x == s) d = x;
        if (!d) {
            if (s->record) {
                d = FindOrAddUnit(dst, s->record, false);
            } else {
                // Without a record there is nothing to look up by, so the copy carries name and
                // kind alone. Units of the temporary list arrive here, since their records have
                // been cleared.
                d = new EnableUnit(s->name, s->kind);
                if (!dst->firstUnit)
                    dst->firstUnit = dst->lastUnit = d;
                else
                    dst->lastUnit = dst->lastUnit->next = d;
            }
        }
        if (s->all) {
            d->all = 1;
        } else {
            for (ObjectItem* i = s->objects; i; i = i->next)
                if (!d->HasIndex(i->index)) AddObject(d, i->object, i->index);
        }
        MoveToFront(dst, d);
    }
}

}  // namespace

}  // namespace ust

using namespace ust;

void UNITSTORE_ResetEnableGlobals() { ResetCursors(); }

// Finds the library in the list or, with `create`, adds it and attaches its units. Returns nullptr
// if the configuration doesn't know the name, or if it isn't listed and `create` is 0. A library
// without units still yields a named element.
EnableLibrary* UNITSTORE_vlb_AccessLibrary(EnableLibrary* list, const char* library, uint8_t keepMarks,
                                           uint8_t create) {
    if (!list || !library || !Config()) return nullptr;
    LibraryEntry* entry = Config()->FindLibrary(library);
    if (!entry) return nullptr;
    EnableLibrary* head = list->Head();
    EnableLibrary* element = nullptr;
    if (head->Named()) {
        EnableLibrary* last = head;
        for (EnableLibrary* l = head; l; l = l->next) {
            if (plat::EqualNoCase(l->libraryName, library)) {
                // A library already in the list is returned without loading or borrowing again.
                // Unless `keepMarks` is set, its first unit is marked in use.
                if (!keepMarks && l->firstUnit) l->firstUnit->inUse = 1;
                return l;
            }
            last = l;
        }
        if (!create) return nullptr;
        element = new EnableLibrary(entry->name);
        element->head = head;
        last->next = element;
    } else {
        if (!create) return nullptr;
        head->SetName(library);
        element = head;
    }
    entry->LoadUnits();
    LibraryContents* c = entry->contents;
    if (!c || !c->units) return element;
    if (element->firstUnit) {
        c->boundLibrary = element;
        element->firstUnit->inUse = 1;
        return element;
    }
    entry->FirstUnit();
    Borrow(element, c);
    if (element->firstUnit) {
        // Rebinding makes this element the parent seen by units that hold the slot, replacing an
        // earlier list's element.
        c->boundLibrary = element;
        if (!IsStdStandard(element->firstUnit)) element->firstUnit->inUse = 1;
    }
    return element;
}

EnableUnit* UNITSTORE_vlb_AccessUnitInLibrary(EnableLibrary* library, const char* unit) {
    if (!unit || !library || !library->Named() || !Config()) return nullptr;
    LibraryEntry* e = Config()->FindLibrary(library->libraryName);
    UnitRecord* u = e ? e->FindAnyUnit(unit, kAnyKind) : nullptr;
    if (!u) return nullptr;
    // Units flagged this way are returned as they are, without the check for newer used units and
    // without being moved to the front.
    if (u->notVhdl) return u->enableUnit;
    std::string changed;
    // A package that uses a unit newer than itself is refused with message 30 and gains no
    // visibility.
    if (u->kind == kPackage && u->FindNewerUsedUnit(&changed)) {
        UST_MSG(kError, 30, u->name.c_str(), changed.c_str());
        return nullptr;
    }
    if (!u->enableUnit) return nullptr;
    MoveToFront(library, u->enableUnit);
    return u->enableUnit;
}

// Makes one name, or everything for "all", visible in the unit, and returns whether that worked.
// std.standard reports success without recording anything.
uint8_t UNITSTORE_vlb_AccessObjectInUnit(EnableUnit* unit, const char* object) {
    if (!unit || !object) return 0;
    if (IsStdStandard(unit)) return 1;
    if (unit->record && unit->record->notVhdl) return 0;
    UnitRecord* r = unit->record;
    if (plat::EqualNoCase(object, "all")) {
        // The mark is set even when no object can be fetched. A stale mark is lifted only if the
        // record yields its first object.
        unit->all = 1;
        if (r && r->ObjectAt(0)) unit->allStale = 0;
        return 1;
    }
    if (!r || !r->ObjectAt(0)) return 0;
    r->ReadHeader();
    uint8_t found = 0;
    // The loop runs on after a hit because overloaded names occupy several entries: a name at
    // indexes 2 and 5 adds both. A repeated request adds nothing but still returns 1.
    for (int32_t i = 0; i < r->objectCount; ++i) {
        ObjectEntry* o = r->ObjectAt(i);
        if (o && o->hasName && plat::EqualNoCase(o->name, object)) {
            AddObject(unit, o, i);
            found = 1;
        }
    }
    return found;
}

EnableUnit* UNITSTORE_vlb_IsPackageEnable(EnableLibrary* list, const char* package) {
    if (!list || !package) return nullptr;
    std::vector<EnableLibrary*> libs;
    for (EnableLibrary* l = list->Head(); l; l = l->next) libs.push_back(l);
    // Libraries are searched from last to first, so the most recently added one wins when two hold
    // a package of the same name. Units not in use count too.
    for (auto it = libs.rbegin(); it != libs.rend(); ++it)
        for (EnableUnit* u = (*it)->firstUnit; u; u = u->next)
            if (u->kind == kPackage && plat::EqualNoCase(u->name, package)) {
                MoveToFront(*it, u);
                return u;
            }
    return nullptr;
}

EnableUnit* UNITSTORE_lookupPrimaryName(EnableLibrary* library, const char* name) {
    // A leading quote marks an operator symbol, which cannot name a primary unit. Unlike
    // UNITSTORE_vlb_AccessUnitInLibrary, this lookup neither moves nor marks the unit.
    if (!library || !library->Named() || !name || name[0] == '"' || !Config()) return nullptr;
    LibraryEntry* e = Config()->FindLibrary(library->libraryName);
    UnitRecord* u = e ? e->FindAnyUnit(name, kAnyKind) : nullptr;
    return u ? u->enableUnit : nullptr;
}

// Steps through the units of the list across libraries. `list` is read only when no walk is under
// way, so call UNITSTORE_ResetEnableGlobals before switching lists. After the final nullptr the
// next call starts afresh.
EnableUnit* UNITSTORE_vlb_GetNextEnableUnit(EnableLibrary* list, uint8_t onlyInUse) {
    if (!libraryCursor) {
        if (!list) return nullptr;
        libraryCursor = list->Head();
        iterationLibrary = libraryCursor;
        unitAtStart = true;
    }
    for (;;) {
        EnableUnit* u = nullptr;
        bool ended = false;
        if (unitAtStart) {
            u = libraryCursor->firstUnit;
            unitAtStart = false;
        } else {
            u = unitCursor;
        }
        if (!u) {
            ended = true;
        } else if (onlyInUse && !u->inUse) {
            ended = true;
        }
        if (!ended) {
            // The successor is saved before returning, so moving the returned unit within its
            // chain doesn't change where the walk resumes.
            unitCursor = u->next;
            iterationLibrary = libraryCursor;
            return u;
        }
        unitAtStart = true;
        unitCursor = nullptr;
        libraryCursor = libraryCursor->next;
        if (!libraryCursor) return nullptr;
        if (!onlyInUse) iterationLibrary = libraryCursor;
    }
}

EnableUnit* UNITSTORE_vlb_CheckEntityAmount(EnableLibrary* list, const char* entity, int32_t* count) {
    *count = 0;
    EnableUnit* first = nullptr;
    // Drops a walk left unfinished by a caller, so counting starts at the head. An entity present
    // in two libraries gives a count of 2 and the unit from the first.
    ResetCursors();
    while (EnableUnit* u = UNITSTORE_vlb_GetNextEnableUnit(list, 0)) {
        if (u->kind == kEntity && plat::EqualNoCase(u->name, entity)) {
            ++*count;
            if (!first) first = u;
        }
    }
    return first;
}

uint8_t UNITSTORE_vlb_UpdateEnableLibraries(EnableLibrary* destination, EnableLibrary* source, uint8_t share) {
    if (!destination || !source) return 1;
    // The temporary list receives only the leading units with visible objects; other destinations
    // receive them all.
    bool allUnits = destination->Head() != St().temporaryList;
    EnableLibrary* dhead = destination->Head();
    if (!source->Head()->Named()) return 1;
    for (EnableLibrary* s = source->Head(); s; s = s->next) {
        EnableLibrary* d = nullptr;
        if (!dhead->Named()) {
            dhead->SetName(s->libraryName);
            d = dhead;
        } else {
            EnableLibrary* last = dhead;
            for (EnableLibrary* l = dhead; l; l = l->next) {
                if (plat::EqualNoCase(l->libraryName, s->libraryName)) d = l;
                last = l;
            }
            if (!d) {
                d = new EnableLibrary(s->libraryName);
                d->head = dhead;
                last->next = d;
            }
        }
        // Must be cleared before the merge, which may copy bare chain pointers. If the mark
        // stayed, both elements would delete the same units.
        if (share) d->ownsUnits = 0;
        Merge(d, s, allUnits, share);
    }
    return 1;
}

uint8_t UNITSTORE_CopyEnableLibraryToTemp(EnableLibrary* source) {
    State& st = St();
    if (st.temporaryList) st.temporaryList->~EnableLibrary();
    // Stored in the state before the merge, because the merge recognises the temporary list by
    // this pointer.
    st.temporaryList = new EnableLibrary();
    UNITSTORE_vlb_UpdateEnableLibraries(st.temporaryList, source, 0);
    for (EnableLibrary* l = st.temporaryList; l; l = l->next)
        for (EnableUnit* u = l->firstUnit; u; u = u->next) u->record = nullptr;
    return 1;
}

// Ends the in-use run of each library: marks are cleared, `all` becomes stale, and units without
// visible objects sink behind those that have some. For A with nothing, B with `all` and C with
// objects, the order becomes B, C, A.
void UNITSTORE_vlb_ResetNewFlag(EnableLibrary* list) {
    if (!list) return;
    for (EnableLibrary* l = list->Head(); l; l = l->next) {
        EnableUnit* prev = nullptr;
        EnableUnit* u = l->firstUnit;
        while (u && u->inUse) {
            u->inUse = 0;
            if (u->all) {
                u->allStale = 1;
                prev = u;
                u = u->next;
                continue;
            }
            EnableUnit* succ = u->next;
            if (!u->objects && succ && (succ->inUse || succ->all || succ->objects)) {
                // Move u behind the last unit in use that follows it.
                EnableUnit* after = succ;
                while (after->next && (after->next->inUse || after->next->all || after->next->objects))
                    after = after->next;
                if (prev)
                    prev->next = succ;
                else
                    l->firstUnit = succ;
                u->next = after->next;
                after->next = u;
                if (l->lastUnit == after) l->lastUnit = u;
                if (!l->ownsUnits) {
                    if (!u->record || !u->record->library || !u->record->library->contents)
                        UST_MSG(kFatal, 130, u->name.c_str());
                    LibraryContents* c = u->record->library->contents;
                    c->firstUnit = l->firstUnit;
                    c->lastUnit = l->lastUnit;
                }
                // `prev` stays as it is, since `succ` has taken the place of the moved unit. The
                // unit now sits behind the run with its mark cleared, so the loop stops when it
                // gets there.
                u = succ;
                continue;
            }
            prev = u;
            u = succ;
        }
    }
}

void UNITSTORE_ResetEnableObjects() {
    State& st = St();
    st.workingLibraryFlag = 0;
    st.tableIndexFlag = 0;
    if (LibraryConfig* c = Config()) {
        for (auto* n = c->directories.Next(nullptr, true); n; n = c->directories.Next(n, true)) {
            LibraryContents* lc = n->second;
            if (lc->chainReset || !lc->firstUnit) continue;
            lc->boundLibrary = nullptr;
            // Only the leading run in use is stripped of its marks and objects. The units
            // themselves stay in the library's chain.
            for (EnableUnit* u = lc->firstUnit; u && u->InUse(); u = u->next) {
                u->all = u->allStale = u->ownLibrary = 0;
                if (auto* du = dynamic_cast<parsecore::D_DesignUnit*>(u->definition)) du->symbols.release();
                while (u->objects) {
                    ObjectItem* next = u->objects->next;
                    delete u->objects;
                    u->objects = next;
                }
            }
        }
    }
    // Has to precede dropping the heap: the destructor reads the element's memory and frees units
    // that live outside that heap.
    if (st.temporaryList) st.temporaryList->~EnableLibrary();
    st.temporaryList = nullptr;
    // As long as one chunk was enough, the heap is kept and goes on filling. Once a second was
    // opened it is dropped, and list pointers still held by callers become invalid.
    if (visheap::Grown()) {
        // Every list ends with the heap: nothing of ours may point into it.
        if (LibraryConfig* c = Config())
            for (auto* n = c->directories.Next(nullptr, true); n; n = c->directories.Next(n, true)) {
                n->second->boundLibrary = nullptr;
                n->second->borrowers.clear();
            }
        ResetCursors();
        iterationLibrary = nullptr;
        visheap::Recreate();
    }
}

// Rebuilds in `list` the visibility stored with an architecture. Returns 0 if the architecture or
// its file can't be found, or if the stored integer isn't 56.
uint8_t UNITSTORE_GetEnableLibraryForArchitecture(const char* library, const char* entity, const char* architecture,
                                                  EnableLibrary* list) {
    if (!Config() || !list) return 0;
    LibraryEntry* lib = Config()->FindLibrary(library ? library : "");
    UnitRecord* ent = lib ? lib->FindUnit(entity ? entity : "", kEntity) : nullptr;
    ArchitectureRecord* arch = ent ? ent->FindArchitecture(architecture ? architecture : "") : nullptr;
    if (!arch) return 0;
    shelf::KLibrary kl(library);
    std::unique_ptr<shelf::KUnit> ku(kl.GetUnit(shelf::KEntity(ent->name.c_str(), 11)));
    if (!ku) return 0;
    shelf::KArcObject ka(ku.get(), arch->name.c_str());
    shelf::KFileInfo info;
    if (!ka.GetArcFileInfo(&info) || info.GetOpenedFileHandle() == kNoHandle) return 0;
    InputBuffer in(info.GetOpenedFileHandle(), info.GetRecordOffset());
    in.ReadToken();
    if (in.ReadInt32() != 56) {
        UST_MSG(kError, 18, arch->name.c_str());
        return 0;
    }
    for (int i = 0; i < 3; ++i) in.ReadToken();
    std::string tok = in.ReadToken();
    // Objects, units and libraries are nested runs, each closed by a dot. "work pkg 3 7 . . ."
    // makes objects 3 and 7 of pkg in work visible. An empty token closes a run too, so input that
    // stops early can't loop forever.
    while (!tok.empty() && tok != ".") {
        bool own = false;
        if (tok == "~") {
            own = true;
            tok = in.ReadToken();
        }
        EnableLibrary* element = FindOrAddLibrary(list, tok);
        LibraryEntry* le = Config()->FindLibrary(tok);
        // The library's chain is borrowed before its units are read, so the moves below reorder
        // that shared chain instead of starting a separate one.
        if (element && le && !element->firstUnit) {
            le->FirstUnit();
            Borrow(element, le->contents);
            if (element->firstUnit && element->firstUnit->parentSlot && !*element->firstUnit->parentSlot)
                *element->firstUnit->parentSlot = element;
        }
        for (std::string u = in.ReadToken(); !u.empty() && u != "."; u = in.ReadToken()) {
            UnitRecord* r = le ? le->FindPrimary(u) : nullptr;
            EnableUnit* eu = nullptr;
            if (r && element) {
                eu = r->enableUnit ? r->enableUnit : FindOrAddUnit(element, r, false);
                MoveToFront(element, eu);
                if (own) eu->ownLibrary = 1;
            }
            for (std::string t = in.ReadToken(); !t.empty() && t != "."; t = in.ReadToken()) {
                // The tokens of a unit that can't be found are still consumed, which keeps the
                // reader in step with the dots.
                if (!eu) continue;
                if (t == "all") {
                    eu->all = 1;
                    r->ObjectAt(0);
                } else if (!eu->all) {
                    int32_t i = static_cast<int32_t>(ParseInt64(t.c_str()));
                    if (ObjectEntry* o = r->ObjectAt(i)) AddObject(eu, o, i);
                }
            }
        }
        tok = in.ReadToken();
    }
    return 1;
}
