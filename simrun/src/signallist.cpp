/*
 * Walks the kernel's signal objects through BSimul, by index from 0 up to the count, to print
 * them, to explain a refused stimulator or to choose list columns. A user's path may select an
 * element or a field while the kernel's objects are whole signals, so the last two cut it with
 * WholeSignal before comparing, without regard to case. Nothing is cached between calls: each one
 * asks the kernel again.
 */
#include "signallist.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "kernel/control/simulator.h"
#include "platform/text.h"

namespace simrun {
namespace {

struct Signal {
    std::string path, type, mode;
};

std::vector<Signal> Signals() {
    std::vector<Signal> out;
    for (int s = 0, n = BSimul::GetSignalCount(); s < n; ++s) {
        Signal sig;
        BSimul::GetSignalPath(s, sig.path);
        BSimul::GetSignalDeclaration(s, sig.type, sig.mode);
        out.push_back(std::move(sig));
    }
    return out;
}

// Separators outside extended identifiers (\a/b\ is one name).
int Depth(const std::string& path) {
    // "top/q" gives 1 and "top/u1/q" gives 2. "top/\a/b\" gives 1, since the first backslash turns
    // `extended` on and the slash inside is passed over.
    int depth = 0;
    bool extended = false;
    for (char c : path) {
        if (c == '\\') extended = !extended;
        else if (c == '/' && !extended) ++depth;
    }
    return depth;
}

// The signal's own path: the selectors of an element or field cut off.
std::string WholeSignal(const std::string& path) {
    size_t last = path.rfind('/');
    size_t from = last == std::string::npos ? 0 : last + 1;
    // An extended identifier may itself contain '(' or '.', so the search for a selector starts
    // behind its closing backslash: "top/\a.b\(3)" is cut to "top/\a.b\".
    if (from < path.size() && path[from] == '\\') {
        size_t close = path.find('\\', from + 1);
        from = close == std::string::npos ? path.size() : close + 1;
    }
    size_t cut = path.find_first_of("(.", from);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

}  // namespace

void ListSignals(std::FILE* out) {
    const std::vector<Signal> all = Signals();
    // The length of the heading "path", so the columns line up even when every path is shorter.
    size_t width = 4;
    for (const Signal& s : all) width = std::max(width, s.path.size());
    std::fprintf(out, "%-*s  %-7s  %s\n", int(width), "path", "mode", "type");
    for (const Signal& s : all)
        std::fprintf(out, "%-*s  %-7s  %s\n", int(width), s.path.c_str(), s.mode.empty() ? "signal" : s.mode.c_str(),
                     s.type.c_str());
    std::fprintf(out, "%zu signals\n", all.size());
}

std::string StimulatorError(const std::string& path, const std::string& formula, const std::string& top) {
    std::string value;
    // The value read is not used: a successful read shows that the path exists, which leaves the
    // formula as the thing to report.
    if (BSimul::GetCurrentSignalValue(path.c_str(), value)) {
        std::string type, mode;
        for (int s = 0, n = BSimul::GetSignalCount(); s < n; ++s) {
            std::string p;
            if (BSimul::GetSignalPath(s, p) && plat::EqualNoCase(p, WholeSignal(path))) {
                BSimul::GetSignalDeclaration(s, type, mode);
                break;
            }
        }
        return fmt::format("--stim {}: the formula \"{}\" does not fit the signal{} (a formula is VALUE TIME, ..., "
                           "such as \"0 0ns, 1 5ns -r 10ns\"; a value of the signal's type, a time the simulator's "
                           "ps can hold)",
                           path, formula, type.empty() ? "" : " of type " + type);
    }
    // The likeliest slips: the top unit's name left out or misspelt.
    std::vector<std::string> candidates{top + "/" + path};
    // With top "top", the path "tpo/q" is tried as "top/tpo/q" first and here as "top/q", its
    // first component replaced.
    if (size_t slash = path.find('/'); slash != std::string::npos) candidates.push_back(top + path.substr(slash));
    std::string meant;
    for (const std::string& candidate : candidates)
        if (meant.empty() && BSimul::GetCurrentSignalValue(candidate.c_str(), value)) meant = candidate;
    return fmt::format("--stim {}: no signal has this path{}; paths begin with the top unit's name "
                       "({}/...), and simrun --list-signals lists them",
                       path, meant.empty() ? "" : fmt::format(" (did you mean {}?)", meant), top);
}

bool ListColumns(const std::vector<std::string>& traced, bool all, std::vector<uint32_t>& objects,
                 std::string& error) {
    objects.clear();
    const int n = BSimul::GetSignalCount();
    std::map<std::string, uint32_t, plat::NoCaseLess> byPath;
    for (int s = 0; s < n; ++s) {
        std::string p;
        if (BSimul::GetSignalPath(s, p)) byPath.emplace(p, uint32_t(s));
    }
    if (all) {
        for (int s = 0; s < n; ++s) objects.push_back(uint32_t(s));
        return true;
    }
    if (traced.empty()) {
        for (int s = 0; s < n; ++s) {
            // Depth 1 is a signal of the top unit, such as "top/q"; "top/u1/q" has depth 2 and is
            // left out.
            std::string p;
            if (BSimul::GetSignalPath(s, p) && Depth(p) <= 1) objects.push_back(uint32_t(s));
        }
        return true;
    }
    for (const std::string& t : traced) {
        auto it = byPath.find(WholeSignal(t));
        if (it == byPath.end()) {
            error = fmt::format("--trace {}: no such signal", t);
            return false;
        }
        // "top/q(3)" and "top/q(0)" both lead to the object of "top/q", which gets one column, at
        // the place of the first.
        if (std::find(objects.begin(), objects.end(), it->second) == objects.end()) objects.push_back(it->second);
    }
    return true;
}

}  // namespace simrun
