// The EDIF input: mapped into memory where the file allows it, so that
// tokens are views into it and no copy of the file is made.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "nx.h"

namespace nx {

EdifInput::EdifInput(EdifInput&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)),
      copy_(std::move(other.copy_)) {}

EdifInput::~EdifInput() {
    if (map_) ::munmap(map_, size_);
}

bool EdifInput::Map(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            map_ = p;
            size_ = static_cast<size_t>(st.st_size);
            ::madvise(map_, size_, MADV_SEQUENTIAL);
        }
    }
    ::close(fd);
    return map_ != nullptr;
}

std::string_view EdifInput::Text() const {
    if (map_) return {static_cast<const char*>(map_), size_};
    return copy_;
}

void EdifInput::Release(const char* upTo) {
    if (!map_) return;
    auto* base = static_cast<char*>(map_);
    if (upTo <= base || upTo > base + size_) return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t bytes = static_cast<size_t>(upTo - base) / page * page;
    // The pages are read again from the file should a name in them be
    // looked at later; only the memory they hold is given back.
    if (bytes > released_) {
        ::madvise(base + released_, bytes - released_, MADV_DONTNEED);
        released_ = bytes;
    }
}

}  // namespace nx
