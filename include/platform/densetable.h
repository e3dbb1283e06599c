// The choice between a table by id and a hash for records named by small
// numbers (signal ids, scalar numbers) when only some of them may come.
#pragma once

#include <algorithm>
#include <cstddef>

namespace plat {

// Whether `id` goes into a table by id that holds `size` places for the
// `count` ids given so far: an id inside it, or one that leaves the table
// mostly filled.  An id far beyond the others (one traced signal of a large
// design, numbered near the design's scalar count) belongs in a hash beside
// it instead of making a table of the design's size.  Ids that come in order
// (every signal) always fill the table.
constexpr bool InDenseTable(size_t id, size_t size, size_t count) {
    return id < size || id < 2 * count + 4096;
}

// Makes a table by id (a vector whose places past those set read as
// `fill`) hold place `id`, the new places `fill`.  It takes the whole room
// already allocated at once: ids that come one by one do not resize it one
// place at a time.
template <class Table, class Value>
void HoldPlace(Table& table, size_t id, const Value& fill) {
    if (id < table.size()) return;
    table.resize(std::max(id + 1, table.capacity()), fill);
}

}  // namespace plat
