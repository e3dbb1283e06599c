// ListformOutput: a list file of the elaborated design's signals, a fixed-
// width text table with a header line of names and one row per stored time
// point.  Columns: "ns" (11 characters), "delta" (7), then one per signal
// object in index order (or the objects selected), each 1 + the larger of its name's length and the
// widest value of its type; every field right-aligned; lines end in CR LF.
// A time wider than its column pushes the rest of its row to the right
// instead of overwriting it.  The file is written through a temporary and
// put in place by Close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class AtomicFile;
}

class ListformOutput {
public:
    ListformOutput();
    virtual ~ListformOutput();
    // The object owns its file and buffers: it moves, it does not copy.
    ListformOutput(const ListformOutput&) = delete;
    ListformOutput& operator=(const ListformOutput&) = delete;
    ListformOutput(ListformOutput&&) noexcept;
    ListformOutput& operator=(ListformOutput&&) noexcept;

    // 1 when the file's temporary could be created; 0 (with "Cannot write to
    // file " and the name in the simulator log) otherwise.
    int OpenFile(const char* name);
    // The signal objects that get columns, in this order; called before
    // InitTable.  Without it (or with none) every signal object does.
    void SelectSignals(std::vector<uint32_t> objects);
    // Builds the columns from the model's signal objects and writes the
    // header line (once).
    virtual void InitTable();
    // Prepares a row of the current values at (time, delta); Put writes it.
    void StoreValues(int64_t time, int64_t delta);
    void Put();
    // Puts the file in place; false when it could not be written.
    bool Close();
    // Hands the file over, unfinished, to be put in place together with
    // other outputs (null when none is open); rows are no longer written.
    std::unique_ptr<plat::AtomicFile> TakeFile();
    // Back to the header: later rows follow it.  1 when done.
    virtual int Restart();

    // Widths of a signal's column less one, and of its name.
    int evalLength(uint32_t object) const;
    int evalIdentLength(uint32_t object) const;
    // The value text of a signal path; empty when the path names nothing.
    static std::string GetCurSignalValue(const char* path);
    // The reason the last Close failed.
    const std::string& Error() const { return error_; }
    uint32_t SignalCount() const { return signalCount_; }
    int LineWidth() const { return lineWidth_; }

private:
    struct Column {
        std::string name;
        int width;
    };
    void AddTime(int64_t time, int64_t delta);
    void PutHeader();
    void WriteLine(const std::string& line);

    int64_t lastTime_ = -1;
    uint32_t rowsAtTime_ = 0;
    std::unique_ptr<plat::AtomicFile> file_;
    uint32_t signalCount_ = 0;
    bool tableBuilt_ = false;
    bool headerWritten_ = false;
    std::vector<Column> columns_;
    std::vector<uint32_t> selected_;  // empty: every signal object
    std::vector<uint32_t> objects_;   // the object of each signal column
    std::string line_;
    bool rowPending_ = false;
    int lineWidth_ = 0;
    std::string error_;
};
