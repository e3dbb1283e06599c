// Message table, message channel and run-wide storage of the converter.
#include <platform/files.h>
#include <platform/strtable.h>

#include <cctype>
#include <cstring>

#include "nx.h"

namespace nx {

namespace {

// Built on the first call and shared from then on. Most texts with a percent sign are printf
// formats, so their conversions must match the arguments at the place of use.
const plat::StringTable& Table() {
    static const plat::StringTable table{
        {msg::kOutOfMemory, "'%s' : out of memory"},
        {msg::kSeekFailed, "fseek on %s - %s"},
        {msg::kUndefinedView, "IE  %s - undefined view"},
        {msg::kCircularSymbols, "Circular reference in symbols:"},
        {msg::kNetlistReferences, "Input netlist '%s' has reference to:"},
        {msg::kOwnGenerator, "Veltrix's EDIF Netlist Generator"},
        {msg::kPropertyNotMinomax, "IE: property diffrent then minomax\n"},
        {msg::kCannotOpen, "%s: cannot open"},
        {msg::kInitialization, "initialization : "},
        {msg::kExpectedFound, " expected, found '%s'"},
        {msg::kCannotCreate, "\"%s: cannot open - %s\" "},
        {msg::kIllegalSymbolicConstant, "\"illegal symbolic constants '%s'\""},
        {msg::kIllegalKeyword, "\"illegal keyword '%s'\""},
        {msg::kIllegalEscape, "illegal integertoken in stringtoken '%s'"},
        {msg::kIllegalStringChar, "illegal character '%#02x' in string token '%s'"},
        {msg::kStringTruncated, "string token has been truncated to 1024 characters '%s'"},
        {msg::kIllegalIdentifierStart, "illegal identifier first char '%#02x'"},
        {msg::kNotEdifChar, "character '%c' is not correct for EDIF 200"},
        {msg::kTokenTooLong, "token too long '%s'"},
        {msg::kUnexpectedEof, "unexpected end of file"},
        {msg::kWarningLine, "WARNING! line(%lu) - "},
        {msg::kExponentRange, "exceeded exponent range '%f'"},
        {msg::kScaledInteger, "Scaled integer"},
        {msg::kIntNoMemory, "Int - cannot allocate memory"},
        {msg::kString, "String"},
        {msg::kStrNoMemory, "Str - cannot allocate memory"},
        {msg::kIllegalMinomax, "illegal min/nominal/max (>3 param)"},
        {msg::kDuplicatedProperty, "Duplicated property '%s'"},
        {msg::kWorkBufferNoMemory, "lscin, cannot allocate memory"},
        {msg::kExpectedIdentifier, "expected identifier, found '%s'"},
        {msg::kWrongRename, "wrong rename clause"},
        {msg::kIllegalRenameText, "illegal second word in rename"},
        {msg::kNamedef, "Namedef"},
        {msg::kNameref, "Nameref"},
        {msg::kCellref, "Cellref"},
        {msg::kMissingLibrary, "missing library '%s'"},
        {msg::kCellrefWithoutCell, "not specified cell in cellref"},
        {msg::kMissingCell, "missing cell '%s'"},
        {msg::kViewref, "Viewref"},
        {msg::kViewrefWithoutCell, "not specified cell in viewref"},
        {msg::kMissingView, "missing view '%s'"},
        {msg::kArrayIndex, "Array index"},
        {msg::kIllegalArrayNamedef, "illegal array namedef"},
        {msg::kMemberIndex, "Member index"},
        {msg::kEdifLevel0, "Ediflevel 0"},
        {msg::kTechnology, "Technology"},
        {msg::kNumberDefinition, "Number definition"},
        {msg::kUnit, "Unit"},
        {msg::kDesignatorValue, "Designator value"},
        {msg::kDuplicatedPort, "Symbol '%s' duplicated port '%s'"},
        {msg::kDirectionAttribute, "Direction attribute"},
        {msg::kDuplicatedPortInstance, "Duplicated portinstance '%s'"},
        {msg::kDuplicatedInstance, "Duplicated instance '%s'"},
        {msg::kIncorrectDesign, "internal incorect design '%s'"},
        {msg::kPortNotFound, "port '%s' not found"},
        {msg::kInstanceref, "Instanceref"},
        {msg::kInstanceNotFound, "instance '%s' not found"},
        {msg::kPortNotInCell, "port '%s' in cell '%s' not found"},
        {msg::kDuplicatedNet, "Symbol '%s' duplicated net '%s' ignored"},
        {msg::kDuplicatedView, "Duplicated view '%s'"},
        {msg::kDuplicatedCell, "Duplicated cell '%s'"},
        {msg::kDuplicatedLibrary, "Duplicated library '%s'"},
        {msg::kDuplicatedDesign, "Duplicated design '%s'"},
        {msg::kEdifVersion, "Edifversion 2 0 0"},
        {msg::kVersion, "Version"},
        {msg::kStringToken, "StringToken"},
        {msg::kTimestamp, "Timestamp"},
        {msg::kIllegalEdifFile, "illegal input edif file"},
        {msg::kDuplicatedEdifTree, "Duplicated edif tree '%s'"},
        {msg::kAssumedCell, "WARNING error in EDIF file, missing cell '%s', assume '%s'"},
        {msg::kCannotAttachPortInstance, "cannot attach portinstance to '%s' (!= instance)"},
    };
    return table;
}

constexpr size_t kMessageRoom = 2047;  // the message buffer holds 2,048 characters

// Touches only the letters a to z, so the result does not depend on the locale.
void UpperFirst(std::string& s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
}

}  // namespace

// An unknown id gives an empty text rather than null, so callers can format it or look at its
// first character without a test.
const char* Msg(uint32_t id) {
    const char* t = Table().Find(id);
    return t ? t : "";
}

// On a node without extra fields the const X() gives a shared empty record. The first view is then
// null and the answer is false, with nothing allocated.
bool Node::ViewHasContents() const {
    const Node* v = X().firstView;
    return v && (!v->instances().empty() || !v->nets().empty());
}

Run::Run() = default;
Run::~Run() = default;

Node* Run::NewNode(Kind k, std::string_view id, bool held) {
    Node* n = nodes_.New();
    n->kind = k;
    // The id is only a view. Text that is not held by the run has to be copied into the pool, or
    // the node would point at a buffer that may end before it.
    n->id = held ? id : Intern(id);
    return n;
}

Join* Run::NewJoin() { return joins_.New(); }

TimingRecord* Run::NewTiming() { return timings_.New(); }

// With the default prefix and the counter's start of 2, the first number from NextGenerated() is 3
// and the name is "E_II_3".
std::string Run::GeneratedName(uint32_t n) const { return s.prefix + std::to_string(n); }

// Cuts the text to the message room and sends it to one place: the log when logging is on, else
// the capture string, else standard error. When none of them is set the line is dropped.
void Run::LogLine(const std::string& text) {
    std::string t = text.size() > kMessageRoom ? text.substr(0, kMessageRoom) : text;
    if (logging) {
        logText += t;
        logText += '\n';
    } else if (capture) {
        *capture += t;
        *capture += '\n';
    } else if (echoToStderr) {
        std::fprintf(stderr, "%s\n", t.c_str());
    }
}

void Run::LogText(std::string text) {
    UpperFirst(text);
    LogLine(text);
}

void Run::WarnText(std::string text) {
    // The location goes in front before the first letter is raised, so with an open input the
    // message itself keeps its case, as in "WARNING! line(12) - missing cell 'X'". Without an open
    // input the message's own first letter is raised.
    if (inputOpen) text = fmt::sprintf(Msg(msg::kWarningLine), static_cast<unsigned long>(line)) + text;
    UpperFirst(text);
    LogLine(text);
}

void Run::FatalAtText(bool expected, const std::string& body) {
    std::string m;
    std::string where;  // the file's name as it is: not capitalised
    if (inputOpen) {
        where = fmt::sprintf("%s(%lu): ", inputName, static_cast<unsigned long>(line));
        // The input counts as closed from here on, so warnings given after the throw carry no line
        // number.
        inputOpen = false;
    } else {
        m = Msg(msg::kInitialization);
    }
    m += body;
    if (expected) {
        // A long token is cut to 256 characters and marked with dots, so that it does not swamp
        // the message.
        std::string tok =
            tokenText.size() > 256 ? std::string(tokenText.substr(0, 256)) + "..." : std::string(tokenText);
        m += fmt::sprintf(Msg(msg::kExpectedFound), tok);
    }
    // With a location the text begins with the file name, whose case must stay as the user wrote
    // it.
    if (where.empty()) UpperFirst(m);
    throw FatalError(where + m);
}

// An upper-case first letter marks a text that names what was expected, so "Nameref" gets the
// found token added and "wrong rename clause" does not. An empty text starts with its terminator
// and counts as not expected. The text is passed on unformatted, so it must hold no conversions.
void Run::FatalAtId(uint32_t id) {
    const char* text = Msg(id);
    FatalAtText(text[0] >= 'A' && text[0] <= 'Z', text);
}

// Gives neither file nor line even when the input is open, and leaves the input state alone.
void Run::FatalText(std::string text) {
    UpperFirst(text);
    throw FatalError(text);
}

}  // namespace nx
