// opcoder-asm: assembles one assembly text into a binary code file.
//
//   opcoder-asm [--no-log] [--listing] <input.asm> <output.bin>
//
// Errors are printed to standard error as "<input>:<line>: <message>" and
// written to "convert.log" beside the input (unless --no-log).  The exit
// status is 0 on success, 1 when the text had errors (no output is written
// then) or the log or listing could not be written (neither file is written
// then), 2 for a wrong command line.
#include <platform/cli.h>
#include <platform/files.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "opcoder/opcoder.h"

int main(int argc, char** argv) {
    plat::CliApp app{"Assembles i386 assembly text into a binary code file.", "opcoder-asm"};
    bool noLog = false;
    bool listing = false;
    std::string files[2];
    app.add_flag("--no-log", noLog, "do not write convert.log beside the input");
    app.add_flag("--listing", listing, "print the offset and size of every line's code");
    app.add_option("input.asm", files[0], "assembly text to read")->required();
    app.add_option("output.bin", files[1], "binary code file to write")->required();
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    const bool log = !noLog;

    // An input that cannot be read is reported once, and leaves no log.  It
    // is not opened here: a FIFO would be used up by that.
    if (::access(files[0].c_str(), R_OK) != 0) {
        std::fprintf(stderr, "opcoder-asm: cannot open %s: %s\n", files[0].c_str(), std::strerror(errno));
        return 1;
    }
    // convert.log lies beside the input: a code file of that name would be
    // lost under it.
    if (log && plat::SameOutput(opcoder::LogFileFor(files[0]), files[1])) {
        std::fprintf(stderr, "opcoder-asm: cannot write %s: it is the log file of %s (name it otherwise, or --no-log)\n",
                     files[1].c_str(), files[0].c_str());
        return 1;
    }
    // The code file and convert.log go into place together, once both (and
    // the listing) were written: a run that fails to write any of them
    // changes neither file.
    plat::OutputSet outputs;
    bool logFailed = false;
    if (log && !InitLog(files[0].c_str())) {
        std::fprintf(stderr, "opcoder-asm: %s\n", opcoder::LogFailure().c_str());
        logFailed = true;
    }
    const opcoder::Assembly result = opcoder::ConvertFile(files[0], files[1], &outputs);
    if (log && !logFailed) {
        opcoder::LogConversion(result);
        if (!opcoder::EndLogInto(outputs)) {
            std::fprintf(stderr, "opcoder-asm: %s\n", opcoder::LogFailure().c_str());
            logFailed = true;
        }
    }
    for (const opcoder::Diagnostic& d : result.errors)
        std::fprintf(stderr, "%s:%d: %s\n", files[0].c_str(), d.line, d.Message().c_str());
    if (listing) {
        for (const opcoder::ListingEntry& e : result.listing)
            std::printf("line %d: unit %d offset 0x%04x size %u\n", e.line, e.unit, e.offset, e.size);
    }
    // Standard output may be a full disk or a closed pipe: only the final
    // flush and close tell.
    if (std::string why; !plat::CloseStandardOutput(&why)) {
        std::fprintf(stderr, "opcoder-asm: cannot write to standard output: %s; nothing written\n", why.c_str());
        return 1;
    }
    if (logFailed) {
        std::fprintf(stderr, "opcoder-asm: nothing written\n");
        return 1;
    }
    if (!outputs.Commit()) {
        std::fprintf(stderr, "opcoder-asm: %s; nothing written\n", outputs.Error().c_str());
        return 1;
    }
    if (!result.ok()) {
        std::fprintf(stderr, "opcoder-asm: %zu error(s); %s not written\n", result.errors.size(), files[1].c_str());
        return 1;
    }
    // Such a text gives an empty code file, as it always did; say so.
    if (!result.sawUnitDirective)
        std::fprintf(stderr, "opcoder-asm: warning: %s has no unit directive: nothing was assembled (%s is empty)\n",
                     files[0].c_str(), files[1].c_str());
    return 0;
}
