/*
 * Turns assembly text into 12-byte code records and attaches them to the processes of a hand-built
 * model, so that linker tests can run real i386 code. AssembleUnits builds the record table and
 * the header and label lookups in an AsmUnits. InstallCode copies that table into the model arena,
 * after which the model can be linked and UnitCode can give a unit's code address. Disassemble and
 * ToggleStatements stand apart: one reads machine code back as text, the other writes assembly to
 * feed in.
 */
#include "codemodel.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "arena.h"
#include "context.h"

namespace codetest {

namespace {
// Record codes whose second argument AssembleUnits must leave alone, because it is not taken from
// a routine name.
bool Structural(uint32_t code) {
    switch (code) {
    case 0xF4D5:
    case 0xF5D5:
    case 0xF6D5:
    case 0xF9D5:
    case 0xFAD5:
    case 0xD4D5:
    case 0xF3D5:
    case 0xF2D5: return true;
    default: return false;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// The routine name c_... on a line, or "".
std::string RoutineName(const std::string& line) {
    size_t at = 0;
    while ((at = line.find("c_", at)) != std::string::npos) {
        // The name must start a word: in "abc_1" the match follows a 'b' and is passed over. The
        // cast keeps isalnum defined for negative chars.
        if (at == 0 || !(isalnum(uint8_t(line[at - 1])) || line[at - 1] == '_')) {
            size_t end = at;
            while (end < line.size() && (isalnum(uint8_t(line[end])) || line[end] == '_')) ++end;
            return line.substr(at, end - at);
        }
        ++at;
    }
    return "";
}
}  // namespace

// Answers 0xFFFFFFFF for an unknown label, since 0 is a valid offset.
uint32_t AsmUnits::Offset(uint32_t u, const std::string& label) const {
    auto it = labelOffsets.find(std::to_string(u) + ":" + label);
    return it == labelOffsets.end() ? 0xFFFFFFFF : it->second;
}

uint32_t AsmUnits::RecordOffset(uint32_t u, uint32_t code) const {
    // Stops at the end record 0xF6D5, because the records behind it are raw code that could look
    // like a fixup.
    for (uint32_t r = headers.at(u) + 1; r < records.size() && records[r].code != 0xF6D5; ++r)
        if (records[r].code == code) return records[r].arg1;
    return 0xFFFFFFFF;
}

AsmUnits AssembleUnits(const std::string& text) {
    AsmUnits out;
    out.assembly = opcoder::Assemble(text);
    for (const opcoder::Diagnostic& d : out.assembly.errors)
        out.errors += "line " + std::to_string(d.line) + ": " + d.Message() + "\n";
    // With errors the records and headers stay empty, so callers check ok() before installing.
    if (!out.ok()) return out;
    const std::vector<std::string> lines = Lines(text);
    // Labels: the offset of the next line that made code in the same unit.
    int unit = -1;
    std::vector<std::pair<int, std::string>> pending;  // (line, label)
    size_t li = 0;
    const auto& listing = out.assembly.listing;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string l = lines[n];
        size_t s = l.find_first_not_of(" \t");
        if (s == std::string::npos) continue;
        l = l.substr(s);
        if (l.rfind(";unit", 0) == 0) {
            ++unit;
            // A label with no code after it in its unit gets no offset.
            pending.clear();
            continue;
        }
        // Listing lines count from 1, hence n + 1.
        if (l[0] != ';' && l.back() == ':') pending.push_back({int(n + 1), l.substr(0, l.size() - 1)});
        while (li < listing.size() && listing[li].line < int(n + 1)) ++li;
        if (li < listing.size() && listing[li].line == int(n + 1) && listing[li].size > 0) {
            // Several labels in a row share one offset. For unit 5 made of "deeper:" and a call,
            // the key is "5:deeper" and the offset 0.
            for (auto& [line, name] : pending)
                out.labelOffsets[std::to_string(listing[li].unit) + ":" + name] = listing[li].offset;
            pending.clear();
        }
    }
    // The table: the file header (the block) at record 0, then the units.
    for (const opcoder::Record& r : out.assembly.fileHeader) out.records.push_back(MacroInstr{r.code, r.a, r.b});
    // Without data symbols a lone block header still takes record 0, so the first unit starts at
    // record 1.
    if (out.records.empty()) out.records.push_back({0xF5D5, 0, 1});
    for (size_t u = 0; u < out.assembly.units.size(); ++u) {
        const opcoder::Unit& un = out.assembly.units[u];
        // Taken before the unit's records are appended, so it is the number of the header itself.
        out.headers.push_back(uint32_t(out.records.size()));
        for (opcoder::Record r : un.records) {
            if (r.code == 0xF4D5) r.a = 0;
            // Only an argument still 0 is filled in; one that opcoder set is kept.
            if ((r.code & 0xFF) == 0xD5 && !Structural(r.code) && r.b == 0) {
                // The line that made the field at offset r.a.
                for (const opcoder::ListingEntry& e : listing) {
                    // A call of five bytes at offset 10 covers 10 to 14, so its field at 11 finds
                    // that line.
                    if (e.unit != int(u) || r.a < e.offset || r.a >= e.offset + e.size) continue;
                    uint32_t first = 0, second = 0;
                    std::string name = RoutineName(lines[size_t(e.line - 1)]);
                    if (!name.empty() && opcoder::NameNumbers(name, first, second) == 1) r.b = second;
                    break;
                }
            }
            out.records.push_back(MacroInstr{r.code, r.a, r.b});
        }
        // Code shares the table with the records, 12 bytes to a slot: 24 bytes fill two.
        for (size_t k = 0; k < un.code.size(); k += 12) {
            MacroInstr m{};
            std::memcpy(&m, un.code.data() + k, 12);
            out.records.push_back(m);
        }
    }
    // The block's record count: header and declaration part.
    out.records[0].arg2 = uint32_t(out.assembly.fileHeader.empty() ? 1 : out.assembly.fileHeader.size());
    return out;
}

MacroInstr* InstallCode(const AsmUnits& units, const std::vector<uint32_t>& processUnit) {
    using namespace kpe;
    auto* table = static_cast<MacroInstr*>(ModelArena().Allocate(sizeof(MacroInstr) * units.records.size()));
    std::memcpy(table, units.records.data(), sizeof(MacroInstr) * units.records.size());
    KP_MemoryStructure* m = engine.tables.model;
    // Only the model's word and total are set here; UnitCode reads the engine's own table pointer,
    // which is why the binding comes last.
    m->w[KP_MemoryStructure::MacroTable] = Word(table);
    engine.tables.totals.w[KP_ObjectTotal::Macros] = uint32_t(units.records.size());
    // The stand-in builder makes no types: every signal gets a one-scalar
    // type (its entry's type number is 0).
    if (!m->w[KP_MemoryStructure::Types]) {
        auto* type = static_cast<uint32_t*>(ModelArena().Allocate(44));
        type[7] = 1;  // one word a value
        type[8] = 1;  // one scalar
        m->w[KP_MemoryStructure::Types] = Word(type);
        engine.tables.totals.w[KP_ObjectTotal::Types] = 1;
    }
    // One level over the model's own tables.
    auto* bases = static_cast<uint32_t*>(ModelArena().Allocate(16));
    bases[0] = m->w[KP_MemoryStructure::Signals];
    bases[1] = m->w[KP_MemoryStructure::Variables];
    bases[2] = m->w[KP_MemoryStructure::Files];
    bases[3] = m->w[KP_MemoryStructure::Types];
    // Two levels over the same tables: handles of level 1 need linking.
    auto* levels = static_cast<uint32_t*>(ModelArena().Allocate(8));
    levels[0] = Word(bases);
    levels[1] = Word(bases);
    MachineState* ms = engine.tables.machStates;
    for (size_t p = 0; p < processUnit.size(); ++p) {
        // Built-in processes run no unit, so their entry in processUnit is ignored.
        if (engine.tables.processes[p].flags & kproc::Builtin) continue;
        ms[p].w[0] = Word(levels);
        // The number of levels in the array that word 0 points at.
        ms[p].w[1] = 2;
        ms[p].w[2] = units.headers.at(processUnit[p]);
    }
    KP_BindModelTables();
    return table;
}

uint32_t UnitCode(const AsmUnits& units, uint32_t u) {
    using namespace kpe;
    const MacroInstr* t = engine.tables.macroTable;
    uint32_t r = units.headers.at(u);
    while (t[r].code != 0xF6D5) ++r;
    return WordOf(t + r + 1);
}

std::string Disassemble(uint32_t address, uint32_t n, const std::string& scratch) {
    std::string bin = scratch + "/dis.bin", out = scratch + "/dis.txt";
    {
        // The inner block closes the stream, so the bytes are on disk before objdump opens the
        // file.
        std::ofstream f(bin, std::ios::binary);
        f.write(reinterpret_cast<const char*>(kpe::Ptr<uint8_t>(address)), n);
    }
    char vma[32];
    std::snprintf(vma, sizeof vma, "0x%x", address);
    std::string cmd =
        "objdump -D -b binary -m i386 -M intel --adjust-vma=" + std::string(vma) + " " + bin + " > " + out;
    if (std::system(cmd.c_str()) != 0) return "";
    std::ifstream f(out);
    std::string line, result;
    while (std::getline(f, line)) {
        // "  40001234:\tbytes\tinstruction"
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        size_t tab = line.find('\t', colon + 2);
        // Headings have no ":\t", and the continuation line of a long instruction has bytes but no
        // second tab; both are dropped.
        if (tab == std::string::npos) continue;
        std::string addr = line.substr(0, colon);
        addr = addr.substr(addr.find_first_not_of(' '));
        result += addr + ": " + line.substr(tab + 1) + "\n";
    }
    return result;
}

std::string ToggleStatements(const std::string& value, const std::string& info, int64_t delayPs, int32_t reject,
                             int routine) {
    // The delay goes on the stack as two words, high half first, so that it lies in memory as a
    // little-endian 64-bit value. Each half is printed signed: 3000000000 gives 0 and -1294967296.
    const uint64_t d = uint64_t(delayPs);
    // The first MOV fetches the address held by the data symbol, the second the value there. Six
    // words are pushed, so the caller removes 24 bytes; a change to the pushes must change that
    // number too.
    return "  MOV EAX, DWORD PTR (" + value + ")[EBX]\n  MOV EAX, DWORD PTR [EAX]\n  XOR EAX, 1\n  PUSH EAX\n  PUSH 0\n" +
           "  PUSH " + std::to_string(int32_t(uint32_t(d >> 32))) + "\n  PUSH " + std::to_string(int32_t(uint32_t(d))) +
           "\n  PUSH " + std::to_string(reject) + "\n  PUSH DWORD PTR (" + info + ")[EBX]\n  CALL c_0xFBD5_" +
           std::to_string(routine) + "\n  ADD ESP, 24\n";
}

}  // namespace codetest
