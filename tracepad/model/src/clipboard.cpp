// Clipboard formats and the document's copy, cut and paste.
#include "tracepad/clipboard.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "tracepad/doc.h"
#include "tracepad/queries.h"

namespace tpad {

// Turns signals and time ranges of a document into clipboard blocks and reads such blocks back.
// Signals travel as packed binary records followed by their events, or as a bare list of modes and
// names; a waveform range travels as text with counted strings, followed by its comments and
// measurements. Copying renders the wanted formats first and hands them to the clipboard in one
// call. Pasting checks sizes against the data left, gathers values in a change set and applies
// that set once. Each renderer and its reader must keep the same field order and widths.
bool KMemoryClipboard::GetData(const std::string& name, std::vector<uint8_t>& bytes) {
    auto it = content_.find(name);
    if (it == content_.end()) return false;
    bytes = it->second;
    return true;
}

namespace {

// A growing binary buffer and a bounded reader over one.
struct ClipWriter {
    std::vector<uint8_t> data;
    template <typename T>
    void Put(T v) {
        // Values go in as raw bytes in the host's byte order with nothing between them, so
        // ClipReader must take them back with the same types in the same order.
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        data.insert(data.end(), p, p + sizeof v);
    }
    void PutBytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
};

// Reads a block from front to back without owning it: data is a reference, so the vector must
// outlive the reader. pos moves only after a read was found to fit, so it cannot pass the end and
// Left() cannot wrap below zero.
struct ClipReader {
    const std::vector<uint8_t>& data;
    size_t pos = 0;
    size_t Left() const { return data.size() - pos; }
    bool GetBytes(void* out, size_t n) {
        // Comparing n with what is left, instead of pos + n with the size, cannot overflow for a
        // huge n. A refused read leaves pos and out as they were.
        if (n > Left()) return false;
        if (n == 0) return true;  // an empty block has no data() to copy from
        std::memcpy(out, data.data() + pos, n);
        pos += n;
        return true;
    }
    template <typename T>
    bool Get(T& v) {
        return GetBytes(&v, sizeof v);
    }
};

#pragma pack(push, 1)
// The fixed head of one signal in the binary format. Packing matters: the fields add up to 12 + 2
// + 12 + 16 + 8 = 50 bytes, while natural alignment would put padding after height and before the
// doubles.
struct SignalRecord50 {
    // Bit 0 marks a record that starts a signal of its own, bit 1 one that has elements. A record
    // with bit 1 set carries no event count and no events.
    int32_t flags;
    int32_t valueSize;
    int32_t color;
    int16_t height;
    // Bit 0 is set for a virtual bus, bit 1 for bold, bit 2 for inverted, and the six bits from
    // bit 3 on hold the stored radix.
    int32_t display;
    int32_t shape;
    int32_t mode;
    double analogMin;
    double analogMax;
    // Both lengths count the terminating zero, so the smallest valid length is 1, for an empty
    // string.
    int32_t nameLength;
    int32_t typeLength;
};
#pragma pack(pop)
static_assert(sizeof(SignalRecord50) == 50);

// The values of a signal from 0 to end, each with the time it begins.
class SpanValues : public KEventsQuery {
public:
    SpanValues(KDoc& doc, int64_t from, int64_t to, int size) : KEventsQuery(&doc, from, to), size_(size) {}
    // Keeps the value at both ends of a span: RenderSignals writes the values where spans begin,
    // RenderWaveform the ones where they end. The bytes are copied, so an entry does not depend on
    // the query's buffers.
    void OnValueSpan(int id, const KValueBuffer& value, const KValueBuffer& end, bool) override {
        Entry e;
        e.id = id;
        e.time = value.stamp.time;
        e.kind = value.Kind();
        // Takes at most size_ bytes, but a shorter value gives a shorter vector; the renderers pad
        // it with zeros before writing, since the formats need a fixed width.
        e.bytes.assign(value.GetData(), value.GetData() + std::min(size_, value.GetSize()));
        e.endTime = end.stamp.time;
        e.endKind = end.Kind();
        e.endBytes.assign(end.GetData(), end.GetData() + std::min(size_, end.GetSize()));
        spans.push_back(std::move(e));
    }
    struct Entry {
        int id;
        int64_t time;
        int kind;
        std::vector<uint8_t> bytes;
        int64_t endTime;
        int endKind;
        std::vector<uint8_t> endBytes;
    };
    std::vector<Entry> spans;

private:
    int size_;
};

constexpr const char* kEnd = "\r\n";

// Reading the waveform text: words, numbers and counted texts, bounded by
// what is left.
struct TextReader {
    std::istringstream in;
    size_t size;
    explicit TextReader(const std::string& text) : in(text), size(text.size()) {}
    bool Word(std::string& w) { return bool(in >> w); }
    bool Int(int64_t& v, int64_t lo, int64_t hi) {
        long long x;
        // Fails on text that is no number as well as on a value outside [lo, hi]; v is written
        // only on success.
        if (!(in >> x) || x < lo || x > hi) return false;
        v = x;
        return true;
    }
    bool Time(int64_t& v) {
        double x;
        // The limit lies below the largest int64_t (about 9.2e18), so the conversion that follows
        // is always defined. Fractions are cut off.
        if (!(in >> x) || !std::isfinite(x) || std::fabs(x) > 4.0e18) return false;
        v = int64_t(x);
        return true;
    }
    // Reads a string written as its length, a line end and then the raw characters, so that it may
    // hold blanks and line breaks. For " 9\r\nstd_logic" Int gives 9, the two bytes of the line
    // end are skipped and nine characters are read as they stand.
    bool Text(std::string& out) {
        int64_t len;
        // A length beyond the whole text is refused before the string is allocated.
        if (!Int(len, 0, int64_t(size))) return false;
        char skip[2];
        if (!in.read(skip, 2)) return false;
        out.assign(size_t(len), '\0');
        return len == 0 || bool(in.read(out.data(), std::streamsize(len)));
    }
};

}  // namespace

// ---- rendering --------------------------------------------------------------

std::vector<uint8_t> KDocClipboard::RenderSignalTypes(const std::vector<int>& ids) {
    // Writes a count, then for each signal the number 1, its mode, the name's length and the name
    // without a terminator. Virtual buses and elements of declared composites are left out, as
    // they are not declared on their own.
    ClipWriter w;
    std::vector<std::pair<int, std::string>> filled;
    for (int id : ids) {
        KSignalRecord* r = doc_.GetSignal(id);
        if (!r || r->IsVirtualBus()) continue;
        KSignalRecord* p = r->parentId ? doc_.GetSignal(r->parentId) : nullptr;
        if (r->parentId != 0 && !(p && p->IsVirtualBus())) continue;
        filled.emplace_back(r->mode >= 1 && r->mode <= 7 ? r->mode : 0, doc_.GetSignalFullName(id));
    }
    // With nothing to list the block is empty, which CopySignals takes as a sign to leave the
    // format out.
    if (filled.empty()) return {};
    w.Put(uint32_t(filled.size()));
    for (auto& [mode, name] : filled) {
        w.Put(int32_t(1));
        w.Put(int32_t(mode));
        w.Put(uint32_t(name.size()));
        w.PutBytes(name.data(), name.size());
    }
    return w.data;
}

// Writes the document's end time, then the signals depth first. A declared composite gets a
// starting record without events, followed by one record for each of its leaves; composites nested
// inside it get none. PasteSignals finds the leaves again by counting, so the order here must
// match that of ScalarElements.
std::vector<uint8_t> KDocClipboard::RenderSignals(const std::vector<int>& ids) {
    ClipWriter w;
    int64_t end = doc_.GetEndTime();
    w.Put(end);
    std::function<void(KSignalRecord*, int)> block = [&](KSignalRecord* r, int depth) {
        if (depth > 256) return;
        KSignalRecord* p = r->parentId ? doc_.GetSignal(r->parentId) : nullptr;
        // An element of a virtual bus is a declared signal too, so it starts its own record and is
        // pasted as a signal by itself.
        bool starts = r->parentId == 0 || (p && p->IsVirtualBus());
        if (starts || !r->HasElements()) {
            std::string name = doc_.GetSignalFullName(r->id);
            std::string type = doc_.GetSignalTypeInfo(r->id);
            SignalRecord50 rec{};
            rec.flags = (starts ? 1 : 0) | (r->HasElements() ? 2 : 0);
            rec.valueSize = r->GetValueSize();
            rec.color = int32_t(r->color);
            rec.height = r->height;
            rec.display =
                int32_t((r->IsVirtualBus() ? 1 : 0) | ((r->display & KSignalRecord::kBold) ? 2 : 0) |
                        ((r->display & KSignalRecord::kInverted) ? 4 : 0) | ((uint32_t(r->StoredRadix()) & 0x3F) << 3));
            rec.shape = doc_.GetSignalShape(r->id);
            rec.mode = r->mode;
            rec.analogMin = r->analogMin;
            rec.analogMax = r->analogMax;
            rec.nameLength = int32_t(name.size() + 1);
            rec.typeLength = int32_t(type.size() + 1);
            w.Put(rec);
            w.PutBytes(name.c_str(), name.size() + 1);
            w.PutBytes(type.c_str(), type.size() + 1);
            if (!r->HasElements()) {
                SpanValues q(doc_, 0, end, r->GetValueSize());
                q.AddSignal(r->id, 0, true);
                q.Run();
                w.Put(int32_t(q.spans.size()));
                for (auto& s : q.spans) {
                    w.Put(s.time);
                    std::vector<uint8_t> bytes = s.bytes;
                    // Each event takes exactly 8 + valueSize bytes, which the reader relies on
                    // when it checks the event count.
                    bytes.resize(size_t(std::max(r->GetValueSize(), 0)), 0);
                    w.PutBytes(bytes.data(), bytes.size());
                }
            }
        }
        for (KSignalRecord* e : r->elements) block(e, depth + 1);
    };
    for (int id : ids)
        if (KSignalRecord* r = doc_.GetSignal(id)) block(r, 0);
    return w.data;
}

// The text holds the row count, the type of each row, the length of the range, the events of each
// row, then comments and measurements. Event times are offsets from the range's start: with t1 =
// 100 a change at 130 is written as 30.
std::vector<uint8_t> KDocClipboard::RenderWaveform(const KWVFRect& range) {
    std::string s;
    std::vector<int> rows;
    if (!range.IsEmpty() && range.topLeft.signal != -1 && range.bottomRight.signal != -1)
        doc_.GetRowsBetween(range, rows);
    s += fmt::format("SIGNALS {}{}", rows.size(), kEnd);
    int64_t t1 = range.topLeft.time, t2 = range.bottomRight.time;
    if (!rows.empty()) {
        for (int id : rows) {
            std::string type = doc_.GetSignalTypeInfo(id);
            // The types come before any values, so TargetCheck can compare them with the target
            // rows without reading the events.
            s += fmt::format(" {}{}{}{}", type.size(), kEnd, type, kEnd);
        }
        s += fmt::format(" {}{}", t2 > t1 ? t2 - t1 : 0, kEnd);
        for (int id : rows) {
            KSignalRecord* r = doc_.GetSignal(id);
            int size = r->GetTotalSize();
            // The query runs one step past t2 and the test below cuts at t2, so a change exactly
            // at t2 can still be written.
            SpanValues all(doc_, t1, t2 + 1, size);
            all.AddSignal(id, 0, true);
            all.Run();
            std::vector<std::pair<int64_t, std::vector<uint8_t>>> events;
            for (auto& sp : all.spans)
                if ((sp.endKind == 0 || sp.endKind == 3) && sp.endTime <= t2)
                    events.emplace_back(sp.endTime, sp.endBytes);
            // The value at t1 goes first, at offset 0, even when nothing changes there. That is
            // why the event count below is one more than events.size(): with two changes in the
            // range it is 3.
            std::vector<uint8_t> start = GetSignalValueAt(&doc_, t1, id);
            start.resize(size_t(std::max(size, 0)), 0);
            s += fmt::format(" {}{} {}{}", size, kEnd, events.size() + 1, kEnd);
            s += fmt::format(" 0{}", kEnd);
            for (uint8_t b : start) s += fmt::format(" {}", b);
            s += kEnd;
            for (auto& [t, bytes] : events) {
                bytes.resize(size_t(std::max(size, 0)), 0);
                s += fmt::format(" {}{}", t - t1, kEnd);
                for (uint8_t b : bytes) s += fmt::format(" {}", b);
                s += kEnd;
            }
        }
    }
    std::vector<KWaveComment*> comments;
    std::vector<KEventsExtent*> measures;
    for (auto& [i, item] : doc_.Selection().Items()) {
        if (auto* c = dynamic_cast<KWaveComment*>(item)) comments.push_back(c);
        if (auto* m = dynamic_cast<KEventsExtent*>(item)) measures.push_back(m);
    }
    int64_t baseTime = INT64_MAX;
    int baseRow = INT32_MAX;
    if (!range.IsEmpty()) baseTime = t1;
    for (KWaveComment* c : comments) {
        baseTime = std::min(baseTime, c->GetPosition().time);
        if (KSignalRecord* r = doc_.GetSignal(c->GetPosition().signal)) baseRow = std::min(baseRow, r->row);
    }
    std::string comm;
    int written = 0;
    for (KWaveComment* c : comments) {
        KSignalRecord* r = doc_.GetSignal(c->GetPosition().signal);
        // Comments without a visible row are skipped, so their number is known only after the
        // loop; the entries are built aside in comm and follow the count.
        if (!r || r->row < 0) continue;
        comm += fmt::format(" {} {} {}{}{}{}", r->row - baseRow, c->GetPosition().time - baseTime, c->text.size(), kEnd,
                            c->text, kEnd);
        ++written;
    }
    s += fmt::format("Comments {}{}{}", written, kEnd, comm);
    if (range.IsEmpty() || rows.empty()) {
        s += fmt::format("EventsExtents 0{}", kEnd);
    } else {
        int b = doc_.GetSignal(rows.front())->row, m = doc_.GetSignal(rows.back())->row;
        std::string ms;
        int count = 0;
        for (KEventsExtent* x : measures) {
            KSignalRecord* a = doc_.GetSignal(x->bounds.topLeft.signal);
            KSignalRecord* c = doc_.GetSignal(x->bounds.bottomRight.signal);
            if (!a || !c || a->row < 0 || c->row < 0 || a->row - b > m - b || c->row - b > m - b) continue;
            ms += fmt::format(" {} {} {} {}{}", a->row - b, c->row - b, x->bounds.topLeft.time - t1,
                              x->bounds.bottomRight.time - t1, kEnd);
            ++count;
        }
        s += fmt::format("EventsExtents {}{}{}", count, kEnd, ms);
    }
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---- copy and cut -----------------------------------------------------------

bool KDocClipboard::CanCopySignals(const std::vector<int>& ids) {
    // One virtual bus among the ids is enough to refuse the copy; unknown ids do not count against
    // it.
    for (int id : ids)
        if (KSignalRecord* r = doc_.GetSignal(id); r && r->IsVirtualBus()) return false;
    return true;
}

bool KDocClipboard::CopySignals(const std::vector<int>& ids, const KWVFRect& range, unsigned flags) {
    // The formats are gathered first and set together, so the clipboard is left alone when the
    // flags ask for nothing or the only format asked for came out empty.
    std::map<std::string, std::vector<uint8_t>> formats;
    if (flags & kCopyWaveformSignal) formats[kFormatWaveformSignal] = RenderSignals(ids);
    if (flags & kCopySignalsType) {
        auto types = RenderSignalTypes(ids);
        if (!types.empty()) formats[kFormatSignalsType] = std::move(types);
    }
    if (flags & kCopyWaveform) formats[kFormatWaveform] = RenderWaveform(range);
    if (formats.empty()) return false;
    clipboard_.SetContent(std::move(formats));
    return true;
}

bool KDocClipboard::CutSignals(const std::vector<int>& ids, unsigned flags) {
    // The copy has to come first, because rendering reads the very records that RemoveSignals
    // drops.
    bool ok = CopySignals(ids, KWVFRect{}, flags);
    doc_.RemoveSignals(ids, true, true);
    return ok;
}

// ---- pasting signals --------------------------------------------------------

bool KDocClipboard::CanPasteSignals() {
    return clipboard_.HasFormat(kFormatSignalsType) || clipboard_.HasFormat(kFormatWaveformSignal) ||
           clipboard_.HasFormat(kFormatWaveform);
}

// Takes the data from block when one is given, else from the clipboard, where the records with
// events are preferred to the plain list of types. With asCopies each signal gets a free name;
// without it the events of a name that exists go into the existing signal.
bool KDocClipboard::PasteSignals(const std::vector<uint8_t>* block, const std::string& format, bool asCopies,
                                 std::string* error) {
    std::vector<uint8_t> data;
    bool binary = false;
    if (block) {
        if (format == kFormatWaveformSignal) {
            data = *block;
            binary = true;
        }
    } else if (clipboard_.GetData(kFormatWaveformSignal, data)) {
        binary = true;
    }
    if (!binary) {
        std::vector<uint8_t> types;
        if (block) {
            if (format != kFormatSignalsType) return false;
            types = *block;
        } else if (!clipboard_.GetData(kFormatSignalsType, types)) {
            return false;
        }
        return PasteSignalTypes(types, asCopies, error);
    }
    ClipReader in{data};
    int64_t header;
    if (!in.Get(header) || header < 0) {
        if (error) *error = "the signal data is too short";
        return false;
    }
    pastedLength_ = header;
    auto batch = doc_.BeginAddSignals();
    KEventChangeSet cs(doc_, true);
    KSignalRecord* target = nullptr;
    int counter = 0;
    bool ok = true;
    // A record that does not fit ends the loop with ok false, but what was read before it is still
    // added, given its values and shown below.
    for (;;) {
        if (in.Left() == 0) break;
        SignalRecord50 rec;
        if (!in.Get(rec)) {
            if (error) *error = "a signal record is cut short";
            ok = false;
            break;
        }
        // The names and counts come from outside: each must fit what is left.
        if (rec.nameLength < 1 || rec.typeLength < 1 || size_t(rec.nameLength) > in.Left() ||
            size_t(rec.typeLength) > in.Left() - size_t(rec.nameLength) || rec.valueSize < 0 || rec.valueSize > 8) {
            if (error) *error = "a signal record has sizes that do not fit the data";
            ok = false;
            break;
        }
        std::string name(size_t(rec.nameLength), '\0'), type(size_t(rec.typeLength), '\0');
        in.GetBytes(name.data(), name.size());
        in.GetBytes(type.data(), type.size());
        if (name.back() != '\0' || type.back() != '\0') {
            if (error) *error = "a signal name or type is not terminated";
            ok = false;
            break;
        }
        name.pop_back();
        type.pop_back();
        if (rec.flags & 1) {
            std::string simType = doc_.GetSimulatorTypeInfo(name);
            if (doc_.IsSimulationActive() && !simType.empty() && simType != type) break;
            KSignalDescription d{name};
            // AddSignal counts shapes from 0 and stores them from 1, so a stored 2 is passed as 1
            // and becomes 2 again. Anything outside 1 to 3 becomes 255, which AddSignal turns into
            // 0.
            d.shape = int16_t(rec.shape >= 1 && rec.shape <= 3 ? rec.shape - 1 : 255);
            int radix = int((uint32_t(rec.display) >> 3) & 0x3F);
            d.radix = int16_t(radix);
            d.height = rec.height;
            d.color = rec.color;
            d.typeId = doc_.Types().RegisterType(type);
            if (asCopies) {
                doc_.MakeCopyName(d.fullName);
                target = doc_.AddSignal(d, *batch);
                if (target) {
                    target->mode = rec.mode;
                    target->analogMin = rec.analogMin;
                    target->analogMax = rec.analogMax;
                }
            } else if (int existing = doc_.FindSignal(name)) {
                target = doc_.GetSignal(existing);
            } else {
                target = doc_.AddSignal(d, *batch);
                if (target) target->mode = rec.mode;
            }
            // Counts the leaf records since the last starting record. For a two-element bus the
            // start has counter 0 and its leaves have 1 and 2, which pick leaves[0] and leaves[1].
            counter = 0;
        } else {
            ++counter;
        }
        if (!(rec.flags & 2)) {
            int32_t count;
            // Dividing the bytes left by the size of one event bounds the count before the loop:
            // with one-byte values and 90 bytes left at most 10 events are accepted. So the reads
            // in the loop cannot run out.
            if (!in.Get(count) || count < 0 || size_t(count) > in.Left() / (8 + size_t(rec.valueSize))) {
                if (error) *error = "an event count does not fit the data";
                ok = false;
                break;
            }
            // Leaf 0 is the target itself; a bus's leaves count from 1.
            KSignalRecord* leaf = nullptr;
            if (target && !target->HasElements()) {
                leaf = counter == 0 ? target : nullptr;
            } else if (target && counter >= 1) {
                std::vector<KSignalRecord*> leaves = doc_.ScalarElements(target);
                if (size_t(counter) <= leaves.size()) leaf = leaves[size_t(counter) - 1];
            }
            // The events are read even when no signal takes them, because the next record begins
            // right behind them. Values of another size than the leaf's are dropped.
            for (int32_t k = 0; k < count; ++k) {
                int64_t t = -1;
                std::vector<uint8_t> v(static_cast<size_t>(rec.valueSize));
                in.Get(t);
                in.GetBytes(v.data(), v.size());
                if (leaf && rec.valueSize == leaf->GetValueSize() && t >= 0)
                    cs.AddValue(leaf->id, t, v.data(), int(v.size()));
            }
        }
    }
    // The batch is moved away on the next line, so its ids are copied first.
    std::vector<int> added = batch->ids;
    doc_.EndAddSignals(std::move(batch), 0, true);
    if (!cs.values.empty() || !cs.elements.empty()) doc_.ApplyChanges(0, header, cs, false);
    std::vector<int> rows = doc_.Rows();
    // Only top-level signals get a row of their own; the batch also lists the elements built for
    // them.
    for (int id : added)
        if (KSignalRecord* r = doc_.GetSignal(id); r && r->parentId == 0) rows.push_back(id);
    doc_.SetRowOrder(rows);
    return ok;
}

bool KDocClipboard::PasteSignalTypes(const std::vector<uint8_t>& block, bool allowExisting, std::string* error) {
    ClipReader in{block};
    uint32_t count;
    // An entry takes at least 12 bytes (flags, mode and length), so a count larger than a twelfth
    // of the bytes left cannot be true.
    if (!in.Get(count) || count > in.Left() / 12) {
        if (error) *error = "the signal list is too short for its count";
        return false;
    }
    auto batch = doc_.BeginAddSignals();
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t flags, mode;
        uint32_t length;
        if (!in.Get(flags) || !in.Get(mode) || !in.Get(length) || length > in.Left()) {
            if (error) *error = "a signal list entry does not fit the data";
            ok = false;
            break;
        }
        std::string name(length, '\0');
        in.GetBytes(name.data(), length);
        // An entry that is skipped has been read in full, so the next one still starts at the
        // right place. Modes 0 and 7 are not pasted.
        if (!(flags & 1) || mode < 1 || mode > 6) continue;
        if (!allowExisting && doc_.FindSignal(name)) continue;
        doc_.MakeCopyName(name);
        if (KSignalRecord* r = doc_.AddSignal({name}, *batch)) r->mode = mode;
    }
    doc_.EndAddSignals(std::move(batch), 0, true);
    return ok;
}

// ---- pasting a waveform -----------------------------------------------------

bool KDocClipboard::TargetCheck(const std::string& text, int target, int& n, std::string* error) {
    // Checks that the rows from target on have the same types, in the same order, as the rows in
    // the text. n is set only on success, and a target without a row fails without an error text.
    KSignalRecord* t = doc_.GetSignal(target);
    if (!t || t->row < 0) return false;
    TextReader in(text);
    std::string word;
    int64_t rows;
    if (!in.Word(word) || word != "SIGNALS" || !in.Int(rows, 0, doc_.GetRowCount())) {
        if (error) *error = "the waveform data does not start with its rows";
        return false;
    }
    for (int64_t i = 0; i < rows; ++i) {
        KSignalRecord* r = doc_.GetSignalAtRow(t->row + int(i));
        std::string type;
        if (!r || r->IsCopy() || !in.Text(type) || type != doc_.GetSignalTypeInfo(r->id)) {
            if (error) *error = "the waveform data does not fit the rows from the target on";
            return false;
        }
    }
    n = int(rows);
    return true;
}

bool KDocClipboard::CanPasteWaveform(int target) {
    KSignalRecord* t = doc_.GetSignal(target);
    // Ids 0 and -1 name no signal of a row: 0 is what a failed search returns, -1 is the root
    // record.
    if (target == 0 || target == -1 || !t || t->IsCopy()) return false;
    std::vector<uint8_t> data;
    if (!clipboard_.GetData(kFormatWaveform, data)) return false;
    int n;
    return TargetCheck(std::string(data.begin(), data.end()), target, n, nullptr);
}

int64_t KDocClipboard::GetWaveformLength() {
    std::vector<uint8_t> data;
    if (!clipboard_.GetData(kFormatWaveform, data)) return -1;
    TextReader in(std::string(data.begin(), data.end()));
    std::string w, type;
    int64_t n, len;
    if (!in.Word(w) || w != "SIGNALS" || !in.Int(n, 0, 1 << 20)) return -1;
    for (int64_t i = 0; i < n; ++i)
        if (!in.Text(type)) return -1;
    // The renderer writes no length when there are no rows, so zero is returned without reading
    // on. The result -1 means that there is no waveform or that it cannot be read.
    if (n == 0) return 0;
    return in.Time(len) ? len : -1;
}

int KDocClipboard::GetWaveformSignalCount() {
    std::vector<uint8_t> data;
    if (!clipboard_.GetData(kFormatWaveform, data)) return -1;
    TextReader in(std::string(data.begin(), data.end()));
    std::string w;
    int64_t n;
    if (!in.Word(w) || w != "SIGNALS" || !in.Int(n, 0, 1 << 20)) return -1;
    return int(n);
}

// Writes the clipboard's rows into the rows from target on, shifted so that offset 0 falls on t.
// from and to grow to cover what was touched, and changed receives the ids of the rows.
bool KDocClipboard::PasteWaveform(int64_t t, int target, int64_t& from, int64_t& to, std::vector<int>& changed,
                                  std::string* error) {
    std::vector<uint8_t> data;
    if (!clipboard_.GetData(kFormatWaveform, data)) return false;
    std::string text(data.begin(), data.end());
    pastedLength_ = -1;
    int n = 0;
    if (!TargetCheck(text, target, n, error)) return false;
    TextReader in(text);
    std::string word, type;
    int64_t rows;
    // TargetCheck has just read this same header, so the second reader goes over it without
    // testing the results.
    in.Word(word);
    in.Int(rows, 0, n);
    for (int i = 0; i < n; ++i) in.Text(type);
    int targetRow = doc_.GetSignal(target)->row;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    from = to = t;
    if (n > 0) {
        int64_t length;
        if (!in.Time(length) || length < 0) return fail("the waveform length cannot be read");
        pastedLength_ = length;
        // Values are gathered here for all rows and applied once after the loop, so a row that
        // cannot be read returns before ApplyChanges.
        KEventChangeSet cs(doc_, true);
        bool haveLo = false;
        int64_t lo = 0, hi = 0;
        for (int i = 0; i < n; ++i) {
            KSignalRecord* r = doc_.GetSignalAtRow(targetRow + i);
            int64_t size, k;
            if (!in.Int(size, 0, 1 << 16) || !in.Int(k, 0, int64_t(text.size())))
                return fail("a row's sizes cannot be read");
            int64_t s = t;
            if (k > 0 && r->typeId != 0) {
                if (size != r->GetTotalSize()) return fail("a row's value size does not match its signal");
                std::vector<uint8_t> v(static_cast<size_t>(size));
                for (int64_t e = 0; e < k; ++e) {
                    int64_t x;
                    if (!in.Time(x)) return fail("an event time cannot be read");
                    // The row's interval starts at its first event: with t = 100, a first offset
                    // of 0 and a length of 50 it runs from 100 to 150.
                    if (e == 0) s = t + x;
                    for (auto& b : v) {
                        int64_t byte;
                        if (!in.Int(byte, 0, 255)) return fail("a value byte cannot be read");
                        b = uint8_t(byte);
                    }
                    cs.AddValue(r->id, t + x, v.data(), int(v.size()));
                }
            }
            if (!haveLo || s < lo) lo = s;
            if (!haveLo || s + length > hi) hi = s + length;
            haveLo = true;
            KTimeStamp f, l;
            if (r->GetTimeRange(f, l)) {
                // An interval wholly outside the signal's range is stretched to reach it. With a
                // range of 200 to 300, 100 to 150 becomes 100 to 199, and 400 to 450 becomes 300
                // to 450.
                if (hi < f.time)
                    hi = f.time - 1;
                else if (lo > l.time)
                    lo = l.time;
            }
            from = std::min(from, lo);
            to = std::max(to, hi);
            changed.push_back(r->id);
        }
        doc_.ApplyChanges(lo, hi, cs, doc_.IsInsertMode());
    }
    int64_t count;
    if (in.Word(word) && word == "Comments" && in.Int(count, 0, int64_t(text.size()))) {
        for (int64_t i = 0; i < count; ++i) {
            int64_t r, x;
            std::string ctext;
            if (!in.Int(r, -(1 << 20), 1 << 20) || !in.Time(x) || !in.Text(ctext))
                return fail("a comment cannot be read");
            // Row offsets can point outside the rows of the document; GetSignalAtRow then gives
            // null and the entry is skipped.
            KSignalRecord* s = doc_.GetSignalAtRow(targetRow + int(r));
            if (!s) continue;
            auto c = std::make_unique<KWaveComment>();
            c->text = ctext;
            c->SetPosition({s->id, -1, 0, t + x, 0});
            doc_.AddItem(std::move(c), 0, true);
        }
    }
    // Old measurements with an end in the pasted interval are marked and removed before the pasted
    // ones are added, or the new ones could be marked too.
    doc_.UpdateMeasurements(target, from, to);
    doc_.RemoveMarkedItems();
    if (in.Word(word) && word == "EventsExtents" && in.Int(count, 0, int64_t(text.size()))) {
        for (int64_t i = 0; i < count; ++i) {
            int64_t a, b, x, y;
            if (!in.Int(a, -(1 << 20), 1 << 20) || !in.Int(b, -(1 << 20), 1 << 20) || !in.Time(x) || !in.Time(y))
                return fail("a measurement cannot be read");
            KSignalRecord* sa = doc_.GetSignalAtRow(targetRow + int(a));
            KSignalRecord* sb = doc_.GetSignalAtRow(targetRow + int(b));
            if (!sa || !sb) continue;
            doc_.AddItem(std::make_unique<KEventsExtent>(t + x, t + y, sa->id, sb->id), 0, true);
        }
    }
    return true;
}

}  // namespace tpad
