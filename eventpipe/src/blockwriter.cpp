#include "blockwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/files.h"

namespace eventpipe::detail {

namespace {

// Two blocks in flight beside the one being filled absorb the moments where
// the disk is slower than the formatting.
constexpr int kBlocks = 4;

}  // namespace

KBlockWriter::KBlockWriter(int fd) : fd_(fd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    pos_ = at < 0 ? 0 : int64_t(at);
}

KBlockWriter::~KBlockWriter() { Stop(); }

char* KBlockWriter::First() {
    storage_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    return storage_.back().get();
}

char* KBlockWriter::Put(char* full, size_t size) { return Hand(Block{full, size}); }

char* KBlockWriter::PutMarked(char* full, size_t size, int64_t strikeAt) {
    return Hand(Block{full, size, strikeAt < 0 ? -1 : strikeAt});
}

char* KBlockWriter::Hand(const Block& block) {
    char* const full = block.data;
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() && !stop_ && !alone_) {
        // The stream outgrew its first block: from now on blocks are written
        // beside the formatting of the next one.
        try {
            // The commit thread first: the block writer's thread reads
            // whether there is one.  Without it the block writer commits
            // its markers itself.
            try {
                committer_ = std::thread([this] { RunCommits(); });
            } catch (const std::exception&) {
            }
            thread_ = std::thread([this] { Run(); });
            for (int i = int(storage_.size()); i < kBlocks; ++i) {
                storage_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
                empty_.push_back(storage_.back().get());
            }
        } catch (const std::exception&) {
            // No thread (or no memory for more blocks): the caller writes
            // its blocks itself, as before the stream grew.
            if (empty_.empty()) alone_ = true;
        }
    }
    if (failed_.load(std::memory_order_relaxed) || stop_) return full;  // nothing more is written
    if (alone_) {
        if (!WriteBlock(block, true)) failed_.store(true, std::memory_order_relaxed);
        return full;
    }
    queue_.push_back(block);
    wake_.notify_one();
    done_.wait(lock, [this] { return !empty_.empty() || failed_.load(std::memory_order_relaxed); });
    if (empty_.empty()) {
        // The writes failed and the queue was dropped: take back any block.
        return full;
    }
    char* next = empty_.back();
    empty_.pop_back();
    return next;
}

bool KBlockWriter::Drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_ && !committing_; });
    return !failed_.load(std::memory_order_relaxed);
}

bool KBlockWriter::WriteNow(const char* data, size_t size) {
    if (!Drain()) return false;
    if (size == 0) return true;
    // The thread is idle until the next Put, and Drain ordered its writes
    // before these.
    if (!WriteAll(data, size)) {
        std::lock_guard lock(mutex_);
        failed_.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void KBlockWriter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    // The block writer's last marker may still be committing.
    {
        std::lock_guard lock(mutex_);
        commitsEnd_ = true;
    }
    commitWake_.notify_one();
    if (committer_.joinable()) committer_.join();
}

void KBlockWriter::DropQueue() {
    for (const Block& q : queue_) empty_.push_back(q.data);
    queue_.clear();
}

void KBlockWriter::Run() {
    const bool commitHere = !committer_.joinable();
    std::unique_lock lock(mutex_);
    for (;;) {
        // A marker's block waits until the marker before it is committed
        // and struck out; other blocks go on while a commit waits for the
        // disk.
        wake_.wait(lock, [this] {
            if (queue_.empty()) return stop_;
            return queue_.front().strikeAt == kNoMarker || !committing_;
        });
        if (queue_.empty()) return;
        if (failed_.load(std::memory_order_relaxed)) {
            // A commit failed: nothing after it may reach the file.
            DropQueue();
            done_.notify_all();
            continue;
        }
        Block b = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        bool ok = WriteBlock(b, commitHere);
        lock.lock();
        busy_ = false;
        if (!ok) {
            failed_.store(true, std::memory_order_relaxed);
            // Nothing after a failed block may reach the file.
            DropQueue();
        } else if (b.strikeAt != kNoMarker && !commitHere) {
            committing_ = true;
            commitStrikeAt_ = b.strikeAt;
            commitWake_.notify_one();
        }
        empty_.push_back(b.data);
        done_.notify_all();
    }
}

void KBlockWriter::RunCommits() {
    std::unique_lock lock(mutex_);
    for (;;) {
        commitWake_.wait(lock, [this] { return committing_ || commitsEnd_; });
        if (!committing_) return;
        const int64_t strikeAt = commitStrikeAt_;
        lock.unlock();
        const bool ok = CommitMarker(strikeAt);
        lock.lock();
        committing_ = false;
        if (!ok) failed_.store(true, std::memory_order_relaxed);
        wake_.notify_one();
        done_.notify_all();
    }
}

bool KBlockWriter::WriteBlock(const Block& block, bool commit) {
    if (!WriteAll(block.data, block.size)) return false;
    if (block.strikeAt == kNoMarker || !commit) return true;
    return CommitMarker(block.strikeAt);
}

// The new end marker is on the disk before the old one is struck out.  A
// write that failed meanwhile (on the block writer's thread) is final: the
// old marker stays.
bool KBlockWriter::CommitMarker(int64_t strikeAt) {
    if (!Commit()) return false;
    if (strikeAt < 0) return true;
    if (failed_.load(std::memory_order_relaxed)) return false;
    errno = 0;
    if (plat::WriteDescriptorAt(fd_, ";", 1, strikeAt) != 1) {
        int expected = 0;
        error_.compare_exchange_strong(expected, errno ? errno : EIO, std::memory_order_relaxed);
        return false;
    }
    return Commit();
}

// Files that cannot be synchronised (pipes, terminals) count as committed.
bool KBlockWriter::Commit() {
    if (::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS) return true;
    int expected = 0;
    error_.compare_exchange_strong(expected, errno, std::memory_order_relaxed);
    return false;
}

bool KBlockWriter::WriteAll(const char* data, size_t size) {
    int64_t from = pos_;
    for (size_t done = 0; done < size;) {
        ssize_t n = plat::WriteDescriptor(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int expected = 0;
            error_.compare_exchange_strong(expected, n < 0 ? errno : EIO, std::memory_order_relaxed);
            return false;
        }
        done += size_t(n);
    }
    pos_ += int64_t(size);
    // Starts the disk on these bytes now; the commit at a flush then waits
    // for little.  Only a hint: files that cannot take it (pipes) ignore it.
    ::sync_file_range(fd_, from, int64_t(size), SYNC_FILE_RANGE_WRITE);
    return true;
}

}  // namespace eventpipe::detail
