/*
 * Decides whether a unit's newly written map and stream repeat the stored ones. Maps are compared
 * line by line and in addition ask the librarian whether a used unit was compiled since; streams
 * are compared in blocks. Both pass over leading lines that may differ between two equal results,
 * and both return false as soon as one difference shows.
 */
#include "compare.h"

#include <librarian/shelf.h>

#include <cstring>
#include <string>

#include "buffers.h"
#include "state.h"

namespace ust {

// A line that opens with a backslash may have blanks inside its first token. A blank in the first
// position does not end the token. The line is changed in place, and null means nothing follows
// the token.
char* CutFirstToken(char* line) {
    char* p = line;
    bool extended = *p == '\\', inside = extended;
    if (extended) ++p;
    for (; *p; ++p) {
        if (*p == '\r') {
            *p = 0;
            return nullptr;
        }
        if (extended && *p == '\\') {
            inside = !inside;
            continue;
        }
        if ((*p == ' ' || *p == '\t' || *p == '\n') && !inside && p != line) {
            *p = 0;
            return p + 1;
        }
    }
    return nullptr;
}

namespace {

// Cuts the line at its last "." and drops the last three blank-separated
// pieces before it: the object's name, number and kind remain.  False for a
// line without a ".".
bool ObjectKey(char* line, std::string* key) {
    char* dot = std::strrchr(line, '.');
    if (!dot) return false;
    *dot = 0;
    std::string s = line;
    // "clk 12 3 7 8 9." gives the key "clk 12 3". A line with fewer than three blanks gives an
    // empty key.
    for (int i = 0; i < 3; ++i) {
        size_t sp = s.find_last_of(' ');
        if (sp == std::string::npos) {
            s.clear();
            break;
        }
        s.resize(sp);
    }
    *key = s;
    return true;
}

}  // namespace

bool CompareMapFiles(int32_t storedHandle, uint32_t storedOffset, int32_t newHandle) {
    InputBuffer stored(storedHandle, storedOffset), fresh(newHandle, 0);
    if (!stored.IsValid() || !fresh.IsValid()) return false;
    char a[kTokenSize], b[kTokenSize];
    stored.ReadLine(a, sizeof a);
    fresh.ReadLine(b, sizeof b);
    if (std::strcmp(a, b) != 0) return false;
    // The second and third lines may differ and are passed over in both files.
    for (int i = 0; i < 2; ++i) {
        stored.ReadLine(a, sizeof a);
        fresh.ReadLine(b, sizeof b);
    }
    stored.ReadLine(a, sizeof a);
    fresh.ReadLine(b, sizeof b);
    // The stamp is the number after the first blank of the stored map's fourth line; without a
    // blank it is 0.
    const char* sp = std::strchr(a, ' ');
    int64_t stamp = sp ? ParseInt64(sp + 1) : 0;
    bool access = false;
    std::string library;
    bool haveLibrary = false;
    for (int guard = 0;; ++guard) {
        bool okA = stored.ReadLine(a, sizeof a);
        bool okB = fresh.ReadLine(b, sizeof b);
        if (!okA && !okB && a[0] == 0 && b[0] == 0) return false;
        // From this line on, matching lines are also read as the access section.
        if (std::strncmp(b, "#A", 2) == 0) {
            access = true;
            continue;
        }
        if (std::strncmp(a, "#O", 2) == 0 && std::strncmp(b, "#O", 2) == 0) break;
        if (std::strcmp(a, b) != 0) return false;
        if (!access) continue;
        if (a[0] == '~') continue;
        if (a[0] == '.') {
            haveLibrary = false;
            continue;
        }
        char copy[kTokenSize];
        std::memcpy(copy, a, sizeof copy);
        CutFirstToken(copy);
        if (!copy[0]) continue;
        // The first name after a "." line is the library; the names below it are its units until
        // the next ".".
        if (!haveLibrary) {
            library = copy;
            haveLibrary = true;
            continue;
        }
        double t = LIBRARIAN_GetUnitCompilationTime(library.c_str(), copy, nullptr);
        // The fraction is dropped, so a unit compiled at 100.7 is not newer than a stamp of 100.
        if (static_cast<int64_t>(t) > stamp) return false;
    }
    for (;;) {
        bool okA = stored.ReadLine(a, sizeof a);
        bool okB = fresh.ReadLine(b, sizeof b);
        if (!okB && b[0] == 0) return false;
        (void)okA;
        if (std::strncmp(b, "#S", 2) == 0) return true;
        if (b[0] == '~') continue;
        std::string ka, kb;
        if (!ObjectKey(a, &ka) || !ObjectKey(b, &kb)) return false;
        // Only the name, number and kind must match; the cut pieces may differ from one writing to
        // the next.
        if (ka != kb) return false;
    }
}

bool CompareStreams(int32_t storedHandle, uint32_t storedOffset, uint32_t storedLength, int32_t newHandle) {
    InputBuffer stored(storedHandle, storedOffset), fresh(newHandle, 0);
    if (!stored.IsValid() || !fresh.IsValid()) return false;
    char line[kTokenSize];
    for (int i = 0; i < 6; ++i) {
        stored.ReadLine(line, sizeof line);
        fresh.ReadLine(line, sizeof line);
    }
    uint32_t at = stored.Tell();
    // Seeking to the current place drops the partly used windows, so both block walks start right
    // after line six even when the skipped lines differ in length.
    stored.Seek(at);
    fresh.Seek(fresh.Tell());
    if (storedLength < at) return false;
    int64_t left = int64_t(storedLength) - at;
    while (left > 0) {
        if (!stored.NextBlock() || !fresh.NextBlock()) return false;
        if (stored.Count() == 0 || fresh.Count() == 0) return false;
        // The stored stream may be followed by other data in its file, so the last block is
        // compared only up to the bytes that belong to it.
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(fresh.Count())));
        if (n > stored.Count() || std::memcmp(stored.Block(), fresh.Block(), n) != 0) return false;
        left -= static_cast<int64_t>(fresh.Count());
    }
    return true;
}

}  // namespace ust
