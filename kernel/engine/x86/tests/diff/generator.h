// Random instruction sequences for the differential test: integer
// instructions over registers and memory operands, flags, string
// instructions, stack and control transfer, and the x87 subset.  Every
// sequence keeps its memory accesses inside one data block (or aims at an
// address no one maps, on purpose) and records, for each instruction, which
// flags the processor manual leaves undefined at that point.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace x86test {

// Layout of the block shared by the interpreter and the native harness.
struct DiffLayout {
    uint32_t block = 0;    // address of the block
    uint32_t codeOff = 0;  // code at block + codeOff (at most kCodeBytes)
    uint32_t dataOff = 0x1000;
    uint32_t dataSize = 0x400;  // data and stack
    static constexpr uint32_t kCodeBytes = 0xF00;
    uint32_t code() const { return block + codeOff; }
    uint32_t data() const { return block + dataOff; }
};

// What is undefined when the sequence ends (or faults) at an instruction:
// by the processor manual, or because qemu is known to report it wrongly
// (only for a fault at that instruction).
struct Undefined {
    uint32_t flags = 0;      // EFLAGS bits
    uint16_t fpuStatus = 0;  // x87 status bits
    uint32_t qemuFlags = 0;  // and further, against qemu only
    uint16_t qemuFpuStatus = 0;
};

struct DiffCase {
    uint32_t regs[8] = {};  // eax ecx edx ebx esp ebp esi edi
    uint32_t eflags = 0x202;
    uint16_t fpuControl = 0x037F;
    std::vector<uint8_t> code;
    std::vector<uint8_t> data;
    // Instruction starts (code offsets) and what is undefined before each;
    // the last entry is the end of the code.
    std::vector<uint32_t> starts;
    std::vector<Undefined> undefinedAt;
    // Registers left undefined at the end (bit per register).
    uint32_t undefinedRegs = 0;
    const Undefined& UndefinedBefore(uint32_t offset) const;
};

class Generator {
public:
    Generator(const DiffLayout& layout, uint64_t seed) : layout_(layout), rng_(seed) {}
    DiffCase Next();

private:
    const DiffLayout& layout_;
    std::mt19937_64 rng_;
};

}  // namespace x86test
