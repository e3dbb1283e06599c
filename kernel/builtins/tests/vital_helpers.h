// Helpers of the VITAL tests: a reporter that keeps what it is given,
// logic values and table symbols written as strings, TIMEs in words.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/builtins/vital.h"
#include "kernel/builtins/vital_tables.h"

namespace vt {

using builtins::Word;
using builtins::vital::Time;

class Reports : public builtins::Reporter {
public:
    // Copies the text into an owned string, because a string_view may not outlive the call.
    void Report(int32_t severity, std::string_view text) override { got.push_back({severity, std::string(text)}); }
    // The threshold is inclusive: with printFrom at 2, severity 1 gives false and 2 gives true.
    bool Prints(int32_t severity) const override { return severity >= printFrom; }
    void Suppressed(int32_t severity) override { suppressed.push_back(severity); }
    std::vector<std::pair<int32_t, std::string>> got;
    std::vector<int32_t> suppressed;
    int32_t printFrom = 0;
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (auto& g : got) t.push_back(g.second);
        return t;
    }
};

// "UX01ZWLH-" characters to values.
inline std::vector<Word> L(const std::string& s) {
    std::vector<Word> v;
    for (char c : s) v.push_back(builtins::sl::FromChar(c));
    return v;
}
inline std::string S(const Word* w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += builtins::sl::ToChar(w[i]);
    return s;
}
inline std::string S(const std::vector<Word>& w) { return S(w.data(), w.size()); }

// A table written row by row in symbol characters ("/\PNrfpnRF^vEAD*X01-BZS").
struct TableText {
    std::vector<Word> entries;
    builtins::vital::Table table;
    // Joins the rows end to end, so {"0/-0", "1/-1", "---S"} becomes 12 entries, 3 rows of 4
    // columns.
    explicit TableText(std::vector<std::string> rows) {
        for (auto& r : rows)
            for (char c : r) entries.push_back(builtins::vital::SymbolFromChar(c));
        // Taken only after the last push_back, since growth can move the buffer. The table borrows
        // entries, so this object must outlive its use, and a copy's table would still point into
        // the source.
        table.entries = entries.data();
        table.rows = uint32_t(rows.size());
        // The first row sets the width; all rows must have that length.
        table.columns = rows.empty() ? 0 : uint32_t(rows[0].size());
    }
};

// Delays as words.
inline std::vector<Word> D01(Time tr01, Time tr10) {
    // Each Time fills two words: tr01 words 0 and 1, tr10 words 2 and 3.
    std::vector<Word> w(4);
    builtins::vital::StoreTime(w.data(), tr01);
    builtins::vital::StoreTime(w.data() + 2, tr10);
    return w;
}
// Needs at least six delays, as t[i] is unchecked; t[5] lands in words 10 and 11.
inline std::vector<Word> D01Z(std::vector<Time> t) {
    std::vector<Word> w(12);
    for (size_t i = 0; i < 6; ++i) builtins::vital::StoreTime(w.data() + 2 * i, t[i]);
    return w;
}
// Keeps raw character codes, unlike L: '1' becomes 49 in ASCII, not a logic value.
inline std::vector<Word> Chars(const std::string& s) { return std::vector<Word>(s.begin(), s.end()); }

constexpr Time ns = 1000;

}  // namespace vt
