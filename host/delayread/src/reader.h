// The SDF reader behind delayread's entry points: parses one SDF 3.0 text
// into the VITAL generics it annotates, with messages by line and column.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "delayread/delayread.h"

namespace delayread {

// One generic as delivered, owning every text its C records point to.
struct Generic {
    SDF_GenericRecord record{};
    SDF_GenericDescriptor descriptor{};
    std::string port1, port2, cond1, cond2, vcond1, vcond2;
    std::vector<std::string> portList;
    std::vector<const char*> portPointers;
    std::string cellType, instance1, instance2;
    std::vector<SDF_Triple> triples;
    std::string vname;

    // Points the C records at the texts (after the generic has its place).
    void Seal();
};

struct Message {
    uint32_t line = 0;
    uint16_t column = 0;
    uint16_t kind = 0;  // 0 error, 1 warning
    std::string text;
};

struct Result {
    char divider = '/';
    std::deque<Generic> generics;  // a deque: records keep their addresses
    std::vector<Message> messages;
    bool error = false;
    bool stopped = false;  // the progress callback asked to stop
};

// Parses `text`.  `progress` (may be empty) is called with 0..100 as the
// parse goes; returning false stops it.
Result Parse(std::string_view text, const std::function<bool(int)>& progress = {});

// The name of a bus element's generic (see SDF_Get_VName_Bus).
std::string BusName(const Generic& g, int left1, int right1, int left2, int right2, int genLeft, int genRight);

}  // namespace delayread
