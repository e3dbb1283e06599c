// Visible libraries and units: lists of EnableLibrary elements, each with a
// chain of EnableUnit objects and the visible objects of each unit.
#pragma once

#include <parsecore/model.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "library.h"
#include "mapfile.h"

namespace ust {

struct ObjectItem {
    ObjectEntry* object = nullptr;
    int32_t index = 0;
    ObjectItem* next = nullptr;
};

class EnableUnit {
public:
    explicit EnableUnit(UnitRecord* record);
    EnableUnit(const std::string& n, uint8_t k);
    // Destroys the chain that follows too.
    ~EnableUnit();

    void SetLogicalParentLibraryDefinition(parsecore::D_Library* d);
    parsecore::D_Library* GetLogicalParentLibraryDefinition() const;
    const char* GetLogicalParentLibraryName() const;
    ObjectEntry* GetNextObject();
    uint8_t GetObjectListWithName(const std::string& n, std::vector<ObjectEntry*>* list);
    bool InUse() const { return all || inUse || objects; }
    bool HasIndex(int32_t i) const;
    size_t ObjectCount() const;

    std::string name;
    ObjectItem* objects = nullptr;
    EnableLibrary** parentSlot = nullptr;
    Definicja* definition = nullptr;  // owned
    UnitRecord* record = nullptr;
    EnableUnit* next = nullptr;
    uint8_t all = 0, allStale = 0, inUse = 0, ownLibrary = 0;
    uint8_t kind = 0;
};

class EnableLibrary {
public:
    EnableLibrary();
    explicit EnableLibrary(const std::string& n);
    ~EnableLibrary();
    static void* operator new(size_t size);
    static void operator delete(void*) {}  // the visibility heap frees nothing singly

    void SetName(const std::string& n);
    bool Named() const { return libraryName && *libraryName; }
    EnableLibrary* Head() { return head ? head : this; }
    EnableUnit* GetNextUsedPackage(EnableUnit* previous);

    char* libraryName = nullptr;  // in the visibility heap
    EnableUnit* firstUnit = nullptr;
    EnableUnit* lastUnit = nullptr;
    parsecore::D_Library* definition = nullptr;  // owned
    EnableLibrary* head = nullptr;
    EnableLibrary* next = nullptr;
    uint8_t ownsUnits = 1;
    LibraryContents* lender = nullptr;  // whose shared chain it shows
};

// Makes `element` show the shared chain of `contents` (owns units 0).
void Borrow(EnableLibrary* element, LibraryContents* contents);

// The visibility heap: chunks of 100000 bytes handed out by a pointer.
namespace visheap {
void* Allocate(size_t size);
bool Grown();
// Re-creates the heap: every EnableLibrary ends.
void Recreate();
size_t Chunks();
// Fault injection for tests: the next allocation fails.
void FailNext();
}  // namespace visheap

// Internal operations, shared with the merges and the map reader.
EnableLibrary* FindOrAddLibrary(EnableLibrary* list, const std::string& n);
EnableUnit* FindOrAddUnit(EnableLibrary* element, UnitRecord* record, bool appendOnly);
void MoveToFront(EnableLibrary* element, EnableUnit* unit);
uint8_t AddObject(EnableUnit* unit, ObjectEntry* object, int32_t index);
uint8_t ClearStaleMarks(EnableUnit* first);
// Borrows a library's shared chain into `element` (owns units 0).
void ConnectToLibrary(EnableLibrary* element, LibraryEntry* entry);
void ResetCursors();

}  // namespace ust
