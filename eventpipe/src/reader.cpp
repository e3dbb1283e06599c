// The text event-stream reader: header, checks, milestone index and walking.
#include "reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "streamerror.h"
#include "tokens.h"

namespace eventpipe {

namespace detail {

namespace {
// Turns a text event stream into declarations, value types and a time-ordered index of milestones,
// then lets a caller walk the events. Load parses the header, checks the bus tree and runs Index
// over the records; each milestone keeps a file position, a copy of the latest values and event
// statistics since the milestone before. Walking starts with SeekMilestone, then NextEvent and
// GetEventValue alternate. Indexing and walking share the source position, time_ and delta_, so
// Refresh moves the walk to the end marker. The free functions at the end forward to the reader
// class, and the failure text is kept per thread.
thread_local std::string g_lastError;

// A line of the header may hold this many characters, its line feed included.
constexpr size_t kMaxHeaderLine = 63999;
// Largest type index a stream may name.
constexpr int32_t kMaxTypes = 1 << 16;
// Longest name token accepted in the events section.
constexpr size_t kMaxToken = 1 << 24;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The match is case-sensitive and any other character gives 1, the code of 'X': both 'x' and 'z'
// end up there.
int LogicCode(int c) {
    switch (c) {
    case 'U': return 0;
    case 'X': return 1;
    case '0': return 2;
    case '1': return 3;
    case 'Z': return 4;
    case 'W': return 5;
    case 'L': return 6;
    case 'H': return 7;
    case '-': return 8;
    default: return 1;
    }
}

// Cursor over one header line.
struct LineCursor {
    std::string_view s;
    size_t p = 0;

    bool AtEnd() const { return p >= s.size(); }
    size_t SkipBlanks() {
        size_t n = 0;
        while (!AtEnd() && IsBlank(s[p])) {
            ++p;
            ++n;
        }
        return n;
    }
    // At least one blank, or the line end.
    bool Separator() { return SkipBlanks() > 0 || AtEnd(); }
    bool Int32(int32_t& v) {
        int64_t w;
        if (!Int64(w) || w < INT32_MIN || w > INT32_MAX) return false;
        v = int32_t(w);
        return true;
    }
    bool Int64(int64_t& v) {
        bool neg = false;
        if (!AtEnd() && s[p] == '-') {
            neg = true;
            ++p;
        }
        if (AtEnd() || !IsDigit(s[p])) return false;
        uint64_t acc = 0;
        const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        while (!AtEnd() && IsDigit(s[p])) {
            uint64_t d = uint64_t(s[p] - '0');
            // Tests before multiplying, so acc cannot wrap. With the positive limit and acc =
            // 922337203685477580, the digit 7 passes and 8 is refused, because (limit - 8) / 10 is
            // one less than acc.
            if (acc > (limit - d) / 10) return false;
            acc = acc * 10 + d;
            ++p;
        }
        // Negating while still unsigned avoids signed overflow for the smallest int64_t, which has
        // no positive counterpart.
        v = neg ? int64_t(0 - acc) : int64_t(acc);
        return true;
    }
    // Reads either a quoted string, which may be empty and may hold blanks, or a bare identifier.
    // In quotes a backslash must be followed by a quote or another backslash. After a failure out
    // may hold part of the token.
    bool Token(std::string& out) {
        out.clear();
        if (AtEnd()) return false;
        if (s[p] == '"') {
            ++p;
            while (!AtEnd()) {
                char c = s[p++];
                if (c == '"') return true;
                if (c == '\\') {
                    if (AtEnd() || (s[p] != '"' && s[p] != '\\')) return false;
                    c = s[p++];
                }
                out += c;
            }
            return false;
        }
        if (!IsIdentStart(s[p])) return false;
        while (!AtEnd() && IsIdentChar(s[p])) out += s[p++];
        return true;
    }
    // Compares a prefix only and leaves p alone on a mismatch, so alternatives can be tried in
    // turn. The caller checks what follows: "$WAVEX" matches "$WAVE" here and fails the later
    // AtEnd test.
    bool Word(std::string_view w) {
        if (s.substr(p, w.size()) != w) return false;
        p += w.size();
        return true;
    }
};

}  // namespace

void SetError(std::string message) { g_lastError = std::move(message); }

Source::~Source() {
    if (fd_ >= 0) ::close(fd_);
}

bool Source::Open(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

// Moves on to the bytes behind the buffer. At the end of the file or on a read error it leaves an
// empty buffer at that same offset, so a later call tries there again and sees bytes appended
// meanwhile.
bool Source::Fill() {
    start_ += int64_t(len_);
    pos_ = len_ = 0;
    for (;;) {
        ssize_t n = ::pread(fd_, buf_.data(), buf_.size(), start_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        len_ = size_t(n);
        return true;
    }
}

// An offset within the buffer, its end included, only moves the cursor; another one empties the
// buffer and the next read fills it. The line number has to come from the caller, as it cannot be
// told from an offset.
bool Source::Seek(int64_t offset, int64_t line) {
    if (offset < 0) return false;
    if (offset >= start_ && offset <= start_ + int64_t(len_)) {
        pos_ = size_t(offset - start_);
    } else {
        start_ = offset;
        pos_ = len_ = 0;
    }
    line_ = line;
    return true;
}

void Source::Drop() {
    // Tell has to be taken before pos_ is cleared. The position stays, but the next read goes back
    // to the file and sees bytes changed since they were buffered.
    start_ = Tell();
    pos_ = len_ = 0;
}

KEventsStreamRead::KEventsStreamRead(const char* path) : path_(path), accLayout_(std::make_shared<Layout>()) {
    decls_.reserve(100);
    bindings_.reserve(100);
}

KEventsStreamRead::~KEventsStreamRead() = default;

bool KEventsStreamRead::Release() {
    if (--refs_ == 0) delete this;
    return true;
}

bool KEventsStreamRead::Bad(const std::string& what) {
    if (error_.empty()) error_ = path_ + ":" + std::to_string(recordLine_) + ": " + what;
    return false;
}

bool KEventsStreamRead::Load() {
    if (!src_.Open(path_.c_str())) {
        error_ = path_ + ": cannot open the stream: " + std::strerror(errno);
        SetError(error_);
        return false;
    }
    bool ok = ReadHeader() && CheckBuses();
    if (ok) {
        // A milestone at time 0, just after the "$EVENTS" line and without values, makes a lookup
        // for any time from 0 on succeed, even in a stream too short for Index to make others.
        Milestone first;
        first.pos = src_.Tell();
        first.line = src_.Line();
        first.layout = std::make_shared<Layout>();
        milestones_.emplace(0, std::move(first));
        ok = Index();
    }
    SetError(ok ? std::string() : error_);
    return ok;
}

bool KEventsStreamRead::ReadHeader() {
    std::string line;
    auto readLine = [&]() -> bool {
        line.clear();
        int c;
        bool any = false;
        while ((c = src_.Get()) >= 0) {
            any = true;
            // A carriage return before the line feed is part of the line end
            // and does not count towards the limit.
            if (c == '\r' && src_.Peek() == '\n') continue;
            if (c == '\n') break;
            line += char(c);
            // A line of the largest size still takes its line feed; a longer
            // one is cut here and the rest reads as the next line.
            if (line.size() >= kMaxHeaderLine) break;
        }
        return any;
    };
    int64_t lineNo = src_.Line();
    auto bad = [&](const std::string& what) {
        error_ = path_ + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    if (!readLine()) return bad("empty file, \"$WAVE\" expected");
    {
        LineCursor c{line};
        c.SkipBlanks();
        if (!c.Word("$WAVE")) return bad("\"$WAVE\" expected");
        c.SkipBlanks();
        if (!c.AtEnd()) return bad("\"$WAVE\" expected");
    }
    for (;;) {
        lineNo = src_.Line();
        if (!readLine()) return bad("end of file before \"$EVENTS\"");
        LineCursor c{line};
        c.SkipBlanks();
        bool isBus = false;
        if ((c.Word("$SIGNAL") || (isBus = c.Word("$BUS"))) && !c.AtEnd() && IsBlank(c.s[c.p])) {
            c.SkipBlanks();
            Decl d;
            d.bus = isBus;
            int32_t id, parent, index;
            std::string modeWord;
            if (!c.Int32(id) || !c.SkipBlanks()) return bad("bad declaration identifier");
            if (isBus) {
                int32_t count;
                if (!c.Int32(count) || !c.SkipBlanks()) return bad("bad element count");
                if (count < 0) return bad("negative element count");
                d.count = count;
            }
            if (!c.Token(d.name) || !c.SkipBlanks()) return bad("bad signal name");
            if (!c.Int32(parent) || !c.SkipBlanks()) return bad("bad parent identifier");
            if (!c.Int32(index) || !c.SkipBlanks()) return bad("bad element index");
            while (!c.AtEnd() && !IsBlank(c.s[c.p])) modeWord += c.s[c.p++];
            d.mode = -1;
            for (int m = 0; m < 8; ++m)
                if (modeWord == kModeWords[m]) d.mode = m;
            if (d.mode < 0) return bad("unknown mode \"" + modeWord + "\"");
            if (!c.SkipBlanks()) return bad("bad mode");
            if (!c.Int64(d.maxTime) || !c.Separator()) return bad("bad maximal time");
            if (!c.AtEnd()) return bad("text after the declaration");
            d.parent = parent;
            if (parent == -1) {
                top_.push_back(id);
            } else {
                if (index < 0) return bad("negative element index");
                // The parent must already stand in decls_ for the link to be made. With parent
                // equal to id the entry found would be this signal's earlier declaration, which is
                // replaced below.
                auto p = decls_.find(parent);
                if (p != decls_.end() && p->second.bus && parent != id) {
                    Decl& pd = p->second;
                    if (index >= pd.count)
                        return bad("element index " + std::to_string(index) + " outside bus " + std::to_string(parent) +
                                   " of " + std::to_string(pd.count) + " elements");
                    // Grows just far enough and marks gaps with -1: a first element with index 5
                    // gives six entries, five of them -1. CheckBuses later refuses a reachable bus
                    // whose list is short or still has a gap.
                    if (pd.elements.size() <= size_t(index)) pd.elements.resize(size_t(index) + 1, -1);
                    pd.elements[size_t(index)] = id;
                }
                // An element of a parent not (yet) declared as a bus cannot
                // belong to it: declaring the bus starts an empty list.
            }
            decls_[id] = std::move(d);
            continue;
        }
        c.p = 0;
        c.SkipBlanks();
        if (!c.AtEnd() && IsDigit(c.s[c.p])) {
            int32_t id;
            std::string key, value;
            if (!c.Int32(id) || !c.SkipBlanks()) return bad("bad attribute line");
            if (!c.Token(key)) return bad("bad attribute key");
            c.SkipBlanks();
            if (!c.Word("=")) return bad("\"=\" expected in the attribute line");
            c.SkipBlanks();
            if (!c.Token(value) || !c.Separator() || !c.AtEnd()) return bad("bad attribute value");
            attrs_[{id, key}] = std::move(value);
            continue;
        }
        if (c.Word("$EVENTS")) {
            c.SkipBlanks();
            if (c.AtEnd()) return true;
        }
        return bad("unexpected header line");
    }
}

// Walks with its own stack rather than recursion, so deep nesting cannot exhaust the call stack.
// An element already finished is accepted again, so a bus shared by two parents passes, while one
// still on the path is a loop: if bus 1 holds 2 and 2 holds 1, the second link is refused.
bool KEventsStreamRead::CheckBuses() {
    // Depth-first over the reachable buses, each visited once; a bus that
    // contains itself is refused.
    enum : uint8_t { kOnPath = 1, kDone = 2 };
    std::unordered_map<int, uint8_t> mark;
    std::vector<std::pair<int, size_t>> stack;
    auto fail = [&](const std::string& what) {
        error_ = path_ + ": " + what;
        return false;
    };
    for (int root : top_) {
        stack.clear();
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            // These refer into the stack's top entry, so they must not be used after a push or
            // pop; each one below is followed at once by a new round of the loop.
            auto& [id, next] = stack.back();
            auto it = decls_.find(id);
            if (it == decls_.end()) return fail("signal " + std::to_string(id) + " is not declared");
            const Decl& d = it->second;
            // next is 0 only until the first element is taken, so the entry checks run before any
            // element is looked at. A bus with a count of 0 passes through here once and is then
            // done.
            if (next == 0) {
                uint8_t& m = mark[id];
                if (m == kDone || !d.bus) {
                    m = kDone;
                    stack.pop_back();
                    continue;
                }
                if (m == kOnPath) return fail("bus " + std::to_string(id) + " contains itself");
                m = kOnPath;
                if (d.elements.size() != size_t(d.count))
                    return fail("bus " + std::to_string(id) + " declares " + std::to_string(d.count) +
                                " elements but has " + std::to_string(d.elements.size()));
            }
            if (next < d.elements.size()) {
                int child = d.elements[next++];
                if (child == -1 || !decls_.count(child))
                    return fail("bus " + std::to_string(id) + " lacks element " + std::to_string(next - 1));
                if (mark[child] == kOnPath) return fail("bus " + std::to_string(child) + " contains itself");
                stack.emplace_back(child, 0);
                continue;
            }
            mark[id] = kDone;
            stack.pop_back();
        }
    }
    return true;
}

void KEventsStreamRead::SkipLine() {
    int c;
    while ((c = src_.Get()) >= 0 && c != '\n') {}
}

bool KEventsStreamRead::RestBlank() {
    for (;;) {
        int c = src_.Get();
        if (c == '\n' || c < 0) return true;
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
}

// Does not cross a line feed, so a missing number is not taken from the next record. The character
// after the digits stays unread and must be a blank, a line end or the end of the file: "12x" is
// refused.
bool KEventsStreamRead::ReadEventInt(int32_t& v) {
    int c;
    while ((c = src_.Peek()) == ' ' || c == '\t' || c == '\r') src_.Get();
    if (c == '\n' || c < 0) return false;
    bool neg = false;
    if (c == '-') {
        neg = true;
        src_.Get();
    }
    if (!IsDigit(src_.Peek())) return false;
    int64_t acc = 0;
    while (IsDigit(c = src_.Peek())) {
        acc = acc * 10 + (c - '0');
        // Allows 2147483648 at this stage, because it is valid behind a minus sign; the range test
        // after the sign is applied refuses the positive one. Stopping here also keeps acc far
        // from overflow.
        if (acc > int64_t(INT32_MAX) + 1) return false;
        src_.Get();
    }
    if (neg) acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN) return false;
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c < 0)) return false;
    v = int32_t(acc);
    return true;
}

bool KEventsStreamRead::ReadNameToken(std::string& out) {
    out.clear();
    int c;
    while ((c = src_.Peek()) == ' ' || c == '\t' || c == '\r') src_.Get();
    if (c == '"') {
        src_.Get();
        for (;;) {
            c = src_.Get();
            if (c < 0 || c == '\n') return false;
            if (c == '"') return true;
            if (c == '\\') {
                c = src_.Get();
                if (c != '"' && c != '\\') return false;
            }
            out += char(c);
            if (out.size() > kMaxToken) return false;
        }
    }
    if (c < 0 || !IsIdentStart(char(c))) return false;
    while ((c = src_.Peek()) >= 0 && IsIdentChar(char(c))) {
        out += char(src_.Get());
        if (out.size() > kMaxToken) return false;
    }
    return true;
}

// Index passes full = true to build the type, binding and timed-attribute tables. NextEvent passes
// false, since Index has taken in those records already and a second reading would append the
// timed attributes again. After Rec::Value the source stands behind the identifier and one blank,
// and the caller has to read or skip the value.
KEventsStreamRead::Rec KEventsStreamRead::ReadRecord(bool full) {
    for (;;) {
        int64_t at = src_.Tell();
        recordLine_ = src_.Line();
        int c = src_.Get();
        switch (c) {
        case -1: Bad("end of file before \"$ENDWAVE\""); return Rec::Bad;
        case 'T':
        case 't': {
            while ((c = src_.Peek()) == ' ' || c == '\t') src_.Get();
            uint64_t inc = 0;
            bool overflow = false;
            while (IsDigit(c = src_.Peek())) {
                inc = inc * 10 + uint64_t(c - '0');
                if (inc > uint64_t(INT64_MAX)) overflow = true;
                src_.Get();
            }
            SkipLine();
            int64_t next;
            // A record without digits leaves inc at 0 and is refused too. Time therefore grows
            // strictly with each accepted record, so no two milestones made from them share a
            // time.
            if (inc == 0 || overflow || __builtin_add_overflow(time_, int64_t(inc), &next)) {
                Bad("bad time increment");
                return Rec::Bad;
            }
            time_ = next;
            delta_ = 0;
            return Rec::Time;
        }
        case 'D':
        case 'd': {
            int32_t n;
            if (!ReadEventInt(n) || !RestBlank() || n < 1) {
                Bad("bad delta record");
                return Rec::Bad;
            }
            delta_ = uint32_t(n);
            return Rec::Delta;
        }
        case 'I':
        case 'i': {
            if (!full) {
                SkipLine();
                return Rec::Other;
            }
            int32_t index;
            std::string text;
            if (!ReadEventInt(index) || !ReadNameToken(text) || !RestBlank()) {
                Bad("bad type record");
                return Rec::Bad;
            }
            if (index < 0 || index >= kMaxTypes) {
                Bad("type index " + std::to_string(index) + " out of range");
                return Rec::Bad;
            }
            // Skipped indexes hold null pointers; the binding record refuses those, so code that
            // goes through bindings_ can use the type without a test.
            if (types_.size() <= size_t(index)) types_.resize(size_t(index) + 1);
            types_[size_t(index)] = std::make_unique<tracecore::KTypeInfo>(text);
            // stdLogicIndex_ selects the shortcut in ValueSize and ReadValue. If its index is
            // given to another type the shortcut has to go, or values of that type would be
            // decoded as logic codes.
            if (text == kStdLogicType)
                stdLogicIndex_ = index;
            else if (stdLogicIndex_ == index)
                stdLogicIndex_ = -1;
            return Rec::Other;
        }
        case 'S':
        case 's': {
            if (!full) {
                SkipLine();
                return Rec::Other;
            }
            int32_t id, index;
            if (!ReadEventInt(id) || !ReadEventInt(index) || !RestBlank()) {
                Bad("bad binding record");
                return Rec::Bad;
            }
            if (index < 0 || size_t(index) >= types_.size() || !types_[size_t(index)]) {
                Bad("binding to type index " + std::to_string(index) + ", which holds no type");
                return Rec::Bad;
            }
            bindings_[id] = index;
            return Rec::Other;
        }
        case 'P':
        case 'p': {
            if (!full) {
                SkipLine();
                return Rec::Other;
            }
            int32_t id;
            std::string key, value;
            bool ok = ReadEventInt(id) && ReadNameToken(key);
            if (ok) {
                while ((c = src_.Peek()) == ' ' || c == '\t') src_.Get();
                ok = src_.Get() == '=' && ReadNameToken(value) && RestBlank();
            }
            if (!ok) {
                Bad("bad timed-attribute record");
                return Rec::Bad;
            }
            timed_[id].push_back(Timed{time_, std::move(key), std::move(value)});
            return Rec::Other;
        }
        // An end marker struck out by the writer has ';' as its first byte, so what is left of it
        // is passed over here.
        case ';': SkipLine(); return Rec::Other;
        case '$': {
            // The offset of the '$' itself: reading resumes there, so a marker that has since been
            // struck out is seen in its new form.
            markerPos_ = at;
            markerLine_ = src_.Line();
            std::string word;
            if (!ReadNameToken(word) || word != "ENDWAVE") {
                Bad("\"$ENDWAVE\" expected");
                return Rec::Bad;
            }
            return Rec::End;
        }
        default:
            if (IsDigit(c)) {
                int64_t id = c - '0';
                while (IsDigit(c = src_.Peek())) {
                    id = id * 10 + (c - '0');
                    if (id > INT32_MAX) {
                        Bad("signal identifier out of range");
                        return Rec::Bad;
                    }
                    src_.Get();
                }
                c = src_.Get();
                if (c != ' ' && c != '\t') {
                    Bad("blank expected after the signal identifier");
                    return Rec::Bad;
                }
                if (full && !bindings_.count(int(id))) {
                    Bad("value of signal " + std::to_string(id) + ", which has no type");
                    return Rec::Bad;
                }
                curId_ = int(id);
                return Rec::Value;
            }
            continue;  // blanks, line ends and other characters
        }
    }
}

int KEventsStreamRead::ValueSize(int typeIndex) const {
    if (typeIndex == stdLogicIndex_) return 4;
    return types_[size_t(typeIndex)]->GetScalarSize();
}

// Expects room for ValueSize bytes at out. The logic, enumeration and integer cases leave the rest
// of the line, and ReadRecord passes over its line feed; the real, time and physical ones consume
// it.
bool KEventsStreamRead::ReadValue(int typeIndex, unsigned char* out) {
    using tracecore::KTypeInfo;
    int c;
    auto skipBlanks = [&](bool lineEnds) {
        while ((c = src_.Peek()) == ' ' || c == '\t' || c == '\r' || (lineEnds && c == '\n')) src_.Get();
    };
    if (typeIndex == stdLogicIndex_) {
        skipBlanks(false);
        c = src_.Get();
        if (c == '\n' || c < 0) return false;
        uint32_t code = uint32_t(LogicCode(c));
        // Copied bytewise, as out may point at any offset within accData_, where values are packed
        // without alignment.
        std::memcpy(out, &code, 4);
        return true;
    }
    const KTypeInfo& type = *types_[size_t(typeIndex)];
    switch (type.GetKind()) {
    case KTypeInfo::Enumeration: {
        std::string token;
        skipBlanks(false);
        if (type.IsStdLogicConversionAllowed()) {
            c = src_.Get();
            if (c == '\n' || c < 0) return false;
            token.assign(1, char(c));
            return type.GetBytes(token, out, type.GetScalarSize(), 0, 0);
        }
        if (c == '\'') {
            src_.Get();
            int ch = src_.Get();
            if (ch < 0 || ch == '\n' || src_.Get() != '\'') return false;
            token = "'";
            token += char(ch);
            token += '\'';
        } else if (!ReadNameToken(token)) {
            return false;
        }
        return type.GetBytes(token, out, type.GetScalarSize(), 2, 0);
    }
    case KTypeInfo::Integer: {
        int32_t v;
        if (!ReadEventInt(v)) return false;
        std::memcpy(out, &v, 4);
        return true;
    }
    case KTypeInfo::Real: {
        skipBlanks(true);
        std::string text;
        bool eof = false;
        for (;;) {
            c = src_.Get();
            if (c < 0) {
                eof = true;
                break;
            }
            if (c == '\n') break;
            if (text.size() < 200) text += char(c);
        }
        if (!text.empty() && text.back() == '\r') text.pop_back();
        double v = 0.0;
        // This case does not fail: a value without its line feed, one of 127 characters or more,
        // or one that begins with N but is not exactly NaN is stored as 0.0.
        if (eof || text.size() >= 127)
            v = 0.0;
        else if (text[0] == 'N')
            v = text == "NaN" ? std::numeric_limits<double>::quiet_NaN() : 0.0;
        else
            v = std::strtod(text.c_str(), nullptr);
        std::memcpy(out, &v, 8);
        return true;
    }
    case KTypeInfo::Time:
    case KTypeInfo::Physical: {
        skipBlanks(true);
        bool neg = false;
        if (src_.Peek() == '-') {
            neg = true;
            src_.Get();
        }
        uint64_t acc = 0;
        const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
        bool overflow = false;
        while (IsDigit(c = src_.Peek())) {
            uint64_t d = uint64_t(c - '0');
            if (acc > (limit - d) / 10)
                overflow = true;
            else
                acc = acc * 10 + d;
            src_.Get();
        }
        SkipLine();
        if (overflow) return false;
        int64_t v = neg ? int64_t(0 - acc) : int64_t(acc);
        std::memcpy(out, &v, 8);
        return true;
    }
    default: return false;
    }
}

// Adds the event to the signal and to each bus above it, so GetSignalEvents can answer for a bus
// as well.
void KEventsStreamRead::CountEvent(int id) {
    // The signal and every bus above it; a chain longer than the number of
    // declarations can only be a loop.
    size_t guard = decls_.size() + 1;
    while (guard-- > 0) {
        auto [slotIt, added] = statSlot_.try_emplace(id, uint32_t(accStats_.size()));
        if (added) {
            accStats_.emplace_back();
            slotIds_.push_back(id);
        }
        Stats& s = accStats_[slotIt->second];
        // A count of 0 means no event since the last milestone, as Index resets it there. touched_
        // thus lists just the slots that the next milestone must copy and clear.
        if (s.count == 0) {
            s.first = s.last = time_;
            s.gap = 0;
            s.lastDelta = delta_;
            s.count = 1;
            touched_.push_back(slotIt->second);
        } else {
            int64_t gap = time_ - s.last;
            // Events at the same time and delta count once. Two elements changing at time 10,
            // delta 0, and one at delta 1 give their bus a count of 2.
            if (gap > 0 || delta_ > s.lastDelta) ++s.count;
            if (gap > s.gap) s.gap = gap;
            s.last = time_;
            s.lastDelta = delta_;
        }
        auto d = decls_.find(id);
        if (d == decls_.end() || d->second.parent == -1) return;
        id = d->second.parent;
    }
}

// Runs from the end of the header the first time and from the old end marker on a Refresh, adding
// to the values, layout and statistics already gathered. On success the source is put back at the
// marker.
bool KEventsStreamRead::Index() {
    if (endPos_ >= 0 && !src_.Seek(endPos_, endLine_)) return false;
    int counter = 0;
    int64_t lastMade = 0;
    for (;;) {
        Rec r = ReadRecord(true);
        switch (r) {
        case Rec::Value: {
            ++counter;
            int typeIndex = bindings_.find(curId_)->second;
            uint32_t size = uint32_t(ValueSize(typeIndex));
            auto it = accLayout_->at.find(curId_);
            // A signal gets its bytes at its first value, and new ones when rebinding changed the
            // size; the old bytes then stay unused, so other offsets hold.
            if (it == accLayout_->at.end() || it->second.second != size) {
                // A milestone may hold this layout, so it is copied before the change. Milestones
                // with the same set of signals go on sharing one.
                if (accLayoutShared_) {
                    accLayout_ = std::make_shared<Layout>(*accLayout_);
                    accLayoutShared_ = false;
                }
                accLayout_->at[curId_] = {uint32_t(accData_.size()), size};
                accData_.resize(accData_.size() + size);
                it = accLayout_->at.find(curId_);
            }
            if (size == 0 || !ReadValue(typeIndex, accData_.data() + it->second.first))
                return Bad("bad value of signal " + std::to_string(curId_));
            CountEvent(curId_);
            break;
        }
        case Rec::Time:
            // Milestones are made only where time advances, so one never splits the events of a
            // single time. Its position is behind the time record and its values are those before
            // any event at that time.
            if (counter > kMilestoneRecords && time_ > lastMade) {
                Milestone m;
                m.pos = src_.Tell();
                m.line = src_.Line();
                m.layout = accLayout_;
                accLayoutShared_ = true;
                m.data = accData_;
                m.events.reserve(touched_.size());
                for (uint32_t slot : touched_) {
                    m.events.push_back(IdStats{slotIds_[slot], accStats_[slot]});
                    accStats_[slot] = Stats{};
                }
                touched_.clear();
                std::sort(m.events.begin(), m.events.end(),
                          [](const IdStats& a, const IdStats& b) { return a.id < b.id; });
                milestones_.emplace(time_, std::move(m));
                counter = 0;
                lastMade = time_;
            }
            break;
        case Rec::End:
            // Saved because walking changes time_ and delta_; Refresh needs the state that held at
            // the marker.
            endTime_ = time_;
            endDelta_ = delta_;
            endPos_ = markerPos_;
            endLine_ = markerLine_;
            return src_.Seek(endPos_, endLine_);
        case Rec::Bad: return false;
        default: break;
        }
    }
}

// Without Drop the buffer could still show the old end marker. A walk has to start again from
// SeekMilestone afterwards, as time and position are now those of the stream's end.
bool KEventsStreamRead::Refresh() {
    error_.clear();
    src_.Drop();
    time_ = endTime_;
    delta_ = endDelta_;
    pending_ = false;
    return Index();
}

int KEventsStreamRead::GetChildSignal(int id, int index) {
    auto it = decls_.find(id);
    if (it == decls_.end() || index < 0 || size_t(index) >= it->second.elements.size()) return -1;
    return it->second.elements[size_t(index)];
}

int KEventsStreamRead::GetSignal(int index) {
    if (index < 0 || size_t(index) >= top_.size()) return -1;
    return top_[size_t(index)];
}

bool KEventsStreamRead::GetSignalInfo(int id, bool* bus, int* count, std::string& name, int* mode, int64_t* maxTime) {
    auto it = decls_.find(id);
    if (it == decls_.end()) return false;
    const Decl& d = it->second;
    if (bus) *bus = d.bus;
    if (count) *count = d.count;
    name = d.name;
    if (mode) *mode = d.mode;
    if (maxTime) *maxTime = d.maxTime;
    return true;
}

const char* KEventsStreamRead::GetSignalAttribute(int id, const char* key) {
    if (!key) return "";
    auto it = attrs_.find({id, key});
    return it == attrs_.end() ? "" : it->second.c_str();
}

const char* KEventsStreamRead::GetSignalTypeString(int id) {
    auto it = bindings_.find(id);
    if (it == bindings_.end()) return "";
    return types_[size_t(it->second)]->GetTypeInfoString().c_str();
}

int KEventsStreamRead::GetTimedAttributesCount(int id) {
    auto it = timed_.find(id);
    return it == timed_.end() ? 0 : int(it->second.size());
}

bool KEventsStreamRead::GetTimedAttribute(int id, int n, int64_t* time, const char** key, const char** value) {
    auto it = timed_.find(id);
    if (it == timed_.end() || n < 0 || size_t(n) >= it->second.size()) return false;
    const Timed& t = it->second[size_t(n)];
    if (time) *time = t.time;
    if (key) *key = t.key.c_str();
    if (value) *value = t.value.c_str();
    return true;
}

// Goes to the last milestone at or before time: with milestones at 0, 500 and 900, a time of 700
// finds 900 through upper_bound and steps back to 500. A negative time has none and fails.
bool KEventsStreamRead::SeekMilestone(const int64_t& time) {
    auto it = milestones_.upper_bound(time);
    if (it == milestones_.begin()) return false;
    --it;
    current_ = &it->second;
    time_ = it->first;
    delta_ = 0;
    // A value announced before the seek belongs to the old position.
    pending_ = false;
    return src_.Seek(it->second.pos, it->second.line);
}

// Reads the snapshot chosen by the last SeekMilestone, however far the walk has gone since. A
// signal without a value before that milestone gives false.
bool KEventsStreamRead::GetMilestoneValue(int id, void* buffer) {
    if (!current_ || !buffer) return false;
    auto it = current_->layout->at.find(id);
    if (it == current_->layout->at.end() || it->second.first + it->second.second > current_->data.size()) return false;
    std::memcpy(buffer, current_->data.data() + it->second.first, it->second.second);
    return true;
}

// Stops with the first event at or after time announced, so GetEventValue can fetch it next; a
// time already reached moves nothing. When the stream ends first, the result may be below the
// target. The pointer is to time_ itself and shows later moves too.
const int64_t* KEventsStreamRead::SkipTo(const int64_t& time) {
    while (time > time_) {
        if (NextEvent() == -1) break;
    }
    return &time_;
}

int KEventsStreamRead::NextEvent() {
    // The value of the last event was not fetched, so its line is skipped; otherwise its text
    // would be read as records.
    if (pending_) {
        int c;
        while ((c = src_.Get()) >= 0 && c != '\n') {}
        if (c < 0) return -1;
        pending_ = false;
    }
    for (;;) {
        // Never read beyond the end marker of the last indexing.
        if (endPos_ >= 0 && src_.Tell() >= endPos_) {
            // Going back to the marker keeps the walk at the end, so further calls return -1 again
            // until a seek.
            src_.Seek(endPos_, endLine_);
            return -1;
        }
        Rec r = ReadRecord(false);
        switch (r) {
        case Rec::Value: pending_ = true; return curId_;
        case Rec::End: src_.Seek(endPos_, endLine_); return -1;
        case Rec::Bad: return -1;
        default: break;
        }
    }
}

// Works once for each identifier returned by NextEvent, as it reads on from the current position.
// Clearing pending_ tells NextEvent that no line is left to skip.
bool KEventsStreamRead::GetEventValue(void* buffer) {
    pending_ = false;
    auto it = bindings_.find(curId_);
    if (it == bindings_.end() || !buffer) return false;
    return ReadValue(it->second, static_cast<unsigned char*>(buffer));
}

int KEventsStreamRead::GetParent(int id) {
    auto it = decls_.find(id);
    return it == decls_.end() ? -1 : it->second.parent;
}

// Milestone times start at 0, which leaves -1 free to mean that there is none.
int64_t KEventsStreamRead::GetActualMilestone(const int64_t& time) {
    auto it = milestones_.upper_bound(time);
    if (it == milestones_.begin()) return -1;
    return std::prev(it)->first;
}

int64_t KEventsStreamRead::GetNextMilestone(const int64_t& time) {
    auto it = milestones_.upper_bound(time);
    return it == milestones_.end() ? -1 : it->first;
}

// Matches a milestone's exact time, unlike SeekMilestone; a time in between gives null. The last
// hit is remembered, so asking for many signals at one milestone searches once.
const KEventsStreamRead::Milestone* KEventsStreamRead::FindExact(int64_t time) {
    if (cacheRecord_ && cacheTime_ == time) return cacheRecord_;
    auto it = milestones_.find(time);
    if (it == milestones_.end()) return nullptr;
    cacheTime_ = time;
    cacheRecord_ = &it->second;
    return cacheRecord_;
}

bool KEventsStreamRead::GetSignalValue(const int64_t& time, int id, unsigned char* buffer) {
    const Milestone* m = FindExact(time);
    if (!m || !buffer) return false;
    auto it = m->layout->at.find(id);
    if (it == m->layout->at.end() || it->second.first + it->second.second > m->data.size()) return false;
    std::memcpy(buffer, m->data.data() + it->second.first, it->second.second);
    return true;
}

// Covers the events between the milestone before and this one. Only signals with an event in that
// stretch are listed, so -1 means none there as well as no such milestone, and the outputs are
// then left untouched.
int KEventsStreamRead::GetSignalEvents(const int64_t& time, int id, int64_t* first, int64_t* last,
                                       int64_t* largestGap) {
    const Milestone* m = FindExact(time);
    if (!m) return -1;
    auto it =
        std::lower_bound(m->events.begin(), m->events.end(), id, [](const IdStats& a, int v) { return a.id < v; });
    if (it == m->events.end() || it->id != id) return -1;
    if (it->stats.count == 0) return 0;
    if (first) *first = it->stats.first;
    if (last) *last = it->stats.last;
    if (largestGap) *largestGap = it->stats.gap;
    return int(std::min<uint32_t>(it->stats.count, INT32_MAX));
}

// A known identifier keeps its declaration and count; only the link to the parent is set. When
// that link is refused, a declaration added here stays.
bool KEventsStreamRead::SetBus(int id, int parent, int index, int count) {
    if (count < 0) return false;
    if (!decls_.count(id)) {
        Decl d;
        d.bus = true;
        d.count = count;
        d.parent = parent;
        d.elements.assign(size_t(count), 0);
        decls_.emplace(id, std::move(d));
    }
    return SetScalar(id, parent, index) || parent == -1;
}

// Declares the signal if it is new, then puts it into the parent's list over whatever stood there.
// A parent other than -1 must be known and have that index.
bool KEventsStreamRead::SetScalar(int id, int parent, int index) {
    if (!decls_.count(id)) {
        Decl d;
        d.parent = parent;
        decls_.emplace(id, std::move(d));
    }
    if (parent == -1) return true;
    auto p = decls_.find(parent);
    if (p == decls_.end()) return false;
    // An index outside the parent's elements is refused.
    if (index < 0 || size_t(index) >= p->second.elements.size()) return false;
    p->second.elements[size_t(index)] = id;
    return true;
}

}  // namespace detail

using detail::KEventsStreamRead;

// Refers to the calling thread's text, which the next load on that thread replaces; after a
// successful one it is empty.
const std::string& LastStreamError() { return detail::g_lastError; }

IEventsStreamRead* CreateStreamRead(const char* path) {
    if (!path) {
        detail::SetError("no stream file name given");
        return nullptr;
    }
    auto* r = new KEventsStreamRead(path);
    if (!r->Load()) {
        r->Release();
        return nullptr;
    }
    return r;
}

namespace {
// Gives null for a null pointer and for another implementation of the interface, which the
// functions below answer with -1 or false.
KEventsStreamRead* Own(IEventsStreamRead* r) { return dynamic_cast<KEventsStreamRead*>(r); }
}  // namespace

int GetParent(IEventsStreamRead* reader, int id) {
    auto* r = Own(reader);
    return r ? r->GetParent(id) : -1;
}
int64_t GetActualMilestone(IEventsStreamRead* reader, const int64_t& time) {
    auto* r = Own(reader);
    return r ? r->GetActualMilestone(time) : -1;
}
int64_t GetNextMilestone(IEventsStreamRead* reader, const int64_t& time) {
    auto* r = Own(reader);
    return r ? r->GetNextMilestone(time) : -1;
}
bool GetSignalValue(IEventsStreamRead* reader, const int64_t& time, int id, unsigned char* buffer) {
    auto* r = Own(reader);
    return r && r->GetSignalValue(time, id, buffer);
}
int GetSignalEvents(IEventsStreamRead* reader, const int64_t& time, int id, int64_t* first, int64_t* last,
                    int64_t* largestGap) {
    auto* r = Own(reader);
    return r ? r->GetSignalEvents(time, id, first, last, largestGap) : -1;
}
bool SetBus(IEventsStreamRead* reader, int id, int parent, int index, int count) {
    auto* r = Own(reader);
    return r && r->SetBus(id, parent, index, count);
}
bool SetScalar(IEventsStreamRead* reader, int id, int parent, int index) {
    auto* r = Own(reader);
    return r && r->SetScalar(id, parent, index);
}

}  // namespace eventpipe
