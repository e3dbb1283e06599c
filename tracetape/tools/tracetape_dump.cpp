// tracetape_dump: lists the records of a binary wave stream.
//
//   tracetape_dump STREAM            listing on standard output
//   tracetape_dump STREAM TEXTFILE   listing into TEXTFILE
#include <platform/cli.h>
#include <platform/files.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>

#include "tracetape/tracetape.h"

namespace {

class StdoutOut : public tracetape::TextOut {
public:
    bool WriteString(const char* text) override { return std::fputs(text, stdout) >= 0; }
};

// Why a stream could not be opened, when the library said nothing (it
// reports a wrong magic and a damaged stream itself).
std::string WhyNotOpened(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (::access(path, R_OK) != 0) return std::strerror(errno);
    return {};
}

// Standard output may be a full disk or a closed pipe: only the final flush
// and close tell.
bool CloseStandardOutput() {
    std::string why;
    if (plat::CloseStandardOutput(&why)) return true;
    std::fprintf(stderr, "tracetape_dump: cannot write to standard output: %s\n", why.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Lists the records of a binary wave stream (\"wavestr001\").", "tracetape_dump"};
    std::string stream, textFile;
    app.add_option("STREAM", stream, "the wave stream to list")->required();
    app.add_option("TEXTFILE", textFile, "write the listing into this file instead of standard output");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    tracetape::SetMessageHandler([](const std::string& text, const std::string&) {
        std::fprintf(stderr, "tracetape_dump: %s\n", text.c_str());
    });
    if (!textFile.empty()) {
        if (!tracetape::DumpStream(stream.c_str(), textFile.c_str())) {
            const std::string why = WhyNotOpened(stream.c_str());
            std::fprintf(stderr, "tracetape_dump: cannot list %s into %s%s%s\n", stream.c_str(), textFile.c_str(),
                         why.empty() ? "" : ": ", why.c_str());
            return 1;
        }
        return 0;
    }
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeRead, stream.c_str());
    if (!t) {
        const std::string why = WhyNotOpened(stream.c_str());
        std::fprintf(stderr, "tracetape_dump: cannot open the wave stream %s%s%s\n", stream.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    StdoutOut out;
    bool ok = t->Dump(out);
    t->Release();
    if (!CloseStandardOutput()) return 1;
    if (!ok) {
        std::fprintf(stderr, "tracetape_dump: %s: the listing is incomplete\n", stream.c_str());
        return 1;
    }
    return 0;
}
