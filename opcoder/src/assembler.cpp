// The converter: lines, operands, encoders, code units and the image.
#include <platform/files.h>
#include <platform/text.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "opmessages.h"
#include "opcoder/opcoder.h"
#include "scanner.h"
#include "tables.h"

namespace opcoder {
namespace {

// Bytes a value occupies by its size class: below 256 one, below 65536 two,
// else four; the value is taken as an unsigned 32-bit number.
int ValueSize(uint32_t v) { return v < 256 ? 1 : v < 65536 ? 2 : 4; }

// Range of a byte that the processor sign-extends. It decides between short and full forms of
// displacements, immediates and jumps.
bool FitsSigned8(int64_t v) { return v >= -128 && v <= 127; }

// Whether v can be an operand of `size` bytes (signed or unsigned reading).
bool FitsSize(int64_t v, int size) {
    // Each range joins the signed and the unsigned reading: for one byte, -1 and 255 both pass and
    // both end up as FF. Sizes other than 1 and 2 are treated as four bytes.
    switch (size) {
    case 1: return v >= -128 && v <= 255;
    case 2: return v >= -32768 && v <= 65535;
    default: return v >= std::numeric_limits<int32_t>::min() && v <= 0xFFFFFFFFll;
    }
}

// v read back as a signed number of `size` bytes (what the processor sees
// after sign extension of that field).
int64_t AsSigned(int64_t v, int size) {
    // 0xFFFF with size 2 gives -1, which lets an encoder use the sign-extended byte form FF for
    // it.
    if (size == 1) return static_cast<int8_t>(static_cast<uint8_t>(v));
    if (size == 2) return static_cast<int16_t>(static_cast<uint16_t>(v));
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Parses the number text of a directive: decimal, or hexadecimal after 0x.
std::optional<uint32_t> ParseNumberText(std::string_view s) {
    // An empty text is no number. "0x" alone is too short for the hexadecimal branch and fails in
    // the decimal one at the "x".
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (char c : s.substr(2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            // Tested after each digit, so v is below 2^32 before the next multiplication and the
            // 64-bit value cannot wrap.
            if (v > 0xFFFFFFFFull) return std::nullopt;
        }
        return static_cast<uint32_t>(v);
    }
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Splits the text after a directive word into words (blanks and commas
// separate them; a ';' starts a comment).
std::vector<std::string> DirectiveWords(std::string_view rest) {
    // Runs of separators give no empty words: "4,, 8 ; note" gives "4" and "8". Quotes have no
    // meaning here, so quoted text is split at blanks, commas and semicolons as well.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < rest.size()) {
        const char c = rest[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        size_t k = i;
        while (k < rest.size() && !std::isspace(static_cast<unsigned char>(rest[k])) && rest[k] != ',' &&
               rest[k] != ';')
            ++k;
        words.emplace_back(rest.substr(i, k - i));
        i = k;
    }
    return words;
}

// Reads one number of a name at `i`: hexadecimal after "0x", else decimal
// digits (none give 0).  Moves `i` past it.
bool ReadNameNumber(std::string_view name, size_t& i, uint32_t& value) {
    // Stops at the first character that is no digit and leaves `i` there. "0x" without digits
    // gives 0. The result is false only when the number exceeds 32 bits, and then `value` is left
    // as it was.
    uint64_t v = 0;
    if (i + 1 < name.size() && name[i] == '0' && (name[i + 1] == 'x' || name[i + 1] == 'X')) {
        i += 2;
        while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
            v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            if (v > 0xFFFFFFFFull) return false;
            ++i;
        }
    } else {
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
            v = v * 10 + static_cast<uint64_t>(name[i] - '0');
            if (v > 0xFFFFFFFFull) return false;
            ++i;
        }
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Keeps messages short: at most 64 characters of the source text and three dots.
std::string Shorten(const std::string& s) { return s.size() <= 64 ? s : s.substr(0, 64) + "..."; }

// Low byte first whatever the machine: 0x121D5 becomes D5 21 01 00.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ---------------------------------------------------------------------------

struct Operand {
    // The kind decides which of the field groups below has a meaning; the rest keep their
    // defaults.
    enum Kind { kNone, kReg, kImm, kMem } kind = kNone;
    // kReg
    int reg = 0;      // register number
    int regSize = 0;  // 1, 2, 4
    // kImm
    int64_t imm = 0;
    bool isLabel = false;  // the immediate is the distance to a label
    // While this is set, imm is still 0 and says nothing, so the encoders skip their range checks
    // and leave the check to FinishUnit.
    std::string pending;   // label not (yet) defined in this unit
    // kMem
    int cast = 0;               // BYTE/WORD/DWORD PTR: 1, 2, 4; 0 none
    // -1 stands for absent because 0 is a real register number (EAX).
    int base = -1, index = -1;  // register numbers
    int baseSize = 0, indexSize = 0;
    int scale = 1;
    // Kept apart from scale because the 16-bit address form refuses a written scale even when it
    // is 1.
    bool hasScale = false;
    int64_t disp = 0;
    bool routine = false;  // displacement names a run-time routine
    uint32_t routineCode = 0;

    int Size() const { return kind == kReg ? regSize : kind == kMem ? cast : 0; }
    // Address size: 2 for 16-bit registers in brackets, 4 for 32-bit, 0 none.
    int AddressSize() const { return baseSize ? baseSize : indexSize; }
};

// A place in the unit's code to fill once a label is known.
struct Patch {
    // Looked up when the unit ends, so the label may stand anywhere in it.
    std::string name;
    uint32_t offset = 0;  // in the unit's code
    int width = 4;        // 1, 2 or 4 bytes
    // For jumps and calls this is the end of the instruction, for other immediates its start.
    uint32_t base = 0;    // value = label location - base
    int line = 0;
};

// One entry per name, holding the latest definition. Users compare `unit` with the current unit to
// tell whether the label can be reached.
struct LabelDef {
    int unit = 0;
    uint32_t location = 0;
};

// The offset is the running total at the time of the declaration, so it is the same number in code
// and in the symbol records.
struct DataSymbol {
    std::string name;
    uint32_t offset = 0;
};

// Converts one text in a single pass and is then used up. Each line is scanned and encoded into
// buf_, then appended to the open unit. References to labels further down become patches that are
// filled in when the unit ends, and BuildImage lays out the finished units.
class Converter {
public:
    Assembly Run(std::string_view text);

private:
    // Lines
    void HandleLine(std::string_view text);
    void NameLine();
    void LabelLine(const Token& name);
    void DbLine();
    void Instruction(const Token& mnemonicToken);
    void DataDirective(const Token& t);
    void UnitDirective();
    void SourceDirective(const Token& t);
    void ItemDirective(const Token& t);
    void ScopeDirective(const Token& t);
    bool RequireUnit(const std::string& text);
    void OpenUnit();
    void FinishUnit();
    void BuildImage();

    // Operands
    const Token& Next() { return toks_[std::min(pos_++, toks_.size() - 1)]; }
    // Past the end, both this and Next give the last token again, so a parser that reads on stays
    // at the end of the line. toks_ must not be empty.
    const Token& Peek() const { return toks_[std::min(pos_, toks_.size() - 1)]; }
    bool ParseOperand(Operand& op);
    bool ParseMemory(Operand& op, const Token& first);
    bool ReportToken(const Token& t);  // 1015 at the end, else 1004; returns false

    // Encoding
    bool Encode(const MnemonicRow& mn, Operand* ops, int count, const Token& callTarget);
    bool EncodeAlu(const MnemonicRow& mn, Operand& dst, Operand& src);
    bool EncodeMov(Operand& dst, Operand& src);
    bool EncodeShift(const MnemonicRow& mn, Operand& dst, Operand& src);
    bool EncodeBitTest(const MnemonicRow& mn, Operand& dst, Operand& src);
    bool EncodeJump(const MnemonicRow& mn, Operand& op);
    bool EncodeCall(const Token& target);
    bool EncodeTest(Operand& dst, Operand& src);
    void Prefixes(int opSize, const Operand* rm);
    bool ModRM(int regField, const Operand& rm);
    bool ModRM16(int regField, const Operand& rm);
    void Byte(uint32_t b) { buf_.push_back(static_cast<uint8_t>(b)); }
    // Writes the low byte first, as the processor stores multi-byte fields.
    void Bytes(uint32_t v, int width) {
        for (int i = 0; i < width; ++i) Byte(v >> (8 * i));
    }
    // Writes an immediate of `width` bytes; a pending label gets a patch.
    void Immediate(const Operand& op, int width);
    int MemorySize(const Operand& mem, const Operand* other) const;

    // Only a negative line stands for the current one, so 0 can be passed for an error that
    // belongs to no line.
    void Error(int number, const std::string& text = {}, int line = -1) {
        Diagnostic d;
        d.number = number;
        d.line = line < 0 ? line_ : line;
        d.text = text;
        out_.errors.push_back(std::move(d));
    }
    size_t ImageBytesSoFar() const;
    void CheckImageSize();

    Assembly out_;
    int line_ = 0;
    std::vector<Token> toks_;
    size_t pos_ = 0;
    // The last mnemonic, register or name read. Messages about a missing operand or a jump that is
    // too far quote it.
    std::string lastName_;

    // Data symbols: declarations before the first unit directive belong to
    // the file, later ones to the current unit; both share one running
    // offset for the whole text, so the symbols of different units never
    // overlap in a data area that their processes share.
    std::vector<DataSymbol> fileData_, unitData_;
    uint32_t runningOffset_ = 0;

    std::map<std::string, LabelDef> labels_;
    // Patches of the open unit, with offsets that already count from the start of code_.
    std::vector<Patch> pending_;
    std::vector<Patch> unresolved_;  // classified at the end of the text

    bool sawUnit_ = false;
    // Set when the first line needs the unit, not by the directive itself, so a unit directive
    // with no code or records after it leaves no unit in the image.
    bool unitOpen_ = false;
    // Counts unit directives. It can run ahead of the number of units written, as empty ones are
    // skipped, so labels are tied to this number.
    int unitSeq_ = -1;
    // Offset of the current line in its unit. It moves on only after the line is accepted, so
    // encoders can use it as the start of their instruction.
    uint32_t lc_ = 0;
    // 64 bits wide, so that -1 differs from every 32-bit file number.
    int64_t lastSourceFile_ = -1;
    std::vector<Record> inserted_;  // source and routine records of the open unit
    // Item headers whose code offset names a label: (record in inserted_,
    // label, line), filled in when the unit ends.
    struct ItemLabel {
        // An index and not a pointer, because inserted_ may move its records while it grows.
        size_t record;
        std::string label;
        int line;
    };
    std::vector<ItemLabel> itemLabels_;
    std::vector<uint8_t> code_;

    // The current line.
    std::vector<uint8_t> buf_;
    std::vector<Patch> linePatches_;                           // offsets relative to buf_
    // Routine references of the line: the code, the field's offset in buf_
    // and the name's second number (a built-in call's built-in number).
    struct RoutineRef {
        uint32_t code, offset, number;
    };
    std::vector<RoutineRef> lineRoutines_;
    // Makes the size error appear once, although the size is tested after each addition.
    bool imageTooLarge_ = false;
    // An encoder sets this when it has a more exact message; with 0, a failed Encode is reported
    // as an illegal operand.
    int failNumber_ = 0;
    std::string failText_;
};

// Linear search with exact case; null when the name is not declared in that table.
const DataSymbol* FindData(const std::vector<DataSymbol>& table, std::string_view name) {
    for (const DataSymbol& d : table)
        if (d.name == name) return &d;
    return nullptr;
}

// ---------------------------------------------------------------------------

Assembly Converter::Run(std::string_view text) {
    // The last line needs no newline, and a newline at the very end does not count as one more
    // line. One carriage return before the newline is removed.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++line_;
        HandleLine(line);
        start = end + 1;
    }
    // Without a unit directive there is nothing to finish and the image stays empty.
    if (sawUnit_) {
        FinishUnit();
        BuildImage();
    }
    // A reference that its unit left unresolved names a label of another
    // unit (positions count from each unit's start) or no label at all.
    for (const Patch& p : unresolved_)
        Error(labels_.count(p.name) ? msg::kLabelInOtherUnit : msg::kUnknownSymbol, p.name, p.line);
    // Labels left unresolved are found at the end of their unit: report in
    // line order.
    std::stable_sort(out_.errors.begin(), out_.errors.end(),
                     [](const Diagnostic& x, const Diagnostic& y) { return x.line < y.line; });
    // Moves the result out, so a converter serves for one text.
    return std::move(out_);
}

void Converter::HandleLine(std::string_view text) {
    buf_.clear();
    linePatches_.clear();
    lineRoutines_.clear();
    toks_ = ScanLine(text);
    pos_ = 0;
    const Token& t = Next();
    // The directives finish their work in their own methods and return. Only the name cases can
    // leave code bytes in buf_ for the steps below.
    switch (t.kind) {
    case Tok::kEnd:
    case Tok::kComment: return;
    case Tok::kData: DataDirective(t); return;
    case Tok::kUnit: UnitDirective(); return;
    case Tok::kSource: SourceDirective(t); return;
    case Tok::kItem: ItemDirective(t); return;
    case Tok::kScope: ScopeDirective(t); return;
    case Tok::kName:
    case Tok::kMnemonic:
    case Tok::kRegister: NameLine(); break;
    default: Error(msg::kIllegalSymbol, t.text); return;
    }
    // Labels, rejected instructions and a "db" without values have produced no bytes.
    if (buf_.empty()) return;
    if (buf_.size() > kMaxLineBytes) {
        Error(msg::kLineTooLong);
        return;
    }
    const uint32_t at = lc_;
    // Patches are made relative to the line and are moved to unit offsets only now that the line
    // is accepted. A rejected line thus leaves none behind.
    for (Patch p : linePatches_) {
        p.offset += at;
        pending_.push_back(std::move(p));
    }
    // The record points at the field inside the instruction. For a call at offset 0x20 the field
    // comes after the opcode byte, at 0x21.
    for (const RoutineRef& r : lineRoutines_) inserted_.push_back({r.code, at + r.offset, r.number});
    code_.insert(code_.end(), buf_.begin(), buf_.end());
    lc_ += static_cast<uint32_t>(buf_.size());
    // The number of finished units is also the index that the open unit will have in the list.
    out_.listing.push_back({line_, static_cast<int>(out_.units.size()), at, static_cast<uint32_t>(buf_.size())});
    CheckImageSize();
}

bool Converter::RequireUnit(const std::string& text) {
    // Before the first unit directive only data declarations are allowed; the text passed in is
    // quoted in the message.
    if (!sawUnit_) {
        Error(msg::kOutsideUnit, Shorten(text));
        return false;
    }
    if (!unitOpen_) OpenUnit();
    return true;
}

void Converter::NameLine() {
    const Token t = toks_[0];
    if (t.tooLong) {
        Error(msg::kNameTooLong, Shorten(t.text));
        return;
    }
    if (!RequireUnit(t.text)) return;
    // A mnemonic is taken as an instruction whatever follows it, so it cannot serve as a label;
    // the same holds for "db" in the branch below.
    if (t.kind == Tok::kMnemonic) {
        lastName_ = t.text;
        Instruction(t);
    } else if (t.kind == Tok::kName && plat::EqualNoCase(t.text, "db")) {
        DbLine();
    } else {
        LabelLine(t);
    }
}

void Converter::LabelLine(const Token& name) {
    if (Next().kind != Tok::kColon) {
        Error(msg::kUnknownSymbol, name.text);
        return;
    }
    // This error and the next do not leave the method. The label is still defined, so references
    // to it do not add errors of their own.
    if (name.kind == Tok::kRegister) Error(msg::kRegisterAsLabel, name.text);
    if (!IsEndOfStatement(Next())) Error(msg::kExpectedEndAfterLabel);
    auto it = labels_.find(name.text);
    // Repeating a name is an error only within one unit.
    if (it != labels_.end() && it->second.unit == unitSeq_) {
        Error(msg::kLabelRedefined, name.text);
        return;
    }
    // May replace the definition of an earlier unit. That unit's patches were filled in when it
    // ended, so they no longer need it.
    labels_[name.text] = LabelDef{unitSeq_, lc_};
}

// Reads the token text as hexadecimal without a prefix and writes each value in the bytes it
// needs, low byte first: "db 90 1234" gives 90 34 12. Leading zeros do not widen a value, so 0012
// is one byte.
void Converter::DbLine() {
    std::vector<uint8_t> bytes;
    while (true) {
        const Token& t = Next();
        if (IsEndOfStatement(t)) break;
        // Commas are optional between values, and repeated ones do no harm.
        if (t.kind == Tok::kComma) continue;
        uint64_t v = 0;
        bool good = !t.text.empty();
        for (char c : t.text) {
            const int lc = std::tolower(static_cast<unsigned char>(c));
            if (lc >= '0' && lc <= '9') {
                v = v * 16 + static_cast<uint64_t>(lc - '0');
            } else if (lc >= 'a' && lc <= 'f') {
                v = v * 16 + static_cast<uint64_t>(lc - 'a' + 10);
            } else {
                good = false;
                break;
            }
            // Checked for each digit, which also keeps the 64-bit sum from wrapping.
            if (v > 0xFFFFFFFFull) {
                good = false;
                break;
            }
        }
        if (!good) {
            Error(msg::kIllegalSymbol, Shorten(t.text));
            return;
        }
        const uint32_t value = static_cast<uint32_t>(v);
        const int size = ValueSize(value);
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Handed over only after the whole line has been read, so one bad value drops all its bytes.
    buf_ = std::move(bytes);
}

void Converter::Instruction(const Token& mnemonicToken) {
    const MnemonicRow& mn = *mnemonicToken.mnemonic;
    // Refused before the operands are read, so the line gives just this one error.
    if (mn.encoder == Encoder::kUnsupported) {
        Error(msg::kUnsupportedKeyword, mnemonicToken.text);
        return;
    }
    Operand ops[2];
    Token target;
    int count = 0;
    // The class is the number of operands for 0, 1 and 2; any other value means the call form,
    // which takes a name.
    switch (mn.operandClass) {
    case 0: {
        const Token& t = Next();
        if (!IsEndOfStatement(t)) {
            Error(msg::kIllegalSymbol, t.text);
            return;
        }
        break;
    }
    case 1: {
        if (!ParseOperand(ops[0])) return;
        count = 1;
        const Token& t = Next();
        if (!IsEndOfStatement(t)) {
            Error(msg::kIllegalSymbol, t.text);
            return;
        }
        break;
    }
    case 2: {
        if (!ParseOperand(ops[0])) return;
        const Token& sep = Next();
        if (IsEndOfStatement(sep)) {
            // The text is the last name read, so for "ADD EAX" it is the register and not the
            // mnemonic.
            Error(msg::kMissingOperand, lastName_);
            return;
        }
        if (sep.kind != Tok::kComma) {
            Error(msg::kIllegalSymbol, sep.text);
            return;
        }
        if (!ParseOperand(ops[1])) return;
        count = 2;
        const Token& t = Next();
        if (!IsEndOfStatement(t)) {
            Error(msg::kIllegalSymbol, t.text);
            return;
        }
        break;
    }
    default: {  // the call form
        // Kept as a token and not parsed as an operand, because EncodeCall must still decide
        // whether the name is a label or a run-time routine.
        target = Next();
        if (target.kind != Tok::kName || target.tooLong) {
            if (target.tooLong)
                Error(msg::kNameTooLong, Shorten(target.text));
            else if (IsEndOfStatement(target))
                Error(msg::kUnexpectedEnd);
            else
                Error(msg::kIllegalOperand, mnemonicToken.text);
            return;
        }
        const Token& t = Next();
        if (!IsEndOfStatement(t)) {
            Error(msg::kIllegalSymbol, t.text);
            return;
        }
        break;
    }
    }
    failNumber_ = 0;
    failText_.clear();
    // An encoder may have written a prefix and an opcode before it finds that the operands do not
    // match, so everything collected for the line is discarded on failure.
    if (!Encode(mn, ops, count, target)) {
        buf_.clear();
        linePatches_.clear();
        lineRoutines_.clear();
        if (failNumber_)
            Error(failNumber_, failText_);
        else
            Error(msg::kIllegalOperand, mnemonicToken.text);
    }
}

// ---------------------------------------------------------------------------
// Operands

bool Converter::ReportToken(const Token& t) {
    // Picks the message for a token that does not fit, and returns false so that a parser can
    // report and leave in one statement.
    if (IsEndOfStatement(t))
        Error(msg::kUnexpectedEnd);
    else if (t.tooLong)
        Error(msg::kNameTooLong, Shorten(t.text));
    else
        Error(msg::kIllegalSymbol, Shorten(t.text));
    return false;
}

bool Converter::ParseOperand(Operand& op) {
    // Clears all fields, so that nothing from an earlier operand shows through.
    op = Operand{};
    const Token t = Next();
    if (t.kind == Tok::kName || t.kind == Tok::kRegister || t.kind == Tok::kMnemonic) lastName_ = t.text;
    switch (t.kind) {
    case Tok::kRegister:
        op.kind = Operand::kReg;
        op.reg = t.reg->number;
        op.regSize = t.reg->size;
        return true;
    case Tok::kNumber:
        op.kind = Operand::kImm;
        op.imm = t.value;
        return true;
    case Tok::kMinus: {
        const Token n = Next();
        if (n.kind != Tok::kNumber) return ReportToken(n);
        op.kind = Operand::kImm;
        // Negated in 64 bits, so even -4294967295 is exact here; FitsSize refuses it later if the
        // field is too small.
        op.imm = -static_cast<int64_t>(n.value);
        return true;
    }
    case Tok::kLParen:
    case Tok::kLBracket: return ParseMemory(op, t);
    case Tok::kName: {
        if (t.tooLong) return ReportToken(t);
        // These three words are recognised in any case and must be followed by PTR, so a label
        // with one of these names cannot be used as an operand.
        const int cast = plat::EqualNoCase(t.text, "BYTE")    ? 1
                         : plat::EqualNoCase(t.text, "WORD")  ? 2
                         : plat::EqualNoCase(t.text, "DWORD") ? 4
                                                              : 0;
        if (cast) {
            const Token& ptr = Next();
            if (ptr.kind != Tok::kName || !plat::EqualNoCase(ptr.text, "PTR")) {
                Error(msg::kPtrExpected, t.text);
                return false;
            }
            const Token open = Next();
            if (open.kind != Tok::kLParen && open.kind != Tok::kLBracket) return ReportToken(open);
            if (!ParseMemory(op, open)) return false;
            op.cast = cast;
            return true;
        }
        // A label: the distance from the start of this instruction.
        op.kind = Operand::kImm;
        op.isLabel = true;
        auto it = labels_.find(t.text);
        if (it != labels_.end() && it->second.unit == unitSeq_) {
            // The label stands above, so this is zero or negative: a label at 0x10 used at 0x30
            // gives -0x20. Jumps then take off their own length.
            op.imm = static_cast<int64_t>(it->second.location) - static_cast<int64_t>(lc_);
        } else {
            // Covers both a label further down and one known so far only from an earlier unit.
            op.pending = t.text;
        }
        return true;
    }
    default: return ReportToken(t);
    }
}

// The form is an optional displacement in parentheses, a bracket with a number or the base
// register, and an optional bracket with the index. "(8)[EBX][ESI*4]" gives displacement 8, base
// 3, index 6 and scale 4. `first` is the opening token that the caller has already taken.
bool Converter::ParseMemory(Operand& op, const Token& first) {
    op.kind = Operand::kMem;
    if (first.kind == Tok::kLParen) {
        Token t = Next();
        int sign = 1;
        if (t.kind == Tok::kPlus || t.kind == Tok::kMinus) {
            sign = t.kind == Tok::kMinus ? -1 : 1;
            t = Next();
        }
        if (t.kind == Tok::kNumber) {
            op.disp = sign * static_cast<int64_t>(t.value);
        } else if (t.kind == Tok::kName && !t.tooLong) {
            lastName_ = t.text;
            uint32_t a = 0, b = 0;
            if (t.text.rfind("c_", 0) == 0) {
                // A routine name needs a number whose low byte is 0xD5 and cannot be negated, as
                // it is a code to look up and not an address.
                if (sign < 0 || NameNumbers(t.text, a, b) != 1 || (a & 0xFF) != 0xD5) {
                    Error(msg::kIllegalSymbol, t.text);
                    return false;
                }
                // The displacement itself stays 0; the encoder notes where its field lies and
                // HandleLine makes a record of it.
                op.routine = true;
                op.routineCode = a;
            } else if (t.text.size() >= 3 && t.text[0] == 'x' && t.text[1] == 'i' && t.text[2] == '_') {
                // "xi_" names are places inside the symbol "xi": with xi at offset 100, xi_8 is
                // 108, and a minus sign negates the whole sum. The file's table is searched first.
                const DataSymbol* xi = FindData(fileData_, "xi");
                if (!xi) xi = FindData(unitData_, "xi");
                if (!xi) {
                    Error(msg::kUnknownSymbol, "xi");
                    return false;
                }
                if (NameNumbers(t.text, a, b) != 1) {
                    Error(msg::kIllegalSymbol, t.text);
                    return false;
                }
                op.disp = sign * (static_cast<int64_t>(xi->offset) + a);
            } else {
                // File symbols are searched before those of the unit, so a unit's symbol with the
                // same name stays hidden.
                const DataSymbol* d = FindData(fileData_, t.text);
                if (!d) d = FindData(unitData_, t.text);
                if (!d) {
                    Error(msg::kUnknownSymbol, t.text);
                    return false;
                }
                op.disp = sign * static_cast<int64_t>(d->offset);
            }
        } else {
            return ReportToken(t);
        }
        const Token& close = Next();
        if (close.kind != Tok::kRParen) return ReportToken(close);
        const Token& open = Next();
        if (open.kind != Tok::kLBracket) return ReportToken(open);
    }
    // First bracket group: a number or the base register.
    const Token t = Next();
    if (t.kind == Tok::kNumber) {
        // Added to the displacement in parentheses: "(16)[4]" addresses 20.
        op.disp += t.value;
    } else if (t.kind == Tok::kRegister) {
        lastName_ = t.text;
        op.base = t.reg->number;
        op.baseSize = t.reg->size;
    } else {
        return ReportToken(t);
    }
    const Token& close = Next();
    if (close.kind != Tok::kRBracket) return ReportToken(close);
    // Second bracket group: the index register and its scale.
    if (Peek().kind == Tok::kLBracket) {
        Next();
        const Token r = Next();
        if (r.kind != Tok::kRegister) return ReportToken(r);
        lastName_ = r.text;
        op.index = r.reg->number;
        op.indexSize = r.reg->size;
        if (Peek().kind == Tok::kStar) {
            Next();
            const Token& s = Next();
            if (s.kind != Tok::kNumber) return ReportToken(s);
            // Capped so that any 32-bit number fits an int. Scales other than 1, 2, 4 and 8 are
            // refused in ModRM.
            op.scale = static_cast<int>(std::min<uint32_t>(s.value, 1000));
            op.hasScale = true;
        }
        const Token& c2 = Next();
        if (c2.kind != Tok::kRBracket) return ReportToken(c2);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Directives and units

void Converter::DataDirective(const Token& t) {
    if (t.tooLong) {
        Error(msg::kNameTooLong, Shorten(t.text));
        return;
    }
    const std::vector<std::string> words = DirectiveWords(t.rest);
    if (words.empty()) {
        Error(msg::kUnexpectedEnd);
        return;
    }
    // Stays 0 until the digits and the word count have been checked.
    uint32_t size = 0;
    bool digits = !words[0].empty();
    uint64_t v = 0;
    // The size is decimal here; unlike in the other directives, a 0x prefix is an error.
    for (char c : words[0]) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) {
            digits = false;
            break;
        }
    }
    if (!digits || words.size() > 1) {
        // If the size itself was good, the word after it is the one at fault.
        Error(msg::kIllegalSymbol, Shorten(words[digits ? 1 : 0]));
        return;
    }
    size = static_cast<uint32_t>(v);
    const std::string& name = t.text;
    const bool isData = name[0] == 'i' || (name.size() > 1 && name[0] == 'x' && name[1] == 'i');
    // Names that start with neither "i" nor "xi" are accepted without an error, but they reserve
    // no space and cannot be referred to.
    if (!isData) return;
    uint32_t first = 0, second = 0;
    if (NameNumbers(name, first, second) < 0) {  // its object group would be lost
        Error(msg::kIllegalSymbol, Shorten(name));
        return;
    }
    // Only the chosen table is searched for duplicates, so two units may use the same name.
    std::vector<DataSymbol>& table = sawUnit_ ? unitData_ : fileData_;
    if (FindData(table, name)) {
        Error(msg::kDataRedeclared, name);
        return;
    }
    // Added in 64 bits. The limit keeps each offset within a positive signed 32-bit displacement.
    if (static_cast<uint64_t>(runningOffset_) + size > 0x7FFFFFFFull) {
        Error(msg::kDataTooLarge, name);
        return;
    }
    // Stored before the total moves on: sizes 4 and 8 in a row give offsets 0 and 4.
    table.push_back({name, runningOffset_});
    runningOffset_ += size;
}

void Converter::UnitDirective() {
    if (!sawUnit_) {
        sawUnit_ = true;
        out_.sawUnitDirective = true;
        // Goes in first with an empty count, which is filled in below once the symbol records are
        // known.
        out_.fileHeader.push_back({kFileHeader, 0, 0});
        for (const DataSymbol& d : fileData_) {
            uint32_t a = 0, b = 0;
            // A name without an underscore, such as "xi", has no numbers to record. It can still
            // be used in operands.
            if (NameNumbers(d.name, a, b) != 1) continue;
            // Three records per symbol: its first number, its offset, its second number.
            out_.fileHeader.push_back({kDataSymbol1, a, 0});
            out_.fileHeader.push_back({kDataSymbol2, 1, d.offset});
            out_.fileHeader.push_back({kDataSymbol3, b, 0});
        }
        // The count includes the header record itself: two numbered symbols give 1 + 2 * 3 = 7.
        out_.fileHeader[0].b = static_cast<uint32_t>(out_.fileHeader.size());
    } else {
        // Must run before the resets below, because it still uses the old unit's data symbols and
        // its sequence number.
        FinishUnit();
    }
    unitData_.clear();
    unitOpen_ = false;
    lc_ = 0;
    // Makes the next source line write its file record again, so each unit names its own file.
    lastSourceFile_ = -1;
    ++unitSeq_;
}

void Converter::SourceDirective(const Token& t) {
    const std::vector<std::string> words = DirectiveWords(t.rest);
    if (words.size() < 2) {
        Error(msg::kUnexpectedEnd);
        return;
    }
    if (words.size() > 2) {
        Error(msg::kIllegalSymbol, Shorten(words[2]));
        return;
    }
    const std::optional<uint32_t> file = ParseNumberText(words[0]);
    const std::optional<uint32_t> line = ParseNumberText(words[1]);
    if (!file || !line) {
        Error(msg::kIllegalSymbol, Shorten(file ? words[1] : words[0]));
        return;
    }
    // Called after the words have been checked, so a faulty directive does not open a unit.
    if (!RequireUnit(";" + t.text)) return;
    if (static_cast<int64_t>(*file) != lastSourceFile_) {
        // The linker reads the file number from the second word; the third
        // carries it too.
        inserted_.push_back({kSourceFile, *file, *file});
        lastSourceFile_ = *file;
    }
    // Ties the source line to the offset of the code that follows it.
    inserted_.push_back({kSourceLine, lc_, *line});
    CheckImageSize();
}

// One data word of an item: a number (decimal, 0x hexadecimal, with an
// optional "-"), a character 'c' (one word), or a name "text" (a word per
// character and a terminating zero word).
bool ItemWords(const std::string& w, std::vector<uint32_t>& out) {
    // A quoted character must be exactly three characters long: 'A' gives the word 65.
    if (w.size() == 3 && w.front() == '\'' && w.back() == '\'') {
        out.push_back(static_cast<unsigned char>(w[1]));
        return true;
    }
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') {
        // The bounds leave out both quotes: "ab" gives 97, 98 and then the zero.
        for (size_t i = 1; i + 1 < w.size(); ++i) out.push_back(static_cast<unsigned char>(w[i]));
        out.push_back(0);
        return true;
    }
    const bool negative = !w.empty() && w.front() == '-';
    std::string_view digits = std::string_view(w).substr(negative ? 1 : 0);
    std::optional<uint32_t> v = ParseNumberText(std::string(digits));
    if (!v) return false;
    // Negated in 64 bits and then cut to 32, so -1 becomes 0xFFFFFFFF. A lone "-" has already
    // failed as an empty number.
    out.push_back(negative ? static_cast<uint32_t>(-static_cast<int64_t>(*v)) : *v);
    return true;
}

// ;item <from> <word>...: a frame item.  The header {0x121D5, from, L}, a
// record the reader passes over, then the data words three to a record,
// padded with zeros; <from> is a label of the unit or a code offset.
void Converter::ItemDirective(const Token& t) {
    const std::vector<std::string> words = DirectiveWords(t.rest);
    // The mode and the type code at least: the linker reads a definition there.
    if (words.size() < 3) {
        Error(msg::kUnexpectedEnd);
        return;
    }
    // All words are read before anything is stored, so a bad word leaves no partial item behind.
    std::vector<uint32_t> data;
    for (size_t i = 1; i < words.size(); ++i) {
        if (!ItemWords(words[i], data)) {
            Error(msg::kIllegalSymbol, Shorten(words[i]));
            return;
        }
    }
    std::optional<uint32_t> from = ParseNumberText(words[0]);
    // What is not a number must begin with a letter to pass as a label; whether the label exists
    // is checked when the unit ends.
    if (!from && (words[0].empty() || !std::isalpha(static_cast<unsigned char>(words[0][0])))) {
        Error(msg::kIllegalSymbol, Shorten(words[0]));
        return;
    }
    if (!RequireUnit(";" + t.text)) return;
    // Rounds up to full records: four words become six, three stay three.
    data.resize((data.size() + 2) / 3 * 3, 0);
    // Header, the record passed over and the data: four words give 2 + 2 = 4.
    const uint32_t records = 2 + static_cast<uint32_t>(data.size() / 3);
    // Noted before the header is added, so the index is that of the header itself.
    if (!from) itemLabels_.push_back({inserted_.size(), words[0], line_});
    inserted_.push_back({kItemHeader, from.value_or(0), records});
    inserted_.push_back({0, 0, 0});
    for (size_t i = 0; i < data.size(); i += 3) inserted_.push_back({data[i], data[i + 1], data[i + 2]});
    CheckImageSize();
}

// ;scope <n>: items after it belong to code position n.
void Converter::ScopeDirective(const Token& t) {
    const std::vector<std::string> words = DirectiveWords(t.rest);
    if (words.empty()) {
        Error(msg::kUnexpectedEnd);
        return;
    }
    if (words.size() > 1) {
        Error(msg::kIllegalSymbol, Shorten(words[1]));
        return;
    }
    const std::optional<uint32_t> n = ParseNumberText(words[0]);
    if (!n) {
        Error(msg::kIllegalSymbol, Shorten(words[0]));
        return;
    }
    if (!RequireUnit(";" + t.text)) return;
    // Takes effect by its place among the records, so it must be inserted in text order with the
    // items.
    inserted_.push_back({kItemScope, 0, *n});
    CheckImageSize();
}

// Leaves unitData_ alone, because data may be declared between the unit directive and the first
// line that opens the unit.
void Converter::OpenUnit() {
    unitOpen_ = true;
    itemLabels_.clear();
    inserted_.clear();
    code_.clear();
    pending_.clear();
}

// Closes the open unit in a fixed order: pad the code, fill in the patches, set the item offsets,
// collect the records, and only then add up the checksum, so that it covers the final bytes.
void Converter::FinishUnit() {
    if (!unitOpen_) {
        pending_.clear();
        return;
    }
    // Cleared early so that the size test at the end does not count this unit both as open and as
    // finished.
    unitOpen_ = false;
    // Padding: up to the next multiple of 12, a whole record when already one.
    const size_t padded = (code_.size() / 12 + 1) * 12;
    // 25 bytes become 36, and so do 24; empty code still gets one record of zeros.
    code_.resize(padded, 0);
    lc_ = static_cast<uint32_t>(padded);

    for (const Patch& p : pending_) {
        auto it = labels_.find(p.name);
        if (it == labels_.end() || it->second.unit != unitSeq_) {
            // Kept for Run, which can tell the two possible errors apart once all units have been
            // read.
            unresolved_.push_back(p);
            continue;
        }
        // A label at 0x40 and a jump that ends at 0x12 give 0x2E.
        const int64_t value = static_cast<int64_t>(it->second.location) - static_cast<int64_t>(p.base);
        // A one-byte field has to fit the signed reading, since a short jump of 200 would be taken
        // as -56. Wider fields accept either reading.
        if (p.width == 1 ? !FitsSigned8(value) : !FitsSize(value, p.width)) {
            Error(msg::kJumpOutOfRange, p.name, p.line);
            continue;
        }
        for (int i = 0; i < p.width; ++i)
            code_[p.offset + static_cast<uint32_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    pending_.clear();
    for (const ItemLabel& l : itemLabels_) {
        auto it = labels_.find(l.label);
        if (it == labels_.end() || it->second.unit != unitSeq_)
            Error(it == labels_.end() ? msg::kUnknownSymbol : msg::kLabelInOtherUnit, l.label, l.line);
        else
            inserted_[l.record].a = it->second.location;
    }
    itemLabels_.clear();

    Unit unit;
    // The first number is filled in below. The second is the data size of the whole text up to
    // this point, not of this unit alone.
    unit.records.push_back({kUnitHeader, 0, runningOffset_});
    // The same three records per numbered symbol as in the file header.
    for (const DataSymbol& d : unitData_) {
        uint32_t a = 0, b = 0;
        if (NameNumbers(d.name, a, b) != 1) continue;
        unit.records.push_back({kDataSymbol1, a, 0});
        unit.records.push_back({kDataSymbol2, 1, d.offset});
        unit.records.push_back({kDataSymbol3, b, 0});
    }
    unit.records.insert(unit.records.end(), inserted_.begin(), inserted_.end());
    uint32_t checksum = 0;
    for (uint8_t byte : code_) checksum += byte;
    const uint32_t codeRecords = static_cast<uint32_t>(code_.size() / 12);
    // This record comes before the code, so a reader learns from it how many code records follow.
    unit.records.push_back({kUnitEnd, checksum, codeRecords});
    // Counts all records of the unit with its code: five records and 24 bytes of code give 5 + 2 =
    // 7.
    unit.records[0].a = static_cast<uint32_t>(unit.records.size()) + codeRecords;
    unit.code = std::move(code_);
    // A moved-from vector has no defined content, so it is cleared before the next unit uses it.
    code_.clear();
    inserted_.clear();
    out_.units.push_back(std::move(unit));
    CheckImageSize();
}

// Estimates the final size from what has been gathered: one count word per unit and 12 bytes per
// record.
size_t Converter::ImageBytesSoFar() const {
    size_t units = out_.units.size() + (unitOpen_ ? 1 : 0);
    size_t bytes = 4 * units + 12 * out_.fileHeader.size();
    for (const Unit& u : out_.units) bytes += 12 * u.records.size() + u.code.size();
    // The open unit still lacks its header and end records, hence the 2. Each of its symbols
    // counts as three records, even though those without numbers write none.
    if (unitOpen_) bytes += 12 * (2 + 3 * unitData_.size() + inserted_.size()) + code_.size();
    return bytes;
}

// Called after each addition. It reports the first time the limit is passed, and the conversion
// goes on so that later errors are still found.
void Converter::CheckImageSize() {
    if (!imageTooLarge_ && ImageBytesSoFar() > kMaxImageBytes) {
        imageTooLarge_ = true;
        Error(msg::kImageTooLarge);
    }
}

// The layout is one count word per unit, then the file header records, then for each unit its
// records followed by its code.
void Converter::BuildImage() {
    std::vector<uint8_t>& img = out_.image;
    img.clear();
    for (size_t i = 0; i < out_.units.size(); ++i) {
        const Unit& u = out_.units[i];
        // The division is exact because FinishUnit padded the code to whole records.
        size_t count = u.records.size() + u.code.size() / 12;
        // The file header has no count of its own and is counted with the first unit.
        if (i == 0) count += out_.fileHeader.size();
        PutWord(img, static_cast<uint32_t>(count));
    }
    auto put = [&img](const Record& r) {
        PutWord(img, r.code);
        PutWord(img, r.a);
        PutWord(img, r.b);
    };
    for (const Record& r : out_.fileHeader) put(r);
    for (const Unit& u : out_.units) {
        for (const Record& r : u.records) put(r);
        img.insert(img.end(), u.code.begin(), u.code.end());
    }
    if (img.size() > kMaxImageBytes && !imageTooLarge_) {
        imageTooLarge_ = true;
        Error(msg::kImageTooLarge, {}, 0);
    }
}

// ---------------------------------------------------------------------------
// Encoding

void Converter::Prefixes(int opSize, const Operand* rm) {
    // The code is 32-bit, so 16-bit addressing needs the prefix 67 and 16-bit data needs 66. An
    // opSize of 0 means that the operand size is not to be marked.
    if (rm && rm->kind == Operand::kMem && rm->AddressSize() == 2) Byte(0x67);
    if (opSize == 2) Byte(0x66);
}

bool Converter::ModRM16(int regField, const Operand& rm) {
    // A routine reference needs a four-byte field, which this form does not have, and 16-bit
    // addresses have no scale.
    if (rm.routine || rm.hasScale) return false;
    int code = -1;
    const int b = rm.base, x = rm.index;
    // Only SI, DI, BP and BX can stand alone, and only BX or BP can pair with SI or DI. The base
    // must be written first, so [SI][BX] is refused.
    if (x < 0) {
        switch (b) {
        case 6: code = 4; break;  // SI
        case 7: code = 5; break;  // DI
        case 5: code = 6; break;  // BP
        case 3: code = 7; break;  // BX
        default: return false;
        }
    } else {
        if (b == 3 && x == 6)
            code = 0;
        else if (b == 3 && x == 7)
            code = 1;
        else if (b == 5 && x == 6)
            code = 2;
        else if (b == 5 && x == 7)
            code = 3;
        else
            return false;
    }
    const int64_t d = rm.disp;
    if (!FitsSize(d, 2)) return false;
    int mod = 2;
    // [BP] without a displacement has no encoding, because mod 0 with code 6 means a plain
    // address. It is written with a zero byte as its displacement.
    if (d == 0 && code != 6)
        mod = 0;
    else if (FitsSigned8(AsSigned(d, 2)))
        mod = 1;
    Byte(static_cast<uint32_t>((mod << 6) | (regField << 3) | code));
    // A displacement of 0xFFF0 reads as -16 in 16 bits and is written as the single byte F0.
    if (mod == 1) Byte(static_cast<uint32_t>(AsSigned(d, 2)));
    if (mod == 2) Bytes(static_cast<uint32_t>(d), 2);
    return true;
}

bool Converter::ModRM(int regField, const Operand& rm) {
    if (rm.kind == Operand::kReg) {
        // Mod 3 selects a register instead of memory: field 0 with EBX gives C3.
        Byte(static_cast<uint32_t>(0xC0 | (regField << 3) | rm.reg));
        return true;
    }
    if (rm.kind != Operand::kMem) return false;
    // Byte registers cannot address memory, and base and index must have the same width.
    if (rm.baseSize == 1 || rm.indexSize == 1) return false;
    if (rm.baseSize && rm.indexSize && rm.baseSize != rm.indexSize) return false;
    if (rm.AddressSize() == 2) return ModRM16(regField, rm);
    if (!FitsSize(rm.disp, 4)) return false;
    // The scale is stored as its power of two; other factors cannot be encoded.
    int ss = 0;
    switch (rm.scale) {
    case 1: ss = 0; break;
    case 2: ss = 1; break;
    case 4: ss = 2; break;
    case 8: ss = 3; break;
    default: return false;
    }
    if (rm.index == 4) return false;  // ESP cannot be an index
    const uint32_t disp = static_cast<uint32_t>(rm.disp);
    auto dispField = [&](int width) {
        // Noted just before the field is written, so that the offset is that of its first byte.
        if (rm.routine) lineRoutines_.push_back({rm.routineCode, static_cast<uint32_t>(buf_.size()), 0});
        Bytes(disp, width);
    };
    if (rm.base < 0 && rm.index < 0) {  // absolute address
        // Mod 0 with register code 5 means a 32-bit address without any register.
        Byte(static_cast<uint32_t>((regField << 3) | 5));
        dispField(4);
        return true;
    }
    if (rm.base < 0) {  // scaled index without a base: SIB with base 101, disp32
        Byte(static_cast<uint32_t>((regField << 3) | 4));
        Byte(static_cast<uint32_t>((ss << 6) | (rm.index << 3) | 5));
        dispField(4);
        return true;
    }
    // A routine reference keeps all four bytes, since a displacement of 0 would otherwise drop the
    // very field its record points to. EBP (5) cannot use mod 0, which means "no base" there, so
    // [EBP] gets a zero byte.
    int mod = 2;
    if (rm.routine)
        mod = 2;
    else if (rm.disp == 0 && rm.base != 5)
        mod = 0;
    else if (FitsSigned8(AsSigned(rm.disp, 4)))
        mod = 1;
    // Code 4 announces a second address byte, so ESP as base must go through that byte even
    // without an index.
    if (rm.index < 0 && rm.base != 4) {
        Byte(static_cast<uint32_t>((mod << 6) | (regField << 3) | rm.base));
    } else {
        Byte(static_cast<uint32_t>((mod << 6) | (regField << 3) | 4));
        // Index 4 in the second byte means no index, which is also why ESP is refused as one.
        const int idx = rm.index < 0 ? 4 : rm.index;
        Byte(static_cast<uint32_t>(((rm.index < 0 ? 0 : ss) << 6) | (idx << 3) | rm.base));
    }
    if (mod == 1) Byte(disp);
    if (mod == 2) dispField(4);
    return true;
}

void Converter::Immediate(const Operand& op, int width) {
    if (!op.pending.empty()) {
        Patch p;
        p.name = op.pending;
        p.offset = static_cast<uint32_t>(buf_.size());
        p.width = width;
        // Counts from the start of the instruction, as ParseOperand does for a label already
        // defined, so both directions give the same kind of distance.
        p.base = lc_;
        p.line = line_;
        linePatches_.push_back(std::move(p));
        Bytes(0, width);
        return;
    }
    Bytes(static_cast<uint32_t>(op.imm), width);
}

// The size of a memory operand: its cast, else the other operand's register
// size, else the size of the registers that address it.
int Converter::MemorySize(const Operand& mem, const Operand* other) const {
    // A cast wins even over a register of another size, and the callers then refuse the mismatch.
    // With neither, (4)[EBX] counts as four bytes and a plain address as 0, which callers treat as
    // unknown.
    if (mem.cast) return mem.cast;
    if (other && other->kind == Operand::kReg) return other->regSize;
    const int a = mem.AddressSize();
    return a == 2 || a == 4 ? a : 0;
}

bool Converter::Encode(const MnemonicRow& mn, Operand* ops, [[maybe_unused]] int count, const Token& callTarget) {
    Operand& a = ops[0];
    Operand& b = ops[1];
    auto isRM = [](const Operand& o) { return o.kind == Operand::kReg || o.kind == Operand::kMem; };
    auto rmSize = [this](const Operand& o) { return o.kind == Operand::kReg ? o.regSize : MemorySize(o, nullptr); };
    switch (mn.encoder) {
    case Encoder::kFixed: {
        // The opcode is split from its low end and written from its high end: 0x0FA2 gives 0F A2.
        // The do loop makes sure that opcode 0 still writes one byte.
        uint32_t v = mn.opcode;
        uint8_t bytes[4];
        int n = 0;
        do {
            bytes[n++] = static_cast<uint8_t>(v & 0xFF);
            v >>= 8;
        } while (v);
        while (n > 0) Byte(bytes[--n]);
        return true;
    }
    case Encoder::kAlu: return EncodeAlu(mn, a, b);
    case Encoder::kMov: return EncodeMov(a, b);
    case Encoder::kShift: return EncodeShift(mn, a, b);
    case Encoder::kBitTest: return EncodeBitTest(mn, a, b);
    case Encoder::kBitScan: {
        if (a.kind != Operand::kReg || !isRM(b) || a.regSize == 1) return false;
        // Without a cast the memory operand takes the register's size, so this fails only when a
        // cast says otherwise.
        if (MemorySize(b, &a) != a.regSize && b.kind == Operand::kMem) return false;
        if (b.kind == Operand::kReg && b.regSize != a.regSize) return false;
        Prefixes(a.regSize, &b);
        Byte(0x0F);
        Byte(mn.opcode & 0xFF);
        return ModRM(a.reg, b);
    }
    case Encoder::kArpl: {
        if (!isRM(a) || b.kind != Operand::kReg || b.regSize != 2) return false;
        if (a.kind == Operand::kReg ? a.regSize != 2 : (a.cast && a.cast != 2)) return false;
        // The operands are words by definition, so no operand-size prefix is written.
        Prefixes(0, &a);
        Byte(0x63);
        return ModRM(b.reg, a);
    }
    case Encoder::kMoveExtend: {
        if (a.kind != Operand::kReg || a.regSize == 1 || !isRM(b)) return false;
        // A memory source needs a cast, because its size differs from that of the target register
        // and cannot be derived from it.
        const int src = b.kind == Operand::kReg ? b.regSize : b.cast;
        // The table packs two opcodes into one number: the low half for a byte source, the high
        // half for a word source. From 0x0FB70FB6 a byte source gets 0F B6.
        uint32_t op;
        if (src == 1)
            op = mn.opcode & 0xFFFF;
        else if (src == 2 && a.regSize == 4)
            op = mn.opcode >> 16;
        else
            return false;
        Prefixes(a.regSize, &b);
        Byte(op >> 8);
        Byte(op & 0xFF);
        return ModRM(a.reg, b);
    }
    case Encoder::kIncDec: {
        if (a.kind == Operand::kReg && a.regSize != 1) {
            Prefixes(a.regSize, nullptr);
            // The short form holds the register in the opcode byte itself. Byte registers have no
            // such form and take the general one below.
            Byte((mn.opcode & 0xFF) + static_cast<uint32_t>(a.reg));
            return true;
        }
        if (!isRM(a)) return false;
        const int size = rmSize(a);
        // A plain address without a cast gives no hint of the size.
        if (!size) return false;
        Prefixes(size, &a);
        Byte(size == 1 ? 0xFE : 0xFF);
        return ModRM(mn.digit, a);
    }
    case Encoder::kNegNot: {
        if (!isRM(a)) return false;
        const int size = rmSize(a);
        if (!size) return false;
        Prefixes(size, &a);
        Byte(size == 1 ? 0xF6 : 0xF7);
        return ModRM(mn.digit, a);
    }
    case Encoder::kPush:
    case Encoder::kPop: {
        const bool push = mn.encoder == Encoder::kPush;
        if (a.kind == Operand::kReg) {
            if (a.regSize == 1) return false;
            Prefixes(a.regSize, nullptr);
            Byte((push ? 0x50u : 0x58u) + static_cast<uint32_t>(a.reg));
            return true;
        }
        if (a.kind == Operand::kMem) {
            const int size = rmSize(a);
            if (size != 2 && size != 4) return false;
            Prefixes(size, &a);
            Byte(push ? 0xFF : 0x8F);
            return ModRM(push ? 6 : 0, a);
        }
        if (push && a.kind == Operand::kImm) {
            if (!FitsSize(a.imm, 4)) return false;
            // PUSH 0xFFFFFFFF reads as -1 and becomes 6A FF. The value of a label further down is
            // not known yet, so it gets the four-byte form.
            if (a.pending.empty() && FitsSigned8(AsSigned(a.imm, 4))) {
                Byte(0x6A);
                Byte(static_cast<uint32_t>(a.imm));
            } else {
                Byte(0x68);
                Immediate(a, 4);
            }
            return true;
        }
        return false;
    }
    case Encoder::kSetcc: {
        if (!isRM(a) || (a.kind == Operand::kReg && a.regSize != 1) || (a.kind == Operand::kMem && a.cast > 1))
            return false;
        // SETcc always writes one byte, so no operand size is marked.
        Prefixes(0, &a);
        Byte(0x0F);
        Byte(mn.opcode & 0xFF);
        return ModRM(0, a);
    }
    case Encoder::kDescTable: {
        if (a.kind != Operand::kMem || a.cast == 1) return false;
        Prefixes(0, &a);
        Byte(0x0F);
        Byte(0x01);
        return ModRM(mn.digit, a);
    }
    case Encoder::kSysSegment:
    case Encoder::kMsw: {
        // SLDT, STR and SMSW store into a 16- or 32-bit register or a word
        // of memory; the others read a word.
        const bool store = mn.encoder == Encoder::kSysSegment ? mn.digit <= 1 : mn.digit == 4;
        if (a.kind == Operand::kReg) {
            if (a.regSize == 1 || (!store && a.regSize != 2)) return false;
            // Only a store into a register depends on the operand size; in memory a word is used
            // either way.
            Prefixes(store ? a.regSize : 0, nullptr);
        } else if (a.kind == Operand::kMem) {
            if (a.cast && a.cast != 2) return false;
            Prefixes(0, &a);
        } else {
            return false;
        }
        Byte(0x0F);
        Byte(mn.encoder == Encoder::kMsw ? 0x01 : 0x00);
        return ModRM(mn.digit, a);
    }
    case Encoder::kBswap: {
        if (a.kind != Operand::kReg || a.regSize != 4) return false;
        Byte(0x0F);
        Byte(0xC8 + static_cast<uint32_t>(a.reg));
        return true;
    }
    case Encoder::kInt: {
        // A label is refused because its value is a distance, not an interrupt number.
        if (a.kind != Operand::kImm || a.isLabel || a.imm < 0 || a.imm > 255) return false;
        // Breakpoints have a one-byte form, CC, which is used instead of CD 03.
        if (a.imm == 3) {
            Byte(0xCC);
        } else {
            Byte(0xCD);
            Byte(static_cast<uint32_t>(a.imm));
        }
        return true;
    }
    case Encoder::kJcc:
    case Encoder::kJcxz:
    case Encoder::kLoop:
    case Encoder::kJmp: return EncodeJump(mn, a);
    case Encoder::kCall: return EncodeCall(callTarget);
    case Encoder::kTest: return EncodeTest(a, b);
    case Encoder::kLea: {
        if (a.kind != Operand::kReg || a.regSize == 1 || b.kind != Operand::kMem) return false;
        Prefixes(a.regSize, &b);
        Byte(0x8D);
        return ModRM(a.reg, b);
    }
    case Encoder::kXchg: {
        // The exchange works the same both ways, so the register is put first and one form covers
        // both orders.
        if (a.kind == Operand::kMem && b.kind == Operand::kReg) std::swap(a, b);
        if (a.kind != Operand::kReg || !isRM(b)) return false;
        const int size = a.regSize;
        if (b.kind == Operand::kReg ? b.regSize != size : MemorySize(b, &a) != size) return false;
        Prefixes(size, &b);
        // With the accumulator the other register goes into the opcode: XCHG EAX,EBX gives 93.
        if (size != 1 && b.kind == Operand::kReg && (a.reg == 0 || b.reg == 0)) {
            Byte(0x90 + static_cast<uint32_t>(a.reg == 0 ? b.reg : a.reg));  // with the accumulator
            return true;
        }
        Byte(size == 1 ? 0x86 : 0x87);
        return ModRM(a.reg, b);
    }
    case Encoder::kImul: {
        // IMUL r16/r32, r/m16/r/m32: 0F AF /r.
        if (a.kind != Operand::kReg || a.regSize == 1 || !isRM(b)) return false;
        if (b.kind == Operand::kReg ? b.regSize != a.regSize : MemorySize(b, &a) != a.regSize) return false;
        Prefixes(a.regSize, &b);
        Byte(0x0F);
        Byte(0xAF);
        return ModRM(a.reg, b);
    }
    case Encoder::kUnsupported: return false;
    }
    return false;
}

bool Converter::EncodeAlu(const MnemonicRow& mn, Operand& dst, Operand& src) {
    // The group number selects a block of eight opcodes: +0 and +1 store a register, +2 and +3
    // load one, +4 and +5 are the accumulator with an immediate. SUB is 5, so its block starts at
    // 28.
    const uint32_t base = static_cast<uint32_t>(mn.digit) * 8;
    if (!(dst.kind == Operand::kReg || dst.kind == Operand::kMem)) return false;
    if (src.kind == Operand::kReg || src.kind == Operand::kMem) {
        if (dst.kind == Operand::kMem && src.kind == Operand::kMem) return false;
        // An uncast memory operand takes the register's size, so the comparison below fails for
        // memory only when a cast disagrees.
        const int size = dst.kind == Operand::kReg ? dst.regSize : src.regSize;
        const int other = dst.kind == Operand::kReg ? MemorySize(src, &dst) : MemorySize(dst, &src);
        if (src.kind == Operand::kReg && dst.kind == Operand::kReg && src.regSize != dst.regSize) return false;
        if (size != other) return false;
        if (dst.kind == Operand::kReg && src.kind == Operand::kMem) {
            Prefixes(size, &src);
            Byte(base + (size == 1 ? 2 : 3));
            return ModRM(dst.reg, src);
        }
        Prefixes(size, &dst);
        Byte(base + (size == 1 ? 0 : 1));
        // Two registers also end up here: the source goes into the register field and the
        // destination into the address part.
        return ModRM(src.reg, dst);
    }
    if (src.kind != Operand::kImm) return false;
    const int size = dst.kind == Operand::kReg ? dst.regSize : MemorySize(dst, nullptr);
    // A pending label cannot be range-checked yet; FinishUnit does it.
    if (!size || (src.pending.empty() && !FitsSize(src.imm, size))) return false;
    Prefixes(size, &dst);
    const bool accumulator = dst.kind == Operand::kReg && dst.reg == 0;
    if (size == 1) {
        if (accumulator) {
            Byte(base + 4);
        } else {
            Byte(0x80);
            if (!ModRM(mn.digit, dst)) return false;
        }
        Immediate(src, 1);
        return true;
    }
    // Tried before the accumulator form because it is shorter: ADD EAX,0xFFFFFFF0 reads as -16 and
    // becomes 83 C0 F0, three bytes instead of five.
    if (src.pending.empty() && FitsSigned8(AsSigned(src.imm, size))) {
        Byte(0x83);
        if (!ModRM(mn.digit, dst)) return false;
        Byte(static_cast<uint32_t>(src.imm));
        return true;
    }
    if (accumulator) {
        Byte(base + 5);
    } else {
        Byte(0x81);
        if (!ModRM(mn.digit, dst)) return false;
    }
    Immediate(src, size);
    return true;
}

// TEST has no sign-extended immediate form and no reversed register form.
bool Converter::EncodeTest(Operand& dst, Operand& src) {
    // TEST gives the same result either way round, so the memory operand is moved to the only side
    // that can take it.
    if (dst.kind == Operand::kReg && src.kind == Operand::kMem) std::swap(dst, src);
    if (!(dst.kind == Operand::kReg || dst.kind == Operand::kMem)) return false;
    if (src.kind == Operand::kReg) {
        const int size = src.regSize;
        if (dst.kind == Operand::kReg ? dst.regSize != size : MemorySize(dst, &src) != size) return false;
        Prefixes(size, &dst);
        Byte(size == 1 ? 0x84 : 0x85);
        return ModRM(src.reg, dst);
    }
    if (src.kind != Operand::kImm) return false;
    const int size = dst.kind == Operand::kReg ? dst.regSize : MemorySize(dst, nullptr);
    if (!size || (src.pending.empty() && !FitsSize(src.imm, size))) return false;
    Prefixes(size, &dst);
    // The accumulator form carries no address byte and is one byte shorter.
    if (dst.kind == Operand::kReg && dst.reg == 0) {
        Byte(size == 1 ? 0xA8 : 0xA9);
    } else {
        Byte(size == 1 ? 0xF6 : 0xF7);
        if (!ModRM(0, dst)) return false;
    }
    Immediate(src, size);
    return true;
}

bool Converter::EncodeMov(Operand& dst, Operand& src) {
    // A memory operand with neither base nor index, that is, a plain address.
    auto absolute = [](const Operand& o) { return o.kind == Operand::kMem && o.base < 0 && o.index < 0; };
    if (dst.kind == Operand::kReg && (src.kind == Operand::kReg || src.kind == Operand::kMem)) {
        const int size = dst.regSize;
        if (src.kind == Operand::kReg ? src.regSize != size : MemorySize(src, &dst) != size) return false;
        // The accumulator has its own forms for plain addresses, in which the address follows the
        // opcode directly. That is why the routine field is noted here and not through ModRM.
        if (dst.reg == 0 && absolute(src)) {
            Prefixes(size, &src);
            Byte(size == 1 ? 0xA0 : 0xA1);
            if (src.routine) lineRoutines_.push_back({src.routineCode, static_cast<uint32_t>(buf_.size()), 0});
            if (!FitsSize(src.disp, 4)) return false;
            Bytes(static_cast<uint32_t>(src.disp), 4);
            return true;
        }
        // Of the two possible encodings for registers this one keeps the destination in the
        // address part: MOV EBX,EAX gives 89 C3.
        if (src.kind == Operand::kReg) {
            Prefixes(size, nullptr);
            Byte(size == 1 ? 0x88 : 0x89);
            return ModRM(src.reg, dst);
        }
        Prefixes(size, &src);
        Byte(size == 1 ? 0x8A : 0x8B);
        return ModRM(dst.reg, src);
    }
    if (dst.kind == Operand::kMem && src.kind == Operand::kReg) {
        const int size = src.regSize;
        if (MemorySize(dst, &src) != size) return false;
        if (src.reg == 0 && absolute(dst)) {
            Prefixes(size, &dst);
            Byte(size == 1 ? 0xA2 : 0xA3);
            if (dst.routine) lineRoutines_.push_back({dst.routineCode, static_cast<uint32_t>(buf_.size()), 0});
            if (!FitsSize(dst.disp, 4)) return false;
            Bytes(static_cast<uint32_t>(dst.disp), 4);
            return true;
        }
        Prefixes(size, &dst);
        Byte(size == 1 ? 0x88 : 0x89);
        return ModRM(src.reg, dst);
    }
    if (src.kind != Operand::kImm) return false;
    if (dst.kind == Operand::kReg) {
        const int size = dst.regSize;
        if (src.pending.empty() && !FitsSize(src.imm, size)) return false;
        Prefixes(size, nullptr);
        // The register is part of the opcode. MOV has no sign-extended byte form, so the immediate
        // always has the full operand size.
        Byte((size == 1 ? 0xB0u : 0xB8u) + static_cast<uint32_t>(dst.reg));
        Immediate(src, size);
        return true;
    }
    if (dst.kind != Operand::kMem) return false;
    const int size = MemorySize(dst, nullptr);
    if (!size || (src.pending.empty() && !FitsSize(src.imm, size))) return false;
    Prefixes(size, &dst);
    Byte(size == 1 ? 0xC6 : 0xC7);
    if (!ModRM(0, dst)) return false;
    Immediate(src, size);
    return true;
}

bool Converter::EncodeShift(const MnemonicRow& mn, Operand& dst, Operand& src) {
    if (!(dst.kind == Operand::kReg || dst.kind == Operand::kMem)) return false;
    const int size = dst.kind == Operand::kReg ? dst.regSize : MemorySize(dst, nullptr);
    if (!size) return false;
    const uint32_t wide = size == 1 ? 0 : 1;
    if (src.kind == Operand::kReg) {
        if (src.regSize != 1 || src.reg != 1) return false;  // only CL
        Prefixes(size, &dst);
        Byte(0xD2 + wide);
        return ModRM(mn.digit, dst);
    }
    // The count is a plain byte, so labels and negative numbers are refused.
    if (src.kind != Operand::kImm || src.isLabel || src.imm < 0 || src.imm > 255) return false;
    Prefixes(size, &dst);
    // A shift by one has its own opcode and needs no count byte.
    if (src.imm == 1) {
        Byte(0xD0 + wide);
        return ModRM(mn.digit, dst);
    }
    Byte(0xC0 + wide);
    if (!ModRM(mn.digit, dst)) return false;
    Byte(static_cast<uint32_t>(src.imm));
    return true;
}

bool Converter::EncodeBitTest(const MnemonicRow& mn, Operand& dst, Operand& src) {
    if (!(dst.kind == Operand::kReg || dst.kind == Operand::kMem)) return false;
    if (src.kind == Operand::kReg) {
        const int size = src.regSize;
        // Bit tests exist for words and doublewords only.
        if (size == 1) return false;
        if (dst.kind == Operand::kReg ? dst.regSize != size : MemorySize(dst, &src) != size) return false;
        Prefixes(size, &dst);
        Byte(0x0F);
        Byte(mn.opcode & 0xFF);
        return ModRM(src.reg, dst);
    }
    if (src.kind != Operand::kImm || src.isLabel || src.imm < 0 || src.imm > 255) return false;
    const int size = dst.kind == Operand::kReg ? dst.regSize : MemorySize(dst, nullptr);
    if (size != 2 && size != 4) return false;
    Prefixes(size, &dst);
    Byte(0x0F);
    // All operations with an immediate bit number share this opcode; the register field of the
    // next byte tells them apart.
    Byte(0xBA);
    if (!ModRM(mn.digit, dst)) return false;
    Byte(static_cast<uint32_t>(src.imm));
    return true;
}

bool Converter::EncodeJump(const MnemonicRow& mn, Operand& op) {
    if (op.kind != Operand::kImm) return false;
    // The label is not yet defined in this unit, so the displacement is left as zeros with a
    // patch.
    const bool pending = !op.pending.empty();
    // A label's distance counts from the start of the jump; a number is the
    // displacement itself.
    auto target = [&](int length) -> int64_t { return op.isLabel ? op.imm - length : op.imm; };
    auto shortJump = [&](std::initializer_list<uint32_t> opcode) -> bool {
        // The processor counts from the end of the jump, hence opcode plus displacement. A label
        // 0x20 bytes back and a length of 2 give -0x22.
        const int length = static_cast<int>(opcode.size()) + 1;
        for (uint32_t b : opcode) Byte(b);
        if (pending) {
            // The base is the end of the jump, so FinishUnit arrives at the same number as the
            // branch for a known label.
            linePatches_.push_back(
                {op.pending, static_cast<uint32_t>(buf_.size()), 1, lc_ + static_cast<uint32_t>(length), line_});
            Byte(0);
            return true;
        }
        const int64_t rel = target(length);
        if (!FitsSigned8(rel)) {
            // Set so that Instruction reports the distance and not an illegal operand.
            failNumber_ = msg::kJumpOutOfRange;
            failText_ = op.isLabel ? lastName_ : std::to_string(op.imm);
            return false;
        }
        Byte(static_cast<uint32_t>(rel));
        return true;
    };
    auto nearJump = [&](std::initializer_list<uint32_t> opcode) -> bool {
        const int length = static_cast<int>(opcode.size()) + 4;
        for (uint32_t b : opcode) Byte(b);
        if (pending) {
            linePatches_.push_back(
                {op.pending, static_cast<uint32_t>(buf_.size()), 4, lc_ + static_cast<uint32_t>(length), line_});
            Bytes(0, 4);
            return true;
        }
        const int64_t rel = target(length);
        if (!FitsSize(rel, 4)) return false;
        Bytes(static_cast<uint32_t>(rel), 4);
        return true;
    };
    switch (mn.encoder) {
    case Encoder::kJcc: {
        // The table keeps the one-byte short opcode in the low byte and the second byte of the
        // near form in the third.
        const uint32_t shortOp = mn.opcode & 0xFF;
        const uint32_t nearOp = (mn.opcode >> 16) & 0xFF;
        // 126 bytes back is the limit for the short form, as -126 - 2 = -128. Labels further down
        // get the near form, because code already laid out is not moved later.
        if (!pending && FitsSigned8(target(2))) return shortJump({shortOp});
        return nearJump({0x0F, nearOp});
    }
    case Encoder::kJcxz:
        // JCXZ tests CX: an address-size prefix in 32-bit code.
        if (std::strcmp(mn.name, "JCXZ") == 0) return shortJump({0x67, 0xE3});
        return shortJump({0xE3});
    // These have no near form, so a label further down that turns out too far is reported when the
    // unit ends.
    case Encoder::kLoop: return shortJump({mn.opcode & 0xFF});
    // Uses the five-byte form even for near targets.
    case Encoder::kJmp: return nearJump({0xE9});
    default: return false;
    }
}

// Tries a label already defined in this unit first, then a routine name, and takes anything else
// as a label still to come. An earlier label therefore wins over a routine of the same name.
bool Converter::EncodeCall(const Token& target) {
    const std::string& name = target.text;
    auto it = labels_.find(name);
    Byte(0xE8);
    if (it != labels_.end() && it->second.unit == unitSeq_) {
        // The call is five bytes long and counts from its end: from 0x20 to a label at 0 the
        // distance is -0x25.
        const int64_t rel = static_cast<int64_t>(it->second.location) - static_cast<int64_t>(lc_ + 5);
        Bytes(static_cast<uint32_t>(rel), 4);
        return true;
    }
    uint32_t a = 0, b = 0;
    const int numbers = NameNumbers(name, a, b);
    if (numbers == 1 && (a & 0xFF) == 0xD5) {
        // The field stays zero; the record carries the routine's code together with the second
        // number of the name.
        lineRoutines_.push_back({a, static_cast<uint32_t>(buf_.size()), b});
        Bytes(0, 4);
        return true;
    }
    // A label of this unit defined further down.
    linePatches_.push_back({name, static_cast<uint32_t>(buf_.size()), 4, lc_ + 5, line_});
    Bytes(0, 4);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

int NameNumbers(std::string_view name, uint32_t& first, uint32_t& second) {
    // Returns 0 for a name without an underscore, -1 if a number exceeds 32 bits, else 1.
    // "i_12_0x1F" gives 12 and 31. Missing numbers count as 0, so "i_" also returns 1.
    first = second = 0;
    size_t i = name.find('_');
    if (i == std::string_view::npos) return 0;
    ++i;
    if (!ReadNameNumber(name, i, first)) return -1;
    if (i < name.size()) {
        // Any character is accepted as the separator; what follows the second number is ignored.
        ++i;  // the character after the first number
        if (!ReadNameNumber(name, i, second)) return -1;
    }
    return 1;
}

Assembly Assemble(std::string_view text) {
    // A new converter for each text, as labels, offsets and errors all live in it.
    Converter c;
    return c.Run(text);
}

Assembly ConvertFile(const std::string& asmFile, const std::string& binFile, plat::OutputSet* stage) {
    // Builds a result that holds just one error and no image, for failures before the conversion
    // starts.
    auto fileError = [](int number, std::string text) {
        Assembly a;
        Diagnostic d;
        d.number = number;
        d.text = std::move(text);
        a.errors.push_back(std::move(d));
        return a;
    };
    // Checked by device and inode: another name for the input is the input.
    if (plat::SameFile(asmFile, binFile))
        return fileError(msg::kCannotWrite, binFile + ": it is the input file " + asmFile);
    std::string error;
    const std::optional<std::string> text = plat::ReadWholeFile(asmFile, &error);
    if (!text) return fileError(msg::kCannotOpen, asmFile + (error.empty() ? "" : ": " + error));
    Assembly a = Assemble(*text);
    // A text with errors writes nothing, so an output file from an earlier run is left as it is.
    if (!a.ok()) return a;
    const std::string_view image(reinterpret_cast<const char*>(a.image.data()), a.image.size());
    bool written = false;
    if (stage) {
        plat::AtomicFile* f = stage->Open(binFile);
        // The steps stop at the first failure, and a null file counts as one.
        written = f && f->Write(image) && f->Finish();
        // The message is fetched before Drop, because the file object is not to be used after
        // that.
        error = f ? f->Error() : stage->Error();
        if (f && !written) stage->Drop(f);
    } else {
        written = plat::WriteFileAtomic(binFile, image, &error);
    }
    if (!written) {
        // Added to the finished result, so the caller still gets the image and the listing along
        // with the error.
        Diagnostic d;
        d.number = msg::kCannotWrite;
        d.text = binFile + (error.empty() ? "" : ": " + error);
        a.errors.push_back(std::move(d));
    }
    return a;
}

}  // namespace opcoder

bool Asm2Bin86(const char* asmFile, const char* binFile) {
    // Null names are passed on as empty ones, since a std::string must not be built from a null
    // pointer.
    const opcoder::Assembly result = opcoder::ConvertFile(asmFile ? asmFile : "", binFile ? binFile : "");
    // Called for good and failed conversions alike, before the result is reduced to true or false.
    opcoder::LogConversion(result);
    return result.ok();
}
