// Doubles shared by the run-time services' tests: a recorder of run-time
// errors, a design with named sources and processes, and a journal capture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "kernel/designqueries.h"
#include "runtime/trap.h"

namespace rtt {

using TrapRecorder = kpe::RecordingTrapHandler;

// The number of the error that `f` raised, 0 when it returned.
template <class F>
uint32_t TrapOf(F&& f) {
    try {
        f();
    } catch (const kpe::ProcessTrap& t) {
        return t.error.id;
    }
    return 0;
}

class FakeDesign : public kpe::DesignQueries {
public:
    FakeDesign() : previous_(kpe::SetDesignQueries(this)) {}
    ~FakeDesign() override { kpe::SetDesignQueries(previous_); }
    const char* SourceName(int32_t n) override {
        auto it = sources.find(n);
        return it == sources.end() ? nullptr : it->second.c_str();
    }
    int32_t SourceFileNumber(const char* file) override {
        for (auto& [n, name] : sources)
            if (name == file) return n;
        return -1;
    }
    const char* ProcessPath(uint32_t p) override {
        auto it = paths.find(p);
        return it == paths.end() ? nullptr : it->second.c_str();
    }
    const void* ProcessInstance(uint32_t p) override {
        auto it = instances.find(p);
        return it == instances.end() ? nullptr : &it->second;
    }
    const char* PathNameHierarchy(const void* h) override { return static_cast<const Names*>(h)->path.c_str(); }
    const char* InstanceNameHierarchy(const void* h) override { return static_cast<const Names*>(h)->instance.c_str(); }
    struct Names {
        std::string path, instance;
    };
    std::map<int32_t, std::string> sources;
    std::map<uint32_t, std::string> paths;
    std::map<uint32_t, Names> instances;

private:
    kpe::DesignQueries* previous_;
};

// The journal's entries while the object lives.
class Journal {
public:
    Journal() : scope_(&sink_) {}
    std::vector<journal::Entry> Entries() const { return sink_.Entries(); }
    std::vector<std::string> Texts() const { return sink_.Texts(); }
    void Clear() { sink_.Clear(); }

private:
    journal::CaptureSink sink_;
    journal::ScopedSink scope_;
};

}  // namespace rtt
