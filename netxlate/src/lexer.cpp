// EDIF lexer and the table of EDIF 2 0 0 keywords.
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "nx.h"

namespace nx {

namespace {

// The keywords of EDIF 2 0 0, in case-insensitive alphabetical order.
const char* const kKeywords[] = {
    "acload",
    "after",
    "annotate",
    "apply",
    "arc",
    "array",
    "arraymacro",
    "arrayrelatedinfo",
    "arraysite",
    "atleast",
    "atmost",
    "author",
    "basearray",
    "becomes",
    "between",
    "boolean",
    "booleandisplay",
    "booleanmap",
    "booleanvalue",
    "borderpattern",
    "borderwidth",
    "boundingbox",
    "cell",
    "cellnamedef",
    "cellnameref",
    "cellref",
    "celltype",
    "change",
    "circle",
    "color",
    "comment",
    "commentgraphics",
    "compound",
    "connectlocation",
    "contents",
    "cornertype",
    "criticality",
    "currentmap",
    "curve",
    "cycle",
    "dataorigin",
    "dcfaninload",
    "dcfanoutload",
    "dcmaxfanin",
    "dcmaxfanout",
    "delay",
    "delta",
    "derivation",
    "design",
    "designator",
    "designnamedef",
    "difference",
    "direction",
    "display",
    "dominates",
    "dot",
    "duration",
    "e",
    "edif",
    "ediffilename",
    "ediflevel",
    "edifversion",
    "enclosuredistance",
    "endtype",
    "entry",
    "event",
    "exactly",
    "external",
    "fabricate",
    "false",
    "figure",
    "figurearea",
    "figuregroup",
    "figuregroupobject",
    "figuregroupoverride",
    "figuregroupref",
    "figurenamedef",
    "figurenameref",
    "figureop",
    "figureperimeter",
    "figurewidth",
    "fillpattern",
    "follow",
    "forbiddenevent",
    "form",
    "globalportref",
    "greaterthan",
    "gridmap",
    "ignore",
    "includefiguregroup",
    "initial",
    "instance",
    "instancebackannotate",
    "instancegroup",
    "instancemap",
    "instancenamedef",
    "instancenameref",
    "instanceref",
    "integer",
    "integerdisplay",
    "integervalue",
    "interface",
    "interfigurespacing",
    "intersection",
    "intrafiguregroupspacing",
    "inverse",
    "isolated",
    "joined",
    "justify",
    "keyworddisplay",
    "keywordlevel",
    "keywordmap",
    "keywordnamedef",
    "layernamedef",
    "lessthan",
    "library",
    "librarynamedef",
    "librarynameref",
    "libraryref",
    "listofnets",
    "listofports",
    "loaddelay",
    "logicassign",
    "logicinput",
    "logiclist",
    "logicmapinput",
    "logicmapoutput",
    "logicnamedef",
    "logicnameref",
    "logiconeof",
    "logicoutput",
    "logicport",
    "logicref",
    "logicvalue",
    "logicWaveform",
    "maintain",
    "match",
    "member",
    "minomax",
    "minomaxdisplay",
    "minomaxvalue",
    "mnm",
    "multiplevalueset",
    "mustjoin",
    "name",
    "namedef",
    "nameref",
    "net",
    "netbackannotate",
    "netbundle",
    "netdelay",
    "netgroup",
    "netmap",
    "netnamedef",
    "netnameref",
    "netref",
    "nochange",
    "nonallowed",
    "nonpermutable",
    "notchspacing",
    "number",
    "numberdefinition",
    "numberdisplay",
    "numbervalue",
    "offpageconnector",
    "offsetevent",
    "openshape",
    "orientation",
    "origin",
    "overhangdistance",
    "overlapDistance",
    "oversize",
    "owner",
    "page",
    "pagesize",
    "parameter",
    "parameterassign",
    "parameterdisplay",
    "path",
    "pathdelay",
    "pathwidth",
    "permutable",
    "physicaldesignrule",
    "plug",
    "point",
    "pointdisplay",
    "pointlist",
    "pointvalue",
    "polygon",
    "port",
    "portbackannotate",
    "portbundle",
    "portdelay",
    "portgroup",
    "portimplementation",
    "portinstance",
    "portlist",
    "portlistalias",
    "portmap",
    "portnamedef",
    "portnameref",
    "portref",
    "program",
    "property",
    "propertydisplay",
    "propertyframe",
    "propertynamedef",
    "propertynameref",
    "pt",
    "range",
    "rangevector",
    "rectangle",
    "rectanglesize",
    "rename",
    "resolves",
    "rulename",
    "scale",
    "scaledinteger",
    "scalex",
    "scaley",
    "section",
    "shape",
    "simulate",
    "simulatenamedef",
    "simulationinfo",
    "singlevalueset",
    "site",
    "socket",
    "socketset",
    "status",
    "steady",
    "string",
    "stringdisplay",
    "stringvalue",
    "strong",
    "symbol",
    "symmetry",
    "table",
    "tabledefault",
    "technology",
    "textheight",
    "timeinterval",
    "timestamp",
    "timing",
    "transform",
    "transition",
    "trigger",
    "true",
    "typevalue",
    "unconstrained",
    "undefined",
    "union",
    "unit",
    "unused",
    "userdata",
    "valuenamedef",
    "valuenameref",
    "version",
    "view",
    "viewlist",
    "viewmap",
    "viewnamedef",
    "viewnameref",
    "viewref",
    "viewtype",
    "visible",
    "voltagemap",
    "wavevalue",
    "weak",
    "weakjoined",
    "when",
    "written",
};

// A token of 1024 characters or more ends the run, and one of 257 to 1023 only brings a warning.
// Strings are not checked against these two; they have their own limit.
constexpr size_t kTokenRoom = 1023;   // characters of a token
constexpr size_t kStringRoom = 1024;  // characters of the string buffer
constexpr size_t kWarnLength = 256;

// These tests take fixed ASCII ranges, so the locale of the process has no influence on how a
// netlist is read.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsPrint(int c) { return c >= 0x20 && c < 0x7f; }
constexpr bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Letters, digits and '_', by table: the lexer asks for every character of
// every identifier.
constexpr auto kEdifChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = IsAlpha(c) || IsDigit(c) || c == '_';
    return t;
}();
// The range check comes before the table access because Get reports the end of the input as a
// negative number.
bool IsEdifChar(int c) { return c >= 0 && c < 256 && kEdifChars[static_cast<size_t>(c)]; }

// The keywords by hash, letter case ignored.
struct KeywordSet {
    // Hash and comparison both ignore letter case, so the mixed-case entries of the table are
    // found in any spelling. The views point to string literals, which live as long as the
    // program.
    std::unordered_set<std::string_view, plat::NoCaseHash, plat::NoCaseEqual> words;
    KeywordSet() : words(std::begin(kKeywords), std::end(kKeywords)) {}
};

// Decimal conversion as strtoll does it (optional sign, digits up to the
// first other character, saturated), kept in 32 bits.
int32_t ParseInt(std::string_view t) {
    size_t i = 0;
    bool neg = false;
    // Without digits after the sign, or with no text at all, the result is 0. "12x" gives 12.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    unsigned long long v = 0;
    bool over = false;
    for (; i < t.size() && IsDigit(static_cast<unsigned char>(t[i])); ++i) {
        unsigned d = static_cast<unsigned>(t[i] - '0');
        // Tests before multiplying whether v * 10 + d would pass LLONG_MAX, as the product itself
        // could wrap. After an overflow the remaining digits are still read but no longer change
        // the value.
        if (v > (static_cast<unsigned long long>(LLONG_MAX) - d) / 10) {
            over = true;
            continue;
        }
        if (!over) v = v * 10 + d;
    }
    long long r;
    if (over) {
        r = neg ? LLONG_MIN : LLONG_MAX;
    } else {
        r = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    }
    // Keeps the low 32 bits instead of saturating again: 4294967297 becomes 1, and a value
    // saturated at LLONG_MAX becomes -1. Going through unsigned types keeps the narrowing to 32
    // bits plain.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(r)));
}

}  // namespace

size_t KeywordCount() { return sizeof(kKeywords) / sizeof(kKeywords[0]); }

bool IsKeyword(std::string_view word) {
    // Built on the first call; the language guarantees that this happens once even with several
    // threads.
    static const KeywordSet set;
    // A netlist uses a few keywords over and over, mostly in one spelling:
    // the spellings found last are remembered by length and first letter.
    struct Seen {
        char text[24];
        size_t size = 0;
    };
    // One table per thread, so lookups need no lock.
    thread_local Seen seen[64];
    // An empty word has no first letter to pick a slot with, and one of more than 24 characters
    // does not fit the slot. Both go straight to the set.
    if (word.empty() || word.size() > sizeof(seen[0].text)) return set.words.count(word) != 0;
    // For "net" the slot is (3 * 7 + 110) & 63 = 3. Words that fall on the same slot replace one
    // another, which costs a lookup in the set but never changes the answer.
    Seen& s = seen[(word.size() * 7 + static_cast<unsigned char>(word[0])) & 63];
    // Compares the exact spelling. The same keyword in other letter case misses here and is found
    // in the set below.
    if (s.size == word.size() && std::memcmp(s.text, word.data(), word.size()) == 0) return true;
    // Words that are not keywords are not remembered, so a hit in the table is always a keyword.
    if (set.words.count(word) == 0) return false;
    std::memcpy(s.text, word.data(), word.size());
    s.size = word.size();
    return true;
}

// Advances pos_ to the next character that is not white space and adds the line feeds passed to
// the line number used in messages.
void Lexer::SkipSpace() {
    const char* p = input_.data() + pos_;
    const char* end = input_.data() + input_.size();
    uint32_t lines = 0;
    // Netlists are indented deeply: runs of blanks go eight at a time.
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    // The copy through memcpy allows any alignment, and as the eight bytes are equal their order
    // does not matter. Only spaces are skipped this way, so no line feed escapes the count below.
    for (uint64_t w; end - p >= 8 && (std::memcpy(&w, p, 8), w == kBlanks);) p += 8;
    while (p < end && IsSpace(static_cast<unsigned char>(*p))) {
        if (*p == '\n') ++lines;
        ++p;
    }
    run_.line += lines;
    pos_ = static_cast<size_t>(p - input_.data());
}

[[noreturn]] void Lexer::TooLong(std::string_view token) {
    // Keeps the message short: the first 64 characters followed by dots stand for the token.
    run_.tokenStore = std::string(token.substr(0, 64)) + "...";
    run_.tokenText = run_.tokenStore;
    run_.FatalAt(Msg(msg::kTokenTooLong), run_.tokenStore);
}

void Lexer::CheckLength() {
    // TooLong does not return, so an oversized token gets the error without the warning.
    if (token_.size() > kTokenRoom) TooLong(token_);
    if (token_.size() > kWarnLength) run_.LogWarning(Msg(msg::kTokenTooLong), token_);
}

// Reads from behind the opening quote, which Scan has consumed, through the closing one. The text
// gathers in string_, since escapes and dropped line breaks keep it from being a view into the
// input.
void Lexer::ScanString() {
    string_.clear();
    bool truncated = false;
    auto store = [&](char ch) {
        if (string_.size() < kStringRoom) {
            string_.push_back(ch);
        } else {
            string_.back() = ch;  // past the room the last position is overwritten
            truncated = true;
        }
    };
    const size_t n = input_.size();
    for (;;) {
        // Plain printable characters are taken in one run.
        size_t run = pos_;
        // Stops at whatever needs a closer look: control characters, bytes from 0x7f up, the
        // closing quote, the percent sign and the backslash.
        while (run < n) {
            unsigned char u = static_cast<unsigned char>(input_[run]);
            if (u < 0x20 || u >= 0x7f || u == '"' || u == '%' || u == '\\') break;
            ++run;
        }
        if (run > pos_) {
            // Takes as much of the run as still fits. With 1000 characters held and a run of 30,
            // 24 are appended and the other 6 go through store, which marks the string as
            // truncated.
            size_t take = std::min(run - pos_, kStringRoom > string_.size() ? kStringRoom - string_.size() : 0);
            string_.append(input_.data() + pos_, take);
            for (size_t k = pos_ + take; k < run; ++k) store(input_[k]);
            pos_ = run;
        }
        int c = Get();
        if (c < 0) {
            run_.tokenText = "end-of-file";
            run_.FatalAtId(msg::kUnexpectedEof);
        }
        if (c == '"') break;
        // A line break inside a string is not part of its text, but it must be counted or later
        // messages would name the wrong line.
        if (c == '\n') {
            ++run_.line;
            continue;
        }
        if (c == '\r') continue;
        if (c == '\t' || c == ' ') {
            store(static_cast<char>(c));
        } else if (c == '%') {
            // A character given by its decimal code between percent signs: %65% stands for "A". At
            // most 16 digits are kept, and a code above 127 ends the run.
            std::string digits;
            for (;;) {
                int d = Get();
                if (d < 0) {
                    run_.tokenText = "end-of-file";
                    run_.FatalAtId(msg::kUnexpectedEof);
                }
                if (d == '%') break;
                if (d == '\n') ++run_.line;
                if (IsDigit(d) && digits.size() < 16) digits.push_back(static_cast<char>(d));
            }
            long code = digits.empty() ? 0 : std::strtol(digits.c_str(), nullptr, 10);
            if (code < 0 || code > 127) run_.FatalAt(Msg(msg::kIllegalEscape), digits.c_str());
            store(static_cast<char>(code));
        } else if (c == '\\') {
            // A backslash is stored twice, so it takes two places of the room: a\b is held as
            // a\\b.
            store('\\');
            store('\\');
        } else if (!IsPrint(c)) {
            run_.FatalAt(Msg(msg::kIllegalStringChar), static_cast<unsigned>(c), string_.c_str());
        } else {
            store(static_cast<char>(c));
        }
    }
    // Reported after the closing quote has been found. A string that never ends therefore fails
    // with the end-of-file message, however long it is.
    if (truncated) run_.FatalAt(Msg(msg::kStringTruncated), string_.c_str());
    run_.tokenText = string_;
}

void Lexer::ScanIdentifier() {
    int c = Get();
    // The leading "&" is an EDIF mark for names that do not begin with a letter and is not part of
    // the name: &12ab gives the token 12ab.
    if (c == '&') c = Get();
    if (c < 0 || !IsPrint(c)) {
        run_.FatalAt(Msg(msg::kIllegalIdentifierStart), static_cast<unsigned>(c < 0 ? 0 : c));
    }
    // Get has moved past the first character, so the token starts one position back. An "&" before
    // it stays outside.
    const size_t start = pos_ - 1;
    // An unusual first character is warned about but accepted, as long as it is printable.
    if (!IsEdifChar(c)) run_.LogWarning(Msg(msg::kNotEdifChar), c);
    const size_t n = input_.size();
    size_t p = pos_;
    for (;;) {
        // A character past the room ends the run with an error; one that is
        // not EDIF's is warned about first.
        while (p < n && IsEdifChar(static_cast<unsigned char>(input_[p]))) {
            // Tested inside the loop so that a damaged file without separators fails soon after
            // the limit and is not read to its end first.
            if (p - start > kTokenRoom) TooLong(input_.substr(start, p - start));
            ++p;
        }
        if (p >= n) break;
        int d = static_cast<unsigned char>(input_[p]);
        // White space, parentheses and unprintable characters end the name and are left for the
        // next token. Other characters, a quote among them, stay part of it with a warning.
        if (IsSpace(d) || d == '(' || d == ')' || !IsPrint(d)) break;
        run_.LogWarning(Msg(msg::kNotEdifChar), d);
        if (p - start > kTokenRoom) TooLong(input_.substr(start, p - start));
        ++p;
    }
    pos_ = p;
    // A view into the input: the name is not copied, so it is valid only as long as the input
    // text.
    token_ = input_.substr(start, p - start);
}

void Lexer::ReleaseBehind() {
    // A page looked at again after it was given back is read again from
    // the file: the margin only spares that.
    constexpr size_t kStep = 256u << 10;    // give back every 256 KB read
    constexpr size_t kMargin = 256u << 10;  // what the reader may still look at
    // Pages are given back only if this lexer reads the run's own input, since Release expects a
    // pointer into that text. The test against the margin keeps the subtraction from going below
    // the start.
    if (run_.input && run_.input->Text().data() == input_.data() && pos_ > kMargin)
        run_.input->Release(input_.data() + pos_ - kMargin);
    // Moved on even if nothing was released, so that Scan does not come back here for each token.
    releaseAt_ = pos_ + kStep;
}

// Reads one token and returns its kind. The text is then in token_, for strings in string_, and
// the value of a number is in int_. Run_.tokenText is set along with it for use in messages.
int Lexer::Scan() {
    if (pos_ >= releaseAt_) ReleaseBehind();
    SkipSpace();
    int c = Get();
    if (c < 0) {
        token_ = "end-of-file";
        run_.tokenText = token_;
        return kTokEof;
    }
    if (c == '(') {
        // White space between the parenthesis and the keyword is allowed. The keyword consists of
        // letters only, so "()" yields an empty word, which is not a keyword and ends the run.
        SkipSpace();
        size_t start = pos_, p = pos_;
        while (p < input_.size() && IsAlpha(static_cast<unsigned char>(input_[p]))) ++p;
        pos_ = p;
        token_ = input_.substr(start, p - start);
        run_.tokenText = token_;
        CheckLength();
        if (!IsKeyword(token_)) run_.FatalAt(Msg(msg::kIllegalKeyword), token_);
        return kTokOpen;
    }
    if (c == ')') {
        run_.tokenText = ")";
        return kTokClose;
    }
    if (c == '"') {
        ScanString();
        return kTokString;
    }
    // A token that starts with a digit or sign is taken as a number up to the next separator, even
    // if letters follow: 12abc is one token with the value 12.
    if (IsDigit(c) || c == '+' || c == '-') {
        size_t start = pos_ - 1, p = pos_;
        for (; p < input_.size(); ++p) {
            char d = input_[p];
            if (d == ' ' || d == '\n' || d == '\f' || d == '\t' || d == '(' || d == ')') break;
        }
        pos_ = p;
        token_ = input_.substr(start, p - start);
        run_.tokenText = token_;
        CheckLength();
        int_ = ParseInt(token_);
        return kTokInt;
    }
    // The character is put back because ScanIdentifier reads its first character itself in order
    // to treat "&".
    Back();
    ScanIdentifier();
    run_.tokenText = token_;
    CheckLength();
    return kTokIdent;
}

int Lexer::Next() {
    if (pushed_) {
        pushed_ = false;
        // The message text may have changed since the token was read, so it is restored by kind.
        // The fields token_, string_ and int_ still hold the token's values, as no scan has taken
        // place in between.
        run_.tokenText = last_ == kTokClose ? std::string_view(")") : (last_ == kTokString ? string_ : token_);
        return last_;
    }
    last_ = Scan();
    return last_;
}

// Holds back one token, the last one that Next returned. A second call before the next read has no
// further effect.
void Lexer::Unget() { pushed_ = true; }

// Skips the rest of the form whose opening has been read, its closing parenthesis included. The
// skipped text is not split into tokens, so unknown keywords or long names in it raise no message.
void Lexer::SkipForm() {
    if (pushed_) {
        pushed_ = false;
        // The token pushed back was the closing parenthesis of this form, so the form has already
        // been read to its end.
        if (last_ == kTokClose) return;
        if (last_ == kTokOpen) SkipForm();  // the pushed-back form is skipped whole
    }
    // Counts the forms opened inside this one. After "(a", the rest " (b c) d) e" takes the depth
    // to 1, back to 0 and then to -1, where the loop stops and reading goes on at " e".
    int depth = 0;
    bool quoted = false;
    const char* p = input_.data() + pos_;
    const char* end = input_.data() + input_.size();
    uint32_t lines = 0;
    for (;; ++p) {
        if (p == end) {
            pos_ = input_.size();
            run_.line += lines;
            run_.tokenText = "end-of-file";
            run_.FatalAtId(msg::kUnexpectedEof);
        }
        char c = *p;
        if (c == '\n') {
            ++lines;
        } else if (c == '"') {
            // Parentheses inside a string must not count, or the skip would end in the wrong
            // place.
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth < 0) {
                break;
            }
        }
    }
    // One past the closing parenthesis, so that the next token comes from the enclosing form.
    pos_ = static_cast<size_t>(p + 1 - input_.data());
    run_.line += lines;
}

// Accepts a plain integer or the scaled form (e mantissa exponent): (e 15 -1) gives 1.5. Anything
// else ends the run with an error.
double Lexer::ReadNumber() {
    int t = Next();
    if (t == kTokInt) return int_;
    if (t == kTokOpen && plat::EqualNoCase(token_, "e")) {
        if (Next() != kTokInt) run_.FatalAt("E");
        // Copied before the next token is read, because the exponent overwrites int_.
        double m = int_;
        if (Next() != kTokInt) run_.FatalAt("E");
        double x = int_;
        double v = m * std::pow(10.0, x);
        // The condition is written as a negation so that a NaN fails it too: a mantissa of 0 with
        // an exponent of 400 multiplies zero by infinity.
        if (!(v <= 1e35 && v >= 1e-35)) run_.FatalAt(Msg(msg::kExponentRange), v);
        // Takes the closing parenthesis of the e form, so the caller goes on directly behind the
        // number, as it does after a plain integer.
        SkipForm();
        return v;
    }
    run_.FatalAtId(msg::kScaledInteger);
}

}  // namespace nx
