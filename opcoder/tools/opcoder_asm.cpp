// opcoder-asm: assembles one assembly text into a binary code file.
//
//   opcoder-asm [--no-log] [--listing] <input.asm> <output.bin>
//
// Errors are printed to standard error as "<input>:<line>: <message>" and
// written to "convert.log" beside the input (unless --no-log).  The exit
// status is 0 on success, 1 when the text had errors (no output is written
// then), 2 for a wrong command line.
#include <platform/cli.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "opcoder/opcoder.h"

int main(int argc, char** argv) {
    CLI::App app{"Assembles i386 assembly text into a binary code file.", "opcoder-asm"};
    bool noLog = false;
    bool listing = false;
    std::string files[2];
    app.add_flag("--no-log", noLog, "do not write convert.log beside the input");
    app.add_flag("--listing", listing, "print the offset and size of every line's code");
    app.add_option("input.asm", files[0], "assembly text to read")->required();
    app.add_option("output.bin", files[1], "binary code file to write")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    const bool log = !noLog;

    // An input that cannot be opened is reported once, and leaves no log.
    if (std::FILE* in = std::fopen(files[0].c_str(), "rb")) {
        std::fclose(in);
    } else {
        std::fprintf(stderr, "opcoder-asm: cannot open %s: %s\n", files[0].c_str(), std::strerror(errno));
        return 1;
    }
    if (log && !InitLog(files[0].c_str()))
        std::fprintf(stderr, "opcoder-asm: warning: cannot create convert.log beside %s\n", files[0].c_str());
    const opcoder::Assembly result = opcoder::ConvertFile(files[0], files[1]);
    if (log) {
        opcoder::LogConversion(result);
        if (!EndLog())
            std::fprintf(stderr, "opcoder-asm: warning: cannot write convert.log beside %s\n", files[0].c_str());
    }
    for (const opcoder::Diagnostic& d : result.errors)
        std::fprintf(stderr, "%s:%d: %s\n", files[0].c_str(), d.line, d.Message().c_str());
    if (listing) {
        for (const opcoder::ListingEntry& e : result.listing)
            std::printf("line %d: unit %d offset 0x%04x size %u\n", e.line, e.unit, e.offset, e.size);
    }
    if (!result.ok()) {
        std::fprintf(stderr, "opcoder-asm: %zu error(s); %s not written\n", result.errors.size(), files[1].c_str());
        return 1;
    }
    return 0;
}
