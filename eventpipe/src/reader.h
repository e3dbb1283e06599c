// The text event-stream reader (internal: the free milestone functions reach
// its extra operations).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "tracecore/typeinfo.h"

namespace eventpipe::detail {

// Buffered positional reading of a file that may grow while it is read.
class Source {
public:
    ~Source();
    bool Open(const char* path);
    // Answers the byte as 0 to 255, so -1 can only mean that Fill got nothing. Only '\n' moves the
    // line count: a "\r\n" ending counts once.
    int Get() {
        if (pos_ == len_ && !Fill()) return -1;
        unsigned char c = buf_[pos_++];
        if (c == '\n') ++line_;
        return c;
    }
    // Leaves the position and the line alone: a '\n' seen here is counted when Get takes it.
    int Peek() {
        if (pos_ == len_ && !Fill()) return -1;
        return buf_[pos_];
    }
    // The file offset of the next byte Get would answer: with start_ 65536 and pos_ 10 it is
    // 65546.
    int64_t Tell() const { return start_ + int64_t(pos_); }
    int64_t Line() const { return line_; }
    // The line comes from the caller, since an offset alone does not tell it: pass a Tell and a
    // Line taken at the same point.
    bool Seek(int64_t offset, int64_t line);
    // Forgets buffered bytes, so that bytes the writer changed are read anew.
    void Drop();

private:
    bool Fill();
    int fd_ = -1;
    std::vector<unsigned char> buf_ = std::vector<unsigned char>(1 << 16);
    int64_t start_ = 0;
    // Bytes pos_ up to len_ of the buffer are unread. Both start at 0, so the first Get or Peek
    // calls Fill.
    size_t pos_ = 0, len_ = 0;
    int64_t line_ = 1;
};

// A stream may go on past an end marker: the writer's EndHere adds a new $ENDWAVE and then
// overwrites the first byte of the one before with ';'. An end met earlier can therefore turn into
// an ordinary line later.
class KEventsStreamRead final : public IEventsStreamRead {
public:
    explicit KEventsStreamRead(const char* path);

    // Opens, checks and indexes the stream; false with LastStreamError set.
    bool Load();

    uint32_t AddRef() override { return ++refs_; }
    bool Release() override;
    int GetSignalsCount() override { return int(top_.size()); }
    int GetChildSignal(int id, int index) override;
    int GetSignal(int index) override;
    bool GetSignalInfo(int id, bool* bus, int* count, std::string& name, int* mode, int64_t* maxTime) override;
    const char* GetSignalAttribute(int id, const char* key) override;
    const char* GetSignalTypeString(int id) override;
    int GetTimedAttributesCount(int id) override;
    bool GetTimedAttribute(int id, int n, int64_t* time, const char** key, const char** value) override;
    void Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    bool SeekMilestone(const int64_t& time) override;
    bool GetMilestoneValue(int id, void* buffer) override;
    const int64_t* SkipTo(const int64_t& time) override;
    // Points at the member itself, so the caller sees it change as the reader moves on; copy the
    // time to keep it.
    const int64_t* GetTime() override { return &time_; }
    // The cast loses nothing for deltas up to 2^31-1, the largest the writer's SetDelta accepts.
    int GetDelta() override { return int(delta_); }
    int NextEvent() override;
    bool GetEventValue(void* buffer) override;
    const char* GetFileName() override { return path_.c_str(); }
    const int64_t* GetEndTime() override { return &endTime_; }
    bool Refresh() override;

    virtual int GetParent(int id);
    virtual int64_t GetActualMilestone(const int64_t& time);
    virtual int64_t GetNextMilestone(const int64_t& time);
    virtual bool GetSignalValue(const int64_t& time, int id, unsigned char* buffer);
    virtual int GetSignalEvents(const int64_t& time, int id, int64_t* first, int64_t* last, int64_t* largestGap);
    virtual bool SetBus(int id, int parent, int index, int count);
    virtual bool SetScalar(int id, int parent, int index);

    // Number of milestones (for tests and tools).
    size_t MilestoneCount() const { return milestones_.size(); }

protected:
    // Protected, so code outside can neither delete a reader nor put one on the stack; its life is
    // governed by the reference count.
    ~KEventsStreamRead() override;

private:
    struct Decl {
        bool bus = false;
        int count = 0;
        std::string name;
        int mode = 0;
        int64_t maxTime = 0;
        std::vector<int> elements;
        int parent = -1;
    };
    struct Timed {
        int64_t time;
        std::string key, value;
    };
    struct Stats {
        int64_t first = 0, last = 0, gap = 0;
        uint32_t lastDelta = 0, count = 0;
    };
    struct IdStats {
        int id;
        Stats stats;
    };
    struct Layout {
        std::unordered_map<int, std::pair<uint32_t, uint32_t>> at;  // id -> offset, size
    };
    struct Milestone {
        int64_t pos = 0, line = 0;
        // Const and shared: milestones can point at one layout while each keeps its own data, so a
        // layout held here must not be changed through another pointer.
        std::shared_ptr<const Layout> layout;
        std::vector<uint8_t> data;
        std::vector<IdStats> events;  // sorted by id
    };
    enum class Rec { Value, Time, Delta, Other, End, Bad };

    bool ReadHeader();
    bool CheckBuses();
    bool Index();
    Rec ReadRecord(bool full);
    bool ReadEventInt(int32_t& v);
    bool RestBlank();
    void SkipLine();
    bool ReadNameToken(std::string& out);
    bool ReadValue(int typeIndex, unsigned char* out);
    int ValueSize(int typeIndex) const;
    void CountEvent(int id);
    const Milestone* FindExact(int64_t time);
    bool Bad(const std::string& what);

    // Starts at 1: whoever creates the reader already holds a reference and owes one Release.
    uint32_t refs_ = 1;
    std::string path_;
    Source src_;
    std::string error_;

    std::unordered_map<int, Decl> decls_;
    std::vector<int> top_;
    // Keyed by id and then key, so a pair has one value and the attributes of an id lie side by
    // side.
    std::map<std::pair<int, std::string>, std::string> attrs_;
    std::map<int, std::vector<Timed>> timed_;
    // Held by pointer so that a type's address stays the same when the vector grows.
    std::vector<std::unique_ptr<tracecore::KTypeInfo>> types_;
    int stdLogicIndex_ = -1;
    std::unordered_map<int, int> bindings_;

    int64_t time_ = 0;
    uint32_t delta_ = 0;
    int curId_ = -1;
    bool pending_ = false;

    int64_t endTime_ = 0;
    uint32_t endDelta_ = 0;
    // -1 stands for no position, as 0 is a valid file offset.
    int64_t endPos_ = -1, endLine_ = 0;
    int64_t markerPos_ = 0, markerLine_ = 0;
    int64_t recordLine_ = 0;  // line of the record being read

    // Ordered by time, which lets a search find the nearest milestone before or after a time.
    // Inserting into a std::map moves no element, so current_ and cacheRecord_ survive it; erasing
    // or clearing must reset them first.
    std::map<int64_t, Milestone> milestones_;
    const Milestone* current_ = nullptr;
    // The accumulating record.
    std::shared_ptr<Layout> accLayout_;
    bool accLayoutShared_ = false;
    std::vector<uint8_t> accData_;
    std::unordered_map<int, uint32_t> statSlot_;
    std::vector<Stats> accStats_;
    std::vector<uint32_t> touched_;
    std::vector<int> slotIds_;
    // GetSignalValue / GetSignalEvents cache.
    int64_t cacheTime_ = -1;
    const Milestone* cacheRecord_ = nullptr;
};

// streamerror.h declares this too. Change both together, or a differing parameter list becomes a
// separate overload.
void SetError(std::string message);

}  // namespace eventpipe::detail
