// Signal records, their segments and attribute pairs.
#include "tracepad/signal.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "tracepad/types.h"
#include "tracepad/valuebuffer.h"

namespace tpad {

using tracecore::KTypeInfo;

// ---- segments ---------------------------------------------------------------

KWaveSegment::KWaveSegment(KTimeStamp s, KTimeStamp e, KEventsStreamReader* source, int h, bool l, const uint8_t* entry,
                           int entryLength)
    : start(s), end(e), handle(h), live(l ? 1 : 0), source_(source) {
    // The segment takes its own reference on source, so the caller still has to release the one it
    // came with. A null source is allowed and gives a segment without a stream.
    if (source_) source_->AddRef();
    SetEntryValue(entry, entryLength);
}

KWaveSegment::KWaveSegment(const KWaveSegment& o)
    : start(o.start), end(o.end), handle(o.handle), live(o.live), source_(o.source_), entry_(o.entry_) {
    if (source_) source_->AddRef();
}

KWaveSegment& KWaveSegment::operator=(const KWaveSegment& o) {
    if (this == &o) return *this;
    // The new reader's count goes up before the old one's goes down, so a reader shared by both
    // segments does not dip in between.
    if (o.source_) o.source_->AddRef();
    if (source_) source_->Release();
    source_ = o.source_;
    start = o.start;
    end = o.end;
    handle = o.handle;
    live = o.live;
    entry_ = o.entry_;
    return *this;
}

KWaveSegment::KWaveSegment(KWaveSegment&& o) noexcept
    : start(o.start), end(o.end), handle(o.handle), live(o.live), source_(o.source_), entry_(std::move(o.entry_)) {
    // The reference moves along with the pointer, without an AddRef. Clearing the pointer here
    // keeps the destructor of o from releasing the same reference a second time.
    o.source_ = nullptr;
}

KWaveSegment& KWaveSegment::operator=(KWaveSegment&& o) noexcept {
    if (this == &o) return *this;
    // Gives up this segment's reference before taking over the one held by o. If both point at the
    // same reader, the reference still held by o keeps it alive across this call.
    if (source_) source_->Release();
    source_ = o.source_;
    o.source_ = nullptr;
    start = o.start;
    end = o.end;
    handle = o.handle;
    live = o.live;
    entry_ = std::move(o.entry_);
    return *this;
}

KWaveSegment::~KWaveSegment() {
    if (source_) source_->Release();
}

// Stores a copy of the bytes, so the caller's buffer may go away afterwards. A null pointer or a
// length below 1 leaves the segment with no entry value.
void KWaveSegment::SetEntryValue(const uint8_t* bytes, int length) {
    if (!bytes || length < 1)
        entry_.clear();
    else
        entry_.assign(bytes, bytes + length);
}

// The start does not move, so the entry value stays right and is copied along. The stamp is not
// checked against the segment: callers here test that it lies after start, or the result would be
// empty or reversed.
KWaveSegment KWaveSegment::HeadUntil(const KTimeStamp& stamp) const {
    KWaveSegment s(*this);
    s.end = stamp;
    return s;
}

// With a later start the new segment is built without an entry value, because the stored bytes
// belong to the old start. When the stamp equals start nothing is cut and the entry value is kept.
KWaveSegment KWaveSegment::TailFrom(const KTimeStamp& stamp) const {
    if (start == stamp) return *this;
    return KWaveSegment(stamp, end, source_, handle, live != 0);
}

// Moves the times and the source by the same offset, so the events stay in place relative to the
// segment: [40,100) shifted by 20 becomes [60,120) and shows the same events. An offset of 0 keeps
// the original reader.
KWaveSegment KWaveSegment::ShiftedCopy(int64_t offset, ReaderMap* readers) const {
    KWaveSegment s(*this);
    s.start.time += offset;
    s.end.time += offset;
    if (source_ && offset != 0) {
        KEventsStreamReader* shifted = nullptr;
        if (readers) {
            // The map keeps the reference it owns and lends the pointer, so the copy needs an
            // AddRef of its own. Passing a map lets segments with the same source and offset share
            // one reader.
            shifted = readers->Shifted(source_, offset);
            if (shifted) shifted->AddRef();
        } else {
            // Without a map the clone is new and its first reference goes straight to the copy,
            // hence no AddRef here.
            shifted = source_->CloneWithOffset(offset);
        }
        // Copying the segment added a reference on the old source for s. That one is given back
        // here, while this segment keeps its own.
        source_->Release();
        s.source_ = shifted;  // the copy's own reference (null when the stream cannot be opened again)
    }
    return s;
}

// ---- record -----------------------------------------------------------------

KSignalRecord* KSignalRecord::Create() { return new KSignalRecord; }

// The elements and the suffix are not in this list and start out at their defaults, so a copied
// bus has no children until the caller adds them. Copied segments take their own references on
// their readers.
KSignalRecord::KSignalRecord(const KSignalRecord& o)
    : segments(o.segments),
      id(o.id),
      parentId(o.parentId),
      row(o.row),
      name(o.name),
      nameOffset(o.nameOffset),
      pathIndex(o.pathIndex),
      mode(o.mode),
      color(o.color),
      height(o.height),
      itemRowsHeight(o.itemRowsHeight),
      flags(o.flags),
      copiedFromId(o.copiedFromId),
      display(o.display),
      shape(o.shape),
      analogMin(o.analogMin),
      analogMax(o.analogMax),
      typeId(o.typeId),
      valueSize(o.valueSize),
      stimulator(o.stimulator),
      valueTextLength(o.valueTextLength),
      simHandle(o.simHandle),
      pendingTypeId(0) {}

KSignalRecord* KSignalRecord::Clone() const { return new KSignalRecord(*this); }

// Dropping the last reference destroys the record, so the pointer must not be used after a call
// that may have been the last.
void KSignalRecord::Release() {
    if (--refCount_ == 0) delete this;
}

// The radix sits in bits 2 to 7 of display as a signed 6-bit number, giving a range of -32 to 31.
// For example 0x10 reads as 16, while 0x3F has its top bit set and reads as 63 - 64 = -1.
int KSignalRecord::StoredRadix() const {
    int bits = int((display >> 2) & 0x3F);
    return (bits & 0x20) ? bits - 64 : bits;
}

// Clears the six radix bits first and masks the new value, so the neighbouring display bits such
// as bold and inverted survive even when radix is negative.
void KSignalRecord::SetStoredRadix(int radix) { display = (display & ~(0x3Fu << 2)) | ((uint32_t(radix) & 0x3F) << 2); }

// Puts seg into the ordered list. With shift, what follows its start moves right by its length;
// otherwise seg replaces what it covers. Inserting [40,60) into a single [0,100) gives [0,40),
// [40,60), [60,120) with shift and [0,40), [40,60), [60,100) without. An empty or reversed seg is
// ignored.
void KSignalRecord::InsertSegment(const KWaveSegment& seg, bool shift, ReaderMap* readers) {
    if (!(seg.start < seg.end)) return;
    if (segments.empty()) {
        segments.push_back(seg);
        return;
    }
    // The result is built aside and swapped in at the end, because the old segments are still read
    // while it grows. One insertion adds at most seg itself and one extra piece from a split,
    // hence the 2.
    KSegments out;
    out.reserve(segments.size() + 2);
    // A segment lying wholly before the first one is stretched to meet it, so no gap appears:
    // [50,60) put before a list that starts at 100 becomes [50,100). Nothing is shifted in this
    // case.
    if (seg.end <= segments.front().start) {
        KWaveSegment s = seg;
        s.end = segments.front().start;
        out.push_back(std::move(s));
        for (auto& old : segments) out.push_back(old);
        segments.swap(out);
        return;
    }
    size_t i = 0;
    while (i < segments.size() && segments[i].end <= seg.start) out.push_back(segments[i++]);
    // Past the end, the start is pulled back to the last end to close the gap: [120,150) added
    // after [0,100) becomes [100,150).
    if (i == segments.size()) {
        KWaveSegment s = seg;
        s.start = segments.back().end;
        if (s.start < s.end) out.push_back(std::move(s));
        segments.swap(out);
        return;
    }
    // x is the first segment that ends after seg starts. It refers into the old list, which stays
    // untouched until the swap, so it can be cut once for the head and again for the tail.
    const KWaveSegment& x = segments[i];
    if (x.start < seg.start) out.push_back(x.HeadUntil(seg.start));
    out.push_back(seg);
    if (shift) {
        int64_t d = seg.end.time - seg.start.time;
        // The rest of x is cut at the start of seg, not at its end, since inserting hides none of
        // it. Shifted by the length of seg, it begins exactly where seg ends.
        out.push_back(x.TailFrom(seg.start).ShiftedCopy(d, readers));
        for (size_t j = i + 1; j < segments.size(); ++j) out.push_back(segments[j].ShiftedCopy(d, readers));
    } else {
        // Segments that end within seg are dropped. The search starts at i because x itself may
        // reach beyond seg and then supplies the piece behind it as well.
        size_t j = i;
        while (j < segments.size() && segments[j].end <= seg.end) ++j;
        if (j < segments.size()) {
            // The first survivor is cut at the end of seg if it starts earlier, and the ones after
            // it are copied unchanged.
            out.push_back(segments[j].start < seg.end ? segments[j].TailFrom(seg.end) : segments[j]);
            for (++j; j < segments.size(); ++j) out.push_back(segments[j]);
        }
    }
    segments.swap(out);
}

// Cuts out the time between from and to and moves the rest left to close the gap. Removing 40 to
// 60 from [0,100) leaves [0,40) and [40,80), the second reading its source shifted by -20.
// Children in elements are not visited, unlike in CloseInterval.
void KSignalRecord::RemoveInterval(const KTimeStamp& from, const KTimeStamp& to, ReaderMap& readers) {
    KSegments out;
    size_t i = 0;
    while (i < segments.size() && segments[i].end <= from) out.push_back(segments[i++]);
    if (i < segments.size() && segments[i].start < from) out.push_back(segments[i].HeadUntil(from));
    while (i < segments.size() && segments[i].end <= to) ++i;
    if (i < segments.size()) {
        // The offset is negative and made from the time parts alone, so the deltas in the stamps
        // stay as they are.
        int64_t o = from.time - to.time;
        const KWaveSegment& y = segments[i];
        // A segment that straddles the end of the interval loses its front part first. The cut
        // must come before the shift, because to is given in the old times.
        KWaveSegment tail = y.start < to ? y.TailFrom(to) : y;
        out.push_back(tail.ShiftedCopy(o, &readers));
        for (++i; i < segments.size(); ++i) out.push_back(segments[i].ShiftedCopy(o, &readers));
    }
    segments.swap(out);
}

void KSignalRecord::CloseInterval(const KTimeStamp& from, const KTimeStamp& to, ReaderMap& readers) {
    // Children go first and test the interval themselves, so the early return below affects this
    // record's own segments and not theirs.
    for (KSignalRecord* e : elements) e->CloseInterval(from, to, readers);
    if (!(from < to)) return;
    int64_t length = to.time - from.time;
    // Every segment part from `to` on moves left by the interval's length and
    // reads its source shifted by the same amount, so its events move with it.
    KSegments out;
    // Example with 20 to 50 and the segments [0,30) and [30,100): the first keeps its head [0,20),
    // the second its tail [50,100), which moves by -30 to [20,70). A segment that spans the whole
    // interval gives both pieces.
    for (const KWaveSegment& s : segments) {
        if (s.end <= from) {
            out.push_back(s);
        } else if (s.start >= to) {
            out.push_back(s.ShiftedCopy(-length, &readers));
        } else {
            if (s.start < from) out.push_back(s.HeadUntil(from));
            if (s.end > to) out.push_back(s.TailFrom(to).ShiftedCopy(-length, &readers));
        }
    }
    segments.swap(out);
}

// A record without children ends where its last segment ends, which relies on the segments being
// in time order. A bus takes the latest end among its children, and with no segments at all the
// result is the zero stamp.
KTimeStamp KSignalRecord::GetEndTime() const {
    if (elements.empty()) return segments.empty() ? KTimeStamp{} : segments.back().end;
    KTimeStamp best{};
    for (const KSignalRecord* e : elements) best = std::max(best, e->GetEndTime());
    return best;
}

// Returns false and leaves start and end untouched when neither the record nor its descendants
// have a segment. That tells an empty record from one that starts at zero, which GetEndTime cannot
// do.
bool KSignalRecord::GetTimeRange(KTimeStamp& start, KTimeStamp& end) const {
    if (elements.empty()) {
        if (segments.empty()) return false;
        start = segments.front().start;
        end = GetEndTime();
        return true;
    }
    bool any = false;
    for (const KSignalRecord* e : elements) {
        KTimeStamp s, t;
        if (!e->GetTimeRange(s, t)) continue;
        // The first child with a range sets both ends whatever the caller had in them. Later
        // children can only widen the range.
        if (!any || s < start) start = s;
        if (!any || t > end) end = t;
        any = true;
    }
    return any;
}

// Keeps the first live segment of each record without children, or none if no segment is live. The
// segments of a bus itself are left alone, since its children carry the data.
void KSignalRecord::KeepLiveSegment() {
    for (KSignalRecord* e : elements) e->KeepLiveSegment();
    if (!elements.empty()) return;
    KSegments out;
    for (const KWaveSegment& s : segments)
        if (s.live) {
            out.push_back(s);
            break;
        }
    segments.swap(out);
}

void KSignalRecord::ClearEntryValues() {
    for (KWaveSegment& s : segments) s.ClearEntryValue();
}

void KSignalRecord::ListSegmentStarts(std::vector<KTimeStamp>& out) const {
    for (const KWaveSegment& s : segments) out.push_back(s.start);
}

// The binary search needs the segments sorted by start. Only an exact match of time and delta is
// filled in; a start that is no longer in the list is silently skipped.
void KSignalRecord::SetEntryValue(const KTimeStamp& start, const uint8_t* bytes, int length) {
    auto it =
        std::partition_point(segments.begin(), segments.end(), [&](const KWaveSegment& s) { return s.start < start; });
    if (it != segments.end() && it->start == start) it->SetEntryValue(bytes, length);
}

// Stores the new type even if it is unknown, and returns whether the record can hold a value of
// it. For an unknown or non-scalar type valueSize becomes 0.
bool KSignalRecord::SetType(const KTypesManager& types, int newType) {
    typeId = newType;
    const KTypeInfo* t = types.GetTypeInfo(newType);
    valueSize = t && t->IsScalar() ? t->GetScalarSize() : 0;
    return newType != 0 && t && t->IsScalar();
}

std::string KSignalRecord::GetTypeName(const KTypesManager& types) const {
    const KTypeInfo* t = types.GetTypeInfo(typeId);
    return typeId == 0 || !t ? "<type unknown>" : t->GetTypeIdentifier();
}

// A bus ignores its own valueSize and adds up those of its children, through all levels.
int KSignalRecord::GetTotalSize() const {
    if (elements.empty()) return valueSize;
    int total = 0;
    for (const KSignalRecord* e : elements) total += e->GetTotalSize();
    return total;
}

bool KSignalRecord::IsIntegerType(const KTypesManager& types) const {
    const KTypeInfo* t = types.GetTypeInfo(typeId);
    return t && t->GetKind() == KTypeInfo::Integer;
}

// A bus is judged by its first child: decimal if that is an integer type, otherwise hexadecimal. A
// single signal of another type falls back to binary.
int KSignalRecord::GetDefaultRadix(const KTypesManager& types) const {
    const KSignalRecord* looked = elements.empty() ? this : elements.front();
    if (looked->IsIntegerType(types)) return 10;
    return elements.empty() ? 2 : 16;
}

// A stored radix of zero or below means that none was chosen, so the default for the type applies.
int KSignalRecord::GetRadix(const KTypesManager& types) const {
    int r = StoredRadix();
    return r > 0 ? r : GetDefaultRadix(types);
}

// Yields the lowest and highest value the type can take, or false if the type is unknown or has no
// range. On false, min and max are not written.
bool KSignalRecord::GetNaturalRange(const KTypesManager& types, double& min, double& max) const {
    const KTypeInfo* t = types.GetTypeInfo(typeId);
    if (typeId == 0 || !t) return false;
    KTypeInfo::EDirection dir = KTypeInfo::To;
    double l, r;
    switch (t->GetKind()) {
    case KTypeInfo::Integer: {
        int a, b;
        if (!t->GetIntRanges(&a, &b, &dir)) return false;
        l = a;
        r = b;
        break;
    }
    case KTypeInfo::Real:
        if (!t->GetRealRanges(&l, &r, &dir)) return false;
        break;
    case KTypeInfo::Physical:
    case KTypeInfo::Time: {
        int64_t a, b;
        if (!t->GetPhysicalRanges(&a, &b, &dir)) return false;
        l = double(a);
        r = double(b);
        break;
    }
    case KTypeInfo::Array: {
        // An array counts as an unsigned number with one bit per element: 8 elements give 0 to
        // 255. Capping the count at 63 bounds the result, and an array of fewer than 2 elements
        // gets 0 to 1.
        int64_t n = std::min<int64_t>(t->GetNbOfElements(), 63);
        min = 0;
        max = n < 2 ? 1 : std::ldexp(1.0, int(n)) - 1;
        return true;
    }
    default: return false;
    }
    // A descending range names its high end first, so 7 downto 0 must be swapped to give min 0 and
    // max 7.
    if (dir == KTypeInfo::Downto) std::swap(l, r);
    min = l;
    max = r;
    return true;
}

// Maps the value linearly from the range onto atMin to atMax, and atMax may be the smaller one.
// With a range of 0 to 15, atMin 20 and atMax 0, the value 5 lands at 20 + 5/15 * -20, about 13.3.
// The flag clipped is set but not cleared, so the caller must start it at false.
double KSignalRecord::GetAnalogPosition(const KTypesManager& types, const KValueBuffer& value, int atMin, int atMax,
                                        bool& clipped) const {
    double min, max;
    // A range set on the record wins over the natural range of its type. With neither, there is no
    // scale and the value is placed at atMin.
    if (AnalogRangeSet()) {
        min = analogMin;
        max = analogMax;
    } else if (!GetNaturalRange(types, min, max)) {
        return atMin;
    }
    const KTypeInfo* t = types.GetTypeInfo(typeId);
    double number = 0;
    const uint8_t* d = value.GetData();
    // The bytes are copied into a local of the right width instead of being read through a cast
    // pointer, because the buffer need not be aligned. Integers take 4 bytes; reals, physical
    // values and times take 8.
    switch (t ? t->GetKind() : 0) {
    case KTypeInfo::Integer: {
        int32_t v;
        std::memcpy(&v, d, 4);
        number = v;
        break;
    }
    case KTypeInfo::Real: std::memcpy(&number, d, 8); break;
    case KTypeInfo::Physical:
    case KTypeInfo::Time: {
        int64_t v;
        std::memcpy(&v, d, 8);
        number = double(v);
        break;
    }
    case KTypeInfo::Array: {
        int64_t v;
        // An array that cannot be read as a number gives -1 instead of a position, so callers must
        // test for it.
        if (!t->GetDecimalValue(d, (display & kInverted) ? KTypeInfo::kInverted : 0, &v)) return -1;
        if (v < 0) v = v / 100000 * 100000;
        number = double(v);
        break;
    }
    default: break;
    }
    // Values outside the range are held at its edge, so the position stays between atMin and
    // atMax.
    if (number > max) {
        number = max;
        clipped = true;
    } else if (number < min) {
        number = min;
        clipped = true;
    }
    // A range of one value would divide by zero below, so it is placed midway.
    if (min == max) return (atMin + atMax) / 2;
    return atMin + (number - min) / (max - min) * (atMax - atMin);
}

// Index 0 stands for no path, and an index missing from the table also gives the bare name and
// suffix.
std::string KSignalRecord::FullName(const KPathTable& paths) const {
    std::string path;
    if (pathIndex != 0) {
        auto it = paths.find(pathIndex);
        if (it != paths.end()) path = it->second;
    }
    return path + name + suffix;
}

// An ordinary bus does not answer to its own name, only through its children. Single signals and
// virtual buses are compared themselves, without regard to case.
bool KSignalRecord::MatchesName(const std::string& fullName, const KPathTable& paths) const {
    if (elements.empty() || IsVirtualBus()) {
        if (plat::EqualNoCase(FullName(paths), fullName)) return true;
    }
    for (const KSignalRecord* e : elements)
        if (e->MatchesName(fullName, paths)) return true;
    return false;
}

// Writes only what differs from the defaults, so a key that is absent means the default to
// ReadDeclaration.
std::map<std::string, std::string> KSignalRecord::AttributePairs(const KTypesManager& types) const {
    std::map<std::string, std::string> pairs;
    // The colour is written as a signed number: 0xFF000000 becomes -16777216, which the cast in
    // ReadDeclaration turns back into the same bits.
    if (color != kDefaultColor) pairs["Color"] = fmt::format("{}", int32_t(color));
    if (height != 22) pairs["Height"] = fmt::format("{}", height);
    if (display & kBold) pairs["Bold"] = "1";
    if (flags & kFlagVirtualBus) pairs["VBus"] = "1";
    if (shape != 0) pairs["Shape"] = fmt::format("{}", shape);
    if (StoredRadix() > 0) pairs["Radix"] = fmt::format("{}", StoredRadix());
    double nmin, nmax;
    // The range is left out if it equals the natural one or the type has none. It is rounded to
    // five significant digits and split by one blank, as in "0.0000 10.000".
    if (AnalogRangeSet() && GetNaturalRange(types, nmin, nmax) && (nmin != analogMin || nmax != analogMax))
        pairs["Analog range"] = fmt::sprintf("%#.5G %#.5G", analogMin, analogMax);
    if (display & kInverted) pairs["Inverted"] = "1";
    if (!stimulator.empty()) pairs["Stimulator"] = stimulator;
    if (!segments.empty() && segments.front().start.time > 0)
        pairs["StartTime"] = fmt::format("{}", segments.front().start.time);
    return pairs;
}

// Writes a record before its children, so a bus is declared by the time they name it as their
// parent. The index is the place of the record within its parent.
void KSignalRecord::WriteDeclaration(const KTypesManager& types, KEventsStreamWriter& writer, const KPathTable& paths,
                                     bool fullName, bool withParent, int index) const {
    // The short form drops the first nameOffset characters. Limiting the offset to the length
    // keeps substr from throwing when it is too large.
    std::string declared = fullName ? FullName(paths) : name.substr(std::min<size_t>(size_t(nameOffset), name.size()));
    int parent = withParent && parentId != 0 ? parentId : -1;
    int64_t time = GetEndTime().time;
    if (elements.empty())
        writer.DeclareSignal(id, declared, parent, index, mode, time);
    else
        writer.DeclareBus(id, int(elements.size()), declared, parent, index, mode, time);
    writer.WriteAttributes(id, AttributePairs(types));
    // Children of a virtual bus are written with their full names, since they may come from
    // different paths. Others use the short form.
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i]->WriteDeclaration(types, writer, paths, IsVirtualBus(), true, int(i));
}

// Builds a record from the stream's declaration and attributes. Children, type and segments are
// not filled in: kind, number, declaredTime and typeText go back to the caller for that.
KSignalRecord* KSignalRecord::ReadDeclaration(KEventsStreamReader& reader, int handle, char& kind, int& number,
                                              int64_t& declaredTime, std::string& typeText) {
    std::string declName;
    int mode = 0;
    if (!reader.GetSignalInfo(handle, kind, number, declName, mode, declaredTime)) {
        // A handle that cannot be read is treated as a plain signal without children, and a
        // declared time of -1 marks the time as unknown.
        kind = 'S';
        number = 0;
        declaredTime = -1;
    }
    typeText = reader.GetSignalTypeString(handle);
    KSignalRecord* r = Create();
    r->name = declName;
    r->nameOffset = 0;
    r->mode = mode;
    auto attr = [&](const char* key) { return reader.GetSignalAttribute(handle, key); };
    std::string v;
    // A missing attribute arrives as an empty string, so the default of the new record stays in
    // place.
    if (!(v = attr("Color")).empty()) r->color = uint32_t(std::strtoll(v.c_str(), nullptr, 10));
    if (!(v = attr("Height")).empty()) r->height = int16_t(std::atoi(v.c_str()));
    if (!(v = attr("Shape")).empty()) r->shape = std::atoi(v.c_str());
    if (!(v = attr("Radix")).empty()) r->SetStoredRadix(std::atoi(v.c_str()));
    if (!(v = attr("Bold")).empty() && std::atoi(v.c_str()) != 0) r->display |= kBold;
    if (!(v = attr("VBus")).empty() && std::atoi(v.c_str()) != 0) r->flags |= kFlagVirtualBus;
    if (!(v = attr("Inverted")).empty() && std::atoi(v.c_str()) != 0) r->display |= kInverted;
    if (!(v = attr("Analog range")).empty()) {
        // Without the blank the text is not a pair and the range stays unset.
        size_t blank = v.find(' ');
        if (blank != std::string::npos) {
            r->analogMin = std::strtod(v.substr(0, blank).c_str(), nullptr);
            r->analogMax = std::strtod(v.substr(blank + 1).c_str(), nullptr);
        }
    }
    r->stimulator = attr("Stimulator");
    return r;
}

// ---- attributes of several signals -------------------------------------------

KSignalsAttributes::KSignalsAttributes(const KTypesManager& types, const KPathTable& paths,
                                       std::vector<KSignalRecord*> records)
    : types_(types), paths_(paths), records_(std::move(records)) {
    // Each flag holds only if every record allows the feature, so one unsuitable record switches
    // it off for the whole selection. The records are kept as plain pointers without a reference
    // and must outlive this object.
    for (const KSignalRecord* r : records_) {
        analogAllowed = analogAllowed && types_.IsShapeAllowed(r->typeId, KTypesManager::kShapeAnalog);
        valueBoxesAllowed = valueBoxesAllowed && types_.IsShapeAllowed(r->typeId, KTypesManager::kShapeValueBoxes);
        logicAllowed = logicAllowed && types_.IsShapeAllowed(r->typeId, KTypesManager::kShapeLogic);
        radixAllowed = radixAllowed && types_.IsRadixAllowed(r->typeId);
        inversionAllowed = inversionAllowed && types_.IsInversionAllowed(r->typeId);
    }
}

std::string KSignalsAttributes::GetNamesList() const {
    std::string out;
    for (const KSignalRecord* r : records_) {
        if (!out.empty()) out += ", ";
        out += r->name + r->suffix;
    }
    return out;
}

// Gives "..." as soon as two paths differ. A path index missing from the table counts as an empty
// path.
std::string KSignalsAttributes::GetCommonPath() const {
    std::string common;
    for (size_t i = 0; i < records_.size(); ++i) {
        auto it = paths_.find(records_[i]->pathIndex);
        std::string p = it == paths_.end() ? "" : it->second;
        if (i == 0)
            common = p;
        else if (p != common)
            return "...";
    }
    return common;
}

// Returns -1 both for mixed shapes and for an empty selection. The caller supplies shapeOf, so the
// shape compared may differ from the stored field.
int KSignalsAttributes::GetShape(int (*shapeOf)(const KSignalRecord*, const KTypesManager&)) const {
    int common = -1;
    for (size_t i = 0; i < records_.size(); ++i) {
        int s = shapeOf(records_[i], types_);
        if (i == 0)
            common = s;
        else if (s != common)
            return -1;
    }
    return common;
}

void KSignalsAttributes::SetShape(int shape) {
    for (KSignalRecord* r : records_) r->shape = shape;
}

// Compares the radix in effect, so a record set to 16 agrees with one that defaults to 16. The
// result is an index from 0 to 3, or -1 if the records differ or the radix has no entry.
int KSignalsAttributes::GetRadix() const {
    int common = -1;
    for (size_t i = 0; i < records_.size(); ++i) {
        int r = records_[i]->GetRadix(types_);
        if (i == 0)
            common = r;
        else if (r != common)
            return -1;
    }
    switch (common) {
    case 2: return 0;
    case 8: return 1;
    case 10: return 2;
    case 16: return 3;
    default: return -1;
    }
}

// The table must keep the order used in GetRadix. A choice outside 0 to 3, such as the -1 for
// mixed records, changes nothing.
void KSignalsAttributes::SetRadix(int choice) {
    static const int radices[] = {2, 8, 10, 16};
    if (choice < 0 || choice > 3) return;
    for (KSignalRecord* r : records_) r->SetStoredRadix(radices[choice]);
}

int KSignalsAttributes::GetColor() const {
    int common = -1;
    for (size_t i = 0; i < records_.size(); ++i) {
        int c = int(records_[i]->color);
        if (i == 0)
            common = c;
        else if (c != common)
            return -1;
    }
    return common;
}

void KSignalsAttributes::SetColor(uint32_t color) {
    for (KSignalRecord* r : records_) r->color = color;
}

int KSignalsAttributes::GetHeight() const {
    int common = -1;
    for (size_t i = 0; i < records_.size(); ++i) {
        int h = records_[i]->height;
        if (i == 0)
            common = h;
        else if (h != common)
            return -1;
    }
    return common;
}

// The height is narrowed to 16 bits. The flag is raised even if the new height equals the old one.
void KSignalsAttributes::SetHeight(int height) {
    for (KSignalRecord* r : records_) r->height = int16_t(height);
    heightChanged = true;
}

// Answers with three states: 0 for clear in all records, 1 for set in all, 2 for mixed. An empty
// selection counts as clear.
int KSignalsAttributes::CommonBit(uint32_t bit) const {
    int common = -1;
    for (const KSignalRecord* r : records_) {
        int v = (r->display & bit) ? 1 : 0;
        if (common < 0)
            common = v;
        else if (v != common)
            return 2;
    }
    return common < 0 ? 0 : common;
}

int KSignalsAttributes::GetBold() const { return CommonBit(KSignalRecord::kBold); }
int KSignalsAttributes::GetInverted() const { return CommonBit(KSignalRecord::kInverted); }

void KSignalsAttributes::SetBold(bool bold) {
    for (KSignalRecord* r : records_)
        r->display = bold ? (r->display | KSignalRecord::kBold) : (r->display & ~KSignalRecord::kBold);
}

void KSignalsAttributes::SetInverted(bool inverted) {
    for (KSignalRecord* r : records_)
        r->display = inverted ? (r->display | KSignalRecord::kInverted) : (r->display & ~KSignalRecord::kInverted);
}

// Intersects the natural ranges: 0 to 15 and 0 to 255 give 0 to 15, while 0 to 3 and 8 to 15 leave
// min 8 above max 3 and give false. One integer or physical record is enough to set
// hasWholeNumbers.
bool KSignalsAttributes::GetValueRange(double& min, double& max, bool& hasWholeNumbers) const {
    hasWholeNumbers = false;
    bool first = true;
    for (const KSignalRecord* r : records_) {
        double a, b;
        if (!r->GetNaturalRange(types_, a, b)) return false;
        if (first || a > min) min = a;
        if (first || b < max) max = b;
        first = false;
        const KTypeInfo* t = types_.GetTypeInfo(r->typeId);
        if (t && (t->GetKind() == KTypeInfo::Integer || t->GetKind() == KTypeInfo::Physical)) hasWholeNumbers = true;
    }
    return !first && min <= max;
}

// Intersects the ranges set on the records, and fails as soon as one record has none. The outputs
// may already be written when it returns false, so they count only on true.
bool KSignalsAttributes::GetAnalogRange(double& min, double& max) const {
    bool first = true;
    for (const KSignalRecord* r : records_) {
        if (!r->AnalogRangeSet()) return false;
        if (first || r->analogMin > min) min = r->analogMin;
        if (first || r->analogMax < max) max = r->analogMax;
        first = false;
    }
    return !first && min <= max;
}

void KSignalsAttributes::SetAnalogRange(double min, double max) {
    for (KSignalRecord* r : records_) {
        r->analogMin = min;
        r->analogMax = max;
    }
}

}  // namespace tpad
