// The library list, the unit records and the loading of single definitions.
#include "library.h"

#include <librarian/librarian.h>
#include <librarian/shelf.h>
#include <platform/text.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "enable.h"
#include "mapfile.h"
#include "messages.h"
#include "state.h"
#include "stream.h"
#include "unitstore/unitstore.h"

namespace ust {

using parsecore::D_DesignUnit;

// ---- ArchitectureRecord -----------------------------------------------------------

ArchitectureRecord::~ArchitectureRecord() { ClearTable(); }

// Copies the text with its closing zero into the newest chunk and returns a pointer that lasts as
// long as the pool, since a chunk is never resized. Text that does not fit opens a new chunk and
// leaves the rest of the old one unused: 2000 characters need 2001 bytes and get a chunk of just
// that size.
const char* ArchitectureRecord::InternName(const std::string& text) {
    size_t need = text.size() + 1;
    if (pool.empty() || poolUsed + need > poolSize) {
        poolSize = std::max<size_t>(1024, need);
        pool.push_back(std::make_unique<char[]>(poolSize));
        poolUsed = 0;
    }
    char* p = pool.back().get() + poolUsed;
    std::memcpy(p, text.c_str(), need);
    poolUsed += need;
    return p;
}

// Gives one empty slot per number from 0 to `highest`, so 5 makes six slots, and none when
// `highest` is 0 or less. Clearing comes first because assign would overwrite owned pointers
// without deleting them.
void ArchitectureRecord::MakeTable() {
    ClearTable();
    table.assign(highest > 0 ? static_cast<size_t>(highest) + 1 : 0, nullptr);
    tableOwns.assign(table.size(), false);
}

// Deletes just the definitions the table owns and forgets the borrowed ones. The size stays as it
// was, and `tableOwns` must have the same length as `table`.
void ArchitectureRecord::ClearTable() {
    for (size_t i = 0; i < table.size(); ++i)
        if (tableOwns[i]) delete table[i];
    std::fill(table.begin(), table.end(), nullptr);
    std::fill(tableOwns.begin(), tableOwns.end(), false);
}

// Takes bit 0x40, which HoldsRead tests, off the definitions in the table; the definitions
// themselves stay in place.
void ArchitectureRecord::ClearReadMarks() {
    for (Definicja* d : table)
        if (d) d->flags &= static_cast<uint16_t>(~0x40);
}

bool ArchitectureRecord::HoldsRead(int32_t n) const {
    Definicja* d = At(n);
    return d && (d->flags & 0x40);
}

void ArchitectureRecord::Store(Definicja* d, bool owned) {
    int32_t n = d->path.number;
    // A negative number has no slot. An owned definition is deleted here, so the caller must not
    // use it after the call.
    if (n < 0) {
        if (owned) delete d;
        return;
    }
    if (static_cast<size_t>(n) >= table.size()) {
        // A number above the structure's highest: grow rather than write past the table.
        table.resize(static_cast<size_t>(n) + 1, nullptr);
        tableOwns.resize(table.size(), false);
    }
    // An owned predecessor is deleted unless it is the same object; storing the same pointer again
    // merely changes the ownership mark.
    if (tableOwns[static_cast<size_t>(n)] && table[static_cast<size_t>(n)] != d) delete table[static_cast<size_t>(n)];
    table[static_cast<size_t>(n)] = d;
    tableOwns[static_cast<size_t>(n)] = owned;
}

Definicja* ArchitectureRecord::At(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= table.size()) return nullptr;
    return table[static_cast<size_t>(n)];
}

// ---- UnitRecord -----------------------------------------------------------------------

UnitRecord::~UnitRecord() {
    Reset();
    // The EnableUnit of a non-VHDL unit is not linked into the library's chain by
    // FindOrCreateUnit, so the record deletes it. `next` is cleared first because the destructor
    // of EnableUnit destroys whatever follows it.
    if (notVhdl && enableUnit) {
        enableUnit->next = nullptr;
        delete enableUnit;
    }
}

const std::string& UnitRecord::LibraryName() const {
    // Static, because the function returns a reference that must outlive the call when there is no
    // library.
    static const std::string none;
    return library ? library->name : none;
}

bool UnitRecord::ReleaseCachedDefinitions() {
    if (kind == kConfiguration) return true;
    if (index.empty()) return false;
    auto* du = holder ? dynamic_cast<D_DesignUnit*>(holder->definition) : nullptr;
    for (size_t i = 0; i < index.size(); ++i) {
        ObjectEntry& e = index[i];
        if (!e.cache) continue;
        // The design unit's table gives up the definition before RemoveFromCache deletes it;
        // otherwise the slot would keep a dead pointer. The entry's `cache` is set to null by
        // RemoveFromCache.
        if (du) du->table->addDefIntoLib(static_cast<int32_t>(i), nullptr);
        if (Config()) Config()->RemoveFromCache(e.cache);
    }
    return true;
}

// Drops what was loaded from the stream but keeps the header data, the object index and the
// secondary units, which Reset discards as well. Cached definitions go while the holder still
// exists, because their table is reached through it.
void UnitRecord::Unload() {
    ReleaseCachedDefinitions();
    // packageDefinition may be the same object as the holder's definition, so it is compared and
    // cleared before the holder goes.
    if (packageDefinition && holder && packageDefinition == holder->definition) packageDefinition = nullptr;
    holder.reset();
    orphans.clear();
    reader.reset();
    loadState = 0;
}

// Returns the record to its unread state, so that later calls load everything again from the map
// and stream. Name, kind, library and source file stay, and so does the EnableUnit.
void UnitRecord::Reset() {
    map.reset();
    // Must come before index.clear(): cache nodes point to index entries, and RemoveFromCache
    // writes to them.
    ReleaseCachedDefinitions();
    if (packageDefinition && holder && packageDefinition == holder->definition) packageDefinition = nullptr;
    holder.reset();
    orphans.clear();
    index.clear();
    secondaries.clear();
    reader.reset();
    architectures.clear();
    indexLoaded = secondaryLoaded = architecturesLoaded = headerRead = loadState = 0;
    objectCount = 0;
    generics.reset();
    ports.reset();
    // MakeInterfaceUnit keeps its design unit in this EnableUnit. It is deleted here and made anew
    // on the next request.
    if (notVhdl && enableUnit) {
        delete enableUnit->definition;
        enableUnit->definition = nullptr;
    }
    designUnitMade = interfaceRead = 0;
}

// True while this unit is the one being compiled: its name matches the pending entity or package,
// its library is the compiling one, and a size has been recorded. Map and stream are judged apart,
// so one can come from its temporary file while the other still comes from the library.
bool UnitRecord::ReadsTemporary(bool forMap) const {
    LibraryConfig* c = Config();
    if (!c || !library) return false;
    bool named = (kind == kEntity && plat::EqualNoCase(name, c->pending.entity)) ||
                 (kind == kPackage && plat::EqualNoCase(name, c->pending.package));
    uint32_t size = forMap ? c->pending.mapSize : c->pending.streamSize;
    return named && size != kNoRecord && c->compilingLibrary && *c->compilingLibrary &&
           plat::EqualNoCase(c->compilingLibrary, library->name);
}

// The temporary file is read from offset 0, a stored map from its record offset. Null means that
// the unit or its open file could not be had.
std::unique_ptr<MapFile> UnitRecord::OpenMap() {
    if (ReadsTemporary(true)) return std::make_unique<MapFile>(GetMapTmpFileHandle(), 0);
    shelf::KLibrary lib(LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> u(lib.GetUnitWithCreation(name.c_str()));
    shelf::KFileInfo info;
    if (!u || !u->GetMainFileInfo(&info) || info.GetOpenedFileHandle() == kNoHandle) return nullptr;
    return std::make_unique<MapFile>(info.GetOpenedFileHandle(), info.GetRecordOffset());
}

std::unique_ptr<InputBuffer> UnitRecord::OpenStream() {
    if (ReadsTemporary(false)) return std::make_unique<InputBuffer>(GetVlbTmpFileHandle(), 0);
    shelf::KLibrary lib(LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> u(lib.GetUnitWithCreation(name.c_str()));
    if (!u) return nullptr;
    shelf::KVlbObject vlb(u.get());
    shelf::KFileInfo info;
    if (!vlb.GetVlbFileInfo(&info) || info.GetOpenedFileHandle() == kNoHandle) return nullptr;
    return std::make_unique<InputBuffer>(info.GetOpenedFileHandle(), info.GetRecordOffset());
}

bool UnitRecord::ReadHeader() {
    if (headerRead) return true;
    // Set before the attempt, so the map is tried once until the mark is cleared again.
    headerRead = 1;
    if (notVhdl) return false;
    if (!map) {
        map = OpenMap();
        if (!map || !map->OpenForReading()) {
            map.reset();
            return false;
        }
    }
    if (map->ReadVersion() != kFormatVersion) {
        // The text is built before the map is dropped, since the handle comes from its reader. The
        // code further down uses `map`, so it relies on the fatal message not returning.
        std::string where = "Map file of unit \"" + name + "\": " + FileOfHandle(map->Reader()->Handle());
        map.reset();
        UST_MSG(kInfo, 8, where.c_str());
        UST_MSG(kFatal, 1, name.c_str());
    }
    int32_t count = map->ReadInfo(&stamp);
    if (count < 0) {
        std::string where = "Map file of unit \"" + name + "\": " + FileOfHandle(map->Reader()->Handle());
        map.reset();
        UST_MSG(kInfo, 8, where.c_str());
        UST_MSG(kFatal, 1, name.c_str());
    }
    // The map stays open here, so that LoadIndex can go on with it instead of opening it again.
    objectCount = count;
    return true;
}

// Reads the header on demand. FindNewerUsedUnit compares these values to see which unit is newer.
int64_t UnitRecord::GetStamp() {
    if (!headerRead) ReadHeader();
    return stamp;
}

// Fills the index from the object part of the map, placing each entry by its own number and not by
// its order in the file. A unit with no objects succeeds with an empty index.
bool UnitRecord::LoadIndex() {
    if (!headerRead && !ReadHeader()) return false;
    if (objectCount == 0) return true;
    if (!map) {
        map = OpenMap();
        if (!map || !map->OpenForReading()) {
            map.reset();
            return false;
        }
    }
    map->SeekObjects();
    // Numbers that the map does not mention keep an empty entry, which GetDefinition refuses
    // because it has no name.
    index.assign(static_cast<size_t>(objectCount), ObjectEntry{});
    for (;;) {
        ObjectEntry e;
        int32_t n = map->ReadObject(&e, kind);
        if (n < 0) break;
        if (n >= objectCount) continue;  // the index has exactly count entries
        e.unit = this;
        // Cache nodes and callers hold addresses into this vector, so it must not be resized while
        // they are in use.
        index[static_cast<size_t>(n)] = std::move(e);
    }
    hasSpecifications = map->NextIsSpecification() ? 1 : 0;
    // A complete map has more text after its objects, so reaching the end here means that entries
    // may be lacking; the partial index is thrown away.
    if (map->Reader()->HitEnd()) {
        // The object part did not end with its section line: cut short.
        std::string where = "Map file of unit \"" + name + "\": " + FileOfHandle(map->Reader()->Handle());
        map.reset();
        index.clear();
        UST_MSG(kInfo, 8, where.c_str());
        UST_MSG(kFatal, 1, name.c_str());
    }
    map.reset();
    return true;
}

// Loads the index on first use and marks it loaded only on success, so a failed load is tried
// again. With objectCount 3 the numbers 0 to 2 are valid. The pointer holds until Reset clears the
// index.
ObjectEntry* UnitRecord::ObjectAt(int32_t number) {
    if (kind == kConfiguration) return nullptr;
    if (!indexLoaded) {
        if (!LoadIndex()) return nullptr;
        indexLoaded = 1;
    }
    if (index.empty() || number < 0 || number >= objectCount) return nullptr;
    return &index[static_cast<size_t>(number)];
}

Definicja* UnitRecord::FindTypeDefinition(const std::string& n) {
    if (kind == kConfiguration || notVhdl) return nullptr;
    // Called for its effect of loading the index; null also covers a unit without objects.
    if (!ObjectAt(0)) return nullptr;
    for (auto& e : index) {
        if (!e.hasName || !plat::EqualNoCase(e.name, n)) continue;
        // The first entry with the name decides: if its kind is neither 4 nor 5 the search ends
        // with null, even if a later entry has the same name.
        return (e.kind == 4 || e.kind == 5) ? GetDefinition(&e) : nullptr;
    }
    return nullptr;
}

namespace {
// Tells which kinds GetDefinition may read by offset. The gaps are 12 to 17, 20, 28, 44, 50, 52,
// 57 to 59, 65 and 66; asking for one of those is fatal.
bool HasObjectLine(int k) {
    return (k >= 1 && k <= 11) || k == 18 || k == 19 || (k >= 21 && k <= 27) || (k >= 29 && k <= 43) ||
           (k >= 45 && k <= 49) || k == 51 || (k >= 53 && k <= 56) || (k >= 60 && k <= 64) || k == 67;
}
}  // namespace

// Returns the cached definition if there is one. Otherwise it reads the record at the entry's
// offset, through the unit's open reader or, without one, through a stream opened for this call
// alone.
Definicja* UnitRecord::GetDefinition(ObjectEntry* entry) {
    if (kind == kConfiguration || !entry || !entry->hasName) return nullptr;
    if (entry->cache && entry->cache->definition) return entry->cache->definition;
    std::unique_ptr<InputBuffer> own;
    InputBuffer* in = reader.get();
    if (!in) {
        own = OpenStream();
        if (!own || !own->IsValid()) return nullptr;
        in = own.get();
    }
    if (!HasObjectLine(entry->kind)) UST_MSG(kFatal, 118);
    // Reading a record can be part of another read on the same stream. Position and current unit
    // are therefore saved here and put back on both the normal and the exception path.
    uint32_t back = in->Tell();
    in->Seek(entry->offset);
    StreamContext& sc = St().stream;
    UnitRecord* previous = sc.currentUnit;
    sc.currentUnit = this;
    Definicja* result = nullptr;
    try {
        result = ReadRecordAt(*in, entry->kind);
    } catch (...) {
        sc.currentUnit = previous;
        in->Seek(back);
        throw;
    }
    sc.currentUnit = previous;
    in->Seek(back);
    return result;
}

// Reads the access part of the map into `list`, or into a new list when none is given. The map is
// closed afterwards, whatever the result.
bool UnitRecord::LoadAccess(EnableLibrary* list) {
    if (!map) map = OpenMap();
    if (!map || !map->OpenForReading()) {
        map.reset();
        return false;
    }
    auto* du = holder ? dynamic_cast<D_DesignUnit*>(holder->definition) : nullptr;
    if (!list) {
        list = new EnableLibrary();
        if (du) {
            du->visibleLibraries = list;
            // The callback receives a void pointer, so the cast is needed for the destructor of
            // EnableLibrary to run when the design unit drops its list.
            du->dropVisibleLibraries = [](void* l) { delete static_cast<EnableLibrary*>(l); };
        }
    }
    bool ok = map->ReadAccess(list, du, this);
    map.reset();
    return ok;
}

bool UnitRecord::LoadSecondaryUnits() {
    if (secondaryLoaded) return true;
    // Set before the search, so one attempt is made until Reset; a failed one is not repeated.
    secondaryLoaded = 1;
    if (notVhdl || kind == kConfiguration) return true;
    if (kind == kPackage) {
        char area[1024];
        // Only the answer matters: a package has at most one body, recorded without a name. The
        // text put in `area` is not used.
        if (LIBRARIAN_GetPackageBody(LibraryName().c_str(), name.c_str(), area, sizeof area)) {
            auto s = std::make_unique<SecondaryUnit>();
            s->kind = kPackageBody;
            s->owner = this;
            secondaries.push_back(std::move(s));
        }
        return true;
    }
    shelf::KLibrary lib(LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> u(lib.GetUnit(shelf::KEntity(name.c_str(), 11)));
    if (!u) return false;
    shelf::KArcObjectIterator it(u.get());
    while (auto a = it.Next()) {
        auto s = std::make_unique<SecondaryUnit>();
        s->name = a->Name();
        s->hasName = true;
        s->kind = kArchitecture;
        s->owner = this;
        secondaries.push_back(std::move(s));
    }
    return true;
}

// Architectures are matched by name without regard to case, and an empty name finds none. A
// package body is matched by kind alone, whatever name is given.
SecondaryUnit* UnitRecord::FindSecondaryUnit(const std::string& n, uint8_t k) {
    if (kind == kConfiguration) return nullptr;
    LoadSecondaryUnits();
    for (auto& s : secondaries) {
        if (s->kind != k) continue;
        if (k == kArchitecture) {
            if (!n.empty() && plat::EqualNoCase(s->name, n)) return s.get();
        } else if (k == kPackageBody) {
            return s.get();
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

SecondaryUnit* UnitRecord::FindOrAddSecondaryUnit(const std::string& n, uint8_t k) {
    LoadSecondaryUnits();
    for (auto& s : secondaries) {
        if (s->kind != k) continue;
        if (k == kArchitecture && plat::EqualNoCase(s->name, n)) return s.get();
        if (k == kPackageBody) return s.get();
        if (k != kArchitecture) return nullptr;
    }
    // The list holds unique_ptrs, so the returned pointer stays good when later additions make the
    // vector grow.
    auto s = std::make_unique<SecondaryUnit>();
    s->name = n;
    s->hasName = !n.empty();
    s->kind = k;
    s->owner = this;
    secondaries.push_back(std::move(s));
    return secondaries.back().get();
}

bool UnitRecord::LoadArchitectures() {
    if (kind != kEntity) return false;
    shelf::KLibrary lib(LibraryName().c_str());
    std::unique_ptr<shelf::KUnit> u(lib.GetUnit(shelf::KEntity(name.c_str(), 11)));
    if (!u) return false;
    // Set only once the unit has been found, so a failed call is repeated on the next request.
    // FindOrAddArchitecture keeps records that already exist from being doubled.
    architecturesLoaded = 1;
    shelf::KArcObjectIterator it(u.get());
    while (auto a = it.Next()) FindOrAddArchitecture(a->Name());
    return true;
}

ArchitectureRecord* UnitRecord::FindArchitecture(const std::string& n) {
    if (!architecturesLoaded) LoadArchitectures();
    for (auto& a : architectures)
        if (plat::EqualNoCase(a->name, n)) return a.get();
    return nullptr;
}

// Unlike FindArchitecture this does not load the library's list first; LoadArchitectures itself
// calls it while filling that list.
ArchitectureRecord* UnitRecord::FindOrAddArchitecture(const std::string& n) {
    for (auto& a : architectures)
        if (plat::EqualNoCase(a->name, n)) return a.get();
    architectures.push_back(std::make_unique<ArchitectureRecord>(n));
    architectures.back()->owner = this;
    return architectures.back().get();
}

// Loads the stored architectures before adding, so that a known one is returned instead of a
// second record. Units other than entities get null.
ArchitectureRecord* UnitRecord::ArchitectureForStore(const std::string& n) {
    if (kind != kEntity) return nullptr;
    if (!architecturesLoaded) LoadArchitectures();
    if (ArchitectureRecord* a = FindArchitecture(n)) return a;
    return FindOrAddArchitecture(n);
}

// Gives -1 when the librarian knows no position for the unit; 0 is a valid position.
int32_t UnitRecord::StoredStreamPosition() {
    uint32_t s = 0, m = 0;
    if (!GetVlbMapPos(LibraryName().c_str(), name.c_str(), &s, &m)) return -1;
    return static_cast<int32_t>(s);
}
int32_t UnitRecord::StoredMapPosition() {
    uint32_t s = 0, m = 0;
    if (!GetVlbMapPos(LibraryName().c_str(), name.c_str(), &s, &m)) return -1;
    return static_cast<int32_t>(m);
}

// Makes a design unit that stands for the outside view, owned by the EnableUnit, and reads its
// generics and ports once. If the interface cannot be read the result is null, but the design unit
// is kept and the next call tries the reading again.
D_DesignUnit* UnitRecord::MakeInterfaceUnit() {
    if (!enableUnit) enableUnit = new EnableUnit(this);
    if (!enableUnit->definition) {
        auto du = std::make_unique<D_DesignUnit>(enableUnit->kind ? enableUnit->kind : uint8_t(kEntity));
        du->name = enableUnit->name;
        du->libraryName = LibraryName();
        du->flags |= 0x2;
        du->path = {LibraryName(), name, kind, 0, 0};
        enableUnit->definition = du.release();
    }
    auto* du = static_cast<D_DesignUnit*>(enableUnit->definition);
    if (designUnitMade) return du;
    if (!generics && !ports && !ReadInterface(this)) return nullptr;
    designUnitMade = 1;
    return du;
}

// Takes the entity from the first word at parenthesis depth three, then the architecture from the
// word after "_architecture". In "(a (b (c (_architecture rtl" the words a and b are passed over,
// c is the entity and rtl the architecture.
bool UnitRecord::ReadConfigurationNames(InputBuffer& in) {
    in.Seek(0);
    auto isSep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int depth = 0;
    std::string word;
    char c;
    bool done = false;
    while (!done && in.GetChar(&c)) {
        if (c == '(') {
            ++depth;
            // A parenthesis directly after the word ends it too. The depth has already been
            // raised, hence the test for more than 3; the closing case below tests before lowering
            // it.
            if (depth > 3 && !word.empty()) done = true;
            continue;
        }
        if (c == ')') {
            if (depth >= 3 && !word.empty()) done = true;
            --depth;
            continue;
        }
        if (depth != 3) continue;
        if (isSep(c)) {
            if (!word.empty()) done = true;
            continue;
        }
        word += c;
    }
    if (word.empty()) return false;
    // Set before the architecture is looked for, so it keeps the name even when the function
    // returns false.
    configEntity = word;
    // The word after "_architecture", words separated by blanks and parentheses.
    std::string prev, cur;
    bool found = false;
    // On a match `cur` is left as it is, because it holds the architecture name that is stored
    // after the loop.
    auto endWord = [&]() {
        if (cur.empty()) return false;
        if (plat::EqualNoCase(prev, "_architecture")) {
            found = true;
            return true;
        }
        prev = cur;
        cur.clear();
        return false;
    };
    while (in.GetChar(&c)) {
        if (isSep(c) || c == '(' || c == ')') {
            if (endWord()) break;
        } else {
            cur += c;
        }
    }
    // The last word may end with the file instead of a separator, in which case endWord was not
    // called for it.
    if (!found && !cur.empty() && plat::EqualNoCase(prev, "_architecture")) found = true;
    if (!found || cur.empty()) return false;
    configArchitecture = cur;
    return true;
}

// Walks the access part of the map and stops at the first used unit whose stamp is greater than
// this unit's own. It opens a MapFile of its own, so the `map` member and its position are not
// disturbed.
bool UnitRecord::FindNewerUsedUnit(std::string* changed) {
    std::unique_ptr<MapFile> m = OpenMap();
    if (!m || !m->OpenForReading()) return false;
    InputBuffer& in = *m->Reader();
    in.Seek(0);
    char line[kTokenSize];
    for (int i = 0; i < 6; ++i) {
        in.ReadLine(line, sizeof line);
        // The fourth header line carries the stamp after its first blank. It is taken from here
        // only if ReadHeader has not already run.
        if (i == 3 && !headerRead) {
            const char* sp = std::strchr(line, ' ');
            stamp = sp ? ParseInt64(sp + 1) : 0;
        }
    }
    int64_t mine = stamp;
    LibraryConfig* c = Config();
    // A library name is followed by its units, each with a list of tokens ended by ".", and
    // another "." ends the library. In "work p a b . q . . #" library work uses p, with tokens a
    // and b, and q, with none; "#" ends the part.
    for (;;) {
        std::string tok = in.ReadToken();
        if (tok.empty() || tok[0] == '.' || tok[0] == '#') return false;
        if (tok == "~") continue;
        LibraryEntry* lib = c->FindLibrary(tok);
        for (;;) {
            std::string unit = in.ReadToken();
            if (unit.empty()) return false;
            if (unit == ".") break;
            // Units of an unknown library are still read through, since the place of the next
            // library name depends on it.
            if (lib) {
                UnitRecord* u = lib->FindUnit(unit, 0);
                // The unit itself is left out, and an equal stamp does not count as newer.
                if (u && u != this && u->GetStamp() > mine) {
                    *changed = u->name;
                    return true;
                }
            }
            for (;;) {
                std::string t = in.ReadToken();
                if (t.empty()) return false;
                if (t == ".") break;
            }
        }
    }
}

// ---- LibraryContents --------------------------------------------------------------------

LibraryContents::~LibraryContents() {
    // The chain goes first, because DestroyChain still reads the unit records behind it.
    DestroyChain();
    units->Destroy([](KeyTree<UnitRecord*>::Node* n) { delete n->first; });
}

void LibraryContents::DestroyChain() {
    // Borrowers show these same EnableUnits without owning them, so their pointers are cleared
    // before the chain is deleted.
    for (EnableLibrary* b : borrowers) {
        b->firstUnit = b->lastUnit = nullptr;
        b->lender = nullptr;
    }
    borrowers.clear();
    boundLibrary = nullptr;
    // Unit records outlive their EnableUnits here; drop the links.
    for (EnableUnit* u = firstUnit; u; u = u->next)
        if (u->record && u->record->enableUnit == u) u->record->enableUnit = nullptr;
    // Deleting the first unit deletes the whole chain through its destructor.
    delete firstUnit;
    firstUnit = lastUnit = nullptr;
}

void LibraryContents::AppendToChain(EnableUnit* u) {
    // The unit gets the address of boundLibrary and not its present value, so a later change of
    // binding reaches every unit in the chain.
    u->parentSlot = &boundLibrary;
    if (!firstUnit)
        firstUnit = u;
    else
        lastUnit->next = u;
    lastUnit = u;
}

UnitRecord* LibraryContents::Lookup(const std::string& n) {
    auto* node = units->Find(n.c_str());
    return node ? node->first : nullptr;
}

// Creates a record for each unit the librarian lists, once until ResetUnits. A library that is not
// in the current format ends in a fatal message, with a different one for libraries marked as
// standard.
bool LibraryContents::LoadUnits(LibraryEntry* entry) {
    if (unitsLoaded) return true;
    if (LIBRARIAN_IsLibraryInCurrentVersion(entry->name.c_str())) {
        unitsLoaded = 1;
        shelf::KLibrary lib(entry->name.c_str());
        shelf::KUnitIterator it(lib, 0, false);
        while (!it.End()) {
            int type = 0, flags = 0;
            const char* n = it.NextNameNew(&type, &flags);
            if (!n) break;
            switch (type) {
                case 2: FindOrCreateUnit(n, kConfiguration, nullptr, entry, false); break;
                case 3: FindOrCreateUnit(n, kPackage, nullptr, entry, false); break;
                case 11:
                    if (flags & 1) FindOrCreateUnit(n, kEntity, nullptr, entry, false);
                    break;
                // Flag 1 is tested before flag 2: flags 1 or 3 give a VHDL entity, 2 gives a
                // non-VHDL unit, and 0 adds nothing.
                case 12:
                case 13:
                    if (flags & 1)
                        FindOrCreateUnit(n, kEntity, nullptr, entry, false);
                    else if (flags & 2)
                        FindOrCreateUnit(n, kEntity, nullptr, entry, true);
                    break;
                default: break;
            }
        }
        return true;
    }
    char area[1024] = {0};
    LIBRARIAN_GetAttribute(entry->name.c_str(), "Standard", area, sizeof area);
    if (area[0] == '1') UST_MSG(kFatal, 33);
    UST_MSG(kFatal, 28, entry->name.c_str());
    return false;
}

// An existing record comes back unchanged, whatever kind or source is passed.
UnitRecord* LibraryContents::FindOrCreateUnit(const std::string& n, uint8_t k, const char* source,
                                              LibraryEntry* entry, bool notVhdl) {
    if (UnitRecord* u = Lookup(n)) return u;
    auto* u = new UnitRecord(n, k);
    u->library = entry;
    u->notVhdl = notVhdl ? 1 : 0;
    if (source) u->sourceFile = source;
    units->Insert(u->name.c_str(), u);
    auto* eu = new EnableUnit(u);
    u->enableUnit = eu;
    // A non-VHDL unit gets its EnableUnit but stays out of the chain, so a walk over the visible
    // units does not meet it. That is why ~UnitRecord deletes it.
    if (!notVhdl)
        AppendToChain(eu);
    else
        eu->parentSlot = &boundLibrary;
    return u;
}

UnitRecord* LibraryContents::FindPrimary(LibraryEntry* entry, const std::string& n) {
    LoadUnits(entry);
    UnitRecord* u = Lookup(n);
    return (u && !u->removed && !u->notVhdl) ? u : nullptr;
}

// Finds live VHDL units of the wanted kind. A name that begins with a double quote is turned away
// before the units are loaded.
UnitRecord* LibraryContents::FindUnit(LibraryEntry* entry, const std::string& n, uint8_t k) {
    if (!n.empty() && n[0] == '"') return nullptr;
    LoadUnits(entry);
    UnitRecord* u = Lookup(n);
    if (!u || u->removed || u->notVhdl) return nullptr;
    return (k == kAnyKind || u->kind == k) ? u : nullptr;
}

// Differs from FindUnit in that it also returns non-VHDL units, and kNotVhdl asks for those alone.
// Removed units stay hidden.
UnitRecord* LibraryContents::FindAnyUnit(LibraryEntry* entry, const std::string& n, uint8_t k) {
    if (!n.empty() && n[0] == '"') return nullptr;
    LoadUnits(entry);
    UnitRecord* u = Lookup(n);
    if (!u || u->removed) return nullptr;
    if (k == kAnyKind) return u;
    if (k == kNotVhdl) return u->notVhdl ? u : nullptr;
    return u->kind == k ? u : nullptr;
}

UnitRecord* LibraryContents::AddUnit(const std::string& n, uint8_t k, const char* source, LibraryEntry* entry) {
    LoadUnits(entry);
    UnitRecord* u = Lookup(n);
    if (u) {
        if (u->sourceFile.empty() && source) u->sourceFile = source;
        if (!u->removed) return u;
        // RemoveUnit leaves the record behind and deletes its EnableUnit. The old record is
        // revived here with the new kind, and a fresh EnableUnit is made below.
        u->removed = 0;
        u->kind = k;
    } else {
        u = new UnitRecord(n, k);
        u->library = entry;
        if (source) u->sourceFile = source;
    }
    units->Insert(u->name.c_str(), u);
    auto* eu = new EnableUnit(u);
    u->enableUnit = eu;
    AppendToChain(eu);
    return u;
}

EnableUnit* LibraryContents::FindUnitInChain(const std::string& n) {
    for (EnableUnit* u = firstUnit; u; u = u->next)
        if (plat::EqualNoCase(u->name, n)) return u;
    return nullptr;
}

// The record stays in the tree, emptied and marked as removed, so pointers to it remain good; its
// EnableUnit is unlinked and deleted. An unknown or already removed unit counts as success.
bool LibraryContents::RemoveUnit(LibraryEntry* entry, const std::string& n) {
    LoadUnits(entry);
    UnitRecord* u = Lookup(n);
    if (!u || u->removed) return true;
    u->Reset();
    u->removed = 1;
    EnableUnit* prev = nullptr;
    for (EnableUnit* e = firstUnit; e; prev = e, e = e->next) {
        if (!plat::EqualNoCase(e->name, n)) continue;
        if (prev)
            prev->next = e->next;
        else
            firstUnit = e->next;
        // When the only unit goes, `prev` is null and both ends of the chain become null.
        if (lastUnit == e) lastUnit = prev;
        // Without this the destructor would take the rest of the chain along.
        e->next = nullptr;
        if (e->record && e->record->enableUnit == e) e->record->enableUnit = nullptr;
        delete e;
        break;
    }
    return true;
}

void LibraryContents::ResetUnits() {
    DestroyChain();
    units->Destroy([](KeyTree<UnitRecord*>::Node* n) { delete n->first; });
    // Lets the next lookup read the unit list from the librarian again.
    unitsLoaded = chainReset = 0;
}

EnableUnit* LibraryEntry::FirstUnit() {
    if (!contents) return nullptr;
    if (!contents->firstUnit) contents->LoadUnits(this);
    return contents->firstUnit;
}

// ---- LibraryConfig ------------------------------------------------------------------------

LibraryConfig::LibraryConfig() = default;

// The cache is emptied first, since removing a node writes to an index entry inside a unit record.
LibraryConfig::~LibraryConfig() {
    while (cacheLast) RemoveFromCache(cacheLast);
    // Unit records go before the library entries they point to.
    directories.Destroy([](KeyTree<void*, LibraryContents*>::Node* n) { delete n->second; });
    libraries.Destroy([](KeyTree<LibraryEntry*>::Node* n) { delete n->first; });
    if (!pending.binaryFile.empty()) pending.binaryFile.clear();
}

bool LibraryConfig::Initialize(const char* librarianArg, const char* p) {
    if (!InitLIBRARIAN(librarianArg)) return false;
    path = p ? p : "";
    ResetPendingCompilation();
    LoadLibraries();
    return true;
}

bool LibraryConfig::Close() {
    FinishTemporaryLibrary();
    CloseLIBRARIAN();
    return true;
}

void LibraryConfig::LoadLibraries() {
    int pos = 0;
    const char* n = nullptr;
    const char* dir = nullptr;
    while ((pos = GetNextLibrary(pos, &n, &dir)) > 0) AddLibrary(n, dir);
}

// True when the name is new or had been removed, false when it is already live or not allowed.
bool LibraryConfig::AddLibrary(const std::string& n, const std::string& given) {
    if (!LIBRARIAN_IsLibraryIdentifierAllowed(n.c_str())) return false;
    // A folder is one key with or without its closing separator.
    std::string directory = given;
    // "/a/b" and "/a/b/" both become "/a/b/" and so find the same contents.
    if (directory.empty() || (directory.back() != '/' && directory.back() != '\\')) directory += '/';
    auto* node = libraries.Find(n.c_str());
    bool result = !node || node->first->removed;
    LibraryEntry* entry;
    if (!node) {
        entry = new LibraryEntry(n);
        libraries.Insert(entry->name.c_str(), entry, nullptr, nullptr, false);
    } else {
        entry = node->first;
    }
    entry->removed = 0;
    LibraryContents* contents;
    // Libraries with the same folder share one LibraryContents, and with it the unit records and
    // the chain.
    if (auto* d = directories.Find(directory.c_str())) {
        contents = d->second;
        contents->chainReset = 0;
    } else {
        contents = new LibraryContents(directory);
        directories.Insert(contents->directory.c_str(), nullptr, contents);
    }
    entry->contents = contents;
    return result;
}

LibraryEntry* LibraryConfig::FindEntryNoRefresh(const std::string& n) {
    auto* node = libraries.Find(n.c_str());
    return (node && !node->first->removed) ? node->first : nullptr;
}

std::vector<LibraryEntry*> LibraryConfig::Libraries(bool includeRemoved) const {
    std::vector<LibraryEntry*> out;
    for (auto* n = libraries.Next(nullptr); n; n = libraries.Next(n))
        if (includeRemoved || !n->first->removed) out.push_back(n->first);
    return out;
}

// Brings the list in line with the librarian before looking up the name: new libraries are added
// and vanished ones removed. It then checks the library's modify number, and a changed number
// discards the loaded units, so UnitRecord pointers from before the call may be dead after it.
LibraryEntry* LibraryConfig::FindLibrary(const std::string& n) {
    if (LIBRARIAN_LibrariesModified()) {
        int pos = 0;
        const char* ln = nullptr;
        const char* dir = nullptr;
        while ((pos = GetNextLibrary(pos, &ln, &dir)) > 0) {
            auto* node = libraries.Find(ln);
            if (node && !node->first->removed) continue;
            // The folder with its closing separator, so that taking the text
            // up to the last separator keeps the folder itself.
            std::string d = dir;
            if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += '/';
            UNITSTORE_CreateLibrary(ln, (d + "library.cfg").c_str());
        }
        for (LibraryEntry* e : Libraries())
            if (!LIBRARIAN_IsLibraryCompiled(e->name.c_str())) RemoveLibrary(e->name);
    }
    LibraryEntry* e = FindEntryNoRefresh(n);
    if (!e) return nullptr;
    if (!e->contents || e->contents->modifyAsked) return e;
    // The number is asked for once while this mark stays set, which spares later lookups the call
    // to the librarian.
    e->contents->modifyAsked = 1;
    int32_t id = 0;
    if (!LIBRARIAN_GetModifyID(e->name.c_str(), &id) || id == e->contents->modifyId) return e;
    // Records found before this change are gone; the first ask only learns the number.
    if (e->contents->unitsLoaded) e->contents->ResetUnits();
    e->contents->modifyId = id;
    return e;
}

bool LibraryConfig::RemoveLibrary(const std::string& n) {
    LibraryEntry* e = FindEntryNoRefresh(n);
    if (!e) return true;
    // The entry is marked and not deleted, so pointers to it hold and AddLibrary can bring it
    // back.
    e->removed = 1;
    if (e->contents) {
        e->contents->DestroyChain();
        e->contents->units->Destroy([](KeyTree<UnitRecord*>::Node* node) { delete node->first; });
    }
    return true;
}

void LibraryConfig::ResetPendingCompilation() {
    pending.entity.clear();
    pending.package.clear();
    pending.architecture.clear();
    pending.binaryNames.clear();
    // The file is deleted before its name is cleared, since the name is the only way to reach it
    // here.
    if (!pending.binaryFile.empty()) ::unlink(pending.binaryFile.c_str());
    pending.binaryFile.clear();
    pending.streamSize = pending.elbSize = pending.mapSize = pending.arhSize = pending.itfSize = 0;
    pending.stamp = 0;
    pending.unitValue = 0;
}

void LibraryConfig::FinishTemporaryLibrary() {
    if (!temporaryLibrary) return;
    if (compilingLibrary && *compilingLibrary) {
        // Copied first, so that the second removal does not depend on what the pointer refers to
        // after the librarian's call.
        std::string lib = compilingLibrary;
        LIBRARIAN_RemoveLibrary(lib.c_str());
        RemoveLibrary(lib);
    }
    std::string base = path;
    bool slash = !base.empty() && (base.back() == '/' || base.back() == '\\');
    for (const char* f : {"~tmp.lib", "~tmp.mgf"}) ::unlink((base + (slash ? "" : "/") + f).c_str());
}

// Links the node at the new end of a list that runs from cacheFirst, the oldest, to cacheLast. An
// entry may have one node; on false the node was not taken over. The entry's own `cache` pointer
// is not set here.
bool LibraryConfig::AddToCache(CacheNode* node) {
    if (node->entry && node->entry->cache) {
        UST_MSG(kError, 117);
        return false;
    }
    ++cacheCount;
    node->older = cacheLast;
    node->newer = nullptr;
    if (cacheLast)
        cacheLast->newer = node;
    else
        cacheFirst = node;
    cacheLast = node;
    return true;
}

// Unlinks the node and deletes it together with its definition, so other pointers to that
// definition must be dropped beforehand.
void LibraryConfig::RemoveFromCache(CacheNode* node) {
    if (node->older)
        node->older->newer = node->newer;
    else
        cacheFirst = node->newer;
    if (node->newer)
        node->newer->older = node->older;
    else
        cacheLast = node->older;
    if (node->entry) node->entry->cache = nullptr;
    delete node->definition;
    delete node;
    --cacheCount;
}

void LibraryConfig::InvalidateCachedIndexes() {
    // Only the work indexes are reset; the definitions stay cached.
    for (CacheNode* n = cacheFirst; n; n = n->newer)
        if (n->definition) n->definition->workIndex = -1;
}

// Readies the record of a design unit that is being stored. An existing record is reset and
// reused, so pointers to it stay good, while what was loaded from its former contents is dropped.
UnitRecord* LibraryConfig::StoreUnitRecord(parsecore::NodeDef* node) {
    auto* du = dynamic_cast<D_DesignUnit*>(node->definition);
    if (!du) return nullptr;
    LibraryEntry* lib = FindLibrary(du->libraryName);
    if (!lib) return nullptr;
    UnitRecord* u = lib->FindAnyUnit(du->name, du->kind);
    if (u) {
        u->Reset();
        if (u->sourceFile.empty()) u->sourceFile = du->sourceFile;
        u->headerRead = 0;
    } else {
        u = lib->AddUnit(du->name, du->kind, du->sourceFile.c_str());
        if (!u) return nullptr;
    }
    // Just the count is taken over; the index itself is loaded by ObjectAt when first asked for.
    u->objectCount = du->table->count();
    u->notVhdl = 0;
    return u;
}

ObjectEntry* LibraryConfig::FindObjectByPath(const parsecore::PathToDef& p) {
    // The current unit is answered directly, without FindLibrary and its possible refresh. It is
    // matched by unit and library name; the kind in the path counts only in the lookup below.
    if (currentUnit && plat::EqualNoCase(currentUnit->name, p.unit) &&
        plat::EqualNoCase(currentUnit->LibraryName(), p.library))
        return currentUnit->ObjectAt(p.number);
    LibraryEntry* lib = FindLibrary(p.library);
    UnitRecord* u = lib ? lib->FindUnit(p.unit, p.unitKind) : nullptr;
    return u ? u->ObjectAt(p.number) : nullptr;
}

}  // namespace ust
