// Shared helpers of the assembler tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "opcoder/opcoder.h"

namespace opctest {

// The assembler program the tests run.
inline const std::string kAsm = OPCODER_ASM_PATH;

// Assembles the lines as one text (joined with '\n').
opcoder::Assembly AssembleLines(const std::vector<std::string>& lines);

// The code of one instruction line, assembled alone in a unit.
std::vector<uint8_t> Bytes(const std::string& line);

// Little-endian 12-byte records of an image, after its unit-count words.
std::vector<opcoder::Record> RecordsAt(const std::vector<uint8_t>& image, size_t offset, size_t count);

// Disassembles raw i386 code with objdump (Intel syntax); address ->
// instruction text with spacing collapsed.
std::map<uint32_t, std::string> Disassemble(const std::vector<uint8_t>& code);

// Lower case, runs of blanks made one blank, blanks after commas dropped.
std::string Normalise(const std::string& text);

std::string Hex(const std::vector<uint8_t>& bytes);

// The message numbers of an assembly's errors, with their lines.
std::vector<std::pair<int, int>> ErrorList(const opcoder::Assembly& a);

}  // namespace opctest
