// Run-time services of the built-in routines: reports, the result area and
// the range record of the last array result.
#include <sys/mman.h>

#include <new>
#include <string>

#include "journal/journal.h"
#include "kernel/builtins/builtins.h"

namespace builtins {

namespace sl {
// Codes 0 to 8 index the string, so 3 gives '1'; a larger word gives '?'.
char ToChar(Word v) { return v < 9 ? "UX01ZWLH-"[v] : '?'; }
// Letters are taken in either case. An unknown character gives 9, one past the last code, which
// ToChar turns into '?'.
Word FromChar(char c) {
    switch (c) {
    case 'U':
    case 'u': return U;
    case 'X':
    case 'x': return X;
    case '0': return O;
    case '1': return I;
    case 'Z':
    case 'z': return Z;
    case 'W':
    case 'w': return W;
    case 'L':
    case 'l': return L;
    case 'H':
    case 'h': return H;
    case '-': return D;
    default: return 9;
    }
}
}  // namespace sl

void JournalReporter::Report(int32_t severity, std::string_view text) {
    static const char* const kLabels[] = {"NOTE   :", "WARNING:", "ERROR  :", "FAILURE:", "FATAL  :"};
    // A severity outside 0 to 4 is labelled as fatal, which also keeps the index inside the table.
    const char* label = (severity >= 0 && severity <= 4) ? kLabels[severity] : "FATAL  :";
    std::string line = label;
    line += ' ';
    line.append(text);
    Q27log_PrintFormattedString(journal::kReport, "KERNEL", "", line.c_str());
}

namespace {
constexpr size_t kCommitStep = 64 * 1024;
}

ReservedResultArea::ReservedResultArea(size_t bytes) {
    // Rounded up to whole commit steps (70000 bytes become 131072), so that Reserve, which rounds
    // the same way, stays inside the mapping.
    bytes = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
    // Only addresses are taken here; Reserve makes the pages usable as results need them.
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<Word*>(p);
    reserved_ = bytes;
}

ReservedResultArea::~ReservedResultArea() {
    if (base_) munmap(base_, reserved_);
}

Word* ReservedResultArea::Reserve(size_t words) {
    // Comparing in words, by division, keeps the multiplication below from overflowing.
    if (words > reserved_ / sizeof(Word)) return nullptr;
    size_t bytes = words * sizeof(Word);
    if (bytes > committed_) {
        size_t want = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
        // Only the part past what is already usable is opened. The base does not move, so every
        // call hands out the same address and a new result overwrites the one before.
        if (mprotect(reinterpret_cast<char*>(base_) + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        committed_ = want;
    }
    return base_;
}

void Context::Report(int32_t severity, std::string_view text) const {
    if (reporter) reporter->Report(severity, text);
}

Word* Context::Result(size_t n) const {
    // An empty result still asks for one word, so that null means failure alone.
    Word* p = results ? results->Reserve(n == 0 ? 1 : n) : nullptr;
    if (!p) throw std::bad_alloc();
    return p;
}

void Context::SetRange(uint32_t length, int32_t left, Word direction) const {
    if (constraint) {
        constraint->length = length;
        constraint->left = left;
        constraint->direction = direction;
    }
}

StandaloneContext::StandaloneContext() {
    ctx_.reporter = &reporter_;
    ctx_.results = &area_;
    ctx_.constraint = &constraint_;
}

}  // namespace builtins
