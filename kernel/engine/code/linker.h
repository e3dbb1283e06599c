// Code linking: code units in the model's code record table (a header
// record, fixup records, an end record, then the code) are patched in place
// by the fixup resolver: calls of kernel services (their gates), built-ins by
// number, subprograms; addresses of model objects, kernel cells and
// attribute values; statement sites and range checks.
//
// Every offset, group and name of a fixup record is checked against the
// unit before anything is written: a record that reaches outside the unit's
// code, its records or its data area fails the link with a LinkError naming
// the unit and the record.
#pragma once

#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/model.h"

namespace kpe {

namespace linkcode {
constexpr uint32_t kEnd = 0xF6D5;
constexpr uint32_t kObjectGroup = 0xD4D5;
constexpr uint32_t kGroupOffset = 0xF3D5;
constexpr uint32_t kGroupKind = 0xF2D5;
constexpr uint32_t kSourceFile = 0xF9D5;
constexpr uint32_t kStatement = 0xFAD5;
constexpr uint32_t kSubprogramCall = 0xDAD5;
constexpr uint32_t kResultBuffer = 0xE3D5;
constexpr uint32_t kAccessTable = 0xE4D5;
constexpr uint32_t kResultRange = 0x106D5;
constexpr uint32_t kObjectAddress = 0xF8D5;
constexpr uint32_t kBuiltinCall = 0x117D5;
constexpr uint32_t kArgumentService = 0x118D5;
constexpr uint32_t kArgumentService2 = 0x13FD5;
constexpr uint32_t kRangeCheck = 0x119D5;
constexpr uint32_t kDeclarationGroup = 0x121D5;
constexpr uint32_t kAttributeValue = 0x12FD5;
constexpr uint32_t kNothing = 0x140D5;
}  // namespace linkcode

struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A code unit of the code record table, its limits found and checked.
struct CodeUnit {
    uint32_t header = 0;  // record number of the 0xF4D5 header
    uint32_t end = 0;     // record number of the 0xF6D5 end record
    uint32_t codeRecords = 0;
    uint8_t* code = nullptr;
    uint32_t CodeBytes() const { return 12 * codeRecords; }
    uint32_t Next() const { return end + 1 + codeRecords; }  // the record after the code
};
// The unit whose header is record `header`; LinkError when it has no end
// record or its code runs past the table's `records`.
CodeUnit FindUnit(const MacroInstr* table, uint32_t records, uint32_t header);

// KP_FindUnitEnd, KP_GetUnitCode, KP_GetUnitCodeEnd on a unit header (null
// when the header starts no well-formed unit of the bound model).
const MacroInstr* KP_FindUnitEnd(const MacroInstr* header);
uint8_t* KP_GetUnitCode(const MacroInstr* header);
uint8_t* KP_GetUnitCodeEnd(const MacroInstr* header);
inline uint32_t KP_StatementSiteOf(uint32_t hookField) { return hookField - 11; }

// Writes target - (field + 4) at `field`.
void KP_PatchCall(uint8_t* field, uint32_t target);

// How the linker binds built-in function numbers: the built-in packages'
// binding installs a binder that answers a gate address, or 0 after printing
// why (unknown number, unsupported VITAL primitive, a family this kernel
// does not have).
using BuiltinBinder = uint32_t (*)(int32_t number);
void SetBuiltinBinder(BuiltinBinder binder);
BuiltinBinder GetBuiltinBinder();

// The VHDL file services (kernel/builtins) as the linker binds them: the
// gate of a file-service link code (0x107D5 to 0x115D5, 0x11DD5, 0x11ED5),
// and the maker of the object of a file that a block declares (its address
// stored at `slot`).  Installed with the built-in gates; without them a unit
// that calls a file service fails to link.
struct FileServiceBinding {
    uint32_t (*gate)(uint32_t code) = nullptr;
    void (*createObject)(uint32_t slot, uint32_t elementSize) = nullptr;
};
void SetFileServiceBinding(const FileServiceBinding& binding);
const FileServiceBinding& GetFileServiceBinding();
bool IsFileServiceCode(uint32_t code);

// The elaboration-side checks the linker asks (MPackagesChain); with none
// installed every object may be linked.
class PackagesChain;
struct ModelTables;
PackagesChain* KP_GetPackagesChain();
// Tells the chain where the model's object tables begin, how many objects
// each holds and the nesting level of `context`, before it is asked about a
// driver block.
void TellPackagesChainTables(PackagesChain& chain, const ModelTables& tables, const MachineState* context);

// FixupResolver: patches the unit's code and fills its data area (`data`,
// `dataBytes` long; 0 when the unit has none).  Throws LinkError.
void FixupResolver(const CodeUnit& unit, uint32_t data, uint32_t dataBytes, const MachineState* context);

// CurrentSourceFile: -1 between units.
int32_t KP_CurrentSourceFile();

// A named descriptor of the link cache: its definition and the sites that
// refer to it.
struct LinkCacheEntry {
    std::string name;
    uint32_t kind = 0;
    int32_t value = -1;
    uint32_t data = 0;
    std::vector<uint32_t> refs;  // newest first
};

// What linking the model's code leaves behind, for as long as that code
// lives: the link cache (new entries at the front), the entry of the global
// package code, the source file of the unit being linked and the entries
// each process's code starts from (for the restart; empty when no process
// has code of its own).
struct LinkState {
    std::list<LinkCacheEntry> cache;
    int32_t globalEntry = -1;
    int32_t currentSourceFile = -1;
    std::vector<uint32_t> processEntries;

    // A descriptor's definition (kinds 1, 2 and 4; the first one stays).
    void Define(uint32_t kind, const std::string& name, int32_t value, uint32_t data);
    // A code site referring to a descriptor, defined or not yet.
    void Refer(const std::string& name, uint32_t site, int32_t value);
    // The data address of a defined descriptor (0 when undefined or unknown).
    [[nodiscard]] uint32_t Data(const std::string& name, int32_t value) const;
};

// The link cache of named descriptors.
void KP_ReleaseLinkCache();
// The data address of a defined descriptor (0 when undefined or unknown),
// for tests.
uint32_t KP_LinkCacheData(const std::string& name, int32_t value);

// Notices of the linker ("Kernel:", journal level 1).
void KP_PrintInternalNotice(const std::string& text);

}  // namespace kpe
