// Writes blocks of whole records to a file in order.  The first block is
// written by the caller; once a stream outgrows it, full blocks go to a
// thread of their own, so that formatting the next block overlaps writing
// the last one, and the disk is asked to start writing each block at once
// so that the commit at the end has little left to wait for.  The commits
// of end markers, and the striking out of the marker before, are done by a
// second thread while the blocks after the marker are written: a commit
// waits for the disk, and only its order against the strike-out matters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace eventpipe::detail {

class KBlockWriter {
public:
    static constexpr size_t kBlockSize = size_t(1) << 20;

    // The file is written from its current end; `fd` stays the caller's.
    explicit KBlockWriter(int fd);
    ~KBlockWriter();
    KBlockWriter(const KBlockWriter&) = delete;
    KBlockWriter& operator=(const KBlockWriter&) = delete;

    // The block to fill first (kBlockSize bytes).
    char* First();

    // Hands a block of `size` bytes over to be written and returns an empty
    // one, waiting while every block is still being written.
    char* Put(char* full, size_t size);

    // Hands over a block that ends with an end marker, as Put: once the
    // block is in the file the file is committed, and when `strikeAt` is
    // not negative the byte there (the previous marker's first) becomes
    // ';' and the file is committed again.  The blocks after it are written
    // meanwhile, but a marker's block only once the marker before it is
    // committed and struck out: the file never holds more than two markers
    // not struck out, and a failed commit leaves no marker after it.
    char* PutMarked(char* full, size_t size, int64_t strikeAt);

    // Whether blocks are written by the thread (the stream outgrew its
    // first block); only the caller's thread changes what this reads.
    bool Threaded() const { return thread_.joinable() && !alone_; }

    // Waits until every block handed over is in the file and every marker's
    // commit done; false when a write or a commit failed.
    bool Drain();

    // Writes bytes at once on the caller's thread, after every block handed
    // over; false when this or an earlier write failed.
    bool WriteNow(const char* data, size_t size);

    // Whether a write failed.  A failure is final: nothing is written after
    // it, so the file never holds records after a gap.
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }
    // The errno value of the failed write (0 while none failed).
    int ErrorNumber() const { return error_.load(std::memory_order_relaxed); }

    // Writes what was handed over and ends the thread.
    void Stop();

private:
    static constexpr int64_t kNoMarker = -2;  // a plain block
    struct Block {
        char* data;
        size_t size;
        int64_t strikeAt = kNoMarker;  // see PutMarked
    };

    void Run();
    void RunCommits();
    char* Hand(const Block& block);
    // Writes a block; a marker's commit too when `commit` is set.
    bool WriteBlock(const Block& block, bool commit);
    void DropQueue();
    bool CommitMarker(int64_t strikeAt);
    bool WriteAll(const char* data, size_t size);
    bool Commit();

    const int fd_;
    int64_t pos_;  // the file offset of the next block
    std::vector<std::unique_ptr<char[]>> storage_;
    std::mutex mutex_;
    std::condition_variable wake_;  // for the thread: a block or the end
    std::condition_variable done_;  // for the caller: a block written
    std::deque<Block> queue_;
    std::vector<char*> empty_;
    bool busy_ = false;
    bool stop_ = false;
    bool alone_ = false;  // no thread could be started: blocks are written by the caller
    // The marker whose commit the commit thread has to do or is doing.
    bool committing_ = false;
    int64_t commitStrikeAt_ = -1;
    bool commitsEnd_ = false;  // the block writer's thread has ended
    std::condition_variable commitWake_;  // for the commit thread
    std::atomic<bool> failed_{false};
    std::atomic<int> error_{0};
    std::thread thread_;
    std::thread committer_;  // not started: the block writer commits its markers itself
};

}  // namespace eventpipe::detail
