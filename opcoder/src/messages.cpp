/*
 * Holds the converter's message texts under their numbers and turns a diagnostic into readable
 * text. MessageText fetches an entry as it stands, placeholders included, which suits the log
 * file's name and the plain progress lines. Diagnostic::Message starts from the same entry and
 * fills in its own number and text. The table is the one piece of shared state, and the code here
 * only reads it.
 */
#include <platform/strtable.h>

#include <string>

#include "opmessages.h"
#include "opcoder/opcoder.h"

namespace opcoder {
namespace {

// Error entries read ERROR VCMSA_%d and the text in double quotes; "%d" is
// the message number, "%s" the token or name concerned.
const plat::StringTable& Table() {
    // Built on the first call and kept for the rest of the run. The numbers have to agree with the
    // constants in opmessages.h.
    static const plat::StringTable table{
        {1000, "convert.log"},
        {1001, "ERROR VCMSA_%d \"Unknown symbol %s\""},
        {1002, "ERROR VCMSA_%d \"Illegal use of the register name %s\""},
        {1003, "ERROR VCMSA_%d \"Expected \"end of line\" after label declaration\""},
        {1004, "ERROR VCMSA_%d \"Illegal symbol %s\""},
        {1005, "ERROR VCMSA_%d \"Unsupported keyword %s\""},
        {1007, "Conversion completed"},
        {1008, "Converting ASM file..."},
        {1009, "ERROR VCMSA_%d \"\"PTR\" keyword expected after type cast operator %s\""},
        {1010, "BYTE"},
        {1011, "WORD"},
        {1012, "DWORD"},
        {1013, "PTR"},
        {1014, "ERROR VCMSA_%d \"Missing operand after symbol %s\""},
        {1015, "ERROR VCMSA_%d \"Unexpected end of instruction\""},
        {1016, "ERROR VCMSA_%d \"Illegal operand used for instruction %s\""},
        {1017, "ERROR VCMSA_%d \"Line produces more than 100 bytes of code\""},
        {1018, "ERROR VCMSA_%d \"Code image larger than 32000 bytes\""},
        {1019, "ERROR VCMSA_%d \"Name longer than 1025 characters %s\""},
        {1020, "ERROR VCMSA_%d \"Jump target out of range %s\""},
        {1021, "ERROR VCMSA_%d \"Label %s already defined in this code unit\""},
        {1022, "ERROR VCMSA_%d \"Label %s is defined in another code unit\""},
        {1023, "ERROR VCMSA_%d \"Code before the first unit directive %s\""},
        {1024, "ERROR VCMSA_%d \"Cannot open file %s\""},
        {1025, "ERROR VCMSA_%d \"Cannot write file %s\""},
        {1026, "ERROR VCMSA_%d \"Data symbol %s already declared\""},
        {1027, "Conversion failed"},
        {1028, "ERROR VCMSA_%d \"Data area too large %s\""},
    };
    return table;
}

}  // namespace

// A negative number is turned away before the cast, which would make -1 the entry number
// 4294967295.
std::string MessageText(int number) {
    if (number < 0) return {};
    return Table().Load(static_cast<uint32_t>(number));
}

// Expands the entry in one pass: number 1001 with text foo gives ERROR VCMSA_1001 "Unknown symbol
// foo".
std::string Diagnostic::Message() const {
    const std::string entry = MessageText(number);
    std::string out;
    out.reserve(entry.size() + text.size() + 8);
    for (size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == 'd') {
            out += std::to_string(number);
            ++i;
        } else if (entry[i] == '%' && i + 1 < entry.size() && entry[i + 1] == 's') {
            // The inserted text is not scanned again, so a "%d" inside a token comes out
            // unchanged.
            out += text;
            ++i;
        } else {
            out += entry[i];
        }
    }
    return out;
}

}  // namespace opcoder
