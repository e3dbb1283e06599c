// journal: the host's message log.  Every deliverable writes its messages,
// report lines and progress meters here.  By default lines go to standard
// error as "<source> <identifier>: <text>"; a program or a test can install
// its own sink.  All calls are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The log's calls, with the argument lists the deliverables use.
void Q27log_PrintFormattedString(long level, const char* source, const char* identifier, const char* text);
void Q27log_PrintMessage(const char* source, const char* text);
void Q27log_PrintFormattedMessage(const char* text, const char* source, const char* id, long kind, const char* viewer,
                                  const char* file, const char* e1, const char* position, const char* e2,
                                  const char* e3);
long Q27log_CreateProgress(const char* caption, long low, long high);
int Q27log_UpdateProgress(long handle, long position);
int Q27log_DestroyProgress(long handle);

namespace journal {

// Message levels as the deliverables pass them.
enum Level : int32_t {
    kError = 1,
    kWarning = 2,
    kReport = 4,
    kInfo = 6,
    kDetail = 7,
    kFailure = 8,
    kDeltaOverflow = 9,
    kReportWarning = 10,
};

// One message as the log received it.
struct Entry {
    enum class Kind { Formatted, Message, Linked, ProgressCreate, ProgressUpdate, ProgressDestroy };
    Kind kind = Kind::Formatted;
    int32_t level = 0;
    std::string source;
    std::string identifier;  // "%s_%04d" message identifier, or empty
    std::string text;
    // Linked messages: the source position they point at.
    int32_t linkKind = 0;
    std::string viewer;
    std::string file;
    std::string position;
    // Progress meters.
    long handle = 0;
    long low = 0, high = 0, value = 0;
};

// Formats a message identifier: module name and number as "%s_%04d".
std::string MessageId(const std::string& module, int number);

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const Entry& e) = 0;
    // Answer to a progress update: false asks the operation to stop.
    virtual bool Continue(long handle) { return true; }
};

// A message entry as one line: "<source> <identifier>: <text>", a linked
// message followed by " [FILE POSITION]".
std::string EntryLine(const Entry& e);

// Writes each line to standard error.  Levels above `maxLevel` are dropped.
class StderrSink : public Sink {
public:
    explicit StderrSink(int32_t maxLevel = 7) : maxLevel_(maxLevel) {}
    void Write(const Entry& e) override;

private:
    int32_t maxLevel_;
};

// Keeps every entry, for tests and for programs that show the log later.
class CaptureSink : public Sink {
public:
    void Write(const Entry& e) override;
    bool Continue(long handle) override;
    std::vector<Entry> Entries() const;
    // The texts of the Formatted and Message entries, in order.
    std::vector<std::string> Texts() const;
    void Clear();
    // Makes progress updates of the given handle (0: any) answer "stop" from
    // the n-th update on (n counted from 1).
    void StopProgressAfter(long handle, int n);

private:
    mutable std::mutex mu_;
    std::vector<Entry> entries_;
    long stopHandle_ = -1;
    int stopAfter_ = 0;
    int updates_ = 0;
};

// Installs a sink (nullptr: back to standard error).  Returns the previous
// one.  The sink must outlive its installation.
Sink* SetSink(Sink* sink);

// Installs a sink for the life of the object.
class ScopedSink {
public:
    explicit ScopedSink(Sink* sink) : previous_(SetSink(sink)) {}
    ~ScopedSink() { SetSink(previous_); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Sink* previous_;
};

}  // namespace journal
