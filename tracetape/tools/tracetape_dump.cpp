// tracetape_dump: lists the records of a binary wave stream.
//
//   tracetape_dump STREAM            listing on standard output
//   tracetape_dump STREAM TEXTFILE   listing into TEXTFILE
#include <platform/cli.h>

#include <cstdio>
#include <string>

#include "tracetape/tracetape.h"

namespace {

class StdoutOut : public tracetape::TextOut {
public:
    bool WriteString(const char* text) override { return std::fputs(text, stdout) >= 0; }
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists the records of a binary wave stream (\"wavestr001\").", "tracetape_dump"};
    std::string stream, textFile;
    app.add_option("STREAM", stream, "the wave stream to list")->required();
    app.add_option("TEXTFILE", textFile, "write the listing into this file instead of standard output");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    tracetape::SetMessageHandler([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "tracetape_dump: %s\n", text.c_str());
    });
    if (!textFile.empty()) {
        if (!tracetape::DumpStream(stream.c_str(), textFile.c_str())) {
            std::fprintf(stderr, "tracetape_dump: cannot list %s into %s\n", stream.c_str(), textFile.c_str());
            return 1;
        }
        return 0;
    }
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeRead, stream.c_str());
    if (!t) {
        std::fprintf(stderr, "tracetape_dump: cannot open the wave stream %s\n", stream.c_str());
        return 1;
    }
    StdoutOut out;
    bool ok = t->Dump(out);
    t->Release();
    if (std::fflush(stdout) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "tracetape_dump: %s: the listing is incomplete (damaged stream or write error)\n",
                     stream.c_str());
        return 1;
    }
    return 0;
}
