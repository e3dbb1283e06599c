// The text event-stream writer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "eventpipe/eventpipe.h"
#include "streamerror.h"
#include "tokens.h"
#include "tracecore/typeinfo.h"

namespace eventpipe {

namespace {

using tracecore::KTypeInfo;

// A name token cannot hold a line end: the format has no escape for it, and
// a reader would take the rest for another line.
bool Writable(const char* text) { return !text || !std::strpbrk(text, "\r\n"); }

class KEventsStreamWrite final : public IEventsStreamWrite {
public:
    enum State { kNew = 0, kHeader = 1, kEvents = 2, kEnded = 3, kFailed = 4 };

    explicit KEventsStreamWrite(const char* path) : path_(path) {
        line_.reserve(100);
        signals_.reserve(100);
    }

    bool Open() {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            detail::SetError(path_ + ": cannot create the stream file: " + std::strerror(errno));
            return false;
        }
        buf_ = std::make_unique<char[]>(kBufferSize);
        return true;
    }

    uint32_t AddRef() override { return ++refs_; }

    bool Release() override {
        if (--refs_ > 0) return true;
        bool result = Close();
        delete this;
        return result;
    }

    bool BeginHeader() override {
        if (state_ != kNew) return Fail();
        if (!WriteLine("$WAVE")) return false;
        state_ = kHeader;
        return true;
    }

    bool BeginEvents() override {
        if (state_ == kNew) {
            if (!WriteLine("$WAVE") || !WriteLine("$EVENTS")) return false;
            state_ = kEvents;
            return true;
        }
        if (state_ != kHeader) return Fail();
        if (!WriteLine("$EVENTS")) return false;
        for (size_t i = 0; i < types_.size(); ++i)
            if (!WriteTypeRecord(int(i))) return false;
        for (int id : order_)
            if (!WriteBinding(id, signals_[id].typeIndex)) return false;
        state_ = kEvents;
        return true;
    }

    bool DeclareSignal(int id, const char* name, int parent, int index, int mode, const int64_t& maxTime) override {
        return Declare("$SIGNAL ", id, nullptr, name, parent, index, mode, maxTime);
    }

    bool DeclareBus(int id, int count, const char* name, int parent, int index, int mode,
                    const int64_t& maxTime) override {
        return Declare("$BUS ", id, &count, name, parent, index, mode, maxTime);
    }

    bool AddTimedAttribute(int id, const int64_t& time, const char* key, const char* value) override {
        if (state_ != kHeader || !key || !value) return Fail();
        if (!Writable(key) || !Writable(value)) return false;
        auto it = pending_.begin();
        while (it != pending_.end() && it->time < time) ++it;
        pending_.insert(it, Pending{id, time, key, value});
        return true;
    }

    bool SetSignalAttribute(int id, const char* key, const char* value) override {
        if (state_ != kHeader || !key) return Fail();
        if (!value || !*value) return true;
        if (!Writable(key) || !Writable(value)) return false;
        // A header attribute line starts with the id's digits: the line of a
        // negative id would make the whole header unreadable.
        if (id < 0) return false;
        line_.clear();
        line_ += std::to_string(id);
        line_ += ' ';
        detail::AppendNameToken(line_, key);
        line_ += '=';
        detail::AppendNameToken(line_, value);
        return FinishLine();
    }

    bool RegisterSignalType(int id, const char* text) override {
        if (state_ == kFailed) return false;
        if (!text) return Fail();
        if (!Writable(text)) return false;
        auto found = signals_.find(id);
        if (found != signals_.end()) {
            if (types_[size_t(found->second.typeIndex)]->GetTypeInfoString() == text) return true;
            return Fail();
        }
        int index;
        auto known = typeIndex_.find(text);
        if (known == typeIndex_.end()) {
            types_.push_back(std::make_unique<KTypeInfo>(text));
            index = int(types_.size()) - 1;
            typeIndex_.emplace(text, index);
            if (std::strcmp(text, kStdLogicType) == 0) stdLogicIndex_ = index;
            if (state_ == kEvents && !WriteTypeRecord(index)) return false;
        } else {
            index = known->second;
        }
        Signal sig;
        sig.typeIndex = index;
        sig.prefix = std::to_string(id) + ' ';
        std::memcpy(sig.shortPrefix, sig.prefix.data(), sig.prefix.size());
        Signal* stored = &signals_.emplace(id, std::move(sig)).first->second;
        if (id >= 0 && id < kDenseIds) {
            if (dense_.size() <= size_t(id)) dense_.resize(size_t(id) + 1, nullptr);
            dense_[size_t(id)] = stored;
        }
        order_.push_back(id);
        if (state_ == kEvents && !WriteBinding(id, index)) return false;
        return true;
    }

    bool AdvanceTime(const int64_t& amount) override {
        if (amount < 0) return Fail();
        if (amount == 0) return true;
        int64_t next;
        if (__builtin_add_overflow(time_, amount, &next)) return Fail();
        time_ = next;
        delta_ = lastDelta_ = 0;
        return state_ != kFailed;
    }

    bool SetTime(const int64_t& time) override {
        if (time < time_) return Fail();
        if (time > time_) {
            time_ = time;
            delta_ = lastDelta_ = 0;
        }
        return state_ != kFailed;
    }

    const int64_t* GetTime() override { return &time_; }

    bool SetDelta(uint32_t delta) override {
        // Readers take delta numbers up to 2^31-1: a larger one would make
        // the file unreadable, so it is refused and the stream goes on.
        if (delta > 0x7FFFFFFFu) return false;
        if (delta < delta_) return Fail();
        delta_ = delta;
        return state_ != kFailed;
    }

    uint32_t GetDelta() override { return delta_; }

    bool WriteValue(int id, const void* value) override {
        // The common case first: a std_logic value of a known signal at the
        // time and delta of the last record, one short line built in place.
        if (id >= 0 && size_t(id) < dense_.size() && value && state_ == kEvents && time_ <= lastTime_ &&
            delta_ <= lastDelta_ && kBufferSize - used_ >= kShortRecord) {
            const Signal* sig = dense_[size_t(id)];
            if (sig && sig->bindingWritten && sig->typeIndex == stdLogicIndex_) {
                PutStdLogic(*sig, value);
                return true;
            }
        }
        return WriteValueInGeneral(id, value);
    }

private:
    struct Signal {
        int typeIndex = -1;
        std::string prefix;
        char shortPrefix[16] = {};  // the prefix again (at most 12 bytes), copied as a whole
        bool bindingWritten = false;
    };

    // The record of a std_logic value; the buffer has room for it.
    void PutStdLogic(const Signal& sig, const void* value) {
        uint32_t code;
        std::memcpy(&code, value, 4);
        char* at = buf_.get() + used_;
        std::memcpy(at, sig.shortPrefix, sizeof sig.shortPrefix);  // a fixed size: no call
        at += sig.prefix.size();
        *at++ = code < 9 ? tracecore::kStdLogicLetters[code] : '?';
        *at++ = '\r';
        *at++ = '\n';
        used_ = size_t(at - buf_.get());
    }

    [[gnu::noinline]] bool WriteValueInGeneral(int id, const void* value) {
        if (state_ != kEvents || !value) return Fail();
        Signal* found = Lookup(id);
        if (!found) return Fail();
        // A value record names its signal by digits only: a negative id
        // would be read back as another signal.
        if (id < 0) return false;
        const Signal& sig = *found;
        // A signal registered while the writer was new gets its records
        // before its first value, so that readers know its type.
        if (!sig.bindingWritten && !WriteBinding(id, sig.typeIndex)) return false;
        if (time_ > lastTime_) {
            if (!WritePendingUpTo(time_)) return false;
            if (time_ > lastTime_ && !WriteTimeRecord(time_)) return false;
        }
        if (delta_ > lastDelta_) {
            line_.clear();
            line_ += "D ";
            line_ += std::to_string(delta_);
            if (!FinishLine()) return false;
            lastDelta_ = delta_;
        }
        if (sig.typeIndex == stdLogicIndex_) {
            if (kBufferSize - used_ < kShortRecord && !WriteOut()) return Fail();
            PutStdLogic(sig, value);
            return true;
        }
        line_.clear();
        line_ += sig.prefix;
        const KTypeInfo& type = *types_[size_t(sig.typeIndex)];
        const auto* bytes = static_cast<const unsigned char*>(value);
        switch (type.GetKind()) {
        case KTypeInfo::Enumeration: {
            uint32_t pos = 0;
            for (int i = type.GetScalarSize() - 1; i >= 0; --i) pos = (pos << 8) | bytes[i];
            char text[512];
            // A position the type does not have is refused: its text could
            // not be read back.
            if (pos >= uint32_t(type.GetNbOfValues()) || !type.GetValueString(text, sizeof text, bytes, 0, 0))
                return false;
            if (type.IsStdLogicConversionAllowed())
                line_ += text[0];
            else if (type.IsCharValue(int(pos))) {
                line_ += '\'';
                line_ += text;
                line_ += '\'';
            } else {
                detail::AppendNameToken(line_, text);
            }
            break;
        }
        case KTypeInfo::Integer: {
            int32_t v;
            std::memcpy(&v, value, 4);
            line_ += std::to_string(v);
            break;
        }
        case KTypeInfo::Real: {
            double v;
            std::memcpy(&v, value, 8);
            if (std::isnan(v)) {
                line_ += "NaN";
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%g", v);
                line_ += buf;
            }
            break;
        }
        case KTypeInfo::Time:
        case KTypeInfo::Physical: {
            int64_t v;
            std::memcpy(&v, value, 8);
            line_ += std::to_string(v);
            break;
        }
        default: return Fail();
        }
        return FinishLine();
    }

public:
    bool End() override {
        if (state_ != kEvents) return Fail();
        // Timed attributes still queued (later than the last value, or in a
        // stream without values) are written before the marker.
        if (!WritePendingUpTo(INT64_MAX)) return false;
        if (lastTime_ > time_) {
            time_ = lastTime_;
            delta_ = lastDelta_ = 0;
        }
        state_ = kEnded;
        int64_t markerPos = written_ + int64_t(used_);
        if (!WriteLine("$ENDWAVE")) return false;
        if (lastMarker_ == 0) {
            lastMarker_ = markerPos;
            return Flush();
        }
        // The new end marker is on the disk before the old one is struck out.
        if (!Flush()) return false;
        if (::pwrite(fd_, ";", 1, lastMarker_) != 1) return Fail();
        if (!Flush()) return false;
        lastMarker_ = markerPos;
        return true;
    }

    bool Reopen() override {
        if (state_ == kEnded) state_ = kEvents;
        return true;
    }

    bool Flush() override {
        if (fd_ < 0) return false;
        if (!WriteOut() || !Commit()) return Fail();
        return true;
    }

    const char* GetFileName() override { return path_.c_str(); }

protected:
    ~KEventsStreamWrite() override = default;

private:
    struct Pending {
        int id;
        int64_t time;
        std::string key, value;
    };

    bool Close() {
        bool ok;
        switch (state_) {
        case kEvents:
            if (!End()) return false;
            [[fallthrough]];
        case kEnded: ok = CloseFile(); return ok;
        case kNew:
        case kHeader: CloseFile(); return false;
        default: return true;
        }
    }

    bool CloseFile() {
        if (fd_ < 0) return false;
        bool ok = WriteOut();
        ok = Commit() && ok;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        return ok;
    }

    // Commits written data to the disk; files that cannot be synchronised
    // (pipes, terminals) count as committed.
    bool Commit() {
        if (::fsync(fd_) == 0) return true;
        return errno == EINVAL || errno == EROFS;
    }

    // Writes the buffer to the file.  The buffer holds whole records only,
    // so the file always ends at the end of a record once this returns.
    bool WriteOut() {
        size_t done = 0;
        while (done < used_) {
            ssize_t n = ::write(fd_, buf_.get() + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        written_ += int64_t(used_);
        used_ = 0;
        return true;
    }

    bool Fail() {
        if (state_ != kFailed) {
            if (fd_ >= 0) {
                WriteOut();
                ::close(fd_);
                fd_ = -1;
            }
            state_ = kFailed;
        }
        return false;
    }

    bool Declare(const char* keyword, int id, const int* count, const char* name, int parent, int index, int mode,
                 const int64_t& maxTime) {
        if (state_ != kHeader || mode < 0 || mode > 7) return Fail();
        if (!Writable(name)) return false;
        line_.clear();
        line_ += keyword;
        line_ += std::to_string(id);
        line_ += ' ';
        if (count) {
            line_ += std::to_string(*count);
            line_ += ' ';
        }
        detail::AppendNameToken(line_, name ? name : "");
        line_ += ' ';
        line_ += std::to_string(parent);
        line_ += ' ';
        line_ += std::to_string(index);
        line_ += ' ';
        line_ += detail::kModeWords[mode];
        line_ += ' ';
        line_ += std::to_string(maxTime);
        return FinishLine();
    }

    bool WriteTypeRecord(int index) {
        if (typeWritten_.size() <= size_t(index)) typeWritten_.resize(size_t(index) + 1, false);
        typeWritten_[size_t(index)] = true;
        line_.clear();
        line_ += "I ";
        line_ += std::to_string(index);
        line_ += ' ';
        detail::AppendNameToken(line_, types_[size_t(index)]->GetTypeInfoString());
        return FinishLine();
    }

    bool WriteBinding(int id, int index) {
        // A type registered while the writer was new has no record yet.
        if (size_t(index) >= typeWritten_.size() || !typeWritten_[size_t(index)])
            if (!WriteTypeRecord(index)) return false;
        signals_[id].bindingWritten = true;
        line_.clear();
        line_ += "S ";
        line_ += std::to_string(id);
        line_ += ' ';
        line_ += std::to_string(index);
        return FinishLine();
    }

    bool WriteTimeRecord(int64_t time) {
        line_.clear();
        line_ += "T ";
        line_ += std::to_string(time - lastTime_);
        if (!FinishLine()) return false;
        lastTime_ = time;
        return true;
    }

    // Writes the queued timed attributes whose time is not later than limit.
    bool WritePendingUpTo(int64_t limit) {
        while (!pending_.empty() && pending_.front().time <= limit) {
            const Pending& p = pending_.front();
            if (p.time > lastTime_ && !WriteTimeRecord(p.time)) return false;
            line_.clear();
            line_ += "P ";
            line_ += std::to_string(p.id);
            line_ += ' ';
            detail::AppendNameToken(line_, p.key);
            line_ += '=';
            detail::AppendNameToken(line_, p.value);
            if (!FinishLine()) return false;
            pending_.pop_front();
        }
        return true;
    }

    bool WriteLine(const char* text) {
        line_.assign(text);
        return FinishLine();
    }

    // Adds one whole record to the buffer, writing the buffer out first
    // when the record does not fit; a record larger than the buffer is
    // written by itself.
    bool WriteRaw(const char* data, size_t size) {
        if (fd_ < 0) return Fail();
        if (size > kBufferSize - used_) {
            if (!WriteOut()) return Fail();
            if (size > kBufferSize) {
                for (size_t done = 0; done < size;) {
                    ssize_t n = ::write(fd_, data + done, size - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return Fail();
                    done += size_t(n);
                }
                written_ += int64_t(size);
                return true;
            }
        }
        std::memcpy(buf_.get() + used_, data, size);
        used_ += size;
        return true;
    }

    Signal* Lookup(int id) {
        if (id >= 0 && size_t(id) < dense_.size()) return dense_[size_t(id)];
        auto it = signals_.find(id);
        return it == signals_.end() ? nullptr : &it->second;
    }

    bool FinishLine() {
        line_ += "\r\n";
        bool ok = WriteRaw(line_.data(), line_.size());
        line_.clear();
        return ok;
    }

    uint32_t refs_ = 1;
    State state_ = kNew;
    std::string path_;
    // Records are gathered in a buffer of the writer's own and written in
    // big blocks; `written_` bytes are in the file before them.
    static constexpr size_t kBufferSize = size_t(1) << 20;
    static constexpr size_t kShortRecord = 32;  // room for a std_logic record written in place
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    int64_t written_ = 0;
    std::string line_;
    int64_t time_ = 0, lastTime_ = 0;
    uint32_t delta_ = 0, lastDelta_ = 0;
    std::vector<std::unique_ptr<KTypeInfo>> types_;
    std::map<std::string, int> typeIndex_;
    int stdLogicIndex_ = -1;
    std::unordered_map<int, Signal> signals_;
    std::vector<int> order_;  // ids in registration order
    // Small ids find their entry without hashing (entries of an unordered
    // map keep their addresses).
    static constexpr int kDenseIds = 1 << 20;
    std::vector<Signal*> dense_;
    std::vector<bool> typeWritten_;
    std::list<Pending> pending_;
    int64_t lastMarker_ = 0;
};

}  // namespace

IEventsStreamWrite* CreateStreamWrite(const char* path) {
    detail::SetError({});
    if (!path) {
        detail::SetError("no stream file name given");
        return nullptr;
    }
    auto* w = new KEventsStreamWrite(path);
    if (!w->Open()) {
        w->Release();
        return nullptr;
    }
    return w;
}

}  // namespace eventpipe
