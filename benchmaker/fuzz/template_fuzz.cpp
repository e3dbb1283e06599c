// Templates of any content, read leniently and strictly and expanded over a
// small waveform into /dev/null.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "benchmaker/benchmaker.h"
#include "platform/files.h"

namespace {

// Offers templates an input with a stimulator, a two-bit output bus with its member signals, and
// an integer signal.
constexpr const char* kStream =
    "$WAVE\r\n$SIGNAL 1 \"a\" -1 0 IN 20000\r\n"
    "1 Stimulator=\"FRM:FRM:Override:0 0, 1 5000 -r 10000:info:1\"\r\n"
    "$BUS 2 2 \"v\" -1 0 OUT 20000\r\n$SIGNAL 3 \"(1)\" 2 0 OUT 20000\r\n$SIGNAL 4 \"(0)\" 2 1 OUT 20000\r\n"
    "$SIGNAL 5 \"n\" -1 0 SIGNAL 20000\r\n$EVENTS\r\nI 0 \"e#9#std_logicc9 UX01ZWLH-\"\r\n"
    "S 1 0\r\nI 1 \"a#16#std_logic_vector1 ricd1 0 e#9#std_logicc9 UX01ZWLH-\"\r\nS 2 1\r\nS 3 0\r\nS 4 0\r\n"
    "I 2 \"i#7#integerrict-2147483648 2147483647 \"\r\nS 5 2\r\n1 0\r\n3 U\r\n4 1\r\n5 3\r\n"
    "T 5000\r\n1 1\r\n3 0\r\nT 5000\r\n5 -4\r\n$ENDWAVE\r\n";

// A folder of this process for the stream and the template, removed at exit.
struct Scratch {
    // The process id keeps fuzzers running side by side out of each other's files.
    std::filesystem::path dir = plat::TempDirectory() / ("benchmaker_fuzz_" + std::to_string(::getpid()));
    Scratch() {
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an export reads it.
        std::ofstream(dir / "w.evs", std::ios::binary) << kStream;
    }
    ~Scratch() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The folder is made on the first call and reused for later inputs; a crash skips the destructor
// and leaves it behind.
const std::filesystem::path& Folder() {
    static const Scratch scratch;
    return scratch.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Nested loops multiply the output: a few levels show every rule.
    size_t tags = 0;
    // Counts opening tags whether or not they nest, so seven in a row are turned away just like
    // seven levels.
    for (size_t at = text.find("_begin]"); at != std::string::npos; at = text.find("_begin]", at + 1)) ++tags;
    if (tags > 6 || size > 4096) return 0;
    const std::filesystem::path templ = Folder() / "t.tpl";
    std::ofstream(templ, std::ios::binary) << text;
    // Each mode gets a new generator, so the strict pass inherits nothing from the lenient one.
    for (bool strict : {false, true}) {
        plat::com::ComPtr<bm::IWaveToVhdl> gen;
        plat::com::ComPtr<bm::IWaveToVhdlOptions> options;
        if (FAILED(bm::CreateWaveToVhdl(gen.put())) ||
            FAILED(gen->QueryInterface(bm::IID_IWaveToVhdlOptions, reinterpret_cast<void**>(options.put()))))
            return 0;
        // Must precede the export it governs. The export's result is dropped because a refused
        // template is an ordinary outcome here; its numeric argument follows the input size, so 13
        // bytes pass 1.
        options->SetStrictTemplates(strict);
        (void)gen->ExportWaveform((Folder() / "w.evs").c_str(), "/dev/null", templ.c_str(), nullptr,
                                  static_cast<int16_t>(size % 6), "a\nv\n");
    }
    return 0;
}
