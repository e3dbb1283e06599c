// Comparing the open document's waveform with a saved waveform file:
// matching the signals by name, the console report, the difference marks
// left in the document and the commands that act on them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tracepad/shell/difference.h"

namespace tpad {

class KDoc;
class KDifferenceMark;
class KEventsStreamReader;
class KSignalRecord;
struct KAddedSignals;

// Where the report goes: the host's console.  A link line carries a command
// string that reopens the document (its path) at a signal.
class IComparisonConsole {
public:
    virtual ~IComparisonConsole() = default;
    virtual void Message(const std::string& text) = 0;
    virtual void Link(const std::string& text, const std::string& documentPath, const std::string& command) = 0;
};

struct KComparisonResult {
    enum Status { kCompared, kFileError, kWaveformError, kTypeError };
    Status status = kCompared;
    // Matched leaves whose waveforms differ.
    int differences = 0;
    // The item key of the first difference mark in browsing order (0: none),
    // where the caret goes.
    int firstMark = 0;
};

class KWaveformComparison {
public:
    KWaveformComparison(KDoc& doc, IComparisonConsole& console);
    ~KWaveformComparison();
    KWaveformComparison(const KWaveformComparison&) = delete;
    KWaveformComparison& operator=(const KWaveformComparison&) = delete;

    // Compares the document with the waveform file at path (the file the
    // user chose): removes the marks of an earlier comparison, prints the
    // report, marks every difference and keeps the file open in the
    // document for the mark commands.
    KComparisonResult Compare(const std::string& path);

    // Builds the match tables and prints the matching report; false when a
    // type cannot be read.  leaves: waveform id -> file handle of the
    // scalar signals; fileToTop: file handle -> its top-level file signal.
    bool MatchSignals(KEventsStreamReader& file, std::map<int, int>& leaves, std::map<int, int>& fileToTop,
                      const std::string& filePath, const std::string& documentName);

    // Removes every difference mark and every signal a comparison added,
    // clears the undo history and releases the compared file.
    void RemoveDifferenceMarks();
    // The marks of a signal and of all its elements.
    void RemoveSignalDifferenceMarks(int id);
    // Forgets the marks of signals the document no longer has.
    void PruneDifferenceMarkLists();
    // Adds the compared signal of a mark to the document; false when it
    // cannot be loaded or is there already.
    bool ShowComparedSignal(int markKey);
    bool CanShowComparedSignal(int markKey);
    // Copies the compared file's values over the intervals of the marks (one
    // undo step), then removes the marks they cover and rebuilds the united
    // marks of their buses.  Answers how many marks were merged.
    int MergeDifferences(const std::vector<int>& markKeys);

    // The marks of a signal (item keys by time).
    std::vector<int> MarksOf(int id) const;
    // Every mark in the order the grid browses them: by row, then by time.
    std::vector<int> MarksInBrowseOrder() const;

    // What a command string's "-diffSignal=NAME" option shows: the signal
    // of that name (exact, then ignoring case; 0 when none or no option)
    // and the first difference mark (0 when there is none).
    struct KDiffSignalTarget {
        int signal = 0;
        int firstMark = 0;
    };
    KDiffSignalTarget ExecuteCommandString(const std::string& commandString) const;

    // The console line of a count ("Comparing waveforms done: 3 differences").
    static std::string DoneLine(int count);

private:
    using MarkSet = std::multimap<int64_t, int>;  // start time -> item key
    void PrintMessage(const std::string& text, int indent);
    void PrintSignalLink(const std::string& text, const std::string& fullName, int indent);
    void AddDifferenceMarks(int id, const KDifferenceList& list, int topHandle,
                            std::map<int, KSignalRecord*>& cache, std::set<int>& marked, KAddedSignals& batch);
    bool IsCandidate(int id);
    bool MergeOne(KDifferenceMark& mark);
    void RemoveCovered(int key, std::set<int>& working);
    KDifferenceMark* Mark(int key) const;
    int AddMark(int id, int64_t from, int64_t to, int topHandle, void* sharedInfo);

    KDoc& doc_;
    IComparisonConsole& console_;
    std::map<int, MarkSet> marks_;
    // The elements of the records loaded during one comparison, by handle.
    std::map<int, std::vector<KSignalRecord*>> loadedElements_;
};

}  // namespace tpad
