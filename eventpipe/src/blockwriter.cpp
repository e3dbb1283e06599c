#include "blockwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/heap.h"

namespace eventpipe::detail {

namespace {

// Two blocks in flight beside the one being filled absorb the moments where
// the disk is slower than the formatting.
constexpr int kBlocks = 4;

// A second descriptor of the file `fd` writes to, opened for direct writes:
// only for a regular file written at its own position (not appended to),
// and only where the file system takes O_DIRECT.  -1 otherwise.
int OpenDirect(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) || (flags & O_ACCMODE) == O_RDONLY) return -1;
    if (::lseek(fd, 0, SEEK_CUR) < 0) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

}  // namespace

void KBlockWriter::FreeAligned::operator()(char* p) const { ::operator delete[](p, std::align_val_t(kAlign)); }

char* KBlockWriter::NewBlock() {
    // Room for the carried bytes in front of a whole block.
    return static_cast<char*>(::operator new[](kStride, std::align_val_t(kAlign)));
}

KBlockWriter::KBlockWriter(int fd) : KBlockWriter(fd, OpenDirect(fd)) {}

KBlockWriter::KBlockWriter(int fd, int directFd) : fd_(fd), directFd_(directFd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    dataAt_ = guard_ = at < 0 ? 0 : int64_t(at);
    if (directFd_ >= 0) {
        positioned_ = true;
        direct_.store(true, std::memory_order_relaxed);
    }
}

KBlockWriter::~KBlockWriter() {
    Stop();
    plat::UnmapHugePages(region_, kBlocks * kStride);
}

char* KBlockWriter::First() {
    storage_.emplace_back(NewBlock());
    current_ = data_ = storage_.back().get();
    carried_ = 0;
    return data_;
}

char* KBlockWriter::Put(char* full, size_t size) { return Hand(full, size, kNoMarker); }

char* KBlockWriter::PutMarked(char* full, size_t size, int64_t strikeAt) {
    return Hand(full, size, strikeAt < 0 ? -1 : strikeAt);
}

char* KBlockWriter::Hand(char* full, size_t size, int64_t strikeAt) {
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
            // The blocks in flight on huge pages where the system gives
            // them: a direct write pins its memory page by page and hands
            // the disk a list of its pieces, 256 a block from small pages,
            // a few from huge ones; the disk then takes the blocks faster
            // and the writes cost less system time.  The first block (small
            // pages: a stream may stay within it) is given up once written.
            region_ = static_cast<char*>(plat::MapFilledHugePages(kBlocks * kStride));
            if (region_) {
                for (int i = 0; i < kBlocks; ++i) empty_.push_back(region_ + size_t(i) * kStride);
                retired_ = current_;
            } else {
                for (int i = int(storage_.size()); i < kBlocks; ++i) {
                    storage_.emplace_back(NewBlock());
                    empty_.push_back(storage_.back().get());
                }
            }
        } catch (const std::exception&) {
            // No thread (or no memory for more blocks): the caller writes
            // its blocks itself, as before the stream grew.
            if (empty_.empty()) alone_ = true;
        }
    }
    if (failed_.load(std::memory_order_relaxed) || stop_) return full;  // nothing more is written

    // What goes to which descriptor, and what is carried to the next block.
    char* const start = data_ - carried_;
    const int64_t at = dataAt_ - int64_t(carried_);
    const size_t total = carried_ + size;
    const int64_t end = at + int64_t(total);
    const bool marked = strikeAt != kNoMarker;
    Block block{current_};
    block.strikeAt = strikeAt;
    const char* carryFrom = nullptr;
    size_t carry = 0;
    bool carryWritten = false;
    const bool direct = direct_.load(std::memory_order_relaxed);
    if (direct && at % int64_t(kAlign) == 0 && reinterpret_cast<uintptr_t>(start) % kAlign == 0) {
        const size_t whole = total & ~(kAlign - 1);
        const size_t tail = total - whole;
        const int64_t tailAt = at + int64_t(whole);
        block.direct = start;
        block.directSize = whole;
        block.directAt = at;
        const bool keep = tail > 0 && tailAt >= guard_;
        // A marker's block is in the file whole before its commit.
        if (tail > 0 && (!keep || marked)) {
            block.plain = start + whole;
            block.plainSize = tail;
            block.plainAt = tailAt;
        }
        if (keep) {
            carryFrom = start + whole;
            carry = tail;
            carryWritten = marked;
        }
    } else {
        // Through the caller's descriptor, from the first byte not yet
        // written; the tail after the last aligned place is carried when
        // the block holds it, so the next block is written directly again.
        const size_t skip = carryWritten_ ? carried_ : 0;
        block.plain = start + skip;
        block.plainSize = total - skip;
        block.plainAt = at + int64_t(skip);
        const int64_t aligned = end & ~int64_t(kAlign - 1);
        if (direct && aligned >= at && aligned >= guard_ && aligned < end) {
            carryFrom = start + (aligned - at);
            carry = size_t(end - aligned);
            carryWritten = true;
        }
    }
    // Everything up to a marker may be struck out later.
    if (marked) guard_ = end;

    char* next = nullptr;
    if (alone_) {
        if (!WriteBlock(block, true)) failed_.store(true, std::memory_order_relaxed);
        next = current_;
        if (carry) std::memmove(next, carryFrom, carry);
    } else {
        queue_.push_back(block);
        wake_.notify_one();
        done_.wait(lock, [this] { return !empty_.empty() || failed_.load(std::memory_order_relaxed); });
        if (empty_.empty()) {
            // The writes failed and the queue was dropped: take back any block.
            return full;
        }
        next = empty_.back();
        empty_.pop_back();
        if (carry) std::memcpy(next, carryFrom, carry);
        // Nothing is carried from the first block any more.
        if (retiredBack_) {
            std::erase_if(storage_, [this](const auto& s) { return s.get() == retired_; });
            retired_ = nullptr;
            retiredBack_ = false;
        }
    }
    current_ = next;
    data_ = next + carry;
    carried_ = carry;
    carryWritten_ = carryWritten;
    dataAt_ = end;
    return data_;
}

bool KBlockWriter::WritePendingCarry() {
    if (carried_ == 0 || carryWritten_) return true;
    if (!WriteAll(data_ - carried_, carried_, dataAt_ - int64_t(carried_))) return false;
    carryWritten_ = true;
    return true;
}

bool KBlockWriter::Drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_ && !committing_; });
    return !failed_.load(std::memory_order_relaxed);
}

bool KBlockWriter::WriteNow(const char* data, size_t size) {
    if (!Drain()) return false;
    // The thread is idle until the next Put, and Drain ordered its writes
    // before these.  The bytes carried in front of the block go first (in
    // the same write when the block itself follows them).
    bool ok;
    if (data == data_ && size > 0 && carried_ > 0 && !carryWritten_) {
        ok = WriteAll(data_ - carried_, carried_ + size, dataAt_ - int64_t(carried_));
    } else {
        ok = WritePendingCarry() && (size == 0 || WriteAll(data, size, dataAt_));
    }
    if (!ok) {
        std::lock_guard lock(mutex_);
        failed_.store(true, std::memory_order_relaxed);
        return false;
    }
    if (size > 0) {
        // The caller fills its block from the start again, now at the end
        // of the file: written through the caller's descriptor until a
        // block ends at an aligned place.
        carryWritten_ = true;
        carried_ = 0;
        dataAt_ += int64_t(size);
        guard_ = dataAt_;
    }
    // The descriptor's own position follows the file's end.
    if (positioned_) ::lseek(fd_, dataAt_, SEEK_SET);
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
    // What was handed over includes the bytes carried to the block being
    // filled; the descriptor's own position follows the file's end.  Once:
    // the caller may close its descriptor after the first Stop.
    if (directFd_ < 0) return;
    if (!failed_.load(std::memory_order_relaxed)) {
        if (WritePendingCarry()) {
            ::lseek(fd_, dataAt_, SEEK_SET);
        } else {
            failed_.store(true, std::memory_order_relaxed);
        }
    }
    ::close(directFd_);
    directFd_ = -1;
    direct_.store(false, std::memory_order_relaxed);
}

void KBlockWriter::GiveBack(char* storage) {
    if (storage == retired_) {
        retiredBack_ = true;
    } else {
        empty_.push_back(storage);
    }
}

void KBlockWriter::DropQueue() {
    for (const Block& q : queue_) GiveBack(q.storage);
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
        GiveBack(b.storage);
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
    if (block.directSize > 0 && !WriteDirect(block.direct, block.directSize, block.directAt)) return false;
    if (block.plainSize > 0 && !WriteAll(block.plain, block.plainSize, block.plainAt)) return false;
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
        KeepError(errno ? errno : EIO);
        return false;
    }
    return Commit();
}

// Files that cannot be synchronised (pipes, terminals) count as committed.
bool KBlockWriter::Commit() {
    if (::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS) return true;
    KeepError(errno);
    return false;
}

void KBlockWriter::KeepError(int err) {
    int expected = 0;
    error_.compare_exchange_strong(expected, err, std::memory_order_relaxed);
}

bool KBlockWriter::WriteAll(const char* data, size_t size, int64_t at) {
    for (size_t done = 0; done < size;) {
        ssize_t n = positioned_ ? plat::WriteDescriptorAt(fd_, data + done, size - done, at + int64_t(done))
                                : plat::WriteDescriptor(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            KeepError(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
    }
    // Starts the disk on these bytes now; the commit at a flush then waits
    // for little.  Only a hint: files that cannot take it (pipes) ignore it.
    ::sync_file_range(fd_, at, int64_t(size), SYNC_FILE_RANGE_WRITE);
    return true;
}

// A file system that refuses direct writes answers EINVAL: the block and
// every one after it go through the caller's descriptor.  A short write
// leaves the rest unaligned: it goes there too.
bool KBlockWriter::WriteDirect(const char* data, size_t size, int64_t at) {
    size_t done = 0;
    while (done < size && direct_.load(std::memory_order_relaxed)) {
        ssize_t n = plat::WriteDescriptorAt(directFd_, data + done, size - done, at + int64_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL) {
            direct_.store(false, std::memory_order_relaxed);
            break;
        }
        if (n <= 0) {
            KeepError(n < 0 ? errno : EIO);
            return false;
        }
        done += size_t(n);
        if (done % kAlign != 0) break;
    }
    return done == size || WriteAll(data + done, size - done, at + int64_t(done));
}

}  // namespace eventpipe::detail
