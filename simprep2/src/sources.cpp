/*
 * Numbers source files in the order they are registered and keeps, for each, the indexes of its
 * macro instructions by line, through which the exported functions find an instruction and set or
 * clear breakpoint bits in its code word. Register picks the current file and AddLineInstruction
 * appends to it; Finish must then flatten and sort the lists before a line can be found. Lookups
 * read the macro table from Module().model at each call, so without a model they find nothing.
 */
#include "sources.h"

#include <algorithm>

#include "kernel/model.h"
#include "kernel/words.h"
#include "platform/text.h"
#include "simprep2/simprep2.h"
#include "state.h"

namespace e2 {

SourceList& Sources() {
    static SourceList s;
    return s;
}

int32_t SourceList::Register(const std::string& name) {
    int32_t n = Find(name);
    if (n < 0) {
        records_.push_back(std::make_unique<Record>());
        records_.back()->name = name;
        n = int32_t(records_.size() - 1);
    }
    // Records sit behind unique_ptr, so this pointer stays good when records_ grows.
    current_ = records_[size_t(n)].get();
    return n;
}

int32_t SourceList::Find(const std::string& name) const {
    for (size_t i = 0; i < records_.size(); ++i)
        if (plat::EqualNoCase(records_[i]->name, name)) return int32_t(i);
    return -1;
}

const char* SourceList::Name(int32_t n) const {
    if (n < 0 || n >= Count()) return nullptr;
    return records_[size_t(n)]->name.c_str();
}

void SourceList::AddLineInstruction(uint32_t macro) {
    if (!current_) return;
    if (current_->blocks.empty()) current_->blocks.emplace_back();
    current_->blocks.back().push_back(macro);
}

void SourceList::Finish(const MacroInstr* macros, uint32_t count) {
    // From here AddLineInstruction does nothing until Register picks a file again.
    current_ = nullptr;
    for (auto& r : records_) {
        for (auto& b : r->blocks) r->flat.insert(r->flat.end(), b.begin(), b.end());
        r->blocks.clear();
        // The line search halves the array, so it must ascend by line;
        // indexes beyond the table are dropped.
        auto beyond = [&](uint32_t i) { return !macros || i >= count; };
        r->flat.erase(std::remove_if(r->flat.begin(), r->flat.end(), beyond), r->flat.end());
        std::stable_sort(r->flat.begin(), r->flat.end(),
                         [&](uint32_t a, uint32_t b) { return macros[a].arg2 < macros[b].arg2; });
    }
}

// Pointers handed out by Name and Lines lead into the records and end here.
void SourceList::Clear() {
    records_.clear();
    current_ = nullptr;
}

const std::vector<uint32_t>* SourceList::Lines(const std::string& name) const {
    int32_t n = Find(name);
    return n < 0 ? nullptr : &records_[size_t(n)]->flat;
}

namespace {
constexpr uint32_t kBreakpointBits = 0x8400;

const MacroInstr* Macros() {
    const KP_MemoryStructure* m = Module().model;
    return m ? kpe::Ptr<const MacroInstr>(m->w[KP_MemoryStructure::MacroTable]) : nullptr;
}

MacroInstr* LineInstruction(int line, const char* file) {
    if (!file) return nullptr;
    const std::vector<uint32_t>* lines = Sources().Lines(file);
    const MacroInstr* table = Macros();
    if (!lines || lines->empty() || !table) return nullptr;
    // Binary search on word 2 (the line), compared unsigned.
    int64_t lo = 0, hi = int64_t(lines->size()) - 1;
    uint32_t want = uint32_t(line);
    // hi is signed so that it can fall to -1, which ends the loop when the wanted line lies before
    // the first entry.
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        uint32_t at = table[(*lines)[size_t(mid)]].arg2;
        if (at == want) return const_cast<MacroInstr*>(&table[(*lines)[size_t(mid)]]);
        if (want < at)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}
}  // namespace

}  // namespace e2

using e2::Sources;

int GetSourceFileNumber(const char* name) { return name ? Sources().Find(name) : -1; }

const char* E2_GetSource(int n) { return Sources().Name(n); }

MacroInstr* E2_GetSourceMI(int line, const char* file) { return e2::LineInstruction(line, file); }

int E2_ToggleBreakpoint(int line, const char* file) {
    MacroInstr* m = e2::LineInstruction(line, file);
    if (!m) return 0;
    // Two toggles restore the word: 0x0001 becomes 0x8401, then 0x0001 again.
    m->code ^= e2::kBreakpointBits;
    return 1;
}

int E2_IsBreakpoint(int line, const char* file) {
    MacroInstr* m = e2::LineInstruction(line, file);
    return m && (m->code & e2::kBreakpointBits) ? 1 : 0;
}

void E2_ClearAllBreakpoints() {
    const MacroInstr* table = e2::Macros();
    if (!table) return;
    // Only instructions in some file's list are touched; the rest of the table keeps its bits.
    for (int32_t n = 0; n < Sources().Count(); ++n)
        if (const auto* lines = Sources().Lines(Sources().Name(n)))
            for (uint32_t i : *lines) const_cast<MacroInstr&>(table[i]).code &= ~e2::kBreakpointBits;
}
