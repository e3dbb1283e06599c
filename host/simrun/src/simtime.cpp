/*
 * Converts between time texts and picosecond counts, with one unit table serving both directions.
 */
#include "simtime.h"

#include <cctype>

#include <fmt/format.h>

#include "platform/text.h"

namespace simrun {
namespace {
struct Unit {
    const char* name;
    int64_t ps;
};
// fs are below the kernel's unit: not accepted.
constexpr Unit kUnits[] = {{"ps", 1},          {"ns", 1000},           {"us", 1000000},
                           {"ms", 1000000000}, {"sec", 1000000000000}, {"s", 1000000000000}};
}  // namespace

bool ParseTime(const std::string& text, int64_t& ps) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t digits = i;
    int64_t n = 0;
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
        // Leaves room for the multiplication by ten plus a digit of up to 9.
        if (n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (text[i++] - '0');
    }
    if (i == digits) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string unit = text.substr(i);
    while (!unit.empty() && unit.back() == ' ') unit.pop_back();
    int64_t factor = 1;
    if (!unit.empty()) {
        factor = 0;
        for (const Unit& u : kUnits)
            if (plat::EqualNoCase(unit, u.name)) factor = u.ps;
        if (!factor) return false;
    }
    // Divides instead of multiplying, so the test itself cannot overflow.
    if (n > INT64_MAX / factor) return false;
    ps = n * factor;
    return true;
}

std::string FormatTime(int64_t ps) {
    const Unit* best = &kUnits[0];
    // Relies on the table ascending, as the last unit that divides ps wins. The loop stops before
    // "s", so 1000000000000 gives "1sec". 1500 is no multiple of 1000 and stays "1500ps", and zero
    // is "0ps".
    for (int u = 1; u < 5; ++u)
        if (ps != 0 && ps % kUnits[u].ps == 0) best = &kUnits[u];
    return fmt::format("{}{}", ps / best->ps, best->name);
}

}  // namespace simrun
