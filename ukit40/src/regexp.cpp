// Pattern compiler: a parser for each syntax that builds a nondeterministic
// automaton from fragments, and a subset construction that turns it into a
// deterministic one with a full 256-entry table per state.
//
// The parsers are recursive descent, but they account for the entries that
// a bottom-up (LALR) parser of the same right-recursive grammars keeps on
// its 500-entry stack, so that the same patterns are too deep to compile.
#include <ukit40/regexp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>
#include <stdexcept>

namespace ukit {

namespace {

enum Tok { T_END, T_CHAR, T_LPAR, T_RPAR, T_STAR, T_PLUS, T_QUEST, T_BAR, T_LBRACK, T_RBRACK, T_DOT, T_MINUS, T_CARET };

struct CharSet {
    std::array<uint64_t, 4> bits{};
    void add(unsigned c) { bits[c >> 6] |= uint64_t(1) << (c & 63); }
    bool has(unsigned c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

struct Node {
    bool isChar = false;
    CharSet chars;         // character node: the characters it consumes
    int next = -1;         // character node: its successor
    std::vector<int> eps;  // empty-transition node: its successors
};

struct Frag {
    int start, end;
};

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Limits that keep hostile patterns from exhausting memory.
constexpr size_t kMaxNodes = 200000;
// Total size of the automaton states' node sets.
constexpr size_t kMaxSetMembers = 16u << 20;

unsigned OtherCase(unsigned c) {
    if (c < 128 && std::islower(static_cast<int>(c))) return static_cast<unsigned>(std::toupper(static_cast<int>(c)));
    if (c < 128) return static_cast<unsigned>(std::tolower(static_cast<int>(c)));
    return c;
}
bool IsLowerAscii(unsigned c) { return c >= 'a' && c <= 'z'; }
bool IsUpperAscii(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool IsDigitAscii(unsigned c) { return c >= '0' && c <= '9'; }

class Compiler {
public:
    Compiler(const std::string& inner, bool ignoreCase, bool wildcard)
        : text_(inner.c_str()), ignoreCase_(ignoreCase), wildcard_(wildcard) {}

    // Builds the automaton; throws ParseError.
    Frag Run() {
        Advance();
        Frag f = wildcard_ ? WSeq() : Alt();
        if (tok_ != T_END) throw ParseError("syntax error");
        Reduce(1);  // pattern
        return f;
    }

    std::vector<Node> nodes;

private:
    // ---- tokens
    void Advance() {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == 0) {
            tok_ = T_END;
            return;
        }
        ++pos_;
        value_ = c;
        switch (c) {
        case '\\': {
            const unsigned char n = static_cast<unsigned char>(text_[pos_]);
            if (n) {
                ++pos_;
                value_ = n;
            }
            tok_ = T_CHAR;
            return;
        }
        case '(': tok_ = T_LPAR; return;
        case ')': tok_ = T_RPAR; return;
        case '*': tok_ = T_STAR; return;
        case '+': tok_ = T_PLUS; return;
        case '?': tok_ = T_QUEST; return;
        case '|': tok_ = T_BAR; return;
        case '[': tok_ = T_LBRACK; return;
        case ']': tok_ = T_RBRACK; return;
        case '.': tok_ = T_DOT; return;
        case '-': tok_ = T_MINUS; return;
        case '^': tok_ = T_CARET; return;
        default: tok_ = T_CHAR; return;
        }
    }

    // ---- parser stack accounting
    void Push() {
        if (++sp_ > regexp::kStackDepth) throw ParseError("yacc stack overflow");
    }
    void Shift() {
        Push();
        Advance();
    }
    void Reduce(int k) {
        if (k == 0)
            Push();
        else
            sp_ -= k - 1;
    }
    void Expect(Tok t) {
        if (tok_ != t) throw ParseError("syntax error");
        Shift();
    }

    // ---- automaton building
    int NewEmpty() {
        if (nodes.size() >= kMaxNodes) throw ParseError("pattern too large");
        nodes.emplace_back();
        return static_cast<int>(nodes.size() - 1);
    }
    void Link(int from, int to) { nodes[static_cast<size_t>(from)].eps.push_back(to); }
    // A fragment that consumes one character of the set.
    Frag CharFrag(const CharSet& set) {
        const int s = NewEmpty();
        const int x = NewEmpty();
        const int e = NewEmpty();
        nodes[static_cast<size_t>(x)].isChar = true;
        nodes[static_cast<size_t>(x)].chars = set;
        nodes[static_cast<size_t>(x)].next = e;
        Link(s, x);
        return {s, e};
    }
    Frag Literal(unsigned c) {
        CharSet set;
        set.add(c);
        if (ignoreCase_) set.add(OtherCase(c));
        return CharFrag(set);
    }
    Frag Exactly(unsigned c) {
        CharSet set;
        set.add(c);
        return CharFrag(set);
    }
    Frag AnyChar() {
        CharSet set;
        for (unsigned c = 1; c < 256; ++c) set.add(c);
        return CharFrag(set);
    }

    // ---- regular-expression grammar
    static bool StartsItem(Tok t) {
        return t == T_LPAR || t == T_CHAR || t == T_DOT || t == T_MINUS || t == T_CARET || t == T_LBRACK;
    }

    Frag Alt() {
        Frag head = Seq();
        if (tok_ == T_BAR) {
            Reduce(1);  // head : seq
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, head.start);
            Link(head.end, e);
            head = {s, e};
            Shift();
            Frag rest = Alt();
            Link(head.start, rest.start);
            Link(rest.end, head.end);
            Reduce(3);
            return head;
        }
        Reduce(1);  // alt : seq
        return head;
    }

    Frag Seq() {
        Frag item = Item();
        if (StartsItem(tok_)) {
            Frag rest = Seq();
            Link(item.end, rest.start);
            Reduce(2);
            return {item.start, rest.end};
        }
        Reduce(1);
        return item;
    }

    Frag Item() {
        Frag a = Atom();
        switch (tok_) {
        case T_STAR: {
            Shift();
            Reduce(2);
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, a.start);
            Link(a.end, e);
            Link(s, e);
            Link(a.end, a.start);
            return {s, e};
        }
        case T_PLUS:
            Shift();
            Reduce(2);
            Link(a.end, a.start);
            return a;
        case T_QUEST: {
            Shift();
            Reduce(2);
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, a.start);
            Link(a.end, e);
            Link(s, e);
            return {s, e};
        }
        default: Reduce(1); return a;
        }
    }

    Frag Atom() {
        switch (tok_) {
        case T_LPAR: {
            Shift();
            Frag f = Alt();
            Expect(T_RPAR);
            Reduce(3);
            return f;
        }
        case T_CHAR: {
            const unsigned c = value_;
            Shift();
            Reduce(1);  // single
            Reduce(1);  // atom
            return Literal(c);
        }
        case T_DOT:
            Shift();
            Reduce(1);
            Reduce(1);
            return AnyChar();
        case T_MINUS:
        case T_CARET: {
            const unsigned c = value_;
            Shift();
            Reduce(1);
            Reduce(1);
            return Exactly(c);
        }
        case T_LBRACK: {
            Frag f = Class();
            Reduce(1);  // atom : class
            return f;
        }
        default: throw ParseError("syntax error");
        }
    }

    // ---- classes (both grammars)
    static bool IsCc(Tok t) {
        return t == T_CHAR || t == T_STAR || t == T_PLUS || t == T_QUEST || t == T_LPAR || t == T_RPAR || t == T_BAR ||
               t == T_DOT;
    }

    void AddCase(CharSet& set, unsigned c) {
        set.add(c);
        if (ignoreCase_) set.add(OtherCase(c));
    }

    void List(CharSet& set) {
        if (!IsCc(tok_)) {
            Reduce(0);  // list : (empty)
            return;
        }
        const unsigned a = value_;
        Shift();
        Reduce(1);  // cc
        if (tok_ == T_MINUS) {
            Shift();
            if (!IsCc(tok_)) throw ParseError("syntax error");
            const unsigned b = value_;
            Shift();
            Reduce(1);
            List(set);
            const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
            const bool sameKind = (IsLowerAscii(a) && IsLowerAscii(b)) || (IsUpperAscii(a) && IsUpperAscii(b)) ||
                                  (IsDigitAscii(a) && IsDigitAscii(b));
            for (unsigned c = lo; c <= hi; ++c) {
                set.add(c);
                if (ignoreCase_ && sameKind) set.add(OtherCase(c));
            }
            Reduce(4);
        } else if (tok_ == T_CARET) {
            Shift();
            List(set);
            AddCase(set, a);
            set.add('^');
            Reduce(3);
        } else {
            List(set);
            AddCase(set, a);
            Reduce(2);
        }
    }

    Frag Class() {
        Shift();  // "["
        bool negate = false;
        if (tok_ == T_CARET) {
            negate = true;
            Shift();
        }
        CharSet list;
        List(list);
        Expect(T_RBRACK);
        Reduce(negate ? 4 : 3);
        CharSet set;
        for (unsigned c = 1; c < 256; ++c)
            if (list.has(c) != negate) set.add(c);
        bool any = false;
        for (uint64_t w : set.bits) any = any || w;
        if (!any) {
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, e);
            return {s, e};
        }
        return CharFrag(set);
    }

    // ---- wildcard grammar
    static bool StartsWItem(Tok t) { return t != T_END && t != T_RBRACK; }

    Frag WSeq() {
        Frag item = WItem();
        if (StartsWItem(tok_)) {
            Frag rest = WSeq();
            Link(item.end, rest.start);
            Reduce(2);
            return {item.start, rest.end};
        }
        Reduce(1);
        return item;
    }

    Frag WItem() {
        switch (tok_) {
        case T_STAR: {
            Shift();
            Reduce(1);
            // Any sequence of characters, the empty one included.
            Frag any = AnyChar();
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, any.start);
            Link(any.end, s);
            Link(s, e);
            return {s, e};
        }
        case T_QUEST:
            Shift();
            Reduce(1);
            return AnyChar();
        case T_LBRACK: {
            Frag f = Class();
            Reduce(1);  // one : class
            Reduce(1);  // item : one
            return f;
        }
        case T_CHAR: {
            const unsigned c = value_;
            Shift();
            Reduce(1);  // literal
            Reduce(1);  // one
            Reduce(1);  // item
            return Literal(c);
        }
        case T_DOT:
        case T_MINUS:
        case T_CARET:
        case T_PLUS:
        case T_LPAR:
        case T_RPAR:
        case T_BAR: {
            const unsigned c = value_;
            Shift();
            Reduce(1);
            Reduce(1);
            Reduce(1);
            return Exactly(c);
        }
        default: throw ParseError("syntax error");
        }
    }

    const char* text_;
    size_t pos_ = 0;
    Tok tok_ = T_END;
    unsigned value_ = 0;
    int sp_ = 1;  // the parser's start state
    bool ignoreCase_;
    bool wildcard_;
};

void Closure(const std::vector<Node>& nodes, std::vector<int>& set, std::vector<char>& mark) {
    std::vector<int> work(set);
    for (int n : set) mark[static_cast<size_t>(n)] = 1;
    while (!work.empty()) {
        const int n = work.back();
        work.pop_back();
        for (int m : nodes[static_cast<size_t>(n)].eps)
            if (!mark[static_cast<size_t>(m)]) {
                mark[static_cast<size_t>(m)] = 1;
                set.push_back(m);
                work.push_back(m);
            }
    }
    for (int n : set) mark[static_cast<size_t>(n)] = 0;
    std::sort(set.begin(), set.end());
}

}  // namespace

regexp::regexp() = default;
regexp::~regexp() = default;

int regexp::comp(const std::string& pattern, int flags) {
    ignoreCase_ = (flags & kMatchCase) == 0;
    states_.clear();
    valid_ = false;
    error_.clear();
    pattern_ = pattern;
    const std::string raw(pattern.c_str());  // the pattern ends at a zero byte
    const bool caret = !raw.empty() && raw.front() == '^';
    const bool dollar = !raw.empty() && raw.back() == '$';
    if (caret && dollar && raw.size() >= 2) {
        mode_ = 0;
        inner_ = raw.substr(1, raw.size() - 2);
    } else if (caret) {
        mode_ = 1;
        inner_ = raw.substr(1);
    } else if (dollar) {
        mode_ = 2;
        inner_ = raw.substr(0, raw.size() - 1);
    } else {
        mode_ = 3;
        inner_ = raw;
    }
    const bool wildcard = (flags & kWildcard) != 0;
    if (wildcard) mode_ = 0;

    Compiler c(inner_, ignoreCase_, wildcard);
    Frag f;
    try {
        f = c.Run();
    } catch (const ParseError& e) {
        error_ = e.what();
        return 0;
    }
    const std::vector<Node>& nodes = c.nodes;

    // Subset construction.
    std::vector<char> mark(nodes.size(), 0);
    // Node sets are kept once; the index finds them by a hash of the set
    // (member count and sum first, as cheap filters, then the members).
    std::unordered_map<uint64_t, std::vector<int>> index;
    std::vector<std::vector<int>> sets;
    size_t members = 0;
    auto hashOf = [](const std::vector<int>& v) {
        uint64_t h = 1469598103934665603ull ^ v.size();
        for (int x : v) h = (h ^ static_cast<uint64_t>(x)) * 1099511628211ull;
        return h;
    };
    std::vector<int> first{f.start};
    Closure(nodes, first, mark);
    index[hashOf(first)].push_back(0);
    members += first.size();
    sets.push_back(first);
    states_.push_back(State{});
    for (size_t done = 0; done < sets.size(); ++done) {
        const std::vector<int> cur = sets[done];
        State st;
        st.next.assign(256, -1);
        for (int n : cur)
            if (n == f.end) st.accepting = true;
        // Successors of the state's character nodes, gathered per character.
        std::array<std::vector<int>, 256> buckets;
        for (int n : cur) {
            const Node& node = nodes[static_cast<size_t>(n)];
            if (!node.isChar) continue;
            for (unsigned w = 0; w < 4; ++w)
                for (uint64_t bits = node.chars.bits[w]; bits; bits &= bits - 1)
                    buckets[w * 64 + static_cast<unsigned>(__builtin_ctzll(bits))].push_back(node.next);
        }
        // Characters with the same successors (all of a '.' or a class)
        // share one closure and one lookup.
        std::map<std::vector<int>, int> seen;
        for (unsigned ch = 0; ch < 256; ++ch) {
            std::vector<int>& pre = buckets[ch];
            if (pre.empty()) continue;
            std::sort(pre.begin(), pre.end());
            pre.erase(std::unique(pre.begin(), pre.end()), pre.end());
            auto known = seen.find(pre);
            if (known != seen.end()) {
                st.next[ch] = static_cast<int16_t>(known->second);
                continue;
            }
            std::vector<int> to = pre;
            Closure(nodes, to, mark);
            std::vector<int>& bucket = index[hashOf(to)];
            int idx = -1;
            for (int cand : bucket)
                if (sets[static_cast<size_t>(cand)] == to) {
                    idx = cand;
                    break;
                }
            if (idx < 0) {
                if (sets.size() >= static_cast<size_t>(kMaxStates) || members > kMaxSetMembers) {
                    states_.clear();
                    error_ = "too many states";
                    return 0;
                }
                idx = static_cast<int>(sets.size());
                bucket.push_back(idx);
                members += to.size();
                sets.push_back(std::move(to));
                states_.push_back(State{});
            }
            st.next[ch] = static_cast<int16_t>(idx);
            seen.emplace(std::move(pre), idx);
        }
        states_[done] = std::move(st);
    }
    valid_ = true;
    return 1;
}

int regexp::sprawdz(const unsigned char* text) const {
    if (!text) return -1;
    if (states_.empty()) return -1;
    size_t state = 0;
    for (size_t i = 0;; ++i) {
        const State& st = states_[state];
        if (st.next.size() != 256) return -1;
        if (st.accepting && (mode_ == 1 || mode_ == 3)) return 1;
        if (st.accepting && text[i] == 0) return 1;
        if (text[i] == 0) return 0;
        const int16_t n = st.next[text[i]];
        if (n < 0) return 0;
        state = static_cast<size_t>(n);
    }
}

int regexp::SearchString(const unsigned char* text, std::vector<uint32_t>& positions, int flags) {
    if (!valid_ || (flags & kNoSearch) || !text) return 0;
    if (mode_ == 0 || mode_ == 1) {
        if (sprawdz(text) == 1) {
            positions.push_back(0);
            return 1;
        }
        return 0;
    }
    const size_t len = std::strlen(reinterpret_cast<const char*>(text));
    for (size_t p = 0; p <= len; ++p)
        if (sprawdz(text + p) == 1) {
            positions.push_back(static_cast<uint32_t>(p));
            return 1;
        }
    return 0;
}

}  // namespace ukit
