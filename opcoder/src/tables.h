// Register and mnemonic tables of the assembler.
#pragma once

#include <cstdint>
#include <string_view>

namespace opcoder {

struct RegisterRow {
    const char* name;
    int number;  // 3-bit code used in ModRM, SIB and opcode+register forms
    int size;    // operand size in bytes: 1, 2 or 4
};

enum class Encoder {
    kFixed,        // no operand: the opcode bytes themselves
    kUnsupported,  // in the table, but no encoder (message 1005)
    kAlu,
    kMov,
    kShift,
    kBitTest,
    kBitScan,
    kArpl,
    kMoveExtend,
    kIncDec,
    kNegNot,
    kPush,
    kPop,
    kSetcc,
    kDescTable,
    kSysSegment,
    kMsw,
    kBswap,
    kInt,
    kJcc,
    kJcxz,
    kLoop,
    kJmp,
    kCall,
    // Beyond the fixed opcode rows: two-operand forms that test code needs.
    kTest,
    kLea,
    kXchg,
    kImul,
};

struct MnemonicRow {
    const char* name;
    int operandClass;  // 0 none, 1 one operand, 2 two operands, 4 call
    uint32_t opcode;   // fixed opcode, written high byte first, or encoder halves
    Encoder encoder;
    int digit;  // ModRM digit (/n) of the encoder where it takes one
};

// Case-insensitive lookups; nullptr when the name is not in the table.
const RegisterRow* FindRegister(std::string_view name);
const MnemonicRow* FindMnemonic(std::string_view name);

// For tests: the whole mnemonic table.
const MnemonicRow* MnemonicTable(size_t& count);

}  // namespace opcoder
