// opcoder: the i386 assembler of the Verilog back end.
//
// It turns a line-oriented assembly text into a binary code file: 12-byte
// link records (unit headers, data-symbol groups, routine references, source
// positions, end records) followed by each code unit's machine code, the
// form that the kernel's code linker reads.  Errors go to "convert.log".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The exported entry points.

// Converts one assembly file into a binary code file.  Errors are written to
// the conversion log (when InitLog enabled it).  Returns true when the text
// had no error and the output was written; on any error the output file is
// left as it was before the call.
[[nodiscard]] bool Asm2Bin86(const char* asmFile, const char* binFile);

// Opens "convert.log" in the folder of `path` (everything up to its last
// '\' or '/'; the current folder when there is none), created anew, and
// enables logging.  `path` is quoted in every error line.  Returns false when
// the log cannot be created (logging stays disabled).
[[nodiscard]] bool InitLog(const char* path);

// Writes `text` and a newline to the log when logging is enabled.
void LogMsg(const std::string& text);

// Disables logging and closes the log file (it appears under its name now).
// False when the log could not be written (the earlier file, if any, is
// then left as it was); true otherwise, also when no log was open.
[[nodiscard]] bool EndLog();

namespace plat {
class OutputSet;
}

namespace opcoder {

// One 12-byte record of the output: three little-endian 32-bit words.
struct Record {
    uint32_t code = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    bool operator==(const Record&) const = default;
};

// Record codes.
constexpr uint32_t kFileHeader = 0xF5D5;
constexpr uint32_t kUnitHeader = 0xF4D5;
constexpr uint32_t kUnitEnd = 0xF6D5;
constexpr uint32_t kDataSymbol1 = 0xD4D5;
constexpr uint32_t kDataSymbol2 = 0xF3D5;
constexpr uint32_t kDataSymbol3 = 0xF2D5;
constexpr uint32_t kSourceFile = 0xF9D5;
constexpr uint32_t kSourceLine = 0xFAD5;
constexpr uint32_t kItemHeader = 0x121D5;   // a frame item's records (;item)
constexpr uint32_t kItemScope = 0x140D5;    // code-position marker of frame items (;scope)

// Limits of the converter.
constexpr size_t kMaxImageBytes = 32000;  // whole output file
constexpr size_t kMaxLineBytes = 100;     // bytes one line may produce
constexpr size_t kMaxNameLength = 1025;   // characters of a name

// An error found in the text.
struct Diagnostic {
    int number = 0;    // message number (1001 ...)
    int line = 0;      // 1-based line of the text, 0 for the file as a whole
    std::string text;  // the token or name concerned ("" when none)
    // The message as the log shows it before the path and line:
    // ERROR VCMSA_1001 "Unknown symbol foo"
    std::string Message() const;
};

// What one line put into the code (for listings and tests).
struct ListingEntry {
    int line = 0;
    int unit = 0;         // index of the code unit (0-based)
    uint32_t offset = 0;  // offset in the unit's code
    uint32_t size = 0;    // bytes
};

// One code unit as written.
struct Unit {
    std::vector<Record> records;  // header, groups, inserted records, end record
    std::vector<uint8_t> code;    // padded code
};

struct Assembly {
    bool sawUnitDirective = false;
    std::vector<Record> fileHeader;  // file header record and its groups
    std::vector<Unit> units;
    std::vector<uint8_t> image;  // the output file's bytes
    std::vector<Diagnostic> errors;
    std::vector<ListingEntry> listing;
    bool ok() const { return errors.empty(); }
};

// Assembles a whole text held in memory.
[[nodiscard]] Assembly Assemble(std::string_view text);

// Reads `asmFile`, assembles it and, when there was no error, writes the
// image to `binFile` through a temporary renamed into place.  Errors about
// the files themselves come back as diagnostics with line 0; an output that
// is the input file (whatever its name) is refused.  With `stage`, the image
// is written into the set instead, to be put in place with the run's other
// outputs when it commits.
[[nodiscard]] Assembly ConvertFile(const std::string& asmFile, const std::string& binFile,
                                   plat::OutputSet* stage = nullptr);

// Ends logging as EndLog does, but hands the log to `stage`, to be put in
// place with the run's other outputs.  False (see LogFailure) when it could
// not be written.
[[nodiscard]] bool EndLogInto(plat::OutputSet& stage);

// The text of a message of the converter's string table ("" when unknown).
std::string MessageText(int number);

// Writes the log lines of a conversion: "Converting ASM file...", one line
// per error, then "Conversion completed" (or the failure line).
void LogConversion(const Assembly& result);

// Where InitLog puts the log of the text `path`: "convert.log" beside it.
std::filesystem::path LogFileFor(const std::string& path);

// Why the last InitLog or EndLog failed (naming the file and the reason);
// "" when neither did.
std::string LogFailure();

// Formats an error line as the log writes it:
//   ERROR VCMSA_1001 "Unknown symbol foo" "<path given to InitLog>" 12
std::string FormatLogLine(const Diagnostic& d, const std::string& logPath);

// Reads the two numbers carried by names such as c_1050837_VerilogProcessLoop
// or i_0x4000001_16: the first follows the first '_', the second the
// character after the first number; each is hexadecimal after "0x", else
// decimal digits (none give 0).  Returns 0 when the name has no '_', 1 when
// it carries numbers, -1 when a number does not fit 32 bits.
int NameNumbers(std::string_view name, uint32_t& first, uint32_t& second);

}  // namespace opcoder
