/*
 * Looks up texts by number in a list sorted once at construction, so that each search can halve
 * the range. Both Load forms go through Find and treat an unknown id as an empty text.
 */
#include "platform/strtable.h"

#include <algorithm>
#include <cstring>

namespace plat {

StringTable::StringTable(std::initializer_list<StringResource> entries) : entries_(entries) {
    // Entries with the same id keep their listed order, and lower_bound then finds the first of
    // them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const StringResource& a, const StringResource& b) { return a.id < b.id; });
}

const char* StringTable::Find(uint32_t id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const StringResource& e, uint32_t v) { return e.id < v; });
    if (it == entries_.end() || it->id != id) return nullptr;
    return it->text;
}

std::string StringTable::Load(uint32_t id) const {
    const char* t = Find(id);
    return t ? std::string(t) : std::string();
}

size_t StringTable::Load(uint32_t id, char* buffer, size_t size) const {
    if (!buffer || size == 0) return 0;
    const char* t = Find(id);
    if (!t) {
        buffer[0] = '\0';
        return 0;
    }
    // One byte stays free for the terminating zero: size 4 cuts "hello" to "hel" and returns 3.
    size_t n = std::min(std::strlen(t), size - 1);
    std::memcpy(buffer, t, n);
    buffer[n] = '\0';
    return n;
}

}  // namespace plat
