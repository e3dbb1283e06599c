// The schematic product's compact stimulus text: values each followed by how
// long they last, repeated groups "(...)count" and an optional "/CLK" that
// repeats the whole sequence for ever.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <ukit40/scan.h>
#include <ukit40/timeunits.h>

#include <platform/text.h>
#include <platform/timeunits.h>

#include <fmt/printf.h>

#include "helpers.h"
#include "wiretools/stimulus.h"

namespace wtools {

using namespace detail;

namespace {

class CSchematicElement {
public:
    virtual ~CSchematicElement() = default;
    // False when the running time leaves the 64-bit range.
    virtual bool Write(std::string& out, int64_t& running) const = 0;
    virtual bool CheckMaxCount(int maximum) const = 0;
    virtual bool HasItems() const = 0;
    // Number of entries the element unrolls to (saturating).
    virtual uint64_t Entries() const = 0;
};

// A text such as "(1 1ns)999999999" would unroll to more entries than any
// formula can sensibly hold; such texts are refused.
constexpr uint64_t kMaxEntries = 1u << 16;

class CSchematicItem : public CSchematicElement {
public:
    int value = 0;
    TTimeUnit duration{0, 2, 1};
    bool bus = false;

    bool Write(std::string& out, int64_t& running) const override {
        if (!out.empty()) out += ',';
        if (bus) {
            out += fmt::sprintf("16#%X", static_cast<unsigned>(value));
        } else {
            char letter = static_cast<char>(value);
            char mapped = GateLevel2StdLogic(letter);
            out += mapped ? mapped : letter;
        }
        double t = static_cast<double>(running);
        int unit = 1;
        ukit::ScaleNumberNoFloat(&t, &unit);
        out += fmt::sprintf(" %.0f%s", t, ukit::UnitNameFromID(static_cast<unsigned>(unit)));
        const int64_t d = duration.GetTime();
        if (d > INT64_MAX - running) return false;
        running += d;
        return true;
    }
    bool CheckMaxCount(int) const override { return true; }
    bool HasItems() const override { return true; }
    uint64_t Entries() const override { return 1; }
};

// Groups that unroll to nothing are not kept (see ReadSequence), so every
// pass of Write over a group's children writes at least one entry: the work
// of unrolling is bounded by the entries written, not by the counts the text
// spells ("()2000000000" alone would otherwise loop two thousand million
// times for nothing, and nesting multiplies that).
class CSchematicGroup : public CSchematicElement {
public:
    std::vector<std::unique_ptr<CSchematicElement>> children;
    int count = 1;
    // The largest count of the groups that were dropped inside this one.
    int droppedMaxCount = 0;

    bool Write(std::string& out, int64_t& running) const override {
        for (int k = 0; k < count; ++k)
            for (const auto& c : children)
                if (!c->Write(out, running)) return false;
        return true;
    }
    bool CheckMaxCount(int maximum) const override {
        if (count > maximum || droppedMaxCount > maximum) return false;
        for (const auto& c : children)
            if (!c->CheckMaxCount(maximum)) return false;
        return true;
    }
    uint64_t Entries() const override {
        uint64_t sum = 0;
        for (const auto& c : children) {
            sum += c->Entries();
            if (sum > kMaxEntries) return kMaxEntries + 1;
        }
        if (count <= 0) return 0;
        if (sum != 0 && static_cast<uint64_t>(count) > (kMaxEntries + 1) / sum) return kMaxEntries + 1;
        return sum * static_cast<uint64_t>(count);
    }
    bool HasItems() const override {
        if (count <= 0) return false;
        for (const auto& c : children)
            if (c->HasItems()) return true;
        return false;
    }
    int MaxCount() const {
        int m = count > droppedMaxCount ? count : droppedMaxCount;
        for (const auto& c : children)
            if (auto* g = dynamic_cast<const CSchematicGroup*>(c.get())) m = g->MaxCount() > m ? g->MaxCount() : m;
        return m;
    }
};

bool IsTwoLetterUnit(const std::string& s, size_t i, size_t end) {
    if (i + 2 > end) return false;
    // Only the units of two letters: "sec" and "min" do not end a duration here.
    const int unit = plat::TimeUnitFromName(std::string_view(s).substr(i, 2));
    return unit >= 0 && plat::TimeUnitName(unit)[2] == '\0';
}

// The closer that matches the opener at s[pos], within s[pos, end); `end`
// when there is none.
size_t Matching(const std::string& s, size_t pos, size_t end, char closer) {
    const size_t i = ukit::FindMatch(std::string_view(s).substr(pos, end - pos), closer);
    return i == std::string_view::npos ? end : pos + i;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads s[begin, end) as a sequence into `group`.
bool ReadSequence(const std::string& s, size_t begin, size_t end, CSchematicGroup& group, int depth) {
    if (depth > 200) return false;  // nesting beyond any real text
    size_t pos = begin;
    while (true) {
        while (pos < end && IsSpace(s[pos])) ++pos;
        if (pos >= end) return true;
        if (s[pos] == '(') {
            size_t close = Matching(s, pos, end, ')');
            if (close >= end) return false;
            if (close == end - 1) return false;  // no count can follow
            size_t digits = close + 1;
            while (digits < end && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
            // Counts beyond the int range saturate (atoi would wrap them).
            int count = 0;
            for (size_t k = close + 1; k < digits; ++k)
                count = count > (INT_MAX - 9) / 10 ? INT_MAX : count * 10 + (s[k] - '0');
            auto inner = std::make_unique<CSchematicGroup>();
            if (ReadSequence(s, pos + 1, close, *inner, depth + 1)) {
                inner->count = count;
                if (inner->HasItems()) {
                    group.children.push_back(std::move(inner));
                } else {
                    // Unrolls to nothing: only its counts are still asked about.
                    const int m = inner->MaxCount();
                    if (m > group.droppedMaxCount) group.droppedMaxCount = m;
                }
            }
            pos = digits;
            continue;
        }
        // An element: a value, then its duration directly behind it.
        std::string value;
        bool bus = false;
        if (s[pos] == '[') {
            size_t close = Matching(s, pos, end, ']');
            if (close >= end) return false;
            value = s.substr(pos + 1, close - pos - 1);
            bus = true;
            pos = close + 1;
        } else {
            value = std::string(1, s[pos]);
            pos += 1;
        }
        if (pos >= end) return false;  // a value with nothing behind it
        const size_t durationStart = pos;
        size_t d = pos;
        while (d < end && std::isdigit(static_cast<unsigned char>(s[d]))) ++d;
        if (d < end && s[d] == '.') {
            if (d + 1 == end) return false;
            ++d;
            while (d < end && std::isdigit(static_cast<unsigned char>(s[d]))) ++d;
        }
        size_t numberEnd = d;
        if (IsTwoLetterUnit(s, d, end)) d += 2;
        std::string durationText = s.substr(pos, d - pos);
        pos = d;
        if (durationText.empty()) continue;  // no duration: the element is dropped
        auto item = std::make_unique<CSchematicItem>();
        if (bus) {
            int64_t v = 0;
            if (!ConvertDigits(value, 16, &v)) continue;
            item->value = static_cast<int>(v);
            item->bus = true;
        } else {
            char c = value[0];
            if (c == 'H')
                c = '1';
            else if (c == 'L')
                c = '0';
            item->value = static_cast<unsigned char>(c);
        }
        std::string numberText = s.substr(durationStart, numberEnd - durationStart);
        double number = std::atof(numberText.c_str());
        int unit = 2;
        if (numberEnd < d) unit = ukit::UnitIDFromName(durationText.substr(durationText.size() - 2).c_str());
        while (number != std::trunc(number) && unit > 1) {
            number *= unit >= 6 ? 60.0 : 1000.0;
            --unit;
        }
        number = std::trunc(number);
        // A duration beyond the 64-bit range saturates: the running time
        // then leaves the range and the text is refused as a whole.
        const int64_t whole = number >= 9.2233720368547758e18 ? INT64_MAX : static_cast<int64_t>(number);
        item->duration = TTimeUnit(whole, static_cast<uint32_t>(unit), 1);
        group.children.push_back(std::move(item));
    }
}

struct CSchematicStimulus {
    std::unique_ptr<CSchematicGroup> root;
    bool clock = false;

    bool Parse(const char* text) {
        if (!text) return false;
        while (*text && IsSpace(*text)) ++text;
        std::string copy = plat::ToUpperAscii(text);
        size_t clk = copy.find("/CLK");
        clock = clk != std::string::npos;
        if (clock) copy.resize(clk);
        root = std::make_unique<CSchematicGroup>();
        root->count = 1;
        return ReadSequence(copy, 0, copy.size(), *root, 0);
    }

    bool GenerateFormula(std::string& out) const {
        out.clear();
        if (!root || !root->HasItems()) return false;
        if (root->Entries() > kMaxEntries) return false;
        int64_t running = 0;
        if (!root->Write(out, running)) {
            out.clear();
            return false;
        }
        if (out.empty()) return false;
        if (clock) {
            double t = static_cast<double>(running);
            int unit = 1;
            ukit::ScaleNumberNoFloat(&t, &unit);
            out += fmt::sprintf(" -r %.0f%s", t, ukit::UnitNameFromID(static_cast<unsigned>(unit)));
        }
        return true;
    }
};

struct GateEntry {
    char letter;
    int index;
};

const std::map<char, GateEntry>& GateTable() {
    static const std::map<char, GateEntry> table = {
        {'1', {'1', 3}}, {'0', {'0', 2}}, {'H', {'1', 3}}, {'L', {'0', 2}}, {'X', {'X', 1}}, {'Z', {'Z', 4}},
        {'R', {'X', 1}}, {'V', {'X', 1}}, {'.', {'X', 1}}, {'F', {'X', 1}}, {'U', {'1', 3}}, {'G', {'0', 2}},
        {'S', {'X', 1}}, {'u', {'X', 1}}, {'d', {'X', 1}}, {'l', {'L', 6}}, {'h', {'H', 7}}, {'x', {'W', 5}},
    };
    return table;
}

}  // namespace

char GateLevel2StdLogic(char letter) {
    auto it = GateTable().find(letter);
    return it == GateTable().end() ? 0 : it->second.letter;
}

int GateLevel2StdLogicIndex(char letter) {
    auto it = GateTable().find(letter);
    return it == GateTable().end() ? -1 : it->second.index;
}

bool CheckOstrMaxRepeatCount(const char* text, int maximum) {
    CSchematicStimulus stimulus;
    if (!stimulus.Parse(text)) return true;
    return stimulus.root->CheckMaxCount(maximum);
}

bool SchematicTextToFormula(const char* text, std::string& formula) {
    CSchematicStimulus stimulus;
    if (!stimulus.Parse(text)) return false;
    return stimulus.GenerateFormula(formula);
}

}  // namespace wtools
