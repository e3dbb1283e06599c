// Shared helpers of the cell tests: stimulus processes that drive nets with
// timed values, sampling of net values, and a journal capture.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "kernel/builtins/builtins.h"
#include "testing/cells.h"
#include "testing/netlist.h"

namespace ct {

// Kernel times are picoseconds.
inline constexpr int64_t ns = 1000;

using builtins::Word;
using kpe::standin::CellBuilder;
using kpe::standin::CellGenerics;
using kpe::standin::Delay01;
using kpe::standin::ModelBuilder;
namespace logic = kpe::standin::logic;

using kpe::standin::Wave;

// Stimulus processes: each drives one net with its wave (transport
// transactions made at the start, then it waits forever).
class Stimuli {
public:
    void Drive(ModelBuilder& b, uint32_t net, Wave wave) { kpe::standin::DriveNet(b, net, std::move(wave)); }
    static void Clear() { kpe::standin::ClearStimuli(); }
};

inline Word Value(uint32_t net) { return kpe::engine.tables.curValues[kpe::engine.tables.infos[net].valueIndex]; }
inline char Char(uint32_t net) { return builtins::sl::ToChar(Value(net)); }
// Values of several nets as a string of "UX01ZWLH-".
std::string Chars(const std::vector<uint32_t>& nets);

// Every change of a net, as the results interface reports it: (time, value).
class Recorder : public kpe::RunOutput {
public:
    explicit Recorder() { kpe::engine.neighbours.output = this; }
    ~Recorder() override { kpe::engine.neighbours.output = nullptr; }
    void TimeAdvance(const int64_t*) override {}
    void Delta(uint32_t) override {}
    void SignalChange(uint32_t scalar, int64_t time, const uint32_t*) override {
        changes[scalar].push_back({time, Value(scalar)});
    }
    void Log(const std::string&) override {}
    std::map<uint32_t, Wave> changes;
};

// Journal texts.
class Journal {
public:
    journal::CaptureSink capture;
    journal::ScopedSink scoped{&capture};
    std::vector<std::string> Texts() const { return capture.Texts(); }
    // Texts that contain `part`.
    std::vector<std::string> With(const std::string& part) const;
};

}  // namespace ct
