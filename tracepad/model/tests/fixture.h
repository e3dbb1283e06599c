// A small signals container for the walks and queries, and helpers that
// write event streams.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tracepad/container.h"
#include "tracepad/eventscache.h"
#include "tracepad/signal.h"
#include "tracepad/types.h"
#include "tracepad/valuebuffer.h"

namespace tpadtest {

using namespace tpad;

class TestContainer : public ISignalsContainer {
public:
    TestContainer() : pool_(NewValuePool()) {}
    ~TestContainer() override {
        for (auto& [id, r] : signals_) r->Release();
        DeleteValuePool(pool_);
    }
    KSignalRecord* Add(int id, int parent = 0, const std::string& type = "e#9#std_logicc9 UX01ZWLH-") {
        KSignalRecord* r = KSignalRecord::Create();
        r->id = id;
        r->parentId = parent;
        r->name = "s" + std::to_string(id);
        r->SetType(types_, types_.RegisterType(type));
        signals_[id] = r;
        if (parent) signals_[parent]->elements.push_back(r);
        return r;
    }
    KSignalRecord* GetSignal(int id) override {
        auto it = signals_.find(id);
        return it == signals_.end() ? nullptr : it->second;
    }
    bool HasSignal(int id) override { return signals_.count(id) != 0; }
    std::vector<int> AllSignalIds() override {
        std::vector<int> ids;
        for (auto& [id, r] : signals_) ids.push_back(id);
        return ids;
    }
    KValuePool* GetValuePool() override { return pool_; }
    KEventsCache* GetEventsCache() override { return &cache_; }
    const KTypesManager& Types() const override { return types_; }
    std::string GetSignalValueText(int id, const KValueBuffer& v) override {
        return types_.ValueToText(v, GetSignal(id));
    }
    KTypesManager& types() { return types_; }

private:
    std::map<int, KSignalRecord*> signals_;
    KTypesManager types_;
    KValuePool* pool_;
    KEventsCache cache_;
};

// One value change: time, delta, handle, std_logic code.
struct Ev {
    int64_t time;
    uint32_t delta;
    int handle;
    int value;
};

// An in-memory stream holding the events.
inline KEventsStreamReader* MemoryStream(const std::vector<Ev>& events) {
    KEventsStreamWriter* w = KEventsStreamWriter::OpenMemoryStreamWrite();
    for (const Ev& e : events) {
        w->SetTime(e.time);
        w->SetDelta(e.delta);
        uint8_t v = uint8_t(e.value);
        w->WriteValue(e.handle, &v, 1);
    }
    KEventsStreamReader* r = w->MakeMemoryReader();
    w->Release();
    return r;
}

// A text event stream file holding the events for std_logic signals
// 0..handles-1 (declared at the top level).
std::string WriteStreamFile(const std::string& path, int handles, const std::vector<Ev>& events);

// What a walk reported, one line per callback.
std::vector<std::string> Walk(ISignalsContainer& c, int64_t start, const std::vector<std::pair<int, int64_t>>& signals,
                              bool skipping = true, int64_t* skipped = nullptr);

}  // namespace tpadtest
