// Temporary files and writes that never leave a half-written file behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// $TMPDIR when set, else /tmp.
std::filesystem::path TempDirectory();

// Creates a new, empty file named prefix + six unique characters + suffix in
// `folder` (mkstemp), readable and writable by the user only.  Returns its
// path, or nothing with `error` set.
[[nodiscard]] std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder,
                                                                  const std::string& prefix,
                                                                  const std::string& suffix = {},
                                                                  std::string* error = nullptr);

// Opens a new file in `folder` (the temporary directory when empty) for
// reading and writing, readable and writable by the user only, that has no
// name in the folder: it is gone when the descriptor is closed or the process
// ends, and no other program can open or replace it by name.  O_TMPFILE
// where the file system has it, else a unique name (prefix + six characters +
// suffix, created exclusively) removed at once.  Returns the descriptor (the
// caller closes it), or -1 with `error` set.
[[nodiscard]] int OpenUnnamedTempFile(const std::filesystem::path& folder, const std::string& prefix,
                                      const std::string& suffix = {}, std::string* error = nullptr);

// A temporary file that is removed when the object goes away (unless
// released).
class TempFile {
public:
    explicit TempFile(const std::string& prefix = "hdl", const std::string& suffix = {},
                      const std::filesystem::path& folder = {});
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    bool valid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path Release();

private:
    std::filesystem::path path_;
};

// Writes a file through a temporary beside it, renamed into place by
// Commit.  If Commit is not reached, or any write failed, the temporary is
// removed and the old file stays as it was.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary; false with Error() set on failure.
    [[nodiscard]] bool Open();
    bool IsOpen() const { return fp_ != nullptr; }
    // The stream to write to (valid between Open and Commit/Abandon).
    std::FILE* Stream() const { return fp_; }
    bool Write(std::string_view data);
    bool Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Flushes, closes and renames; false with Error() set when any write,
    // the flush or the rename failed (the old file is then unchanged).
    [[nodiscard]] bool Commit();
    // Drops the temporary.
    void Abandon();
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Target() const { return target_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* fp_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

// Whole-file helpers built on the above.
[[nodiscard]] bool WriteFileAtomic(const std::filesystem::path& file, std::string_view data,
                                   std::string* error = nullptr);
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace plat
