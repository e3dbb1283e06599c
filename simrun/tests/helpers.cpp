/*
 * Turns simrun's text formats into forms the tests can work with, a formula into a VHDL process
 * and a list file into a map keyed by time, and passes netlist building on to testsupport.
 */
#include "helpers.h"

#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <testsupport/testsupport.h>

namespace simrun_tests {

// A simrun stimulator formula ("0 0ns, 1 5ns -r 10ns") as a VHDL process.
std::string VhdlProcess(const std::string& port, const std::string& formula) {
    std::istringstream in(formula);
    std::vector<std::pair<std::string, int>> items;
    int repeat = 0;
    for (std::string item; std::getline(in, item, ',');) {
        std::istringstream w(item);
        std::string value, time, r, every;
        w >> value >> time >> r >> every;
        // std::stoi stops at the unit, so "5ns" gives 5; it throws when an item has no time.
        items.emplace_back(value, std::stoi(time));
        if (r == "-r") repeat = std::stoi(every);
    }
    std::string body;
    for (size_t i = 0; i < items.size(); ++i) {
        // The last item waits until the period ends. "0 0ns, 1 5ns -r 10ns" waits 5 ns after each
        // value, and the process then starts over; without a repeat, the closing "wait;" holds the
        // last value.
        const int next = i + 1 < items.size() ? items[i + 1].second : repeat;
        body += fmt::format(" {} <= '{}';", port, items[i].first);
        if (next > items[i].second) body += fmt::format(" wait for {} ns;", next - items[i].second);
    }
    return fmt::format("  process begin{}{} end process;\n", body, repeat ? "" : " wait;");
}

// A list file's rows by time (ps), each the values of its columns.
std::map<int64_t, std::map<std::string, std::string>> ListRows(const std::string& text) {
    std::map<int64_t, std::map<std::string, std::string>> rows;
    std::istringstream in(text);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::vector<std::string> fields;
        for (std::string f; w >> f;) fields.push_back(f);
        // The first line with any fields names the columns.
        if (names.empty()) {
            names = fields;
            continue;
        }
        if (fields.size() != names.size()) continue;
        auto& row = rows[std::stoll(fields[0])];
        // Field 0 is the row's key and field 1 is not kept. A later row of the same time
        // overwrites the earlier values.
        for (size_t c = 2; c < fields.size(); ++c) row[names[c]] = fields[c];
    }
    return rows;
}

::testing::AssertionResult NetlistLibrary(const std::filesystem::path& dir, const std::filesystem::path& verilog,
                                          const std::string& top) {
    return testsupport::NetlistLibrary(dir, verilog, top, NETXLATE_EXE);
}

}  // namespace simrun_tests
