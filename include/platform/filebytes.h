// A whole file read into a block of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The bytes of a whole file, in a block that is not cleared before the file
// is read into it (a string's is): for large files read once.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

// Reads a whole file as ReadWholeFile (platform/files.h) does: a folder or an
// unreadable file gives nothing, with `error` naming the file and the reason.
[[nodiscard]] std::optional<FileBytes> ReadWholeFileBytes(const std::filesystem::path& file,
                                                          std::string* error = nullptr);

}  // namespace plat
