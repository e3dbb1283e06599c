/*
 * Keeps the file objects that compiled code refers to by 32-bit address and moves their data
 * through a 16384-byte buffer per open file. An opening without a status is only noted, and the
 * first access completes it through EnsureOpen, so operations call that or one of the checks
 * before they look at the handle. Read and Write then work on the buffer, and closing flushes it
 * and puts a temporary in place. Console objects have no buffer and branch off earlier. All
 * objects hang on one list in a shared state, which lookup, closing and reset walk.
 */
#include "kernel/builtins/vhdlfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "platform/files.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/report.h"
#include "runtime/trap.h"

namespace fs = std::filesystem;

namespace builtins::files {

namespace {
// Numbers raised as run-time errors. 48 and 49 go through xfFileError, which adds the file name;
// the others are raised bare.
constexpr uint32_t kOpenFailed = 48;
constexpr uint32_t kAlreadyOpen = 49;
constexpr uint32_t kReadFailed = 51;
constexpr uint32_t kWriteFailed = 52;
constexpr uint32_t kWriteNotOpen = 53;
constexpr uint32_t kWriteToReadFile = 54;
constexpr uint32_t kReadNotOpen = 55;
constexpr uint32_t kReadFromWriteFile = 56;
// Not an error number: the length at which a console line built character by character is printed
// without waiting for its end.
constexpr uint32_t kConsoleLine = 200;
}  // namespace

// When reading, the unread bytes are data[position] up to data[position + count]; when writing,
// the waiting bytes start at data[0] and position is unused. With atomic set, fd is the descriptor
// of its stream and is not closed separately.
struct FileBuffer {
    static constexpr uint32_t kSize = 16384;
    int fd = -1;
    // A regular file opened for writing goes through a temporary beside it,
    // put in place when the file is closed.
    std::unique_ptr<plat::AtomicFile> atomic;
    uint32_t position = 0;  // reading: the next unread byte
    uint32_t count = 0;     // reading: bytes available; writing: bytes waiting
    // Set when a read comes back short or empty, not when the last byte is taken, so it can still
    // be false with nothing left to read.
    bool end = false;
    bool failed = false;  // a write did not go through
    uint32_t mode = kReadMode;
    uint8_t data[kSize];
};

// Defined here because the object owns a FileBuffer through a smart pointer, whose deletion needs
// the complete type.
XF_FileObject::XF_FileObject() = default;
XF_FileObject::~XF_FileObject() = default;

namespace {
struct State {
    XF_FileObject* head = nullptr;  // the newest object
    FileNaming* naming = nullptr;
    StdInputProvider* input = nullptr;
    std::string consoleLine;
};
State& S() {
    static State s;
    return s;
}

// Each character occupies a whole word and only its low byte is kept: 0x141 becomes 0x41.
std::string Lowest8(const uint32_t* chars, uint32_t count) {
    std::string s;
    s.reserve(count);
    for (uint32_t i = 0; i < count; ++i) s.push_back(char(chars[i] & 0xFF));
    return s;
}

[[noreturn]] void Raise(uint32_t id) { kpe::KP_RaiseRuntimeError(id); }

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a call that writes nothing counts as a failure, which keeps
// the loop from spinning.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads up to n bytes, as many as the file has; -1 on an error.
ssize_t ReadUpTo(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        // Bytes already read are delivered first; an error that persists shows up as -1 on the
        // next call.
        if (r < 0) return got ? ssize_t(got) : -1;
        if (r == 0) break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// Writes the waiting bytes of a write buffer.
bool Flush(FileBuffer& b) {
    if (b.mode == kReadMode || b.count == 0) return true;
    bool ok = WriteAll(b.fd, b.data, b.count);
    // The bytes are dropped even when the write failed. The failed flag remembers the loss, so
    // that CloseBuffer abandons the temporary instead of committing a file with a hole in it.
    b.count = 0;
    if (!ok) b.failed = true;
    return ok;
}

std::unique_ptr<FileBuffer> OpenForReading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Opening a directory for reading can succeed, so it has to be turned away here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto b = std::make_unique<FileBuffer>();
    b->fd = fd;
    b->mode = kReadMode;
    return b;
}

std::unique_ptr<FileBuffer> OpenForWriting(const std::string& path, uint32_t mode) {
    auto b = std::make_unique<FileBuffer>();
    b->mode = mode;
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    // A file we may not write keeps its contents: replacing it through a
    // temporary would get round its permissions.
    if (exists && ::access(path.c_str(), W_OK) != 0) return nullptr;
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and FIFOs are written directly.
        b->fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (mode == kAppendMode ? O_APPEND : 0));
        return b->fd < 0 ? nullptr : std::move(b);
    }
    std::error_code ec;
    fs::path target = path;
    // Follows the link to its target, because putting the temporary in place of the link itself
    // would replace the link and leave the real file unchanged.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    b->atomic = std::make_unique<plat::AtomicFile>(target);
    if (!b->atomic->Open()) return nullptr;
    // Bytes go straight to the descriptor, past the stream's own buffer, so nothing here may write
    // through the stream as well.
    b->fd = ::fileno(b->atomic->Stream());
    if (mode == kAppendMode && exists) {
        // The old contents first, then what is appended.
        int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return nullptr;
        bool ok = true;
        for (ssize_t r; ok && (r = ReadUpTo(in, b->data, FileBuffer::kSize)) != 0;)
            ok = r > 0 && WriteAll(b->fd, b->data, size_t(r));
        ::close(in);
        if (!ok) return nullptr;
    }
    return b;
}

// Closes a buffer; false when what was written could not be put in place.
bool CloseBuffer(std::unique_ptr<FileBuffer>& b) {
    if (!b) return true;
    // Flush comes first, since it may set failed. A loss in any earlier write also counts, even if
    // this last flush succeeds.
    bool ok = Flush(*b) && !b->failed;
    if (b->atomic) {
        if (ok)
            ok = b->atomic->Commit();
        else
            b->atomic->Abandon();
    } else if (b->fd >= 0) {
        ::close(b->fd);
    }
    b.reset();
    return ok;
}

// "C:/a" and "C:\a" pass, while "C:a" has no directory after the drive and is searched for like a
// relative name.
bool HasDriveAndDirectory(const std::string& n) {
    return n.size() > 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' &&
           (n[2] == '/' || n[2] == '\\');
}

std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Splits the list at semicolons and skips empty parts, so "a;;b" gives a and b. With no naming, no
// list or only empty parts, the current directory is the single entry. The result is empty only if
// that cannot be found either.
std::vector<std::string> SearchDirectories() {
    std::vector<std::string> dirs;
    std::optional<std::string> list = S().naming ? S().naming->SearchList() : std::nullopt;
    if (list) {
        size_t start = 0;
        while (start <= list->size()) {
            size_t semi = list->find(';', start);
            std::string d = list->substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            if (!d.empty()) dirs.push_back(d);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
    if (dirs.empty()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) dirs.push_back(cwd.string());
    }
    return dirs;
}

std::string Candidate(const std::string& dir, const std::string& name) {
    fs::path p = fs::path(Slashes(dir)) / Slashes(name);
    std::error_code ec;
    fs::path full = fs::absolute(p, ec);
    // Normalising works on the text alone: directory /w/src and name ..\data\a.txt give
    // /w/data/a.txt, whether or not those exist.
    return (ec ? p : full).lexically_normal().string();
}

struct Opened {
    std::unique_ptr<FileBuffer> buffer;
    std::string path;
};

// xfOpenByName: the name used unchanged when it is rooted or has a drive and
// a directory, else searched in the list's directories by the mode's rule.
Opened OpenByName(const std::string& name, uint32_t mode) {
    Opened o;
    if (name.empty()) return o;
    auto open = [&](const std::string& path) {
        return mode == kReadMode ? OpenForReading(path) : OpenForWriting(path, mode);
    };
    if (name[0] == '/' || name[0] == '\\' || HasDriveAndDirectory(name)) {
        o.path = Slashes(name);
        o.buffer = open(o.path);
        return o;
    }
    std::vector<std::string> dirs = SearchDirectories();
    // A new file goes into the first directory only. The later ones are not tried, even if the
    // first cannot be written.
    if (mode == kWriteMode) {
        if (dirs.empty()) return o;
        o.path = Candidate(dirs[0], name);
        o.buffer = open(o.path);
        return o;
    }
    for (const std::string& d : dirs) {
        std::string c = Candidate(d, name);
        if (mode == kReadMode) {
            // The first directory whose file opens wins, so the order of the list decides between
            // files of the same name.
            if ((o.buffer = OpenForReading(c))) {
                o.path = c;
                return o;
            }
        } else if (OpenForReading(c)) {  // append where the file exists
            o.path = c;
            o.buffer = OpenForWriting(c, kAppendMode);
            return o;
        }
    }
    return o;
}

// The opening of step 5 of xfOpen; append falls back to creating the file.
bool OpenNow(XF_FileObject* f, const std::string& name) {
    Opened o;
    if (f->mode <= kAppendMode) o = OpenByName(name, f->mode);
    if (!o.buffer && f->mode == kAppendMode) o = OpenByName(name, kWriteMode);
    if (!o.buffer) return false;
    f->buffer = std::move(o.buffer);
    f->handle = XF_FileObject::Handle::File;
    f->name = o.path;
    return true;
}

// Completes a deferred opening: error 48 when nothing opens.
void EnsureOpen(XF_FileObject* f) {
    if (!f->pending) return;
    std::string name = std::move(*f->pending);
    // The note is cleared before the attempt, so a failed opening is reported once. A later read
    // then finds no handle and raises error 55, a later write error 53.
    f->pending.reset();
    if (!OpenNow(f, name)) xfFileError(kOpenFailed, name);
}

void CheckRead(XF_FileObject* f) {
    EnsureOpen(f);
    if (f->handle == XF_FileObject::Handle::None) Raise(kReadNotOpen);
    if (f->mode != kReadMode) Raise(kReadFromWriteFile);
}

void CheckWrite(XF_FileObject* f) {
    EnsureOpen(f);
    if (f->handle == XF_FileObject::Handle::None) Raise(kWriteNotOpen);
    if (f->mode == kReadMode) Raise(kWriteToReadFile);
}

// xfRead: whole elements delivered.
uint32_t Read(FileBuffer& b, void* dest, uint32_t size, uint32_t n) {
    // The product is formed in 64 bits, as size times n can exceed 32.
    uint64_t need = uint64_t(size) * n;
    if (size == 0) return n;
    auto* out = static_cast<uint8_t*>(dest);
    if (b.count >= need) {
        std::memcpy(out, b.data + b.position, size_t(need));
        b.position += uint32_t(need);
        b.count -= uint32_t(need);
        return n;
    }
    uint64_t got = b.count;
    std::memcpy(out, b.data + b.position, b.count);
    b.count = 0;
    b.position = 0;
    uint64_t rest = need - got;
    if (rest < FileBuffer::kSize) {
        ssize_t r = ReadUpTo(b.fd, b.data, FileBuffer::kSize);
        if (r <= 0) {
            if (r == 0) b.end = true;
            return uint32_t(got / size);
        }
        if (uint64_t(r) < rest) {
            std::memcpy(out + got, b.data, size_t(r));
            b.end = true;
            return uint32_t((got + uint64_t(r)) / size);
        }
        std::memcpy(out + got, b.data, size_t(rest));
        b.position = uint32_t(rest);
        b.count = uint32_t(r) - uint32_t(rest);
        return n;
    }
    ssize_t r = ReadUpTo(b.fd, out + got, size_t(rest));
    if (r <= 0) {
        if (r == 0) b.end = true;
        return uint32_t(got / size);
    }
    if (uint64_t(r) < rest) b.end = true;
    return uint32_t((got + uint64_t(r)) / size);
}

// xfWrite: whole elements written.
uint32_t Write(FileBuffer& b, const void* data, uint32_t size, uint32_t n) {
    uint64_t need = uint64_t(size) * n;
    const auto* in = static_cast<const uint8_t*>(data);
    if (need <= FileBuffer::kSize - b.count) {
        std::memcpy(b.data + b.count, in, size_t(need));
        b.count += uint32_t(need);
        return n;
    }
    if (!Flush(b)) return 0;
    if (need >= FileBuffer::kSize) {
        if (!WriteAll(b.fd, in, size_t(need))) {
            b.failed = true;
            return 0;
        }
        return n;
    }
    std::memcpy(b.data, in, size_t(need));
    b.count = uint32_t(need);
    return n;
}

bool IsConsole(const XF_FileObject* f) { return f->handle == XF_FileObject::Handle::Console; }

// Reads exactly size*n bytes of a binary read or raises error 51.
void ReadExactly(XF_FileObject* f, void* dest, uint32_t size) {
    if (IsConsole(f)) Raise(kReadFailed);
    if (Read(*f->buffer, dest, size, 1) != 1) Raise(kReadFailed);
}

void WriteExactly(XF_FileObject* f, const void* data, uint32_t size) {
    if (IsConsole(f)) return;  // binary data has no console form
    if (Write(*f->buffer, data, size, 1) != 1) Raise(kWriteFailed);
}

// Objects live in the run-time heap so that compiled code can hold their address in one word. They
// are built in place there, so whoever frees one must call the destructor by hand first. Null
// means the heap is exhausted.
XF_FileObject* NewObject() {
    void* p = nullptr;
    try {
        p = kpe::RuntimeHeap().Allocate(sizeof(XF_FileObject));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto* f = new (p) XF_FileObject();
    f->next = S().head;
    if (S().head) S().head->previous = f;
    S().head = f;
    return f;
}

XF_FileObject* Console(uint32_t mode, const char* name) {
    XF_FileObject* f = NewObject();
    if (!f) throw std::bad_alloc();
    f->mode = mode;
    f->handle = XF_FileObject::Handle::Console;
    f->name = name;
    return f;
}
}  // namespace

// The caller keeps ownership and gets the previous pointer back, to restore it later.
FileNaming* SetFileNaming(FileNaming* naming) {
    FileNaming* old = S().naming;
    S().naming = naming;
    return old;
}

StdInputProvider* SetStdInputProvider(StdInputProvider* provider) {
    StdInputProvider* old = S().input;
    S().input = provider;
    return old;
}

void xfReadStdInputLine(uint32_t* chars, uint32_t maximum, uint32_t* count) {
    StdInputAnswer a = S().input ? S().input->RequestLine() : StdInputAnswer{};
    if (a.ok) {
        // The request takes at most 1025 characters, as its edit field did.
        size_t n = std::min<size_t>(std::min<size_t>(a.text.size(), kStdInputLimit), maximum);
        for (size_t i = 0; i < n; ++i) chars[i] = static_cast<unsigned char>(a.text[i]);
        *count = uint32_t(n);
        return;
    }
    *count = 0;
    if (maximum != 0) {
        chars[0] = '\n';
        *count = 1;
    }
}

XF_FileObject* xfOpenSTDInput() { return Console(kReadMode, "standard_input"); }
XF_FileObject* xfOpenSTDOutput() { return Console(kWriteMode, "standard_output"); }

void xfCreateFileObject(uint32_t* slot, uint32_t elementSize) {
    if (!slot) return;
    XF_FileObject* f = NewObject();
    if (f) f->elementSize = elementSize;
    *slot = f ? kpe::WordOf(f) : 0;
}

// Compares against the list instead of trusting the number, so zero, a stale address or one that
// was never a file gives null. The cost grows with the number of objects.
XF_FileObject* FileAt(uint32_t address) {
    if (address == 0) return nullptr;
    for (XF_FileObject* f = S().head; f; f = f->next)
        if (kpe::WordOf(f) == address) return f;
    return nullptr;
}

// Console objects are left alone. The handle is cleared before the error is raised, so closing
// again after a failure does nothing.
void xfFileClose(XF_FileObject* f) {
    if (!f || f->handle != XF_FileObject::Handle::File) return;
    bool ok = CloseBuffer(f->buffer);
    f->handle = XF_FileObject::Handle::None;
    f->pending.reset();
    if (!ok) Raise(kWriteFailed);
}

void xfDestroyFileObject(XF_FileObject* f) {
    if (!f) return;
    bool ok = f->handle != XF_FileObject::Handle::File || CloseBuffer(f->buffer);
    if (f->previous)
        f->previous->next = f->next;
    else
        S().head = f->next;
    if (f->next) f->next->previous = f->previous;
    std::string name = f->name;
    f->~XF_FileObject();
    kpe::RuntimeHeap().Free(f);
    // Raised last, because an error that left earlier would keep a half-closed object on the list.
    if (!ok) Raise(kWriteFailed);
}

void xfCloseAllFiles() {
    // The objects stay: compiled code still holds their addresses, and a
    // restarted run uses them again.
    for (XF_FileObject* f = S().head; f; f = f->next) {
        if (f->handle != XF_FileObject::Handle::File) continue;
        // A failure is printed rather than raised, so that the remaining files are still closed.
        if (!CloseBuffer(f->buffer))
            kpe::KP_PrintLine("Cannot write the file " + f->name + "; it keeps its old contents.");
        f->handle = XF_FileObject::Handle::None;
        f->pending.reset();
    }
}

// Unlike closing, this throws output away: waiting bytes are not flushed and temporaries are
// abandoned. The head moves on before each object is freed, as its next pointer is gone
// afterwards. The naming and the input provider stay installed.
void ResetFiles() {
    State& s = S();
    while (s.head) {
        XF_FileObject* f = s.head;
        s.head = f->next;
        if (f->buffer && f->buffer->atomic) f->buffer->atomic->Abandon();
        if (f->buffer && !f->buffer->atomic && f->buffer->fd >= 0) ::close(f->buffer->fd);
        f->~XF_FileObject();
        kpe::RuntimeHeap().Free(f);
    }
    s.consoleLine.clear();
}

bool xfIsOpen(const XF_FileObject* f) { return f && f->handle != XF_FileObject::Handle::None; }

// The pointer goes into the object's own string and is good only until the name changes or the
// object is destroyed.
const char* xfGetFileName(const XF_FileObject* f) { return f ? f->name.c_str() : ""; }

const char* xfGetModeName(const XF_FileObject* f) {
    if (!f) return "???";
    switch (f->mode) {
    case kReadMode: return "read_mode";
    case kWriteMode: return "write_mode";
    case kAppendMode: return "append_mode";
    default: return "???";
    }
}

bool xfOpen(const uint32_t* chars, uint32_t count, uint32_t mode, XF_FileObject* f, uint32_t* status) {
    if (f->handle != XF_FileObject::Handle::None) {
        if (!status) xfFileError(kAlreadyOpen, f->name);
        *status = kStatusError;
        return false;
    }
    std::string name = Lowest8(chars, count);
    if (!name.empty() && name[0] == '$' && S().naming) name = S().naming->ExpandPath(name);
    f->mode = mode;
    f->buffer.reset();
    // Without a status the result true says only that the request was noted; whether the file
    // exists shows at the first access.
    if (!status) {
        f->pending = name;
        return true;
    }
    f->pending.reset();
    if (mode > kAppendMode) {
        *status = kModeError;
        return false;
    }
    bool ok = OpenNow(f, name);
    *status = ok ? kOpenOk : kNameError;
    return ok;
}

void xfFileOpen(XF_FileObject* f, const uint32_t* chars, uint32_t count, uint32_t mode) {
    if (!f || !chars) return;
    xfOpen(chars, count, mode, f, nullptr);
}

void xfFileOpenStatus(XF_FileObject* f, const uint32_t* chars, uint32_t count, uint32_t mode, uint32_t* status) {
    if (!f || !chars) return;
    xfOpen(chars, count, mode, f, status);
}

// Opens the file just to learn which path the search picks, then lets go of it without committing
// anything.
std::optional<std::string> ResolveForMode(const std::string& name, uint32_t mode) {
    Opened o = OpenByName(name, mode);
    if (!o.buffer) return std::nullopt;
    if (o.buffer->atomic) o.buffer->atomic->Abandon();
    if (!o.buffer->atomic && o.buffer->fd >= 0) ::close(o.buffer->fd);
    return o.path;
}

uint32_t xfEndFile(XF_FileObject* f) {
    if (!f) return 1;
    EnsureOpen(f);
    if (f->handle == XF_FileObject::Handle::None) Raise(kReadNotOpen);
    if (IsConsole(f)) return 0;
    FileBuffer& b = *f->buffer;
    off_t cur = ::lseek(b.fd, 0, SEEK_CUR);
    struct stat st {};
    if (cur < 0 || ::fstat(b.fd, &st) != 0) return 1;
    // The descriptor runs ahead of the reader by the unread bytes and behind the writer by the
    // waiting ones. In a 100-byte file read to its end with 3 bytes unread, the position is 97;
    // with 4-byte elements the 3 left are too few, so the answer is 1. The equality test covers an
    // element size of 0.
    int64_t logical = b.mode == kReadMode ? int64_t(cur) - b.count : int64_t(cur) + b.count;
    int64_t size = st.st_size;
    return (logical == size || size - logical < int64_t(f->elementSize)) ? 1 : 0;
}

void xfReadInteger(XF_FileObject* f, int32_t* value, int32_t low, int32_t high) {
    CheckRead(f);
    int32_t v;
    ReadExactly(f, &v, 4);
    *value = v;
    // The value is stored before the check, so the variable already holds the offending number
    // when the error is raised.
    if (v < low || v > high) kpe::KP_RaiseRuntimeError(kpe::IntegerRangeError(v, low, high));
}

void xfReadScalar(XF_FileObject* f, uint32_t* value, uint32_t size, uint32_t low, uint32_t high) {
    EnsureOpen(f);
    if (f->handle == XF_FileObject::Handle::None) Raise(kReadNotOpen);
    if (IsConsole(f)) Raise(kReadFailed);
    if (f->mode != kReadMode) Raise(kReadFromWriteFile);
    if (size > 4) Raise(kReadFailed);  // a scalar of this form fills one word at most
    *value = 0;
    // Cleared first because fewer than four bytes may be read into it, and the rest must be zero
    // for the comparison.
    uint32_t v = 0;
    ReadExactly(f, &v, size);
    *value = v;
    if (v < low || v > high) kpe::KP_RaiseRuntimeError(kpe::IntegerRangeError(int32_t(v), int32_t(low), int32_t(high)));
}

void xfReadReal(XF_FileObject* f, double* value, double low, double high) {
    CheckRead(f);
    double v;
    ReadExactly(f, &v, 8);
    *value = v;
    // Written as a negation so that a NaN, for which both comparisons are false, is rejected too.
    if (!(v >= low && v <= high)) kpe::KP_RaiseRuntimeError(kpe::RealRangeError(v, low, high));
}

void xfReadInteger64(XF_FileObject* f, int64_t* value, int64_t low, int64_t high) {
    CheckRead(f);
    int64_t v;
    ReadExactly(f, &v, 8);
    *value = v;
    if (v < low || v > high) kpe::KP_RaiseRuntimeError(kpe::Integer64RangeError(v, low, high));
}

// An array is stored as a 4-byte length followed by one byte per element. Length 10 with capacity
// 4 fills four elements, reports 10 and still consumes all ten bytes, so the next read starts at
// the next item. The caller has to compare length with capacity.
void xfReadArray(XF_FileObject* f, uint32_t* elements, uint32_t capacity, uint32_t* length) {
    CheckRead(f);
    if (IsConsole(f)) {
        xfReadStdInputLine(elements, capacity, length);
        return;
    }
    FileBuffer& b = *f->buffer;
    uint32_t stored = 0;
    if (Read(b, &stored, 4, 1) != 1) Raise(kReadFailed);
    *length = stored;
    for (uint32_t i = 0; i < stored; ++i) {
        uint8_t byte = 0;
        if (Read(b, &byte, 1, 1) != 1) {
            if (b.end) return;  // the end of the file stops the element early
            Raise(kReadFailed);
        }
        if (i < capacity) elements[i] = byte;
    }
}

void xfWriteInteger(XF_FileObject* f, uint32_t value) {
    CheckWrite(f);
    WriteExactly(f, &value, 4);
}

void xfWrite64(XF_FileObject* f, uint64_t value) {
    CheckWrite(f);
    WriteExactly(f, &value, 8);
}

void xfWriteBytes(XF_FileObject* f, const void* data, uint32_t size) {
    CheckWrite(f);
    WriteExactly(f, data, size);
}

// Size -1 marks the end of a line: on the console it prints what has gathered, in a file it writes
// nothing. Other sizes are held between 0 and 4, the bytes in value. The gathered line is shared
// by all console objects.
void xfWriteCharacter(XF_FileObject* f, int32_t size, uint32_t value) {
    if (f && IsConsole(f)) {
        std::string& line = S().consoleLine;
        if (size == -1) {
            kpe::KP_PrintLine(line);
            line.clear();
            return;
        }
        line.push_back(char(value & 0xFF));
        if (line.size() == kConsoleLine) {
            kpe::KP_PrintLine(line);
            line.clear();
        }
        return;
    }
    if (!f) Raise(kWriteNotOpen);
    CheckWrite(f);
    if (size == -1) return;
    uint32_t n = size < 0 ? 0 : size > 4 ? 4 : uint32_t(size);
    if (n && Write(*f->buffer, &value, n, 1) != 1) Raise(kWriteFailed);
}

void xfSkip(XF_FileObject* f, int32_t n) {
    if (!f || n <= 0) return;
    EnsureOpen(f);
    if (f->handle != XF_FileObject::Handle::File) return;
    FileBuffer& b = *f->buffer;
    off_t cur = ::lseek(b.fd, 0, SEEK_CUR);
    // Worked out before Flush, which sets count to 0. Reading with the descriptor at 16384 and
    // 16000 bytes unread, the position is 384, so skipping 10 bytes seeks to 394. The buffer no
    // longer matches after that and is emptied.
    int64_t logical = b.mode == kReadMode ? int64_t(cur) - b.count : int64_t(cur) + b.count;
    if (cur < 0 || !Flush(b)) Raise(kReadFailed);
    b.count = 0;
    b.position = 0;
    b.end = false;
    if (::lseek(b.fd, off_t(logical + n), SEEK_SET) < 0) Raise(kReadFailed);
}

// Reads up to and including a newline or a zero byte, so "ab\r\n" gives four characters. A last
// line without an ending returns what it has, and the call after it returns count 0. A count above
// maximum tells the caller that the line was cut.
void xfReadLine(XF_FileObject* f, uint32_t* chars, uint32_t maximum, uint32_t* count) {
    CheckRead(f);
    if (IsConsole(f)) {
        xfReadStdInputLine(chars, maximum, count);
        return;
    }
    FileBuffer& b = *f->buffer;
    uint32_t n = 0;
    bool ended = false;
    while (!b.end) {
        uint8_t c = 0;
        if (Read(b, &c, 1, 1) != 1) {
            if (!b.end) Raise(kReadFailed);
            break;
        }
        if (n < maximum) chars[n] = c;
        ++n;  // characters beyond the maximum are counted, not stored
        if (c == '\n' || c == 0) {
            ended = true;
            break;
        }
    }
    (void)ended;
    *count = n;
}

void xfWriteLine(XF_FileObject* f, const uint32_t* chars, uint32_t n) {
    CheckWrite(f);
    std::string bytes = Lowest8(chars, n);
    if (IsConsole(f)) {
        kpe::KP_PrintLine(bytes);
        return;
    }
    FileBuffer& b = *f->buffer;
    // Long lines go out in pieces: 2500 characters make 1024, 1024 and 452. An empty line skips
    // the loop and writes only its ending.
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        uint32_t piece = uint32_t(std::min<size_t>(1024, bytes.size() - at));
        if (Write(b, bytes.data() + at, piece, 1) != 1) Raise(kWriteFailed);
    }
    if (Write(b, "\r\n", 2, 1) != 1) Raise(kWriteFailed);
}

void xfFileError(uint32_t number, const std::string& name) { kpe::KP_RaiseRuntimeError(kpe::FileError(number, name)); }

}  // namespace builtins::files
