// Text event streams: the writer and the reader of the line-oriented files in
// which simulation results and waveform documents are kept.
//
// File layout (every line ends with CR LF):
//   $WAVE
//   $SIGNAL id name parent index mode maxtime      scalar declarations
//   $BUS id count name parent index mode maxtime   composite declarations
//   id key=value                                   attributes
//   $EVENTS
//   T increment | D delta | I index type | S id index | P id key=value
//   id value                                       value records
//   ;comment
//   $ENDWAVE
//
// Objects are reference counted: a factory hands out one reference, and the
// holder gives it back with Release (never delete).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace eventpipe {

// Declaration modes.
enum SignalMode : int {
    kModeNone = 0,
    kModeIn = 1,
    kModeOut = 2,
    kModeInout = 3,
    kModeBuffer = 4,
    kModeLinkage = 5,
    kModeSignal = 6,
    kModeVariable = 7,
};

// The standard-logic type, whose values are a 32-bit word holding the code
// 0..8 of "UX01ZWLH-".
inline constexpr const char* kStdLogicType = "e#9#std_logicc9 UX01ZWLH-";

// A value record of a one-word value (a standard-logic code, an
// enumeration's position, an integer), for WriteValues.
struct ValueRecord {
    int32_t id;
    uint32_t value;
};

// A writer of a text event stream.  Operations answer false when refused; a
// writer that fails closes its file and refuses every later write.
class IEventsStreamWrite {
public:
    virtual uint32_t AddRef() = 0;
    // Drops a reference; at the last one the stream is ended and closed.
    // True while references remain; at the last one, whether the file was
    // completed (ended, flushed and closed).
    virtual bool Release() = 0;
    virtual bool BeginHeader() = 0;
    virtual bool BeginEvents() = 0;
    virtual bool DeclareSignal(int id, const char* name, int parent, int index, int mode, const int64_t& maxTime) = 0;
    virtual bool DeclareBus(int id, int count, const char* name, int parent, int index, int mode,
                            const int64_t& maxTime) = 0;
    // A timed attribute (marker); written into the events at its time.
    virtual bool AddTimedAttribute(int id, const int64_t& time, const char* key, const char* value) = 0;
    virtual bool SetSignalAttribute(int id, const char* key, const char* value) = 0;
    virtual bool RegisterSignalType(int id, const char* typeInfo) = 0;
    virtual bool AdvanceTime(const int64_t& amount) = 0;
    virtual bool SetTime(const int64_t& time) = 0;
    virtual const int64_t* GetTime() = 0;
    virtual bool SetDelta(uint32_t delta) = 0;
    virtual uint32_t GetDelta() = 0;
    // value: a 32-bit code for the standard-logic type, else the bytes of
    // the bound type's value (KTypeInfo layout).
    virtual bool WriteValue(int id, const void* value) = 0;
    // The records in order, each as WriteValue writes it (one refused does
    // not stop the others): a simulator hands over the changes of a delta
    // at once.  True when every one was written.
    virtual bool WriteValues(const ValueRecord* records, size_t count) {
        bool ok = true;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t word = records[i].value;
            ok = WriteValue(records[i].id, &word) && ok;
        }
        return ok;
    }
    virtual bool End() = 0;
    virtual bool Reopen() = 0;
    virtual bool Flush() = 0;
    virtual const char* GetFileName() = 0;

protected:
    virtual ~IEventsStreamWrite() = default;
};

// A reader of a text event stream.
class IEventsStreamRead {
public:
    virtual uint32_t AddRef() = 0;
    virtual bool Release() = 0;
    virtual int GetSignalsCount() = 0;
    virtual int GetChildSignal(int id, int index) = 0;
    virtual int GetSignal(int index) = 0;
    // Copies the declaration of id; false (outputs untouched) when id is not declared.
    virtual bool GetSignalInfo(int id, bool* bus, int* count, std::string& name, int* mode, int64_t* maxTime) = 0;
    virtual const char* GetSignalAttribute(int id, const char* key) = 0;
    virtual const char* GetSignalTypeString(int id) = 0;
    virtual int GetTimedAttributesCount(int id) = 0;
    virtual bool GetTimedAttribute(int id, int n, int64_t* time, const char** key, const char** value) = 0;
    virtual void Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual bool SeekMilestone(const int64_t& time) = 0;
    virtual bool GetMilestoneValue(int id, void* buffer) = 0;
    virtual const int64_t* SkipTo(const int64_t& time) = 0;
    virtual const int64_t* GetTime() = 0;
    virtual int GetDelta() = 0;
    // The id of the next value record, -1 at the end marker or a bad record.
    virtual int NextEvent() = 0;
    // Reads the value of the current record: 4 bytes for the standard-logic
    // type, else the bound type's scalar size.
    virtual bool GetEventValue(void* buffer) = 0;
    virtual const char* GetFileName() = 0;
    virtual const int64_t* GetEndTime() = 0;
    // Indexes what the writer appended since the last end marker.
    virtual bool Refresh() = 0;

protected:
    virtual ~IEventsStreamRead() = default;
};

// The answers of a stream without declarations, attributes, milestones or
// events, for readers of other sources (memory, tests) to override where
// they have something; reference counting and the times stay theirs.
class EmptyEventsStreamRead : public IEventsStreamRead {
public:
    int GetSignalsCount() override { return 0; }
    int GetChildSignal(int, int) override { return -1; }
    int GetSignal(int) override { return -1; }
    bool GetSignalInfo(int, bool*, int*, std::string&, int*, int64_t*) override { return false; }
    const char* GetSignalAttribute(int, const char*) override { return ""; }
    const char* GetSignalTypeString(int) override { return ""; }
    int GetTimedAttributesCount(int) override { return 0; }
    bool GetTimedAttribute(int, int, int64_t*, const char**, const char**) override { return false; }
    void Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    bool SeekMilestone(const int64_t&) override { return false; }
    bool GetMilestoneValue(int, void*) override { return false; }
    int GetDelta() override { return 0; }
    int NextEvent() override { return -1; }
    bool GetEventValue(void*) override { return false; }
    const char* GetFileName() override { return ""; }
    bool Refresh() override { return false; }

protected:
    ~EmptyEventsStreamRead() override = default;
};

// Creates (truncates) a stream file; null when it cannot be opened.
[[nodiscard]] IEventsStreamWrite* CreateStreamWrite(const char* path);
// Writes a stream through a copy of `fd` (the caller keeps its own), from
// the descriptor's offset; `name` is the file's name in messages.  On a
// descriptor that cannot be rewritten in place (a pipe, FIFO, terminal, or
// a file open for appending) End writes no end marker: the stream's one
// marker is written when it is closed, so that every record is read.
[[nodiscard]] IEventsStreamWrite* CreateStreamWrite(int fd, const char* name);
// Whether a writer made by CreateStreamWrite has failed (it then refuses
// every call and its file is incomplete), with the reason: the system's
// text for a failed write, or "a call came out of order".  False for any
// other implementation of the interface.
bool WriteFailed(IEventsStreamWrite* writer, std::string* reason = nullptr);
// Tells a writer made by CreateStreamWrite that `count` signals are about to
// be registered (a netlist's every scalar, numbered from 0): its tables take
// their room once, not growing with each signal.  The stream's bytes are the
// same.  False for any other implementation of the interface, which is told
// nothing.
bool ExpectSignals(IEventsStreamWrite* writer, size_t count);
// Tells a writer made by CreateStreamWrite, in its header, that about
// `count` signals are to be declared: where so many declarations fill the
// rest of the block being written, its pages are taken at once, not one
// fault a page.  The stream's bytes are the same.  False for any other
// implementation of the interface, which is told nothing.
bool ExpectDeclarations(IEventsStreamWrite* writer, size_t count);
// End then Reopen, for the end markers a writer puts into a stream while it
// grows: a writer made by CreateStreamWrite hands the marker's writing, its
// commit and the striking out of the previous marker to its thread once the
// stream outgrew its first block, and answers at once (a failure of those
// shows at a later call, as a failed write does); the file's bytes are the
// same.  Any other writer gets End and Reopen.
bool EndAndContinue(IEventsStreamWrite* writer);
// How the writers of CreateStreamWrite format a batch (WriteValues) of a
// netlist's kind, std_logic codes of ids that all have their short record:
// a record at a time from the ids' digits kept in a table; eight records a
// step with AVX-512, the ids' digits made from the ids and the records
// packed by a byte compress; or four a step with AVX2, the digits made the
// same way and each record moved to its first digit by a byte shuffle: the
// same bytes every way.  An unavailable way is refused (false).  The default
// is the fastest available (ValueFormatNow): AVX-512, then AVX2 (but not on
// the first Zen processors, which run it as two halves and slower than the
// plain way), then the plain way; the way is read at each batch.
enum class ValueFormat : uint8_t { Plain, Avx512, Avx2 };
bool ValueFormatAvailable(ValueFormat way);
ValueFormat ValueFormatNow();
bool SetValueFormat(ValueFormat way);
// Whether the writers of CreateStreamWrite format a netlist's batches (as
// above) on a thread of their own once the stream has outgrown its first
// block, while the caller goes on: the same bytes either way.  The default
// (FormatThreadNow) is yes where the process may run on three processors or
// more.  SetFormatThread answers the setting before; writers read it at
// each batch.
bool FormatThreadNow();
bool SetFormatThread(bool on);
// How many batches (or parts of large ones) formatting threads have written
// in this process.
uint64_t BatchesFormattedOnThreads();
// Opens, checks and indexes a stream; null when it cannot be read or is bad.
[[nodiscard]] IEventsStreamRead* CreateStreamRead(const char* path);
// The reason the last CreateStreamRead or CreateStreamWrite on this thread
// failed ("file:line: what"), or the last writer's release that could not
// complete its file ("file: what"); empty after a successful open.
const std::string& LastStreamError();

// Milestone queries.  They answer only for readers made by CreateStreamRead;
// any other implementation of the interface gets the "none" answer.
int GetParent(IEventsStreamRead* reader, int id);
int64_t GetActualMilestone(IEventsStreamRead* reader, const int64_t& time);
int64_t GetNextMilestone(IEventsStreamRead* reader, const int64_t& time);
bool GetSignalValue(IEventsStreamRead* reader, const int64_t& time, int id, unsigned char* buffer);
int GetSignalEvents(IEventsStreamRead* reader, const int64_t& time, int id, int64_t* first, int64_t* last,
                    int64_t* largestGap);
bool SetBus(IEventsStreamRead* reader, int id, int parent, int index, int count);
bool SetScalar(IEventsStreamRead* reader, int id, int parent, int index);

// Forms with the time passed by address (a null address answers "none").
template <typename P>
concept TimeAddress = std::is_same_v<P, const int64_t*> || std::is_same_v<P, int64_t*>;

template <TimeAddress P>
int64_t GetActualMilestone(IEventsStreamRead* reader, P time) {
    return time ? GetActualMilestone(reader, *time) : -1;
}
template <TimeAddress P>
int64_t GetNextMilestone(IEventsStreamRead* reader, P time) {
    return time ? GetNextMilestone(reader, *time) : -1;
}
template <TimeAddress P>
bool GetSignalValue(IEventsStreamRead* reader, P time, int id, unsigned char* buffer) {
    return time && GetSignalValue(reader, *time, id, buffer);
}
template <TimeAddress P>
int GetSignalEvents(IEventsStreamRead* reader, P time, int id, int64_t* first, int64_t* last, int64_t* largestGap) {
    return time ? GetSignalEvents(reader, *time, id, first, last, largestGap) : -1;
}

// Number of value records between two milestones of a reader (a milestone
// is made at the first time record after more than this many).
inline constexpr int kMilestoneRecords = 1000;

}  // namespace eventpipe
