// The librarian's storing services for the unit library manager: temporary
// files of a compilation, committing units into a library folder, the
// library states and attributes, modify identifiers, compilation times, and
// the shelf objects through which stored files are opened.
//
// A library stays a folder.  Units that the library manager stores lie in it
// as files named after the unit (lower case; characters other than letters,
// digits and '_' written as "%xx"): NAME.vlb (library stream), NAME.map,
// NAME.itf, NAME.elb; an architecture as ENTITY.ARCH.arh and ENTITY.ARCH.elb;
// a package body's ELB text as NAME.body.elb.  The catalogue "units.lib" in
// the folder lists them, one line each:
//     modify <number>
//     unit <kind 5|6|7> <name> <compilation time, ms> "<source file>"
//     arch <entity> <architecture>
//     body <package>
// It is written through a temporary and renamed into place like every file.
//
// Handles are file descriptors that the librarian keeps open (-1: none);
// record offsets are 32-bit (all bits set: none).  Units of the library's
// "*.mod" unit lists (ELB units) are listed too: a standard library's as
// packages, any other library's as entities not compiled from VHDL text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kNoHandle = -1;
inline constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// ---- start ---------------------------------------------------------------------
// Code 1 and 2 bracket the making of the library manager; 5 names the working
// library.  Always 1.
int LIBRARIAN_Function(int code, const char* text);

// ---- libraries -------------------------------------------------------------------
int LIBRARIAN_LibrariesModified();  // non-zero once after the list changed
int LIBRARIAN_AddLibrary(const char* name, const char* directory);
int LIBRARIAN_RemoveLibrary(const char* name);
int LIBRARIAN_IsLibraryIdentifierAllowed(const char* name);
int LIBRARIAN_IsLibraryCompiled(const char* name);
// The library's configuration file ("<folder>/library.cfg"), or null.  The
// text stays valid until the next call.
const char* GetIniFileName(const char* name);

int LIBRARIAN_IsLibraryReadOnly(const char* name);
int LIBRARIAN_IsLibraryWritable(const char* name);
int SHELF_GetLastError();  // 2: another process holds the library
int LIBRARIAN_IsLibraryUsedByOtherIntance(const char* name);
int LIBRARIAN_IsLibraryInCurrentVersion(const char* name);
int LIBRARIAN_GetModifyID(const char* name, int32_t* id);
int LIBRARIAN_SetModifyID(const char* name, int32_t id);

// ---- units -----------------------------------------------------------------------
int GetVlbMapPos(const char* library, const char* unit, uint32_t* streamOffset, uint32_t* mapOffset);
int LIBRARIAN_GetRelUnitSourceFile(const char* library, const char* unit, char* area, size_t size);
double LIBRARIAN_GetUnitCompilationTime(const char* library, const char* unit, const char* none);
int LIBRARIAN_GetPackageBody(const char* library, const char* unit, char* area, size_t size);
int LIBRARIAN_RelPath2FullPath(const char* base, const char* relative, char* out, size_t size);
void LIBRARIAN_ftime(int32_t* seconds, uint16_t* milliseconds);

// ---- temporary files, written from offset 0 ------------------------------------------
int32_t GetVlbTmpFileHandle();
int32_t GetMapTmpFileHandle();
int32_t GetArhTmpFileHandle();
int32_t GetElbTmpFileHandle();
int32_t GetItfTmpFileHandle();

// ---- commit: copies that many bytes of each temporary file into the library ---------
// Sizes of 0xFFFFFFFF (-1) leave that file as it was.  1 done, 0 failed, 6 old
// library version, 7 entity not found.
int AddUnitToLibrary(const char* library, const char* unit, int kind, const char* source, uint32_t streamSize,
                     uint32_t mapSize, uint32_t itfSize, uint32_t elbSize, int32_t unitValue, double time);
int AddSymbolToLibrary(const char* library, const char* entity, const char* architecture, const char* source,
                       uint32_t streamSize, uint32_t mapSize, uint32_t itfSize, uint32_t elbSize, uint32_t arhSize,
                       int32_t unitValue, double time);
int AddArchToLibrary(const char* library, const char* entity, const char* architecture, uint32_t elbSize,
                     uint32_t arhSize);
int SHELF_AddBinaryFile(const char* library, const char* names, const char* file, int flag);

// ---- the stand-in's own controls, for tests ----------------------------------------------
namespace librarian {
struct LibraryState {
    bool readOnly = false;
    bool writable = true;
    bool usedByOther = false;
    bool currentVersion = true;
    int lastError = 0;  // what SHELF_GetLastError answers after IsLibraryWritable
};
// Sets the states of a library (kept until CloseLIBRARIAN).
void SetLibraryState(const std::string& library, const LibraryState& state);
// The clock of LIBRARIAN_ftime (none: the system's).
void SetClock(std::function<void(int32_t*, uint16_t*)> clock);
// The library's folder, or empty.
std::string LibraryFolder(const std::string& library);
// The file that holds a unit's part ("vlb", "map", "itf", "elb"; an
// architecture's "arh" and "elb" with `secondary`; "body" for a package body's
// ELB text).
std::string UnitFileName(const std::string& unit, const std::string& secondary, const std::string& part);
// Drops the temporary files and the open handles (InitLIBRARIAN and
// CloseLIBRARIAN call it).
void ResetShelf();
}  // namespace librarian

// ---- shelf objects ----------------------------------------------------------------------
namespace shelf {

class KFileInfo {
public:
    int32_t GetOpenedFileHandle() const { return handle; }
    uint32_t GetRecordOffset() const { return offset; }
    uint32_t GetLenght() const { return length; }
    bool Exist() const { return exists; }
    int32_t handle = kNoHandle;
    uint32_t offset = kNoOffset;
    uint32_t length = 0;
    bool exists = false;
};

class KUnit {
public:
    KUnit(std::string library, std::string name, int type) : library_(std::move(library)), name_(std::move(name)), type_(type) {}
    virtual ~KUnit() = default;
    const std::string& Name() const { return name_; }
    const std::string& Library() const { return library_; }
    int Type() const { return type_; }
    bool GetMainFileInfo(KFileInfo* info) const;  // the map file
    bool GetItfFileInfo(KFileInfo* info) const;

private:
    std::string library_, name_;
    int type_;
};

class KEntity {
public:
    KEntity(const char* n, int t) : name(n ? n : ""), type(t) {}
    std::string name;
    int type;
};
class KConfiguration {
public:
    explicit KConfiguration(const char* n) : name(n ? n : "") {}
    std::string name;
};

class KLibrary {
public:
    explicit KLibrary(const char* name) : name_(name ? name : "") {}
    bool Exists() const;
    const std::string& Name() const { return name_; }
    // The unit, released by the caller; null when it is not stored.
    KUnit* GetUnit(const KEntity& entity) const;
    KUnit* GetUnit(const KConfiguration& configuration) const;
    // The unit object whether or not anything is stored for it yet.
    KUnit* GetUnitWithCreation(const char* unit) const;

private:
    std::string name_;
};

class KVlbObject {
public:
    explicit KVlbObject(const KUnit* unit) : unit_(unit) {}
    bool GetVlbFileInfo(KFileInfo* info) const;

private:
    const KUnit* unit_;
};
class KElbObject {
public:
    explicit KElbObject(const KUnit* unit) : unit_(unit) {}
    bool GetElbFileInfo(KFileInfo* info) const;

private:
    const KUnit* unit_;
};
class KArcObject {
public:
    KArcObject(const KUnit* unit, const char* architecture) : unit_(unit), arch_(architecture ? architecture : "") {}
    bool GetArcFileInfo(KFileInfo* info) const;
    const std::string& Name() const { return arch_; }

private:
    const KUnit* unit_;
    std::string arch_;
};

// The units of a library in catalogue order, then those of its unit lists.
class KUnitIterator {
public:
    KUnitIterator(const KLibrary& library, int start, bool second);
    bool End() const { return next_ >= entries_.size(); }
    // The next name with the librarian's unit type (2 configuration, 3
    // package, 11 VHDL entity, 12 entity of another origin) and flags (bit 0:
    // compiled from VHDL text, bit 1: has an interface file); null at the end.
    const char* NextNameNew(int* type, int* flags);

private:
    struct Entry {
        std::string name;
        int type, flags;
    };
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

class KArcObjectIterator {
public:
    explicit KArcObjectIterator(const KUnit* entity);
    bool End() const { return next_ >= names_.size(); }
    // The next architecture object; null at the end.
    std::unique_ptr<KArcObject> Next();

private:
    const KUnit* unit_;
    std::vector<std::string> names_;
    size_t next_ = 0;
};

}  // namespace shelf
