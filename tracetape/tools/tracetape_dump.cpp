// tracetape_dump: lists the records of a binary wave stream.
//
//   tracetape_dump STREAM            listing on standard output
//   tracetape_dump STREAM TEXTFILE   listing into TEXTFILE
#include <cstdio>
#include <cstring>
#include <string>

#include "tracetape/tracetape.h"

namespace {

class StdoutOut : public tracetape::TextOut {
public:
    bool WriteString(const char* text) override { return std::fputs(text, stdout) >= 0; }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: tracetape_dump STREAM [TEXTFILE]\n"
                 "Lists the records of a binary wave stream (\"wavestr001\").\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) return Usage();
    tracetape::SetMessageHandler([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "tracetape_dump: %s\n", text.c_str());
    });
    if (argc == 3) {
        if (!tracetape::DumpStream(argv[1], argv[2])) {
            std::fprintf(stderr, "tracetape_dump: cannot list %s into %s\n", argv[1], argv[2]);
            return 1;
        }
        return 0;
    }
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeRead, argv[1]);
    if (!t) {
        std::fprintf(stderr, "tracetape_dump: cannot open the wave stream %s\n", argv[1]);
        return 1;
    }
    StdoutOut out;
    bool ok = t->Dump(out);
    t->Release();
    if (std::fflush(stdout) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "tracetape_dump: %s: the listing is incomplete (damaged stream or write error)\n",
                     argv[1]);
        return 1;
    }
    return 0;
}
