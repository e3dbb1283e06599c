// Stream handles and the in-memory streams.
#include "tracepad/streams.h"

#include <algorithm>
#include <cstring>

namespace tpad {

// ---- in-memory writer -------------------------------------------------------

KMemoryTracetapeWrite::KMemoryTracetapeWrite() : records_(std::make_shared<KMemoryRecords>()) {}

bool KMemoryTracetapeWrite::Release() {
    if (--refs_ == 0) delete this;
    return true;
}

// A new time starts again at delta 0, so SetDelta has to come after SetTime and not before it.
bool KMemoryTracetapeWrite::SetTime(const int64_t& time) {
    time_ = time;
    delta_ = 0;
    return true;
}

bool KMemoryTracetapeWrite::SetDelta(uint32_t delta) {
    delta_ = delta;
    return true;
}

// Appends one record at the current time and delta. A null value is refused, and the size is held
// to the 8 bytes a record has room for.
bool KMemoryTracetapeWrite::WriteValueSized(int id, const void* value, int size) {
    if (!value) return false;
    // While a reader still shares the records from a snapshot, the writer first moves to a copy of
    // its own. Without this the reader's list would change under its cursor.
    if (records_.use_count() > 1) records_ = std::make_shared<KMemoryRecords>(*records_);
    KMemoryRecord r;
    r.time = time_;
    r.delta = delta_;
    r.signal = id;
    r.size = uint8_t(std::clamp(size, 0, 8));
    std::memcpy(r.value, value, r.size);
    if (!records_->empty()) {
        // Only notes that the order was broken, for instance by time 10 delta 0 after time 10
        // delta 2; the sorting waits for Snapshot. The reference to the last record must be used
        // before push_back, which may move the storage.
        const KMemoryRecord& last = records_->back();
        if (r.time < last.time || (r.time == last.time && r.delta < last.delta)) sorted_ = false;
    }
    records_->push_back(r);
    return true;
}

// Hands out the records without copying them; the copy is made by the next write, if a reader
// still holds them.
std::shared_ptr<const KMemoryRecords> KMemoryTracetapeWrite::Snapshot() {
    if (!sorted_) {
        if (records_.use_count() > 1) records_ = std::make_shared<KMemoryRecords>(*records_);
        // The sort must be stable: several values of one signal at the same time and delta have to
        // keep the order in which they were written, so that the last one still wins.
        std::stable_sort(records_->begin(), records_->end(), [](const KMemoryRecord& a, const KMemoryRecord& b) {
            return a.time < b.time || (a.time == b.time && a.delta < b.delta);
        });
        sorted_ = true;
    }
    return records_;
}

// ---- in-memory reader -------------------------------------------------------

KMemoryTracetapeRead::KMemoryTracetapeRead(std::shared_ptr<const KMemoryRecords> records)
    : records_(std::move(records)) {
    // Taking the last record's time as the end depends on the records being sorted, which Snapshot
    // takes care of.
    if (!records_->empty()) endTime_ = records_->back().time;
}

bool KMemoryTracetapeRead::Release() {
    if (--refs_ == 0) delete this;
    return true;
}

// There are no milestones in memory, so the time is ignored and reading restarts at the first
// record. SkipTo then does the real positioning.
bool KMemoryTracetapeRead::SeekMilestone(const int64_t&) {
    seeked_ = true;
    cursor_ = 0;
    return true;
}

// Moves forward to the first record at or after time; going back needs SeekMilestone first. The
// result points at a member that the next call overwrites, so it must be read at once.
const int64_t* KMemoryTracetapeRead::SkipTo(const int64_t& time) {
    if (!seeked_) {
        skipAnswer_ = time;
        return &skipAnswer_;
    }
    const KMemoryRecords& recs = *records_;
    while (cursor_ < recs.size() && recs[cursor_].time < time) ++cursor_;
    // With records at 10 and 30, skipping to 20 answers 30. Past the last record the requested
    // time itself comes back.
    skipAnswer_ = cursor_ < recs.size() ? recs[cursor_].time : time;
    return &skipAnswer_;
}

// Returns the signal of the next record, or -1 at the end or before the first SeekMilestone. The
// record is copied to current_, where GetEventValue finds its bytes.
int KMemoryTracetapeRead::NextEvent() {
    if (!seeked_ || cursor_ >= records_->size()) return -1;
    current_ = (*records_)[cursor_++];
    time_ = current_.time;
    delta_ = current_.delta;
    return current_.signal;
}

// Gives the value of the event last returned by NextEvent, so that call has to come first. The
// buffer needs room for the size it was written with, up to 8 bytes.
bool KMemoryTracetapeRead::GetEventValue(void* buffer) {
    if (!buffer) return false;
    std::memcpy(buffer, current_.value, current_.size);
    return true;
}

// ---- reader handle ----------------------------------------------------------

KEventsStreamReader* KEventsStreamReader::OpenEventsStreamRead(const std::string& path, std::shared_ptr<void> owner) {
    eventpipe::IEventsStreamRead* s = eventpipe::CreateStreamRead(path.c_str());
    if (!s) return nullptr;
    return Wrap(s, false, std::move(owner));
}

// The handle takes over the caller's reference on the stream and releases it in its destructor.
// Pass true for inMemory only with a KMemoryTracetapeRead, because CloneWithOffset casts the
// stream on the strength of that flag.
KEventsStreamReader* KEventsStreamReader::Wrap(eventpipe::IEventsStreamRead* stream, bool inMemory,
                                               std::shared_ptr<void> owner) {
    auto* r = new KEventsStreamReader;
    r->stream_ = stream;
    r->inMemory_ = inMemory;
    r->owner_ = std::move(owner);
    return r;
}

KEventsStreamReader::~KEventsStreamReader() {
    if (stream_) stream_->Release();
}

void KEventsStreamReader::Release() {
    if (--refs_ == 0) delete this;
}

// Does not return. The file name is fetched before the stream is released, since the stream
// supplies it. Afterwards the handle still exists but has no stream: its plain queries give empty
// answers and Seek and Refresh throw again.
void KEventsStreamReader::Fail(const char* what) {
    std::string name = stream_ ? stream_->GetFileName() : "";
    if (stream_) stream_->Release();
    stream_ = nullptr;
    throw KFileException(name.empty() ? std::string(what) : name + ": " + what);
}

// Opens a second, independent reader on the same data with its own position, which the caller owns
// and has to Seek before reading. Null means that the stream is gone or could not be opened again.
KEventsStreamReader* KEventsStreamReader::CloneWithOffset(const int64_t& delta) {
    if (!stream_) return nullptr;
    KEventsStreamReader* r;
    if (inMemory_) {
        auto* mem = static_cast<KMemoryTracetapeRead*>(stream_);
        // Both readers share one list of records; only the cursor is separate.
        r = Wrap(new KMemoryTracetapeRead(mem->Records()), true);
    } else {
        r = OpenEventsStreamRead(stream_->GetFileName());
        if (!r) return nullptr;
    }
    // Offsets add up, so cloning a reader shifted by -5 with a delta of 20 gives one shifted by 15
    // from the stream's own times.
    r->offset_ = offset_ + delta;
    return r;
}

// Times handed out are stream times plus the offset, and times passed in have the offset taken off
// before they reach the stream.
int64_t KEventsStreamReader::GetTime() const { return stream_ ? *stream_->GetTime() + offset_ : offset_; }
int KEventsStreamReader::GetDelta() const { return stream_ ? stream_->GetDelta() : 0; }
int64_t KEventsStreamReader::GetEndTime() const { return stream_ ? *stream_->GetEndTime() + offset_ : offset_; }

void KEventsStreamReader::Seek(const int64_t& time) {
    if (!stream_) Fail("stream not usable");
    int64_t t = time - offset_;
    // A shifted reader can be asked for a time before its stream begins: with an offset of 20,
    // Seek(5) would mean -15, so it starts at 0 instead.
    if (t < 0) t = 0;
    if (!stream_->SeekMilestone(t)) Fail("cannot seek in the stream");
}

int64_t KEventsStreamReader::ReadUntil(const int64_t& time) {
    if (!stream_) return 0;
    return *stream_->SkipTo(time - offset_);
}

void KEventsStreamReader::Refresh() {
    if (!stream_) Fail("stream not usable");
    if (!stream_->Refresh()) Fail("cannot read on in the stream");
}

int KEventsStreamReader::NextEvent() { return stream_ ? stream_->NextEvent() : -1; }

void KEventsStreamReader::GetEventValue(uint8_t* bytes) {
    if (stream_) stream_->GetEventValue(bytes);
}

bool KEventsStreamReader::GetSignalValue(int handle, uint8_t* bytes) {
    return stream_ && stream_->GetMilestoneValue(handle, bytes);
}

int KEventsStreamReader::GetSignalsCount() { return stream_ ? stream_->GetSignalsCount() : 0; }
int KEventsStreamReader::GetSignal(int index) { return stream_ ? stream_->GetSignal(index) : -1; }
int KEventsStreamReader::GetChildSignal(int handle, int index) {
    return stream_ ? stream_->GetChildSignal(handle, index) : -1;
}

bool KEventsStreamReader::GetSignalInfo(int handle, char& kind, int& number, std::string& name, int& mode,
                                        int64_t& declaredTime) {
    if (!stream_) return false;
    bool bus = false;
    int count = 0, m = 0;
    int64_t t = 0;
    // The locals keep kind, number, mode and declaredTime of the caller unchanged when the stream
    // does not know the handle.
    if (!stream_->GetSignalInfo(handle, &bus, &count, name, &m, &t)) return false;
    kind = bus ? 'B' : 'S';
    number = count;
    mode = m;
    declaredTime = t;
    return true;
}

std::string KEventsStreamReader::GetSignalAttribute(int handle, const std::string& key) {
    if (!stream_) return {};
    const char* v = stream_->GetSignalAttribute(handle, key.c_str());
    // A missing attribute and an empty one look the same to the caller; ReadDeclaration takes both
    // as not set.
    return v ? v : "";
}

std::string KEventsStreamReader::GetSignalTypeString(int handle) {
    if (!stream_) return {};
    const char* v = stream_->GetSignalTypeString(handle);
    return v ? v : "";
}

int KEventsStreamReader::GetMarkerCount(int handle) { return stream_ ? stream_->GetTimedAttributesCount(handle) : 0; }

bool KEventsStreamReader::GetMarker(int handle, int index, int64_t& time, std::string& kind, std::string& value) {
    if (!stream_) return false;
    const char* k = nullptr;
    const char* v = nullptr;
    int64_t t = 0;
    if (!stream_->GetTimedAttribute(handle, index, &t, &k, &v)) return false;
    // Markers move with the events of a shifted reader, so their time gets the offset too.
    time = t + offset_;
    kind = k ? k : "";
    value = v ? v : "";
    return true;
}

std::string KEventsStreamReader::GetFileName() { return stream_ ? stream_->GetFileName() : ""; }

// In-memory streams have no milestones and answer -1, as does a stream that finds none. The test
// for a negative result must come before the offset is added, or the -1 would turn into a time.
int64_t KEventsStreamReader::GetActualMilestone(const int64_t& time) {
    if (!stream_ || inMemory_) return -1;
    int64_t m = eventpipe::GetActualMilestone(stream_, time - offset_);
    return m < 0 ? -1 : m + offset_;
}

int64_t KEventsStreamReader::GetNextMilestone(const int64_t& time) {
    if (!stream_ || inMemory_) return -1;
    int64_t m = eventpipe::GetNextMilestone(stream_, time - offset_);
    return m < 0 ? -1 : m + offset_;
}

// Takes a time in shifted terms and reads the value at it through the library, which works for
// file streams only.
bool KEventsStreamReader::GetMilestoneValue(const int64_t& time, int handle, uint8_t* bytes) {
    if (!stream_ || inMemory_) return false;
    return eventpipe::GetSignalValue(stream_, time - offset_, handle, bytes);
}

int KEventsStreamReader::GetMilestoneEvents(const int64_t& time, int handle, int64_t& first, int64_t& last,
                                            int64_t& largestGap) {
    if (!stream_ || inMemory_) return -1;
    int n = eventpipe::GetSignalEvents(stream_, time - offset_, handle, &first, &last, &largestGap);
    if (offset_ == 0) return n;
    if (n <= 0) return 0;
    // Only a positive count brings usable times, and only first and last are shifted; largestGap
    // stays as the library returned it.
    first += offset_;
    last += offset_;
    return n;
}

int KEventsStreamReader::GetParent(int handle) {
    if (!stream_ || inMemory_) return -1;
    return eventpipe::GetParent(stream_, handle);
}

bool KEventsStreamReader::SetBus(int busHandle, int parentHandle, int index, int count) {
    if (!stream_ || inMemory_) return false;
    return eventpipe::SetBus(stream_, busHandle, parentHandle, index, count);
}

bool KEventsStreamReader::SetScalar(int handle, int parentHandle, int index) {
    if (!stream_ || inMemory_) return false;
    return eventpipe::SetScalar(stream_, handle, parentHandle, index);
}

// ---- reader map -------------------------------------------------------------

ReaderMap::~ReaderMap() {
    // Gives back the map's own references. Readers that segments took a reference on live on after
    // the map is gone.
    for (auto& e : map_) e.second->Release();
}

// Makes one clone for each pair of source and offset and returns the same reader on later calls,
// so shifting many segments does not open the file many times. The map owns the reference; a
// caller that keeps the reader must call AddRef.
KEventsStreamReader* ReaderMap::Shifted(KEventsStreamReader* source, int64_t offset) {
    auto key = std::make_pair(source, offset);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    KEventsStreamReader* r = source->CloneWithOffset(offset);
    // A failed clone is not remembered, so the next call for the same pair tries again.
    if (!r) return nullptr;
    map_.emplace(key, r);
    return r;
}

// ---- writer handle ----------------------------------------------------------

KEventsStreamWriter* KEventsStreamWriter::OpenEventsStreamWrite(const std::string& path) {
    eventpipe::IEventsStreamWrite* s = eventpipe::CreateStreamWrite(path.c_str());
    if (!s) return nullptr;
    auto* w = new KEventsStreamWriter;
    w->stream_ = s;
    return w;
}

// Both pointers name the same object, which has a single reference. It is released through stream_
// alone, while memory_ serves for the calls that need the in-memory class.
KEventsStreamWriter* KEventsStreamWriter::OpenMemoryStreamWrite() {
    auto* w = new KEventsStreamWriter;
    w->memory_ = new KMemoryTracetapeWrite;
    w->stream_ = w->memory_;
    return w;
}

// The reader sees the records written up to now and none of the later ones. A writer on a file has
// no such reader and returns null.
KEventsStreamReader* KEventsStreamWriter::MakeMemoryReader() {
    if (!memory_) return nullptr;
    return KEventsStreamReader::Wrap(new KMemoryTracetapeRead(memory_->Snapshot()), true);
}

void KEventsStreamWriter::Fail(const char* what) {
    std::string name = stream_ ? stream_->GetFileName() : "";
    if (stream_) stream_->Release();
    stream_ = nullptr;
    // Must be cleared together with stream_, as both point at the object just released.
    memory_ = nullptr;
    throw KFileException(name.empty() ? std::string(what) : name + ": " + what);
}

// The last release completes the stream and throws if that fails. The handle is deleted by then,
// so a caller that catches the exception must not release it again.
void KEventsStreamWriter::Release() {
    if (--refs_ > 0) return;
    // Stream and name are saved in locals because the members are gone after delete this.
    eventpipe::IEventsStreamWrite* s = stream_;
    std::string name = s ? s->GetFileName() : "";
    delete this;
    if (s && !s->Release()) throw KFileException(name + ": the stream could not be completed");
}

// Deletes the handle whatever its reference count and ignores whether the stream could be
// completed, so it does not throw. No other holder may use the handle afterwards.
void KEventsStreamWriter::Abandon() {
    if (stream_) stream_->Release();
    delete this;
}

// Checks the stream before the expression is evaluated, since the expression usually goes through
// it. Fail throws, so the second test is not reached without a stream. The do-while makes the
// macro a single statement.
#define TPAD_CALL(expr, what)                    \
    do {                                         \
        if (!stream_) Fail("stream not usable"); \
        if (!(expr)) Fail(what);                 \
    } while (0)

void KEventsStreamWriter::BeginHeader() { TPAD_CALL(stream_->BeginHeader(), "cannot begin the header"); }
void KEventsStreamWriter::BeginEvents() { TPAD_CALL(stream_->BeginEvents(), "cannot begin the events"); }

void KEventsStreamWriter::DeclareSignal(int id, const std::string& name, int parent, int index, int mode,
                                        const int64_t& time) {
    TPAD_CALL(stream_->DeclareSignal(id, name.c_str(), parent, index, mode, time), "cannot declare a signal");
}

void KEventsStreamWriter::DeclareBus(int id, int count, const std::string& name, int parent, int index, int mode,
                                     const int64_t& time) {
    TPAD_CALL(stream_->DeclareBus(id, count, name.c_str(), parent, index, mode, time), "cannot declare a bus");
}

void KEventsStreamWriter::WriteMarker(int id, const int64_t& time, const std::string& kind, const std::string& text) {
    TPAD_CALL(stream_->AddTimedAttribute(id, time, kind.c_str(), text.c_str()), "cannot write a marker");
}

void KEventsStreamWriter::SetProperty(int id, const std::string& key, const std::string& value) {
    TPAD_CALL(stream_->SetSignalAttribute(id, key.c_str(), value.c_str()), "cannot write an attribute");
}

void KEventsStreamWriter::WriteAttributes(int id, const std::map<std::string, std::string>& pairs) {
    if (!stream_) Fail("stream not usable");
    for (const auto& [k, v] : pairs) stream_->SetSignalAttribute(id, k.c_str(), v.c_str());
}

void KEventsStreamWriter::RegisterType(int id, const std::string& typeText) {
    TPAD_CALL(stream_->RegisterSignalType(id, typeText.c_str()), "cannot register a type");
}

// One step covers at most 255 time units; longer jumps need SetTime.
void KEventsStreamWriter::AdvanceTime(uint8_t step) {
    int64_t s = step;
    TPAD_CALL(stream_->AdvanceTime(s), "cannot advance the time");
}

void KEventsStreamWriter::SetTime(const int64_t& time) { TPAD_CALL(stream_->SetTime(time), "cannot set the time"); }
void KEventsStreamWriter::SetDelta(uint32_t delta) { TPAD_CALL(stream_->SetDelta(delta), "cannot set the delta"); }

KTimeStamp KEventsStreamWriter::GetStamp() {
    if (!stream_) Fail("stream not usable");
    return KTimeStamp{*stream_->GetTime(), stream_->GetDelta()};
}

void KEventsStreamWriter::WriteValue(int signal, const uint8_t* bytes, int size) {
    // The stream interface takes no size, so it gets a full 8 bytes padded with zeros, and a
    // 1-byte value is not read past its end. Null bytes write zeros, and anything beyond 8 bytes
    // is cut off.
    uint8_t scratch[8] = {};
    if (bytes && size > 0) std::memcpy(scratch, bytes, size_t(std::min(size, 8)));
    if (memory_) {
        // The in-memory stream also records the true size, so its reader copies back just that
        // many bytes.
        TPAD_CALL(memory_->WriteValueSized(signal, scratch, std::clamp(size, 0, 8)), "cannot write a value");
    } else {
        TPAD_CALL(stream_->WriteValue(signal, scratch), "cannot write a value");
    }
}

void KEventsStreamWriter::Flush() { TPAD_CALL(stream_->Flush(), "cannot flush the stream"); }
std::string KEventsStreamWriter::GetFileName() { return stream_ ? stream_->GetFileName() : ""; }

#undef TPAD_CALL

}  // namespace tpad
