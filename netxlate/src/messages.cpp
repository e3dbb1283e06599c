// Message table, message channel and run-wide storage of the converter.
#include <platform/files.h>
#include <platform/strtable.h>

#include <cctype>
#include <cstring>

#include "nx.h"

namespace nx {

namespace {

const plat::StringTable& Table() {
    static const plat::StringTable table{
        {1900, "'%s' : out of memory"},
        {3750, "fseek on %s - %s"},
        {3821, "IE  %s - undefined view"},
        {3823, "Circular reference in symbols:"},
        {3851, "Input netlist '%s' has reference to:"},
        {3900, "Veltrix's EDIF Netlist Generator"},
        {3901, "IE: property diffrent then minomax\n"},
        {4120, "%s: cannot open"},
        {4150, "initialization : "},
        {4151, " expected, found '%s'"},
        {4321, "\"%s: cannot open - %s\" "},
        {4420, "\"illegal symbolic constants '%s'\""},
        {4421, "\"illegal keyword '%s'\""},
        {4450, "illegal integertoken in stringtoken '%s'"},
        {4451, "illegal character '%#02x' in string token '%s'"},
        {4452, "string token has been truncated to 1024 characters '%s'"},
        {4453, "illegal identifier first char '%#02x'"},
        {4454, "character '%c' is not correct for EDIF 200"},
        {4455, "token too long '%s'"},
        {4456, "unexpected end of file"},
        {4470, "WARNING! line(%lu) - "},
        {4790, "exceeded exponent range '%f'"},
        {4791, "Scaled integer"},
        {4792, "Int - cannot allocate memory"},
        {4793, "String"},
        {4794, "Str - cannot allocate memory"},
        {4795, "illegal min/nominal/max (>3 param)"},
        {4796, "Duplicated property '%s'"},
        {4800, "lscin, cannot allocate memory"},
        {4801, "expected identifier, found '%s'"},
        {4802, "wrong rename clause"},
        {4803, "illegal second word in rename"},
        {4804, "Namedef"},
        {4805, "Nameref"},
        {4806, "Cellref"},
        {4807, "missing library '%s'"},
        {4808, "not specified cell in cellref"},
        {4809, "missing cell '%s'"},
        {4810, "Viewref"},
        {4811, "not specified cell in viewref"},
        {4812, "missing view '%s'"},
        {4813, "Array index"},
        {4814, "illegal array namedef"},
        {4815, "Member index"},
        {4816, "Ediflevel 0"},
        {4817, "Technology"},
        {4818, "Number definition"},
        {4819, "Unit"},
        {4820, "Designator value"},
        {4821, "Symbol '%s' duplicated port '%s'"},
        {4822, "Direction attribute"},
        {4823, "Duplicated portinstance '%s'"},
        {4824, "Duplicated instance '%s'"},
        {4825, "internal incorect design '%s'"},
        {4826, "port '%s' not found"},
        {4827, "Instanceref"},
        {4828, "instance '%s' not found"},
        {4829, "port '%s' in cell '%s' not found"},
        {4830, "Symbol '%s' duplicated net '%s' ignored"},
        {4832, "Duplicated view '%s'"},
        {4833, "Duplicated cell '%s'"},
        {4834, "Duplicated library '%s'"},
        {4835, "Duplicated design '%s'"},
        {4836, "Edifversion 2 0 0"},
        {4837, "Version"},
        {4838, "StringToken"},
        {4839, "Timestamp"},
        {4840, "illegal input edif file"},
        {4841, "Duplicated edif tree '%s'"},
        {4850, "WARNING error in EDIF file, missing cell '%s', assume '%s'"},
        {4870, "cannot attach portinstance to '%s' (!= instance)"},
    };
    return table;
}

constexpr size_t kMessageRoom = 2047;  // the message buffer holds 2,048 characters

void UpperFirst(std::string& s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
}

}  // namespace

const char* Msg(uint32_t id) {
    const char* t = Table().Find(id);
    return t ? t : "";
}

std::string FormatV(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    };
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = lower(a[i]);
        int cb = lower(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

bool Node::ViewHasContents() const {
    const Node* v = firstView;
    return v && (!v->instances().empty() || !v->nets().empty());
}

Run::Run() = default;
Run::~Run() = default;

Node* Run::NewNode(Kind k, const std::string& id) {
    nodes_.emplace_back();
    Node* n = &nodes_.back();
    n->kind = k;
    n->id = id;
    return n;
}

Join* Run::NewJoin() {
    joins_.emplace_back();
    return &joins_.back();
}

TimingRecord* Run::NewTiming() {
    timings_.emplace_back();
    return &timings_.back();
}

std::string Run::GeneratedName(uint32_t n) const { return s.prefix + std::to_string(n); }

void Run::LogLine(const std::string& text) {
    std::string t = text.size() > kMessageRoom ? text.substr(0, kMessageRoom) : text;
    if (log && log->IsOpen()) {
        if (!log->Write(t) || !log->Write("\n")) {
            logFailed = true;
        }
    } else if (capture) {
        *capture += t;
        *capture += '\n';
    } else if (echoToStderr) {
        std::fprintf(stderr, "%s\n", t.c_str());
    }
}

void Run::LogMessage(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = FormatV(fmt, ap);
    va_end(ap);
    UpperFirst(m);
    LogLine(m);
}

void Run::LogWarning(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = FormatV(fmt, ap);
    va_end(ap);
    if (inputOpen) m = Format(Msg(4470), static_cast<unsigned long>(line)) + m;
    UpperFirst(m);
    LogLine(m);
}

void Run::FatalAtText(bool expected, const std::string& body) {
    std::string m;
    if (inputOpen) {
        m = Format("%s(%lu): ", inputName.c_str(), static_cast<unsigned long>(line));
        inputOpen = false;
    } else {
        m = Msg(4150);
    }
    m += body;
    if (expected) {
        std::string tok = tokenText.size() > 256 ? tokenText.substr(0, 256) + "..." : tokenText;
        m += Format(Msg(4151), tok.c_str());
    }
    UpperFirst(m);
    throw FatalError(m);
}

void Run::FatalAt(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string body = FormatV(fmt, ap);
    va_end(ap);
    // Messages that name the expected token begin with an upper-case letter.
    FatalAtText(fmt[0] >= 'A' && fmt[0] <= 'Z', body);
}

void Run::FatalAtId(uint32_t id) {
    const char* text = Msg(id);
    FatalAtText(text[0] >= 'A' && text[0] <= 'Z', text);
}

void Run::Fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string m = FormatV(fmt, ap);
    va_end(ap);
    UpperFirst(m);
    throw FatalError(m);
}

}  // namespace nx
