/*
 * Splits one line of VHDL or Verilog source into coloured runs for comments, strings and keywords.
 * LanguageOfFile picks the language from the file extension, and ColourHdlLine scans the line from
 * left to right, asking the keyword tables about each whole word. Text without a run keeps
 * whatever colour the caller draws by default. The one thing carried between lines is whether a
 * block comment is still open, so lines have to be passed in order with the same flag.
 */
#include "ukit40_ui/hdlcolors.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace ukit {

namespace {

// IEEE 1076-2008 reserved words.
constexpr std::array kVhdl = {
    "abs",      "access",     "after",     "alias",    "all",       "and",       "architecture", "array",
    "assert",   "assume",     "assume_guarantee", "attribute", "begin", "block", "body",        "buffer",
    "bus",      "case",       "component", "configuration", "constant", "context", "cover",      "default",
    "disconnect", "downto",   "else",      "elsif",    "end",       "entity",    "exit",         "fairness",
    "file",     "for",        "force",     "function", "generate",  "generic",   "group",        "guarded",
    "if",       "impure",     "in",        "inertial", "inout",     "is",        "label",        "library",
    "linkage",  "literal",    "loop",      "map",      "mod",       "nand",      "new",          "next",
    "nor",      "not",        "null",      "of",       "on",        "open",      "or",           "others",
    "out",      "package",    "parameter", "port",     "postponed", "procedure", "process",      "property",
    "protected", "pure",      "range",     "record",   "register",  "reject",    "release",      "rem",
    "report",   "restrict",   "restrict_guarantee", "return", "rol", "ror",      "select",       "sequence",
    "severity", "shared",     "signal",    "sla",      "sll",       "sra",       "srl",          "strong",
    "subtype",  "then",       "to",        "transport", "type",     "unaffected", "units",       "until",
    "use",      "variable",   "vmode",     "vprop",    "vunit",     "wait",      "when",         "while",
    "with",     "xnor",       "xor",
};

// IEEE 1364-2005 keywords.
constexpr std::array kVerilog = {
    "always",    "and",       "assign",     "automatic", "begin",     "buf",        "bufif0",     "bufif1",
    "case",      "casex",     "casez",      "cell",      "cmos",      "config",     "deassign",   "default",
    "defparam",  "design",    "disable",    "edge",      "else",      "end",        "endcase",    "endconfig",
    "endfunction", "endgenerate", "endmodule", "endprimitive", "endspecify", "endtable", "endtask", "event",
    "for",       "force",     "forever",    "fork",      "function",  "generate",   "genvar",     "highz0",
    "highz1",    "if",        "ifnone",     "incdir",    "include",   "initial",    "inout",      "input",
    "instance",  "integer",   "join",       "large",     "liblist",   "library",    "localparam", "macromodule",
    "medium",    "module",    "nand",       "negedge",   "nmos",      "nor",        "noshowcancelled", "not",
    "notif0",    "notif1",    "or",         "output",    "parameter", "pmos",       "posedge",    "primitive",
    "pull0",     "pull1",     "pulldown",   "pullup",    "pulsestyle_ondetect", "pulsestyle_onevent", "rcmos", "real",
    "realtime",  "reg",       "release",    "repeat",    "rnmos",     "rpmos",      "rtran",      "rtranif0",
    "rtranif1",  "scalared",  "showcancelled", "signed", "small",     "specify",    "specparam",  "strong0",
    "strong1",   "supply0",   "supply1",    "table",     "task",      "time",       "tran",       "tranif0",
    "tranif1",   "tri",       "tri0",       "tri1",      "triand",    "trior",      "trireg",     "unsigned",
    "use",       "uwire",     "vectored",   "wait",      "wand",      "weak0",      "weak1",      "while",
    "wire",      "wor",       "xnor",       "xor",
};

// The dollar sign counts as part of a word, so a Verilog name such as $display is read in one
// piece. The cast is needed because isalnum is undefined for negative char values.
bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

}  // namespace

// The extension is compared in lower case, so TOP.VHD is VHDL. Only the last extension counts:
// core.v.bak is plain text.
HdlLanguage LanguageOfFile(const std::filesystem::path& file) {
    const std::string ext = plat::ToLowerAscii(file.extension().string());
    if (ext == ".vhd" || ext == ".vhdl" || ext == ".vho" || ext == ".vhdp") return HdlLanguage::Vhdl;
    if (ext == ".v" || ext == ".vh" || ext == ".vlog" || ext == ".sv") return HdlLanguage::Verilog;
    return HdlLanguage::Plain;
}

// VHDL ignores case, so the word is lowered before the search. The length limit spares long
// identifiers that work and loses nothing, as the longest entry, restrict_guarantee, has 18
// letters.
bool IsVhdlKeyword(std::string_view word) {
    if (word.empty() || word.size() > 20) return false;
    const std::string lower = plat::ToLowerAscii(word);
    return std::find(kVhdl.begin(), kVhdl.end(), lower) != kVhdl.end();
}

// Verilog is case-sensitive, so the word is compared as it stands: module matches and Module does
// not.
bool IsVerilogKeyword(std::string_view word) {
    return std::find(kVerilog.begin(), kVerilog.end(), word) != kVerilog.end();
}

// Each run is a start, a length and a colour, in ascending order and without overlap. "end
// process;" in VHDL gives keyword runs at 0 with length 3 and at 4 with length 7. A null inBlock
// treats the line as starting outside a comment. Plain text returns early and leaves the flag
// untouched.
std::vector<HdlColourRun> ColourHdlLine(HdlLanguage language, std::string_view line, bool* inBlock,
                                        const HdlColours& colours) {
    std::vector<HdlColourRun> runs;
    bool block = inBlock && *inBlock;
    if (language == HdlLanguage::Plain) return runs;
    const std::string_view lineComment = language == HdlLanguage::Vhdl ? "--" : "//";
    const int n = int(line.size());
    int i = 0;
    if (block) {
        const size_t close = line.find("*/");
        const int end = close == std::string_view::npos ? n : int(close) + 2;
        if (end > 0) runs.push_back({0, end, colours.comment});
        block = close == std::string_view::npos;
        i = end;
    }
    while (i < n) {
        const std::string_view rest = line.substr(size_t(i));
        if (rest.substr(0, 2) == lineComment) {
            runs.push_back({i, n - i, colours.comment});
            break;
        }
        if (rest.substr(0, 2) == "/*") {
            const size_t close = line.find("*/", size_t(i) + 2);
            const int end = close == std::string_view::npos ? n : int(close) + 2;
            runs.push_back({i, end - i, colours.comment});
            block = close == std::string_view::npos;
            i = end;
            continue;
        }
        const char c = line[size_t(i)];
        if (c == '"') {
            // Strings are consumed whole, so comment marks inside them are not seen as comments. A
            // Verilog backslash skips the next character, which keeps an escaped quote from ending
            // the string. At the end of the line that skip can carry j past n, hence the std::min
            // below. An unclosed string is coloured to the end of the line and is not carried to
            // the next.
            int j = i + 1;
            while (j < n && line[size_t(j)] != '"') {
                if (language == HdlLanguage::Verilog && line[size_t(j)] == '\\') ++j;
                ++j;
            }
            const int end = std::min(j + 1, n);
            runs.push_back({i, end - i, colours.string});
            i = end;
            continue;
        }
        if (WordChar(c)) {
            // Takes the longest run of word characters, so the "signal" within my_signal is not
            // coloured.
            int j = i;
            while (j < n && WordChar(line[size_t(j)])) ++j;
            const std::string_view word = line.substr(size_t(i), size_t(j - i));
            // A word after a tick is an attribute (clk'event) or a based
            // literal (4'b1010), not a keyword.
            const bool afterTick = i > 0 && line[size_t(i - 1)] == '\'';
            const bool keyword = !afterTick && !std::isdigit(static_cast<unsigned char>(c)) &&
                                 (language == HdlLanguage::Vhdl ? IsVhdlKeyword(word) : IsVerilogKeyword(word));
            if (keyword) runs.push_back({i, j - i, colours.keyword});
            i = j;
            continue;
        }
        ++i;
    }
    // Written back only here, after the scan, so that the next line starts in the right state.
    if (inBlock) *inBlock = block;
    return runs;
}

}  // namespace ukit
