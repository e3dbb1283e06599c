/*
 * Keeps one process-wide separator character, initially '/', and ignores attempts to set zero.
 */
#include "hostcore/hostcore.h"

#include <atomic>

namespace {
std::atomic<char> g_separator{'/'};
}

extern "C" char GetVHDLHierarchySeparator() { return g_separator.load(); }

void hostcore::SetVHDLHierarchySeparator(char separator) {
    if (separator != 0) g_separator.store(separator);
}
