/*
 * Turns a text block into an ordered list of folders and a table of `$` variables, then answers
 * lookups and path expansions from them. Add cuts the block into lines; ParseLine decides whether
 * each one is a variable, a PATH list or a bare folder list. A second Add appends its folders
 * after the earlier ones, while a variable given again takes the new value. The exported functions
 * at the end all work on the one list that Paths() returns.
 */
#include "paths.h"

#include "simprep2/simprep2.h"

namespace e2 {

namespace {
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool Separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

PathList& Paths() {
    static PathList p;
    return p;
}

void PathList::Reset() {
    text_.clear();
    folders_.clear();
    variables_.clear();
}

void PathList::Add(std::string_view text) {
    text_.assign(text);
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        bool last = nl == std::string_view::npos;
        std::string_view line = text.substr(start, last ? std::string_view::npos : nl - start);
        // The line end and the blanks before it go.
        while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
        if (!last || !line.empty()) ParseLine(line);
        if (last) break;
        start = nl + 1;
    }
}

// The first blank, tab or '=' ends the first word. For "$LIB = C:\work" that is position 4, so the
// name is "$LIB"; skipping " = " leaves the value "C:\work". The "$" stays part of the name, and
// lookups must include it.
void PathList::ParseLine(std::string_view line) {
    if (line.empty()) return;
    if (line[0] == '$') {
        size_t end = line.find_first_of(" \t=");
        std::string name = plat::ToUpperAscii(line.substr(0, end));
        std::string value;
        if (end != std::string_view::npos) {
            size_t v = end;
            while (v < line.size() && (Blank(line[v]) || line[v] == '=')) ++v;
            value.assign(line.substr(v));
        }
        variables_[name] = value;
        return;
    }
    size_t end = line.find_first_of(" \t=");
    if (end == std::string_view::npos) {
        AddFolders(line);
        return;
    }
    if (plat::EqualNoCase(line.substr(0, end), "PATH")) {
        size_t v = end;
        while (v < line.size() && (Blank(line[v]) || line[v] == '=')) ++v;
        AddFolders(line.substr(v));
        return;
    }
    // Any other first word: its delimiter becomes a blank and the whole line
    // is a folder list.
    std::string whole(line);
    // Only this first delimiter changes: "a=b;c=d" is passed on as "a b;c=d".
    whole[end] = ' ';
    AddFolders(whole);
}

// Stored folders end in a backslash, so a file name can be appended directly. An empty element
// between two semicolons is kept as an empty string, which keeps its place in the numbering:
// "a;;b" gives "a\", "" and "b\". Blanks around an element are not trimmed.
void PathList::AddFolders(std::string_view list) {
    size_t start = 0;
    for (;;) {
        size_t semi = list.find(';', start);
        std::string_view item =
            list.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        // No empty element after the last ';'.
        if (semi == std::string_view::npos && item.empty()) break;
        std::string folder(item);
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        folders_.push_back(folder);
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
}

const std::string& PathList::Value(std::string_view name) const {
    static const std::string none;
    auto it = variables_.find(plat::ToUpperAscii(name));
    return it == variables_.end() ? none : it->second;
}

// A path that does not begin with "$" gives an empty string, while one whose variable is unknown
// or empty comes back unchanged. With $LIB set to "C:\work", "$LIB/top" becomes "C:\work/top": the
// separator is kept as written.
std::string PathList::Expand(std::string_view path) const {
    if (path.empty() || path[0] != '$') return {};
    size_t sep = 0;
    while (sep < path.size() && !Separator(path[sep])) ++sep;
    const std::string& value = Value(path.substr(0, sep));
    if (value.empty()) return std::string(path);
    std::string out = value;
    if (sep < path.size()) {
        out += path[sep];
        out.append(path.substr(sep + 1));
    }
    return out;
}

std::string PathList::Dump() const {
    std::string out = "PATH = ";
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (i) out += "; ";
        out += folders_[i];
    }
    out += "\n";
    for (const auto& [name, value] : variables_) out += name + " = " + value + "\n";
    return out;
}

}  // namespace e2

using e2::Paths;

void E2_SetMSDosPaths(const char* text) {
    if (text) Paths().Add(text);
}

// The text lives in a static string, so the pointer holds only until the next call of this
// function; a caller that needs it longer must copy it.
const char* E2_GetEnvVarValue(const char* name) {
    static std::string result;
    result = name ? Paths().Value(name) : std::string();
    return result.c_str();
}

const char* E2_GetWorkingPath(int n) {
    static std::string result;
    const auto& f = Paths().Folders();
    result = n >= 0 && size_t(n) < f.size() ? f[size_t(n)] : std::string();
    return result.c_str();
}

const char* E2_ConvertToExpandedPath(const char* path) {
    static std::string result;
    result = path ? Paths().Expand(path) : std::string();
    return result.c_str();
}

const char* E2_DumpEnvVars() {
    static std::string result;
    result = Paths().Dump();
    return result.c_str();
}
