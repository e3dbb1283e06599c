// Source positions of process code and the hierarchy names of the running
// process.  The position map holds one record per statement site, keyed by
// the site's code address; an address inside or right behind a statement's
// code answers that statement's line and file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kernel/enginecontrol.h"

namespace kpe {

struct PositionRecord {
    uint32_t site = 0;
    int32_t file = -1;  // source file number, -1 when none
    uint32_t line = 0;
};

// The code linker's entry for a site; a site already in the map keeps its
// first record.
void KP_AddPositionRecord(uint32_t site, int32_t file, uint32_t line);
// The map is the engine's part `positions` (a std::map keyed by site).
const std::map<uint32_t, PositionRecord>& KP_PositionMap();
// KP_ReleaseLinkRecords: empties the position map and the range-check sites.
void KP_ReleaseLinkRecords();

// The record for a code address: the site at exactly that address, else the
// nearest site below it; null when none.
const PositionRecord* KP_FindPositionRecord(uint32_t address);
inline uint32_t KP_GetEntryPointForAddress(uint32_t address) { return KP_FindSourceLineByAddress(address); }
inline const char* KP_GetEntryNameForAddress(uint32_t address) { return KP_FindSourceFileByAddress(address); }
bool KP_GetSourceLineOf(uint32_t* line, uint32_t address);
bool KP_GetSourceFileOf(std::string& file, uint32_t address);

// True when `address` follows a statement site's hook call (the bytes 0x74,
// 0x06, 0xFF, 0x15 eight bytes before it).
bool KP_IsStatementHookReturn(uint32_t address);
// The statement at which a process stands (its resume address, one byte back
// after a statement hook).
uint32_t KP_GetProcessSourceLine(uint32_t process);
const char* KP_GetProcessSourceFile(uint32_t process);

// 'PATH_NAME and 'INSTANCE_NAME.  Bit 31 of the selector chooses the
// instance name; bits 0 to 30 count trailing levels to drop.
std::string DropHierarchyLevels(const std::string& text, uint32_t levels);
std::string LowerOutsideExtendedIdentifiers(const std::string& text);
std::string HierarchyNameText(uint32_t selector, const std::string& suffix);
// The service of process code: the text in the result area, ResultRange set.
void KP_GetHierarchyName(uint32_t selector, uint32_t count, const uint32_t* suffix);

}  // namespace kpe
