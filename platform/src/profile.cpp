/*
 * Reads and edits INI-style text files made of sections and key=value entries. Nothing is kept
 * between calls: each public function loads the file into a list of classified lines and searches
 * that list by section and then by key, ignoring case. The functions that write change the list
 * and then save the whole of it back. Since a line keeps its original text beside its parsed form,
 * lines that are not edited go back with their spacing and comments intact. The functions taking
 * raw char buffers are thin layers over the ones using std::string.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// One line of a profile file as it stands, with what it means.
struct Line {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;
    // Saving writes this field alone, so an edit has to replace the whole line; changing just name
    // or value would not reach the file.
    std::string raw;    // the text without its line end
    std::string name;   // section or key name, trimmed
    std::string value;  // entry value, trimmed (quotes kept)
};

struct Profile {
    std::vector<Line> lines;
    // One line end is used for the whole file on save, so a file with mixed line ends comes out
    // uniform.
    std::string eol = "\r\n";
    bool exists = false;
};

// Splits at the first '=', so "a = b=c" gives name "a" and value "b=c". Blank lines, ';' comments
// and text without '=' stay Other, with just the raw text filled in.
Line Classify(std::string raw) {
    Line l;
    l.raw = std::move(raw);
    std::string t = Trim(l.raw);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        l.kind = Line::Kind::Section;
        // A header without ']' takes the rest of the line as its name, and text after the ']' is
        // ignored: "[ Fonts ] x" gives "Fonts".
        l.name = Trim(close == std::string::npos ? t.substr(1) : t.substr(1, close - 1));
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return l;
    l.kind = Line::Kind::Entry;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    return l;
}

Profile Load(const fs::path& file) {
    Profile p;
    auto text = ReadWholeFile(file);
    if (!text) return p;
    p.exists = true;
    // Picks "\n" only when the text has a line feed and no CRLF at all; a text without any line
    // break gets CRLF.
    p.eol = text->find("\r\n") != std::string::npos || text->find('\n') == std::string::npos ? "\r\n" : "\n";
    size_t start = 0;
    while (start < text->size()) {
        size_t e = text->find('\n', start);
        std::string raw = text->substr(start, e == std::string::npos ? std::string::npos : e - start);
        // Saving appends the line end again, so a carriage return left here would be doubled.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        p.lines.push_back(Classify(std::move(raw)));
        // A last line without a line end still counts. A text that does end in one adds no empty
        // line, because start then equals the size and the loop stops.
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return p;
}

// Index of the first header of `section`, or -1.
long FindSection(const Profile& p, std::string_view section) {
    // The first header wins; entries under a later header of the same name are not found through
    // this lookup.
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Line::Kind::Section && EqualNoCase(p.lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section whose header is at `hdr`.
size_t SectionEnd(const Profile& p, size_t hdr) {
    size_t i = hdr + 1;
    while (i < p.lines.size() && p.lines[i].kind != Line::Kind::Section) ++i;
    return i;
}

// Gives -1 for a missing section and for a missing key alike. With duplicate keys the first one is
// used.
long FindEntry(const Profile& p, std::string_view section, std::string_view key) {
    long hdr = FindSection(p, section);
    if (hdr < 0) return -1;
    size_t end = SectionEnd(p, hdr);
    for (size_t i = hdr + 1; i < end; ++i)
        if (p.lines[i].kind == Line::Kind::Entry && EqualNoCase(p.lines[i].name, key)) return static_cast<long>(i);
    return -1;
}

// Removes one matching pair: "'a'" becomes "a", while a lone quote or a mismatched pair is
// returned unchanged.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    return s;
}

bool Save(const fs::path& file, const Profile& p, std::string* error) {
    std::string out;
    for (const auto& l : p.lines) {
        out += l.raw;
        out += p.eol;
    }
    std::string err;
    if (!WriteFileAtomic(file, out, &err)) {
        if (error) *error = err;
        return false;
    }
    return true;
}

// Writes the items one after another, each closed by a null, with one more null after the last.
// The result does not count that final null. With size 6, "ab" and "cd" give "ab", null, "c",
// null, null and a result of 4.
uint32_t CopyList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    // Handled apart because the truncated branch writes at size - 2, which would wrap around for a
    // size of 1.
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    uint32_t pos = 0;
    for (const auto& it : items) {
        for (char c : it) {
            // Keeps the last two bytes free for the nulls that close a cut list.
            if (pos + 2 >= size) goto truncated;
            buffer[pos++] = c;
        }
        if (pos + 2 >= size) goto truncated;
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    return pos;
truncated:
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

uint32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return 0;
    // One byte is held back for the null: "hello" into 4 bytes gives "hel" and returns 3.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

// An empty optional means the entry is absent; an entry with nothing after '=' gives an empty
// string instead.
std::optional<std::string> FindProfileString(const fs::path& file, const std::string& section, const std::string& key) {
    Profile p = Load(file);
    long i = FindEntry(p, section, key);
    if (i < 0) return std::nullopt;
    return Unquote(p.lines[i].value);
}

std::string GetProfileString(const fs::path& file, const std::string& section, const std::string& key,
                             const std::string& def) {
    if (auto v = FindProfileString(file, section, key)) return *v;
    // The default loses its trailing blanks but keeps its quotes, unlike a value read from the
    // file.
    return TrimRight(def);
}

// Reads an optional sign and the leading digits, then stops: "-12px" gives -12. Text without
// leading digits gives 0, not def; def is for a missing or empty value.
int32_t GetProfileInt(const fs::path& file, const std::string& section, const std::string& key, int32_t def) {
    auto v = FindProfileString(file, section, key);
    if (!v || v->empty()) return def;
    const char* s = v->c_str();
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    long long r = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        r = r * 10 + (*s++ - '0');
        if (r > 0xFFFFFFFFll) r = 0xFFFFFFFFll;  // keeps the value within 32 bits
    }
    uint32_t u = static_cast<uint32_t>(r);
    // Unsigned negation wraps modulo 2^32, so "-1" becomes 0xFFFFFFFF and then -1. Without a sign,
    // 4294967295 also comes out as -1.
    if (neg) u = 0u - u;
    return static_cast<int32_t>(u);
}

// Entries are rebuilt without blanks around '=' but with their quotes. Other text is passed on
// trimmed, while blank lines and comments are dropped.
std::vector<std::string> GetProfileSection(const fs::path& file, const std::string& section) {
    Profile p = Load(file);
    std::vector<std::string> out;
    long hdr = FindSection(p, section);
    if (hdr < 0) return out;
    size_t end = SectionEnd(p, hdr);
    for (size_t i = hdr + 1; i < end; ++i) {
        const Line& l = p.lines[i];
        if (l.kind == Line::Kind::Entry) {
            out.push_back(l.name + "=" + l.value);
        } else {
            std::string t = Trim(l.raw);
            if (!t.empty() && t[0] != ';') out.push_back(t);
        }
    }
    return out;
}

std::vector<std::string> GetProfileKeys(const fs::path& file, const std::string& section) {
    Profile p = Load(file);
    std::vector<std::string> out;
    long hdr = FindSection(p, section);
    if (hdr < 0) return out;
    size_t end = SectionEnd(p, hdr);
    for (size_t i = hdr + 1; i < end; ++i)
        if (p.lines[i].kind == Line::Kind::Entry) out.push_back(p.lines[i].name);
    return out;
}

// Names come in file order, and a section that appears twice is listed twice.
std::vector<std::string> GetProfileSectionNames(const fs::path& file) {
    Profile p = Load(file);
    std::vector<std::string> out;
    for (const auto& l : p.lines)
        if (l.kind == Line::Kind::Section) out.push_back(l.name);
    return out;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, uint32_t size,
                                 const char* file) {
    if (!buffer || size == 0 || !file) return 0;
    // A null section asks for the section names, whatever key holds; a null key asks for the keys
    // of the section.
    if (!section) return CopyList(GetProfileSectionNames(file), buffer, size);
    if (!key) return CopyList(GetProfileKeys(file, section), buffer, size);
    return CopyText(GetProfileString(file, section, key, def ? def : ""), buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file) {
    if (!section || !key || !file) return static_cast<uint32_t>(def);
    return static_cast<uint32_t>(GetProfileInt(file, section, key, def));
}

// A null key removes the whole section and a null value removes one entry. Removing something that
// is not there succeeds without writing the file.
bool WriteProfileString(const fs::path& file, const std::string& section, const char* key, const char* value,
                        std::string* error) {
    Profile p = Load(file);
    long hdr = FindSection(p, section);
    if (!key) {
        if (hdr < 0) return true;
        size_t end = SectionEnd(p, hdr);
        // The range runs from the header up to the next header, so comments inside the section go
        // with it.
        p.lines.erase(p.lines.begin() + hdr, p.lines.begin() + end);
        return Save(file, p, error);
    }
    long at = FindEntry(p, section, key);
    if (!value) {
        if (at < 0) return true;
        p.lines.erase(p.lines.begin() + at);
        return Save(file, p, error);
    }
    // Built through Classify so that raw text and parsed fields agree. A replaced line loses its
    // old spacing around '='.
    Line entry = Classify(std::string(key) + "=" + value);
    if (at >= 0) {
        p.lines[at] = entry;
    } else if (hdr >= 0) {
        size_t end = SectionEnd(p, hdr);
        // Steps back over blank lines at the section's end so the new entry joins the others and
        // the gap before the next header stays. With the header at 0, an entry at 1, a blank at 2
        // and the next header at 3, pos goes from 3 to 2.
        size_t pos = end;
        while (pos > static_cast<size_t>(hdr) + 1 && Trim(p.lines[pos - 1].raw).empty()) --pos;
        p.lines.insert(p.lines.begin() + pos, entry);
    } else {
        p.lines.push_back(Classify("[" + section + "]"));
        p.lines.push_back(entry);
    }
    return Save(file, p, error);
}

// Replaces everything below the header, comments and blank lines included. An empty list leaves
// the header alone in place.
bool WriteProfileSection(const fs::path& file, const std::string& section, const std::vector<std::string>& lines,
                         std::string* error) {
    Profile p = Load(file);
    long hdr = FindSection(p, section);
    std::vector<Line> body;
    for (const auto& l : lines) body.push_back(Classify(l));
    if (hdr < 0) {
        p.lines.push_back(Classify("[" + section + "]"));
        p.lines.insert(p.lines.end(), body.begin(), body.end());
    } else {
        size_t end = SectionEnd(p, hdr);
        // The header itself stays, so hdr is still valid for the insert that follows.
        p.lines.erase(p.lines.begin() + hdr + 1, p.lines.begin() + end);
        p.lines.insert(p.lines.begin() + hdr + 1, body.begin(), body.end());
    }
    return Save(file, p, error);
}

}  // namespace plat
