// KMemFile: a whole file mapped into memory, grown explicitly.
//
// A writable mapping is always backed by the file: growing the view first
// extends the file, so no access inside the view can fault.  Callers grow the
// view with Ensure before touching bytes beyond MappedSize(); Close cuts the
// file to its final size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace eventpipe {

// Raised by Remap when the mapping cannot be made (code 0xE0000001).
class MemFileError : public std::runtime_error {
public:
    explicit MemFileError(const std::string& what) : std::runtime_error(what) {}
    static constexpr uint32_t kCode = 0xE0000001u;
};

class KMemFile {
public:
    KMemFile() = default;
    KMemFile(const KMemFile&) = delete;
    KMemFile& operator=(const KMemFile&) = delete;
    virtual ~KMemFile();

    // Maps the file (created when absent unless read-only) and returns the
    // view, or null.  An empty file is mapped with minimalSize raised to the
    // granularity (writable only); a read-only empty file gives null.
    [[nodiscard]] void* Open(const char* fileName, size_t minimalSize, bool readOnly);
    // Makes the view cover at least size bytes (writable files grow);
    // returns the view, which may have moved, or null on failure.
    void* Ensure(size_t size);
    // Maps again with size raised to the granularity; throws MemFileError
    // when the mapping cannot be made.  Size 0 does nothing.
    void* Remap(size_t size);
    // Remaps when the file has grown since the last look; returns the view.
    void* Refresh();
    // Unmaps, sets the file's end at finalSize (writable files) and closes.
    [[nodiscard]] bool Close(size_t finalSize);

    void* View() const { return view_; }
    size_t MappedSize() const { return mapped_; }
    bool IsReadOnly() const { return readOnly_; }

    // The step in which mappings grow (64 KiB, or the page size when larger).
    static size_t Granularity();

private:
    size_t RoundUp(size_t size) const;
    void Unmap();

    int fd_ = -1;
    void* view_ = nullptr;
    size_t mapped_ = 0;
    size_t seenSize_ = 0;
    bool readOnly_ = false;
};

}  // namespace eventpipe
