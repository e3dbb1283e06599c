// Old waveform files from outside: any bytes converted into an event stream
// (both in a scratch folder).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tracepad/shell/wfv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_wfv." + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::string in = (dir / "in.wfv").string(), out = (dir / "out.evs").string();
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::string error;
    tpad::ConvertWfvFile(in, out, &error);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    return 0;
}
