// The source files of the elaborated units: numbers for the code's source
// references, and per file the macro instructions by line over which the
// kernel sets line breakpoints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/model.h"

namespace e2 {

class SourceList {
public:
    // The number of the file (registered before without regard to case, or
    // appended); it becomes the current one.
    int32_t Register(const std::string& name);
    int32_t Find(const std::string& name) const;
    const char* Name(int32_t n) const;
    int32_t Count() const { return int32_t(records_.size()); }
    // Adds the macro instruction of a line to the current file's chain.
    void AddLineInstruction(uint32_t macro);
    // Builds every file's flat index array, in ascending line order (word 2
    // of each instruction of `macros`).
    void Finish(const MacroInstr* macros, uint32_t count);
    void Clear();
    // The flat index array of a file (empty when none).
    const std::vector<uint32_t>* Lines(const std::string& name) const;

private:
    struct Record {
        std::string name;
        std::vector<std::vector<uint32_t>> blocks;  // chained blocks of instruction indexes
        std::vector<uint32_t> flat;
    };
    std::vector<std::unique_ptr<Record>> records_;
    Record* current_ = nullptr;
};

SourceList& Sources();

}  // namespace e2
