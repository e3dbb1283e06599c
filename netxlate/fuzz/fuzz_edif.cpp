// libFuzzer target: the EDIF lexer and reader on arbitrary input; a netlist
// that reads without error then goes through the VHDL, ELB and .VTX writers
// (their files go to a scratch folder that is emptied every time).
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target netxlate_fuzz_edif
//   build/fuzz/netxlate/fuzz/netxlate_fuzz_edif -max_total_time=300 corpus/ \
//       examples/netxlate netxlate/tests/data
#include <platform/files.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "nx.h"

namespace {

const std::filesystem::path& Scratch() {
    static const std::filesystem::path dir = [] {
        auto d = plat::TempDirectory() / ("netxlate-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Scratch(), ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string dir = Scratch().string() + "/";
    for (uint16_t mode : {nx::kModeVhdl, nx::kModeElb, nx::kModeVtxProps}) {
        nx::Run run;
        std::string log;
        run.capture = &log;
        run.s.mode = mode;
        run.s.args = {"netxlate", "-v", dir + "fuzz.edf"};
        run.s.edifArg = dir + "fuzz.edf";
        run.s.edifFolder = dir;
        run.s.outFolder = dir;
        run.s.baseName = "fuzz";
        run.inputOpen = true;
        run.inputName = "fuzz.edf";
        try {
            nx::ReadNetlist(run, text);
            run.inputOpen = false;
            if (mode == nx::kModeVhdl) {
                plat::AtomicFile out(dir + "fuzz.vhd");
                if (out.Open()) nx::WriteVhdl(run, out);
            } else if (mode == nx::kModeElb) {
                plat::AtomicFile list(dir + "fuzz.mod");
                if (list.Open()) nx::WriteElb(run, list);
            } else {
                nx::WriteNetlistFiles(run);
            }
        } catch (const nx::FatalError&) {}
        Clear();
    }
    return 0;
}
