// Temporary files and writes that never leave a half-written file behind.
//
// The rule every writer follows: a regular file (or one that does not exist
// yet) is written to a temporary beside it and renamed into place, a symbolic
// link being resolved to its target first, so the link stays a link; devices,
// FIFOs and this process's own descriptors (/dev/stdout, /proc/self/fd/N) are
// written directly, since renaming over them would replace the node.  A
// program that writes several files puts them in place together (OutputSet),
// and never writes over its own input (SameFile, InputRefusal).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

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

// ---- temporaries and signals ------------------------------------------------
// Temporaries registered here are removed when the process is ended by
// SIGINT, SIGTERM or SIGHUP.  AtomicFile, OutputSet and TempFile register
// theirs.  The handler is installed when the first temporary is registered,
// for each of those signals whose action is still the default (a program's
// own handler, or an ignored signal, is left alone); it removes the files and
// then ends the process by the same signal.
class TemporaryEntry;
// Starts watching `path`; the entry is handed back to UntrackTemporary when
// the file is renamed into place or removed.
TemporaryEntry* TrackTemporary(const std::filesystem::path& path);
void UntrackTemporary(TemporaryEntry* entry);

// ---- fault injection ---------------------------------------------------------
// For tests: once `bytes` more bytes have been written through AtomicFile
// (and so OutputSet and WriteFileAtomic), every further write fails as on a
// full disk (ENOSPC); the write that crosses the limit writes its first part.
// Nothing: no limit.  A program under test takes the limit from the
// environment variable HDLWORKS_FAULT_WRITE_AFTER when it first writes.
void SetWriteFaultAfter(std::optional<uint64_t> bytes);
inline constexpr const char* kWriteFaultVariable = "HDLWORKS_FAULT_WRITE_AFTER";
// write(2) and pwrite(2) under the same limit, for writers that keep a
// descriptor of their own: a write that crosses it writes its first part and
// reports that; the next fails with errno ENOSPC.
[[nodiscard]] ssize_t WriteDescriptor(int fd, const void* data, size_t size);
[[nodiscard]] ssize_t WriteDescriptorAt(int fd, const void* data, size_t size, int64_t offset);

// ---- inputs and outputs --------------------------------------------------------
// True when both paths name one existing file (the same device and inode,
// symbolic links followed), whatever their names.
[[nodiscard]] bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// The message for writing `output` when it is the input `input` ("cannot
// write OUT: it is the input file IN"), or nothing when they differ.
[[nodiscard]] std::optional<std::string> InputRefusal(const std::filesystem::path& output,
                                                      const std::filesystem::path& input);

// True when two output paths would land on one file: the same existing
// file, or, for files still to be made, the same place once symbolic links
// and "." or ".." are resolved.
[[nodiscard]] bool SameOutput(const std::filesystem::path& a, const std::filesystem::path& b);

// Where the bytes for an output path go.
struct OutputTarget {
    std::filesystem::path path;  // the path to write: symbolic links resolved
    bool direct = false;         // written in place: a device, FIFO or socket, or a descriptor of this process
    bool descriptor = false;     // /dev/stdout and the like: appended to, as a shell's redirection expects
};
// Resolves `target` for writing.  Nothing, with `error` set, when it is a
// folder or the links loop.
[[nodiscard]] std::optional<OutputTarget> ResolveOutput(const std::filesystem::path& target,
                                                        std::string* error = nullptr);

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
    void Drop();
    std::filesystem::path path_;
    TemporaryEntry* entry_ = nullptr;
};

// Writes one output as the rule above says: a regular file through a
// temporary beside it, renamed into place by Commit (if Commit is not
// reached, or any write failed, the temporary is removed and the old file
// stays as it was); a device or FIFO directly.  An existing file keeps its
// permissions (and, for root, its owner); one that the process may not write
// is refused rather than replaced.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary (or opens the device); false with Error() set on
    // failure.  Opening a FIFO waits for its reader.
    [[nodiscard]] bool Open();
    bool IsOpen() const { return fp_ != nullptr; }
    // Written in place (a device, FIFO or descriptor): nothing to rename.
    bool IsDirect() const { return direct_; }
    // The stream to write to (valid between Open and Finish/Commit/Abandon).
    // Bytes written to it directly escape the fault-injection limit.
    std::FILE* Stream() const { return fp_; }
    bool Write(std::string_view data);
    bool Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes out what is buffered; false with Error() set when a write failed.
    [[nodiscard]] bool Flush();
    // Flushes and closes; the temporary stays, finished, until Publish or
    // Abandon.  False with Error() set when any write or the close failed
    // (the temporary is then removed).
    [[nodiscard]] bool Finish();
    // Renames a finished temporary into place (nothing to do for a direct
    // output); false with Error() set.
    [[nodiscard]] bool Publish();
    // Finish and Publish: false with Error() set when any write, the flush or
    // the rename failed (the old file is then unchanged).
    [[nodiscard]] bool Commit();
    // Drops the temporary.
    void Abandon();
    const std::string& Error() const { return error_; }
    // The errno value of the failure behind Error() (0 when none applies).
    int ErrorNumber() const { return errno_; }
    // The path as given, and the one written (symbolic links resolved).
    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& Destination() const { return dest_; }
    // The finished temporary (empty once published or abandoned, and for a
    // direct output).
    const std::filesystem::path& TemporaryPath() const { return temp_; }

private:
    bool Fail(const std::string& what, int err);
    void DropTemporary();

    std::filesystem::path target_;
    std::filesystem::path dest_;
    std::filesystem::path temp_;
    TemporaryEntry* entry_ = nullptr;
    std::FILE* fp_ = nullptr;
    bool direct_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::string error_;
    int errno_ = 0;
};

// The outputs of one run, put in place together.  Each member is written
// and finished on its own; Commit renames them only when every one was
// written, and undoes the renames already done when one fails, so that a
// failed run leaves every earlier file as it was.  Members that are written
// directly (devices, FIFOs) are written as the run goes.  Files named as
// inputs of the run are never opened as outputs.
class OutputSet {
public:
    OutputSet();
    ~OutputSet();  // abandons what was not committed
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // A file the run reads: an output that is the same file is refused.
    void AddInput(const std::filesystem::path& input);
    // Opens a new member; null with Error() set on failure (an input, a
    // folder, a file that cannot be created).
    AtomicFile* Open(const std::filesystem::path& target);
    // A member created elsewhere, committed with the others (not owned; it
    // must outlive the set's Commit or Abandon).
    void Attach(AtomicFile& file);
    // The same, handing the file to the set.
    void Adopt(std::unique_ptr<AtomicFile> file);
    // Takes a member out of the set, abandoning it (an output given up on
    // while the others still go into place).
    void Drop(AtomicFile* file);
    // Finishes every member and puts all in place, or none.  False with
    // Error() set; the set is empty afterwards either way.
    [[nodiscard]] bool Commit();
    void Abandon();
    size_t size() const { return members_.size(); }
    const std::string& Error() const { return error_; }

private:
    std::vector<std::unique_ptr<AtomicFile>> owned_;
    std::vector<AtomicFile*> members_;
    std::vector<std::filesystem::path> inputs_;
    std::string error_;
};

// Flushes and closes standard output, where a full disk or a closed pipe
// shows only then.  False with the reason in `error` (errno text).
[[nodiscard]] bool CloseStandardOutput(std::string* error = nullptr);

// Whole-file helpers built on the above.
[[nodiscard]] bool WriteFileAtomic(const std::filesystem::path& file, std::string_view data,
                                   std::string* error = nullptr);
// Reads a whole file; a folder or an unreadable file gives nothing, with
// `error` naming the file and the reason.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string* error = nullptr);

// A whole file's bytes to read through, without a copy: a regular file is
// mapped read-only, so that reading it takes the system's cached pages
// instead of filling as many pages of the process's own (a unit of a large
// netlist is tens of MB); any other file (a FIFO, a device, one the system
// will not map) is read into memory.  Either way a zero byte follows the
// text, as it follows a string's.  The file must not be shortened while the
// view lives: its pages past the new end would be gone.  Writers that put a
// file in place by renaming (AtomicFile) leave the mapped one whole.
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(FileView&& other) noexcept;
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // How a mapped file's pages come: all of them with the mapping (a
    // reader going through the text from start to end takes no fault on
    // the way), or each as it is first read (a reader that gives the text
    // back behind it and reads parts of it again, or reads it from several
    // threads, takes the faults where it reads).
    enum class Pages { Whole, AsRead };
    // The file's bytes; false with `error` as ReadWholeFile sets it.
    [[nodiscard]] bool Open(const std::filesystem::path& file, std::string* error = nullptr,
                            Pages pages = Pages::Whole);
    std::string_view Text() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : copy_; }
    bool Mapped() const { return map_ != nullptr; }
    // A reader done with the text before `to` for good: the mapped pages
    // that lie wholly in [from, to) go back to the system (a later read of
    // them reads the file again, so what is read never changes).  Answers
    // where the pages given back end, `from` itself when none are; nothing
    // is given back from a text read into memory.
    size_t GiveBack(size_t from, size_t to);

private:
    void Close();

    void* map_ = nullptr;
    size_t size_ = 0;
    size_t span_ = 0;  // the mapping's, with the zero page after the text
    std::string copy_;
};

}  // namespace plat
