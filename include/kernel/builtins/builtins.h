// The kernel's built-in subprograms: the routines that compiled code reaches
// by a built-in number instead of a compiled body (std_logic_1164 and the
// three arithmetic packages), the number registry that the code linker asks,
// and the run-time services those routines use (reports, the result area and
// KP_ResultConstraint).
//
// Every routine exists in two forms:
//   - a typed C++ function (namespaces builtins::ieee and builtins::arith)
//     taking scalars as words and arrays as Vec views;
//   - a registry entry with the uniform signature `Word (Context&, const Arg*)`
//     (arguments in declaration order) plus the argument shape, so that the
//     i386 execution layer can call it with a thin shim over the stack words
//     (DecodeStackArguments / CallWithStack below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace builtins {

using Word = uint32_t;

// std_ulogic values as positions in the type.
namespace sl {
inline constexpr Word U = 0;
inline constexpr Word X = 1;
inline constexpr Word O = 2;  // '0'
inline constexpr Word I = 3;  // '1'
inline constexpr Word Z = 4;
inline constexpr Word W = 5;
inline constexpr Word L = 6;
inline constexpr Word H = 7;
inline constexpr Word D = 8;  // '-'
inline constexpr int kCount = 9;
// "UX01ZWLH-"[v], '?' for a word outside the type.
char ToChar(Word v);
// Position of a character of "UX01ZWLH-" (upper or lower case); 9 when none.
Word FromChar(char c);
}  // namespace sl

// Directions of the run-time range form.
inline constexpr Word kAscending = 0;
inline constexpr Word kDescending = 0xFFFFFFFFu;

// An array argument: length, left bound, direction (0 ascending, any other
// value descending) and its elements from left to right.
struct Vec {
    const Word* data = nullptr;
    uint32_t length = 0;
    int32_t left = 0;
    Word direction = kDescending;
};

// The range of the last array result; the first three words of the kernel's
// KP_ResultConstraint record.
struct ResultConstraint {
    uint32_t length = 0;
    int32_t left = 0;
    Word direction = 0;
};
static_assert(sizeof(ResultConstraint) == 12);

// Report severities of KP_Report.
enum Severity : int32_t { kNote = 0, kWarning = 1, kError = 2, kFailure = 3, kFatal = 4 };

// Where reports go.  The simulator control layer supplies the real one (with
// its print switches, position line and break severity); JournalReporter is
// the stand-alone form.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void Report(int32_t severity, std::string_view text) = 0;
    // Whether a report of this severity would be printed.  Writers that
    // build long texts (the VITAL reports) ask first and, when it would not,
    // call Suppressed instead of building the text: a suppressed report can
    // still request a break.
    virtual bool Prints(int32_t /*severity*/) const { return true; }
    virtual void Suppressed(int32_t /*severity*/) {}
};

// Prints "<label> <text>" to the journal at level 4, source "KERNEL", with
// the labels "NOTE   :", "WARNING:", "ERROR  :", "FAILURE:", "FATAL  :".
class JournalReporter : public Reporter {
public:
    void Report(int32_t severity, std::string_view text) override;
};

// The memory that array results are written to.  Reserve(n) returns the base
// of the area, valid for at least n words, or nullptr when the area cannot
// hold n words.
class ResultArea {
public:
    virtual ~ResultArea() = default;
    [[nodiscard]] virtual Word* Reserve(size_t words) = 0;
};

// A reserved address region of `bytes` (32 MB by default) whose pages are
// committed 64 KB at a time as results need them.
class ReservedResultArea : public ResultArea {
public:
    explicit ReservedResultArea(size_t bytes = 0x2000000);
    ~ReservedResultArea() override;
    ReservedResultArea(const ReservedResultArea&) = delete;
    ReservedResultArea& operator=(const ReservedResultArea&) = delete;
    [[nodiscard]] Word* Reserve(size_t words) override;
    Word* base() const { return base_; }

private:
    Word* base_ = nullptr;
    size_t reserved_ = 0;
    size_t committed_ = 0;
};

// State of one scalar signal as an edge test reads it.
struct SignalState {
    Word current = sl::U;
    Word last = sl::U;
    bool event = false;  // bit 0x08 of its event-flag word
};

// Reads a scalar signal named by the address of its KP_Info record (the
// engine binds this to its model tables).
class SignalReader {
public:
    virtual ~SignalReader() = default;
    // False when the address names no scalar.
    virtual bool Read(uint32_t infoAddress, SignalState& out) = 0;
};

// Turns a 32-bit address of compiled code into a pointer to `words` words
// (nullptr when it is outside the addressable memory).
class AddressSpace {
public:
    virtual ~AddressSpace() = default;
    virtual const Word* Words(uint32_t address, size_t words) = 0;
};

// The run-time services that the routines use.  One context is current at a
// time (the routines run on one thread, as compiled code does).
struct Context {
    Reporter* reporter = nullptr;            // nullptr: reports are dropped
    ResultArea* results = nullptr;           // required for array results
    ResultConstraint* constraint = nullptr;  // required for array results
    SignalReader* signals = nullptr;         // for rising_edge / falling_edge
    AddressSpace* memory = nullptr;          // for the stack-word shim
    bool elaborating = false;                // the kernel's `elaborating` switch
    // The high word of a 64-bit scalar result (a TIME), beside the word the
    // routine returns.
    Word resultHigh = 0;

    void Report(int32_t severity, std::string_view text) const;
    // Base of the result area for n words (throws std::bad_alloc when the
    // area cannot hold them).
    Word* Result(size_t n) const;
    void SetRange(uint32_t length, int32_t left, Word direction) const;
    // Range n-1 downto 0 (length 0: left -1).
    void SetDownto(uint32_t n) const { SetRange(n, static_cast<int32_t>(n) - 1, kDescending); }
    // Range 1 to n.
    void SetOneTo(uint32_t n) const { SetRange(n, 1, kAscending); }
};

// A context with its own journal reporter, reserved result area and
// constraint record, for programs and tests that run the routines alone.
class StandaloneContext {
public:
    StandaloneContext();
    Context& context() { return ctx_; }
    const ResultConstraint& constraint() const { return constraint_; }
    const Word* result() const { return area_.base(); }

private:
    JournalReporter reporter_;
    ReservedResultArea area_;
    ResultConstraint constraint_;
    Context ctx_;
};

}  // namespace builtins
