#include "tracepad/shell/names.h"

#include <cctype>

#include "tracepad/doc.h"

namespace tpad {

// The rule is the pattern
//   ^((((([[:alnum:]_])+)|((\\[^\\]*\\){2,}|\\[^\\]+\\))/)*)(([[:alnum:]_]+)|((\\[^\\]*\\){2,}|\\[^\\]+\\))(.*)$
// (path: group 1, name: group 8, rest: group 12), after one leading slash.
// The document's splitter gives the same parts in one pass; a regular
// expression engine that backtracks runs out of stack on names of a few
// thousand characters, which old waveform files can hold.
bool KSignalNameParser::Parse(const std::string& text) {
    KSignalName parts = SplitSignalName(text);
    path = std::move(parts.path);
    name = std::move(parts.name);
    rest = std::move(parts.suffix);
    return !name.empty();
}

namespace {

bool IsOptionWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsOptionSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One option found at or after `from`: where it starts, its name and value,
// and where the rest of the text begins.
struct FoundOption {
    size_t at = std::string::npos;
    std::string name, value;
    size_t rest = 0;
};

// The two forms, tried at every "-" from the left, as the search of
//   -(\w+)=[[:space:]]*"([^"]*)"[[:space:]]*(.*)       (quoted)
//   -(\w+)=[[:space:]]*([^"][^[:space:]]*)[[:space:]]*(.*)   (bare)
// finds them; at one place the quoted form counts.  Written out because a
// backtracking engine runs out of stack on long texts.
FoundOption FindOption(const std::string& s, size_t from) {
    for (size_t i = s.find('-', from); i != std::string::npos; i = s.find('-', i + 1)) {
        size_t e = i + 1;
        while (e < s.size() && IsOptionWordChar(s[e])) ++e;
        if (e == i + 1 || e >= s.size() || s[e] != '=') continue;
        const size_t valueFrom = e + 1;
        size_t j = valueFrom;
        while (j < s.size() && IsOptionSpace(s[j])) ++j;
        FoundOption found;
        found.at = i;
        found.name = s.substr(i + 1, e - i - 1);
        size_t end;
        if (j < s.size() && s[j] == '"' && (end = s.find('"', j + 1)) != std::string::npos) {
            found.value = s.substr(j + 1, end - j - 1);
            end += 1;
        } else {
            // The value's first character is no quote: when the blanks end
            // at a quote or at the end, the last blank is that character.
            size_t first = j;
            if (j >= s.size() || s[j] == '"') {
                if (j == valueFrom) continue;
                first = j - 1;
            }
            end = first + 1;
            while (end < s.size() && !IsOptionSpace(s[end])) ++end;
            found.value = s.substr(first, end - first);
        }
        while (end < s.size() && IsOptionSpace(s[end])) ++end;
        found.rest = end;
        return found;
    }
    return {};
}

}  // namespace

void ParseCommandOptions(const std::string& text, std::map<std::string, std::string>& options) {
    // Each round takes one option off the front, so the loop ends.
    for (size_t from = 0;;) {
        FoundOption o = FindOption(text, from);
        if (o.at == std::string::npos) break;
        options[o.name] = o.value;
        from = o.rest;
    }
}

}  // namespace tpad
