// The binary wave stream.
#include "tracetape/tracetape.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/printf.h>

#include "platform/files.h"

namespace tracetape {

namespace {

constexpr char kMagic[10] = {'w', 'a', 'v', 'e', 's', 't', 'r', '0', '0', '1'};
// Ten magic bytes and the 4-byte offset of the footer. The offset stays 0 until the stream is
// closed, which is how a reader recognises a stream still being written.
constexpr int kHeaderSize = 14;
constexpr int kBlock = 10240;

// Record op codes. SetValue relies on each extended code being its short form plus one, and the
// width helpers below read the size and the handle form from the code's bits.
enum Op : uint8_t {
    kOfs = 0xF0,
    kTime = 0xF1,
    kDelta = 0xF2,
    kXDelta = 0xF3,
    kStone = 0xFF,
    kMovB = 0x10,
    kXMovB = 0x11,
    kMovW = 0x20,
    kXMovW = 0x21,
    kMovD = 0x40,
    kXMovD = 0x41,
    kMovQ = 0x80,
    kXMovQ = 0x81,
    kRaw = 0x90,
    kXRaw = 0x91,
};

std::mutex g_handlerLock;
MessageHandler g_handler;

void Message(const std::string& text, const std::string& caption) {
    MessageHandler h;
    {
        // The handler is copied under the lock and called outside it, so a handler may itself call
        // SetMessageHandler without a deadlock.
        std::lock_guard<std::mutex> lock(g_handlerLock);
        h = g_handler;
    }
    if (h)
        h(text, caption);
    else
        std::cerr << caption << ": " << text << std::endl;
}

// The Put helpers write the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::string& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b += char((v >> (8 * i)) & 0xFF);
}
// Operand widths of the value records: the value's size follows the op
// code's high nibble (1, 2, 4 or 8 bytes), the handle takes two bytes in the
// extended (odd) forms and one otherwise.
int ValueWidth(int op) { return (op & 0xF0) == 0x10 ? 1 : (op & 0xF0) == 0x20 ? 2 : (op & 0xF0) == 0x40 ? 4 : 8; }
int HandleWidth(int op) { return (op & 1) ? 2 : 1; }

// The inverse of the Put helpers for n up to 8. It starts at the highest byte: 34 12 with n = 2
// gives 0x12, then 0x1234.
uint64_t Get(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One record as the decoder reads it; a milestone's table is left in the
// file for the caller.
struct Record {
    int op = EOF;          // op code; EOF at the end of the file
    uint64_t time = 0;     // ofs: the step; time and stone: the time
    uint32_t delta = 0;    // delta and xdelta
    uint32_t prev = 0;     // stone: offset of the previous milestone
    uint32_t entries = 0;  // stone: entries of its table
    int handle = 0;        // value and raw records
    int width = 0;         // value records: 1, 2, 4 or 8 bytes
    unsigned char value[8] = {};
    std::vector<unsigned char> raw;  // raw records: the bytes read
    bool IsValue() const { return width != 0; }
};

// One class for reading, writing and updating; mode_ decides which calls work. Writing appends
// records and, at intervals, a milestone: the time, a link to the previous milestone and a table
// of all current values. Reading looks up the milestone at or before a time in index_, loads its
// table and replays the records from there, so time_, delta_ and values_ describe the current
// position.
class CTracetape final : public icTracetape {
public:
    ~CTracetape() override { Close(); }

    // For a closed stream the footer leads to the last milestone, and BuildIndex follows the links
    // back to the first. With a footer offset of 0 the open succeeds with an empty index, and
    // SeekMilestone fails until IndexFrom has filled it.
    bool OpenRead(const std::string& path) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) return false;
        mode_ = kModeRead;
        if (!CheckMagic()) return Abandon();
        if (footerOffset_ == 0) return true;  // still being written: IndexFrom
        // A damaged stream is reported with what is wrong, as a wrong magic is.
        if (!ReadFooter()) return Damaged(fmt::format("its footer at offset {:05X} cannot be read", footerOffset_));
        if (lastStone_ == 0) return Damaged("its footer names no milestone");
        if (!Seek(lastStone_) || !BuildIndex(false))
            return Damaged(fmt::format("the chain of milestones from offset {:05X} is broken", lastStone_));
        return true;
    }

    // Accepts only a closed stream and keeps its contents. No index is built and the value setters
    // refuse this mode; WriteBytes is what changes the file.
    bool OpenUpdate(const std::string& path) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "r+b");
        if (!file_) return false;
        mode_ = kModeUpdate;
        if (!CheckMagic() || footerOffset_ == 0 || !ReadFooter() || lastStone_ == 0) return Abandon();
        return true;
    }

    bool OpenWrite(const std::string& path) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "w+b");  // readable too, for SaveCopy
        if (!file_) return false;
        mode_ = kModeWrite;
        if (!StartWriting()) return Abandon();
        return true;
    }

    // Close removes a temporary file after closing it.
    void SetTemporary(bool t) { temporary_ = t; }

    uint32_t AddRef() override { return ++refs_; }
    // The count goes into a local because refs_ is gone after the delete. The destructor runs
    // Close, so the last Release is what completes a written stream.
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // Kept in 16 bits, so 0 to 65535 come through unchanged. With 0, every step to a new time
    // writes a milestone.
    void SetMilestoneInterval(int records) override { interval_ = uint16_t(records); }
    int GetLastMilestoneOffset() override { return int(lastStone_); }
    // The returned pointer is into the caller's string and lasts only while that string is
    // unchanged. The name is filled in even when the result is null.
    const char* GetFileName(std::string& name) override {
        name = path_;
        return file_ ? name.c_str() : nullptr;
    }
    int64_t GetTime() override { return time_; }
    // While writing, the current time is also the largest, since SetTime refuses to go back.
    int64_t GetMaxTime() override {
        if (mode_ == kModeRead) return maxTime_;
        if (mode_ == kModeWrite) return time_;
        return -1;
    }
    int GetDelta() override { return int(delta_); }

    // The record is written before time_ changes, so a failed write leaves the time as it was.
    // MaybeMilestone comes last because the milestone must carry the new time.
    bool AdvanceTime(uint8_t step) override {
        if (step == 0 || mode_ != kModeWrite) return false;
        std::string b;
        b += char(kOfs);
        b += char(step);
        if (!Append(b)) return false;
        time_ += step;
        delta_ = 0;
        return MaybeMilestone();
    }

    bool SetTime(int64_t t) override {
        // A time record of 0 is the end mark of the stream, so it cannot be written as a time; a
        // new stream stands at 0 anyway.
        if (t == 0 || mode_ != kModeWrite) return false;
        if (t < time_) return false;  // no record form for going back
        // Steps up to 255 fit the two-byte record: from 10, time 265 takes it and 266 needs the
        // nine-byte one. Setting the current time again gives a step of 0, which AdvanceTime
        // refuses.
        if (t - time_ <= 255) return AdvanceTime(uint8_t(t - time_));
        std::string b;
        b += char(kTime);
        Put64(b, uint64_t(t));
        if (!Append(b)) return false;
        time_ = t;
        delta_ = 0;
        return MaybeMilestone();
    }

    bool SetDelta(int d) override {
        if (mode_ != kModeWrite || d < 0 || d > 0xFFFF) return false;
        std::string b;
        // 255 is written as F2 FF, 256 as F3 00 01. Deltas do not count towards the milestone
        // interval.
        if (d < 256) {
            b += char(kDelta);
            b += char(d);
        } else {
            b += char(kXDelta);
            Put16(b, uint32_t(d));
        }
        if (!Append(b)) return false;
        delta_ = uint32_t(d);
        return true;
    }

    bool SetByte(int h, uint8_t v) override { return SetValue(h, kMovB, &v, 1); }
    bool SetWord(int h, uint16_t v) override {
        unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return SetValue(h, kMovW, b, 2);
    }
    // Takes the narrowest form: 200 is stored as a byte, 300 as a word, 70000 in four bytes.
    // Readers see no difference, since Next pads short values to four bytes.
    bool SetDword(int h, uint32_t v) override {
        if (v < 256) return SetByte(h, uint8_t(v));
        if (v < 65536) return SetWord(h, uint16_t(v));
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
        return SetValue(h, kMovD, b, 4);
    }
    // Not narrowed like SetDword: the width of 8 is what makes Next report a size of 8.
    bool SetQword(int h, uint64_t v) override {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        return SetValue(h, kMovQ, b, 8);
    }
    // The size field is one byte, so a raw value has at most 255 bytes. It is not entered in
    // values_; milestones do not carry it and Next passes over it.
    bool SetRaw(int h, uint8_t size, const void* bytes) override {
        if (mode_ != kModeWrite || h < 0 || h > 0xFFFF || (size && !bytes)) return false;
        std::string b;
        b += char(h < 256 ? kRaw : kXRaw);
        if (h < 256)
            b += char(h);
        else
            Put16(b, uint32_t(h));
        b += char(size);
        b.append(static_cast<const char*>(bytes), size);
        if (!Append(b)) return false;
        ++sinceStone_;
        return true;
    }

    // Writes a closed stream even from one still being written: the records are copied, then the
    // copy gets its own end record, footer and header. pread leaves the source's file position
    // alone, so writing or reading can go on afterwards.
    bool SaveCopy(const char* path) override {
        if (!file_ || !path) return false;
        // pread goes past the stdio buffer, so records still held there have to reach the file
        // first.
        if (mode_ == kModeWrite && std::fflush(file_) != 0) return false;
        struct stat st {};
        if (::fstat(fileno(file_), &st) != 0) return false;
        long size = long(st.st_size);
        // Up to the end record of a closed stream; the whole data of one being written.
        long dataEnd = footerOffset_ ? long(footerOffset_) - 9 : size;
        if (dataEnd < kHeaderSize || dataEnd > size) return false;
        plat::AtomicFile copy(path);
        bool ok = copy.Open();
        std::vector<char> block(kBlock);
        for (long done = 0; ok && done < dataEnd;) {
            size_t n = size_t(std::min<long>(kBlock, dataEnd - done));
            ok = ::pread(fileno(file_), block.data(), n, done) == ssize_t(n) &&
                 copy.Write(std::string_view(block.data(), n));
            done += long(n);
        }
        if (!ok) {
            copy.Abandon();
            return false;
        }
        // The newest indexed milestone. An updating stream has no index from its opening and falls
        // back on the one its footer named.
        uint32_t stone = 0;
        if (!index_.empty())
            stone = index_.rbegin()->second;
        else
            stone = lastStone_;
        std::string tail;
        tail += char(kTime);
        Put64(tail, 0);
        // The end record takes nine bytes, the op code and eight zeros, and the footer follows it:
        // with data up to 100 the footer is at 109.
        uint32_t footer = uint32_t(dataEnd) + 9;
        Put32(tail, stone);
        Put64(tail, uint64_t(GetMaxTime()));
        ok = copy.Write(tail);
        // The copy's header with its footer offset.
        std::string head(kMagic, 10);
        Put32(head, footer);
        ok = ok && std::fflush(copy.Stream()) == 0 && std::fseek(copy.Stream(), 0, SEEK_SET) == 0 && copy.Write(head);
        if (!ok) {
            copy.Abandon();
            return false;
        }
        return copy.Commit();
    }

    // Takes the offset of a milestone, such as GetLastMilestoneOffset returns, and may be called
    // again as a stream grows. The walk moves the file position, so SeekMilestone has to come
    // before the next read of events.
    bool IndexFrom(int offset) override {
        if (!file_ || offset < kHeaderSize || !Seek(uint32_t(offset))) return false;
        return BuildIndex(true);
    }

    bool SeekMilestone(int64_t t) override {
        if (index_.empty()) {
            end_ = true;
            return false;
        }
        // The last milestone at or before t. With milestones at 0, 50 and 120, t = 50 and t = 119
        // both give 50; a time before the first one gives the first.
        auto it = index_.upper_bound(t);
        if (it != index_.begin()) --it;
        // Loading the table leaves the file just behind the milestone, with the value of each
        // signal known without reading anything earlier.
        if (!Seek(it->second) || !ReadMilestone(true)) return false;
        delta_ = 0;
        end_ = false;
        return true;
    }

    // The three variants differ in two flags of Next: whether a milestone on the way replaces the
    // value table, and whether a time record ends the call with -1.
    int NextEvent(void* value) override { return Next(value, nullptr, true, false); }
    int NextEventSized(void* value, int* size) override { return Next(value, size, false, false); }
    int NextEventInStep(void* value, int* size) override { return Next(value, size, true, true); }

    // Widens a range to milestones: with 0, 50 and 120, the range 10 to 60 becomes 0 to 120. Past
    // the last milestone the upper end is the maximum time, or the lower end when that is -1.
    bool GetMilestoneRange(const int64_t range[2], int64_t out[2]) override {
        if (index_.empty() || !range || !out) return false;
        auto it = index_.upper_bound(range[0]);
        if (it != index_.begin()) --it;
        out[0] = it->first;
        auto after = index_.upper_bound(range[1]);
        out[1] = after != index_.end() ? after->first : GetMaxTime();
        if (out[1] == -1) out[1] = out[0];
        return true;
    }

    bool SeekUserData() override {
        if (mode_ != kModeRead || footerOffset_ == 0) return false;
        // The footer is 12 bytes, a 4-byte offset and an 8-byte time; appended data starts right
        // behind it.
        if (std::fseek(file_, long(footerOffset_) + 12, SEEK_SET) != 0) return false;
        int c = std::fgetc(file_);
        if (c == EOF) return false;
        // The byte was read only to see whether there is any data, so it goes back for ReadBytes.
        std::ungetc(c, file_);
        return true;
    }

    bool Reserved() override { return true; }

    bool PrepareSwitch() override {
        if (!file_) return false;
        // C requires a file positioning call between reading and writing on one stream; a seek by
        // zero does that without moving.
        std::fseek(file_, 0, SEEK_CUR);
        return mode_ == kModeUpdate;
    }

    bool Truncate() override {
        // Flushed first, so that buffered bytes are in the file before it is cut at the current
        // position.
        if (!Flush()) return false;
        long pos = std::ftell(file_);
        return pos >= 0 && ::ftruncate(fileno(file_), pos) == 0;
    }

    bool ReadBytes(void* bytes, int n) override {
        return file_ && n >= 0 && (n == 0 || std::fread(bytes, 1, size_t(n), file_) == size_t(n));
    }
    bool WriteBytes(const void* bytes, int n) override {
        if (!file_ || n < 0 || mode_ == kModeRead) return false;
        bool ok = n == 0 || std::fwrite(bytes, 1, size_t(n), file_) == size_t(n);
        // Remembered so that Close can report the failure even if the caller ignored this result.
        if (!ok) writeFailed_ = true;
        return ok;
    }

    bool Flush() override { return file_ && std::fflush(file_) == 0; }

    // Starts the same path over as an empty stream. Close must run before the assignment, which
    // overwrites file_. Path and temporary flag are saved because the assignment resets every
    // field; the interval returns to 200 and the count to one reference.
    bool Restart() override {
        if (mode_ != kModeWrite || !file_) return false;
        std::string path = path_;
        bool temp = temporary_;
        Close();
        *this = CTracetape();
        refs_ = 1;
        temporary_ = temp;
        return OpenWrite(path);
    }

    bool Dump(TextOut& out) override;

    // Copies only the bytes stored, 1 to 8, and leaves the rest of the caller's buffer as it was;
    // GetValueWithSize pads instead.
    bool GetValue(int h, void* value) override {
        auto it = values_.find(uint32_t(h));
        if (it == values_.end() || !value) return false;
        std::memcpy(value, it->second.data(), std::min<size_t>(it->second.size(), 8));
        return true;
    }
    bool GetValueWithSize(int h, void* value, int* size) override {
        auto it = values_.find(uint32_t(h));
        if (it == values_.end() || !value) return false;
        // A one-byte 3 comes out as 03 00 00 00 with size 4, the same form in which Next delivers
        // it.
        std::memset(value, 0, 4);
        std::memcpy(value, it->second.data(), std::min<size_t>(it->second.size(), 8));
        if (size) *size = std::max<int>(4, int(it->second.size()));
        return true;
    }

    // Replays records, updating the value table, until the time is at least t. It can overshoot:
    // with times 10 and 20, SkipTo(15) returns 20.
    int64_t SkipTo(int64_t t) override {
        unsigned char v[8];
        int size;
        while (time_ < t) {
            // Next returns -1 at each time record as well as at the end, so AtEnd has to tell the
            // two apart.
            if (Next(v, &size, true, true) == -1 && AtEnd()) return -1;
        }
        return time_;
    }

    bool AtEnd() override {
        // end_ is needed besides the look at the file, because the footer still follows the end
        // record and the next byte would not be EOF.
        if (end_ || !file_) return true;
        int c = std::fgetc(file_);
        if (c == EOF) return true;
        std::ungetc(c, file_);
        return false;
    }

private:
    // The move copies file_ as a plain pointer, which works because Restart has closed its file
    // and the fresh object has none open.
    CTracetape& operator=(CTracetape&&) = default;

    // Closes without going through Close, so a failed open writes no end record and removes no
    // file. Returns false so that callers can return it directly.
    bool Abandon() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        mode_ = 0;
        return false;
    }

    bool Damaged(const std::string& why) {
        Message("Damaged wave stream (" + path_ + "): " + why, "Tracetape");
        return Abandon();
    }

    // A file shorter than the header is refused in the same way as one with the wrong magic.
    bool CheckMagic() {
        unsigned char head[kHeaderSize];
        if (std::fread(head, 1, kHeaderSize, file_) != size_t(kHeaderSize) || std::memcmp(head, kMagic, 10) != 0) {
            Message("Invalid file format (" + path_ + ")", "Tracetape");
            return false;
        }
        footerOffset_ = uint32_t(Get(head + 10, 4));
        return true;
    }

    bool ReadFooter() {
        unsigned char f[12];
        if (!Seek(footerOffset_) || std::fread(f, 1, 12, file_) != 12) return false;
        lastStone_ = uint32_t(Get(f, 4));
        maxTime_ = int64_t(Get(f + 4, 8));
        return true;
    }

    bool Seek(uint32_t offset) { return std::fseek(file_, long(offset), SEEK_SET) == 0; }

    int ReadByte() { return std::fgetc(file_); }

    bool ReadN(unsigned char* p, int n) { return std::fread(p, 1, size_t(n), file_) == size_t(n); }

    // Reads the next record (op code and operands).  False when the file
    // ends before the record is complete, or holds no record (op EOF);
    // an unknown op code is returned as read.
    bool ReadRecord(Record& r) {
        // Reset first, since a width left over from the previous record would make this one look
        // like a value.
        r = Record();
        r.op = ReadByte();
        // Room for the longest fixed operands, a milestone's 8-byte time, 4-byte link and 2-byte
        // count.
        unsigned char b[14];
        switch (r.op) {
        case EOF: return false;
        case kOfs:
            if (!ReadN(b, 1)) return false;
            r.time = b[0];
            return true;
        case kTime:
            if (!ReadN(b, 8)) return false;
            r.time = Get(b, 8);
            return true;
        case kDelta:
            if (!ReadN(b, 1)) return false;
            r.delta = b[0];
            return true;
        case kXDelta:
            if (!ReadN(b, 2)) return false;
            r.delta = uint32_t(Get(b, 2));
            return true;
        case kStone:
            if (!ReadN(b, 14)) return false;
            r.time = Get(b, 8);
            r.prev = uint32_t(Get(b + 8, 4));
            r.entries = uint32_t(Get(b + 12, 2));
            return true;
        case kMovB:
        case kXMovB:
        case kMovW:
        case kXMovW:
        case kMovD:
        case kXMovD:
        case kMovQ:
        case kXMovQ: {
            int hb = HandleWidth(r.op);
            r.width = ValueWidth(r.op);
            if (!ReadN(b, hb) || !ReadN(r.value, r.width)) return false;
            r.handle = int(Get(b, hb));
            return true;
        }
        case kRaw:
        case kXRaw: {
            int hb = r.op == kRaw ? 1 : 2;
            r.handle = -1;  // until the record's head is read
            if (!ReadN(b, hb + 1)) return false;
            r.handle = int(Get(b, hb));
            // b[hb] is the size byte behind the handle. Reading byte by byte keeps whatever the
            // file still held, which Dump lists for a record cut short.
            for (int i = 0; i < b[hb]; ++i) {
                int c = ReadByte();
                if (c == EOF) return false;
                r.raw.push_back(uint8_t(c));
            }
            return true;
        }
        default: return true;
        }
    }

    // Reads a milestone's table of `entries` values; load replaces the value
    // table.
    bool ReadStoneTable(uint32_t entries, bool load) {
        // Without the clearing, a signal first set after this milestone would keep its later value
        // when seeking back.
        if (load) values_.clear();
        for (uint32_t i = 0; i < entries; ++i) {
            unsigned char e[4];
            if (!ReadN(e, 4)) return false;
            uint32_t handle = uint32_t(Get(e, 2)), len = uint32_t(Get(e + 2, 2));
            // Milestones keep only 1-, 2-, 4- and 8-byte values; anything
            // else is a damaged file (and would overrun the callers' 8 bytes).
            if (len != 1 && len != 2 && len != 4 && len != 8) return false;
            std::vector<unsigned char> bytes(len);
            if (len && !ReadN(bytes.data(), int(len))) return false;
            // The bytes are read even when not loaded, which moves the file past the entry.
            if (load) values_[handle] = std::move(bytes);
        }
        return true;
    }

    // Reads the milestone at the current position (false when no complete
    // milestone is there); load replaces the value table.
    bool ReadMilestone(bool load, uint32_t* prev = nullptr) {
        Record r;
        if (!ReadRecord(r) || r.op != kStone || !ReadStoneTable(r.entries, load)) return false;
        if (prev) *prev = r.prev;
        // Set only once the whole milestone has been read.
        time_ = int64_t(r.time);
        return true;
    }

    // Walks the milestone chain backwards from the record at the current
    // position.  incremental: stop at a milestone older than the newest one
    // indexed already.
    bool BuildIndex(bool incremental) {
        long pos = std::ftell(file_);
        if (pos < 0) return false;
        uint32_t at = uint32_t(pos);
        int64_t newest = index_.empty() ? INT64_MIN : index_.rbegin()->first;
        // ReadMilestone overwrites time_, and indexing must not move the reader's current time.
        int64_t saveTime = time_;
        for (;;) {
            uint32_t prev = 0;
            if (!Seek(at) || !ReadMilestone(false, &prev)) {
                time_ = saveTime;
                return false;
            }
            // With 0 and 50 indexed, a chain of 180, 120, 50, 0 adds 180 and 120, stores 50 again
            // and stops at 0.
            if (incremental && time_ < newest) break;
            index_[time_] = at;
            // For a stream without a footer this is where the maximum time comes from; it starts
            // at -1.
            if (time_ > maxTime_) maxTime_ = time_;
            // Each link must lead backwards, so a damaged chain cannot loop.
            if (prev == 0) break;
            if (prev >= at || prev < uint32_t(kHeaderSize)) return false;
            at = prev;
        }
        time_ = saveTime;
        return true;
    }

    // The first milestone, at offset 14 with no values and a link of 0, is where every backward
    // walk ends. The flush lets a reader open the stream at once.
    bool StartWriting() {
        std::string b(kMagic, 10);
        Put32(b, 0);
        if (!Append(b)) return false;
        lastStone_ = 0;
        if (!WriteStone()) return false;
        return Flush();
    }

    bool Append(const std::string& b) {
        if (!file_ || std::fwrite(b.data(), 1, b.size(), file_) != b.size()) {
            writeFailed_ = true;
            return false;
        }
        return true;
    }

    bool WriteStone() {
        long pos = std::ftell(file_);
        // Offsets are handed out as int by GetLastMilestoneOffset, so a milestone beyond that
        // range is not written.
        if (pos < 0 || pos > 0x7FFFFFFF) return false;
        std::string b;
        b += char(kStone);
        Put64(b, uint64_t(time_));
        Put32(b, lastStone_);
        Put16(b, uint32_t(values_.size()));
        for (const auto& [h, v] : values_) {
            Put16(b, h);
            Put16(b, uint32_t(v.size()));
            b.append(reinterpret_cast<const char*>(v.data()), v.size());
        }
        if (!Append(b)) return false;
        // Updated only after the write, as the record just written needed the old value for its
        // link.
        lastStone_ = uint32_t(pos);
        stoneTime_ = time_;
        sinceStone_ = 0;
        index_[time_] = lastStone_;
        return true;
    }

    // Runs after a time record, so a milestone stands before the values of its own time. With the
    // interval at 200, the first time change after 200 value records writes one. At most one per
    // time, because index_ is keyed by time.
    bool MaybeMilestone() {
        if (sinceStone_ >= interval_ && time_ != stoneTime_) return WriteStone();
        return true;
    }

    bool SetValue(int h, uint8_t op, const unsigned char* v, int n) {
        if (mode_ != kModeWrite || h < 0 || h > 0xFFFF) return false;
        std::string b;
        // Handle 255 with a byte value starts 10 FF, handle 256 starts 11 00 01.
        if (h < 256) {
            b += char(op);
            b += char(h);
        } else {
            b += char(op + 1);
            Put16(b, uint32_t(h));
        }
        b.append(reinterpret_cast<const char*>(v), size_t(n));
        if (!Append(b)) return false;
        // The table changes only when the record was written, so milestones never hold a value the
        // stream lacks.
        values_[uint32_t(h)].assign(v, v + n);
        ++sinceStone_;
        return true;
    }

    // The loop behind all reading. Returns the handle of the next value record, or -1 at the end,
    // at a damaged record and, with stopAtTime, after each time record. Time, delta and milestone
    // records on the way only update the state.
    int Next(void* value, int* size, bool reloadStones, bool stopAtTime) {
        if (!file_ || mode_ == kModeWrite) return -1;
        auto* out = static_cast<unsigned char*>(value);
        for (;;) {
            Record r;
            if (!ReadRecord(r)) return Stop();
            if (r.IsValue()) {
                if (out) {
                    // The caller's buffer needs eight bytes: four are zeroed, then up to eight
                    // copied.
                    std::memset(out, 0, 4);
                    std::memcpy(out, r.value, size_t(r.width));
                }
                if (size) *size = r.width == 8 ? 8 : 4;
                values_[uint32_t(r.handle)].assign(r.value, r.value + r.width);
                return r.handle;
            }
            switch (r.op) {
            case kOfs:
            case kTime:
                if (r.op == kTime && r.time == 0) return Stop();  // the end record
                // ofs holds a step to add, time an absolute time.
                time_ = r.op == kOfs ? time_ + int64_t(r.time) : int64_t(r.time);
                delta_ = 0;
                if (stopAtTime) return -1;
                break;
            case kDelta:
            case kXDelta: delta_ = r.delta; break;
            case kStone:
                // The table has to be read in either case to reach the record behind it.
                if (!ReadStoneTable(r.entries, reloadStones)) return Stop();
                time_ = int64_t(r.time);
                break;
            case kRaw:
            case kXRaw: break;
            // The length of an unknown record is not known, so nothing after it can be found.
            default: return Stop();
            }
        }
    }

    // The end stays set until SeekMilestone succeeds.
    int Stop() {
        end_ = true;
        return -1;
    }

    // Completes a written stream. For data ending at 100 the end record takes 100 to 108, the
    // footer 109 to 120, and appended data would start at 121.
    void Close() {
        if (!file_) return;
        if (mode_ == kModeWrite) {
            bool ok = std::fseek(file_, 0, SEEK_END) == 0;
            long pos = std::ftell(file_);
            std::string end;
            end += char(kTime);
            Put64(end, 0);
            uint32_t footer = uint32_t(pos + 9);
            std::string foot;
            Put32(foot, lastStone_);
            Put64(foot, uint64_t(time_));
            std::string head(kMagic, 10);
            Put32(head, footer);
            // The header comes last, after a flush: until it is rewritten its footer offset is 0,
            // and a reader takes the stream for one still being written.
            ok = ok && pos >= 0 && Append(end) && Append(foot) && Flush() && Seek(0) && Append(head) && Flush();
            if (!ok || writeFailed_)
                Message("Cannot write the wave stream " + path_ + ": " + std::strerror(errno), "Tracetape");
        }
        std::fclose(file_);
        file_ = nullptr;
        if (temporary_) {
            // The error code form of remove does not throw, which matters because the destructor
            // runs this.
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
        mode_ = 0;
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    unsigned mode_ = 0;
    uint16_t interval_ = 200;
    // Offset of the newest milestone; 0 means none, as that lies inside the header.
    uint32_t lastStone_ = 0;
    bool end_ = false;
    bool temporary_ = false;
    bool writeFailed_ = false;
    int64_t time_ = 0;
    // Time of the last milestone written; MaybeMilestone compares against it.
    int64_t stoneTime_ = 0;
    int64_t maxTime_ = -1;
    uint32_t delta_ = 0;
    // Value and raw records written since the last milestone.
    uint32_t sinceStone_ = 0;
    // Milestone time to file offset, filled by BuildIndex when reading and by WriteStone when
    // writing.
    std::map<int64_t, uint32_t> index_;
    // Handle to the bytes of its latest value, in the width it was stored with.
    std::map<uint32_t, std::vector<unsigned char>> values_;
    uint32_t footerOffset_ = 0;
    uint32_t refs_ = 0;
};

// Lets Dump write into an atomic file. It holds only a reference, and the commit stays with the
// file's owner.
class FileOut : public TextOut {
public:
    explicit FileOut(plat::AtomicFile& f) : f_(f) {}
    bool WriteString(const char* text) override { return f_.Write(text); }

private:
    plat::AtomicFile& f_;
};

// Lists the stream from its first byte in any mode and then returns to the old position. Failures
// are collected in ok, so the listing carries on as far as the records can be read.
bool CTracetape::Dump(TextOut& out) {
    if (!file_) return false;
    long here = std::ftell(file_);
    bool ok = true;
    // The write stands before ok, so later pieces are still written after one has failed.
    auto w = [&](const std::string& s) { ok = out.WriteString(s.c_str()) && ok; };
    unsigned char head[kHeaderSize];
    if (std::fseek(file_, 0, SEEK_SET) != 0 || !ReadN(head, kHeaderSize)) return false;
    uint32_t footer = uint32_t(Get(head + 10, 4));
    if (footer)
        w(fmt::sprintf("\n---HEADER---\nFooter at:\t%05X\n------------\n", footer));
    else
        w("\n---HEADR---\nFooter at:\tUnknown");
    static const char* const legend[] = {
        "List of available operations:\n\n",
        "ofs\tF0   t\t\tmoves current time by 't'\n",
        "time\tF1   t\t\tsets current time to 't'\n",
        "delta\tF2   d\t\tsets current delta to 'd'\n",
        "xdelta\tF3   d\t\tsame as above, but when delta is 2-bytes long\n",
        "stone\tFF   t, s\tmilestone: 't'- current time, 's'- prev. milestone\n",
        "movb\t10   h, v\tset signal 'h' to 1-byte 'v' value\n",
        "movw\t20   h, v\tsame as above, but value is 2-bytes\n",
        "movd\t40   h, v\tsame as above, but value is 4-bytes\n",
        "movq\t80   h, v\tsame as above, but value is 8-bytes\n",
        "raw\t90   h, s, b\tsets signal 'h' to 's' bytes long value 'b'\n",
        "xmovb\t11\n",
        "xmovw\t21\n",
        "xmovd\t41\n",
        "xmovq\t81\n",
        "xraw\t91   extended operations - signal handle is 2-bytes long\n\n",
    };
    for (const char* l : legend) w(l);
    // 64-bit numbers are listed as two 32-bit halves: 4294967301 appears as lo 5, hi 1.
    auto lo = [](uint64_t v) { return unsigned(v & 0xFFFFFFFFu); };
    auto hi = [](uint64_t v) { return unsigned(v >> 32); };
    // The listing's texts are printf formats of the classic listing.  It
    // stops at the end record, at the end of a stream still being written,
    // or where the stream is damaged (then the listing fails, saying why).
    std::string damage;
    bool ended = false;
    for (bool more = true; more;) {
        const long at = std::ftell(file_);
        Record r;
        more = ReadRecord(r);
        // An op of EOF means the file ended between two records; with any other op it ended inside
        // one.
        if (!more && r.op != EOF) damage = fmt::format("the stream ends inside the record at offset {:05X}", at);
        // A raw record cut short by the end of the file lists the bytes there are.
        bool rawHead = (r.op == kRaw || r.op == kXRaw) && r.handle >= 0;
        if (!more && !rawHead) break;
        if (r.IsValue()) {
            uint64_t v = Get(r.value, r.width);
            const char* x = (r.op & 1) ? "x" : "";
            if (r.width == 1)
                w(fmt::sprintf("%smovb\t%i, %i\n", x, r.handle, int(v)));
            else if (r.width == 2)
                w(fmt::sprintf("%smovw\t%i, %i\n", x, r.handle, int(v)));
            else if (r.width == 4)
                w(fmt::sprintf("%smovd\t%i, %u\n", x, r.handle, unsigned(v)));
            else
                w(fmt::sprintf("%smovq\t%i, lo=%u, hi=%u\n", x, r.handle, lo(v), hi(v)));
            continue;
        }
        switch (r.op) {
        case kOfs: w(fmt::sprintf("ofs\t%i\n", int(r.time))); break;
        case kTime:
            w(fmt::sprintf("time\tlo: %u, hi: %u\n", lo(r.time), hi(r.time)));
            // Stops here because the bytes that follow are the footer, not records.
            if (r.time == 0) {
                more = false;
                ended = true;
            }
            break;
        case kDelta: w(fmt::sprintf("delta\t%u\n", r.delta)); break;
        case kXDelta: w(fmt::sprintf("xdelta\t%u\n", r.delta)); break;
        case kStone:
            w(fmt::sprintf("\nstone\tlo=%u, hi=%u, %05X\n\n", lo(r.time), hi(r.time), r.prev));
            // The table is not listed, only stepped over: four bytes of handle and length, then as
            // many bytes as the length says.
            for (uint32_t i = 0; i < r.entries && more; ++i) {
                unsigned char e[4];
                more = ReadN(e, 4) && std::fseek(file_, long(Get(e + 2, 2)), SEEK_CUR) == 0;
            }
            if (!more) damage = fmt::format("the milestone at offset {:05X} is cut short", at);
            break;
        case kRaw:
        case kXRaw: {
            std::string line = fmt::sprintf("%s\t%i, ( ", r.op == kRaw ? "raw" : "xraw", r.handle);
            for (unsigned char c : r.raw) line += fmt::sprintf("%2x ", unsigned(c));
            w(line + ")\n");
            break;
        }
        default: more = false; damage = fmt::format("unknown record {:02X} at offset {:05X}", r.op, at);
        }
    }
    // A header that names a footer promises an end record. Without a footer the stream is still
    // being written and may end after any record.
    if (damage.empty() && footer && !ended) damage = "the stream ends before its end record";
    if (!damage.empty()) {
        Message("Damaged wave stream (" + path_ + "): " + damage, "Tracetape");
        ok = false;
    }
    if (footer) {
        unsigned char f[12];
        if (Seek(footer) && ReadN(f, 12)) {
            uint64_t t = Get(f + 4, 8);
            w(fmt::sprintf("\n---FOOTER---\nLast stone at:\t%05X, Max time: lo=%u, hi=%u\n------------\n",
                           unsigned(Get(f, 4)), lo(t), hi(t)));
        } else {
            ok = false;
        }
    } else {
        w("\n---FOOTER---\nUndefined");
    }
    if (here >= 0) std::fseek(file_, here, SEEK_SET);
    return ok;
}

}  // namespace

// The low byte of mode selects the kind of access and kTemporary is a flag besides it. The caller
// gets one reference and gives it back with Release; failure returns null.
icTracetape* CreateStream(unsigned mode, const char* path) {
    auto* t = new CTracetape();
    t->SetTemporary((mode & kTemporary) != 0);
    bool ok = false;
    switch (mode & 0xFF) {
    case kModeRead: ok = path && t->OpenRead(path); break;
    case kModeWrite:
        if (path) {
            ok = t->OpenWrite(path);
        } else {
            // Without a path a new file in the temporary directory is used. It is removed on
            // closing only if kTemporary was given too.
            auto temp = plat::CreateTempFile(plat::TempDirectory(), "TT");
            ok = temp && t->OpenWrite(temp->string());
        }
        break;
    case kModeUpdate: ok = path && t->OpenUpdate(path); break;
    default: break;
    }
    if (!ok) {
        // The flag is cleared so that a failed open cannot delete the file. The count then goes
        // from 0 to 1 and back, which destroys the object.
        t->SetTemporary(false);
        t->AddRef();
        t->Release();
        return nullptr;
    }
    t->AddRef();
    return t;
}

bool DumpStream(const char* path, const char* textPath) {
    if (!path || !textPath) return false;
    // The listing never replaces the stream it lists, whatever the names.
    if (auto refusal = plat::InputRefusal(textPath, path)) {
        Message(*refusal, "Tracetape");
        return false;
    }
    // The stream is opened before the output, so an unreadable stream never gets as far as
    // creating a listing.
    icTracetape* t = CreateStream(kModeRead, path);
    if (!t) return false;
    plat::AtomicFile out(textPath);
    bool ok = out.Open();
    if (ok) {
        FileOut sink(out);
        ok = t->Dump(sink);
        // Only a complete listing is committed; a damaged stream gives false, and Dump has already
        // reported why.
        if (ok && !out.Commit()) ok = false;
    }
    if (!ok && !out.Error().empty()) Message(out.Error(), "Tracetape");
    t->Release();
    return ok;
}

// Returns the previous handler so that a caller can put it back. An empty handler sends messages
// to standard error again.
MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    MessageHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

}  // namespace tracetape
