// EDIF lexer and the table of EDIF 2 0 0 keywords.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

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

constexpr size_t kTokenRoom = 1023;   // characters of the token token_ buffer
constexpr size_t kStringRoom = 1024;  // characters of the string buffer
constexpr size_t kWarnLength = 256;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsPrint(int c) { return c >= 0x20 && c < 0x7f; }
bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t KeywordCount() { return sizeof(kKeywords) / sizeof(kKeywords[0]); }

bool IsKeyword(std::string_view word) {
    const char* const* begin = kKeywords;
    const char* const* end = kKeywords + KeywordCount();
    auto it = std::lower_bound(begin, end, word,
                               [](const char* k, std::string_view w) { return plat::CompareNoCase(k, w) < 0; });
    return it != end && plat::EqualNoCase(*it, word);
}

void Lexer::SkipSpace() {
    for (;;) {
        int c = Get();
        if (c < 0) return;
        if (!IsSpace(c)) {
            Back();
            return;
        }
        if (c == '\n') ++run_.line;
    }
}

void Lexer::CheckLength() {
    if (token_.size() > kTokenRoom) {
        std::string shown = token_.substr(0, 64) + "...";
        run_.tokenText = shown;
        run_.FatalAt(Msg(msg::kTokenTooLong), shown.c_str());
    }
    if (token_.size() > kWarnLength) run_.LogWarning(Msg(msg::kTokenTooLong), token_.c_str());
}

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
    for (;;) {
        int c = Get();
        if (c < 0) {
            run_.tokenText = "end-of-file";
            run_.FatalAtId(msg::kUnexpectedEof);
        }
        if (c == '"') break;
        if (c == '\n') {
            ++run_.line;
            continue;
        }
        if (c == '\r') continue;
        if (c == '\t' || c == ' ') {
            store(static_cast<char>(c));
        } else if (c == '%') {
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
            store('\\');
            store('\\');
        } else if (!IsPrint(c)) {
            run_.FatalAt(Msg(msg::kIllegalStringChar), static_cast<unsigned>(c), string_.c_str());
        } else {
            store(static_cast<char>(c));
        }
    }
    if (truncated) run_.FatalAt(Msg(msg::kStringTruncated), string_.c_str());
    run_.tokenText = string_;
}

void Lexer::ScanIdentifier() {
    token_.clear();
    int c = Get();
    if (c == '&') c = Get();
    if (c < 0 || !IsPrint(c)) {
        run_.FatalAt(Msg(msg::kIllegalIdentifierStart), static_cast<unsigned>(c < 0 ? 0 : c));
    }
    if (!IsAlpha(c) && !IsDigit(c) && c != '_') run_.LogWarning(Msg(msg::kNotEdifChar), c);
    token_.push_back(static_cast<char>(c));
    for (;;) {
        c = Get();
        if (c < 0) break;
        if (IsSpace(c) || c == '(' || c == ')' || !IsPrint(c)) {
            Back();
            break;
        }
        if (!IsAlpha(c) && !IsDigit(c) && c != '_') run_.LogWarning(Msg(msg::kNotEdifChar), c);
        if (token_.size() > kTokenRoom) {
            run_.tokenText = token_.substr(0, 64) + "...";
            run_.FatalAt(Msg(msg::kTokenTooLong), run_.tokenText.c_str());
        }
        token_.push_back(static_cast<char>(c));
    }
}

int Lexer::Scan() {
    SkipSpace();
    int c = Get();
    if (c < 0) {
        token_ = "end-of-file";
        run_.tokenText = token_;
        return kTokEof;
    }
    if (c == '(') {
        SkipSpace();
        token_.clear();
        for (;;) {
            int k = Get();
            if (k < 0) break;
            if (!IsAlpha(k)) {
                Back();
                break;
            }
            if (token_.size() > kTokenRoom) {
                run_.tokenText = token_.substr(0, 64) + "...";
                run_.FatalAt(Msg(msg::kTokenTooLong), run_.tokenText.c_str());
            }
            token_.push_back(static_cast<char>(k));
        }
        run_.tokenText = token_;
        CheckLength();
        if (!IsKeyword(token_)) run_.FatalAt(Msg(msg::kIllegalKeyword), token_.c_str());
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
    if (IsDigit(c) || c == '+' || c == '-') {
        token_.assign(1, static_cast<char>(c));
        for (;;) {
            int d = Get();
            if (d < 0) break;  // end of file ends the token
            if (d == ' ' || d == '\n' || d == '\f' || d == '\t' || d == '(' || d == ')') {
                Back();
                break;
            }
            if (token_.size() > kTokenRoom) {
                run_.tokenText = token_.substr(0, 64) + "...";
                run_.FatalAt(Msg(msg::kTokenTooLong), run_.tokenText.c_str());
            }
            token_.push_back(static_cast<char>(d));
        }
        run_.tokenText = token_;
        CheckLength();
        // Decimal conversion as the C library does it, kept in 32 bits.
        long long v = std::strtoll(token_.c_str(), nullptr, 10);
        int_ = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
        return kTokInt;
    }
    Back();
    ScanIdentifier();
    run_.tokenText = token_;
    CheckLength();
    return kTokIdent;
}

int Lexer::Next() {
    if (pushed_) {
        pushed_ = false;
        run_.tokenText = last_ == kTokClose ? ")" : (last_ == kTokString ? string_ : token_);
        return last_;
    }
    last_ = Scan();
    return last_;
}

void Lexer::Unget() { pushed_ = true; }

void Lexer::SkipForm() {
    if (pushed_) {
        pushed_ = false;
        if (last_ == kTokClose) return;
        if (last_ == kTokOpen) SkipForm();  // the pushed-back form is skipped whole
    }
    int depth = 0;
    bool quoted = false;
    for (;;) {
        int c = Get();
        if (c < 0) {
            run_.tokenText = "end-of-file";
            run_.FatalAtId(msg::kUnexpectedEof);
        }
        if (c == '\n') ++run_.line;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth < 0) return;
            }
        }
    }
}

double Lexer::ReadNumber() {
    int t = Next();
    if (t == kTokInt) return int_;
    if (t == kTokOpen && plat::EqualNoCase(token_, "e")) {
        if (Next() != kTokInt) run_.FatalAt("E");
        double m = int_;
        if (Next() != kTokInt) run_.FatalAt("E");
        double x = int_;
        double v = m * std::pow(10.0, x);
        if (!(v <= 1e35 && v >= 1e-35)) run_.FatalAt(Msg(msg::kExponentRange), v);
        SkipForm();
        return v;
    }
    run_.FatalAtId(msg::kScaledInteger);
}

}  // namespace nx
