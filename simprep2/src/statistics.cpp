/*
 * Gathers the object counts of a model and prints them with the bytes they take. GatherStatistics
 * copies the totals and walks the type records to size their lists; StatisticsText multiplies the
 * counts by record sizes and adds up the whole as it prints. The two meet only in the Statistics
 * value, which holds plain numbers and no pointers into the model.
 */
#include "statistics.h"

#include <fmt/printf.h>

#include "kernel/words.h"
#include "simprep2/records.h"

namespace e2 {

Statistics GatherStatistics(const KP_MemoryStructure* ms, const KP_ObjectTotal* totals, int64_t gates, bool builtin,
                            int64_t activeResolution, int64_t idx2Handle) {
    Statistics s;
    s.gates = gates;
    s.builtin = builtin;
    s.activeResolution = activeResolution;
    s.idx2Handle = idx2Handle;
    // Without totals only the four figures passed in are set; the others stay zero.
    if (!totals) return s;
    const uint32_t* t = totals->w;
    s.signals = t[tot::Signals];
    s.scalars = t[tot::Scalars];
    s.drivers = t[tot::Drivers];
    s.sigValues = t[tot::SigValues];
    s.sigIndexes = t[tot::SigIndexes];
    s.variables = t[tot::Variables];
    s.varValues = t[tot::VarValues];
    s.files = t[tot::Files];
    s.processes = t[tot::Processes];
    s.subprograms = t[tot::Subprograms];
    s.types = t[tot::Types];
    s.staticTemplates = t[tot::StaticTemplates];
    s.staticWords = t[tot::StaticWords];
    s.macros = t[tot::MacroInstrs];
    s.machStates = t[tot::MachStates];
    s.objectBases = t[tot::ObjectBases];
    const S_Type* types = ms ? kpe::Ptr<const S_Type>(ms->w[msw::Types]) : nullptr;
    // The length comes from the totals, not from the table, so the two must describe the same
    // model. A null table leaves all the type bytes at zero.
    for (int64_t i = 0; types && i < s.types; ++i) {
        const S_Type& ty = types[i];
        s.typeBytes += 44;
        if (ty.enumLiterals) {
            // A literal list has a 12-byte header against 8 for the other lists: three literals
            // make 8 * 3 + 12 = 36 bytes.
            int64_t n = kpe::Ptr<const LiteralListHeader>(ty.enumLiterals)->count;
            s.enumBytes += 8 * n + 12;
        }
        if (ty.members) s.memberBytes += 8 * int64_t(kpe::Ptr<const ListHeader>(ty.members)->count) + 8;
        if (ty.range) s.rangeBytes += 20;
        if (ty.rangeList) s.rangeListBytes += 12 * int64_t(kpe::Ptr<const ListHeader>(ty.rangeList)->count) + 8;
        if (ty.units) s.unitBytes += 12 * int64_t(kpe::Ptr<const ListHeader>(ty.units)->count) + 8;
    }
    // The lists go on top of the 44 bytes per record: a single type with three literals and no
    // other list comes to 44 + 36 = 80.
    s.typeBytes += s.enumBytes + s.memberBytes + s.rangeBytes + s.rangeListBytes + s.unitBytes;
    return s;
}

std::string StatisticsText(const Statistics& s, int64_t milliseconds) {
    std::string out = "--------------------- STATISTICS ---------------------\n\n";
    // Every figure added here is 64-bit, and fmt::sprintf prints the argument's full width even
    // for a plain %d.
    int64_t sum = 0;
    // A line with a byte figure that counts towards the whole.
    auto counted = [&](const char* format, int64_t n, int64_t bytes) {
        out += fmt::sprintf(format, n, bytes);
        sum += bytes;
    };
    auto bytesOnly = [&](const char* format, int64_t bytes) {
        out += fmt::sprintf(format, bytes);
        sum += bytes;
    };
    // Gates have no byte figure and stay out of the sum.
    out += fmt::sprintf("   Gates         = %d\n", s.gates);
    counted("   Signals       = %d (%d byte(s))\n", s.signals, s.signals * 12);
    counted("   Scalars       = %d (%d byte(s))\n", s.scalars, s.scalars * 36);
    counted("   Drivers       = %d (%d byte(s))\n", s.drivers, s.drivers * 56);
    bytesOnly("   SigValues     = %d byte(s)\n", s.sigValues * 28);
    bytesOnly("   SigIndexes    = %d byte(s)\n", s.sigIndexes * 4);
    counted("   Variables     = %d (%d byte(s))\n", s.variables, s.variables * 8);
    bytesOnly("   VarValues     = %d byte(s)\n", s.varValues * 4);
    counted("   Files         = %d (%d byte(s))\n", s.files, s.files * 12);
    counted("   Processes     = %d (%d byte(s))\n", s.processes, s.processes * 40);
    counted("   Subprograms   = %d (%d byte(s))\n", s.subprograms, s.subprograms * 24);
    counted("   Types         = %d (%d byte(s))\n", s.types, s.typeBytes);
    // The parts of the type bytes, not counted again.
    out += fmt::sprintf("      enum          = %d byte(s)\n", s.enumBytes);
    out += fmt::sprintf("      member        = %d byte(s)\n", s.memberBytes);
    out += fmt::sprintf("      range         = %d byte(s)\n", s.rangeBytes);
    out += fmt::sprintf("      rangeList     = %d byte(s)\n", s.rangeListBytes);
    out += fmt::sprintf("      unit          = %d byte(s)\n", s.unitBytes);
    out += fmt::sprintf("      value         = %d byte(s)\n", 0);
    // The count is of templates but the bytes come from the separate total of words.
    counted("   Static data   = %d (%d byte(s))\n", s.staticTemplates, s.staticWords * 4);
    counted("   Macro table   = %d (%d byte(s))\n", s.macros, s.macros * 12);
    // Without built-in cells these two lines are neither printed nor added to the sum.
    if (s.builtin) {
        counted("   MachStates    = %d (%d byte(s))\n", s.machStates, s.machStates * 24);
        counted("   ObjectBases   = %d (%d byte(s))\n", s.objectBases, s.objectBases * 16);
    }
    counted("   Idx2Handle    = %d (%d byte(s))\n", s.idx2Handle, s.idx2Handle * 24);
    out += "\n";
    out += "   KERNEL memory:\n";
    // These sizes are derived from counts already printed, 4 bytes for each entry, and still add
    // to the sum.
    bytesOnly("      pal           = %d byte(s)\n", s.processes * 4);
    bytesOnly("      deltaArray    = %d byte(s)\n", s.drivers * 4);
    bytesOnly("      resFunTable   = %d byte(s)\n", s.activeResolution * 4);
    // A fixed 4400 bytes is added and the division rounds down, so a sum of 0 prints 4 and a sum
    // of 1000 prints 5.
    out += fmt::sprintf("\n   Whole Memory  = %d kbyte(s)\n", (sum + 4400) / 1024);
    out += fmt::sprintf("\n   Initialization time = %d [ms]\n", milliseconds);
    return out;
}

}  // namespace e2
