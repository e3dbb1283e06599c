#include "tracepad/shell/names.h"

#include <regex>
#include <vector>

namespace tpad {

namespace {

// Built once.  Each "\\\\" below is one literal backslash of the pattern.
const std::regex& NamePattern() {
    static const std::regex pattern(
        "^((((([[:alnum:]_])+)|((\\\\[^\\\\]*\\\\){2,}|\\\\[^\\\\]+\\\\))/)*)"
        "(([[:alnum:]_]+)|((\\\\[^\\\\]*\\\\){2,}|\\\\[^\\\\]+\\\\))(.*)$",
        std::regex::extended);
    return pattern;
}

}  // namespace

bool KSignalNameParser::Parse(const std::string& text) {
    path.clear();
    name.clear();
    rest.clear();
    if (text.empty()) return false;
    // One leading slash is allowed and ignored.
    const std::string t = text[0] == '/' ? text.substr(1) : text;
    std::smatch m;
    if (!std::regex_match(t, m, NamePattern())) return false;
    path = m[1].str();
    name = m[8].str();
    rest = m[12].str();
    return !name.empty();
}

void ParseCommandOptions(const std::string& text, std::map<std::string, std::string>& options) {
    static const std::regex quoted("-(\\w+)=[[:space:]]*\"([^\"]*)\"[[:space:]]*([^]*)");
    static const std::regex bare("-(\\w+)=[[:space:]]*([^\"][^[:space:]]*)[[:space:]]*([^]*)");
    std::string remaining = text;
    // Each round takes one option off the front, so the loop ends.
    for (;;) {
        // The option that comes first, whichever its form: searching for a
        // quoted one first would skip the bare options in front of it.
        std::smatch q, b;
        const bool hasQuoted = std::regex_search(remaining, q, quoted);
        const bool hasBare = std::regex_search(remaining, b, bare);
        if (!hasQuoted && !hasBare) break;
        const std::smatch& m = hasQuoted && (!hasBare || q.position(0) <= b.position(0)) ? q : b;
        options[m[1].str()] = m[2].str();
        std::string next = m[3].str();
        if (next.size() >= remaining.size()) break;
        remaining = std::move(next);
    }
}

}  // namespace tpad
