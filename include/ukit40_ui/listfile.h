// A signal table read from a list file (one column per traced signal, one
// row per time point: "ps delta NAME..." then rows of values).  The file is
// mapped, not read: a seek is a binary search over the rows, so opening and
// showing any part of a file costs the same whatever its size.
#pragma once

#include "ukit40_ui/dyngridrows.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ukit {

class ListFileTable : public ISignalTable {
public:
    ListFileTable() = default;
    ~ListFileTable() override;
    ListFileTable(const ListFileTable&) = delete;
    ListFileTable& operator=(const ListFileTable&) = delete;

    // Maps the file and reads its header; false with `error` naming the
    // file and what is wrong.
    bool Open(const std::filesystem::path& file, std::string* error);
    void Close();
    const std::vector<std::string>& Signals() const { return signals_; }
    const std::string& TimeUnit() const { return unit_; }
    // The column handle of the first signal (the grid's time and delta
    // columns come before it).
    void SetFirstSignalHandle(int handle) { firstHandle_ = handle; }
    // The first problem met in a row ("FILE: line N: ..."), empty if none.
    const std::string& RowError() const { return rowError_; }
    // The time of the last row (-1 for a file without rows).
    int64_t LastTime();

    void SeekTime(int64_t time, bool painting) override;
    int64_t NextEvent() override;
    int64_t GetEventTime() override { return time_; }
    int32_t GetEventDelta() override { return delta_; }
    const char* GetCellText(int32_t column) override;

private:
    // Parses the row at `at`: its time (and delta, and the cells when
    // `cells`); false for a malformed row.
    bool ParseRow(size_t at, int64_t* time, int32_t* delta, bool cells);
    size_t LineStart(size_t at) const;  // start of the line holding `at`
    size_t NextLine(size_t at) const;   // start of the line after the one at `at`
    size_t LineNumber(size_t at) const;
    size_t LastRow() const;  // start of the last non-blank row, or size_

    std::filesystem::path path_;
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t rowsStart_ = 0;
    size_t cursor_ = 0;  // the next row NextEvent reads
    std::string unit_;
    std::vector<std::string> signals_;
    std::vector<std::string_view> cells_;
    std::string cellText_;
    int64_t time_ = -1;
    int32_t delta_ = 0;
    int firstHandle_ = 2;
    std::string rowError_;
};

}  // namespace ukit
