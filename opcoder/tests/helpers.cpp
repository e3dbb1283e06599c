/*
 * Turns short assembler source into an assembly and flattens the result into values that tests can
 * compare directly: bytes, records, hex text, number pairs or a map of instructions. Bytes builds
 * on AssembleLines, and Disassemble passes addresses and instruction text through Normalise, so
 * expected strings must be in that form. Bytes and Disassemble record test failures themselves but
 * still return, so the calling test goes on.
 */
#include "helpers.h"

#include <testsupport/testsupport.h>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace opctest {

opcoder::Assembly AssembleLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return opcoder::Assemble(text);
}

std::vector<uint8_t> Bytes(const std::string& line) {
    const opcoder::Assembly a = AssembleLines({";unit", line});
    EXPECT_TRUE(a.ok()) << line << ": " << (a.errors.empty() ? "" : a.errors[0].Message());
    // Anything but one listing entry in one unit returns an empty vector, with no failure of its
    // own.
    if (a.listing.size() != 1 || a.units.size() != 1) return {};
    const opcoder::ListingEntry& e = a.listing[0];
    // Cut by the entry's offset and size, since the unit's code also holds zero padding.
    return std::vector<uint8_t>(a.units[0].code.begin() + e.offset, a.units[0].code.begin() + e.offset + e.size);
}

std::vector<opcoder::Record> RecordsAt(const std::vector<uint8_t>& image, size_t offset, size_t count) {
    std::vector<opcoder::Record> out;
    auto word = [&](size_t at) {
        uint32_t v = 0;
        // Highest address first: D5 F4 00 00 gives 0xF4D5. Reading past the image throws.
        for (int i = 3; i >= 0; --i) v = (v << 8) | image.at(at + static_cast<size_t>(i));
        return v;
    };
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + 12 * i;
        out.push_back({word(at), word(at + 4), word(at + 8)});
    }
    return out;
}

std::map<uint32_t, std::string> Disassemble(const std::vector<uint8_t>& code) {
    testsupport::ScratchDir dir;
    const auto file = dir / "code.bin";
    testsupport::WriteFile(file, std::string(code.begin(), code.end()));
    const testsupport::CommandResult r =
        testsupport::Run({"objdump", "-D", "-b", "binary", "-m", "i386", "-M", "intel", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<uint32_t, std::string> out;
    // Instruction lines read "<address>:<tab><bytes><tab><text>"; lines that
    // only continue the bytes of a long instruction have no second tab.
    std::istringstream in(r.out);
    std::string l;
    while (std::getline(in, l)) {
        const size_t colon = l.find(":\t");
        if (colon == std::string::npos) continue;
        const size_t tab = l.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        const std::string addr = Normalise(l.substr(0, colon));
        // Keeps std::stoul from throwing on text that is no hex number.
        if (addr.empty() || addr.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        out[static_cast<uint32_t>(std::stoul(addr, nullptr, 16))] = Normalise(l.substr(tab + 1));
    }
    return out;
}

std::string Normalise(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        // A blank waits for the next character, so trailing ones vanish, as do those beside a
        // comma: "MOV  EAX , EBX" gives "mov eax,ebx".
        if (blank && c != ',' && (out.empty() || out.back() != ',')) out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

std::vector<std::pair<int, int>> ErrorList(const opcoder::Assembly& a) {
    std::vector<std::pair<int, int>> out;
    // Keeps the order and any duplicates of the errors, so expected lists must match both.
    for (const auto& d : a.errors) out.emplace_back(d.number, d.line);
    return out;
}

}  // namespace opctest
