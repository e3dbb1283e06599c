// What the library's source files share and nobody else sees.
#pragma once

#include <algorithm>
#include <string>

namespace ukit::detail {

// pstrtok's saved position (scan.cpp).
extern char* g_pstrtokSaved;
// Empties the resource chain (resstrings.cpp).
void ClearResourceTables();

// A path with '/' for every '\\'.
inline std::string ToSlash(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

}  // namespace ukit::detail
