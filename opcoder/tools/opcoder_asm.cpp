// opcoder-asm: assembles one assembly text into a binary code file.
//
//   opcoder-asm [--no-log] [--listing] <input.asm> <output.bin>
//
// Errors are printed to standard error as "<input>:<line>: <message>" and
// written to "convert.log" beside the input (unless --no-log).  The exit
// status is 0 on success, 1 when the text had errors (no output is written
// then), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "opcoder/opcoder.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: opcoder-asm [--no-log] [--listing] <input.asm> <output.bin>\n"
                 "  --no-log   do not write convert.log beside the input\n"
                 "  --listing  print the offset and size of every line's code\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool log = true;
    bool listing = false;
    std::string files[2];
    int nfiles = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--no-log") == 0) {
            log = false;
        } else if (std::strcmp(a, "--listing") == 0) {
            listing = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            Usage();
            return 0;
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "opcoder-asm: unknown option '%s'\n", a);
            return Usage();
        } else if (nfiles < 2) {
            files[nfiles++] = a;
        } else {
            std::fprintf(stderr, "opcoder-asm: too many file names\n");
            return Usage();
        }
    }
    if (nfiles != 2) return Usage();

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
