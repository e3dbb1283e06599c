/*
 * Writes a text listing of signal values, one row per stored time step, with columns wide enough
 * for the longest value each signal's type is expected to show. OpenFile comes first, then
 * InitTable, which fixes the columns and writes the header; after that StoreValues formats a row
 * into line_ and Put sends it to the file. Close commits the file, while TakeFile hands it to the
 * caller instead. Restart cuts the file back to its header, relying on the line width worked out
 * in InitTable.
 */
#include "kernel/control/listform.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "kernel/builtins/cellprocs.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "platform/files.h"
#include "typerecords.h"
#include "values.h"

namespace {
constexpr int kTimeWidth = 11;
constexpr int kDeltaWidth = 7;

int LongestLiteral(const kpc::TypeRef& t) {
    int m = 0;
    for (uint32_t p = 0, n = t.Literals(); p < n; ++p)
        m = std::max(m, t.LiteralIsIdentifier(p) ? int(t.LiteralName(p).size()) : 1);
    return m;
}

// Widths are worst cases: an Integer needs 11 characters, as in -2147483648. Kinds without a width
// here give 0, which leaves the column to be sized by the signal's path.
int ScalarWidth(const kpc::TypeRef& t) {
    switch (t.Kind()) {
    case kpc::tkind::Time: return 20;
    case kpc::tkind::Integer: return 11;
    case kpc::tkind::Enumeration: return LongestLiteral(t);
    case kpc::tkind::Float:
    case kpc::tkind::Physical: return 16;
    default: return 0;
    }
}

// Declared ahead because arrays and records nest in each other: ArrayBody calls RecordBody, which
// comes back to ArrayBody through FieldWidth.
int64_t RecordBody(const kpc::TypeRef& t);

// Width of the elements of an array, without its own parentheses.
int64_t ArrayBody(const kpc::TypeRef& t) {
    int64_t n = t.Elements();
    if (n <= 0) return 0;
    kpc::TypeRef e = t.Element();
    switch (e.Kind()) {
    // Each element counts its own width plus one separator, and the last has no separator: three
    // Integers take 3 * 12 - 1 = 35.
    case kpc::tkind::Time: return n * 21 - 1;
    case kpc::tkind::Integer: return n * 12 - 1;
    case kpc::tkind::Float:
    case kpc::tkind::Physical: return n * 17 - 1;
    case kpc::tkind::Enumeration: {
        int longest = LongestLiteral(e);
        // Arrays of one-character literals are counted as a plain string, with no separators.
        if (e.AllCharacters() && longest == 1) return n;
        return n * (longest + 1) - 1;
    }
    // The 3 is two parentheses and a separator around each nested element.
    case kpc::tkind::Array: return n * (ArrayBody(e) + 3) - 1;
    case kpc::tkind::Record: return n * (RecordBody(e) + 3) - 1;
    case kpc::tkind::Access: return 0;
    default: return n - 1;
    }
}

int64_t FieldWidth(const kpc::TypeRef& f) {
    switch (f.Kind()) {
    case kpc::tkind::Array: return ArrayBody(f) + (kpc::IsSimpleType(f.Element()) ? 0 : 2);
    case kpc::tkind::Record: return RecordBody(f) + 2;
    case kpc::tkind::Access: return 0;
    default: return ScalarWidth(f);
    }
}

int64_t RecordBody(const kpc::TypeRef& t) {
    int64_t w = 0;
    uint32_t n = t.Fields();
    for (uint32_t f = 0; f < n; ++f) w += FieldWidth(t.Field(f));
    // One separator between fields. The test also keeps the unsigned n - 1 from wrapping for a
    // record without fields. An Integer and a Time field give 11 + 20 + 1 = 32.
    return w + (n > 1 ? n - 1 : 0);
}

int64_t ValueWidth(const kpc::TypeRef& t) {
    switch (t.Kind()) {
    case kpc::tkind::Array: return ArrayBody(t) + (kpc::IsSimpleType(t.Element()) ? 0 : 2);
    case kpc::tkind::Record: return RecordBody(t) + 2;
    default: return ScalarWidth(t);
    }
}
}  // namespace

ListformOutput::ListformOutput() = default;
ListformOutput::~ListformOutput() = default;
ListformOutput::ListformOutput(ListformOutput&&) noexcept = default;
ListformOutput& ListformOutput::operator=(ListformOutput&&) noexcept = default;

int ListformOutput::OpenFile(const char* name) {
    file_ = std::make_unique<plat::AtomicFile>(name ? name : "");
    if (!name || !*name || !file_->Open()) {
        error_ = file_->Error();
        file_.reset();
        BSimul::WriteToLog(fmt::format("Cannot write to file {}", name ? name : "").c_str());
        return 0;
    }
    return 1;
}

int ListformOutput::evalIdentLength(uint32_t object) const { return int(kpc::KP_SignalPath(object).size()); }

int ListformOutput::evalLength(uint32_t object) const {
    int64_t v = ValueWidth(kpc::SignalObjectType(object));
    return int(std::max<int64_t>(evalIdentLength(object), v));
}

// Takes effect only if called before InitTable first builds the table; an empty list selects every
// signal.
void ListformOutput::SelectSignals(std::vector<uint32_t> objects) { selected_ = std::move(objects); }

void ListformOutput::InitTable() {
    signalCount_ = kpc::SignalObjectCount();
    if (tableBuilt_) return;
    objects_.clear();
    if (selected_.empty()) {
        for (uint32_t s = 0; s < signalCount_; ++s) objects_.push_back(s);
    } else {
        // The given order and any duplicates are kept; indexes past the last signal are dropped.
        for (uint32_t s : selected_)
            if (s < signalCount_) objects_.push_back(s);
    }
    columns_.clear();
    // The times are the kernel's, in picoseconds.
    columns_.push_back({"ps", kTimeWidth});
    columns_.push_back({"delta", kDeltaWidth});
    // The extra 1 keeps a blank between neighbouring columns, since entries are right-aligned.
    for (uint32_t s : objects_) columns_.push_back({kpc::KP_SignalPath(s), evalLength(s) + 1});
    lineWidth_ = 0;
    for (const Column& c : columns_) lineWidth_ += c.width;
    tableBuilt_ = true;
    PutHeader();
}

void ListformOutput::PutHeader() {
    std::string h;
    for (const Column& c : columns_) h += fmt::format("{:>{}}", c.name, c.width);
    WriteLine(h);
    headerWritten_ = true;
}

void ListformOutput::AddTime(int64_t time, int64_t delta) {
    // Starts the row afresh, so a stored row that was not Put is replaced. The delta carries its
    // sign: time 1500, delta 0 ends in "1500" and "+0", each padded to its width.
    line_ = fmt::format("{:>{}}{:+{}d}", uint64_t(time), kTimeWidth, int32_t(delta), kDeltaWidth);
    if (time != lastTime_) {
        rowsAtTime_ = 0;
        lastTime_ = time;
    } else {
        ++rowsAtTime_;
    }
}

void ListformOutput::StoreValues(int64_t time, int64_t delta) {
    if (!tableBuilt_) return;
    // A row is written while the run goes on: the gate network's outputs
    // that only its gates read are in the value tables only when it puts
    // them there.
    builtins::cellproc::SyncGateNetworkValues();
    AddTime(time, delta);
    // Columns 0 and 1 are time and delta, so object c belongs to column c + 2.
    for (size_t c = 0; c < objects_.size() && c + 2 < columns_.size(); ++c)
        line_ += fmt::format("{:>{}}", kpc::SignalObjectValueText(objects_[c]), columns_[c + 2].width);
    rowPending_ = true;
}

void ListformOutput::Put() {
    if (!tableBuilt_) return;
    if (!headerWritten_) {
        PutHeader();
        rowPending_ = false;
        return;
    }
    // With no new row stored since the last Put, a blank line of full width is written instead of
    // repeating the old row.
    if (!rowPending_) line_.assign(size_t(lineWidth_), ' ');
    WriteLine(line_);
    rowPending_ = false;
}

void ListformOutput::WriteLine(const std::string& line) {
    if (!file_) return;
    file_->Write(line);
    file_->Write("\r\n");
}

bool ListformOutput::Close() {
    if (!file_) return true;
    bool ok = file_->Commit();
    // The error text must be copied before the file object is released.
    if (!ok) error_ = file_->Error();
    file_.reset();
    return ok;
}

// Ownership passes to the caller; later lines are dropped and Close returns true, as with no file
// open.
std::unique_ptr<plat::AtomicFile> ListformOutput::TakeFile() { return std::move(file_); }

int ListformOutput::Restart() {
    lastTime_ = 0;
    rowsAtTime_ = 0;
    if (!file_ || !headerWritten_) return 0;
    // Keep the header with its line end and write on after it.
    std::FILE* f = file_->Stream();
    // The 2 is the "\r\n" that WriteLine adds. With one signal column of width 9, the header is 11
    // + 7 + 9 = 27 characters and 29 bytes are kept.
    long keep = long(lineWidth_) + 2;
    // The order matters: buffered rows are flushed first so they cannot land after the cut, and
    // the seek comes last because ftruncate leaves the file position where it was, past the new
    // end.
    if (std::fflush(f) != 0 || ftruncate(fileno(f), keep) != 0 || std::fseek(f, keep, SEEK_SET) != 0) return 0;
    return 1;
}

std::string ListformOutput::GetCurSignalValue(const char* path) {
    return path ? kpc::SignalPathValueText(path) : std::string();
}
