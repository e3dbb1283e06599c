// The in-memory picture of the libraries: the configuration object, library
// entries, directory contents, unit records with their object index,
// secondary units and architecture records, and the definition cache.
#pragma once

#include <parsecore/model.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buffers.h"
#include "trees.h"

namespace ust {

class EnableLibrary;
class EnableUnit;
class MapFile;
class LibraryEntry;
class LibraryContents;
class UnitRecord;
struct CacheNode;

using parsecore::Definicja;

enum UnitKind : uint8_t { kEntity = 12, kArchitecture = 13, kConfiguration = 14, kPackage = 15, kPackageBody = 16 };
inline constexpr uint8_t kAnyKind = 0;
inline constexpr uint8_t kNotVhdl = 200;

struct ObjectEntry {
    std::string name;  // empty: no object line filled this number
    bool hasName = false;
    uint32_t offset = 0;
    int32_t objectValue = 0;
    CacheNode* cache = nullptr;
    UnitRecord* unit = nullptr;
    uint8_t kind = 0;
    uint8_t visible = 0;
};

// The cache owns the definition it holds.
struct CacheNode {
    Definicja* definition = nullptr;
    ObjectEntry* entry = nullptr;
    CacheNode* older = nullptr;
    CacheNode* newer = nullptr;
};

struct SecondaryUnit {
    std::string name;
    bool hasName = false;
    uint8_t kind = 0;
    UnitRecord* owner = nullptr;
};

class ArchitectureRecord {
public:
    explicit ArchitectureRecord(std::string n) : name(std::move(n)) {}
    ~ArchitectureRecord();
    const char* InternName(const std::string& text);
    void MakeTable();
    void ClearTable();
    void ClearReadMarks();
    bool Holds(int32_t n) const { return At(n) != nullptr; }
    bool HoldsRead(int32_t n) const;
    // Puts a definition in the slot of its number; `owned` hands it to the
    // table (a definition the cache holds is only referred to).
    void Store(Definicja* d, bool owned);
    Definicja* At(int32_t n) const;

    std::string name;
    UnitRecord* owner = nullptr;
    int32_t highest = 0;
    std::vector<Definicja*> table;
    std::vector<bool> tableOwns;
    std::unique_ptr<parsecore::D_DesignUnit> designUnit;
    std::vector<std::unique_ptr<char[]>> pool;
    size_t poolUsed = 0, poolSize = 0;
};

class UnitRecord {
public:
    UnitRecord(std::string n, uint8_t k) : name(std::move(n)), kind(k) {}
    ~UnitRecord();

    void Unload();
    void Reset();
    bool ReleaseCachedDefinitions();
    int64_t GetStamp();
    bool ReadHeader();
    bool LoadIndex();
    ObjectEntry* ObjectAt(int32_t number);
    Definicja* FindTypeDefinition(const std::string& n);
    Definicja* GetDefinition(ObjectEntry* entry);
    bool LoadAccess(EnableLibrary* list);
    bool FindNewerUsedUnit(std::string* changed);
    bool LoadSecondaryUnits();
    SecondaryUnit* FindOrAddSecondaryUnit(const std::string& n, uint8_t k);
    SecondaryUnit* FindSecondaryUnit(const std::string& n, uint8_t k);
    bool LoadArchitectures();
    ArchitectureRecord* FindArchitecture(const std::string& n);
    ArchitectureRecord* FindOrAddArchitecture(const std::string& n);
    ArchitectureRecord* ArchitectureForStore(const std::string& n);
    int32_t StoredStreamPosition();
    int32_t StoredMapPosition();
    parsecore::D_DesignUnit* MakeInterfaceUnit();
    bool ReadConfigurationNames(InputBuffer& in);
    // Whether the unit's files are the temporary files of this compilation.
    bool ReadsTemporary(bool forMap) const;
    // Opens the unit's map (temporary or stored) as a new MapFile; null when
    // it cannot be opened.
    std::unique_ptr<MapFile> OpenMap();
    // Opens the unit's library stream; null reader when it cannot.
    std::unique_ptr<InputBuffer> OpenStream();
    const std::string& LibraryName() const;

    std::string name;
    std::string configEntity, configArchitecture;
    int32_t objectCount = 0;
    std::vector<ObjectEntry> index;
    std::unique_ptr<parsecore::NodeDef> holder;
    std::string sourceFile;
    std::unique_ptr<InputBuffer> reader;
    int64_t stamp = 0;
    std::unique_ptr<MapFile> map;
    std::vector<std::unique_ptr<SecondaryUnit>> secondaries;
    std::vector<std::unique_ptr<ArchitectureRecord>> architectures;
    LibraryEntry* library = nullptr;
    EnableUnit* enableUnit = nullptr;
    std::string usedPackages;
    std::unique_ptr<parsecore::AssistList> generics, ports;
    Definicja* packageDefinition = nullptr;  // cached package definition
    std::vector<std::unique_ptr<Definicja>> orphans;  // read, but linked to no map object
    uint8_t kind;
    uint8_t removed = 0;
    uint8_t hasSpecifications = 1;
    uint8_t headerRead = 0, indexLoaded = 0, secondaryLoaded = 0, architecturesLoaded = 0;
    uint8_t loadState = 0;
    uint8_t temporaryLibrary = 0;
    uint8_t notVhdl = 0;
    uint8_t designUnitMade = 0, interfaceRead = 0;
};

class LibraryContents {
public:
    explicit LibraryContents(std::string dir) : directory(std::move(dir)) {}
    ~LibraryContents();
    bool LoadUnits(LibraryEntry* entry);
    UnitRecord* FindPrimary(LibraryEntry* entry, const std::string& n);
    UnitRecord* FindUnit(LibraryEntry* entry, const std::string& n, uint8_t k);
    UnitRecord* FindAnyUnit(LibraryEntry* entry, const std::string& n, uint8_t k);
    UnitRecord* FindOrCreateUnit(const std::string& n, uint8_t k, const char* source, LibraryEntry* entry,
                                 bool notVhdl);
    UnitRecord* AddUnit(const std::string& n, uint8_t k, const char* source, LibraryEntry* entry);
    bool RemoveUnit(LibraryEntry* entry, const std::string& n);
    void ResetUnits();
    EnableUnit* FindUnitInChain(const std::string& n);
    void AppendToChain(EnableUnit* u);
    void DestroyChain();

    EnableUnit* firstUnit = nullptr;
    EnableUnit* lastUnit = nullptr;
    EnableLibrary* boundLibrary = nullptr;  // the slot; units keep its address
    // Every list element that shows this chain; when the chain goes they are
    // emptied, so that none keeps a unit that no longer exists.
    std::vector<EnableLibrary*> borrowers;
    std::unique_ptr<KeyTree<UnitRecord*>> units = std::make_unique<KeyTree<UnitRecord*>>();
    std::string directory;
    int32_t modifyId = 0;
    uint8_t unitsLoaded = 0, chainReset = 0, modifyAsked = 0;

private:
    UnitRecord* Lookup(const std::string& n);
};

class LibraryEntry {
public:
    explicit LibraryEntry(std::string n) : name(std::move(n)) {}
    LibraryContents* Contents() const { return contents; }
    const std::string& Name() const { return name; }
    UnitRecord* AddUnit(const std::string& n, uint8_t k, const char* source) {
        return contents ? contents->AddUnit(n, k, source, this) : nullptr;
    }
    bool RemoveUnit(const std::string& n) { return contents ? contents->RemoveUnit(this, n) : true; }
    UnitRecord* FindUnit(const std::string& n, uint8_t k) { return contents ? contents->FindUnit(this, n, k) : nullptr; }
    UnitRecord* FindAnyUnit(const std::string& n, uint8_t k) {
        return contents ? contents->FindAnyUnit(this, n, k) : nullptr;
    }
    UnitRecord* FindPrimary(const std::string& n) { return contents ? contents->FindPrimary(this, n) : nullptr; }
    bool LoadUnits() { return contents ? contents->LoadUnits(this) : false; }
    EnableUnit* FirstUnit();
    EnableUnit* LastUnit() { return contents ? contents->lastUnit : nullptr; }

    std::string name;
    LibraryContents* contents = nullptr;
    uint8_t removed = 0;
};

struct PendingCompilation {
    uint32_t streamSize = 0, elbSize = 0, mapSize = 0, arhSize = 0, itfSize = 0;
    std::string binaryNames;  // texts each ended by NUL, the list by an empty one
    std::string binaryFile;
    std::string entity, package;  // names of the pending units
    std::string architecture;
    std::string architectureEntity;
    std::string sourceFile;
    int32_t unitValue = 0;
    double stamp = 0;
};

class LibraryConfig {
public:
    LibraryConfig();
    ~LibraryConfig();
    bool Initialize(const char* librarian, const char* path);
    bool Close();
    void LoadLibraries();
    bool AddLibrary(const std::string& n, const std::string& directory);
    LibraryEntry* FindLibrary(const std::string& n);
    bool IsLibraryCreated(const std::string& n) { return FindLibrary(n) != nullptr; }
    bool RemoveLibrary(const std::string& n);
    void ResetPendingCompilation();
    void FinishTemporaryLibrary();
    bool AddToCache(CacheNode* node);
    void RemoveFromCache(CacheNode* node);
    void InvalidateCachedIndexes();
    UnitRecord* StoreUnitRecord(parsecore::NodeDef* node);
    ObjectEntry* FindObjectByPath(const parsecore::PathToDef& path);
    // Every library entry in the library tree's order.
    std::vector<LibraryEntry*> Libraries(bool includeRemoved = false) const;
    LibraryEntry* FindEntryNoRefresh(const std::string& n);

    uint8_t skipEntity = 0;
    KeyTree<void*, LibraryContents*> directories;
    KeyTree<LibraryEntry*> libraries{false};
    std::string path;
    uint8_t temporaryLibrary = 0;
    UnitRecord* currentUnit = nullptr;
    CacheNode* cacheFirst = nullptr;
    CacheNode* cacheLast = nullptr;
    uint16_t cacheCount = 0;
    PendingCompilation pending;
    const char* compilingLibrary = nullptr;  // the module's working-library area
};

}  // namespace ust

// A unit record owns its map file; the class lives in its own header.
#include "mapfile.h"  // IWYU pragma: export
