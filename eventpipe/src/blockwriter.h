// Writes blocks of whole records to a file in order.  The first block is
// written by the caller; once a stream outgrows it, full blocks go to a
// thread of their own, so that formatting the next block overlaps writing
// the last one, and the disk is asked to start writing each block at once
// so that the commit at the end has little left to wait for.  The commits
// of end markers, and the striking out of the marker before, are done by a
// second thread while the blocks after the marker are written: a commit
// waits for the disk, and only its order against the strike-out matters.
//
// A regular file takes its blocks through a second descriptor opened with
// O_DIRECT where the file system allows it: the kernel then moves them to
// the disk without copying them into its page cache.  Such a write has to
// begin at a place of the file and of memory aligned to kAlign and be a
// whole number of kAlign bytes long, so each block is written up to its
// last aligned place and the bytes after it (under kAlign) are carried to
// the front of the next block, ahead of the caller's records, and written
// again with it.  Bytes that must be in the file at once (the end of a
// marker's block before its commit, WriteNow, the close) go through the
// caller's descriptor; so do the blocks of files, pipes and file systems
// that refuse O_DIRECT, and a file's blocks once a direct write failed
// with EINVAL.  Bytes that may be struck out later (everything up to a
// marker) are never carried past the next block, so no direct write puts
// back a byte that a strike-out changed.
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
    // A huge page's size: each direct write is one request to the disk,
    // and the system time a write costs (the request, its notify of the
    // device) is mostly the same for 1 MiB as for 2.
    static constexpr size_t kBlockSize = size_t(2) << 20;
    static constexpr size_t kAlign = 4096;

    // The file is written from its current end; `fd` stays the caller's.
    explicit KBlockWriter(int fd);
    // As above, with the blocks' aligned parts written through `directFd`
    // (a descriptor of the same file, which this closes) when it is not
    // negative.
    KBlockWriter(int fd, int directFd);
    ~KBlockWriter();
    KBlockWriter(const KBlockWriter&) = delete;
    KBlockWriter& operator=(const KBlockWriter&) = delete;

    // The block to fill first (kBlockSize bytes).
    char* First();

    // Hands a block of `size` bytes (the last one returned) over to be
    // written and returns an empty one of kBlockSize bytes, waiting while
    // every block is still being written.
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
    // over; false when this or an earlier write failed.  `data` is either
    // the block being filled, which the caller then fills again from its
    // start, or other memory while that block is empty.
    bool WriteNow(const char* data, size_t size);

    // Whether blocks are still written through the direct descriptor.
    bool Direct() const { return direct_.load(std::memory_order_relaxed); }

    // Whether a write failed.  A failure is final: nothing is written after
    // it, so the file never holds records after a gap.
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }
    // The errno value of the failed write (0 while none failed).
    int ErrorNumber() const { return error_.load(std::memory_order_relaxed); }

    // Writes what was handed over and ends the thread.
    void Stop();

private:
    static constexpr int64_t kNoMarker = -2;  // a plain block
    // A block's storage: room for the carried bytes in front of kBlockSize.
    static constexpr size_t kStride = kBlockSize + kAlign;
    // A block handed over: an aligned part for the direct descriptor, then
    // a part for the caller's descriptor, each possibly empty.
    struct Block {
        char* storage;  // given back once written
        const char* direct = nullptr;
        size_t directSize = 0;
        int64_t directAt = 0;
        const char* plain = nullptr;
        size_t plainSize = 0;
        int64_t plainAt = 0;
        int64_t strikeAt = kNoMarker;  // see PutMarked
    };
    struct FreeAligned {
        void operator()(char* p) const;
    };

    void Run();
    void RunCommits();
    char* Hand(char* full, size_t size, int64_t strikeAt);
    static char* NewBlock();
    // The bytes carried to the front of the block being filled and not yet
    // written anywhere.
    bool WritePendingCarry();
    // Writes a block; a marker's commit too when `commit` is set.
    bool WriteBlock(const Block& block, bool commit);
    // Puts a written block back among the empty ones (the first block once
    // the others are on huge pages: it is then given up).
    void GiveBack(char* storage);
    void DropQueue();
    bool CommitMarker(int64_t strikeAt);
    bool WriteAll(const char* data, size_t size, int64_t at);
    bool WriteDirect(const char* data, size_t size, int64_t at);
    bool Commit();
    void KeepError(int err);

    const int fd_;
    int directFd_ = -1;
    // Whether plain writes go to explicit offsets (a regular file with a
    // direct descriptor) or to the descriptor's own position.
    bool positioned_ = false;
    std::atomic<bool> direct_{false};
    // The block being filled (the caller's): its storage, the pointer given
    // to the caller, the bytes carried in front of that pointer and the
    // file offset of the caller's first byte.
    char* current_ = nullptr;
    char* data_ = nullptr;
    size_t carried_ = 0;
    bool carryWritten_ = false;  // the carried bytes are written already
    int64_t dataAt_ = 0;
    // No byte before this offset is carried again: a marker there may be
    // struck out.
    int64_t guard_ = 0;
    std::vector<std::unique_ptr<char[], FreeAligned>> storage_;
    // The blocks in flight once the stream outgrew its first block, on huge
    // pages where the system gives them (kBlocks of kStride bytes), and the
    // first block, given up once written: retiredBack_ says it was.
    char* region_ = nullptr;
    char* retired_ = nullptr;
    bool retiredBack_ = false;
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
