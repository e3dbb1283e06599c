// The choice between a table by id and a hash for records named by small
// numbers (signal ids, scalar numbers) when only some of them may come.
#pragma once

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

}  // namespace plat
