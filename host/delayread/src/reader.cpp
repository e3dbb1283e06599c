// SDF 3.0: the file is first read into a tree of parenthesised lists (so
// that a construct the reader does not know can be skipped whole, with one
// message), then each CELL's DELAY and TIMINGCHECK entries become VITAL
// generics, named as the VITAL standard maps them: IOPATH a b -> tpd_a_b,
// PORT p and INTERCONNECT x p -> tipd_p, DEVICE p -> tdevice_p, SETUP and
// the other checks -> tsetup_test_ref[_testedge_refedge], WIDTH -> tpw_p_edge,
// PERIOD -> tperiod_p[_edge], with a condition's name appended.
#include "reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/timeunits.h"

namespace delayread {

namespace {

struct Node {
    bool list = false;
    bool quoted = false;
    std::string_view text;  // atoms and strings
    uint32_t line = 0;
    uint16_t column = 0;
    int32_t first = -1, next = -1;
    size_t begin = 0, end = 0;  // source span
};

uint16_t Col(size_t c) { return uint16_t(std::min<size_t>(c, 0xFFFF)); }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

class Parser {
public:
    Parser(std::string_view text, const std::function<bool(int)>& progress) : text_(text), progress_(progress) {}

    Result Run() {
        BuildTree();
        if (result_.stopped) return std::move(result_);
        Interpret();
        return std::move(result_);
    }

private:
    std::string_view text_;
    const std::function<bool(int)>& progress_;
    Result result_;
    std::vector<Node> nodes_;
    int scaleExp_ = 3;  // TIMESCALE as a power of ten of ps, default 1 ns
    int lastPercent_ = -1;

    void Error(uint32_t line, size_t column, std::string text) {
        result_.messages.push_back({line, Col(column), 0, std::move(text)});
        result_.error = true;
    }
    void Warning(uint32_t line, size_t column, std::string text) {
        result_.messages.push_back({line, Col(column), 1, std::move(text)});
    }
    void Error(const Node& n, std::string text) { Error(n.line, n.column, std::move(text)); }
    void Warning(const Node& n, std::string text) { Warning(n.line, n.column, std::move(text)); }

    bool Progress(size_t done, size_t total) {
        if (!progress_ || total == 0) return true;
        const int percent = int(done * 100 / total);
        if (percent == lastPercent_) return true;
        lastPercent_ = percent;
        if (progress_(percent)) return true;
        result_.stopped = true;
        return false;
    }

    // ---- the tree of lists ---------------------------------------------

    void BuildTree() {
        // About one node for every four bytes of a typical SDF file.
        nodes_.reserve(text_.size() / 4 + 16);
        nodes_.push_back({});  // the root: a list of the file's top lists
        nodes_[0].list = true;
        struct Open {
            int32_t node;
            int32_t last;
        };
        std::vector<Open> stack{{0, -1}};
        auto add = [&](Node n) {
            const int32_t id = int32_t(nodes_.size());
            nodes_.push_back(n);
            Open& top = stack.back();
            if (top.last < 0)
                nodes_[size_t(top.node)].first = id;
            else
                nodes_[size_t(top.last)].next = id;
            top.last = id;
            return id;
        };
        uint32_t line = 1;
        size_t lineStart = 0;
        size_t i = 0;
        const size_t n = text_.size();
        size_t nextCheck = 1 << 16;
        while (i < n) {
            if (i >= nextCheck) {
                nextCheck = i + (1 << 16);
                if (!Progress(i / 2, n)) return;
            }
            const char c = text_[i];
            if (c == '\n') {
                ++line;
                lineStart = ++i;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
                continue;
            }
            const size_t column = i - lineStart + 1;
            if (c == '/' && i + 1 < n && text_[i + 1] == '/') {
                while (i < n && text_[i] != '\n') ++i;
                continue;
            }
            if (c == '/' && i + 1 < n && text_[i + 1] == '*') {
                const uint32_t startLine = line;
                i += 2;
                while (i < n && !(text_[i] == '*' && i + 1 < n && text_[i + 1] == '/')) {
                    if (text_[i] == '\n') {
                        ++line;
                        lineStart = i + 1;
                    }
                    ++i;
                }
                if (i >= n) {
                    Error(startLine, column, "comment not closed before the end of the file");
                    break;
                }
                i += 2;
                continue;
            }
            if (c == '(') {
                Node node;
                node.list = true;
                node.line = line;
                node.column = Col(column);
                node.begin = i;
                const int32_t id = add(node);
                stack.push_back({id, -1});
                ++i;
                continue;
            }
            if (c == ')') {
                if (stack.size() == 1) {
                    Error(line, column, "')' without a matching '('");
                } else {
                    nodes_[size_t(stack.back().node)].end = i + 1;
                    stack.pop_back();
                }
                ++i;
                continue;
            }
            if (c == '"') {
                Node node;
                node.quoted = true;
                node.line = line;
                node.column = Col(column);
                node.begin = i;
                size_t j = i + 1;
                while (j < n && text_[j] != '"' && text_[j] != '\n') j += text_[j] == '\\' && j + 1 < n ? 2 : 1;
                if (j >= n || text_[j] != '"') {
                    // Read as ending before the first ')' of its line, so
                    // that the lists around it stay as they were meant.
                    Error(line, column, "string not closed on its line");
                    size_t end = std::min(j, n);
                    const size_t paren = text_.substr(i, end - i).find(')');
                    if (paren != std::string_view::npos) end = i + paren;
                    node.text = text_.substr(i + 1, end - i - 1);
                    node.end = end;
                    add(node);
                    i = end;
                    continue;
                }
                node.text = text_.substr(i + 1, j - i - 1);
                node.end = j + 1;
                add(node);
                i = j + 1;
                continue;
            }
            Node node;
            node.line = line;
            node.column = Col(column);
            node.begin = i;
            size_t j = i;
            while (j < n) {
                const char d = text_[j];
                if (d == '\\' && j + 1 < n && text_[j + 1] != '\n') {
                    j += 2;
                    continue;
                }
                if (d == '(' || d == ')' || d == '"' || std::isspace(static_cast<unsigned char>(d))) break;
                ++j;
            }
            node.text = text_.substr(i, j - i);
            node.end = j;
            add(node);
            i = j;
        }
        for (size_t k = stack.size(); k-- > 1;) {
            const Node& open = nodes_[size_t(stack[k].node)];
            Error(open.line, open.column, "'(' not closed before the end of the file");
            nodes_[size_t(stack[k].node)].end = n;
        }
    }

    // ---- helpers over the tree -------------------------------------------

    std::vector<int32_t> Children(int32_t id) const {
        std::vector<int32_t> v;
        for (int32_t c = nodes_[size_t(id)].first; c >= 0; c = nodes_[size_t(c)].next) v.push_back(c);
        return v;
    }
    const Node& N(int32_t id) const { return nodes_[size_t(id)]; }
    // The keyword of a list: its first element when that is a plain word.
    std::string_view Keyword(int32_t id) const {
        const Node& n = N(id);
        if (!n.list || n.first < 0) return {};
        const Node& k = N(n.first);
        return k.list || k.quoted ? std::string_view() : k.text;
    }
    bool Is(int32_t id, std::string_view word) const { return SameWord(Keyword(id), word); }
    std::string_view Source(const Node& n) const { return text_.substr(n.begin, n.end - n.begin); }

    // A name as VHDL sees it: escapes dropped.
    static std::string Unescape(std::string_view s) {
        std::string r;
        r.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            r += s[i];
        }
        return r;
    }

    // ---- values ----------------------------------------------------------

    bool Number(std::string_view s, double& v) const {
        if (s.empty() || s.size() > 64) return false;
        std::string t(s);
        char* end = nullptr;
        v = std::strtod(t.c_str(), &end);
        if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
        // strtod also takes hexadecimal, infinities and NaN: SDF does not.
        for (char c : t)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
                  c == 'E'))
                return false;
        return true;
    }

    // A value in the file's unit as picoseconds, exact: the decimal text
    // times the unit's power of ten, rounded half away from zero.  False
    // (with a message) when it is not a number or does not fit.
    bool Picoseconds(const Node& at, std::string_view s, int32_t& out) {
        double check;
        if (!Number(s, check)) {
            Error(at, "'" + std::string(s) + "' is not a number");
            return false;
        }
        size_t i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        uint64_t digits = 0;
        int exponent = 0, kept = 0;
        bool dot = false, any = false;
        for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
            if (s[i] == '.') {
                dot = true;
                continue;
            }
            any = true;
            if (kept < 18) {
                if (digits || s[i] != '0') ++kept;
                digits = digits * 10 + uint64_t(s[i] - '0');
                if (dot) --exponent;
            } else if (!dot) {
                ++exponent;
            }
        }
        if (!any) {
            Error(at, "'" + std::string(s) + "' is not a number");
            return false;
        }
        if (i < s.size()) {
            const std::string e(s.substr(i + 1));
            if (e.empty() || e.size() > 6) {
                Error(at, "'" + std::string(s) + "' is not a number");
                return false;
            }
            exponent += std::atoi(e.c_str());
        }
        int total = exponent + scaleExp_;
        if (digits == 0) total = 0;
        unsigned __int128 v = digits;
        bool range = true;
        if (total >= 0) {
            for (int k = 0; k < total && range; ++k) {
                v *= 10;
                range = v <= (unsigned __int128)INT32_MAX;
            }
        } else if (-total > 20) {
            v = 0;  // at most 18 digits: below half a picosecond
        } else {
            // The whole divisor: a shorter one would round 0.06 ps up to 1.
            unsigned __int128 d = 1;
            for (int k = 0; k < -total; ++k) d *= 10;
            const unsigned __int128 q = v / d, r = v % d;
            v = q + (r * 2 >= d ? 1 : 0);
        }
        if (!range || v > (unsigned __int128)INT32_MAX) {
            Error(at, "the value " + std::string(s) + " is out of range (more than 2 ms)");
            return false;
        }
        out = negative ? -int32_t(v) : int32_t(v);
        return true;
    }

    // The contents of one value list "( )", "(v)", "(a:b:c)", "(a::c)" as a
    // triple (a single value fills all three).  False on a bad value.
    bool Triple(int32_t id, SDF_Triple& t) {
        t = {{SDF_NONE, SDF_NONE, SDF_NONE}};
        const Node& list = N(id);
        std::string joined;
        for (int32_t c : Children(id)) {
            if (N(c).list || N(c).quoted) {
                Error(N(c), "a value is expected here");
                return false;
            }
            joined += N(c).text;
        }
        if (joined.empty()) return true;
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t colon = joined.find(':', start);
            parts.push_back(joined.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (parts.size() == 1) {
            int32_t v;
            if (!Picoseconds(list, parts[0], v)) return false;
            t = {{v, v, v}};
            return true;
        }
        if (parts.size() != 3) {
            Error(list, "'" + joined + "' is neither a value nor a triple min:typ:max");
            return false;
        }
        for (int k = 0; k < 3; ++k)
            if (!parts[size_t(k)].empty() && !Picoseconds(list, parts[size_t(k)], t.v[k])) return false;
        return true;
    }

    // ---- ports -----------------------------------------------------------

    struct Port {
        std::string path;  // hierarchy before the port ("" for the cell's own)
        std::string name;
        int32_t index = SDF_NONE;
        uint8_t edge = SDF_EDGE_NONE;
        std::string cond, vcond;
        bool ok = false;
    };

    static uint8_t EdgeOf(std::string_view w) {
        static const std::pair<const char*, uint8_t> edges[] = {
            {"01", SDF_EDGE_01},      {"0z", SDF_EDGE_0Z},      {"10", SDF_EDGE_10}, {"1z", SDF_EDGE_1Z},
            {"negedge", SDF_EDGE_NEG}, {"posedge", SDF_EDGE_POS}, {"z0", SDF_EDGE_Z0}, {"z1", SDF_EDGE_Z1}};
        for (const auto& [name, e] : edges)
            if (SameWord(w, name)) return e;
        return SDF_EDGE_NONE;
    }
    static const char* EdgeName(uint8_t e) {
        static const char* names[] = {"01", "0z", "10", "1z", "negedge", "posedge", "z0", "z1", "noedge"};
        return e <= SDF_EDGE_NONE ? names[e] : "noedge";
    }

    // "a/b/PORT[3]" with the file's divider.
    bool PortName(const Node& at, std::string_view text, Port& p) {
        std::string s = Unescape(text);
        // Only an unescaped divider separates levels; escapes are gone here,
        // which is what the kernel's names hold too.
        const size_t cut = s.rfind(result_.divider);
        if (cut != std::string::npos) {
            p.path = s.substr(0, cut);
            s = s.substr(cut + 1);
        }
        const size_t open = s.find('[');
        if (open != std::string::npos) {
            const size_t close = s.find(']', open);
            if (close == std::string::npos || close + 1 != s.size()) {
                Error(at, "bad bus index in '" + std::string(text) + "'");
                return false;
            }
            const std::string idx = s.substr(open + 1, close - open - 1);
            if (idx.find(':') != std::string::npos) {
                Warning(at, "a range of bus elements ('" + std::string(text) +
                                "') has no VITAL generic of its own: give each element");
                return false;
            }
            double v;
            if (!Number(idx, v) || v != std::floor(v) || v < 0 || v > 1e9) {
                Error(at, "bad bus index in '" + std::string(text) + "'");
                return false;
            }
            p.index = int32_t(v);
            s = s.substr(0, open);
        }
        if (s.empty()) {
            Error(at, "a port name is expected");
            return false;
        }
        p.name = s;
        p.ok = true;
        return true;
    }

    // A condition's name as VITAL generic names carry it: the COND's own
    // name when it gives one, else the expression's words joined by '_'.
    std::string ConditionName(std::string_view expr) const {
        std::string out, word;
        auto flush = [&] {
            if (word.empty()) return;
            if (!out.empty()) out += '_';
            out += word;
            word.clear();
        };
        for (size_t i = 0; i < expr.size(); ++i) {
            const char c = expr[i];
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                word += c;
                continue;
            }
            flush();
            const std::string_view two = expr.substr(i, 2);
            const char* op = nullptr;
            if (two == "==" || two == "=~") op = "eq", ++i;
            else if (two == "!=") op = "ne", ++i;
            else if (two == "&&") op = "and", ++i;
            else if (two == "||") op = "or", ++i;
            else if (c == '&') op = "and";
            else if (c == '|') op = "or";
            else if (c == '^') op = "xor";
            else if (c == '!' || c == '~') op = "not";
            else if (c == '\'') {
                // 1'b0: keep the value only.
                while (i + 1 < expr.size() && std::isalpha(static_cast<unsigned char>(expr[i + 1]))) ++i;
                word.clear();
                if (!out.empty()) {
                    const size_t u = out.rfind('_');
                    out.erase(u == std::string::npos ? 0 : u);
                }
                continue;
            }
            if (op) word = op, flush();
        }
        flush();
        return out;
    }

    // A port of a timing check: "p", "(posedge p)", "(COND [name] expr p)".
    Port TimingPort(int32_t id) {
        Port p;
        const Node& n = N(id);
        if (!n.list) {
            if (n.quoted) {
                Error(n, "a port is expected, not a string");
                return p;
            }
            PortName(n, n.text, p);
            return p;
        }
        std::vector<int32_t> c = Children(id);
        if (Is(id, "COND")) {
            if (c.size() < 3) {
                Error(n, "COND needs a condition and a port");
                return p;
            }
            size_t first = 1;
            std::string name;
            if (N(c[1]).quoted) {
                name = std::string(N(c[1]).text);
                ++first;
            }
            if (first + 1 >= c.size()) {
                Error(n, "COND needs a condition and a port");
                return p;
            }
            const Node& a = N(c[first]);
            const Node& b = N(c[c.size() - 2]);
            std::string expr(text_.substr(a.begin, b.end - a.begin));
            p = TimingPort(c.back());
            p.cond = expr;
            p.vcond = name.empty() ? ConditionName(expr) : name;
            return p;
        }
        if (c.size() == 2 && !N(c[0]).list && !N(c[1]).list) {
            const uint8_t e = EdgeOf(N(c[0]).text);
            if (e == SDF_EDGE_NONE) {
                Error(N(c[0]), "'" + std::string(N(c[0]).text) + "' is not an edge");
                return p;
            }
            if (PortName(N(c[1]), N(c[1]).text, p)) p.edge = e;
            return p;
        }
        Error(n, "a port or (edge port) is expected");
        return p;
    }

    // ---- making generics -------------------------------------------------

    struct Cell {
        std::string type;
        std::string instance;  // the cell's instance path ("" top)
        bool wildcard = false;
    };

    std::string Join(const std::string& a, const std::string& b) const {
        if (a.empty()) return b;
        if (b.empty()) return a;
        return a + result_.divider + b;
    }

    Generic& NewGeneric(const Cell& cell, const Node& at, uint16_t kind, bool absolute) {
        Generic& g = result_.generics.emplace_back();
        g.cellType = cell.type;
        g.record.kind = kind;
        g.record.edge1 = g.record.edge2 = SDF_EDGE_NONE;
        g.record.index1 = g.record.index2 = SDF_NONE;
        g.descriptor.absolute = absolute ? 1 : 0;
        g.descriptor.vitalMappable = 1;
        g.descriptor.line = at.line;
        g.descriptor.column = at.column;
        return g;
    }

    void SetPort(Generic& g, int which, const Port& p) {
        (which == 1 ? g.port1 : g.port2) = p.name;
        (which == 1 ? g.record.edge1 : g.record.edge2) = p.edge;
        (which == 1 ? g.record.index1 : g.record.index2) = p.index;
        (which == 1 ? g.cond1 : g.cond2) = p.cond;
        (which == 1 ? g.vcond1 : g.vcond2) = p.vcond;
        g.portList.push_back(p.name);
        if (p.index != SDF_NONE) g.descriptor.bus = 1;
    }

    // Delay values "(v) (v) ..." from child k on: 1, 2, 3, 6 or 12 of them.
    bool DelayValues(const std::vector<int32_t>& c, size_t k, const Node& at, std::string_view what, Generic& g) {
        for (; k < c.size(); ++k) {
            if (!N(c[k]).list) {
                Error(N(c[k]), "a delay value in parentheses is expected, not '" + std::string(N(c[k]).text) + "'");
                return false;
            }
            SDF_Triple t;
            if (!Triple(c[k], t)) return false;
            g.triples.push_back(t);
        }
        const size_t n = g.triples.size();
        if (n != 1 && n != 2 && n != 3 && n != 6 && n != 12) {
            Error(at, std::string(what) + " takes 1, 2, 3, 6 or 12 delay values, not " + std::to_string(n));
            return false;
        }
        return true;
    }

    void Drop() { result_.generics.pop_back(); }

    static std::string Suffix(const std::string& s) { return s.empty() ? std::string() : "_" + s; }

    void DelayEntry(const Cell& cell, int32_t id, bool absolute, const std::string& condName,
                    const std::string& condText) {
        const Node& n = N(id);
        const std::vector<int32_t> c = Children(id);
        const std::string_view kw = Keyword(id);
        if (SameWord(kw, "COND")) {
            // (COND [name] expr (IOPATH ...))
            if (c.size() < 3 || !Is(c.back(), "IOPATH")) {
                Error(n, "COND needs a condition and an IOPATH");
                return;
            }
            size_t first = 1;
            std::string name;
            if (N(c[1]).quoted) {
                name = std::string(N(c[1]).text);
                ++first;
            }
            if (first >= c.size() - 1) {
                Error(n, "COND needs a condition before its IOPATH");
                return;
            }
            const Node& a = N(c[first]);
            const Node& b = N(c[c.size() - 2]);
            const std::string expr(text_.substr(a.begin, b.end - a.begin));
            DelayEntry(cell, c.back(), absolute, name.empty() ? ConditionName(expr) : name, expr);
            return;
        }
        if (SameWord(kw, "CONDELSE")) {
            if (c.size() != 2 || !Is(c[1], "IOPATH")) {
                Error(n, "CONDELSE needs one IOPATH");
                return;
            }
            DelayEntry(cell, c[1], absolute, "", "");
            return;
        }
        if (SameWord(kw, "IOPATH")) {
            if (c.size() < 4) {
                Error(n, "IOPATH needs an input, an output and delay values");
                return;
            }
            Port in = TimingPort(c[1]);
            Port out;
            if (N(c[2]).list || N(c[2]).quoted)
                Error(N(c[2]), "IOPATH's output must be a port");
            else
                PortName(N(c[2]), N(c[2]).text, out);
            if (!in.ok || !out.ok) return;
            if (!in.path.empty() || !out.path.empty()) {
                Error(n, "IOPATH's ports must be ports of the cell itself");
                return;
            }
            size_t k = 3;
            while (k < c.size() && Is(c[k], "RETAIN")) {
                Warning(N(c[k]), "RETAIN has no VITAL generic: ignored");
                ++k;
            }
            Generic& g = NewGeneric(cell, n, SDF_IOPATH, absolute);
            SetPort(g, 1, in);
            SetPort(g, 2, out);
            if (!condText.empty()) {
                g.cond1 = condText;
                g.vcond1 = condName;
            }
            g.instance1 = cell.instance;
            g.vname = "tpd_" + in.name + "_" + out.name +
                      (in.edge != SDF_EDGE_NONE ? std::string("_") + EdgeName(in.edge) : std::string()) +
                      Suffix(condName);
            if (!DelayValues(c, k, n, "IOPATH", g)) Drop();
            return;
        }
        if (SameWord(kw, "PORT")) {
            Port p;
            if (c.size() < 3 || N(c[1]).list || N(c[1]).quoted) {
                Error(n, "PORT needs a port and delay values");
                return;
            }
            if (!PortName(N(c[1]), N(c[1]).text, p)) return;
            Generic& g = NewGeneric(cell, n, SDF_PORT, absolute);
            SetPort(g, 1, p);
            g.instance1 = Join(cell.instance, p.path);
            g.vname = "tipd_" + p.name;
            if (!DelayValues(c, 2, n, "PORT", g)) Drop();
            return;
        }
        if (SameWord(kw, "INTERCONNECT")) {
            Port a, b;
            if (c.size() < 4 || N(c[1]).list || N(c[2]).list || N(c[1]).quoted || N(c[2]).quoted) {
                Error(n, "INTERCONNECT needs two ports and delay values");
                return;
            }
            if (!PortName(N(c[1]), N(c[1]).text, a) || !PortName(N(c[2]), N(c[2]).text, b)) return;
            Generic& g = NewGeneric(cell, n, SDF_INTERCONNECT, absolute);
            SetPort(g, 1, a);
            SetPort(g, 2, b);
            g.instance1 = Join(cell.instance, a.path);
            g.instance2 = Join(cell.instance, b.path);
            g.vname = "tipd_" + b.name;
            if (!DelayValues(c, 3, n, "INTERCONNECT", g)) Drop();
            return;
        }
        if (SameWord(kw, "DEVICE")) {
            size_t k = 1;
            Port p;
            if (k < c.size() && !N(c[k]).list && !N(c[k]).quoted) {
                if (!PortName(N(c[k]), N(c[k]).text, p)) return;
                ++k;
            }
            if (k >= c.size()) {
                Error(n, "DEVICE needs delay values");
                return;
            }
            Generic& g = NewGeneric(cell, n, SDF_DEVICE, absolute);
            if (p.ok) SetPort(g, 1, p);
            g.instance1 = Join(cell.instance, p.path);
            g.vname = p.ok ? "tdevice_" + p.name : "tdevice";
            if (!DelayValues(c, k, n, "DEVICE", g)) Drop();
            return;
        }
        if (SameWord(kw, "NETDELAY") || SameWord(kw, "PATHPULSE") || SameWord(kw, "PATHPULSEPERCENT")) {
            Warning(n, std::string(kw) + " has no VITAL generic: ignored");
            return;
        }
        Error(n, kw.empty() ? std::string("a delay definition is expected")
                            : "unknown delay definition '" + std::string(kw) + "'");
    }

    void Delay(const Cell& cell, int32_t id) {
        for (int32_t t : Children(id)) {
            if (t == N(id).first) continue;
            const std::string_view kw = Keyword(t);
            const bool absolute = SameWord(kw, "ABSOLUTE");
            if (absolute || SameWord(kw, "INCREMENT")) {
                for (int32_t d : Children(t))
                    if (d != N(t).first) {
                        if (!N(d).list) {
                            Error(N(d), "'" + std::string(N(d).text) + "' is not a delay definition");
                            continue;
                        }
                        DelayEntry(cell, d, absolute, "", "");
                    }
            } else if (SameWord(kw, "PATHPULSE") || SameWord(kw, "PATHPULSEPERCENT")) {
                Warning(N(t), std::string(kw) + " has no VITAL generic: ignored");
            } else {
                Error(N(t), kw.empty() ? std::string("ABSOLUTE or INCREMENT is expected")
                                       : "unknown delay type '" + std::string(kw) + "'");
            }
        }
    }

    // One timing check value "(v)" or "(a:b:c)" (or "()").
    bool CheckValue(int32_t id, Generic& g) {
        if (!N(id).list) {
            Error(N(id), "a value in parentheses is expected");
            return false;
        }
        SDF_Triple t;
        if (!Triple(id, t)) return false;
        g.triples.push_back(t);
        return true;
    }

    std::string TwoPortName(const char* prefix, const Port& test, const Port& ref) {
        std::string s = std::string(prefix) + test.name + "_" + ref.name;
        if (test.edge != SDF_EDGE_NONE || ref.edge != SDF_EDGE_NONE)
            s += std::string("_") + EdgeName(test.edge) + "_" + EdgeName(ref.edge);
        s += Suffix(test.vcond.empty() ? ref.vcond : test.vcond);
        return s;
    }

    void TwoPortCheck(const Cell& cell, const Node& at, uint16_t kind, const char* prefix, const Port& test,
                      const Port& ref, int32_t value) {
        Generic& g = NewGeneric(cell, at, kind, true);
        SetPort(g, 1, test);
        SetPort(g, 2, ref);
        g.instance1 = cell.instance;
        g.vname = TwoPortName(prefix, test, ref);
        if (!CheckValue(value, g)) Drop();
    }

    void TimingCheck(const Cell& cell, int32_t id) {
        for (int32_t t : Children(id)) {
            if (t == N(id).first) continue;
            const Node& n = N(t);
            if (!n.list) {
                Error(n, "'" + std::string(n.text) + "' is not a timing check");
                continue;
            }
            const std::string_view kw = Keyword(t);
            const std::vector<int32_t> c = Children(t);
            struct Two {
                const char* word;
                uint16_t kind;
                const char* prefix;
            };
            static const Two twos[] = {{"SETUP", SDF_SETUP, "tsetup_"},
                                       {"HOLD", SDF_HOLD, "thold_"},
                                       {"RECOVERY", SDF_RECOVERY, "trecovery_"},
                                       {"REMOVAL", SDF_REMOVAL, "tremoval_"},
                                       {"SKEW", SDF_SKEW, "tskew_"}};
            bool done = false;
            for (const Two& two : twos)
                if (SameWord(kw, two.word)) {
                    done = true;
                    if (c.size() != 4) {
                        Error(n, std::string(two.word) + " needs two ports and one value");
                        break;
                    }
                    Port a = TimingPort(c[1]), b = TimingPort(c[2]);
                    if (a.ok && b.ok) TwoPortCheck(cell, n, two.kind, two.prefix, a, b, c[3]);
                }
            if (done) continue;
            if (SameWord(kw, "SETUPHOLD") || SameWord(kw, "RECREM")) {
                const bool setup = SameWord(kw, "SETUPHOLD");
                if (c.size() < 5) {
                    Error(n, std::string(kw) + " needs two ports and two values");
                    continue;
                }
                for (size_t k = 5; k < c.size(); ++k)
                    if (!Is(c[k], "SCOND") && !Is(c[k], "CCOND"))
                        Error(N(c[k]), "only SCOND and CCOND may follow " + std::string(kw) + "'s values");
                    else
                        Warning(N(c[k]), std::string(Keyword(c[k])) + " has no VITAL generic name: ignored");
                Port a = TimingPort(c[1]), b = TimingPort(c[2]);
                if (!a.ok || !b.ok) continue;
                TwoPortCheck(cell, n, setup ? SDF_SETUP : SDF_RECOVERY, setup ? "tsetup_" : "trecovery_", a, b, c[3]);
                TwoPortCheck(cell, n, setup ? SDF_HOLD : SDF_REMOVAL, setup ? "thold_" : "tremoval_", a, b, c[4]);
                continue;
            }
            if (SameWord(kw, "WIDTH") || SameWord(kw, "PERIOD")) {
                const bool width = SameWord(kw, "WIDTH");
                if (c.size() != 3) {
                    Error(n, std::string(kw) + " needs one port and one value");
                    continue;
                }
                Port p = TimingPort(c[1]);
                if (!p.ok) continue;
                // The edge is named only where the file gives one: (WIDTH CLK v)
                // is tpw_CLK, as VITAL names it, not the two pulses' generics.
                Generic& g = NewGeneric(cell, n, width ? SDF_WIDTH : SDF_PERIOD, true);
                SetPort(g, 1, p);
                g.instance1 = cell.instance;
                g.vname = std::string(width ? "tpw_" : "tperiod_") + p.name +
                          (p.edge != SDF_EDGE_NONE ? std::string("_") + EdgeName(p.edge) : std::string()) +
                          Suffix(p.vcond);
                if (!CheckValue(c[2], g)) Drop();
                continue;
            }
            if (SameWord(kw, "NOCHANGE")) {
                Warning(n, "NOCHANGE has no VITAL generic: ignored");
                continue;
            }
            Error(n, kw.empty() ? std::string("a timing check is expected")
                                : "unknown timing check '" + std::string(kw) + "'");
        }
    }

    void CellEntry(int32_t id) {
        Cell cell;
        bool haveType = false, haveInstance = false;
        std::vector<int32_t> specs;
        for (int32_t c : Children(id)) {
            if (c == N(id).first) continue;
            const Node& n = N(c);
            if (Is(c, "CELLTYPE")) {
                const std::vector<int32_t> k = Children(c);
                if (k.size() != 2 || !N(k[1]).quoted) {
                    Error(n, "CELLTYPE needs the cell's name in quotes");
                    return;
                }
                cell.type = std::string(N(k[1]).text);
                haveType = true;
            } else if (Is(c, "INSTANCE")) {
                const std::vector<int32_t> k = Children(c);
                if (k.size() > 2 || (k.size() == 2 && (N(k[1]).list || N(k[1]).quoted))) {
                    Error(n, "INSTANCE takes one hierarchical path or *");
                    return;
                }
                if (k.size() == 2) {
                    cell.instance = Unescape(N(k[1]).text);
                    if (cell.instance == "*" || cell.instance.ends_with(std::string(1, result_.divider) + "*")) {
                        cell.wildcard = true;
                    }
                }
                haveInstance = true;
            } else {
                specs.push_back(c);
            }
        }
        if (!haveType || !haveInstance) {
            Error(N(id), "a CELL needs CELLTYPE and INSTANCE");
            return;
        }
        if (cell.wildcard) {
            Warning(N(id), "the instance '" + cell.instance + "' of cell type " + cell.type +
                               ": the generics are delivered for '*' and annotate every instance of " + cell.type);
        }
        for (int32_t s : specs) {
            if (Is(s, "DELAY"))
                Delay(cell, s);
            else if (Is(s, "TIMINGCHECK"))
                TimingCheck(cell, s);
            else if (Is(s, "TIMINGENV") || Is(s, "LABEL"))
                Warning(N(s), std::string(Keyword(s)) + " has no VITAL generic: ignored");
            else
                Error(N(s), Keyword(s).empty() ? std::string("DELAY or TIMINGCHECK is expected")
                                               : "unknown construct '" + std::string(Keyword(s)) + "' in a CELL");
        }
    }

    bool TimeScale(int32_t id) {
        std::string s;
        for (int32_t c : Children(id))
            if (c != N(id).first) s += std::string(N(c).text);
        size_t k = 0;
        while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == '.')) ++k;
        double v;
        if (k == 0 || !Number(s.substr(0, k), v)) return false;
        const std::string unit = Lower(s.substr(k));
        if (v != 1 && v != 10 && v != 100) return false;
        // SDF names the second "s" and has no unit above it.
        const std::string vhdlName = unit == "s" ? plat::TimeUnitName(plat::kSec) : unit == "sec" ? "" : unit;
        for (int u = plat::kFs; u <= plat::kSec; ++u)
            if (vhdlName == plat::TimeUnitName(u)) {
                int exponent = -3;  // of fs, in ps
                for (int64_t f = plat::kTimeUnits[u].fs; f >= 10; f /= 10) ++exponent;
                scaleExp_ = exponent + (v == 10 ? 1 : v == 100 ? 2 : 0);
                return true;
            }
        return false;
    }

    void Interpret() {
        std::vector<int32_t> top = Children(0);
        if (top.empty()) {
            Error(1, 1, "the file holds no DELAYFILE");
            return;
        }
        if (!Is(top[0], "DELAYFILE")) {
            Error(N(top[0]), "the file must begin with (DELAYFILE");
            return;
        }
        for (size_t k = 1; k < top.size(); ++k) Error(N(top[k]), "text after the end of the DELAYFILE");
        const std::vector<int32_t> entries = Children(top[0]);
        size_t done = 0;
        bool version = false;
        for (int32_t e : entries) {
            ++done;
            if (e == entries.front()) continue;
            const Node& n = N(e);
            if ((done & 1023) == 0 && !Progress(50 + done * 50 / entries.size(), 100)) return;
            if (!n.list) {
                Error(n, "'" + std::string(n.text) + "' is not an SDF construct");
                continue;
            }
            const std::string_view kw = Keyword(e);
            const std::vector<int32_t> c = Children(e);
            if (SameWord(kw, "CELL")) {
                CellEntry(e);
            } else if (SameWord(kw, "SDFVERSION")) {
                version = true;
                if (c.size() != 2 || !N(c[1]).quoted)
                    Error(n, "SDFVERSION needs the version in quotes");
                else if (!std::string_view(N(c[1]).text).starts_with("3") &&
                         !std::string_view(N(c[1]).text).starts_with("2"))
                    Warning(n, "SDF version " + std::string(N(c[1]).text) + " read as 3.0");
            } else if (SameWord(kw, "DIVIDER")) {
                if (c.size() != 2 || N(c[1]).list || (N(c[1]).text != "/" && N(c[1]).text != "."))
                    Error(n, "DIVIDER must be / or .");
                else
                    result_.divider = N(c[1]).text[0];
            } else if (SameWord(kw, "TIMESCALE")) {
                if (!TimeScale(e)) Error(n, "TIMESCALE must be 1, 10 or 100 with a unit s, ms, us, ns, ps or fs");
            } else if (SameWord(kw, "DESIGN") || SameWord(kw, "DATE") || SameWord(kw, "VENDOR") ||
                       SameWord(kw, "PROGRAM") || SameWord(kw, "VERSION") || SameWord(kw, "VOLTAGE") ||
                       SameWord(kw, "PROCESS") || SameWord(kw, "TEMPERATURE")) {
                // Header entries that change nothing here.
            } else {
                Error(n, kw.empty() ? std::string("an SDF construct is expected")
                                    : "unknown construct '" + std::string(kw) + "'");
            }
        }
        if (!version) Warning(N(top[0]), "no SDFVERSION: read as SDF 3.0");
        Progress(100, 100);
    }
};

}  // namespace

void Generic::Seal() {
    auto c = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    record.port1 = c(port1);
    record.port2 = c(port2);
    record.cond1 = c(cond1);
    record.cond2 = c(cond2);
    record.vcond1 = c(vcond1);
    record.vcond2 = c(vcond2);
    portPointers.clear();
    for (const std::string& p : portList) portPointers.push_back(p.c_str());
    portPointers.push_back(nullptr);
    record.ports = portPointers.data();
    descriptor.generic = &record;
    descriptor.cellType = cellType.c_str();
    descriptor.instance1 = instance1.c_str();
    descriptor.instance2 = record.kind == SDF_INTERCONNECT ? instance2.c_str() : nullptr;
    descriptor.triples = triples.data();
    descriptor.tripleCount = uint16_t(std::min<size_t>(triples.size(), 0xFFFF));
}

Result Parse(std::string_view text, const std::function<bool(int)>& progress) {
    Result r = Parser(text, progress).Run();
    for (Generic& g : r.generics) g.Seal();
    return r;
}

std::string BusName(const Generic& g, int left1, int right1, int left2, int right2, int genLeft, int genRight) {
    auto position = [](int32_t index, int left, int right) -> int64_t {
        if (index == SDF_NONE || left == SDF_NONE) return -1;
        const int64_t p = left <= right ? int64_t(index) - left : int64_t(left) - index;
        const int64_t length = (left <= right ? int64_t(right) - left : int64_t(left) - right) + 1;
        return p >= 0 && p < length ? p : -1;
    };
    auto length = [](int left, int right) -> int64_t {
        if (left == SDF_NONE) return 1;
        return (left <= right ? int64_t(right) - left : int64_t(left) - right) + 1;
    };
    const int64_t p1 = position(g.record.index1, left1, right1);
    const int64_t p2 = position(g.record.index2, left2, right2);
    int64_t element;
    if (g.record.index1 != SDF_NONE && g.record.index2 != SDF_NONE) {
        if (p1 < 0 || p2 < 0) return g.vname;
        element = p1 * length(left2, right2) + p2;
    } else if (g.record.index1 != SDF_NONE) {
        if (p1 < 0) return g.vname;
        element = p1;
    } else if (g.record.index2 != SDF_NONE) {
        if (p2 < 0) return g.vname;
        element = p2;
    } else {
        return g.vname;
    }
    const int64_t index = genLeft <= genRight ? int64_t(genLeft) + element : int64_t(genLeft) - element;
    return g.vname + "(" + std::to_string(index) + ")";
}

}  // namespace delayread
