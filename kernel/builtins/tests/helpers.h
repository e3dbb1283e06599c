// Shared helpers of the built-in routine tests: vectors written as strings of
// "UX01ZWLH-", a stand-alone context and a journal capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "kernel/builtins/builtins.h"

namespace bt {

using builtins::Word;

// Owns the words of a vector written as a string, leftmost first.
struct V {
    std::vector<Word> words;
    builtins::Vec vec;
    V(const std::string& s, int32_t left = -1, Word dir = builtins::kDescending) {
        for (char c : s) words.push_back(builtins::sl::FromChar(c));
        vec.data = words.data();
        vec.length = static_cast<uint32_t>(words.size());
        vec.left = left < 0 ? static_cast<int32_t>(words.size()) - 1 : left;
        vec.direction = dir;
    }
    operator builtins::Vec() const { return vec; }
};

// A bit vector ("0101") as words 0 and 1.
struct BV {
    std::vector<Word> words;
    builtins::Vec vec;
    explicit BV(const std::string& s) {
        for (char c : s) words.push_back(c == '1' ? 1 : 0);
        vec.data = words.data();
        vec.length = static_cast<uint32_t>(words.size());
        vec.left = static_cast<int32_t>(words.size()) - 1;
    }
    operator builtins::Vec() const { return vec; }
};

inline std::string Str(const Word* w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += builtins::sl::ToChar(w[i]);
    return s;
}

class BuiltinsTest : public ::testing::Test {
protected:
    builtins::StandaloneContext sc;
    builtins::Context& ctx = sc.context();
    journal::CaptureSink capture;
    journal::ScopedSink scoped{&capture};

    // The last array result as a string.
    std::string Result() const { return Str(sc.result(), sc.constraint().length); }
    const builtins::ResultConstraint& Range() const { return sc.constraint(); }
    std::vector<std::string> Texts() const { return capture.Texts(); }
    std::vector<journal::Entry> Entries() const { return capture.Entries(); }
    void ClearLog() { capture.Clear(); }
};

}  // namespace bt
