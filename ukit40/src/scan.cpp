/*
 * Trims, cuts and searches text held in views, strings or writable buffers. The word cutters do
 * their work on a string_view from which they drop what they consumed; the std::string forms call
 * them through CutFront and then erase that same prefix. Bracketed groups all rely on FindMatch
 * for their end, and NextToken builds on NextWord. pstrtok is the exception in that it keeps its
 * place between calls in a shared variable.
 */
#include <ukit40/scan.h>
#include <ukit40/text.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "internal.h"

namespace ukit {

namespace {
// isspace is undefined for negative values, which a plain char above 127 can have, hence the cast.
bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// A set given as a possibly null zero-terminated text.
std::string_view View(const char* set) { return set ? std::string_view(set) : std::string_view(); }
// Membership in a set; the zero byte is never a member.
bool InSet(char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; }
bool InSet(char c, const char* set) { return InSet(c, View(set)); }
// White space counts even when the set is empty or null. The TrimLeft and TrimRight functions
// below use InSet instead and remove nothing but the set's own characters.
bool Trimmable(char c, std::string_view set) { return IsWhite(c) || InSet(c, set); }
bool Trimmable(char c, const char* set) { return Trimmable(c, View(set)); }
}  // namespace

// ---- Trimming ------------------------------------------------------------------

std::string LTrim(const char* text, const char* set) {
    if (!text) return {};
    while (*text && Trimmable(*text, set)) ++text;
    return text;
}

std::string RTrim(const char* text, const char* set) {
    if (!text) return {};
    size_t n = std::strlen(text);
    while (n > 0 && Trimmable(text[n - 1], set)) --n;
    return std::string(text, n);
}

std::string Trim(const char* text, const char* set) {
    const std::string r = RTrim(text, set);
    return LTrim(r.c_str(), set);
}

// Works by moving the pointer, so the result may lie inside the buffer. Keep the original pointer
// if the memory has to be freed.
char* LTrim(char* buffer, const char* set) {
    if (!buffer) return nullptr;
    while (*buffer && Trimmable(*buffer, set)) ++buffer;
    return buffer;
}

char* RTrim(char* buffer, const char* set) {
    if (!buffer || !*buffer) return buffer;
    size_t n = std::strlen(buffer);
    size_t k = n;
    while (k > 0 && Trimmable(buffer[k - 1], set)) --k;
    // A buffer made up wholly of trimmable characters is left as it is. In Trim, LTrim then walks
    // over all of it to the terminator, so the result is still empty.
    if (k > 0) buffer[k] = '\0';
    return buffer;
}

char* Trim(char* buffer, const char* set) { return LTrim(RTrim(buffer, set), set); }

void TrimLeft(std::string_view& s, std::string_view set) {
    size_t i = 0;
    while (i < s.size() && InSet(s[i], set)) ++i;
    s.remove_prefix(i);
}

void TrimRight(std::string_view& s, std::string_view set) {
    size_t n = s.size();
    while (n > 0 && InSet(s[n - 1], set)) --n;
    s.remove_suffix(s.size() - n);
}

void Trim(std::string_view& s, std::string_view set) {
    TrimLeft(s, set);
    TrimRight(s, set);
}

// The count is made on a view and the string is edited once. After the trim just the view's size
// is used, so the erase cannot leave a stale view in use. A null set changes nothing.
void TrimLeft(std::string& s, const char* set) {
    if (s.empty() || !set) return;
    std::string_view v = s;
    TrimLeft(v, set);
    s.erase(0, s.size() - v.size());
}

void TrimRight(std::string& s, const char* set) {
    if (s.empty() || !set) return;
    std::string_view v = s;
    TrimRight(v, set);
    s.resize(v.size());
}

void Trim(std::string& s, const char* set) {
    TrimLeft(s, set);
    TrimRight(s, set);
}

// Left and right are character sets and whole runs are removed without pairing: "((a)" with "("
// and ")" becomes "a".
void RemoveBraces(std::string& s, const char* left, const char* right) {
    TrimLeft(s, left);
    TrimRight(s, right);
}

std::string Skip(const char* text, int count) {
    if (!text) return {};
    const size_t len = std::strlen(text);
    if (count < 0) count = 0;
    // Testing against the length first keeps text + count inside the text. A negative count has
    // already become 0 and returns the whole text.
    if (static_cast<size_t>(count) >= len) return {};
    return text + count;
}

// Drops count characters from the end: "abcd" with 1 gives "abc".
std::string SkipRight(const char* text, int count) {
    if (!text) return {};
    const size_t len = std::strlen(text);
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) >= len) return {};
    return std::string(text, len - static_cast<size_t>(count));
}

// Counts spaces alone; a tab or the terminator ends the run.
int CountLeadSpaces(const char* text) {
    if (!text) return 0;
    int n = 0;
    while (text[n] == ' ') ++n;
    return n;
}

int IsValid(const char* text) { return text != nullptr; }

// ---- Words and groups ---------------------------------------------------------------
//
// The cutters work on views and only ever drop a prefix; the string forms
// run them on a view of the string and erase what they consumed once.

namespace {
// The cutter shortens the view from the front, so the difference in size is what it consumed. For
// "ab cd" GetNextWord leaves " cd", and 5 - 3 = 2 characters are erased. The word has to be a
// copy, since the erase moves the characters under the view.
template <class Cut>
std::string CutFront(std::string& s, Cut cut) {
    std::string_view v = s;
    std::string word = cut(v);
    s.erase(0, s.size() - v.size());
    return word;
}

// The leading white space and set characters (LTrim on a view).
void SkipTrimmable(std::string_view& s, std::string_view set) {
    size_t i = 0;
    while (i < s.size() && Trimmable(s[i], set)) ++i;
    s.remove_prefix(i);
}

// Where `c` stands among the openers, npos when it is none of them.
size_t OpenerIndex(std::string_view s, std::string_view openers) {
    return (!s.empty() && InSet(s[0], openers)) ? openers.find(s[0]) : std::string_view::npos;
}
}  // namespace

// Skips leading white space but not delimiters. A delimiter at the front therefore gives an empty
// word and stays there: " ,a" with "," leaves ",a", and the caller must step over it to get
// further.
std::string GetNextWord(std::string_view& s, std::string_view delimiters) {
    SkipTrimmable(s, {});
    size_t j = 0;
    while (j < s.size() && !IsWhite(s[j]) && !InSet(s[j], delimiters)) ++j;
    std::string word(s.substr(0, j));
    s.remove_prefix(j);
    return word;
}

// Unlike GetNextWord, this skips leading delimiters and treats white space as ordinary text unless
// the set contains it: ",,a b,c" with "," gives "a b" and leaves ",c".
std::string nextWord(std::string_view& s, std::string_view delimiters) {
    TrimLeft(s, delimiters);
    size_t j = 0;
    while (j < s.size() && !InSet(s[j], delimiters)) ++j;
    std::string word(s.substr(0, j));
    s.remove_prefix(j);
    return word;
}

std::string GetNextWord(std::string& s, const char* delimiters) {
    return CutFront(s, [&](std::string_view& v) { return GetNextWord(v, View(delimiters)); });
}

std::string nextWord(std::string& s, const char* delimiters) {
    return CutFront(s, [&](std::string_view& v) { return nextWord(v, View(delimiters)); });
}

// The first character is taken as the opener, whatever it is. In "(a(b)c)" the inner pair raises
// the depth to 1 and brings it back to 0, so the closer at index 6 is returned.
size_t FindMatch(std::string_view text, char closer) {
    if (closer == '\0' || text.empty()) return std::string_view::npos;
    const char opener = text[0];
    // A depth count rather than recursion: deep nesting cannot exhaust the
    // stack.
    size_t depth = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // When opener and closer are the same, as with quotes, there is no nesting and the next
        // occurrence closes the group.
        if (c == opener && opener != closer) {
            ++depth;
        } else if (c == closer) {
            if (depth == 0) return i;
            --depth;
        }
    }
    // A group that lacks just its own closer reports the text's length, while one with an inner
    // group still open reports npos: "(a" gives 2, "((a" gives npos.
    return depth == 0 ? text.size() : std::string_view::npos;
}

// Returns -1 for no match. An index equal to the text's length means that the closer was missing,
// so check before reading a character there.
int FindMatch(const char* text, char closer) {
    if (!text) return -1;
    const size_t i = FindMatch(std::string_view(text), closer);
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

const char* FindMatching(char closer, const char* buffer) {
    if (!buffer) return nullptr;
    const int i = FindMatch(buffer, closer);
    // With no match the result is the terminator, so a non-null buffer never yields null.
    if (i < 0) return buffer + std::strlen(buffer);
    return buffer + i;
}

char* FindMatching(char closer, char* buffer) {
    return const_cast<char*>(FindMatching(closer, static_cast<const char*>(buffer)));
}

std::string NextWord(std::string_view& s, std::string_view openers, std::string_view closers,
                     std::string_view delimiters) {
    if (s.empty()) return {};
    TrimLeft(s, delimiters);
    const size_t k = OpenerIndex(s, openers);
    // Opener and closer are paired by their place in the two sets. An opener without a partner is
    // read as part of a plain word.
    if (k != std::string_view::npos && k < closers.size()) {
        const size_t idx = FindMatch(s, closers[k]);
        if (idx != std::string_view::npos) {
            // Without a closer the group runs to the end of the text.
            const size_t end = std::min(s.size(), idx + 1);
            // The group keeps its brackets, and delimiters inside it do not split it: "(a,b),c"
            // with "," gives "(a,b)" and leaves ",c".
            std::string word(s.substr(0, end));
            s.remove_prefix(end);
            return word;
        }
    }
    return nextWord(s, delimiters);
}

std::string NextWord(std::string& s, const char* openers, const char* closers, const char* delimiters) {
    if (!openers || !closers || !delimiters || s.empty()) return {};
    return CutFront(s, [&](std::string_view& v) { return NextWord(v, openers, closers, delimiters); });
}

// Leaves the buffer unchanged and returns the place where the word stopped, or null at the end of
// the text. If that place holds a delimiter, the caller must step over it, or the next call
// returns an empty word.
char* NextWord(char* buffer, std::string& word, const char* delimiters) {
    word.clear();
    if (!buffer) return nullptr;
    while (*buffer && IsWhite(*buffer)) ++buffer;
    char* p = buffer;
    while (*p && !IsWhite(*p) && !InSet(*p, delimiters)) ++p;
    word.assign(buffer, static_cast<size_t>(p - buffer));
    return *p ? p : nullptr;
}

namespace {
// Common core of the braced cutters. White space and delimiters are skipped first; then a closed
// group is taken whole, and anything else goes to GetNextWord.
std::string BracedWord(std::string_view& s, std::string_view delimiters, std::string_view openers,
                       std::string_view closers, bool keepBraces) {
    SkipTrimmable(s, delimiters);
    const size_t k = OpenerIndex(s, openers);
    if (k == std::string_view::npos || k >= closers.size()) return GetNextWord(s, delimiters);
    const size_t idx = FindMatch(s, closers[k]);
    // An index at the text's length means an unclosed group. Here it is read as a plain word,
    // whereas NextWord takes it to the end of the text.
    if (idx == std::string_view::npos || idx >= s.size()) return GetNextWord(s, delimiters);
    std::string word;
    if (idx > 1) {
        // For "(ab) c" the closer is at index 3: with braces the word is the first 4 characters,
        // without them the 2 characters from index 1.
        word = std::string(keepBraces ? s.substr(0, idx + 1) : s.substr(1, idx - 1));
        s.remove_prefix(idx + 1);
    } else {
        word = GetNextWord(s, delimiters);  // "()": the empty group is read as a word
    }
    // Just white space is skipped here; a delimiter after the group remains until the next call
    // skips it.
    SkipTrimmable(s, {});
    return word;
}
}  // namespace

std::string GetBracedWord(std::string_view& s, std::string_view delimiters, std::string_view openers,
                          std::string_view closers) {
    return BracedWord(s, delimiters, openers, closers, false);
}

std::string _GetBracedWord(std::string_view& s, std::string_view delimiters, std::string_view openers,
                           std::string_view closers) {
    return BracedWord(s, delimiters, openers, closers, true);
}

std::string GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers) {
    return CutFront(
        s, [&](std::string_view& v) { return BracedWord(v, View(delimiters), View(openers), View(closers), false); });
}

std::string _GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers) {
    return CutFront(
        s, [&](std::string_view& v) { return BracedWord(v, View(delimiters), View(openers), View(closers), true); });
}

// Collects words up to a stop character and joins them with the first joiner, so runs of joiners
// shrink to one. With stop "," and joiner " ", the text "a  b, c" gives "a b" and leaves " c".
std::string NextToken(std::string_view& s, std::string_view stops, std::string_view openers, std::string_view closers,
                      std::string_view joiners) {
    if (s.empty() || joiners.empty()) return {};
    std::string delims(stops);
    delims += joiners;
    std::string token;
    while (!s.empty() && !InSet(s[0], stops)) {
        if (!token.empty()) token += joiners[0];
        const size_t before = s.size();
        token += NextWord(s, openers, closers, delims);
        if (s.size() == before) break;  // nothing consumed (cannot happen; kept safe)
    }
    // The whole run of stops is consumed. A text that begins with a stop gives an empty token, yet
    // the next call still moves forward.
    if (!s.empty()) TrimLeft(s, stops);
    return token;
}

std::string NextToken(std::string& s, const char* stops, const char* openers, const char* closers,
                      const char* joiners) {
    if (s.empty() || !stops || !openers || !closers || !joiners || !*joiners) return {};
    return CutFront(s, [&](std::string_view& v) { return NextToken(v, stops, openers, closers, joiners); });
}

// Cuts off the first line without its line feed; a carriage return before it would stay. Without a
// line feed the whole text is returned and s becomes empty. A blank line also returns an empty
// string, so test s to detect the end.
std::string GetLine(std::string& s) {
    const size_t lf = s.find('\n');
    if (lf == std::string::npos) {
        std::string line;
        line.swap(s);
        return line;
    }
    std::string line = s.substr(0, lf);
    s.erase(0, lf + 1);
    return line;
}

char* NextLine(char* buffer) {
    if (!buffer) return nullptr;
    char* lf = std::strchr(buffer, '\n');
    return lf ? lf + 1 : buffer + std::strlen(buffer);
}

std::string NextLine(const char* text) {
    if (!text) return {};
    const char* lf = std::strchr(text, '\n');
    return lf ? std::string(lf + 1) : std::string();
}

// The position counts from the start of the buffer to just past the word, leading white space
// included: "  ab c" gives "ab" and 4.
char* GetSDWord(char* buffer, std::string& word, int* position) {
    if (position) *position = 0;
    word.clear();
    if (!buffer || !*buffer) return buffer;
    char* p = buffer;
    while (*p && IsWhite(*p)) ++p;
    char* w = p;
    while (*p && !IsWhite(*p)) ++p;
    word.assign(w, static_cast<size_t>(p - w));
    if (position) *position = static_cast<int>(p - buffer);
    return p;
}

// One saved place serves all callers, so starting on a new text abandons the previous one.
char* detail::g_pstrtokSaved = nullptr;

// Pass the buffer on the first call and null to go on. Tokens are cut in place by overwriting the
// delimiter with a terminator. For "a,b" the calls return "a", "b" and then null.
char* pstrtok(char* buffer, const char* delimiters) {
    char*& saved = detail::g_pstrtokSaved;
    char* p = buffer ? buffer : saved;
    if (!p || !delimiters) return saved = nullptr;
    while (*p && std::strchr(delimiters, *p)) ++p;
    if (!*p) return saved = nullptr;
    char* token = p;
    while (*p && !std::strchr(delimiters, *p)) ++p;
    if (*p) {
        *p = '\0';
        saved = p + 1;
    } else {
        // The last token leaves the saved place on the terminator, which makes the next call
        // return null.
        saved = p;
    }
    return token;
}

// ---- Case ---------------------------------------------------------------------------

namespace {
// Raises the first letter of each word and leaves the others alone. With alphaOnly the word is
// scanned ahead and must consist of letters: "ab1 cd" becomes "ab1 Cd".
char* CapitalizeImpl(char* buffer, const char* set, bool alphaOnly) {
    if (!buffer) return buffer;
    bool atStart = true;
    for (char* p = buffer; *p; ++p) {
        if (Trimmable(*p, set)) {
            atStart = true;
            continue;
        }
        if (atStart) {
            bool ok = true;
            if (alphaOnly)
                for (char* q = p; *q && !Trimmable(*q, set); ++q)
                    if (!std::isalpha(static_cast<unsigned char>(*q))) {
                        ok = false;
                        break;
                    }
            if (ok) *p = UkitCharUpper(*p);
            atStart = false;
        }
    }
    return buffer;
}
}  // namespace

char* Capitalize(char* buffer, const char* set) { return CapitalizeImpl(buffer, set, false); }
char* CapitalizeAlpha(char* buffer, const char* set) { return CapitalizeImpl(buffer, set, true); }

// ---- Searching and splitting ------------------------------------------------------------

int SearchString(const char* text, const char* pattern, std::vector<uint32_t>& positions, int flags) {
    if (!text || !pattern) return 0;
    std::string t = text, p = pattern;
    // Both copies are lowered character by character, so offsets in them also hold for the
    // original text. Case-sensitive searches find candidates the same way and then compare the
    // originals.
    for (char& c : t) c = UkitCharLower(c);
    for (char& c : p) c = UkitCharLower(c);
    static const char kSeparators[] = "=(),.:;[]{} \t\n\r";
    for (size_t pos = t.find(p); pos != std::string::npos && pos <= t.size();
         pos = (pos + 1 <= t.size()) ? t.find(p, pos + 1) : std::string::npos) {
        bool ok = true;
        if (flags & kSearchWholeWord) {
            // The start and end of the text count as word boundaries too.
            if (pos > 0 && !InSet(t[pos - 1], kSeparators)) ok = false;
            const size_t end = pos + p.size();
            if (end < t.size() && !InSet(t[end], kSeparators)) ok = false;
        }
        if (ok && (flags & kSearchCaseSensitive) && std::strncmp(text + pos, pattern, p.size()) != 0) ok = false;
        if (ok) {
            // Positions are 1-based: "ab" in "x = ab" is found at offset 4 and stored as 5. The
            // vector is appended to, not cleared, and the search ends with the first accepted
            // match.
            positions.push_back(static_cast<uint32_t>(pos + 1));
            return 1;
        }
    }
    return 0;
}

void SplitToLines(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::string rest = text;
    size_t lf;
    while ((lf = rest.find('\n')) != std::string::npos && lf > 0) {
        lines.push_back(rest.substr(0, lf));
        rest.erase(0, lf + 1);
    }
    // A text that ends in a line feed adds no empty last line.
    if (!rest.empty()) lines.push_back(rest);
}

void SplitToLinesRemoveSpaces(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::string rest = text;
    size_t lf;
    while ((lf = rest.find('\n')) != std::string::npos && lf > 0) {
        std::string line = Trim(rest.substr(0, lf).c_str(), nullptr);
        // Lines that are empty after trimming are dropped: "a", a line of spaces and "b" give two
        // entries.
        if (!line.empty()) lines.push_back(line);
        rest.erase(0, lf + 1);
    }
    rest = Trim(rest.c_str(), nullptr);
    if (!rest.empty()) lines.push_back(rest);
}

// Removes at most one character from each end, and each end is judged on its own: "((a))" becomes
// "(a)".
std::string RemoveSurrounds(const char* text, const char* left, const char* right) {
    if (!text) return {};
    std::string t = text;
    size_t b = 0, e = t.size();
    if (left && *left && e > b && InSet(t[b], left)) ++b;
    if (right && *right && e > b && InSet(t[e - 1], right)) --e;
    // If nothing would be left, the text is returned unchanged, so "()" stays "()".
    if (e <= b) return t;
    return t.substr(b, e - b);
}

// Pads with leading zeros to a full group of digits: in base 2 "101" becomes "00000101", in base
// 16 "abc" becomes "0abc". A lone "x", an empty string and other bases are left alone. The
// returned pointer belongs to s and lasts until s changes.
const char* FormatToBase(std::string& s, int base) {
    if (s != "x") {
        size_t group = 0;
        switch (base) {
        case 2: group = 8; break;
        case 8: group = 3; break;
        case 16: group = 2; break;
        default: break;
        }
        if (group && s.size() % group) s.insert(0, group - s.size() % group, '0');
    }
    return s.c_str();
}

}  // namespace ukit
