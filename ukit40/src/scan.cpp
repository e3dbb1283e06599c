#include <ukit40/scan.h>
#include <ukit40/strutil.h>

#include <cctype>
#include <cstring>

namespace ukit {

namespace {
bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// Membership in a zero-terminated set; the zero byte is never a member.
bool InSet(char c, const char* set) { return c != '\0' && set && std::strchr(set, c) != nullptr; }
bool Trimmable(char c, const char* set) { return IsWhite(c) || InSet(c, set); }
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
    if (k > 0) buffer[k] = '\0';
    return buffer;
}

char* Trim(char* buffer, const char* set) { return LTrim(RTrim(buffer, set), set); }

void TrimLeft(std::string& s, const char* set) {
    if (s.empty() || !set) return;
    size_t i = 0;
    while (i < s.size() && InSet(s[i], set)) ++i;
    s.erase(0, i);
}

void TrimRight(std::string& s, const char* set) {
    if (s.empty() || !set) return;
    size_t n = s.size();
    while (n > 0 && InSet(s[n - 1], set)) --n;
    s.resize(n);
}

void Trim(std::string& s, const char* set) {
    TrimLeft(s, set);
    TrimRight(s, set);
}

void RemoveBraces(std::string& s, const char* left, const char* right) {
    TrimLeft(s, left);
    TrimRight(s, right);
}

std::string Skip(const char* text, int count) {
    if (!text) return {};
    const size_t len = std::strlen(text);
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) >= len) return {};
    return text + count;
}

std::string SkipRight(const char* text, int count) {
    if (!text) return {};
    const size_t len = std::strlen(text);
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) >= len) return {};
    return std::string(text, len - static_cast<size_t>(count));
}

int CountLeadSpaces(const char* text) {
    if (!text) return 0;
    int n = 0;
    while (text[n] == ' ') ++n;
    return n;
}

int IsValid(const char* text) { return text != nullptr; }

// ---- Words and groups ---------------------------------------------------------------

std::string GetNextWord(std::string& s, const char* delimiters) {
    size_t i = 0;
    while (i < s.size() && IsWhite(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !IsWhite(s[j]) && !InSet(s[j], delimiters)) ++j;
    std::string word = s.substr(i, j - i);
    s.erase(0, j);
    return word;
}

std::string nextWord(std::string& s, const char* delimiters) {
    size_t i = 0;
    while (i < s.size() && InSet(s[i], delimiters)) ++i;
    size_t j = i;
    while (j < s.size() && !InSet(s[j], delimiters)) ++j;
    std::string word = s.substr(i, j - i);
    s.erase(0, j);
    return word;
}

int FindMatch(const char* text, char closer) {
    if (!text || closer == '\0' || !*text) return -1;
    const char opener = text[0];
    int depth = 0;
    size_t i = 1;
    for (; text[i]; ++i) {
        const char c = text[i];
        if (c == opener && opener != closer) {
            ++depth;
        } else if (c == closer) {
            if (depth == 0) return static_cast<int>(i);
            --depth;
        }
    }
    return depth == 0 ? static_cast<int>(i) : -1;
}

const char* FindMatching(char closer, const char* buffer) {
    if (!buffer) return nullptr;
    const int i = FindMatch(buffer, closer);
    if (i < 0) return buffer + std::strlen(buffer);
    return buffer + i;
}

char* FindMatching(char closer, char* buffer) {
    return const_cast<char*>(FindMatching(closer, static_cast<const char*>(buffer)));
}

std::string NextWord(std::string& s, const char* openers, const char* closers, const char* delimiters) {
    if (!openers || !closers || !delimiters || s.empty()) return {};
    TrimLeft(s, delimiters);
    if (s.empty()) return {};
    const char* o = InSet(s[0], openers) ? std::strchr(openers, s[0]) : nullptr;
    const size_t k = o ? static_cast<size_t>(o - openers) : 0;
    if (o && k < std::strlen(closers)) {
        const int idx = FindMatch(s.c_str(), closers[k]);
        if (idx >= 0) {
            const size_t end = std::min(s.size(), static_cast<size_t>(idx) + 1);
            std::string word = s.substr(0, end);
            s.erase(0, end);
            return word;
        }
    }
    return nextWord(s, delimiters);
}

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
std::string BracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers,
                       bool keepBraces) {
    s = LTrim(s.c_str(), delimiters);
    const char* o = (!s.empty() && InSet(s[0], openers)) ? std::strchr(openers, s[0]) : nullptr;
    if (!o || !closers) return GetNextWord(s, delimiters);
    const size_t k = static_cast<size_t>(o - openers);
    if (k >= std::strlen(closers)) return GetNextWord(s, delimiters);
    const int idx = FindMatch(s.c_str(), closers[k]);
    if (idx < 0 || static_cast<size_t>(idx) >= s.size()) return GetNextWord(s, delimiters);
    if (idx > 1) {
        std::string word =
            keepBraces ? s.substr(0, static_cast<size_t>(idx) + 1) : s.substr(1, static_cast<size_t>(idx) - 1);
        s = LTrim(s.c_str() + idx + 1, nullptr);
        return word;
    }
    std::string word = GetNextWord(s, delimiters);
    s = LTrim(s.c_str(), nullptr);
    return word;
}
}  // namespace

std::string GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers) {
    return BracedWord(s, delimiters, openers, closers, false);
}

std::string _GetBracedWord(std::string& s, const char* delimiters, const char* openers, const char* closers) {
    return BracedWord(s, delimiters, openers, closers, true);
}

std::string NextToken(std::string& s, const char* stops, const char* openers, const char* closers,
                      const char* joiners) {
    if (s.empty() || !stops || !openers || !closers || !joiners || !*joiners) return {};
    const std::string delims = std::string(stops) + joiners;
    std::string token;
    while (!s.empty() && !InSet(s[0], stops)) {
        if (!token.empty()) token += joiners[0];
        const size_t before = s.size();
        token += NextWord(s, openers, closers, delims.c_str());
        if (s.size() == before) break;  // nothing consumed (cannot happen; kept safe)
    }
    if (!s.empty()) TrimLeft(s, stops);
    return token;
}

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

namespace detail {
char* g_pstrtokSaved = nullptr;
}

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
        saved = p;
    }
    return token;
}

// ---- Case ---------------------------------------------------------------------------

namespace {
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
    for (char& c : t) c = UkitCharLower(c);
    for (char& c : p) c = UkitCharLower(c);
    static const char kSeparators[] = "=(),.:;[]{} \t\n\r";
    for (size_t pos = t.find(p); pos != std::string::npos && pos <= t.size();
         pos = (pos + 1 <= t.size()) ? t.find(p, pos + 1) : std::string::npos) {
        bool ok = true;
        if (flags & kSearchWholeWord) {
            if (pos > 0 && !InSet(t[pos - 1], kSeparators)) ok = false;
            const size_t end = pos + p.size();
            if (end < t.size() && !InSet(t[end], kSeparators)) ok = false;
        }
        if (ok && (flags & kSearchCaseSensitive) && std::strncmp(text + pos, pattern, p.size()) != 0) ok = false;
        if (ok) {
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
    if (!rest.empty()) lines.push_back(rest);
}

void SplitToLinesRemoveSpaces(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    std::string rest = text;
    size_t lf;
    while ((lf = rest.find('\n')) != std::string::npos && lf > 0) {
        std::string line = Trim(rest.substr(0, lf).c_str(), nullptr);
        if (!line.empty()) lines.push_back(line);
        rest.erase(0, lf + 1);
    }
    rest = Trim(rest.c_str(), nullptr);
    if (!rest.empty()) lines.push_back(rest);
}

std::string RemoveSurrounds(const char* text, const char* left, const char* right) {
    if (!text) return {};
    std::string t = text;
    size_t b = 0, e = t.size();
    if (left && *left && e > b && InSet(t[b], left)) ++b;
    if (right && *right && e > b && InSet(t[e - 1], right)) --e;
    if (e <= b) return t;
    return t.substr(b, e - b);
}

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
