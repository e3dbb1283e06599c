/*
 * Turns failures of process code into numbered messages with the source line of the failing
 * statement. The values come from the caller or from argument blocks; bounds the call does not
 * carry come from the registered range-check sites, found by code address. Lines come from the
 * position map, which is first filled from the code table when one is set. Errors of the kernel
 * itself take another path: they use a given record or the statement that entered the engine, and
 * they set the error stop.
 */
#include "runtime/errors.h"

#include <cstring>
#include <forward_list>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "arena.h"
#include "context.h"
#include "kernel/enginemessages.h"
#include "journal/journal.h"
#include "kernel/designqueries.h"
#include "runtime/positions.h"
#include "runtime/report.h"

namespace kpe {

namespace {
std::forward_list<RangeCheckSite>& Sites() { return engine.rangeChecks; }

const char* DirectionText(uint32_t direction) { return direction == 0 ? "to" : "downto"; }

// For example, left 7, length 8 and direction 1 give 7 - 8 + 1 = 0. Length 0 gives a null range:
// left 0 with direction 0 ends at -1.
int32_t RightOf(int32_t left, uint32_t length, uint32_t direction) {
    // Two's-complement arithmetic of the record's width.
    return direction == 0 ? int32_t(uint32_t(left) + length - 1) : int32_t(uint32_t(left) - length + 1);
}

// Copied as bytes because the words are only known to be aligned to 4, while a double read in
// place may need 8.
double ReadReal(const uint32_t* w) {
    double d;
    std::memcpy(&d, w, 8);
    return d;
}
int64_t ReadInt64(const uint32_t* w) { return int64_t(uint64_t(w[0]) | (uint64_t(w[1]) << 32)); }
}  // namespace

void KP_PrintRuntimeMessage(const RuntimeError& e, uint32_t position, int32_t level) {
    std::string text = e.Text();
    // The scan has to precede the lookups below, which find only records already in the map.
    if (engine.tables.macroTable) KP_ScanPositionRecords(engine.tables.macroTable);
    uint32_t line = 0;
    std::string file;
    // A return address can already belong to the next statement, so the lookup goes one byte back
    // into the call. Position 0 means none, and skipping it keeps the subtraction from wrapping.
    if (position != 0) {
        KP_GetSourceLineOf(&line, position - 1);
        KP_GetSourceFileOf(file, position - 1);
    }
    if (line != 0 && !file.empty())
        FormatPrintMessage("RUNTIME", e.id, text, level, file, int32_t(line));
    else
        FormatPrintMessage("RUNTIME", e.id, text, level);
}

void KP_AddRangeCheckSite(const RangeCheckSite& s) { Sites().push_front(s); }

void KP_ClearRangeCheckSites() { Sites().clear(); }

RangeCheckSite KP_FindRangeCheckSite(uint32_t position) {
    RangeCheckSite found;
    for (const RangeCheckSite& s : Sites()) {
        // The difference is taken in signed 64 bits, so a site below the position gives a small
        // negative number: site 100 and position 104 give -4.
        int64_t d = int64_t(s.site) - int64_t(position);
        if (d >= -9 && d <= 9) found = s;  // the last in list order: the one registered first
    }
    // The caller gets the bounds alone; the address is cleared whether or not a site matched.
    found.site = 0;
    return found;
}

RuntimeError IntegerRangeErrorAt(uint32_t position, int32_t value) {
    RangeCheckSite s = KP_FindRangeCheckSite(position);
    return IntegerRangeError(value, s.low32, s.high32);
}

RuntimeError RealRangeErrorAt(uint32_t position, double value) {
    RangeCheckSite s = KP_FindRangeCheckSite(position);
    return RealRangeError(value, s.lowReal, s.highReal);
}

RuntimeError Integer64RangeErrorAt(uint32_t position, int64_t value) {
    RangeCheckSite s = KP_FindRangeCheckSite(position);
    return Integer64RangeError(value, s.low64, s.high64);
}

std::string RangeText(const uint32_t* r) {
    int32_t left = int32_t(r[1]);
    return fmt::format("({} {} {})", left, DirectionText(r[2]), RightOf(left, r[0], r[2]));
}

// The block holds a count n, then n range records of the left side and n of the right, three words
// each. With n = 2 the left records start at words 1 and 4, the right ones at 7 and 10. The texts
// of one side are joined without a separator.
RuntimeError IncompatibleRangesError(const uint32_t* block) {
    uint32_t n = block[0];
    std::string left, right;
    for (uint32_t i = 0; i < n; ++i) left += RangeText(block + 1 + 3 * i);
    for (uint32_t i = 0; i < n; ++i) right += RangeText(block + 1 + 3 * (n + i));
    return RuntimeError(46, {left, right});
}

// Words 0 to 2 are the range record and word 3 is the signed index that fell outside it.
RuntimeError IndexError(const uint32_t* block) {
    return RuntimeError(47, {int64_t(int32_t(block[3])), RangeText(block)});
}

// The left bound takes words 0 and 1, the right bound 2 and 3, the direction word 4 and the value
// words 5 and 6. Integer64ValueRangeError reads the same layout.
RuntimeError RealValueRangeError(const uint32_t* block) {
    double left = ReadReal(block), right = ReadReal(block + 2), value = ReadReal(block + 5);
    std::string range = fmt::sprintf("(%g %s %g)", left, DirectionText(block[4]), right);
    return RuntimeError(66, {fmt::sprintf("%g", value), range});
}

RuntimeError Integer64ValueRangeError(const uint32_t* block) {
    int64_t left = ReadInt64(block), right = ReadInt64(block + 2), value = ReadInt64(block + 5);
    std::string range = fmt::format("({} {} {})", left, DirectionText(block[4]), right);
    return RuntimeError(67, {fmt::format("{}", value), range});
}

void KP_ScanPositionRecords(const MacroInstr* table) {
    uint32_t limit = engine.work.evaluationRecordLimit;
    uint32_t p = 0;
    while (p < limit) {
        // A unit: its records up to the end record, then its code.
        int32_t file = -1;
        uint32_t end = p;
        while (end < limit && table[end].code != 0xF6D5) ++end;
        // A unit without an end record has no known code address, so the scan stops there.
        if (end >= limit) break;
        uint32_t code = WordOf(&table[end + 1]);
        // A file record applies to the line records after it, so the order within the unit
        // matters; line records before the first file record get file -1.
        for (uint32_t r = p; r < end; ++r) {
            if (table[r].code == 0xF9D5)
                file = int32_t(table[r].arg1);
            else if (table[r].code == 0xFAD5)
                KP_AddPositionRecord(code + table[r].arg1 - 11, file, table[r].arg2);
        }
        // The end record's arg2 counts the code records to skip: with end = 3 and arg2 = 5 the
        // next unit starts at 9. The sum is made in 64 bits so that a large count cannot wrap, and
        // it is cut to the limit.
        uint64_t next = uint64_t(end) + 1 + table[end].arg2;
        if (next <= p) break;
        p = next > limit ? limit : uint32_t(next);
    }
}

namespace {
// The running process, when the engine runs one.
const KP_Process* ProcessRunning() {
    const EngineContext& e = engine;
    if (e.run.elaborationFlag || !e.tables.processes || e.process.current >= e.tables.Count(KP_ObjectTotal::Processes))
        return nullptr;
    return &e.tables.processes[e.process.current];
}

// The statement of process code whose call reached the engine: the return
// address that the service's entry recorded.  A built-in process has no
// statements (its entry cell holds no code address).
const PositionRecord* CallingStatement() {
    const KP_Process* p = ProcessRunning();
    const uint32_t sp = engine.process.entryStackPointer;
    // The stack pointer is tested against the arena before the word under it is read.
    if (!p || (p->flags & kproc::Builtin) || !sp || !ModelArena().Contains(Ptr<void>(sp))) return nullptr;
    const uint32_t r = *Ptr<uint32_t>(sp);
    return r ? KP_FindPositionRecord(r - 1) : nullptr;
}
}  // namespace

// This sets the stop status and returns; a caller that must not go on has to throw by itself, as
// the handle heap does.
void KP_RuntimeErrorAtSourceText(uint32_t id, const std::string& text, const MacroInstr* position) {
    std::string ident = journal::MessageId("KERNEL", int(id));
    // The source: the position record given, else the calling statement.  A
    // source without a file name links "<unknown_source>"; with no source
    // at all the message links nothing and names the running process when
    // elaboration knows its path.
    int32_t file = -1, line = 0;
    bool located = false;
    if (position) {
        file = int32_t(position->arg1);
        line = int32_t(position->arg2);
        located = true;
    } else if (const PositionRecord* r = CallingStatement()) {
        file = r->file;
        line = int32_t(r->line);
        located = true;
    }
    std::string message = text, source, where;
    if (located) {
        const char* name = Design().SourceName(file);
        source = name ? name : "<unknown_source>";
        where = fmt::format("-L={} -C=0", line);
    } else if (ProcessRunning()) {
        // The path is added to the text because there is no file to link to.
        if (const char* path = Design().ProcessPath(engine.process.current))
            message += fmt::format(" (process {})", path);
    }
    Q27log_PrintFormattedMessage(message.c_str(), "KERNEL", ident.c_str(), 0, "TXED.TXEDPLUGIN.1", source.c_str(), "",
                                 where.c_str(), "", "");
    if (ReportSettings().positionLine) KP_PrintPositionLine(6);
    engine.process.status = pstatus::ErrorStop;
}

void KP_RuntimeErrorAtSource(uint32_t id, const MacroInstr* position) {
    KP_RuntimeErrorAtSourceText(id, MessageText(id), position);
}

}  // namespace kpe
