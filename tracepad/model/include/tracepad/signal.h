// Signal records and their waveform segments.
//
// A signal's waveform is an ordered set of segments, each saying that between
// two stamps the signal's events come from one event stream (under one
// handle).  Editing a waveform inserts, cuts and moves segments; the events
// stay in their streams.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracepad/streams.h"
#include "tracepad/times.h"

namespace tpad {

// Models a traced signal as a counted record whose waveform is a vector of segments held by value.
// A segment keeps a counted reference to the reader of its source stream, so copying a waveform
// shares the recorded events instead of duplicating them. Edits that move segments in time go
// through a ReaderMap, which supplies the shifted readers. Records store a type id and leave its
// meaning to the KTypesManager passed into the calls that need it. A further class presents
// several records as one set of attributes.
class KTypesManager;
class KValueBuffer;

using KPathTable = std::unordered_map<int, std::string>;

class KWaveSegment {
public:
    KWaveSegment() = default;
    // Takes its own reference to source.
    KWaveSegment(KTimeStamp start, KTimeStamp end, KEventsStreamReader* source, int handle, bool live,
                 const uint8_t* entry = nullptr, int entryLength = 0);
    KWaveSegment(const KWaveSegment& other);
    KWaveSegment& operator=(const KWaveSegment& other);
    // Being noexcept lets std::vector move segments when it grows; otherwise it would copy them,
    // touching the reader's count and duplicating the entry bytes.
    KWaveSegment(KWaveSegment&& other) noexcept;
    KWaveSegment& operator=(KWaveSegment&& other) noexcept;
    ~KWaveSegment();

    KTimeStamp start, end;
    int32_t handle = -1;
    uint8_t live = 0;

    // Borrowed: no reference is added, so a caller that keeps the reader beyond the life of this
    // segment must call AddRef itself.
    KEventsStreamReader* Source() const { return source_; }
    const std::vector<uint8_t>& EntryValue() const { return entry_; }
    void SetEntryValue(const uint8_t* bytes, int length);
    void ClearEntryValue() { entry_.clear(); }

    KWaveSegment HeadUntil(const KTimeStamp& stamp) const;
    KWaveSegment TailFrom(const KTimeStamp& stamp) const;
    // Times moved by offset; the source reports times moved the same way
    // (through readers when given, else a reader made for this copy).
    KWaveSegment ShiftedCopy(int64_t offset, ReaderMap* readers) const;

private:
    KEventsStreamReader* source_ = nullptr;
    std::vector<uint8_t> entry_;
};

using KSegments = std::vector<KWaveSegment>;

class KSignalRecord {
public:
    static constexpr uint32_t kDefaultColor = 0xFF000000u;
    static constexpr uint32_t kFlagVirtualBus = 1;
    static constexpr uint32_t kFlagCopy = 2;
    // kBold and kInverted have the same numeric values as kFlagVirtualBus and kFlagCopy, so they
    // must not be tested against flags.
    static constexpr uint32_t kBold = 1;
    static constexpr uint32_t kInverted = 2;

    // The constructors and the destructor are private, so records live on the heap and end through
    // Release. The count starts at 1, which is the caller's reference.
    static KSignalRecord* Create();
    KSignalRecord* Clone() const;
    void AddRef() { ++refCount_; }
    void Release();

    KSegments segments;
    int32_t id = 0;
    int32_t parentId = 0;
    int32_t row = -1;
    std::string name;
    std::string suffix;
    int16_t nameOffset = 0;
    int32_t pathIndex = 0;
    int32_t mode = 0;
    uint32_t color = kDefaultColor;
    int16_t height = 22;
    int16_t itemRowsHeight = 0;
    uint32_t flags = 0;
    int32_t copiedFromId = 0;
    // 0x3F << 2 is 0xFC: six one bits from bit 2 up, which read as a signed six-bit number give
    // -1. Bits 0 and 1, the values of kBold and kInverted, stay clear.
    uint32_t display = 0x3F << 2;  // radix -1: none set
    int32_t shape = 0;
    // A minimum above the maximum marks the range as unset, so the defaults 0 and -1 make
    // AnalogRangeSet return false. Equal bounds such as 5 and 5 count as set.
    double analogMin = 0.0, analogMax = -1.0;
    int32_t typeId = 0;
    int32_t valueSize = 4;
    // Something else must keep the elements alive; an element freed elsewhere leaves a dangling
    // pointer here until it is taken out.
    std::vector<KSignalRecord*> elements;  // not counted
    std::string stimulator;
    int32_t valueTextLength = 20;
    int32_t simHandle = -1;
    int32_t pendingTypeId = 0;

    bool IsVirtualBus() const { return (flags & kFlagVirtualBus) != 0; }
    bool IsCopy() const { return (flags & kFlagCopy) != 0; }
    bool HasElements() const { return !elements.empty(); }
    int StoredRadix() const;
    void SetStoredRadix(int radix);
    bool AnalogRangeSet() const { return !(analogMin > analogMax); }

    void InsertSegment(const KWaveSegment& segment, bool shift, ReaderMap* readers);
    // Passing one map through an edit of several signals lets segments with the same source and
    // offset share a single shifted reader.
    void RemoveInterval(const KTimeStamp& from, const KTimeStamp& to, ReaderMap& readers);
    void CloseInterval(const KTimeStamp& from, const KTimeStamp& to, ReaderMap& readers);
    KTimeStamp GetEndTime() const;
    bool GetTimeRange(KTimeStamp& start, KTimeStamp& end) const;
    void KeepLiveSegment();
    void ClearEntryValues();
    void ListSegmentStarts(std::vector<KTimeStamp>& out) const;
    void SetEntryValue(const KTimeStamp& start, const uint8_t* bytes, int length);

    bool SetType(const KTypesManager& types, int newType);
    std::string GetTypeName(const KTypesManager& types) const;
    int GetValueSize() const { return valueSize; }
    int GetTotalSize() const;
    uint32_t GetColor() const { return color; }
    bool IsIntegerType(const KTypesManager& types) const;
    int GetDefaultRadix(const KTypesManager& types) const;
    int GetRadix(const KTypesManager& types) const;
    bool GetNaturalRange(const KTypesManager& types, double& min, double& max) const;
    double GetAnalogPosition(const KTypesManager& types, const KValueBuffer& value, int atMin, int atMax,
                             bool& clipped) const;
    bool MatchesName(const std::string& fullName, const KPathTable& paths) const;
    std::string FullName(const KPathTable& paths) const;

    // The display attributes as they travel in a stream, ordered by key.
    std::map<std::string, std::string> AttributePairs(const KTypesManager& types) const;
    void WriteDeclaration(const KTypesManager& types, KEventsStreamWriter& writer, const KPathTable& paths,
                          bool fullName, bool withParent, int index) const;
    // Reads a declaration and its attribute pairs.  kind is 'S' or 'B'.
    static KSignalRecord* ReadDeclaration(KEventsStreamReader& reader, int handle, char& kind, int& number,
                                          int64_t& declaredTime, std::string& typeText);

private:
    KSignalRecord() = default;
    KSignalRecord(const KSignalRecord& other);
    ~KSignalRecord() = default;
    // A plain integer, so AddRef and Release on one record must not run on different threads at
    // once.
    int refCount_ = 1;
};

// The common view of the attributes of several selected signals.
class KSignalsAttributes {
public:
    using DeclarationText = std::string (*)(void* context, int id);
    KSignalsAttributes(const KTypesManager& types, const KPathTable& paths, std::vector<KSignalRecord*> records);

    std::string GetNamesList() const;
    std::string GetCommonPath() const;
    // shapeOf is a plain function pointer, so a lambda that captures state cannot be passed.
    int GetShape(int (*shapeOf)(const KSignalRecord*, const KTypesManager&)) const;
    void SetShape(int shape);
    int GetRadix() const;
    void SetRadix(int choice);
    int GetColor() const;
    void SetColor(uint32_t color);
    int GetHeight() const;
    void SetHeight(int height);
    int GetBold() const;
    void SetBold(bool bold);
    int GetInverted() const;
    void SetInverted(bool inverted);
    bool GetValueRange(double& min, double& max, bool& hasWholeNumbers) const;
    bool GetAnalogRange(double& min, double& max) const;
    void SetAnalogRange(double min, double max);

    bool heightChanged = false;
    bool analogAllowed = true, valueBoxesAllowed = true, logicAllowed = true, radixAllowed = true,
         inversionAllowed = true;

private:
    int CommonBit(uint32_t bit) const;
    // Held by reference, so the type manager and the path table must outlive this object.
    const KTypesManager& types_;
    const KPathTable& paths_;
    std::vector<KSignalRecord*> records_;
};

}  // namespace tpad
