/*
 * Turns the Q27log_ calls into Entry records and hands them to the current sink. A call copies its
 * arguments into an Entry, taking null strings as empty, and Write then runs while g_mu is held,
 * so entries from many threads arrive one at a time. With no sink set, g_stderr receives them and
 * prints the text entries. CaptureSink stores entries instead and can ask a progress loop to stop.
 * Since g_mu is not recursive, a sink must not log or call SetSink from its own Write or Continue.
 */
#include "journal/journal.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace journal {

namespace {

std::mutex g_mu;
StderrSink g_stderr;
Sink* g_sink = nullptr;
// Handles start at 1, which leaves 0 free for CaptureSink to mean any handle.
std::atomic<long> g_nextProgress{1};

const char* Safe(const char* s) { return s ? s : ""; }

void Deliver(const Entry& e) {
    std::lock_guard<std::mutex> lock(g_mu);
    (g_sink ? g_sink : &g_stderr)->Write(e);
}

}  // namespace

// Pads to at least four digits: 33 gives _0033, while 12345 keeps all five. The buffer holds any
// int.
std::string MessageId(const std::string& module, int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "_%04d", number);
    return module + buf;
}

// Returns the previous sink, null for the stderr default, so a caller can put it back. Writes hold
// the same lock, so the old sink gets no further entry once this returns.
Sink* SetSink(Sink* sink) {
    std::lock_guard<std::mutex> lock(g_mu);
    Sink* prev = g_sink;
    g_sink = sink;
    return prev;
}

std::string EntryLine(const Entry& e) {
    std::string line = e.source;
    if (!e.identifier.empty()) line += (line.empty() ? "" : " ") + e.identifier;
    if (!line.empty()) line += ": ";
    line += e.text;
    if (e.kind == Entry::Kind::Linked && !e.file.empty()) line += " [" + e.file + " " + e.position + "]";
    return line;
}

void StderrSink::Write(const Entry& e) {
    switch (e.kind) {
    case Entry::Kind::Formatted:
        // Only Formatted entries are filtered by level; the other two text kinds print whatever
        // level they carry.
        if (e.level > maxLevel_) return;
        [[fallthrough]];
    case Entry::Kind::Message:
    case Entry::Kind::Linked:
        std::fprintf(stderr, "%s\n", EntryLine(e).c_str());
        break;
    case Entry::Kind::ProgressCreate:
    case Entry::Kind::ProgressUpdate:
    case Entry::Kind::ProgressDestroy: break;  // meters are not shown on a terminal log
    }
}

void CaptureSink::Write(const Entry& e) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(e);
}

bool CaptureSink::Continue(long handle) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopAfter_ <= 0) return true;
    if (stopHandle_ != 0 && stopHandle_ != handle) return true;
    // With stopAfter_ at 3, the first two matching updates return true and the third, like later
    // ones, returns false.
    return ++updates_ < stopAfter_;
}

std::vector<Entry> CaptureSink::Entries() const {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
}

std::vector<std::string> CaptureSink::Texts() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.kind == Entry::Kind::Formatted || e.kind == Entry::Kind::Message || e.kind == Entry::Kind::Linked)
            out.push_back(e.text);
    return out;
}

void CaptureSink::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.clear();
    updates_ = 0;
}

void CaptureSink::StopProgressAfter(long handle, int n) {
    std::lock_guard<std::mutex> lock(mu_);
    stopHandle_ = handle;
    stopAfter_ = n;
    updates_ = 0;
}

}  // namespace journal

using journal::Entry;

void Q27log_PrintFormattedString(long level, const char* source, const char* identifier, const char* text) {
    Entry e;
    e.kind = Entry::Kind::Formatted;
    e.level = static_cast<int32_t>(level);
    e.source = journal::Safe(source);
    e.identifier = journal::Safe(identifier);
    e.text = journal::Safe(text);
    journal::Deliver(e);
}

void Q27log_PrintMessage(const char* source, const char* text) {
    Entry e;
    e.kind = Entry::Kind::Message;
    e.level = journal::kInfo;
    e.source = journal::Safe(source);
    e.text = journal::Safe(text);
    journal::Deliver(e);
}

void Q27log_PrintFormattedMessage(const char* text, const char* source, const char* id, long kind, const char* viewer,
                                  const char* file, const char* /*e1*/, const char* position, const char* /*e2*/,
                                  const char* /*e3*/) {
    Entry e;
    e.kind = Entry::Kind::Linked;
    e.level = kind == 2 ? journal::kWarning : journal::kError;
    e.text = journal::Safe(text);
    e.source = journal::Safe(source);
    e.identifier = journal::Safe(id);
    e.linkKind = static_cast<int32_t>(kind);
    e.viewer = journal::Safe(viewer);
    e.file = journal::Safe(file);
    e.position = journal::Safe(position);
    journal::Deliver(e);
}

long Q27log_CreateProgress(const char* caption, long low, long high) {
    Entry e;
    e.kind = Entry::Kind::ProgressCreate;
    e.handle = journal::g_nextProgress++;
    e.text = journal::Safe(caption);
    e.low = low;
    e.high = high;
    journal::Deliver(e);
    return e.handle;
}

int Q27log_UpdateProgress(long handle, long position) {
    Entry e;
    e.kind = Entry::Kind::ProgressUpdate;
    e.handle = handle;
    e.value = position;
    // Locks here instead of calling Deliver, so that Write and Continue reach the same sink with
    // no SetSink in between.
    std::lock_guard<std::mutex> lock(journal::g_mu);
    journal::Sink* s = journal::g_sink ? journal::g_sink : &journal::g_stderr;
    s->Write(e);
    return s->Continue(handle) ? 1 : 0;
}

int Q27log_DestroyProgress(long handle) {
    Entry e;
    e.kind = Entry::Kind::ProgressDestroy;
    e.handle = handle;
    journal::Deliver(e);
    return 1;
}
