// Test models whose processes are code units: the assembly text is
// assembled by opcoder, laid into a code record table (the text's data
// symbols as the block's declaration part at record 0, then the units), and
// the processes of a hand-built model (the engine's stand-in builder) are
// pointed at the units and linked by the start-up linker.
//
// opcoder writes routine records with the argument 0; a routine named
// c_<code>_<n> gets n as its argument here (c_0x117D5_512 calls built-in
// 512, c_0xFBD5_1 the fast assignment), and unit headers name record 0, the
// block, as the kernel's linker reads them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <opcoder/opcoder.h>

#include "kernel/model.h"
#include "kernel/designqueries.h"

namespace codetest {

struct AsmUnits {
    opcoder::Assembly assembly;
    std::vector<MacroInstr> records;
    std::vector<uint32_t> headers;                 // record number of each unit's header
    std::map<std::string, uint32_t> labelOffsets;  // "unit:label" -> code offset
    std::string errors;                            // opcoder's diagnostics
    bool ok() const { return errors.empty(); }
    // The code offset of a label of unit u.
    uint32_t Offset(uint32_t u, const std::string& label) const;
    // The offset (word 1) of unit u's first fixup record with `code`.
    uint32_t RecordOffset(uint32_t u, uint32_t code) const;
};

AsmUnits AssembleUnits(const std::string& text);

// Puts the records into the model arena as the bound model's code record
// table and points process p at unit processUnit[p] (its MachineState gets
// one level over the model's tables).  Call after ModelBuilder::Build.
MacroInstr* InstallCode(const AsmUnits& units, const std::vector<uint32_t>& processUnit);

// The address of a unit's code (after InstallCode).
uint32_t UnitCode(const AsmUnits& units, uint32_t u);

// The statements of a toggling process: reads the value at the address that
// data symbol `value` holds and assigns its inverse, `delayPs` later, to the
// driver of the KP_Info that data symbol `info` holds, through the fast
// assignment routine c_0xFBD5_<routine> with `reject` as its reject word.
std::string ToggleStatements(const std::string& value, const std::string& info, int64_t delayPs, int32_t reject = -1,
                             int routine = 0);

// Processes in block instances: process -> instance number.
class Instances : public kpe::DesignQueries {
public:
    Instances() : previous_(kpe::SetDesignQueries(this)) {}
    ~Instances() override { kpe::SetDesignQueries(previous_); }
    const void* ProcessInstance(uint32_t p) override {
        auto it = of.find(p);
        return it == of.end() ? nullptr : &names[it->second];
    }
    const char* SourceName(int32_t n) override {
        auto it = sources.find(n);
        return it == sources.end() ? nullptr : it->second.c_str();
    }
    int32_t SourceFileNumber(const char* file) override {
        for (auto& [n, name] : sources)
            if (name == file) return n;
        return -1;
    }
    std::map<uint32_t, int> of;
    std::map<int32_t, std::string> sources;

private:
    std::string names[64];
    kpe::DesignQueries* previous_;
};

// The bytes of [address, address + n) disassembled by objdump (i386, Intel
// syntax), one instruction a line "<hex address>: <instruction>".
std::string Disassemble(uint32_t address, uint32_t n, const std::string& scratch);

}  // namespace codetest
