/*
 * Peels the selection prefix and then the region off an option's text to make a request, and turns
 * requests into SDFDATA records that borrow their strings from them.
 */
#include "sdfoption.h"

#include <filesystem>
#include <fstream>

#include "platform/text.h"

namespace simrun {

bool ParseSdfOption(const std::string& text, const std::string& top, SdfRequest& out, std::string& error) {
    out = SdfRequest{};
    std::string rest = text;
    static const std::pair<const char*, int32_t> kSelections[] = {{"min:", 2}, {"typ:", 1}, {"max:", 0}};
    for (const auto& [word, selection] : kSelections)
        if (rest.size() >= 4 && plat::EqualNoCase(std::string_view(rest).substr(0, 4), word)) {
            out.selection = selection;
            rest = rest.substr(4);
            break;
        }
    std::string region = top;
    // The first '=' splits, so a file name that holds one needs an explicit region before it.
    // "max:/top/u1/=a.sdf" gives selection 0, region "/top/u1" and file "a.sdf".
    if (const size_t eq = rest.find('='); eq != std::string::npos) {
        region = rest.substr(0, eq);
        rest = rest.substr(eq + 1);
        while (!region.empty() && region.front() == '/') region.erase(0, 1);
        while (!region.empty() && region.back() == '/') region.pop_back();
        if (region.empty()) {
            error = "--sdf: \"" + text + "\" names no region before '='";
            return false;
        }
    }
    if (rest.empty()) {
        error = "--sdf: \"" + text + "\" names no file";
        return false;
    }
    out.region = "/" + region;
    out.file = rest;
    return true;
}

// The records hold c_str() pointers, which dangle once `requests` is destroyed or reallocated or
// one of its strings changes, so keep it untouched while they are in use.
std::vector<SDFDATA> SdfData(const std::vector<SdfRequest>& requests) {
    std::vector<SDFDATA> out;
    for (const SdfRequest& r : requests) {
        SDFDATA d;
        d.selection = r.selection;
        d.quiet = 0;
        d.file = r.file.c_str();
        d.region = r.region.c_str();
        out.push_back(d);
    }
    return out;
}

}  // namespace simrun
