/*
 * Reads a text table of signal values over time straight from a read-only memory map. Open maps
 * the file and checks the header and the first and last row. SeekTime then places cursor_ by
 * binary search, and NextEvent parses the row there into time_, delta_ and cells_ and moves on,
 * after which GetCellText serves the cells. Rows are addressed by byte offset, with size_ meaning
 * the end.
 */
#include "ukit40_ui/listfile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/timeunits.h"

namespace ukit {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

ListFileTable::~ListFileTable() { Close(); }

// A null data_ means nothing is mapped, so repeated calls do no harm; Open calls this first and
// again on failure.
void ListFileTable::Close() {
    if (data_) munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    signals_.clear();
}

bool ListFileTable::Open(const std::filesystem::path& file, std::string* error) {
    Close();
    path_ = file;
    const auto fail = [&](const std::string& what) {
        if (error) *error = file.string() + ": " + what;
        Close();
        return false;
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // mmap refuses a length of zero, so an empty file gets its own message here.
    if (st.st_size == 0) {
        ::close(fd);
        return fail("the file is empty (no list file header)");
    }
    // The mapping outlives the descriptor, which can be closed at once.
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return fail(std::strerror(errno));
    data_ = static_cast<const char*>(m);
    size_ = size_t(st.st_size);
    // Header: time unit, "delta", then the signal names.
    const size_t headerEnd = NextLine(0);
    std::vector<std::string> words;
    for (size_t i = 0; i < headerEnd;) {
        while (i < headerEnd && (IsBlank(data_[i]) || data_[i] == '\n')) ++i;
        const size_t s = i;
        while (i < headerEnd && !IsBlank(data_[i]) && data_[i] != '\n') ++i;
        if (i > s) words.emplace_back(data_ + s, i - s);
    }
    // The unit is written as the simulator writes it, in lower case.
    const bool unitOk = !words.empty() && plat::TimeUnitFromName(words[0], /*exactCase=*/true) >= 0;
    // A header "ns delta clk rst" gives the unit ns and the signals clk and rst; a header without
    // signals passes too.
    if (!unitOk || words.size() < 2 || words[1] != "delta")
        return fail("line 1: not a list file header (expected a time unit, \"delta\" and the signal names)");
    unit_ = words[0];
    signals_.assign(words.begin() + 2, words.end());
    rowsStart_ = headerEnd;
    cursor_ = rowsStart_;
    // The first and the last row must read; the others are checked as shown.
    int64_t t;
    int32_t d;
    // ParseRow's message already starts with the path and ": ", which fail adds again, so that
    // prefix is cut off.
    if (rowsStart_ < size_ && !ParseRow(rowsStart_, &t, &d, true)) return fail(rowError_.substr(file.string().size() + 2));
    if (LastRow() < size_ && !ParseRow(LastRow(), &t, &d, true))
        return fail(rowError_.substr(file.string().size() + 2));
    rowError_.clear();
    return true;
}

// Skips blanks and line ends at the end of the file, then backs up to the start of that line.
// Returns size_ when there is no row.
size_t ListFileTable::LastRow() const {
    size_t e = size_;
    while (e > rowsStart_ && (IsBlank(data_[e - 1]) || data_[e - 1] == '\n')) --e;
    return e > rowsStart_ ? LineStart(e - 1) : size_;
}

size_t ListFileTable::LineStart(size_t at) const {
    while (at > rowsStart_ && data_[at - 1] != '\n') --at;
    return at;
}

size_t ListFileTable::NextLine(size_t at) const {
    const void* nl = std::memchr(data_ + at, '\n', size_ - at);
    return nl ? size_t(static_cast<const char*>(nl) - data_) + 1 : size_;
}

size_t ListFileTable::LineNumber(size_t at) const {
    // Counted only for messages.
    size_t n = 1;
    for (size_t i = 0; i < at && i < size_; ++i) n += data_[i] == '\n';
    return n;
}

// A row "100 +2 1 0" gives time 100, delta 2 and the cells 1 and 0. With cells false the current
// cells_ stay untouched, which lets SeekTime and LastTime probe other rows.
bool ListFileTable::ParseRow(size_t at, int64_t* time, int32_t* delta, bool cells) {
    const size_t end = NextLine(at);
    size_t i = at;
    auto word = [&]() -> std::string_view {
        while (i < end && (IsBlank(data_[i]) || data_[i] == '\n')) ++i;
        const size_t s = i;
        while (i < end && !IsBlank(data_[i]) && data_[i] != '\n') ++i;
        return {data_ + s, i - s};
    };
    const auto bad = [&](const std::string& what) {
        if (rowError_.empty())
            rowError_ = path_.string() + ": line " + std::to_string(LineNumber(at)) + ": " + what;
        return false;
    };
    const std::string_view t = word();
    if (t.empty()) return bad("an empty row");
    int64_t tv = 0;
    if (std::from_chars(t.data(), t.data() + t.size(), tv).ec != std::errc() || tv < 0)
        return bad("the time '" + std::string(t) + "' is not a number");
    std::string_view d = word();
    // from_chars does not accept a leading plus sign.
    if (!d.empty() && d[0] == '+') d.remove_prefix(1);
    int32_t dv = 0;
    if (d.empty() || std::from_chars(d.data(), d.data() + d.size(), dv).ec != std::errc() || dv < 0)
        return bad("the delta is not a number");
    *time = tv;
    *delta = dv;
    if (cells) {
        cells_.clear();
        for (std::string_view w = word(); !w.empty(); w = word()) cells_.push_back(w);
        if (cells_.size() != signals_.size())
            return bad(std::to_string(cells_.size()) + " values for " + std::to_string(signals_.size()) + " signals");
    }
    return true;
}

// Needs rows in ascending time order. Both bounds stay on row starts; with rows at 0, 10 and 20,
// seeking 15 ends at the row for 20.
void ListFileTable::SeekTime(int64_t time, bool) {
    // Binary search over byte positions for the first row at or after time.
    size_t lo = rowsStart_, hi = size_;
    while (lo < hi) {
        const size_t mid = LineStart(lo + (hi - lo) / 2);
        int64_t t;
        int32_t d;
        if (mid < lo || !ParseRow(mid, &t, &d, false)) {
            // A malformed row ends the readable rows.
            hi = mid > lo ? mid : lo;
            break;
        }
        if (t < time)
            lo = NextLine(mid);
        else
            hi = mid;
    }
    cursor_ = lo;
}

// Skips blank lines. The end and a malformed row both give -1, which no parsed time can equal
// because negative times are rejected.
int64_t ListFileTable::NextEvent() {
    while (cursor_ < size_) {
        const size_t at = cursor_;
        cursor_ = NextLine(at);
        bool blank = true;
        for (size_t i = at; i < cursor_; ++i)
            if (!IsBlank(data_[i]) && data_[i] != '\n') blank = false;
        if (blank) continue;
        if (!ParseRow(at, &time_, &delta_, true)) {
            cursor_ = size_;
            return -1;
        }
        return time_;
    }
    return -1;
}

// Column numbers start at firstHandle_: if that is 100 and there are three cells, 100 to 102 have
// text and others give a blank. The next successful call overwrites the returned text.
const char* ListFileTable::GetCellText(int32_t column) {
    const int i = column - firstHandle_;
    if (i < 0 || i >= int(cells_.size())) return " ";
    cellText_.assign(cells_[size_t(i)]);
    return cellText_.c_str();
}

int64_t ListFileTable::LastTime() {
    if (!data_ || rowsStart_ >= size_) return -1;
    int64_t t;
    int32_t d;
    return LastRow() < size_ && ParseRow(LastRow(), &t, &d, false) ? t : -1;
}

}  // namespace ukit
