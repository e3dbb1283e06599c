// The type texts of traced scalars, each kept once: every scalar of a
// netlist registers one of a few texts, so the last one is compared first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace simrun {

class TypeTexts {
public:
    // The text's number, added when new.
    size_t Add(std::string_view text) {
        if (last_ >= texts_.size() || texts_[last_] != text) {
            auto [at, added] = index_.try_emplace(std::string(text), texts_.size());
            if (added) texts_.emplace_back(text);
            last_ = at->second;
        }
        return last_;
    }
    const std::string& operator[](size_t number) const { return texts_[number]; }

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, size_t> index_;
    size_t last_ = ~size_t(0);
};

}  // namespace simrun
