// Test code from GNU assembler text: `as --32` and `ld --oformat=binary`
// place it at a given address, with symbols (gates, data) defined as
// absolute addresses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace x86test {

struct Assembled {
    bool ok = false;
    std::string log;                         // the tools' output when !ok
    std::vector<uint8_t> bytes;              // the code, starting at `origin`
    std::map<std::string, uint32_t> labels;  // addresses of the labels asked for
};

// `text` is Intel syntax without the directives; `symbols` become `.set`
// lines; the addresses of `labels` come back.  `scratch` is a folder for
// the intermediate files.
Assembled Assemble(const std::string& text, uint32_t origin, const std::map<std::string, uint32_t>& symbols,
                   const std::string& scratch, const std::vector<std::string>& labels = {});

}  // namespace x86test
