#include "tracepad/shell/difference.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "tracepad/streams.h"

namespace tpad {

void OpenDifference(KDifferenceList& list, int64_t t) {
    if (list.empty()) {
        list.push_back({t, -1});
        return;
    }
    if (list.back().start > t) {
        auto keep = std::find_if(list.begin(), list.end(), [t](const KDifferenceInterval& i) { return i.start > t; });
        list.erase(keep, list.end());
        if (list.empty()) {
            list.push_back({t, -1});
            return;
        }
    }
    KDifferenceInterval& last = list.back();
    // An open end (-1) is below any time, so it never counts here.
    if (last.end >= t) {
        last.end = -1;
        return;
    }
    if (last.IsOpen()) return;
    list.push_back({t, -1});
}

void CloseDifference(KDifferenceList& list, int64_t t) {
    if (list.empty() || !list.back().IsOpen()) return;
    if (list.back().start >= t)
        list.pop_back();
    else
        list.back().end = t;
}

void UniteInterval(KDifferenceList& list, KDifferenceInterval interval) {
    size_t i = 0;
    while (i < list.size()) {
        const KDifferenceInterval& e = list[i];
        if (e.start > interval.end) {
            list.insert(list.begin() + std::ptrdiff_t(i), interval);
            return;
        }
        if (e.end < interval.start) {
            ++i;
            continue;
        }
        interval.start = std::min(interval.start, e.start);
        interval.end = std::max(interval.end, e.end);
        list.erase(list.begin() + std::ptrdiff_t(i));
        i = 0;
    }
    list.push_back(interval);
}

namespace {

struct Record {
    int id = 0;
    int fileHandle = -1;
    int64_t earlierEnd = 0, laterEnd = 0;
    int size = 0;
    uint8_t fileValue[8] = {};
    uint8_t waveValue[8] = {};
    KDifferenceList* list = nullptr;
};

int64_t DeclaredEnd(KEventsStreamReader& reader, int handle) {
    char kind = 'S';
    int number = 0, mode = 0;
    std::string name;
    int64_t end = 0;
    if (!reader.GetSignalInfo(handle, kind, number, name, mode, end)) return 0;
    // A signal declared without its end (-1, as a running simulator writes
    // it) lasts as long as the stream, as the document reads it.
    return end < 0 ? reader.GetEndTime() : end;
}

// Marks a signal that takes no part.
Record notRelevant;
Record* const kNone = &notRelevant;

// One stream's walk over the events of the signals that take part.
class Side {
public:
    Side(KEventsStreamReader& reader, const std::unordered_map<int, Record*>& relevant, bool fileSide)
        : reader_(reader), relevant_(relevant), fileSide_(fileSide) {
        // Handles are small numbers in the streams the tools write: a table
        // answers faster than a hash per event.
        int largest = -1;
        for (auto& [h, r] : relevant) largest = std::max(largest, h);
        if (largest >= 0 && largest < kTableLimit) {
            table_.assign(size_t(largest) + 1, kNone);
            for (auto& [h, r] : relevant)
                if (h >= 0) table_[size_t(h)] = r;
        }
    }

    // Moves to the next event of a relevant signal; false at the end.
    bool Next() {
        for (;;) {
            int h = reader_.NextEvent();
            if (h == -1) {
                ended_ = true;
                record_ = nullptr;
                return false;
            }
            Record* r = Lookup(h);
            if (r != kNone) {
                record_ = r;
                time_ = reader_.GetTime();
                return true;
            }
        }
    }
    bool Ended() const { return ended_; }
    int64_t Time() const { return time_; }
    Record* Current() const { return record_; }
    void ReadValue() {
        if (!record_) return;
        uint8_t buffer[8] = {};
        reader_.GetEventValue(buffer);
        std::memcpy(fileSide_ ? record_->fileValue : record_->waveValue, buffer, size_t(record_->size));
    }
    // Compares with the values already read.
    void CompareRead() {
        if (!record_) return;
        if (std::memcmp(record_->fileValue, record_->waveValue, size_t(record_->size)) == 0)
            CloseDifference(*record_->list, time_);
        else
            OpenDifference(*record_->list, time_);
    }
    void Compare() {
        ReadValue();
        CompareRead();
    }
    // Compares at the current event and the following ones below limit.
    void AdvanceUpTo(int64_t limit) {
        do {
            Compare();
        } while (Next() && time_ < limit);
    }

private:
    static constexpr int kTableLimit = 1 << 22;
    Record* Lookup(int h) const {
        if (!table_.empty()) return h >= 0 && size_t(h) < table_.size() ? table_[size_t(h)] : kNone;
        auto it = relevant_.find(h);
        return it == relevant_.end() ? kNone : it->second;
    }

    KEventsStreamReader& reader_;
    const std::unordered_map<int, Record*>& relevant_;
    std::vector<Record*> table_;
    bool fileSide_;
    bool ended_ = false;
    int64_t time_ = 0;
    Record* record_ = nullptr;
};

}  // namespace

void ComputeDifferences(KEventsStreamReader& file, KEventsStreamReader& waveform,
                        const std::map<int, KMatchedLeaf>& leaves, std::map<int, KDifferenceList>& differences) {
    std::map<int, Record> records;
    std::unordered_map<int, Record*> byFileHandle, byId;
    int64_t latestFileEnd = 0, latestWaveEnd = 0;
    for (const auto& [id, leaf] : leaves) {
        KDifferenceList& list = differences[id];
        list.clear();
        file.Seek(0);
        waveform.Seek(0);
        const int64_t f = DeclaredEnd(file, leaf.fileHandle);
        int64_t w = DeclaredEnd(waveform, id);
        if (f == 0 && w == 0) continue;
        if (f == 0 || w == 0) {
            OpenDifference(list, 0);
            CloseDifference(list, f == 0 ? w : f);
            continue;
        }
        // Ends within 2 of each other are one end: streams written by
        // different tools round the last step differently.
        if (w >= f - 2 && w <= f + 2) w = f;
        if (leaf.valueSize <= 0) continue;
        Record& r = records[id];
        r.id = id;
        r.fileHandle = leaf.fileHandle;
        r.earlierEnd = std::min(f, w);
        r.laterEnd = std::max(f, w);
        r.size = std::min(leaf.valueSize, 8);
        r.list = &list;
        latestFileEnd = std::max(latestFileEnd, f);
        latestWaveEnd = std::max(latestWaveEnd, w);
    }
    for (auto& [id, r] : records) {
        byFileHandle[r.fileHandle] = &r;
        byId[id] = &r;
    }
    file.Seek(0);
    waveform.Seek(0);
    for (auto& [id, r] : records) {
        uint8_t fb[8] = {}, wb[8] = {};
        const bool hasFile = file.GetSignalValue(r.fileHandle, fb);
        const bool hasWave = waveform.GetSignalValue(id, wb);
        std::memcpy(r.fileValue, fb, size_t(r.size));
        std::memcpy(r.waveValue, wb, size_t(r.size));
        if (hasFile != hasWave || (hasFile && std::memcmp(fb, wb, size_t(r.size)) != 0)) OpenDifference(*r.list, 0);
    }

    // The waveform's stream offers the events of every matched leaf; those
    // without a record are skipped when compared.
    std::unordered_map<int, Record*> waveRelevant = byId;
    for (const auto& [id, leaf] : leaves) waveRelevant.emplace(id, nullptr);
    Side fs(file, byFileHandle, true), ws(waveform, waveRelevant, false);
    if (!records.empty()) {
        fs.Next();
        ws.Next();
        for (;;) {
            if (fs.Ended()) {
                if (!ws.Ended()) ws.AdvanceUpTo(latestWaveEnd);
                break;
            }
            if (ws.Ended()) {
                fs.AdvanceUpTo(latestFileEnd);
                break;
            }
            if (fs.Time() < ws.Time()) {
                const int64_t limit = ws.Time();
                fs.AdvanceUpTo(limit);
                continue;
            }
            if (ws.Time() < fs.Time()) {
                const int64_t limit = fs.Time();
                ws.AdvanceUpTo(limit);
                continue;
            }
            // One instant in both: both new values count before either is
            // compared, so a change made in both leaves no difference.
            fs.ReadValue();
            ws.ReadValue();
            ws.CompareRead();
            fs.CompareRead();
            fs.Next();
            ws.Next();
        }
    }
    for (auto& [id, r] : records) {
        OpenDifference(*r.list, r.earlierEnd);
        CloseDifference(*r.list, r.laterEnd);
    }
}

}  // namespace tpad
