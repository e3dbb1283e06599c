/*
 * Turns an event stream and a VCD dump into the same map of value changes, so that the two can be
 * compared entry by entry. Both readers walk their text once, keep a running time in ps and hand
 * values to Append, which keeps one entry per time and drops repeats. The stream reader collects
 * the values of a time step and records them when the step ends, because a bus arrives one element
 * at a time. The VCD reader records each value as it meets it.
 */
#include "waveforms.h"

#include <cctype>
#include <sstream>

#include <fmt/format.h>

namespace bmtest {
namespace {

// Needs times that don't go backwards, since it looks just at the end of the list.
void Append(std::vector<std::pair<int64_t, std::string>>& list, int64_t t, const std::string& v) {
    if (!list.empty() && list.back().first == t) {
        list.back().second = v;
        // Replacing the value of the same time can undo a change. With 0 at time 0 and 1 at time
        // 5, a second value 0 at time 5 makes the last entry equal to the one before it, so it is
        // removed.
        if (list.size() >= 2 && list[list.size() - 2].second == v) list.pop_back();
        return;
    }
    if (!list.empty() && list.back().second == v) return;
    list.emplace_back(t, v);
}

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values of
    // char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "name" with its quotes, from the stream's declaration line.
std::string QuotedName(std::istringstream& in) {
    in >> std::ws;
    std::string name;
    if (in.peek() == '"') {
        in.get();
        std::getline(in, name, '"');
    } else {
        in >> name;
    }
    return name;
}

}  // namespace

Changes ReadStreamChanges(const std::string& text) {
    struct Top {
        std::string name;
        std::string value;
    };
    std::map<int, Top> tops;                     // by id
    std::map<int, std::pair<int, int>> members;  // scalar id -> (bus id, index)
    std::map<int, bool> integerType, scalarInteger;
    Changes out;
    std::istringstream lines(text);
    std::string line;
    bool events = false;
    int64_t now = 0;
    // A value that still holds a '?' has elements the stream hasn't set yet, so it isn't recorded
    // until the signal is complete.
    auto flush = [&] {
        for (auto& [id, top] : tops)
            if (top.value.find('?') == std::string::npos) Append(out[top.name], now, top.value);
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "$SIGNAL" || word == "$BUS") {
            int id = 0, count = 1, parent = -1, index = 0;
            in >> id;
            if (word == "$BUS") in >> count;
            std::string name = QuotedName(in);
            in >> parent >> index;
            // A parent of -1 marks a signal of its own; otherwise the line declares one element of
            // a bus, and index is its place in the bus text.
            if (parent == -1)
                tops[id] = Top{name, std::string(word == "$BUS" ? count : 1, '?')};
            else
                members[id] = {parent, index};
        } else if (word == "$EVENTS") {
            events = true;
        } else if (word == "I") {
            int index = 0;
            std::string type;
            in >> index >> type;
            // The word keeps its opening quote, so an integer type starts with "i# and an
            // enumeration such as "e#9#std_logic doesn't. An S line then ties a scalar to the
            // type.
            integerType[index] = type.rfind("\"i#", 0) == 0;
        } else if (word == "S") {
            int id = 0, index = 0;
            in >> id >> index;
            scalarInteger[id] = integerType[index];
        } else if (word == "T" && events) {
            // The values read so far belong to the time before this step, so they are recorded
            // before the clock moves on.
            flush();
            int64_t step = 0;
            in >> step;
            now += step;
        } else if (events && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
            const int id = std::stoi(word);
            std::string value;
            in >> value;
            if (!scalarInteger[id]) value = Upper(value);
            if (auto m = members.find(id); m != members.end()) {
                std::string& bus = tops[m->second.first].value;
                if (m->second.second < static_cast<int>(bus.size())) bus[m->second.second] = value[0];
            } else if (tops.count(id)) {
                tops[id].value = value;
            }
        }
    }
    // No T line follows the last values, so they are recorded here.
    flush();
    return out;
}

Changes ReadVcdChanges(const std::string& text) {
    std::istringstream in(text);
    std::string token;
    std::map<std::string, std::pair<std::string, bool>> codes;  // code -> (name, integer)
    int64_t scale = 1;                                          // units of the file per ps: divisor
    int64_t now = 0;
    bool perFs = false;
    Changes out;
    while (in >> token) {
        if (token == "$timescale") {
            std::string a, b;
            in >> a;
            // With a unit of 1 fs the times are divided by 1000 later, so #10000000 becomes 10000
            // ps. Other scales leave the numbers as they are, which suits a dump in steps of 1 ps.
            if (a == "1fs" || (a == "1" && (in >> b, b == "fs"))) perFs = true;
            while (in >> token && token != "$end") {}
        } else if (token == "$var") {
            std::string kind, width, code, name;
            in >> kind >> width >> code >> name;
            if (auto br = name.find('['); br != std::string::npos) name.erase(br);
            codes[code] = {name, kind == "integer"};
            while (in >> token && token != "$end") {}
        } else if (token[0] == '$') {
            // $dumpvars and its $end are passed over as single words, because the initial values
            // stand between them. Other sections are skipped with their content.
            if (token != "$dumpvars" && token != "$end")
                while (in >> token && token != "$end") {}
        } else if (token[0] == '#') {
            now = std::stoll(token.substr(1)) / (perFs ? 1000 : scale);
        } else if (token[0] == 'b' || token[0] == 'B') {
            std::string code;
            in >> code;
            auto c = codes.find(code);
            if (c == codes.end()) continue;
            std::string bits = Upper(token.substr(1));
            if (c->second.second) {
                uint64_t v = 0;
                for (char b : bits) v = v * 2 + (b == '1');
                // A 32-bit value with its top bit set is negative: 32 ones give 4294967295 -
                // 4294967296 = -1. Shorter values, such as b101 for 5, are taken as they are.
                const int64_t n = bits.size() == 32 && bits[0] == '1' ? static_cast<int64_t>(v) - (int64_t(1) << 32)
                                                                      : static_cast<int64_t>(v);
                bits = std::to_string(n);
            }
            Append(out[c->second.first], now, bits);
        } else {
            // A scalar change has its value and code in one word, so the code starts at the second
            // character.
            auto c = codes.find(token.substr(1));
            if (c != codes.end()) Append(out[c->second.first], now, Upper(token.substr(0, 1)));
        }
    }
    return out;
}

std::string Describe(const std::vector<std::pair<int64_t, std::string>>& changes, int64_t end) {
    std::string s;
    // The end is exclusive. Two changes read like "0ps=U 10000ps=1 ".
    for (const auto& [t, v] : changes)
        if (t < end) s += fmt::format("{}ps={} ", t, v);
    return s;
}

}  // namespace bmtest
