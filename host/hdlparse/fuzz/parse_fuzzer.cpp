// libFuzzer target: any text through the Verilog parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hdlparse/model.h"

// Parses one input as Verilog source and reads each resulting module; ParseError is an accepted
// outcome, while another exception type escapes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto design = hdlparse::ParseText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.v");
        for (hdlparse::Module* m : design->modules) (void)m->name;
    } catch (const hdlparse::ParseError&) {
    }
    return 0;
}
