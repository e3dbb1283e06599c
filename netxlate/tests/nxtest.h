// Helpers of the converter's tests.
#pragma once

#include <testsupport/testsupport.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nx.h"

namespace nxtest {

namespace fs = std::filesystem;

// Runs the converter in-process with the given arguments (the program name
// is added in front).
inline int Convert(const std::vector<std::string>& args) {
    std::vector<std::string> all{"netxlate"};
    all.insert(all.end(), args.begin(), args.end());
    return nx::Main(all);
}

inline std::string DataPath(const std::string& name) {
    return (fs::path(HDL_TEST_SOURCE_DIR) / "data" / name).string();
}

inline bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// An EDIF file around the given library forms and design.
inline std::string Edif(const std::string& body, const std::string& status = {}) {
    return "(edif t\n(edifVersion 2 0 0)\n(edifLevel 0)\n(keywordMap (keywordLevel 0))\n" + status + body + ")\n";
}

}  // namespace nxtest
