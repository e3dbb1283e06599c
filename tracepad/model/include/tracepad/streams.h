// Counted handles over event streams, and the in-memory streams that hold
// the waveforms drawn or edited in the editor.
//
// KEventsStreamReader adds a time offset to a stream, so that one stream can
// back a waveform segment moved in time.  A failing call of a stream marked
// below raises KFileException after the handle has released its stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "tracepad/times.h"

namespace tpad {

// The class library's file exception: cause 1 (generic), system error -1.
class KFileException : public std::runtime_error {
public:
    explicit KFileException(const std::string& what) : std::runtime_error(what) {}
    int cause = 1;
    int osError = -1;
};

// One recorded value of an in-memory stream.
struct KMemoryRecord {
    int64_t time = 0;
    uint32_t delta = 0;
    int32_t signal = 0;
    uint8_t size = 0;
    uint8_t value[8] = {};
};
using KMemoryRecords = std::vector<KMemoryRecord>;

// Collects values in memory, ordered by (time, delta), equal keys in writing
// order.  Declarations, types and attributes are refused: records name their
// signals by handles only.
class KMemoryTracetapeWrite final : public eventpipe::IEventsStreamWrite {
public:
    KMemoryTracetapeWrite();
    uint32_t AddRef() override { return ++refs_; }
    bool Release() override;
    bool BeginHeader() override { return true; }
    bool BeginEvents() override { return true; }
    bool DeclareSignal(int, const char*, int, int, int, const int64_t&) override { return false; }
    bool DeclareBus(int, int, const char*, int, int, int, const int64_t&) override { return false; }
    bool AddTimedAttribute(int, const int64_t&, const char*, const char*) override { return false; }
    bool SetSignalAttribute(int, const char*, const char*) override { return false; }
    bool RegisterSignalType(int, const char*) override { return false; }
    bool AdvanceTime(const int64_t&) override { return false; }
    bool SetTime(const int64_t& time) override;
    const int64_t* GetTime() override { return &time_; }
    bool SetDelta(uint32_t delta) override;
    uint32_t GetDelta() override { return delta_; }
    // Reads 8 bytes at value; WriteValueSized copies exactly size bytes.
    bool WriteValue(int id, const void* value) override { return WriteValueSized(id, value, 8); }
    bool WriteValueSized(int id, const void* value, int size);
    bool End() override { return false; }
    bool Reopen() override { return false; }
    bool Flush() override { return true; }
    const char* GetFileName() override { return ""; }

    // Everything written so far, in order.
    std::shared_ptr<const KMemoryRecords> Snapshot();

private:
    ~KMemoryTracetapeWrite() override = default;
    uint32_t refs_ = 1;
    int64_t time_ = 0;
    uint32_t delta_ = 0;
    std::shared_ptr<KMemoryRecords> records_;
    bool sorted_ = true;
};

// Replays recorded values.  No milestones, names, types or attributes.
class KMemoryTracetapeRead final : public eventpipe::EmptyEventsStreamRead {
public:
    explicit KMemoryTracetapeRead(std::shared_ptr<const KMemoryRecords> records);
    uint32_t AddRef() override { return ++refs_; }
    bool Release() override;
    bool SeekMilestone(const int64_t& time) override;
    const int64_t* SkipTo(const int64_t& time) override;
    const int64_t* GetTime() override { return &time_; }
    int GetDelta() override { return int(delta_); }
    int NextEvent() override;
    bool GetEventValue(void* buffer) override;
    // The time of the last record (0 for an empty stream).
    const int64_t* GetEndTime() override { return &endTime_; }

    const std::shared_ptr<const KMemoryRecords>& Records() const { return records_; }

private:
    ~KMemoryTracetapeRead() override = default;
    uint32_t refs_ = 1;
    int64_t time_ = 0;
    uint32_t delta_ = 0;
    std::shared_ptr<const KMemoryRecords> records_;
    bool seeked_ = false;
    size_t cursor_ = 0;
    KMemoryRecord current_;
    int64_t skipAnswer_ = 0;
    int64_t endTime_ = 0;
};

class KEventsStreamReader {
public:
    // A handle over the stream file (one reference); null when it cannot be
    // opened.  owner stays alive while the stream is read.
    static KEventsStreamReader* OpenEventsStreamRead(const std::string& path, std::shared_ptr<void> owner = nullptr);
    // A handle over a stream the caller hands over with its reference.
    static KEventsStreamReader* Wrap(eventpipe::IEventsStreamRead* stream, bool inMemory,
                                     std::shared_ptr<void> owner = nullptr);

    KEventsStreamReader(const KEventsStreamReader&) = delete;
    KEventsStreamReader& operator=(const KEventsStreamReader&) = delete;

    KEventsStreamReader* CloneWithOffset(const int64_t& delta);
    void AddRef() { ++refs_; }
    void Release();

    int64_t Offset() const { return offset_; }
    bool IsInMemory() const { return inMemory_; }
    bool IsUsable() const { return stream_ != nullptr; }
    eventpipe::IEventsStreamRead* Stream() const { return stream_; }

    int64_t GetTime() const;
    int GetDelta() const;
    KTimeStamp GetStamp() const { return KTimeStamp{GetTime(), uint32_t(GetDelta())}; }
    int64_t GetEndTime() const;
    void Seek(const int64_t& time);  // throws
    int64_t ReadUntil(const int64_t& time);
    void Refresh();  // throws
    int NextEvent();
    void GetEventValue(uint8_t* bytes);
    bool GetSignalValue(int handle, uint8_t* bytes);
    int GetSignalsCount();
    int GetSignal(int index);
    int GetChildSignal(int handle, int index);
    bool GetSignalInfo(int handle, char& kind, int& number, std::string& name, int& mode, int64_t& declaredTime);
    std::string GetSignalAttribute(int handle, const std::string& key);
    std::string GetSignalTypeString(int handle);
    int GetMarkerCount(int handle);
    bool GetMarker(int handle, int index, int64_t& time, std::string& kind, std::string& value);
    std::string GetFileName();

    int64_t GetActualMilestone(const int64_t& time);
    int64_t GetNextMilestone(const int64_t& time);
    bool GetMilestoneValue(const int64_t& time, int handle, uint8_t* bytes);
    int GetMilestoneEvents(const int64_t& time, int handle, int64_t& first, int64_t& last, int64_t& largestGap);
    int GetParent(int handle);
    bool SetBus(int busHandle, int parentHandle, int index, int count);
    bool SetScalar(int handle, int parentHandle, int index);

private:
    KEventsStreamReader() = default;
    ~KEventsStreamReader();
    [[noreturn]] void Fail(const char* what);

    int refs_ = 1;
    int64_t offset_ = 0;
    bool inMemory_ = false;
    eventpipe::IEventsStreamRead* stream_ = nullptr;
    std::shared_ptr<void> owner_;
};

// A reference to a reader that gives itself back.
class ReaderRef {
public:
    ReaderRef() = default;
    explicit ReaderRef(KEventsStreamReader* adopt) : r_(adopt) {}
    ReaderRef(const ReaderRef& o) : r_(o.r_) {
        if (r_) r_->AddRef();
    }
    ReaderRef& operator=(const ReaderRef& o) {
        if (o.r_) o.r_->AddRef();
        if (r_) r_->Release();
        r_ = o.r_;
        return *this;
    }
    ~ReaderRef() {
        if (r_) r_->Release();
    }
    KEventsStreamReader* get() const { return r_; }
    KEventsStreamReader* operator->() const { return r_; }
    explicit operator bool() const { return r_ != nullptr; }

private:
    KEventsStreamReader* r_ = nullptr;
};

// Shifted copies of readers made during one editing operation, each made
// once per source; the copies are released with the map.
class ReaderMap {
public:
    ReaderMap() = default;
    ReaderMap(const ReaderMap&) = delete;
    ReaderMap& operator=(const ReaderMap&) = delete;
    ~ReaderMap();
    // The shifted reader for source (borrowed; the map keeps its reference).
    KEventsStreamReader* Shifted(KEventsStreamReader* source, int64_t offset);

private:
    std::map<std::pair<KEventsStreamReader*, int64_t>, KEventsStreamReader*> map_;
};

class KEventsStreamWriter {
public:
    static KEventsStreamWriter* OpenEventsStreamWrite(const std::string& path);
    static KEventsStreamWriter* OpenMemoryStreamWrite();

    KEventsStreamWriter(const KEventsStreamWriter&) = delete;
    KEventsStreamWriter& operator=(const KEventsStreamWriter&) = delete;

    // A reader over a snapshot of everything written so far (in-memory
    // writers only; null otherwise).
    KEventsStreamReader* MakeMemoryReader();
    void AddRef() { ++refs_; }
    // At the last reference the stream is closed; a file the stream could not
    // complete raises KFileException (the handle is freed first).
    void Release();
    // Frees the handle without raising, for error paths.
    void Abandon();

    void BeginHeader();
    void BeginEvents();
    void DeclareSignal(int id, const std::string& name, int parent, int index, int mode, const int64_t& time);
    void DeclareBus(int id, int count, const std::string& name, int parent, int index, int mode, const int64_t& time);
    void WriteMarker(int id, const int64_t& time, const std::string& kind, const std::string& text);
    void SetProperty(int id, const std::string& key, const std::string& value);
    // Pairs in key order; the stream's answers are ignored.
    void WriteAttributes(int id, const std::map<std::string, std::string>& pairs);
    void RegisterType(int id, const std::string& typeText);
    void AdvanceTime(uint8_t step);
    void SetTime(const int64_t& time);
    void SetDelta(uint32_t delta);
    KTimeStamp GetStamp();
    // size bytes of value (at most 8) at the current stamp; the stream
    // always gets a zero-padded 8-byte copy, never the caller's block.
    void WriteValue(int signal, const uint8_t* bytes, int size);
    void Flush();
    std::string GetFileName();
    bool IsInMemory() const { return memory_ != nullptr; }

private:
    KEventsStreamWriter() = default;
    ~KEventsStreamWriter() = default;
    [[noreturn]] void Fail(const char* what);

    int refs_ = 1;
    eventpipe::IEventsStreamWrite* stream_ = nullptr;
    KMemoryTracetapeWrite* memory_ = nullptr;
};

}  // namespace tpad
