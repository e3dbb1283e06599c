// Tokens and nesting of the ELB text, in one pass without recursion.
#include "text.h"

#include <malloc.h>

#include <fmt/format.h>

#include <platform/files.h>
#include <platform/heap.h>
#include <platform/text.h>

#include <emmintrin.h>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace elbfetch {

Error::Error(std::string file, uint32_t line, const std::string& text)
    : std::runtime_error(file.empty() ? text
                         : line       ? fmt::format("{}:{}: {}", file, line, text)
                                      : fmt::format("{}: {}", file, text)),
      file_(std::move(file)),
      line_(line),
      text_(text) {}

void Tree::Fail(uint32_t line, const std::string& what) const { throw Error(file_, line, what); }

void Tree::Resize(size_t capacity) {
    void* p = std::realloc(nodes_.get(), capacity * sizeof(Node));
    if (!p) throw std::bad_alloc();
    (void)nodes_.release();
    nodes_.reset(static_cast<Node*>(p));
    capacity_ = static_cast<uint32_t>(capacity);
}

void Tree::Grow() {
    if (capacity_ >= 0xFFFFFFF0u) Fail(0, "more nodes than a unit may hold");
    Resize(std::min<size_t>(0xFFFFFFF0u, size_t{capacity_} + capacity_ / 4 + 64));
}

uint32_t Tree::Line(uint32_t i) const {
    uint32_t pos = At(i).pos;
    const uint32_t* starts = lineStarts_.get();
    size_t n = lineCount_;
    size_t l = lastLine_;
    if (l < n && starts[l] <= pos) {
        // Forward from the last answer, a few lines at most before searching.
        for (int k = 0; k < 4 && l + 1 < n && starts[l + 1] <= pos; ++k) ++l;
        if (l + 1 >= n || starts[l + 1] > pos) {
            lastLine_ = l;
            return static_cast<uint32_t>(l + 1);
        }
    }
    l = static_cast<size_t>(std::upper_bound(starts, starts + n, pos) - starts) - 1;
    lastLine_ = l;
    return static_cast<uint32_t>(l + 1);
}

namespace {

// The classes of a byte the scanner stops at, one table lookup a byte: a
// netlist's text is tens of megabytes.
enum : uint8_t {
    kTextBlank = 1,         // blanks and line ends
    kTextParen = 2,         // ( and )
    kTextNotInName = 4,     // a backslash or a zero byte, which no name holds
    kTextEndsExtended = 8,  // a backslash, a line end or a zero byte
};

struct TextClasses {
    uint8_t of[256] = {};
    constexpr TextClasses() {
        for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v'}) of[c] |= kTextBlank;
        of[static_cast<unsigned char>('(')] |= kTextParen;
        of[static_cast<unsigned char>(')')] |= kTextParen;
        of[static_cast<unsigned char>('\\')] |= kTextNotInName | kTextEndsExtended;
        of[0] |= kTextNotInName | kTextEndsExtended;
        of[static_cast<unsigned char>('\n')] |= kTextEndsExtended;
    }
};
constexpr TextClasses kTextClasses;

inline uint8_t ClassOf(char c) { return kTextClasses.of[static_cast<unsigned char>(c)]; }
inline bool Blank(char c) { return ClassOf(c) & kTextBlank; }

// The bytes of `v` that are blanks (0xFF) or not (0): a space or one of
// tab, line feed, vertical tab, form feed and carriage return (9 to 13).
[[gnu::always_inline]] inline __m128i BlankBytes(__m128i v) {
    const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(4)),
                                           _mm_setzero_si128());
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), control);
}

}  // namespace

// The tree's line starts while the text is scanned: a netlist has hundreds
// of thousands of lines.  A share's scan (below) writes its own into a fixed
// room, and stops when that is full.
struct TextLineStarts {
    Tree* tree;  // null: `data` is a share's fixed room of `room`
    uint32_t* data = nullptr;
    size_t room = 0;
    size_t count = 0;
    struct Full {};
    [[gnu::always_inline]] void Add(uint32_t off) {
        if (count == room) [[unlikely]]
            More();
        data[count++] = off;
    }
    // `n` line starts at once (a record a share read).
    [[gnu::always_inline]] void AddRun(const uint32_t* from, size_t n) {
        while (room - count < n) [[unlikely]]
            More();
        for (size_t i = 0; i < n; ++i) data[count + i] = from[i];
        count += n;
    }
    [[gnu::noinline]] void More() {
        if (!tree) throw Full();
        const size_t more = std::max<size_t>(64, tree->lineRoom_ * 2);
        void* p = std::realloc(tree->lineStarts_.get(), more * sizeof(uint32_t));
        if (!p) throw std::bad_alloc();
        (void)tree->lineStarts_.release();
        tree->lineStarts_.reset(static_cast<uint32_t*>(p));
        tree->lineRoom_ = room = more;
        data = static_cast<uint32_t*>(p);
    }
};

// The scanner of a prepared record: the same tokens as the main loop below,
// but only the few shapes of a netlist's two bulk forms, and nothing it
// cannot be sure of.  Each call answers false at the first thing outside
// its shape (the main loop then scans the record again into nodes and says
// what, if anything, is wrong), and true with the record read and `p`
// after its closing parenthesis.
//
// The text is followed by a zero byte (a string's terminator, or the one
// after a mapped file): a zero byte ends every name and is none of the
// bytes the scanner looks for, so that the byte at `p` is read without
// checking `end` first, and a record that runs into the end fails as one
// holding a zero byte does.
struct Tree::Scanner {
    const char* base;
    const char* p;
    const char* end;
    uint32_t line;
    TextLineStarts& lineStarts;
    size_t maxName;
    // The most lists a record of either shape opens inside its own (a port
    // association's formal's path): a record is prepared only where all of
    // them are within the nesting limit, so that its lists are not counted.
    static constexpr size_t kDeepest = 4;
    uint32_t from = 0;  // the line spans count their lines from

    // Skips blanks, counting lines; false at the end of the text.  Most
    // words of a netlist's text are one blank apart, its associations a
    // line end and a few tabs, which are read sixteen bytes at a time.
    [[gnu::always_inline]] bool Skip() {
        if (!Blank(*p)) return true;
        if (*p == ' ' && !Blank(p[1])) {
            ++p;
            return true;
        }
        const char* q = p;
        while (end - q >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const unsigned nonBlank = ~static_cast<unsigned>(_mm_movemask_epi8(BlankBytes(v))) & 0xFFFFu;
            const unsigned run = nonBlank ? static_cast<unsigned>(__builtin_ctz(nonBlank)) : 16u;
            unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) &
                            ((1u << run) - 1u);
            for (; ends; ends &= ends - 1) {
                ++line;
                lineStarts.Add(static_cast<uint32_t>(q + __builtin_ctz(ends) + 1 - base));
            }
            if (nonBlank) {
                p = q + run;
                return true;
            }
            q += 16;
        }
        for (;; ++q) {
            if (q >= end) {
                p = q;
                return false;
            }
            const char c = *q;
            if (!Blank(c)) break;
            if (c == '\n') {
                ++line;
                lineStarts.Add(static_cast<uint32_t>(q + 1 - base));
            }
        }
        p = q;
        return true;
    }
    [[gnu::always_inline]] bool Open() {
        if (*p != '(' && (!Skip() || *p != '(')) return false;
        ++p;
        return true;
    }
    [[gnu::always_inline]] bool Close() {
        if (*p != ')' && (!Skip() || *p != ')')) return false;
        ++p;
        return true;
    }
    // What comes next: '(' or ')' or a name (0 at the end of the text).
    [[gnu::always_inline]] char Peek() { return Skip() ? *p : '\0'; }
    // The atom `w` next: consumed when it is there (a keyword is compared in
    // place rather than scanned).
    template <size_t N>
    [[gnu::always_inline]] bool Word(const char (&w)[N]) {
        constexpr size_t n = N - 1;
        static_assert(n >= 4 && n <= 16);
        if (!Skip() || static_cast<size_t>(end - p) <= n || !SameWord(p, w) ||
            !(ClassOf(p[n]) & (kTextBlank | kTextParen)))
            return false;
        p += n;
        return true;
    }
    // The n bytes at `q` are the keyword `w` (of 4 to 16 bytes): two loads
    // that overlap, compared with the keyword's, which are constants.
    template <size_t N>
    [[gnu::always_inline]] static bool SameWord(const char* q, const char (&w)[N]) {
        constexpr size_t n = N - 1;
        if constexpr (n >= 8) {
            uint64_t a, b, c, d;
            std::memcpy(&a, q, 8);
            std::memcpy(&b, q + n - 8, 8);
            std::memcpy(&c, w, 8);
            std::memcpy(&d, w + n - 8, 8);
            return ((a ^ c) | (b ^ d)) == 0;
        } else {
            uint32_t a, b, c, d;
            std::memcpy(&a, q, 4);
            std::memcpy(&b, q + n - 4, 4);
            std::memcpy(&c, w, 4);
            std::memcpy(&d, w + n - 4, 4);
            return ((a ^ c) | (b ^ d)) == 0;
        }
    }
    // The atom next is the same text as `same` (a netlist repeats its
    // objects' type, its cells' library): *s is it, consumed.
    [[gnu::always_inline]] bool Again(const Span& same, Span* s) {
        if (!same.len || !Skip() || line - from > 0xFF || static_cast<size_t>(end - p) <= same.len ||
            std::memcmp(p, base + same.off, same.len) != 0 || !(ClassOf(p[same.len]) & (kTextBlank | kTextParen)))
            return false;
        s->off = static_cast<uint32_t>(p - base);
        s->len = same.len;
        s->kind = same.kind;
        s->lineDelta = static_cast<uint8_t>(line - from);
        p += same.len;
        return true;
    }
    // The first backslash, line end or zero byte from `q`, sixteen bytes at a
    // time: where an extended identifier's text ends.
    [[gnu::always_inline]] const char* ExtendedEnd(const char* q) const {
        while (end - q >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                             _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
            if (stops) return q + __builtin_ctz(stops);
            q += 16;
        }
        while (!(ClassOf(*q) & kTextEndsExtended)) ++q;
        return q;
    }
    // A name next (an atom or an extended identifier): its span.
    [[gnu::always_inline]] bool Name(Span* s) {
        if (!Skip() || line - from > 0xFF) return false;
        const char c = *p;
        s->lineDelta = static_cast<uint8_t>(line - from);
        s->off = static_cast<uint32_t>(p - base);
        if (c == '\\') {
            const char* q = ExtendedEnd(p + 1);
            if (*q != '\\' || q[1] == '\\') return false;
            const size_t len = static_cast<size_t>(q - p - 1);
            if (len == 0 || len > maxName || len + 2 > 0xFFFF) return false;
            s->len = static_cast<uint16_t>(len + 2);
            s->kind = NodeKind::Extended;
            p = q + 1;
            return true;
        }
        if (c == '\'' || c == '\0' || c == '(' || c == ')') return false;
        const char* q = p;
        while (!(ClassOf(*q) & (kTextBlank | kTextParen | kTextNotInName))) ++q;
        if (ClassOf(*q) & kTextNotInName) return false;  // the end too: the record is not closed
        const size_t len = static_cast<size_t>(q - p);
        if (len > maxName) return false;
        s->len = static_cast<uint16_t>(len);
        s->kind = NodeKind::Atom;
        p = q;
        return true;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // A number of up to nine digits that is a whole atom, read in place (the
    // source number and line a netlist writes after every name); false,
    // reading nothing, for anything else.
    [[gnu::always_inline]] bool Digits(uint32_t* v) {
        const char* q = p;
        uint32_t n = 0;
        while (q - p < 9 && *q >= '0' && *q <= '9') n = n * 10 + static_cast<uint32_t>(*q++ - '0');
        if (q == p || q >= end || !(ClassOf(*q) & (kTextBlank | kTextParen))) return false;
        *v = n;
        p = q;
        return true;
    }
    // [A B] after a name (any A B but two plain numbers in range is left to
    // the main loop).
    [[gnu::always_inline]] bool Where(bool* where, uint32_t* fileNo, uint32_t* declLine) {
        // The usual form, " D D" with single digits, read at once.
        if (p[0] == ' ' && IsDigit(p[1]) && p[2] == ' ' && IsDigit(p[3]) &&
            (ClassOf(p[4]) & (kTextBlank | kTextParen))) {
            *fileNo = static_cast<uint32_t>(p[1] - '0');
            *declLine = static_cast<uint32_t>(p[3] - '0');
            *where = true;
            p += 4;
            return true;
        }
        return OtherWhere(where, fileNo, declLine);
    }
    [[gnu::noinline]] bool OtherWhere(bool* where, uint32_t* fileNo, uint32_t* declLine) {
        const char c = Peek();
        if (c == '(' || c == ')') return true;
        if (!Digits(fileNo) || *fileNo > (1u << 24) || !Skip() || !Digits(declLine)) return false;
        *where = true;
        return true;
    }
    // NAME [(ATOM)] ) -- the inside of a formal's or an actual's list; the
    // path's line is that of its parenthesis.
    [[gnu::always_inline]] bool Reference(Span* name, Span* path) {
        if (!Name(name)) return false;
        if (Peek() != '(') return Close();
        const uint32_t at = line;
        if (!Open() || !Name(path) || path->kind != NodeKind::Atom || !Close() || !Close()) return false;
        path->lineDelta = static_cast<uint8_t>(at - from);
        return true;
    }

    // After an association's '(': the form nearly every association of a
    // netlist has, "(FORMAL) (\\ACTUAL\\))" on one line, read as one: `m`'s
    // formal and actual, and p after the association.  False, with nothing
    // read or changed, for anything else (the pieces above then read it).
    [[gnu::always_inline]] bool PlainAssociation(PreparedPort& m) {
        const char* q = p;
        if (*q != '(') return false;
        const char* const formal = ++q;
        if (*formal == '\'') return false;
        while (!(ClassOf(*q) & (kTextBlank | kTextParen | kTextNotInName))) ++q;
        const auto formalLen = static_cast<size_t>(q - formal);
        if (formalLen == 0 || formalLen > maxName || q[0] != ')' || q[1] != ' ' || q[2] != '(' || q[3] != '\\')
            return false;
        const char* const actual = q + 3;
        q = ExtendedEnd(actual + 1);
        const auto actualLen = static_cast<size_t>(q - actual - 1);
        if (*q != '\\' || q[1] != ')' || q[2] != ')' || actualLen == 0 || actualLen > maxName || actualLen + 2 > 0xFFFF)
            return false;
        m.formal.off = static_cast<uint32_t>(formal - base);
        m.formal.len = static_cast<uint16_t>(formalLen);
        m.actual.off = static_cast<uint32_t>(actual - base);
        m.actual.len = static_cast<uint16_t>(actualLen + 2);
        m.actual.kind = NodeKind::Extended;
        p = q + 3;
        return true;
    }

    // After the record's '(': the instantiation, its ports appended to `ports`.
    template <class Ports>
    bool Instantiation(PreparedInstance& in, Ports& ports, Span* keyword) {
        from = in.line = line;
        if (!Skip()) return false;
        keyword->off = static_cast<uint32_t>(p - base);
        keyword->len = sizeof("_instantiation") - 1;
        if (!Word("_instantiation") || !Name(&in.name)) return false;
        if (!Where(&in.where, &in.fileNo, &in.declLine)) return false;
        if (!Open() || !Word("_entity")) return false;
        if (!(Again(library, &in.library) || Name(&in.library)) || !Name(&in.cell)) return false;
        library = in.library;
        if (Peek() != ')' && !Name(&in.architecture)) return false;
        if (!Close()) return false;
        if (Peek() == '(') {
            if (!Open() || !Word("_port")) return false;
            in.ports = true;
            in.portBegin = static_cast<uint32_t>(ports.size());
            while (Peek() == '(') {
                if (!Open()) return false;
                PreparedPort& m = ports.emplace_back();  // dropped by the caller when the record is none
                from = line;
                m.lineDelta = line - in.line;
                if (!PlainAssociation(m)) {
                    if (!Open() || !Reference(&m.formal, &m.formalPath)) return false;
                    if (!Open() || !Reference(&m.actual, &m.actualPath)) return false;
                    if (!Close()) return false;
                    // An actual that is a literal or a number is an expression.
                    if (m.actual.kind == NodeKind::Atom) {
                        const char c0 = base[m.actual.off];
                        if (c0 == '_' || c0 == '-' || (c0 >= '0' && c0 <= '9')) return false;
                    }
                }
                // An extended name is its own key: its hash is made here, on
                // a share's thread for most of a netlist's.
                if (m.actual.kind == NodeKind::Extended && !m.formalPath.len && !m.actualPath.len)
                    m.SetActualHash(NameHash(std::string_view(base + m.actual.off, m.actual.len)));
                if (++in.portCount > (1u << 24)) return false;
            }
            if (!Close()) return false;
        }
        return Close();
    }

    // After the record's '(': the form nearly every declaration of a netlist
    // has, "_signal (_internal  \\NAME\\ TYPE D D (_architecture (DIR ))))"
    // on one line, its type the one read last, read as one: `o` and
    // `keyword`, and p after the record.  False, with nothing read or
    // changed, for anything else (the pieces below then read it).
    [[gnu::always_inline]] bool PlainSignal(PreparedObject& o, Span* keyword) {
        const char* q = p;
        if (end - q < 64 || !SameWord(q, "_signal (") || !SameWord(q + 9, "_internal")) return false;
        q += sizeof("_signal (_internal") - 1;
        if (*q == ' ') ++q;
        if (q[0] != ' ' || q[1] != '\\') return false;
        const char* const name = q + 1;
        q = ExtendedEnd(name + 1);
        const auto nameLen = static_cast<size_t>(q - name - 1);
        if (*q != '\\' || q[1] != ' ' || nameLen == 0 || nameLen > maxName || nameLen + 2 > 0xFFFF) return false;
        const char* const typeAt = q + 2;
        const size_t typeLen = type.len;
        if (!typeLen || static_cast<size_t>(end - typeAt) <= typeLen + 24 || !plat::SameBytes(typeAt, base + type.off, typeLen))
            return false;
        q = typeAt + typeLen;
        if (q[0] != ' ' || !IsDigit(q[1]) || q[2] != ' ' || !IsDigit(q[3]) || q[4] != ' ' ||
            !SameWord(q + 5, "(_architecture ("))
            return false;
        const char* const dir = q + 5 + sizeof("(_architecture (") - 1;
        if (*dir == '\'' || *dir == '\\') return false;
        q = dir;
        while (!(ClassOf(*q) & (kTextBlank | kTextParen | kTextNotInName))) ++q;
        const auto dirLen = static_cast<size_t>(q - dir);
        if (dirLen == 0 || dirLen > maxName) return false;
        if (*q == ' ') ++q;
        if (end - q < 4 || q[0] != ')' || q[1] != ')' || q[2] != ')' || q[3] != ')') return false;
        keyword->off = static_cast<uint32_t>(p - base);
        keyword->len = sizeof("_signal") - 1;
        o.name = {static_cast<uint32_t>(name - base), static_cast<uint16_t>(nameLen + 2), NodeKind::Extended, 0};
        o.type = {static_cast<uint32_t>(typeAt - base), static_cast<uint16_t>(typeLen), type.kind, 0};
        o.where = true;
        o.fileNo = static_cast<uint32_t>(typeAt[typeLen + 1] - '0');
        o.declLine = static_cast<uint32_t>(typeAt[typeLen + 3] - '0');
        o.dir = {static_cast<uint32_t>(dir - base), static_cast<uint16_t>(dirLen), NodeKind::Atom, 0};
        p = q + 4;
        return true;
    }

    // After the record's '(': a signal or port declaration.
    bool Object(PreparedObject& o, Span* keyword) {
        from = o.line = line;
        if (PlainSignal(o, keyword)) return true;
        if (!Skip()) return false;
        keyword->off = static_cast<uint32_t>(p - base);
        bool port = false;
        if (Word("_signal")) {
            keyword->len = sizeof("_signal") - 1;
        } else if (Word("_port")) {
            keyword->len = sizeof("_port") - 1;
            port = true;
        } else {
            return false;
        }
        if (!Open() || !Word("_internal")) return false;
        if (!Name(&o.name)) return false;
        if (!Again(type, &o.type) && (!Name(&o.type) || o.type.kind != NodeKind::Atom)) return false;
        type = o.type;
        if (!Where(&o.where, &o.fileNo, &o.declLine)) return false;
        if (!Open() || !Word("_architecture") || !Open() || !Name(&o.dir) || o.dir.kind != NodeKind::Atom) return false;
        if (port && !PortMode(std::string_view(base + o.dir.off, o.dir.len))) return false;
        return Close() && Close() && Close() && Close();
    }

    // The last type and library read: the next record most likely names them again.
    Span type, library;
};

// A share of a large unit's text read ahead on a thread of its own: the
// prepared records that start in [from, to), each read by the scanner above
// from its '(' with its line counted from 0.  The scanner's answer depends on
// nothing else (the last type and library only shorten its comparisons), so
// that the reader's own scan, arriving at a record's '(' where it would
// prepare one of that kind, takes the share's with its lines moved to its
// own count: the same record, line starts and lines.  A share starts at a
// line's start (no token goes on past a line's end) and, after a record it
// cannot read, at the next line's; where it read nothing the reader reads
// the record itself.  Where the share has not got yet the reader waits for
// it: a reader that went ahead would hold its own copies of the records the
// share goes on reading, in vectors grown by doubling, beside the share's.
struct Tree::ScanShare {
    // A fixed room of records in pages of its own, so that no thread's heap
    // keeps them after they are read; an append past its end throws.
    template <class T>
    class Room {
    public:
        explicit Room(size_t capacity) : capacity_(capacity), bytes_(capacity * sizeof(T)) {
            const bool huge = bytes_ >= plat::kHugePageBytes;
            void* p = huge ? plat::MapHugePages(bytes_)
                           : mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (!p || p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
            mapped_ = RoundUp(bytes_, huge ? plat::kHugePageBytes : Page());
        }
        Room(const Room&) = delete;
        Room& operator=(const Room&) = delete;
        ~Room() { Release(); }
        // Gives the pages back (the records are read no more).
        void Release() {
            if (data_) munmap(data_, mapped_);
            data_ = nullptr;
            mapped_ = 0;
        }
        // Gives back the pages after the records written (a huge page's
        // rest included): none is written after this.
        void Trim() {
            const size_t used = RoundUp(size_ * sizeof(T), Page());
            if (used >= mapped_) return;
            munmap(reinterpret_cast<std::byte*>(data_) + used, mapped_ - used);
            mapped_ = used;
            if (!used) data_ = nullptr;
        }
        size_t size() const { return size_; }
        size_t capacity() const { return capacity_; }
        T* data() { return data_; }
        T& operator[](size_t i) { return data_[i]; }
        T& emplace_back() {
            if (size_ == capacity_) throw TextLineStarts::Full();
            return *new (data_ + size_++) T();
        }
        void resize(size_t n) { size_ = n; }  // only ever to drop the last ones

    private:
        static size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
        static size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }
        size_t capacity_, bytes_;
        size_t mapped_ = 0;  // from data_
        size_t size_ = 0;
        T* data_ = nullptr;
    };
    // A record read: where it lies, and its pieces.
    struct Found {
        uint32_t begin = 0, end = 0;  // its '(' and the byte after its ')'
        uint32_t keyword = 0;         // where its keyword starts
        uint32_t lineBegin = 0;       // its line starts, in `lineStarts`
        uint32_t lines = 0;           // line ends inside it
        uint32_t item = 0;            // in `instances` or `objects`
        uint16_t keywordLen = 0;
        bool object = false;
    };

    // Room for every record a share of `bytes` could hold (a record takes
    // more than sixteen bytes, an association more than six, a line one):
    // address space only, of which the pages written are taken.
    ScanShare(std::string_view text, uint32_t from_, uint32_t to_, size_t maxName_)
        : base(text.data()),
          end(text.data() + text.size()),
          from(from_),
          to(to_),
          maxName(maxName_),
          found((to_ - from_) / 16 + 16),
          instances((to_ - from_) / 16 + 16),
          objects((to_ - from_) / 16 + 16),
          ports((to_ - from_) / 6 + 16),
          lineStarts((to_ - from_) / 2 + 1024) {}
    ~ScanShare() { End(); }
    // The reader has passed the share: its thread ends, and only the
    // records it read stay, in as many pages as they fill.
    void End() {
        stop.store(true, std::memory_order_relaxed);
        if (started) pthread_join(thread, nullptr);
        started = false;
        if (stack) munmap(stack, kStackBytes);
        stack = nullptr;
        found.Release();
        lineStarts.Release();
        instances.Trim();
        objects.Trim();
        ports.Trim();
    }

    // Runs the share on a thread whose stack (which holds its copy of the
    // program's thread-local data too) is given back when the thread ends:
    // the system library keeps the stacks of its own threads for reuse, and
    // with them their written pages.  Throws std::bad_alloc when there is
    // no room or no thread.
    void Start() {
        stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
        if (stack == MAP_FAILED) {
            stack = nullptr;
            throw std::bad_alloc();
        }
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) throw std::bad_alloc();
        const bool ok = pthread_attr_setstack(&attr, stack, kStackBytes) == 0 &&
                        pthread_create(
                            &thread, &attr,
                            [](void* share) -> void* {
                                static_cast<ScanShare*>(share)->Run();
                                return nullptr;
                            },
                            this) == 0;
        pthread_attr_destroy(&attr);
        if (!ok) throw std::bad_alloc();
        started = true;
    }

    void Run() {
        // Whatever way the scan ends, the reader no longer waits for it.
        struct Over {
            std::atomic<bool>& over;
            ~Over() { over.store(true, std::memory_order_release); }
        } over{finished};
        try {
            TextLineStarts lines{nullptr, lineStarts.data(), lineStarts.capacity(), 0};
            Scanner scan{base, nullptr, end, 0, lines, maxName, 0, {}, {}};
            const char* q = base + from;
            const char* const last = base + to;
            if (from) {
                q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
                if (!q) return;
                ++q;
            }
            while (q < last && !stop.load(std::memory_order_relaxed)) {
                while (q < last && Blank(*q)) ++q;
                if (q >= last) break;
                if (*q == '(') {
                    const char* k = q + 1;
                    while (Blank(*k)) ++k;  // the zero byte after the text is no blank
                    const bool object = !(end - k > 14 && std::memcmp(k, "_instantiation", 14) == 0);
                    const size_t lineMark = lines.count;
                    scan.p = q + 1;
                    scan.line = 0;
                    Span keyword;
                    bool ok;
                    size_t item;
                    if (object) {
                        item = objects.size();
                        ok = scan.Object(objects.emplace_back(), &keyword);
                        if (!ok) objects.resize(item);
                    } else {
                        item = instances.size();
                        const size_t portMark = ports.size();
                        ok = scan.Instantiation(instances.emplace_back(), ports, &keyword);
                        if (!ok) {
                            instances.resize(item);
                            ports.resize(portMark);
                        }
                    }
                    if (ok) {
                        Found& f = found.emplace_back();
                        f.begin = static_cast<uint32_t>(q - base);
                        f.end = static_cast<uint32_t>(scan.p - base);
                        f.keyword = keyword.off;
                        f.keywordLen = static_cast<uint16_t>(keyword.len);
                        f.lineBegin = static_cast<uint32_t>(lineMark);
                        f.lines = scan.line;
                        f.item = static_cast<uint32_t>(item);
                        f.object = object;
                        published.store(static_cast<uint32_t>(found.size()), std::memory_order_release);
                        q = scan.p;
                        passed.store(static_cast<uint32_t>(q - base), std::memory_order_release);
                        continue;
                    }
                    lines.count = lineMark;
                }
                q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
                if (!q) break;
                ++q;
                passed.store(static_cast<uint32_t>(q - base), std::memory_order_release);
            }
        } catch (const TextLineStarts::Full&) {
            // A room is full: the reader reads the rest itself.
        }
    }

    const char* const base;
    const char* const end;
    const uint32_t from, to;
    const size_t maxName;
    Room<Found> found;
    Room<PreparedInstance> instances;
    Room<PreparedObject> objects;
    Room<PreparedPort> ports;
    Room<uint32_t> lineStarts;
    std::atomic<uint32_t> published{0};  // records of `found` the reader may read
    // Where the scan has got: every record it reads before this place is
    // published first.
    std::atomic<uint32_t> passed{0};
    std::atomic<bool> finished{false};  // the scan has ended
    std::atomic<bool> stop{false};

    // The records published once the scan has passed `at` (or ended).
    uint32_t PublishedPast(uint32_t at) const {
        for (;;) {
            if (passed.load(std::memory_order_acquire) > at || finished.load(std::memory_order_acquire))
                return published.load(std::memory_order_acquire);
            // A share behind the reader is one the system has not given
            // its processor to: the reader leaves it its own.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    static constexpr size_t kStackBytes = size_t(4) << 20;
    void* stack = nullptr;
    pthread_t thread{};
    bool started = false;
};

namespace {

// The threads that read shares of a large text beside the reader's scan.
size_t ScanShareThreads(const Limits& limits) {
    if (limits.scanThreads) return limits.scanThreads;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    const int cpus = CPU_COUNT(&set);
    return cpus > 1 ? std::min<size_t>(static_cast<size_t>(cpus) - 1, 3) : 0;
}

// Where the shares of a large text begin, `threads` of them after the
// reader's own part: cut so that each part holds about as much work.  A
// netlist declares its signals before its instantiations, and a byte of a
// declaration costs its scan (and the records a share writes for it) about
// 0.57 of an instantiation's; the text is sampled at `kProbes` places, each
// taken for the work a byte of the line after it: a signal's or a port's
// declaration, or anything else at a whole byte.  Any cut reads the same
// records; this one only keeps the parts even, so that the reader, done
// with its own part, finds the shares' records read rather than reading
// them itself.
std::vector<uint32_t> ShareCuts(std::string_view text, size_t threads) {
    constexpr size_t kProbes = 256;
    constexpr double kDeclarationWork = 0.57;
    const size_t size = text.size();
    const char* const base = text.data();
    auto startsWith = [&](size_t at, std::string_view word) {
        return size - at >= word.size() && text.compare(at, word.size(), word) == 0;
    };
    auto skipBlanks = [&](size_t at) {
        while (at < size && Blank(base[at])) ++at;
        return at;
    };
    auto declaration = [&](size_t at) {
        const void* nl = std::memchr(base + at, '\n', size - at);
        if (!nl) return false;
        at = skipBlanks(static_cast<size_t>(static_cast<const char*>(nl) - base) + 1);
        if (at == size || base[at] != '(') return false;
        at = skipBlanks(at + 1);
        if (startsWith(at, "_signal")) return true;
        return startsWith(at, "_port") && startsWith(skipBlanks(at + 5), "(_internal");
    };
    std::vector<double> work(kProbes);
    double total = 0;
    for (size_t i = 0; i < kProbes; ++i) {
        const size_t from = size * i / kProbes, to = size * (i + 1) / kProbes;
        work[i] = static_cast<double>(to - from) * (declaration(from) ? kDeclarationWork : 1.0);
        total += work[i];
    }
    std::vector<uint32_t> cuts;
    size_t probe = 0;
    double before = 0;  // the work of the probes before `probe`
    for (size_t k = 1; k <= threads; ++k) {
        const double target = total * static_cast<double>(k) / static_cast<double>(threads + 1);
        while (probe + 1 < kProbes && before + work[probe] < target) before += work[probe++];
        const size_t from = size * probe / kProbes, to = size * (probe + 1) / kProbes;
        const double share = work[probe] > 0 ? std::clamp((target - before) / work[probe], 0.0, 1.0) : 0.0;
        auto cut = static_cast<uint32_t>(from + static_cast<size_t>(share * static_cast<double>(to - from)));
        cut = std::max<uint32_t>(cut, cuts.empty() ? 1 : cuts.back() + 1);
        if (cut >= size) break;
        cuts.push_back(cut);
    }
    return cuts;
}

}  // namespace

uint32_t PortMode(std::string_view dir) {
    if (dir == "_in" || plat::EqualNoCase(dir, "in") || plat::EqualNoCase(dir, "input")) return ELB_SIG_PORT_IN;
    if (dir == "_out" || plat::EqualNoCase(dir, "out") || plat::EqualNoCase(dir, "output")) return ELB_SIG_OUT;
    if (dir == "_inout" || plat::EqualNoCase(dir, "inout")) return ELB_SIG_INOUT;
    if (dir == "_buffer" || plat::EqualNoCase(dir, "buffer")) return ELB_SIG_BUFFER;
    if (dir == "_linkage" || plat::EqualNoCase(dir, "linkage")) return ELB_SIG_LINKAGE;
    return 0;
}

namespace {
constexpr size_t kTrimAfterBytes = size_t(1) << 20;
}  // namespace

Tree::~Tree() = default;

void Tree::DropObjects() {
    const size_t held = objects_.capacity() * sizeof(PreparedObject);
    std::vector<PreparedObject>().swap(objects_);
    for (size_t k = 0; k < shares_.size(); ++k) {
        shares_[k]->objects.Release();
        shared_[k].objects = nullptr;
    }
    // The reader's own records were a block of the heap, freed inside it:
    // its pages stay with the process until the heap is trimmed (a
    // netlist's, of megabytes; a small unit's are left to the heap).
    if (held >= kTrimAfterBytes) malloc_trim(0);
}

Tree::Tree(std::string_view text, std::string file, const Limits& limits, plat::FileView* view)
    : text_(text), file_(std::move(file)) {
    if (text.size() > limits.maxFileBytes || text.size() >= 0xFFFFFFF0u)
        Fail(0, fmt::format("{} bytes is more than a unit may hold", text.size()));
    // Text scanned into nodes takes about eight bytes a node, but a
    // netlist's prepared records take three nodes for a hundred bytes or
    // more: start small and grow (realloc moves a large block's pages rather
    // than copying them), so that the block trimmed at the end was never
    // much larger.
    Resize(text.size() / 40 + 64);
    Append(Node());  // node 0: none
    TextLineStarts lines{this};
    lines.Add(0);
    const size_t maxName = std::min<size_t>(limits.maxName, 0xFFFF);
    // The scanner compares keywords and reads numbers of up to nine digits in
    // place, without the name limit's check: with a limit below those
    // lengths every record is scanned into nodes.
    const bool preparing = maxName >= 16;
    // Open lists: their node, the last child appended so far, how many of
    // their children are lists and what they are, as far as the prepared
    // records care: a prepared record stands only where the reader looks
    // at it as a whole (a statement of the unit or of a block, a
    // declaration of their _object).
    enum Role : uint8_t { kOther, kUnit, kBlock, kObjects };
    struct Open {
        uint32_t node, last;
        uint32_t lists;
        Role role;
    };
    std::vector<Open> stack;
    stack.reserve(64);
    uint32_t line = 1;
    bool done = false;
    const char* p = text.data();
    const char* end = p + text.size();
    auto append = [&](Node n) -> uint32_t {
        uint32_t idx = Append(n);
        if (!stack.empty()) {
            Open& o = stack.back();
            if (o.last) {
                At(o.last).next = idx;
            } else {
                At(o.node).flags |= Node::kChildren;  // its first child is idx, the node after it
                if (n.kind == NodeKind::Atom) {
                    // The list's keyword: its role.
                    const std::string_view word = text.substr(n.pos, n.textLen);
                    const Open* parent = stack.size() > 1 ? &stack[stack.size() - 2] : nullptr;
                    // A unit's list children after its first (its names) are its records.
                    const bool inScope = parent && ((parent->role == kUnit && parent->lists > 1) || parent->role == kBlock);
                    if (stack.size() == 1 && word == "_unit")
                        o.role = kUnit;
                    else if (inScope && word == "_block")
                        o.role = kBlock;
                    else if (inScope && word == "_object")
                        o.role = kObjects;
                }
            }
            o.last = idx;
            if (n.kind == NodeKind::List) ++o.lists;
        }
        return idx;
    };
    Scanner scan{text.data(), nullptr, end, 0, lines, maxName, 0, {}, {}};
    // A prepared record's three nodes: the list at `p`, its keyword and the
    // prepared node numbering `index` in the store of `share` (0: the tree's
    // own, else one more than the share's number).
    auto preparedNodes = [&](uint32_t keywordOff, uint16_t keywordLen, uint32_t index, uint16_t share) {
        Node list;
        list.kind = NodeKind::List;
        list.pos = static_cast<uint32_t>(p - text.data());
        const uint32_t listIdx = append(list);
        Node word;
        word.kind = NodeKind::Atom;
        word.pos = keywordOff;
        word.textLen = keywordLen;
        const uint32_t wordIdx = Append(word);
        At(listIdx).flags |= Node::kChildren;
        Node prepared;
        prepared.kind = NodeKind::Prepared;
        prepared.pos = index;
        prepared.textLen = share;
        At(wordIdx).next = Append(prepared);
    };
    // The shares of a large text read ahead (their threads end, and all but
    // their records go, when the reader has passed them; with the tree when
    // it fails).
    std::vector<std::unique_ptr<ScanShare>>& shares = shares_;
    if (preparing && text.size() >= limits.splitScanBytes) {
        // (A prepared node numbers its share in 16 bits.)
        const size_t threads = std::min<size_t>(ScanShareThreads(limits), 0xFFFF);
        const std::vector<uint32_t> cuts = ShareCuts(text, threads);
        // The reader's own part is mostly declarations: room for as many as
        // it could hold (the shortest a scanner prepares takes 47 bytes),
        // reserved rather than grown by doubling, which would hold the
        // records twice while they are copied; the room not written is
        // address space only.
        if (!cuts.empty()) objects_.reserve(cuts[0] / 47 + 1);
        for (size_t k = 0; k < cuts.size(); ++k) {
            const uint32_t from = cuts[k];
            const auto to = static_cast<uint32_t>(k + 1 == cuts.size() ? text.size() : cuts[k + 1]);
            try {
                auto share = std::make_unique<ScanShare>(text, from, to, maxName);
                share->Start();
                shared_.push_back({share->instances.data(), share->objects.data(), share->ports.data()});
                shares.push_back(std::move(share));
            } catch (const std::exception&) {
                break;  // no room or no thread: the reader reads the rest itself
            }
        }
        // No share for some of the text (one processor, or a share that
        // could not start): the reader reads its instantiations too, and
        // every kind of record gets its room as above, for the whole text.
        if (shares.size() < cuts.size() || cuts.empty()) {
            try {
                objects_.reserve(text.size() / 47 + 1);
                instances_.reserve(text.size() / 47 + 1);
                ports_.reserve(text.size() / 6 + 16);
            } catch (const std::bad_alloc&) {
                // No such room: the records grow as they come.
            }
        }
    }
    size_t shareAt = 0;  // the share the reader is in or before
    uint32_t foundAt = 0;  // its next record the reader may take
    // The record at `p` (its '(') as its share read it, when it did and it is
    // of the kind prepared here: taken as `prepare` below would make it.
    auto takeShared = [&](Role where) -> bool {
        const auto at = static_cast<uint32_t>(p - text.data());
        while (shareAt < shares.size() && at >= shares[shareAt]->to) {
            shares[shareAt]->End();
            ++shareAt;
            foundAt = 0;
        }
        if (shareAt == shares.size() || at < shares[shareAt]->from) return false;
        ScanShare& sh = *shares[shareAt];
        uint32_t n = sh.published.load(std::memory_order_acquire);
        while (foundAt < n && sh.found[foundAt].begin < at) ++foundAt;
        if (foundAt == n) {
            // Not got here yet: read by the share when it gets here.
            n = sh.PublishedPast(at);
            while (foundAt < n && sh.found[foundAt].begin < at) ++foundAt;
            if (foundAt == n) return false;
        }
        const ScanShare::Found& f = sh.found[foundAt];
        if (f.begin != at || f.object != (where == kObjects)) return false;
        ++foundAt;
        // Taken where the share read it, its lines moved onto the scan's
        // (the share's thread writes only records after it).
        if (f.object) {
            sh.objects[f.item].line += line;
        } else {
            sh.instances[f.item].line += line;  // its associations' lines follow it
        }
        lines.AddRun(sh.lineStarts.data() + f.lineBegin, f.lines);
        preparedNodes(f.keyword, f.keywordLen, f.item, static_cast<uint16_t>(shareAt + 1));
        p = text.data() + f.end;
        line += f.lines;
        return true;
    };
    // A prepared record at `p` (its '('): its three nodes, the list, its
    // keyword and the prepared node, and p after it; false when the record
    // is none (the scanner's lines are then undone).
    auto prepare = [&](Role where) -> bool {
        const size_t starts = lines.count;
        scan.p = p + 1;
        scan.line = line;
        Span keyword;
        uint32_t index;
        bool ok;
        if (where == kObjects) {
            PreparedObject o;
            ok = scan.Object(o, &keyword);
            index = static_cast<uint32_t>(objects_.size());
            if (ok) objects_.push_back(o);
        } else {
            PreparedInstance in;
            const size_t ports = ports_.size();
            ok = scan.Instantiation(in, ports_, &keyword);
            index = static_cast<uint32_t>(instances_.size());
            if (ok)
                instances_.push_back(in);
            else
                ports_.resize(ports);
        }
        if (!ok) {
            lines.count = starts;
            return false;
        }
        preparedNodes(keyword.off, keyword.len, index, 0);
        p = scan.p;
        line = scan.line;
        return true;
    };
    // The text the scan has passed goes back a step at a time, at a line's
    // start: the shares read only after the reader's place, and the passes
    // after the scan read again only what they need, a part at a time (a
    // page read again is read from the file: the same text).
    const size_t giveBackStep = view && view->Mapped() && view->Text().data() == text.data() ? limits.giveBackBytes : 0;
    size_t givenBack = 0;
    size_t nextGiveBack = giveBackStep ? giveBackStep : std::numeric_limits<size_t>::max();
    while (p < end) {
        char c = *p;
        if (c == '\n') {
            ++line;
            ++p;
            const auto at = static_cast<size_t>(p - text.data());
            lines.Add(static_cast<uint32_t>(at));
            if (at >= nextGiveBack) {
                givenBack = view->GiveBack(givenBack, at);
                nextGiveBack = givenBack + giveBackStep;
            }
            // The next line's indentation (the zero byte after the text ends it).
            while (*p == '\t' || *p == ' ') ++p;
            continue;
        }
        if (Blank(c)) {
            ++p;
            continue;
        }
        if (done) Fail(line, "text after the end of the unit");
        if (c == '(') {
            if (stack.size() >= limits.maxNesting)
                Fail(line, fmt::format("parentheses nested deeper than {} levels", limits.maxNesting));
            Node n;
            n.kind = NodeKind::List;
            n.pos = static_cast<uint32_t>(p - text.data());
            if (stack.empty() && count_ != 1) Fail(line, "text after the end of the unit");
            if (!stack.empty()) {
                const Open& o = stack.back();
                const Role where = o.role == kObjects                                          ? kObjects
                                   : (o.role == kUnit && o.lists > 0) || o.role == kBlock ? kBlock
                                                                                           : kOther;
                if (where != kOther && preparing && stack.size() + Scanner::kDeepest < limits.maxNesting &&
                    ((!shares.empty() && takeShared(where)) || prepare(where)))
                    continue;
            }
            uint32_t idx = append(n);
            stack.push_back({idx, 0, 0, kOther});
            ++p;
            continue;
        }
        if (c == ')') {
            if (stack.empty()) Fail(line, "unbalanced ')'");
            stack.pop_back();
            if (stack.empty()) done = true;
            ++p;
            continue;
        }
        if (stack.empty()) Fail(line, "the unit must begin with '('");
        if (c == '\0') Fail(line, "a zero byte in the text");
        Node n;
        n.pos = static_cast<uint32_t>(p - text.data());
        const uint32_t nodeLine = line;
        if (c == '\\') {
            // Extended identifier: up to the next single backslash.
            const char* q = p + 1;
            bool doubled = false;
            for (;;) {
                while (q < end && !(ClassOf(*q) & kTextEndsExtended)) ++q;
                if (q >= end)
                    Fail(nodeLine, "an extended identifier (\\...\\) is not closed before the end of the file");
                if (*q == '\n' || *q == '\0')
                    Fail(nodeLine, "an extended identifier (\\...\\) is not closed on its line");
                if (*q == '\\') {
                    if (q + 1 < end && q[1] == '\\') {
                        doubled = true;
                        q += 2;
                        continue;
                    }
                    break;
                }
            }
            size_t len = static_cast<size_t>(q - p - 1);
            if (len > maxName) Fail(nodeLine, fmt::format("a text of more than {} characters", maxName));
            n.kind = NodeKind::Extended;
            if (doubled) {
                n.flags |= Node::kSide;
                uint32_t off = static_cast<uint32_t>(side_.size());
                for (const char* r = p + 1; r < q; ++r) {
                    side_ += *r;
                    if (*r == '\\') ++r;
                }
                n.textLen = static_cast<uint16_t>(side_.size() - off);
                sideOff_.emplace(count_, off);
            } else {
                n.textLen = static_cast<uint16_t>(len);
            }
            append(n);
            p = q + 1;
            continue;
        }
        if (c == '\'' && end - p >= 3 && p[2] == '\'' && p[1] != '\n' && p[1] != '\0') {
            n.kind = NodeKind::Char;
            n.textLen = 1;
            append(n);
            p += 3;
            continue;
        }
        const char* q = p;
        while (q < end && !(ClassOf(*q) & (kTextBlank | kTextParen | kTextNotInName))) ++q;
        if (q < end && *q == '\\') Fail(line, "a backslash inside a name");
        if (q < end && *q == '\0') Fail(line, "a zero byte in the text");
        size_t len = static_cast<size_t>(q - p);
        if (len > maxName) Fail(line, fmt::format("a name of more than {} characters", maxName));
        n.kind = NodeKind::Atom;
        n.textLen = static_cast<uint16_t>(len);
        append(n);
        p = q;
    }
    for (auto& share : shares) share->End();
    lineCount_ = lines.count;
    if (!stack.empty()) {
        Fail(line, fmt::format("the file ends inside {} open parenthes{} (the innermost opened at line {})",
                               stack.size(), stack.size() == 1 ? "is" : "es", Line(stack.back().node)));
    }
    if (count_ == 1) Fail(line, "the file holds no unit");
    Resize(count_);
}

}  // namespace elbfetch
