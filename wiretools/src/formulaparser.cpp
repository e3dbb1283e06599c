// Splitting one formula of a vector, array or record signal into one formula
// per scalar element.
#include <cstring>

#include <ukit40/scan.h>

#include <platform/text.h>

#include <fmt/printf.h>

#include "counter_internal.h"
#include "helpers.h"

namespace wtools {

using namespace detail;

// Defined with the custom stimulator: one "/custom file,element" formula per
// element of the named signal (the text in its own case).
int SplitCustomFormula(const std::string& text, std::vector<std::string>& out);

namespace {
// Openers and closers pair up by index, here and in the braced pair below, so an edit to one array
// needs the same edit in its partner.
const char kOpeners[] = "([{\"'";
const char kClosers[] = ")]}\"'";
const char kWhite[] = " \n\t";
const char kBracedOpeners[] = "\"'([{";
const char kBracedClosers[] = "\"')]}";
}  // namespace

// Keywords are looked for in a lower-case copy, but the parsers receive the text as given, so
// names keep their case. The counter test comes first and wins when a text holds both keywords.
int CFormulaParser::Run(const char* formula, std::vector<std::string>& out, int n, int charElements) {
    if (!formula || !*formula) return 0;
    const std::string lower = plat::ToLowerAscii(formula);
    if (lower.find("\\counter") != std::string::npos) {
        CCounterFormulaParser counter;
        return counter.Run(formula, out, n, charElements);
    }
    if (lower.find("/custom") == std::string::npos) {
        CSimpleFormulaParser simple;
        return simple.Run(formula, out, n, charElements);
    }
    return SplitCustomFormula(formula, out);
}

int CCounterFormulaParser::Run(const char* formula, std::vector<std::string>& out, int n, int charElements) {
    if (!formula || n < 0) return 0;
    int handle = RegisterCounter(formula, static_cast<unsigned>(n), charElements);
    if (handle < 0) return 0;
    // Every element refers to the same registered counter and differs only in its wire index: n =
    // 2 with handle 5 appends "\counter\wire\0\handle\5" and "\counter\wire\1\handle\5". Earlier
    // contents of `out` stay.
    for (int i = 0; i < n; ++i) out.push_back(fmt::sprintf("\\counter\\wire\\%d\\handle\\%d", i, handle));
    return 1;
}

int CSimpleFormulaParser::Run(const char* formula, std::vector<std::string>& out, int n, int charElements) {
    if (!formula || !*formula || n < 0) return 0;
    count_ = n;
    charElements_ = charElements;
    std::string text;
    {
        CStimulus stimulus(1, 1);
        if (!stimulus.Create(formula, 0)) return 0;
        stimulus.GenerateFormula(text);
    }
    if (text.empty()) return 0;
    size_t r = text.find(" -r");
    bool repeat = r != std::string::npos;
    // Turning the blank into a comma makes the repeat an item of its own: "1 0,0 5 -r 10" is split
    // as "1 0", "0 5" and "-r 10". The loop at the end turns ",-r" back into " -r".
    if (repeat) text[r] = ',';
    ukit::Trim(text, " \t\n\r");
    out.assign(static_cast<size_t>(n), std::string());
    bool ok = true;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t before = rest.size();
        std::string item = ukit::NextToken(rest, ",", kOpeners, kClosers, kWhite);
        // After the first bad item the rest is still consumed but no longer split. `out` may then
        // hold partial formulas, so callers must go by the result.
        if (ok && !splitToken(item, out)) ok = false;
        if (rest.size() == before) break;  // nothing consumed: stop rather than spin
    }
    for (auto& f : out) {
        if (charElements_ == 0) ukit::Trim(f, " \t\n\r");
        if (!f.empty() && f.back() == ',') f.pop_back();
        if (repeat) {
            size_t k = f.find(",-r");
            if (k != std::string::npos) f.replace(k, 3, " -r");
        }
    }
    return ok ? 1 : 0;
}

int CSimpleFormulaParser::splitToken(std::string& itemText, std::vector<std::string>& out) {
    if (itemText.empty()) return 0;
    std::string_view item = itemText;
    std::string word = ukit::NextWord(item, kOpeners, kClosers, kWhite);
    if (charElements_ == 0) ukit::Trim(word, " \n\t,");
    if (word.empty()) return 0;
    // Noted before the word is replaced by its unbraced form, since the quotes decide below how
    // single characters are written.
    const bool quoted = word[0] == '"';
    {
        std::string_view w = word;
        word = ukit::GetBracedWord(w, "", kBracedOpeners, kBracedClosers);
    }
    const bool isRepeat = plat::EqualNoCase(word, "-r") || plat::EqualNoCase(word, "-repeat");
    if (word.empty()) return 0;
    if (!isRepeat) {
        int64_t v = 0;
        // A based literal becomes binary digits: "16#A" with four elements gives "1010", one digit
        // for each element in character mode.
        if (ConvertBased(word, &v)) {
            word = MakeBin(static_cast<uint64_t>(v), count_);
        } else if (charElements_ == 1) {
            if (ConvertDigits(word, 2, &v)) word = MakeBin(static_cast<uint64_t>(v), count_);
        }
        // In character mode element i takes character i, so a word of any other length cannot be
        // shared out and is refused.
        if (charElements_ == 1 && word.size() != static_cast<size_t>(count_)) return 0;
    }
    std::string time = ukit::NextWord(item, kOpeners, kClosers, kWhite);
    std::string_view elements = word;
    for (int i = 0; i < count_; ++i) {
        std::string element;
        // The repeat goes whole to each element, as every resulting formula must repeat by itself.
        if (isRepeat) {
            element = word;
        } else if (charElements_ == 1) {
            if (static_cast<size_t>(i) < word.size()) {
                if (quoted)
                    element = fmt::sprintf("'%c'", word[static_cast<size_t>(i)]);
                else
                    element = std::string(1, word[static_cast<size_t>(i)]);
            }
        } else {
            element = ukit::_GetBracedWord(elements, " \n\t,", kBracedOpeners, kBracedClosers);
        }
        // An element without a value gets no entry at this time. The comma added after each entry
        // is a separator for the next one; Run removes the last.
        if (element.empty()) continue;
        std::string& f = out[static_cast<size_t>(i)];
        f += element;
        if (!time.empty()) {
            f += ' ';
            f += time;
        }
        f += ',';
    }
    return 1;
}

}  // namespace wtools
