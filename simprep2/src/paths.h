// The path list and the design variables of the block the kernel gives
// E2_SetMSDosPaths.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace e2 {

class PathList {
public:
    // Parses a block and adds its folders and variables to what is there.
    void Add(std::string_view text);
    void Reset();
    // "" when there is none; `name` is given with its "$".
    const std::string& Value(std::string_view name) const;
    const std::vector<std::string>& Folders() const { return folders_; }
    std::string Expand(std::string_view path) const;
    std::string Dump() const;

private:
    void ParseLine(std::string_view line);
    void AddFolders(std::string_view list);
    std::string text_;
    std::vector<std::string> folders_;
    std::map<std::string, std::string, plat::NoCaseLess> variables_;
};

PathList& Paths();

}  // namespace e2
