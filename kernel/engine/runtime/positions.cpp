/*
 * Answers which source line and file a code address belongs to, and builds the hierarchy name text
 * of the running process. Address queries share one ordered search over the position map; the
 * process queries first turn a process number into its resume address and then take the same
 * route. The name functions form a chain: fetch the name, drop trailing levels, append the suffix,
 * lower the case, store the text in the result area. Lookups find nothing until the linker's
 * records have been added, and releasing those records invalidates every record pointer handed out
 * before.
 */
#include "runtime/positions.h"

#include "arena.h"
#include "context.h"
#include "kernel/designqueries.h"
#include "runtime/errors.h"
#include "runtime/region.h"

namespace kpe {

namespace {
std::map<uint32_t, PositionRecord>& Map() { return engine.positions; }
}  // namespace

void KP_AddPositionRecord(uint32_t site, int32_t file, uint32_t line) {
    Map().try_emplace(site, PositionRecord{site, file, line});
}

const std::map<uint32_t, PositionRecord>& KP_PositionMap() { return Map(); }

void KP_ReleaseLinkRecords() {
    Map().clear();
    KP_ClearRangeCheckSites();
}

const PositionRecord* KP_FindPositionRecord(uint32_t address) {
    auto& m = Map();
    // With sites 0x100 and 0x140, address 0x120 lands on 0x140 and steps back to 0x100, 0x200
    // lands on the end and steps back to 0x140, and 0x90 lands on the first site and has no
    // answer.
    auto it = m.lower_bound(address);
    if (it != m.end() && it->first == address) return &it->second;
    // The nearest site below.  Sites compare as unsigned addresses: the arena
    // may lie above 2 GB, where a signed comparison would lose them.
    if (it == m.begin()) return nullptr;
    --it;
    // A record at site 0 answers only an exact lookup of address 0, never as the nearest site
    // below another address.
    return it->first > 0 ? &it->second : nullptr;
}

uint32_t KP_FindSourceLineByAddress(uint32_t address) {
    const PositionRecord* r = KP_FindPositionRecord(address);
    return r ? r->line : 0;
}

const char* KP_FindSourceFileByAddress(uint32_t address) {
    const PositionRecord* r = KP_FindPositionRecord(address);
    return r ? Design().SourceName(r->file) : nullptr;
}

bool KP_GetSourceLineOf(uint32_t* line, uint32_t address) {
    *line = KP_FindSourceLineByAddress(address);
    return *line != 0;
}

bool KP_GetSourceFileOf(std::string& file, uint32_t address) {
    const char* f = KP_FindSourceFileByAddress(address);
    file = f ? f : "";
    return !file.empty();
}

bool KP_IsStatementHookReturn(uint32_t address) {
    // Smaller addresses would wrap in the subtraction below.
    if (address < 8) return false;
    const auto* p = Ptr<const uint8_t>(address - 8);
    // Both ends of the four bytes must lie in the arena before they are read; a resume address
    // elsewhere is simply not a hook return.
    if (!ModelArena().Contains(p) || !ModelArena().Contains(p + 3)) return false;
    return p[0] == 0x74 && p[1] == 0x06 && p[2] == 0xFF && p[3] == 0x15;
}

namespace {
uint32_t ProcessStatementAddress(uint32_t process) {
    // Address 0 tells both callers that there is no position: no process table, or a number beyond
    // it.
    if (!engine.tables.processes || process >= engine.tables.totals.w[KP_ObjectTotal::Processes]) return 0;
    uint32_t a = engine.tables.processes[process].resume.resumeAddress;
    // The lookup prefers an exact site, so a return address that is also the next statement's site
    // would name the wrong statement. With sites 0x100 and 0x108 and a hook returning to 0x108,
    // looking up 0x107 gives 0x100.
    return KP_IsStatementHookReturn(a) ? a - 1 : a;
}
}  // namespace

uint32_t KP_GetProcessSourceLine(uint32_t process) {
    uint32_t a = ProcessStatementAddress(process);
    return a ? KP_FindSourceLineByAddress(a) : 0;
}

const char* KP_GetProcessSourceFile(uint32_t process) {
    uint32_t a = ProcessStatementAddress(process);
    return a ? KP_FindSourceFileByAddress(a) : nullptr;
}

// Works backwards from the end, each level taking the text after the last ':' and that ':' itself.
// ":top:u1:p" with one level gives ":top:u1"; a name ending in ':' loses just that ':' for its
// first level. More levels than the name holds give an empty string.
std::string DropHierarchyLevels(const std::string& s, uint32_t levels) {
    size_t len = s.size();
    for (uint32_t k = 0; k < levels && len > 0; ++k) {
        while (len > 0 && s[len - 1] != ':') {
            if (s[len - 1] != '\\') {
                --len;
                continue;
            }
            // A closing '\' of an extended identifier: the identifier goes as
            // a whole, its opening '\' included, whatever ':' it holds.
            --len;
            // For ":a:\x:y\" and one level, this loop removes "\x:y\" without stopping at the
            // inner ':', and the result is ":a".
            while (len > 0) {
                if (s[len - 1] == '\\') {
                    if (len >= 2 && s[len - 2] == '\\') {  // "\\" stands for one '\'
                        len -= 2;
                        continue;
                    }
                    --len;
                    break;
                }
                --len;
            }
        }
        if (len > 0) --len;  // the ':'
    }
    return s.substr(0, len);
}

std::string LowerOutsideExtendedIdentifiers(const std::string& text) {
    std::string s = text;
    bool extended = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!extended) {
            if (c == '\\')
                extended = true;
            else if (c >= 'A' && c <= 'Z')
                s[i] = char(c - 'A' + 'a');
        } else if (c == '\\') {
            // A doubled '\' belongs to the identifier. Skipping its second half keeps it from
            // being taken as the closing one, which would lower the rest of the identifier.
            if (i + 1 < s.size() && s[i + 1] == '\\')
                ++i;
            else
                extended = false;
        }
    }
    return s;
}

std::string HierarchyNameText(uint32_t selector, const std::string& suffix) {
    const void* instance =
        engine.run.elaborationFlag ? KP_Simprep2CurrentInstance() : Design().ProcessInstance(engine.process.current);
    // Stays null without an instance; the result is then the suffix alone.
    const char* text = nullptr;
    if (instance)
        text =
            (selector & 0x80000000u) ? Design().InstanceNameHierarchy(instance) : Design().PathNameHierarchy(instance);
    // Selector 0x80000002 takes the instance name and drops two levels. The suffix is added
    // afterwards, so it is never counted as a level or cut.
    std::string s = DropHierarchyLevels(text ? text : "", selector & 0x7FFFFFFFu);
    return LowerOutsideExtendedIdentifiers(s + suffix);
}

void KP_GetHierarchyName(uint32_t selector, uint32_t count, const uint32_t* suffix) {
    std::string tail;
    tail.reserve(count);
    for (uint32_t i = 0; i < count; ++i) tail.push_back(char(suffix[i] & 0xFF));
    SetResultText(HierarchyNameText(selector, tail));
}

}  // namespace kpe
