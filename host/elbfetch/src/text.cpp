// Tokens and nesting of the ELB text, in one pass without recursion.
#include "text.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>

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

uint32_t Tree::Append(const Node& n) {
    if (count_ == capacity_) {
        if (capacity_ >= 0xFFFFFFF0u) Fail(0, "more nodes than a unit may hold");
        Resize(std::min<size_t>(0xFFFFFFF0u, size_t{capacity_} + capacity_ / 4 + 64));
    }
    At(count_) = n;
    return count_++;
}

uint32_t Tree::Line(uint32_t i) const {
    uint32_t pos = At(i).pos;
    size_t n = lineStarts_.size();
    size_t l = lastLine_;
    if (l < n && lineStarts_[l] <= pos) {
        // Forward from the last answer, a few lines at most before searching.
        for (int k = 0; k < 4 && l + 1 < n && lineStarts_[l + 1] <= pos; ++k) ++l;
        if (l + 1 >= n || lineStarts_[l + 1] > pos) {
            lastLine_ = l;
            return static_cast<uint32_t>(l + 1);
        }
    }
    l = static_cast<size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos) - lineStarts_.begin()) - 1;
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

}  // namespace

Tree::Tree(std::string_view text, std::string file, const Limits& limits) : text_(text), file_(std::move(file)) {
    if (text.size() > limits.maxFileBytes || text.size() >= 0xFFFFFFF0u)
        Fail(0, fmt::format("{} bytes is more than a unit may hold", text.size()));
    // A netlist's text takes about eight bytes a node: a little more room
    // than that, which the pages never touched do not cost.
    Resize(text.size() / 7 + 64);
    Append(Node());  // node 0: none
    lineStarts_.push_back(0);
    const size_t maxName = std::min<size_t>(limits.maxName, 0xFFFF);
    // Open lists: their node and the last child appended so far.
    struct Open {
        uint32_t node, last;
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
            if (o.last)
                At(o.last).next = idx;
            else
                At(o.node).flags |= Node::kChildren;  // its first child is idx, the node after it
            o.last = idx;
        }
        return idx;
    };
    while (p < end) {
        char c = *p;
        if (c == '\n') {
            ++line;
            ++p;
            lineStarts_.push_back(static_cast<uint32_t>(p - text.data()));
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
            uint32_t idx = append(n);
            stack.push_back({idx, 0});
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
    if (!stack.empty()) {
        Fail(line, fmt::format("the file ends inside {} open parenthes{} (the innermost opened at line {})",
                               stack.size(), stack.size() == 1 ? "is" : "es", Line(stack.back().node)));
    }
    if (count_ == 1) Fail(line, "the file holds no unit");
    Resize(count_);
}

}  // namespace elbfetch
