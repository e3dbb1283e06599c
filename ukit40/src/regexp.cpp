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

// One set of tokens serves both grammars. An operator that is an ordinary character in the grammar
// at hand gets its meaning back from value_.
enum Tok { T_END, T_CHAR, T_LPAR, T_RPAR, T_STAR, T_PLUS, T_QUEST, T_BAR, T_LBRACK, T_RBRACK, T_DOT, T_MINUS, T_CARET };

// One bit per character in four 64-bit words: 'a' is 97, so word 1, bit 33.
struct CharSet {
    std::array<uint64_t, 4> bits{};
    void add(unsigned c) { bits[c >> 6] |= uint64_t(1) << (c & 63); }
    bool has(unsigned c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

bool Has(const std::array<uint64_t, 4>& bits, unsigned c) { return (bits[c >> 6] >> (c & 63)) & 1; }

// A node has either characters and one successor or any number of empty transitions. Successors
// are indexes, not pointers, because the vector moves its nodes as it grows.
struct Node {
    bool isChar = false;
    CharSet chars;         // character node: the characters it consumes
    int next = -1;         // character node: its successor
    std::vector<int> eps;  // empty-transition node: its successors
};

// A piece of automaton with one way in and one way out. Larger pieces are made by linking the end
// of one to the start of another.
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
// Steps of the subset construction (set members looked at, closures
// walked): what a pattern may cost to compile, whatever its shape.
constexpr size_t kMaxWork = 4u << 20;

// Only ASCII letters have another case here; other characters come back unchanged.
unsigned OtherCase(unsigned c) {
    if (c < 128 && std::islower(static_cast<int>(c))) return static_cast<unsigned>(std::toupper(static_cast<int>(c)));
    if (c < 128) return static_cast<unsigned>(std::tolower(static_cast<int>(c)));
    return c;
}
bool IsLowerAscii(unsigned c) { return c >= 'a' && c <= 'z'; }
bool IsUpperAscii(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool IsDigitAscii(unsigned c) { return c >= '0' && c <= '9'; }

// Parses with one token of lookahead in tok_ and value_ and adds nodes as it goes. It keeps a bare
// pointer into the string it is given, so that string must outlive it.
class Compiler {
public:
    Compiler(const std::string& inner, bool ignoreCase, bool wildcard)
        : text_(inner.c_str()), ignoreCase_(ignoreCase), wildcard_(wildcard) {}

    // Builds the automaton; throws ParseError.
    Frag Run() {
        Advance();
        // Neither grammar allows an empty sequence, so an empty pattern is a syntax error. A stray
        // ')' in an expression or ']' in a wildcard stops the parser early and is caught by the
        // next check.
        Frag f = wildcard_ ? WSeq() : Alt();
        if (tok_ != T_END) throw ParseError("syntax error");
        Reduce(1);  // pattern
        return f;
    }

    std::vector<Node> nodes;

private:
    // ---- tokens
    void Advance() {
        // The final zero is not stepped over, so further calls keep answering T_END.
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == 0) {
            tok_ = T_END;
            return;
        }
        ++pos_;
        value_ = c;
        switch (c) {
        case '\\': {
            // An escaped character is a plain T_CHAR whatever it means otherwise. A backslash at
            // the very end stands for itself.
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
    // Reads the next token as well, which overwrites value_. Callers that need the character copy
    // it first.
    void Shift() {
        Push();
        Advance();
    }
    // Replaces k entries by one, so "( alt )" with its three leaves the stack two lower. An empty
    // rule removes nothing and adds one. Reducing a single entry changes no depth and only mirrors
    // the grammar.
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
        // The consuming node sits between two empty ones, so that callers can hang further empty
        // transitions on either end.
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
        // Starts at 1 because a zero byte ends the text and cannot be matched.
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
            // Fresh ends keep the branches apart. In "a+|b" the loop returns to the start of "a";
            // were the second branch linked there, "ab" would match too.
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

    // The stack is reduced only after the rest has been parsed, so each item keeps an entry until
    // the sequence ends. A long flat pattern can thus overflow as well as a deeply nested one.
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

    // Takes at most one operator. The second star of "a**" starts no new item, so it ends up as a
    // syntax error.
    Frag Item() {
        Frag a = Atom();
        switch (tok_) {
        case T_STAR: {
            Shift();
            Reduce(2);
            // The link from s to e allows no occurrence at all, and the one from a.end to a.start
            // allows more. Both need the new nodes, as the atom may have loops of its own.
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
            // Only the way back is added, so the atom must still be passed once.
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
        // Parentheses only group; the inner fragment is handed on as it is and nothing is
        // captured.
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
            // Outside a class these two are ordinary characters. A '^' at the very front does not
            // get here, since comp() has cut it off.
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
        // Operators lose their meaning inside a class. '[' is not among them and must be escaped;
        // '-' and '^' are handled by List according to their place.
        return t == T_CHAR || t == T_STAR || t == T_PLUS || t == T_QUEST || t == T_LPAR || t == T_RPAR || t == T_BAR ||
               t == T_DOT;
    }

    void AddCase(CharSet& set, unsigned c) {
        set.add(c);
        if (ignoreCase_) set.add(OtherCase(c));
    }

    void List(CharSet& set) {
        // Ends the recursion, and also makes "[]" a valid, empty list. A '-' in first place lands
        // here too, and the missing ']' is then a syntax error.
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
            // The ends may come in either order, so [z-a] is the same as [a-z].
            const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
            // Other cases are added only if both ends are lower case, both upper case or both
            // digits. With case ignored [a-c] also takes A to C, while [X-b] stays as written.
            const bool sameKind = (IsLowerAscii(a) && IsLowerAscii(b)) || (IsUpperAscii(a) && IsUpperAscii(b)) ||
                                  (IsDigitAscii(a) && IsDigitAscii(b));
            for (unsigned c = lo; c <= hi; ++c) {
                set.add(c);
                if (ignoreCase_ && sameKind) set.add(OtherCase(c));
            }
            Reduce(4);
        } else if (tok_ == T_CARET) {
            // After a first member '^' is a member itself: [a^b] holds a, ^ and b.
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
        // Negation comes after the other cases were added, so with case ignored [^a] refuses 'A'
        // too. Zero stays out either way.
        for (unsigned c = 1; c < 256; ++c)
            if (list.has(c) != negate) set.add(c);
        bool any = false;
        for (uint64_t w : set.bits) any = any || w;
        // With nothing to match, the class is passed without taking a character, so "a[]b" matches
        // "ab".
        if (!any) {
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, e);
            return {s, e};
        }
        return CharFrag(set);
    }

    // ---- wildcard grammar
    static bool StartsWItem(Tok t) { return t != T_END && t != T_RBRACK; }

    // Works like Seq, but wildcards have no groups, alternatives or repeat operators.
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
            // Each character taken leads back to s, from where the fragment can be left at any
            // time.
            const int s = NewEmpty(), e = NewEmpty();
            Link(s, any.start);
            Link(any.end, s);
            Link(s, e);
            return {s, e};
        }
        // Here '?' stands for exactly one character, not for an optional item as in the other
        // grammar.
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
        // These are operators or special only in the other grammar or in classes, so "*.txt" asks
        // for a real dot.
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

// Adds to `set` every node its members reach without a character; answers
// the number of steps taken.
size_t Closure(const std::vector<Node>& nodes, std::vector<int>& set, std::vector<char>& mark,
               std::vector<int>& work) {
    // The set must come without duplicates, and mark must be all zero with one entry per node.
    work.assign(set.begin(), set.end());
    size_t steps = set.size();
    for (int n : set) mark[static_cast<size_t>(n)] = 1;
    while (!work.empty()) {
        ++steps;
        const int n = work.back();
        work.pop_back();
        for (int m : nodes[static_cast<size_t>(n)].eps)
            if (!mark[static_cast<size_t>(m)]) {
                mark[static_cast<size_t>(m)] = 1;
                set.push_back(m);
                work.push_back(m);
            }
    }
    // Clears just the marks that were set, so the cost follows the size of the set and not that of
    // the automaton. The sort below makes equal sets compare equal.
    for (int n : set) mark[static_cast<size_t>(n)] = 0;
    std::sort(set.begin(), set.end());
    return steps;
}

// Characters that every node treats alike share a class: the automaton's
// states are built per class, not per character.  Answers the class of
// each character and one member of each class.
std::vector<unsigned> ByteClasses(const std::vector<Node>& nodes, std::array<uint16_t, 256>& classOf) {
    classOf.fill(0);
    std::vector<std::array<uint64_t, 4>> sets;
    for (const Node& n : nodes)
        if (n.isChar) sets.push_back(n.chars.bits);
    // Equal sets split the classes in the same way, so one of each is enough.
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    uint16_t count = 1;
    for (const auto& set : sets) {
        // Splits every class by membership in the set.
        std::map<int, uint16_t> ids;
        std::array<uint16_t, 256> next{};
        for (unsigned c = 0; c < 256; ++c) {
            // Two characters stay together only if they shared a class and agree on this set. For
            // the sets {a} and {b} this ends with three classes: a, b and all the rest.
            const int key = classOf[c] * 2 + (Has(set, c) ? 1 : 0);
            next[c] = ids.emplace(key, static_cast<uint16_t>(ids.size())).first->second;
        }
        classOf = next;
        count = static_cast<uint16_t>(ids.size());
    }
    // 256 is no character and marks a class whose first member is still to be found.
    std::vector<unsigned> members(count, 256);
    for (unsigned c = 0; c < 256; ++c)
        if (members[classOf[c]] == 256) members[classOf[c]] = c;
    return members;
}

}  // namespace

regexp::regexp() = default;
regexp::~regexp() = default;

// Answers 1, or 0 with the reason in error_. The old states are dropped first, so after a failure
// neither sprawdz nor SearchString uses an earlier pattern.
int regexp::comp(const std::string& pattern, int flags) {
    ignoreCase_ = (flags & kMatchCase) == 0;
    states_.clear();
    valid_ = false;
    error_.clear();
    pattern_ = pattern;
    const std::string raw(pattern.c_str());  // the pattern ends at a zero byte
    const bool caret = !raw.empty() && raw.front() == '^';
    const bool dollar = !raw.empty() && raw.back() == '$';
    // The mode records which ends are tied: 0 both, 1 the start, 2 the end, 3 neither. "^ab$"
    // gives mode 0 and the inner pattern "ab".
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
    // A wildcard has to match the whole text.
    if (wildcard) mode_ = 0;

    Compiler c(inner_, ignoreCase_, wildcard);
    Frag f;
    try {
        f = c.Run();
    } catch (const ParseError& e) {
        error_ = e.what();
        return 0;
    }
    const auto& nodes = c.nodes;

    // Subset construction, one successor per class of characters.
    std::array<uint16_t, 256> classOf{};
    const std::vector<unsigned> classes = ByteClasses(nodes, classOf);
    std::vector<char> mark(nodes.size(), 0);
    // Node sets are kept once; the index finds them by a hash of the set.
    std::unordered_map<uint64_t, std::vector<int>> index;
    std::vector<std::vector<int>> sets;
    size_t members = 0, work = 0;
    auto hashOf = [](const std::vector<int>& v) {
        // The hash only narrows the search. Sets in the same bucket are compared in full below, so
        // a collision costs time but does not merge two states.
        uint64_t h = 1469598103934665603ull ^ v.size();
        for (int x : v) h = (h ^ static_cast<uint64_t>(x)) * 1099511628211ull;
        return h;
    };
    // Throws away the half-built table, whose open states would otherwise be left without
    // transitions.
    auto tooMany = [&] {
        states_.clear();
        error_ = "too many states";
        return 0;
    };
    // Buffers kept across the loop: a pattern's compile allocates per new
    // state only.
    std::vector<int> first{f.start}, to, pending;
    // The start node and all it reaches freely become state 0, where sprawdz begins.
    work += Closure(nodes, first, mark, pending);
    index[hashOf(first)].push_back(0);
    members += first.size();
    sets.push_back(first);
    states_.push_back(State{});
    std::vector<int16_t> byClass(classes.size());
    // The list grows while it is walked, and the loop ends once each state found has been
    // expanded. Adding a state can move the sets, so they are reached by index and not through a
    // kept reference.
    for (size_t done = 0; done < sets.size(); ++done) {
        State st;
        st.next.assign(256, -1);
        for (int n : sets[done])
            if (n == f.end) st.accepting = true;
        for (size_t k = 0; k < classes.size(); ++k) {
            const unsigned ch = classes[k];
            to.clear();
            for (int n : sets[done]) {
                const auto& node = nodes[static_cast<size_t>(n)];
                if (node.isChar && node.chars.has(ch)) to.push_back(node.next);
            }
            // Counted even when no node takes the character, as looking at the members is work
            // too.
            work += sets[done].size();
            byClass[k] = -1;
            if (to.empty()) continue;
            // Several nodes can share a successor. Closure needs each one once, or equal sets
            // would look different and get separate states.
            std::sort(to.begin(), to.end());
            to.erase(std::unique(to.begin(), to.end()), to.end());
            work += Closure(nodes, to, mark, pending);
            if (work > kMaxWork) return tooMany();
            std::vector<int>& bucket = index[hashOf(to)];
            int idx = -1;
            for (int cand : bucket)
                if (sets[static_cast<size_t>(cand)] == to) {
                    idx = cand;
                    break;
                }
            if (idx < 0) {
                if (sets.size() >= static_cast<size_t>(kMaxStates) || members > kMaxSetMembers) return tooMany();
                idx = static_cast<int>(sets.size());
                bucket.push_back(idx);
                members += to.size();
                sets.push_back(to);
                // A placeholder that keeps states_ and sets in step; it is filled when the loop
                // gets to this index.
                states_.push_back(State{});
            }
            byClass[k] = static_cast<int16_t>(idx);
        }
        // Gives each character the result of its class, so that matching needs a single lookup.
        for (unsigned ch = 0; ch < 256; ++ch) st.next[ch] = byClass[classOf[ch]];
        states_[done] = std::move(st);
    }
    // The state table cannot tell where a match began. SearchAnywhere therefore runs on the nodes,
    // which are kept along with it.
    nodes_.clear();
    nodes_.reserve(nodes.size());
    for (const auto& n : nodes) nodes_.push_back(regexp::Node{n.isChar, n.chars.bits, n.next, n.eps});
    start_ = f.start;
    end_ = f.end;
    valid_ = true;
    return 1;
}

// Follows the table from the first character on. Answers 1 for a match, 0 for none and -1 without
// a text or a usable table.
int regexp::sprawdz(const unsigned char* text) const {
    if (!text) return -1;
    if (states_.empty()) return -1;
    size_t state = 0;
    for (size_t i = 0;; ++i) {
        const State& st = states_[state];
        if (st.next.size() != 256) return -1;
        // With an open end the first accepting state settles it; the other modes must also have
        // reached the end of the text.
        if (st.accepting && (mode_ == 1 || mode_ == 3)) return 1;
        if (st.accepting && text[i] == 0) return 1;
        if (text[i] == 0) return 0;
        const int16_t n = st.next[text[i]];
        if (n < 0) return 0;
        state = static_cast<size_t>(n);
    }
}

// Adds at most one position, the start of the match, and leaves those already in the vector alone.
int regexp::SearchString(const unsigned char* text, std::vector<uint32_t>& positions, int flags) {
    if (!valid_ || (flags & kNoSearch) || !text) return 0;
    // Tied to the start, the pattern can match at 0 only, so the table is enough.
    if (mode_ == 0 || mode_ == 1) {
        if (sprawdz(text) == 1) {
            positions.push_back(0);
            return 1;
        }
        return 0;
    }
    const int64_t at = SearchAnywhere(text);
    if (at < 0) return 0;
    positions.push_back(static_cast<uint32_t>(at));
    return 1;
}

// One pass over the text with every start position alive at once: each
// node of the nondeterministic automaton holds the earliest start that
// reached it (threads are kept in order of their start, so the first to
// reach a node has the earliest), and starts later than a match found are
// dropped.
int64_t regexp::SearchAnywhere(const unsigned char* text) const {
    // A node is on the list if its stamp equals gen. Raising gen thus empties the list without
    // touching the arrays.
    struct List {
        std::vector<int> nodes;
        std::vector<int64_t> start;
        std::vector<uint32_t> stamp;
        uint32_t gen = 1;
    };
    const size_t n = nodes_.size();
    List a, b;
    for (List* l : {&a, &b}) {
        l->start.assign(n, -1);
        // Stamps begin at 0 and gen at 1, so both lists start out empty.
        l->stamp.assign(n, 0);
        l->nodes.reserve(n);
    }
    std::vector<int> stack;
    // Adds a node and all it reaches without a character. A node already on the list keeps its
    // earlier start. The explicit stack keeps large patterns from recursing deeply.
    auto add = [&](List& l, int node, int64_t start) {
        stack.push_back(node);
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            const size_t i = static_cast<size_t>(x);
            if (l.stamp[i] == l.gen) continue;
            l.stamp[i] = l.gen;
            l.start[i] = start;
            l.nodes.push_back(x);
            const std::vector<int>& eps = nodes_[i].eps;
            // Pushed in reverse so that they come off the stack in their own order.
            for (auto it = eps.rbegin(); it != eps.rend(); ++it)
                if (l.stamp[static_cast<size_t>(*it)] != l.gen) stack.push_back(*it);
        }
    };
    List* cur = &a;
    List* next = &b;
    int64_t best = -1;
    const size_t end = static_cast<size_t>(end_);
    for (size_t p = 0;; ++p) {
        // The new start goes in after the threads that came over from earlier ones, which keeps
        // the list in order. The end of the text is a start as well: "x*$" finds the empty match
        // at 2 in "ab".
        if (best < 0) add(*cur, start_, static_cast<int64_t>(p));
        const bool last = text[p] == 0;
        if (cur->stamp[end] == cur->gen && (mode_ == 3 || last)) {
            const int64_t s = cur->start[end];
            // A longer match from an earlier start may finish later. "abcd|bc" on "abcd" first
            // finds start 1 after the 'c', then 0 after the 'd'.
            if (best < 0 || s < best) best = s;
        }
        if (last) break;
        const unsigned c = text[p];
        ++next->gen;
        next->nodes.clear();
        for (int x : cur->nodes) {
            const Node& node = nodes_[static_cast<size_t>(x)];
            const int64_t s = cur->start[static_cast<size_t>(x)];
            // Once there is a match, only threads that began before it can still improve the
            // answer.
            if (!node.isChar || (best >= 0 && s >= best) || !Has(node.chars, c)) continue;
            add(*next, node.next, s);
        }
        std::swap(cur, next);
        // No thread with an earlier start is left. Without a match the scan goes on, as the next
        // position brings a new start.
        if (best >= 0 && cur->nodes.empty()) break;
    }
    return best;
}

}  // namespace ukit
