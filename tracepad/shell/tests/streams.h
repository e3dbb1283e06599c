// Small event streams written for the tests, signal by signal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tpad::testing {

inline constexpr const char* kSL = "e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kVec2 = "a#16#std_logic_vector1 ricd1 0 e#9#std_logicc9 UX01ZWLH-";
inline constexpr const char* kInt = "i#7#integerrict-2147483648 2147483647 ";

struct TestSignal {
    int id = 0;
    std::string name;
    int64_t end = 0;
    // (time, std_logic code or integer) in time order; equal times become
    // delta steps.
    std::vector<std::pair<int64_t, int32_t>> events;
    std::string type = kSL;  // empty: none registered
    int parent = -1;   // a bus's id for an element
    int index = 0;     // place among the bus's elements
    int elements = 0;  // a bus: its element count
    std::map<std::string, std::string> attributes;
};

inline TestSignal MakeSignal(int id, std::string name, int64_t end, std::vector<std::pair<int64_t, int32_t>> events,
                             std::string type = kSL) {
    TestSignal s;
    s.id = id;
    s.name = std::move(name);
    s.end = end;
    s.events = std::move(events);
    s.type = std::move(type);
    return s;
}

// Writes the signals as a text event stream; false when the stream refuses.
bool WriteTestStream(const std::string& path, const std::vector<TestSignal>& signals);

}  // namespace tpad::testing
