// The results sink simrun hands to the kernel: the event-stream writer, with
// the names of the traced signals declared in the stream's header.  The
// kernel begins the stream when the simulator is constructed, before any
// signal is traced, and declares traced scalars by number only; so the
// calls are held back until simrun has traced its signals and knows their
// names, then the header is written and the held calls follow.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "kernel/control/simulator.h"
#include "typetexts.h"

namespace simrun {

// The traced signals: each one's path and the scalar numbers the kernel gave
// it.
using TracedSignals = BSimul::TracedObjects;

class NamedStream : public eventpipe::IEventsStreamWrite {
public:
    // Takes over the writer's reference.
    explicit NamedStream(eventpipe::IEventsStreamWrite* writer);
    ~NamedStream() override;
    NamedStream(const NamedStream&) = delete;
    NamedStream& operator=(const NamedStream&) = delete;

    // Room for the calls held back while `count` scalars are traced (each
    // registers its type and writes its first value, held as one call where
    // the value is one word), taken at once: the tables do not grow and get
    // copied as the calls come.
    void ExpectScalars(size_t count);
    // Writes the header with the signals (each scalar under its name; a
    // signal of several scalars as a bus whose id follows the scalar ids)
    // and the calls held back; from then on calls pass straight through.
    // The signals are taken (`signals` is left empty): their room goes back
    // once they are declared, before the held calls are written.
    bool Publish(TracedSignals&& signals, const std::function<std::string(int)>& scalarName, int scalarCount,
                 int64_t maxTime);
    // Whether the header is written (the calls pass straight through).
    bool Published() const { return published_; }
    // The type texts the stream holds, by number: a host that keeps the
    // texts of its own registers a signal by its text's number here.
    TypeTexts& Texts() { return texts_; }
    // RegisterSignalType with the text of that number.
    bool RegisterSignalTypeOf(int id, size_t text);
    // Ends and closes the stream; false when the file is incomplete.
    bool Close();
    // End and Reopen while a run goes on: once the header is written the
    // writer commits the marker on its own thread (eventpipe::EndAndContinue).
    bool EndAndContinue();

    uint32_t AddRef() override { return 1; }
    bool Release() override { return true; }
    bool BeginHeader() override { return true; }
    bool BeginEvents() override;
    bool DeclareSignal(int, const char*, int, int, int, const int64_t&) override { return false; }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return false; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return false; }
    bool SetSignalAttribute(int, const char*, const char*) override { return false; }
    bool RegisterSignalType(int id, const char* typeInfo) override;
    bool AdvanceTime(const int64_t&) override { return false; }
    bool SetTime(const int64_t& time) override;
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t delta) override;
    uint32_t GetDelta() override { return delta_; }
    bool WriteValue(int id, const void* value) override;
    bool WriteValues(const eventpipe::ValueRecord* records, size_t count) override;
    bool End() override;
    bool Reopen() override;
    bool Flush() override { return writer_ && writer_->Flush(); }
    const char* GetFileName() override { return writer_ ? writer_->GetFileName() : ""; }

private:
    // A call held back: 16 bytes, a netlist's every signal holding one of
    // them (its type and its first value) until the header is written.
    struct Held {
        enum Kind : int32_t { Type, Time, Delta, Value, End, Reopen, TypeAndValue } kind = Type;
        int id = 0;
        // The time, the delta, (Type) the text's place in texts_, (Value) the
        // value's word or two, or (TypeAndValue: a type and, straight after
        // it, a value of one word for the same id) the text's place in the
        // low half and the value's word in the high half.
        uint64_t number = 0;
    };
    static_assert(sizeof(Held) == 16);
    bool Replay(const Held& h);
    // Holds the end that is still the last call (see End).
    void HoldEnd();
    // Whether the id's values take two words.
    bool Wide(int id) const;

    eventpipe::IEventsStreamWrite* writer_;
    bool published_ = false;
    bool began_ = false;
    std::vector<Held> held_;
    // The held end that no reopening followed yet.
    static constexpr size_t kNoEnd = ~size_t(0);
    size_t endHeld_ = kNoEnd;
    // An end that no other call followed yet: not in held_.
    bool endLast_ = false;
    std::vector<uint8_t> wide_;           // by id: its values take two words
    std::map<int, bool> negativeWide_;    // the same for negative ids
    TypeTexts texts_;                     // the type texts held
    int64_t time_ = 0;
    uint32_t delta_ = 0;
};

}  // namespace simrun
