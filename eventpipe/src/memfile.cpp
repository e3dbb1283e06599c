// KMemFile on POSIX mmap.
#include "eventpipe/memfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace eventpipe {

// Maps one file at a time into memory and keeps the view in step with the file's length. Open
// takes the descriptor and maps through Remap, Ensure grows a writable view, Refresh follows
// growth made elsewhere, and Close cuts the file to its final length. Ensure and Refresh may
// replace the view, so a pointer obtained before either call must not be used after it.
size_t KMemFile::Granularity() {
    static const size_t g = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        return std::max<size_t>(65536, page > 0 ? size_t(page) : 4096);
    }();
    return g;
}

// Works in whole steps of g: with g = 65536 a size of 65537 gives 131072, while 65536 stays as it
// is.
size_t KMemFile::RoundUp(size_t size) const {
    size_t g = Granularity();
    return (size + g - 1) / g * g;
}

KMemFile::~KMemFile() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
}

void KMemFile::Unmap() {
    if (view_) ::munmap(view_, mapped_);
    view_ = nullptr;
    mapped_ = 0;
}

void* KMemFile::Open(const char* fileName, size_t minimalSize, bool readOnly) {
    if (fd_ >= 0 || !fileName) return nullptr;
    readOnly_ = readOnly;
    fd_ = ::open(fileName, readOnly ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return nullptr;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        fd_ = -1;
        return nullptr;
    }
    size_t size = size_t(st.st_size);
    seenSize_ = size;
    // A new or empty file still needs a non-empty mapping, since mmap refuses length 0; a
    // minimalSize of 0 thus becomes one whole step.
    if (size == 0) size = RoundUp(std::max<size_t>(minimalSize, 1));
    if (readOnly && st.st_size == 0) {
        ::close(fd_);
        fd_ = -1;
        return nullptr;
    }
    try {
        return Remap(readOnly ? size_t(st.st_size) : size);
    } catch (const MemFileError&) {
        ::close(fd_);
        fd_ = -1;
        return nullptr;
    }
}

void* KMemFile::Remap(size_t size) {
    if (size == 0) return view_;
    if (fd_ < 0) throw MemFileError("no file is open");
    // The old view goes first, so when a later step throws, view_ is null and mapped_ is 0.
    Unmap();
    size_t length = readOnly_ ? size : RoundUp(size);
    if (!readOnly_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw MemFileError(std::strerror(errno));
        // Back the whole view with the file, so that no access can fault.
        if (size_t(st.st_size) < length && ::ftruncate(fd_, off_t(length)) != 0)
            throw MemFileError(std::string("cannot extend the file: ") + std::strerror(errno));
    }
    void* p = ::mmap(nullptr, length, readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) throw MemFileError(std::string("cannot map the file: ") + std::strerror(errno));
    view_ = p;
    mapped_ = length;
    return view_;
}

void* KMemFile::Ensure(size_t size) {
    if (fd_ < 0) return nullptr;
    if (size <= mapped_) return view_;
    if (readOnly_) return nullptr;
    try {
        return Remap(size);
    } catch (const MemFileError&) {
        return nullptr;
    }
}

void* KMemFile::Refresh() {
    if (fd_ < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return view_;
    size_t size = size_t(st.st_size);
    if (size > seenSize_) {
        seenSize_ = size;
        // Growth within the mapped length needs no new view: the shared mapping already covers
        // those bytes.
        if (size > mapped_) {
            try {
                return Remap(size);
            } catch (const MemFileError&) {
                return nullptr;
            }
        }
    }
    return view_;
}

bool KMemFile::Close(size_t finalSize) {
    if (fd_ < 0) return false;
    if (view_ && !readOnly_) ::msync(view_, mapped_, MS_SYNC);
    Unmap();
    bool ok = true;
    // RoundUp may have left the file longer than its content; finalSize trims that padding once
    // the view is gone.
    if (!readOnly_) ok = ::ftruncate(fd_, off_t(finalSize)) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    seenSize_ = 0;
    return ok;
}

}  // namespace eventpipe
