// Test fixtures of elaboration: a library of ELB units and binary code files
// written into a scratch folder, the design read from it, and a model record
// elaborated with the journal captured.
#pragma once

#include <elbfetch/elbfetch.h>
#include <journal/journal.h>
#include <librarian/librarian.h>
#include <testsupport/testsupport.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/model.h"

namespace e2test {

// A library folder with its unit list, written unit by unit.
class LibraryBuilder {
public:
    LibraryBuilder(const std::filesystem::path& folder, std::string name);
    // A unit's ELB text, and its code: one block of instructions per process.
    void Unit(const std::string& name, const std::string& text,
              const std::vector<std::vector<MacroInstr>>& blocks = {});
    // Writes the binary code file of `name` as given (block sizes then
    // instructions), for code that is not well formed.
    void RawCode(const std::string& name, const std::vector<uint32_t>& words);
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    // Writes the unit list and a library list file naming this library.
    std::filesystem::path Finish();

private:
    std::filesystem::path folder_;
    std::string name_;
    std::vector<std::string> lines_;
};

// The code of a process that the kernel runs as its built-in process
// `number`: unit header, source record, built-in marker.
std::vector<MacroInstr> BuiltinBlock(uint32_t number, uint32_t line = 1);

// The binary code file image of blocks.
std::vector<uint32_t> CodeImage(const std::vector<std::vector<MacroInstr>>& blocks);

// The library "work" of a folder of .elb units (written under `to`): every
// unit with a code table gets one built-in block per process it counts.
// Returns the list file.
std::filesystem::path WriteCaseLibrary(const std::filesystem::path& from, const std::filesystem::path& to);

// Loads a design from a library list and elaborates it into a model record
// of the arena, capturing the journal.
class Elaboration {
public:
    Elaboration();
    ~Elaboration();
    Elaboration(const Elaboration&) = delete;
    Elaboration& operator=(const Elaboration&) = delete;
    // The librarian and the ELB reader over the standard libraries and the
    // list; the design rooted at library.unit, read for the elaborations
    // given.  False with the error.
    bool Load(const std::filesystem::path& list, const std::string& library, const std::string& unit,
              std::string* error = nullptr, elbfetch::Elaborations elaborations = elbfetch::Elaborations::Many);
    int Run();
    KP_MemoryStructure* model() const { return model_; }
    KP_ObjectTotal& totals() { return totals_; }
    uint32_t Total(uint32_t w) const { return totals_.w[w]; }
    // Formatted and linked journal texts, in order.
    std::vector<std::string> Texts() const { return sink_.Texts(); }
    std::vector<journal::Entry> Entries() const { return sink_.Entries(); }
    std::string Journal() const;
    void ClearJournal() { sink_.Clear(); }
    // True when every table word is null and every count 0.
    bool Reset() const;

private:
    journal::CaptureSink sink_;
    std::unique_ptr<journal::ScopedSink> scoped_;
    std::unique_ptr<librarian::Librarian> libs_;
    KP_MemoryStructure* model_ = nullptr;
    KP_ObjectTotal totals_;
};

}  // namespace e2test
