/*
 * Compares two tree keys in step, stopping at the first difference or common end: "AB" equals
 * "ab", and "ab" comes before "abc".
 */
#include "trees.h"

namespace ust {

int CompareNames(const char* a, const char* b) {
    if (a == b) return 0;
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(*a), y = static_cast<signed char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<signed char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<signed char>(y + 32);
        if (x == 0) return y == 0 ? 0 : -1;
        if (x != y) return x < y ? -1 : 1;
    }
}

}  // namespace ust
