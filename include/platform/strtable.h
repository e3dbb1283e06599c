// Compiled-in string tables: the numbered message texts that each
// deliverable carries, looked up by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace plat {

struct StringResource {
    uint32_t id;
    const char* text;
};

class StringTable {
public:
    StringTable(std::initializer_list<StringResource> entries);
    // The text, or nullptr when the table has no such number.
    const char* Find(uint32_t id) const;
    // The text, or the empty string.
    std::string Load(uint32_t id) const;
    bool Contains(uint32_t id) const { return Find(id) != nullptr; }
    // Copies at most size-1 characters and a zero; returns the number copied
    // (0 when the number is missing).
    size_t Load(uint32_t id, char* buffer, size_t size) const;
    size_t size() const { return entries_.size(); }

private:
    std::vector<StringResource> entries_;  // sorted by id
};

}  // namespace plat
