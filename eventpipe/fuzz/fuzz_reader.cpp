// Feeds arbitrary bytes to the text event-stream reader as a file and walks
// whatever it accepts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "eventpipe/eventpipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzzers running side by side from overwriting each other's file; within
    // one process every input reuses the same path.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_eventpipe_" + std::to_string(getpid()) + ".evs")).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    eventpipe::IEventsStreamRead* r = eventpipe::CreateStreamRead(path.c_str());
    if (!r) return 0;
    unsigned char value[64];
    int64_t zero = 0;
    // The second pass walks the stream again after Refresh, on the same reader.
    for (int pass = 0; pass < 2; ++pass) {
        if (r->SeekMilestone(zero)) {
            // The limit keeps a single input from running too long.
            for (int n = 0; n < 100000; ++n) {
                int id = r->NextEvent();
                if (id == -1) break;
                // Every third event's value is left unread, so NextEvent also has to move on from
                // an event whose value was not fetched.
                if (n % 3 != 2) r->GetEventValue(value);
                r->GetSignalTypeString(id);
                eventpipe::GetParent(r, id);
            }
        }
        // A negative milestone ends the walk.
        for (int64_t t = eventpipe::GetActualMilestone(r, *r->GetEndTime()); t >= 0;
             t = eventpipe::GetNextMilestone(r, t)) {
            int64_t a, b, c;
            for (int i = 0; i < r->GetSignalsCount(); ++i) {
                int id = r->GetSignal(i);
                eventpipe::GetSignalValue(r, t, id, value);
                eventpipe::GetSignalEvents(r, t, id, &a, &b, &c);
            }
            // SkipTo is tried only from a position that SeekMilestone accepted.
            if (r->SeekMilestone(t)) r->SkipTo(t + 100);
        }
        r->Refresh();
    }
    r->Release();
    return 0;
}
