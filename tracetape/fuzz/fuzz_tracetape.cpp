// Arbitrary bytes as a wave stream: open, index, walk and list.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tracetape/tracetape.h"

namespace {
class NullOut : public tracetape::TextOut {
public:
    bool WriteString(const char*) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream opens by path, so the input goes through a file; the process id keeps parallel
    // runs apart.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_tracetape_" + std::to_string(getpid()) + ".wav")).string();
    // The comma expression installs an empty handler once, which keeps reports about damaged input
    // off standard error.
    static bool quiet = (tracetape::SetMessageHandler([](const std::string&, const std::string&) {}), true);
    (void)quiet;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    tracetape::icTracetape* t = tracetape::CreateStream(tracetape::kModeRead, path.c_str());
    if (!t) return 0;
    // Eight bytes is the widest value a read hands back.
    unsigned char value[8];
    int sz;
    // The last input byte picks an offset from 14 to 269, so the walk starts behind the 14-byte
    // header.
    if (size > 20) (void)t->IndexFrom(int(data[size - 1]) + 14);
    // The start, the stream's own maximum and a time far beyond ordinary ones.
    for (int64_t at : {int64_t(0), t->GetMaxTime(), int64_t(1) << 40}) {
        if (!t->SeekMilestone(at)) continue;
        // The caps bound the time spent on one input.
        for (int n = 0; n < 10000 && t->NextEvent(value) != -1; ++n) (void)t->GetValueWithSize(1, value, &sz);
        (void)t->SeekMilestone(at);
        t->SkipTo(at + 1000);
        for (int n = 0; n < 1000 && t->NextEventSized(value, &sz) != -1; ++n) {}
    }
    int64_t range[2] = {0, 100}, out[2];
    (void)t->GetMilestoneRange(range, out);
    NullOut sink;
    (void)t->Dump(sink);
    if (t->SeekUserData()) (void)t->ReadBytes(value, 4);
    t->Release();
    return 0;
}
