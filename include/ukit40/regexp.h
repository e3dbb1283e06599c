// A search pattern compiled into a deterministic automaton over 8-bit
// characters.  Two syntaxes:
//  - regular expressions: c, ".", "[list]", "[^list]", "(...)", "*", "+",
//    "?", "|", backslash quoting; "^" at the start and "$" at the end
//    anchor the match; "-" and "^" elsewhere are ordinary characters;
//  - file-name wildcards (flag 8): "*", "?", "[list]", "[^list]",
//    backslash quoting; every other character is literal; the whole text
//    must match.  "*" matches any sequence, the empty one included.
// Without flag 1 letters match either case.  Unanchored and start-anchored
// patterns report the first start position at which some prefix of the
// rest of the text belongs to the pattern (the shortest match is enough).
// Work is bounded: compiling stops with "too many states" past a fixed
// amount, and a search that may start anywhere walks the nondeterministic
// automaton once, in time linear in the text's length times the pattern's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ukit {

class regexp {
public:
    static constexpr int kMatchCase = 1;
    static constexpr int kNoSearch = 4;  // SearchString answers 0 with it
    static constexpr int kWildcard = 8;
    // Parser stack entries; a pattern that needs more is refused.
    static constexpr int kStackDepth = 500;
    // Largest number of automaton states (indexes are 16-bit).
    static constexpr int kMaxStates = 32767;

    regexp();
    virtual ~regexp();
    regexp(const regexp&) = default;
    regexp& operator=(const regexp&) = default;

    // 1 when compiled; 0 leaves the object invalid.
    [[nodiscard]] int comp(const std::string& pattern, int flags);
    // 1 and the match's start index appended when the pattern is found.
    int SearchString(const unsigned char* text, std::vector<uint32_t>& positions, int flags);
    int SearchString(const char* text, std::vector<uint32_t>& positions, int flags) {
        return SearchString(reinterpret_cast<const unsigned char*>(text), positions, flags);
    }
    // On a valid object: 1 when the pattern matches at the start of the text
    // (by the anchor rules), 0 when not, -1 for a null text.
    int sprawdz(const unsigned char* text) const;
    int poprawny() const { return valid_ ? 1 : 0; }
    std::string GetRegExp() const { return pattern_; }

    // 0 both ends anchored, 1 start only, 2 end only, 3 none.
    int AnchorMode() const { return mode_; }
    // Why the last comp failed ("syntax error", "yacc stack overflow",
    // "too many states"; "" after success).
    const std::string& LastError() const { return error_; }
    size_t StateCount() const { return states_.size(); }

private:
    // A node of the nondeterministic automaton: it consumes one character
    // of its set, or leads on without one.
    struct Node {
        bool isChar = false;
        std::array<uint64_t, 4> chars{};  // character node: the characters it consumes
        int next = -1;                    // character node: its successor
        std::vector<int> eps;             // empty-transition node: its successors
    };
    // The start of the leftmost match that may start anywhere (by the
    // anchor mode), or -1.
    int64_t SearchAnywhere(const unsigned char* text) const;

    struct State {
        bool accepting = false;
        std::vector<int16_t> next;  // 256 entries, -1 for none
    };

    std::string pattern_;
    std::string inner_;
    int mode_ = 3;
    bool ignoreCase_ = true;
    bool valid_ = false;
    std::string error_;
    std::vector<State> states_;
    std::vector<Node> nodes_;
    int start_ = 0, end_ = 0;  // of the nondeterministic automaton
};

}  // namespace ukit
