// Comparing a unit's new map file and library stream with its stored ones.
#pragma once

#include <cstdint>

namespace ust {

// True when the new map (offset 0 of its handle) shows no change against the
// stored one, and no unit it uses was compiled after the stored stamp.
bool CompareMapFiles(int32_t storedHandle, uint32_t storedOffset, int32_t newHandle);
// True when the new stream repeats the stored one's bytes after the first six lines.
bool CompareStreams(int32_t storedHandle, uint32_t storedOffset, uint32_t storedLength, int32_t newHandle);
// Ends the line's first token with a NUL; the text after it, or null.
char* CutFirstToken(char* line);

}  // namespace ust
