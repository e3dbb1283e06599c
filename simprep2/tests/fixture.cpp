/*
 * Writes throwaway libraries for the elaboration tests and runs a design from them into a model
 * record. A LibraryBuilder gathers one unit-list line for each Unit call and writes the list in
 * Finish, whose returned path is what Load expects. Elaboration then goes constructor, Load, Run:
 * Load puts the design in the reader's global current-design slot, and Run takes no design
 * argument. Because that slot is global, the destructor empties it again.
 */
#include "fixture.h"

#include <algorithm>

#include <fmt/format.h>

#include "arena.h"
#include "simprep2/simprep2.h"

namespace e2test {

LibraryBuilder::LibraryBuilder(const std::filesystem::path& folder, std::string name)
    : folder_(folder), name_(std::move(name)) {
    std::filesystem::create_directories(folder_);
}

// All block sizes come first, then the instructions at three words each: two blocks of 3 give 2 +
// 18 = 20 words. The block count itself is not stored.
std::vector<uint32_t> CodeImage(const std::vector<std::vector<MacroInstr>>& blocks) {
    std::vector<uint32_t> w;
    for (const auto& b : blocks) w.push_back(uint32_t(b.size()));
    for (const auto& b : blocks)
        for (const MacroInstr& m : b) {
            w.push_back(m.code);
            w.push_back(m.arg1);
            w.push_back(m.arg2);
        }
    return w;
}

void LibraryBuilder::RawCode(const std::string& name, const std::vector<uint32_t>& words) {
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    testsupport::WriteFile(folder_ / (name + ".bin"), bytes);
}

void LibraryBuilder::Unit(const std::string& name, const std::string& text,
                          const std::vector<std::vector<MacroInstr>>& blocks) {
    testsupport::WriteFile(folder_ / (name + ".elb"), text);
    std::string bin;
    if (!blocks.empty()) {
        RawCode(name, CodeImage(blocks));
        // Without blocks, a code file already in the folder is still listed, so RawCode has to be
        // called before Unit for the same name.
        bin = name + ".bin";
    } else if (std::filesystem::exists(folder_ / (name + ".bin"))) {
        bin = name + ".bin";
    }
    std::string line = fmt::format("{} \"{}.elb\" \"{}.itf\"", name, name, name);
    if (!bin.empty()) line += fmt::format(" \"{}\"", bin);
    lines_.push_back(line);
}

std::filesystem::path LibraryBuilder::Finish() {
    std::string mod;
    for (const auto& l : lines_) mod += l + "\n";
    testsupport::WriteFile(folder_ / (name_ + ".mod"), mod);
    // The list sits beside the library folder and names it relatively: folder x/work gives
    // x/work.lst holding "work = work".
    auto list = folder_.parent_path() / (name_ + ".lst");
    testsupport::WriteFile(list, fmt::format("{} = {}\n", name_, folder_.filename().string()));
    return list;
}

std::vector<MacroInstr> BuiltinBlock(uint32_t number, uint32_t line) {
    return {MacroInstr{0xF4D5, 3, 0}, MacroInstr{0xF9D5, 0, line}, MacroInstr{0x130D5, number, 0}};
}

Elaboration::Elaboration() {
    // The sink goes in first so that messages from building the model are captured too.
    scoped_ = std::make_unique<journal::ScopedSink>(&sink_);
    model_ = static_cast<KP_MemoryStructure*>(kpe::ModelArena().Allocate(sizeof(KP_MemoryStructure)));
    KP_ConstructMemoryStructure(model_);
}

Elaboration::~Elaboration() {
    // Teardown runs while libs_ and the sink still exist, since members are destroyed after this
    // body. The model must be destroyed before its arena memory is freed.
    E2_Clear();
    KP_DestroyMemoryStructure(model_);
    kpe::ModelArena().Free(model_);
    elbfetch::SetCurrentDesign(nullptr);
    CloseLIBRARIAN();
}

bool Elaboration::Load(const std::filesystem::path& list, const std::string& library, const std::string& unit,
                       std::string* error, elbfetch::Elaborations elaborations) {
    std::string e;
    libs_ = std::make_unique<librarian::Librarian>();
    // An empty list path means the standard libraries alone.
    if (!libs_->LoadStandardLibraries(&e) || (!list.empty() && !libs_->LoadListFile(list, &e))) {
        if (error) *error = e;
        return false;
    }
    if (!InitLIBRARIAN(list.empty() ? nullptr : list.c_str())) {
        if (error) *error = "InitLIBRARIAN failed";
        return false;
    }
    try {
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(*libs_, library, unit, {}, elaborations));
    } catch (const elbfetch::Error& x) {
        if (error) *error = x.what();
        return false;
    }
    return true;
}

int Elaboration::Run() { return E2_SimInit(model_, &totals_); }

std::string Elaboration::Journal() const {
    std::string s;
    for (const auto& e : sink_.Entries()) {
        if (e.kind != journal::Entry::Kind::Formatted && e.kind != journal::Entry::Kind::Message &&
            e.kind != journal::Entry::Kind::Linked)
            continue;
        s += (e.identifier.empty() ? "" : e.identifier + ": ") + e.text + "\n";
    }
    return s;
}

bool Elaboration::Reset() const {
    for (uint32_t w = 0; w < 31; ++w) {
        // Words 9 to 13 are not checked and may hold values after a clear.
        if (w >= 9 && w <= 13) continue;
        if (model_->w[w]) return false;
    }
    for (uint32_t c : totals_.w)
        if (c) return false;
    return true;
}

// The library "work" of a case folder: every unit with a code table gets
// one built-in block per process it counts.
std::filesystem::path WriteCaseLibrary(const std::filesystem::path& from, const std::filesystem::path& to) {
    e2test::LibraryBuilder lib(to / "work", "work");
    std::vector<std::filesystem::path> units;
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.path().extension() == ".elb") units.push_back(e.path());
    // Directory order is unspecified; sorting keeps the unit list the same on each run.
    std::sort(units.begin(), units.end());
    for (const std::filesystem::path& u : units) {
        std::string text = testsupport::ReadFile(u);
        std::vector<std::vector<MacroInstr>> blocks;
        size_t at = text.find("(_model ");
        if (at != std::string::npos) {
            // (_model LIB UNIT BLOCKS ...)
            size_t p = at;
            // In "(_model work top 2 -1)" the third space precedes the 2, and stoi stops at the
            // space after it.
            for (int skip = 0; skip < 3; ++skip) p = text.find(' ', p + 1);
            int n = std::stoi(text.substr(p + 1));
            for (int i = 0; i < n; ++i) blocks.push_back(e2test::BuiltinBlock(uint32_t(5 + i), uint32_t(10 + i)));
        }
        lib.Unit(u.stem().string(), text, blocks);
    }
    return lib.Finish();
}

}  // namespace e2test
