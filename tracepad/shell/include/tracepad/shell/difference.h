// Where two waveforms of the same leaf signals differ: interval lists and
// the merged pass over two event streams that fills them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tpad {

class KEventsStreamReader;

// A difference from start to end; end -1 while the difference is open.
struct KDifferenceInterval {
    int64_t start = 0;
    int64_t end = -1;
    bool IsOpen() const { return end == -1; }
    friend bool operator==(const KDifferenceInterval&, const KDifferenceInterval&) = default;
};
// Ascending and non-overlapping; only the last interval can be open.
using KDifferenceList = std::vector<KDifferenceInterval>;

// A difference begins at t.  An earlier t than the last interval's start
// drops the intervals that start later; one beginning where the last ended
// continues it.
void OpenDifference(KDifferenceList& list, int64_t t);
// The open difference ends at t; one that would have no length is removed
// (a difference only between the delta steps of one time).
void CloseDifference(KDifferenceList& list, int64_t t);
// Adds a closed interval, uniting it with every interval it overlaps or
// touches.
void UniteInterval(KDifferenceList& list, KDifferenceInterval interval);

// One matched leaf: its handle in the file's stream and the bytes of one of
// its values (0 when the waveform's signal has no type: it is then compared
// by its end times only).  Handles in the waveform's stream are the ids.
struct KMatchedLeaf {
    int fileHandle = -1;
    int valueSize = 0;
};

// For every matched leaf (by waveform id), the intervals in which its value
// in the file differs from its value in the waveform; every leaf gets an
// entry, empty when nothing differs.  One pass over each stream after one
// seek to time 0; raises KFileException when a stream cannot be positioned.
void ComputeDifferences(KEventsStreamReader& file, KEventsStreamReader& waveform,
                        const std::map<int, KMatchedLeaf>& leaves, std::map<int, KDifferenceList>& differences);

}  // namespace tpad
