// Helpers shared by the event-stream tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"

namespace eptest {

struct ReleaseWriter {
    void operator()(eventpipe::IEventsStreamWrite* w) const {
        if (w) w->Release();
    }
};
struct ReleaseReader {
    void operator()(eventpipe::IEventsStreamRead* r) const {
        if (r) r->Release();
    }
};
using WriterPtr = std::unique_ptr<eventpipe::IEventsStreamWrite, ReleaseWriter>;
using ReaderPtr = std::unique_ptr<eventpipe::IEventsStreamRead, ReleaseReader>;

inline ReaderPtr Open(const std::filesystem::path& p) { return ReaderPtr(eventpipe::CreateStreamRead(p.c_str())); }

// One event as a reader sees it: time, delta, id and the value bytes.
struct Event {
    int64_t time;
    int delta;
    int id;
    std::vector<unsigned char> value;
    bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& e, std::ostream* os) {
    *os << "{t=" << e.time << " d=" << e.delta << " id=" << e.id << " v=";
    for (unsigned char b : e.value) *os << int(b) << ' ';
    *os << '}';
}

inline int SizeOfType(const char* type) {
    if (std::strcmp(type, eventpipe::kStdLogicType) == 0) return 4;
    return 8;  // large enough for every scalar; compare only the first bytes
}

// Walks the whole stream from time 0; values are read into 8 bytes.
inline std::vector<Event> AllEvents(eventpipe::IEventsStreamRead* r) {
    std::vector<Event> out;
    int64_t zero = 0;
    if (!r->SeekMilestone(zero)) return out;
    for (;;) {
        int id = r->NextEvent();
        if (id == -1) break;
        unsigned char buf[8] = {};
        if (!r->GetEventValue(buf)) break;
        out.push_back(Event{*r->GetTime(), r->GetDelta(), id, std::vector<unsigned char>(buf, buf + 8)});
    }
    return out;
}

template <typename T>
std::vector<unsigned char> Bytes(T v) {
    std::vector<unsigned char> b(8, 0);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

}  // namespace eptest
