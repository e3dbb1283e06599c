/*
 * Builds journal lines from numbered printf templates and throws the exceptions that end
 * elaboration. A formatting function fetches its template through Format, fills it with
 * fmt::sprintf, and hands the finished text to Unlocated or Located, which make the journal call.
 * The argument order in each function has to match the placeholders of the messages it serves,
 * since the id alone picks the template. Internal errors also leave their values in one shared
 * record, which stays readable after the exception has been handled.
 */
#include "e2messages.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include "journal/journal.h"

namespace e2 {

namespace {

// The string table.  Texts the kernel of old never printed stay in it; the
// spelling is the table's own ("lenghts").
const char* const kTexts[msg::kCount + 1] = {
    "",
    "INTERNAL ERROR: %s.",
    "NOT SUPPORTED: %s.",
    "Starting initialization.",
    "Initialization successful.",
    "Initialization failure.",
    "Length of actual parameter (%u) does not match the length of formal parameter \"%s\" (%u) (from entity).",
    "Length of actual parameter (%u) does not match the length of formal parameter \"%s\" (%u) (from component).",
    "Allocation failure; insufficient memory.",
    "Subprogram \"%s\" has no body; package body may be missing.",
    "Signal \"%s\" has multiple sources but is not resolved.",
    "Variable, generic or constant of unconstrained array type.",
    "Signal of unconstrained array type.",
    "Index %d is out of range (%d %s %d) of \"%s\".",
    "Range (%d %s %d) exceeds range (%d %s %d) of \"%s\".",
    "Error in IO File operation with \"%s\" file - %s",
    "No value assigned to generic \"%s\".",
    "Port \"%s\" is not constrained.",
    "Length of actual parameter (%u) does not match the length of formal \"%s\" (%u) (from entity).",
    "Length of actual parameter (%u) does not match the length of formal \"%s\" (%u) (from component).",
    "Different lenghts; left: %u, right: %u.",
    "One or more elements of formal \"%s\" are not associated.",
    "One or more elements of formal \"%s\" are associated more than once.",
    "Port \"%s\" of mode buffer must have at most one source.",
    "Instantiation depth exceeded the maximum limit (1000).",
    "Length of actual parameter (%u) does not match the length of formal \"%s\" (%u) (from block).",
    "Length of actual parameter (%u) does not match the length of formal parameter \"%s\" (%u) (from block).",
    "Index %d from generate configuration is out of range (%d %s %d) specified in generate statement.",
    "Index %d was already specified for generate item.",
    "Maximum block nesting level (%d) exceeded with block \"%s\" in \"%s\".",
    "Error while reading binary code for unit \"%s\".",
    "Value %d out of range (%d %s %d).",
    "Value %f out of range (%f %s %f).",
    "Value %I64d out of range (%I64d %s %I64d).",
    "Cannot create temporary file: some data for DataFlow will be unavailable.",
    "One or more units compiled by netlist compiler. Some signals will be connect together. That may involve "
    "difference in delta cycles.",
};

// Overwritten by each internal error and never cleared, so it holds the latest one. There is no
// locking around it. Until the first raise, source and text are empty and line is 0.
C_InternalError g_lastInternal;

// The quotation marks belong to the text. It has no path separator, so LocatedForm keeps it whole.
constexpr const char* kUnknownSource = "\"<unknown source>\"";

std::string Id(int id) { return journal::MessageId(kModule, id); }

// The table's printf format as {fmt}'s printf reads it ("%I64d" is the old
// run time's 64-bit form).
std::string Format(int id) {
    std::string f = MessageText(id);
    // The replacement doesn't contain the pattern, so the loop ends once all are rewritten;
    // message 33 needs three passes.
    for (size_t p; (p = f.find("%I64d")) != std::string::npos;) f.replace(p, 5, "%lld");
    return f;
}

void Unlocated(int id, const std::string& text, int32_t level) {
    std::string i = Id(id);
    Q27log_PrintFormattedMessage(text.c_str(), kModule, i.c_str(), level, "", "", "", "", "", i.c_str());
}

void Located(int id, const Position& at, const std::string& text) {
    std::string i = Id(id);
    std::string file = at.file.empty() ? kUnknownSource : at.file;
    // The visible text carries only the base name, while the journal call below gets the full path
    // in its own argument.
    std::string shown = LocatedForm(at, text);
    std::string position = fmt::format("-L={} -C=0", at.line);
    Q27log_PrintFormattedMessage(shown.c_str(), kModule, i.c_str(), 0, kEditorProgram, file.c_str(), "",
                                 position.c_str(), "", i.c_str());
}

}  // namespace

// Slot 0 is an empty filler, so ids index the table directly; 0, negative numbers and anything
// above kCount give "".
const char* MessageText(int id) { return id >= 1 && id <= msg::kCount ? kTexts[id] : ""; }

// Higher bits are ignored: 3 gives "to", 2 gives "downto".
const char* DirectionWord(uint32_t dir) { return (dir & 1) ? "to" : "downto"; }

std::string LocatedForm(const Position& at, const std::string& text) {
    std::string file = at.file.empty() ? kUnknownSource : at.file;
    size_t cut = file.find_last_of("\\/");
    std::string base = cut == std::string::npos ? file : file.substr(cut + 1);
    return fmt::format("{} ({}): {}", base, at.line, text);
}

void RaiseInternal(const InternalSite& where) {
    g_lastInternal.source = where.source;
    g_lastInternal.line = where.line;
    g_lastInternal.text = where.text;
    // Throws a copy, so a handler's object is independent of the record. C_InternalError derives
    // from C_FatalError, so a handler for the base placed first would catch it too.
    throw g_lastInternal;
}

void RaiseCorrupt(int32_t line, const std::string& text) {
    g_lastInternal.source = "E2_Check";
    // The line is one of the check numbers, not a position in a source file.
    g_lastInternal.line = line;
    g_lastInternal.text = text;
    throw g_lastInternal;
}

// Leaves the internal error record untouched, as does RaiseFatal.
void RaiseMemory() { throw C_MemoryError{}; }
void RaiseFatal() { throw C_FatalError{}; }
const C_InternalError& LastInternalError() { return g_lastInternal; }

void PlainMessage(const std::string& text) { Q27log_PrintMessage(kModule, text.c_str()); }

// The text skips sprintf, so a template with placeholders would show them literally.
void Message(int id) { Unlocated(id, MessageText(id), 0); }

void MessageWithText(int id, const std::string& text) { Unlocated(id, fmt::sprintf(Format(id), text), 0); }

void MessageWithValues(int id, int32_t value, const std::string& a, const std::string& b) {
    Unlocated(id, fmt::sprintf(Format(id), value, a, b), 0);
}

void Warning(int id) { Unlocated(id, MessageText(id), 2); }

void InternalErrorLine(const std::string& source, int32_t line) {
    PlainMessage(fmt::format("internal error detected in source {}, at line {}.", source, line));
}

void LocatedText(int id, const Position& at, const std::string& value) {
    Located(id, at, fmt::sprintf(Format(id), value));
}

void LocatedTwoTexts(int id, const Position& at, const std::string& a, const std::string& b) {
    Located(id, at, fmt::sprintf(Format(id), a, b));
}

void LocatedNumber(int id, const Position& at, int32_t value) { Located(id, at, fmt::sprintf(Format(id), value)); }

void LocatedLengths(int id, const Position& at, uint32_t actual, const std::string& formal, uint32_t formalLength) {
    Located(id, at, fmt::sprintf(Format(id), actual, formal, formalLength));
}

void LocatedTwoNumbers(int id, const Position& at, uint32_t left, uint32_t right) {
    Located(id, at, fmt::sprintf(Format(id), left, right));
}

// Index 9 against left 7, dir 0, right 0 and name "v" reads: Index 9 is out of range (7 downto 0)
// of "v".
void LocatedIndex(int id, const Position& at, int32_t index, const RangeEntry& r, const std::string& name) {
    Located(id, at, fmt::sprintf(Format(id), index, r.left, DirectionWord(r.dir), r.right, name));
}

// The first range is the one that exceeds, the second the one exceeded.
void LocatedRanges(int id, const Position& at, const RangeEntry& a, const RangeEntry& b, const std::string& name) {
    Located(
        id, at,
        fmt::sprintf(Format(id), a.left, DirectionWord(a.dir), a.right, b.left, DirectionWord(b.dir), b.right, name));
}

// Messages 27 and 31 differ in wording but share the placeholder order value, left, direction,
// right.
void LocatedValueRange(int id, const Position& at, int32_t value, const RangeEntry& r) {
    Located(id, at, fmt::sprintf(Format(id), value, r.left, DirectionWord(r.dir), r.right));
}

void LocatedRealRange(int id, const Position& at, double value, double left, uint32_t dir, double right) {
    Located(id, at, fmt::sprintf(Format(id), value, left, DirectionWord(dir), right));
}

void LocatedTimeRange(int id, const Position& at, int64_t value, int64_t left, uint32_t dir, int64_t right) {
    // The casts match the %lld that Format puts in, whichever type int64_t is on the platform.
    Located(id, at, fmt::sprintf(Format(id), (long long)value, (long long)left, DirectionWord(dir), (long long)right));
}

}  // namespace e2
