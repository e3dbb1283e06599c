/*
 * Writes output files so that a name holds its old or its new content, and reads inputs whole or
 * mapped. AtomicFile fills a temporary beside the destination: Open, Write or Printf, then Finish
 * closes it and Publish renames it into place; Commit does these last two. Devices and descriptors
 * cannot be replaced by a rename and are written directly. OutputSet finishes its members before
 * it publishes the first, and undoes earlier renames when a later one fails. TempFile and
 * AtomicFile register their temporaries while these have a name. A shared byte budget makes writes
 * fail on purpose.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {

namespace {
// Holds back the signals that remove temporaries between creating a file and
// registering it, so an interrupt in between cannot leave it behind: a signal
// that comes meanwhile is delivered once the file is registered.
class TemporarySignalsHeld {
public:
    TemporarySignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        // The previous mask is kept, not assumed empty, so a nested holder leaves the signals
        // blocked for the outer one. If the call fails, held_ stays false and the destructor
        // leaves the mask alone.
        held_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
    }
    ~TemporarySignalsHeld() {
        if (held_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    TemporarySignalsHeld(const TemporarySignalsHeld&) = delete;
    TemporarySignalsHeld& operator=(const TemporarySignalsHeld&) = delete;

private:
    sigset_t old_{};
    bool held_ = false;
};
}  // namespace

namespace fs = std::filesystem;

namespace {

// ---- the fault-injection limit ----
// -1: no limit; otherwise the bytes that may still be written.
std::atomic<int64_t> g_budget{-1};
std::once_flag g_budgetFromEnvironment;

// Read once, before the first use of the budget. The value must be a whole number up to INT64_MAX:
// "4096" sets a limit, while "10k", an overflow or an empty value leaves g_budget at -1.
void ReadBudgetFromEnvironment() {
    std::call_once(g_budgetFromEnvironment, [] {
        const char* v = std::getenv(kWriteFaultVariable);
        if (!v || !*v) return;
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(v, &end, 10);
        if (errno == 0 && end && *end == '\0' && n <= static_cast<unsigned long long>(INT64_MAX))
            g_budget.store(static_cast<int64_t>(n));
    });
}

// How many of `size` bytes may be written now.
size_t TakeBudget(size_t size) {
    // Threads share the budget, so a share is claimed by compare-exchange; when another thread got
    // in first, `have` is reloaded and the share worked out again. With 100 left, two requests for
    // 60 get 60 and then 40, and the next gets 0. A negative budget skips the loop and grants the
    // full size.
    ReadBudgetFromEnvironment();
    int64_t have = g_budget.load();
    while (have >= 0) {
        const int64_t take = static_cast<int64_t>(size) < have ? static_cast<int64_t>(size) : have;
        if (g_budget.compare_exchange_weak(have, have - take)) return static_cast<size_t>(take);
    }
    return size;
}

// statfs follows links, so /dev/fd, itself a link into /proc, counts as well. A folder that cannot
// be examined counts as not being in /proc.
bool OnProcFileSystem(const fs::path& dir) {
    struct statfs s {};
    return ::statfs(dir.c_str(), &s) == 0 && s.f_type == PROC_SUPER_MAGIC;
}

std::string Text(int err) { return std::strerror(err); }

}  // namespace

void SetWriteFaultAfter(std::optional<uint64_t> bytes) {
    ReadBudgetFromEnvironment();  // the environment does not override a later choice
    // Values above INT64_MAX are capped, since a plain conversion could turn negative and read as
    // no limit. No value clears the limit; 0 makes the next non-empty write fail.
    g_budget.store(bytes ? static_cast<int64_t>(*bytes > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : *bytes) : -1);
}

// Behaves like write on a disk that fills up: with 10 bytes left, a request for 15 writes at most
// 10 and returns that short count, and the next one fails with ENOSPC. The share is used up even
// if write itself then fails. An empty request leaves the budget untouched and goes straight to
// write.
ssize_t WriteDescriptor(int fd, const void* data, size_t size) {
    const size_t allowed = size ? TakeBudget(size) : 0;
    if (size && !allowed) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, allowed);
}

ssize_t WriteDescriptorAt(int fd, const void* data, size_t size, int64_t offset) {
    const size_t allowed = size ? TakeBudget(size) : 0;
    if (size && !allowed) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, data, allowed, off_t(offset));
}

fs::path TempDirectory() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return fs::path(t);
    return fs::path("/tmp");
}

// The file is created empty and closed again, which reserves the name. It is not registered here,
// so the caller must remove it or track it, as TempFile does.
std::optional<fs::path> CreateTempFile(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                                       std::string* error) {
    fs::path dir = folder.empty() ? TempDirectory() : folder;
    std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkostemps replaces the XXXXXX inside the buffer, hence the writable copy with its own zero
    // byte. The suffix length tells it where the X's end: 4 for ".txt".
    int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(buf.data());
}

// The returned descriptor has no name left in the folder, so the space is freed when the last
// descriptor on it closes, even if the process is killed. The caller closes it; -1 means failure.
int OpenUnnamedTempFile(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                        std::string* error) {
    fs::path dir = folder.empty() ? TempDirectory() : folder;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: an exclusive name, unlinked at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return -1;
    }
    std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return -1;
    }
    ::unlink(buf.data());
    return fd;
}

// ---- inputs and outputs ----

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // Both names must exist, and links are followed. Device and inode together identify a file, so
    // hard links and differently spelled paths match too.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Compared by identity, not by spelling, so an output that reaches the input through a link is
// refused as well. An output that does not exist yet is accepted.
std::optional<std::string> InputRefusal(const fs::path& output, const fs::path& input) {
    if (!SameFile(output, input)) return std::nullopt;
    return "cannot write " + output.string() + ": it is the input file " + input.string();
}

// Identity works for files that exist. For outputs still to be created, both names are taken
// through their links and the resulting paths compared, so "out" and "./out" match. A name that
// cannot be resolved matches nothing here.
bool SameOutput(const fs::path& a, const fs::path& b) {
    if (SameFile(a, b)) return true;
    const auto ra = ResolveOutput(a), rb = ResolveOutput(b);
    if (!ra || !rb) return false;
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::absolute(ra->path, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(rb->path, eb), eb);
    return !ea && !eb && ca == cb;
}

// Follows links by hand to the name that a rename must replace; renaming over the link itself
// would turn the link into a regular file. The result's two flags, after the path, say whether to
// write directly and whether the path stands for an open descriptor.
std::optional<OutputTarget> ResolveOutput(const fs::path& target, std::string* error) {
    // errno is left set to the reason, for callers that keep it.
    auto fail = [&](const std::string& why, int err) -> std::optional<OutputTarget> {
        if (error) *error = "cannot write " + target.string() + ": " + why;
        errno = err;
        return std::nullopt;
    };
    if (target.empty()) return fail("no file name", ENOENT);
    fs::path p = target;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            // A new file (also the missing target of a link); a folder on the
            // way that does not exist is reported when the file is created.
            if (errno == ENOENT) return OutputTarget{p, false, false};
            // Saved first because building the message may change errno; `fail` sets it again as
            // its last step.
            const int e = errno;
            return fail(Text(e), e);
        }
        if (S_ISLNK(st.st_mode)) {
            // Forty links are followed and the next one is refused, which ends a loop such as a ->
            // b -> a.
            if (hops >= 40) return fail(Text(ELOOP), ELOOP);
            const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
            // /dev/stdout, /dev/fd/N and /proc/self/fd/N lead to a descriptor
            // of this process, whatever it is open on: write through it.
            if (OnProcFileSystem(dir)) return OutputTarget{p, true, true};
            // Room for two bytes more than the link's stated length, so a result that fills the
            // buffer shows that the text may be cut off. A stated length of 10 gives 12 bytes;
            // where none is stated, 257 are used.
            std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
            ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
            if (n < 0) {
                const int e = errno;
                return fail(Text(e), e);
            }
            if (static_cast<size_t>(n) >= buf.size())
                return fail("the symbolic link changed while it was read", EAGAIN);
            fs::path link(std::string(buf.data(), static_cast<size_t>(n)));
            // A relative link counts from the folder that holds it, not from the working
            // directory: /a/out -> ../b/x becomes /a/../b/x.
            p = link.is_absolute() ? link : dir / link;
            continue;
        }
        if (S_ISDIR(st.st_mode)) return fail("it is a folder", EISDIR);
        // A device, pipe or socket is marked direct, because a rename would put a regular file in
        // its place.
        return OutputTarget{p, !S_ISREG(st.st_mode), false};
    }
}

// ---- TempFile ----

TempFile::TempFile(const std::string& prefix, const std::string& suffix, const fs::path& folder) {
    // Covers both the creation and TrackTemporary. On failure path_ stays empty and entry_ is left
    // unset, and no error text is kept.
    TemporarySignalsHeld held;
    if (auto p = CreateTempFile(folder, prefix, suffix)) {
        path_ = *p;
        entry_ = TrackTemporary(path_);
    }
}

TempFile::~TempFile() { Drop(); }

void TempFile::Drop() {
    if (!path_.empty()) {
        std::error_code ec;
        // Removed before it is unregistered, so that a signal in between still finds the entry.
        // Errors are ignored, as the file may already be gone.
        fs::remove(path_, ec);
        path_.clear();
    }
    UntrackTemporary(entry_);
    entry_ = nullptr;
}

// The source must end up empty, or its destructor would remove the file that now belongs to this
// object.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), entry_(other.entry_) {
    other.path_.clear();
    other.entry_ = nullptr;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        Drop();
        path_ = std::move(other.path_);
        entry_ = other.entry_;
        other.path_.clear();
        other.entry_ = nullptr;
    }
    return *this;
}

// Hands the file to the caller: it stays on disk, is no longer tracked, and the destructor has
// nothing left to remove.
fs::path TempFile::Release() {
    fs::path p = std::move(path_);
    path_.clear();
    UntrackTemporary(entry_);
    entry_ = nullptr;
    return p;
}

// ---- AtomicFile ----

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { Abandon(); }

// Keeps the first failure, since later ones usually follow from it; failed_ then stays set until
// the next Open. Returns false so that callers can fail in one statement. An err of 0 adds no
// system text.
bool AtomicFile::Fail(const std::string& what, int err) {
    if (!failed_) {
        error_ = what + (err ? ": " + Text(err) : std::string());
        errno_ = err;
    }
    failed_ = true;
    return false;
}

void AtomicFile::DropTemporary() {
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
    UntrackTemporary(entry_);
    entry_ = nullptr;
}

bool AtomicFile::Open() {
    // Drops an unfinished earlier attempt, which lets the same object be opened again.
    Abandon();
    failed_ = false;
    finished_ = false;
    direct_ = false;
    error_.clear();
    errno_ = 0;
    std::string why;
    const auto out = ResolveOutput(target_, &why);
    if (!out) {
        // ResolveOutput leaves the reason in errno, and `why` is already a complete message, so
        // Fail, which would add to it, is not used.
        errno_ = errno;
        error_ = why;
        failed_ = true;
        return false;
    }
    dest_ = out->path;
    if (out->direct) {
        // Opening a descriptor's /proc name can give a new file offset starting at 0; O_APPEND
        // keeps the output from overwriting what is already in the file. O_NOCTTY stops a terminal
        // from becoming the controlling one. There is no O_CREAT, as the target was just found to
        // exist.
        int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (out->descriptor ? O_APPEND : 0);
        int fd = ::open(dest_.c_str(), flags);
        if (fd < 0) return Fail("cannot open " + target_.string(), errno);
        fp_ = ::fdopen(fd, "wb");
        if (!fp_) {
            int e = errno;
            ::close(fd);
            return Fail("cannot open " + target_.string(), e);
        }
        direct_ = true;
        return true;
    }
    struct stat st {};
    const bool exists = ::stat(dest_.c_str(), &st) == 0;
    // Renaming over a file we may not write would get round its permissions.
    if (exists && ::access(dest_.c_str(), W_OK) != 0) return Fail("cannot write " + target_.string(), errno);
    const fs::path dir = dest_.has_parent_path() ? dest_.parent_path() : fs::path(".");
    // In the destination's own folder, because rename does not work across file systems. For
    // out/net.v the pattern is out/.net.v.XXXXXX.tmp, and the 4 passed below is the length of
    // ".tmp".
    const std::string pattern = (dir / ("." + dest_.filename().string() + ".XXXXXX.tmp")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd;
    int createError = 0;
    {
        TemporarySignalsHeld held;
        fd = ::mkostemps(buf.data(), 4, O_CLOEXEC);
        if (fd >= 0)
            entry_ = TrackTemporary(fs::path(buf.data()));
        else
            createError = errno;
    }
    if (fd < 0) return Fail("cannot create " + target_.string(), createError);
    temp_ = fs::path(buf.data());
    // Keep the permissions (and, where we may, the owner) of a file we
    // replace; new files get the usual mode the process would have given them.
    if (exists) {
        ::fchmod(fd, st.st_mode & 07777);
        if (::geteuid() == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
    } else {
        // mkostemps creates the file with mode 0600, which would otherwise stay after the rename.
        // The mask can be read just by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fp_ = ::fdopen(fd, "wb");
    // Without a stream nothing else owns fd, so it is closed here, after errno has been saved.
    if (!fp_) {
        int e = errno;
        ::close(fd);
        DropTemporary();
        return Fail("cannot create " + target_.string(), e);
    }
    return true;
}

// After a failure further writes are refused, so callers may check once at the end. Data goes
// through the stream's buffer, so a full disk may show up first in Flush or Finish.
bool AtomicFile::Write(std::string_view data) {
    if (!fp_) {
        if (!failed_) Fail("cannot write " + target_.string() + ": not open", 0);
        return false;
    }
    if (failed_) return false;
    if (data.empty()) return true;
    // With 10 bytes of budget left, 15 bytes of data write 10 and then fail with ENOSPC.
    const size_t allowed = TakeBudget(data.size());
    if (allowed && std::fwrite(data.data(), 1, allowed, fp_) != allowed)
        return Fail("write error on " + target_.string(), errno);
    if (allowed < data.size()) {
        std::fflush(fp_);  // what fitted reaches the file, as on a disk that filled up
        return Fail("write error on " + target_.string(), ENOSPC);
    }
    return true;
}

bool AtomicFile::Printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // Formatting runs twice, first to measure and then to fill, and the first pass uses up `ap`.
    // For "%d" with 42, n is 2, the buffer holds 3 with the closing zero, and the text is cut back
    // to 2.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return Fail("write error on " + target_.string(), errno);
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.resize(static_cast<size_t>(n));
    return Write(text);
}

bool AtomicFile::Flush() {
    // With no stream open, this succeeds just for a file that Finish has closed without error.
    if (!fp_) return !failed_ && finished_;
    if (std::fflush(fp_) != 0 || std::ferror(fp_)) return Fail("write error on " + target_.string(), errno);
    return !failed_;
}

// Closes the file but leaves the destination as it was, so OutputSet can find write errors in its
// members before it replaces anything. A second call after success returns true; a failure removes
// the temporary.
bool AtomicFile::Finish() {
    if (!fp_) {
        if (finished_) return true;
        return Fail("cannot write " + target_.string() + ": not open", 0);
    }
    bool ok = Flush();
    const int e = errno;
    // fclose may be the first to report a lost write. It must run even when Flush failed, to free
    // the stream.
    if (std::fclose(fp_) != 0 && ok) ok = Fail("write error on " + target_.string(), errno ? errno : e);
    fp_ = nullptr;
    if (!ok) {
        DropTemporary();
        return false;
    }
    finished_ = true;
    return true;
}

// Needs a successful Finish. A direct file has nothing to rename, and one already published has an
// empty temp_, so both return true.
bool AtomicFile::Publish() {
    if (!finished_) return Fail("cannot write " + target_.string() + ": not finished", 0);
    if (direct_ || temp_.empty()) return true;
    if (std::rename(temp_.c_str(), dest_.c_str()) != 0) {
        const int e = errno;
        DropTemporary();
        finished_ = false;
        return Fail("cannot replace " + target_.string(), e);
    }
    // The temporary's name is gone after the rename; clearing it keeps a later Abandon from trying
    // to remove it.
    temp_.clear();
    UntrackTemporary(entry_);
    entry_ = nullptr;
    return true;
}

bool AtomicFile::Commit() {
    if (!Finish()) return false;
    const bool ok = Publish();
    // Ends the cycle: another Commit without a new Open fails with "not open".
    finished_ = false;
    return ok;
}

// Leaves a published file in place, since temp_ is empty by then. Bytes already written to a
// direct target cannot be taken back.
void AtomicFile::Abandon() {
    if (fp_) {
        std::fclose(fp_);
        fp_ = nullptr;
    }
    finished_ = false;
    DropTemporary();
}

// ---- OutputSet ----

OutputSet::OutputSet() = default;

OutputSet::~OutputSet() { Abandon(); }

void OutputSet::AddInput(const fs::path& input) { inputs_.push_back(input); }

// Checks against the inputs added so far, so AddInput must come first. The set owns the file; the
// pointer stays good while members_ grows, but ends with Drop, Commit or Abandon.
AtomicFile* OutputSet::Open(const fs::path& target) {
    for (const fs::path& in : inputs_) {
        if (auto refusal = InputRefusal(target, in)) {
            error_ = *refusal;
            return nullptr;
        }
    }
    auto f = std::make_unique<AtomicFile>(target);
    if (!f->Open()) {
        error_ = f->Error();
        return nullptr;
    }
    owned_.push_back(std::move(f));
    members_.push_back(owned_.back().get());
    return members_.back();
}

// The caller keeps ownership, and the file must outlive its membership, because the set's
// destructor abandons its members.
void OutputSet::Attach(AtomicFile& file) { members_.push_back(&file); }

void OutputSet::Drop(AtomicFile* file) {
    auto it = std::find(members_.begin(), members_.end(), file);
    if (it == members_.end()) return;
    // Abandoned while the object still exists: erasing it from owned_ below destroys it if the set
    // owns it.
    file->Abandon();
    members_.erase(it);
    std::erase_if(owned_, [&](const std::unique_ptr<AtomicFile>& f) { return f.get() == file; });
}

// Takes over the file in whatever state it is; unlike Open, this neither opens it nor checks it
// against the inputs.
void OutputSet::Adopt(std::unique_ptr<AtomicFile> file) {
    if (!file) return;
    owned_.push_back(std::move(file));
    members_.push_back(owned_.back().get());
}

// Works in two phases. Write errors come out in the first, while no regular destination has been
// replaced, so just a failed rename needs undoing. Either way the set is empty afterwards.
bool OutputSet::Commit() {
    for (AtomicFile* f : members_) {
        if (!f->Finish()) {
            // Copied before Abandon, which may destroy the file that holds the message.
            error_ = f->Error();
            Abandon();
            return false;
        }
    }
    // Each file that is replaced keeps a second name (a hard link) until all
    // are in place, so that a failed rename can put the earlier ones back.
    struct Step {
        AtomicFile* file;
        fs::path backup;
        TemporaryEntry* entry = nullptr;
        bool existed = false;
    };
    std::vector<Step> done;
    bool ok = true;
    for (AtomicFile* f : members_) {
        Step s{f, {}};
        if (!f->IsDirect()) {
            struct stat st {};
            s.existed = ::lstat(f->Destination().c_str(), &st) == 0;
            if (s.existed) {
                // Built from the temporary's unique name, and before Publish, which clears that
                // name. If the link cannot be made, backup stays empty and the file is still
                // published.
                fs::path backup = f->TemporaryPath().string() + ".old";
                TemporarySignalsHeld held;
                if (::link(f->Destination().c_str(), backup.c_str()) == 0) {
                    s.backup = backup;
                    s.entry = TrackTemporary(backup);
                }
            }
        }
        if (!f->Publish()) {
            error_ = f->Error();
            if (s.entry) {
                ::unlink(s.backup.c_str());
                UntrackTemporary(s.entry);
            }
            ok = false;
            break;
        }
        done.push_back(std::move(s));
    }
    // Undone newest first, so if two members share a destination the oldest content is put back
    // last. A file that existed but has no backup is left as published, since removing it would
    // lose both versions.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!ok && !it->file->IsDirect()) {
            if (!it->backup.empty())
                std::rename(it->backup.c_str(), it->file->Destination().c_str());
            else if (!it->existed)
                ::unlink(it->file->Destination().c_str());
        }
        // On success this drops the second name of the replaced file; after an undo the rename has
        // already used it up.
        if (!it->backup.empty()) ::unlink(it->backup.c_str());
        UntrackTemporary(it->entry);
    }
    if (!ok) Abandon();
    members_.clear();
    owned_.clear();
    return ok;
}

void OutputSet::Abandon() {
    for (AtomicFile* f : members_) f->Abandon();
    members_.clear();
    owned_.clear();
}

// ---- whole files ----

bool WriteFileAtomic(const fs::path& file, std::string_view data, std::string* error) {
    // On an early return the destructor abandons the temporary, so a regular destination keeps its
    // old content.
    AtomicFile f(file);
    if (!f.Open() || !f.Write(data) || !f.Commit()) {
        if (error) *error = f.Error();
        return false;
    }
    return true;
}

// Reports output lost at any earlier point, since the stream's error flag stays set. That flag
// carries no errno, so EIO stands in when nothing better is known. It is read before fclose, after
// which stdout must not be used.
bool CloseStandardOutput(std::string* error) {
    int err = std::fflush(stdout) != 0 ? errno : 0;
    const bool failed = err != 0 || std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 && err == 0) err = errno;
    if (!failed && err == 0) return true;
    if (error) *error = std::strerror(err ? err : EIO);
    return false;
}

namespace {
// The rest of ReadWholeFile once `fd` is open (closed here): the file's
// text, or the reason it cannot be read.
std::optional<std::string> ReadOpenedFile(int fd, const fs::path& file, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error) *error = "cannot read " + file.string() + ": it is a folder";
        return std::nullopt;
    }
    // Straight into the string (a unit of a large netlist is tens of MB):
    // sized by the file, grown when the file is longer than it said.
    std::string data;
    size_t used = 0;
    // The extra byte lets the end of the file be seen without growing: 10 bytes fill 10 of 11, and
    // the next read returns 0. Pipes and files that state no size start at 64 KB.
    data.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n > 0) {
            used += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) break;
        // A signal interrupted the read before any data came, so it is tried again.
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        if (error) *error = "read error on " + file.string() + ": " + Text(e);
        return std::nullopt;
    }
    ::close(fd);
    data.resize(used);
    return data;
}
}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& file, std::string* error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + Text(errno);
        return std::nullopt;
    }
    return ReadOpenedFile(fd, file, error);
}

FileView::~FileView() { Close(); }

// The source gives up its mapping, so the pages are unmapped once, by the new owner.
FileView::FileView(FileView&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      span_(std::exchange(other.span_, 0)),
      copy_(std::move(other.copy_)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
    if (this != &other) {
        Close();
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
        span_ = std::exchange(other.span_, 0);
        copy_ = std::move(other.copy_);
    }
    return *this;
}

void FileView::Close() {
    // Unmaps span_, not size_: the reservation also holds the page of zeros after the file's last
    // page.
    if (map_) ::munmap(map_, span_);
    map_ = nullptr;
    size_ = span_ = 0;
    copy_.clear();
}

// Lets go of whole pages inside the range and returns where the next call may start. With
// 4096-byte pages, 100 to 10000 gives back 4096 to 8191 and returns 8192. If no whole page fits,
// `from` comes back unchanged, so small steps add up. Later access reads the pages from the file
// again.
size_t FileView::GiveBack(size_t from, size_t to) {
    if (!map_) return from;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t first = (from + page - 1) / page * page;
    const size_t last = std::min(to, size_) / page * page;
    if (last <= first) return from;
    ::madvise(static_cast<char*>(map_) + first, last - first, MADV_DONTNEED);
    return last;
}

bool FileView::Open(const fs::path& file, std::string* error, Pages pages) {
    Close();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + plat::Text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // The text is followed by a zero byte, as a string's is: the
        // file's mapping ends in a page of zeros reserved with it.  It
        // is mapped with its pages unless asked otherwise (Pages).
        const size_t size = static_cast<size_t>(st.st_size);
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // With 4096-byte pages, 5000 bytes span 8192 + 4096. The added page matters most when the
        // size is an exact multiple, as the file's last page then has no spare byte for the zero.
        const size_t span = (size + page - 1) / page * page + page;
        void* room = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room != MAP_FAILED) {
            const int populate = pages == Pages::Whole ? MAP_POPULATE : 0;
            // MAP_FIXED replaces what is mapped at that address, so it is aimed at the room
            // reserved just above and touches nothing else.
            void* p = ::mmap(room, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | populate, fd, 0);
            if (p != MAP_FAILED) {
                ::close(fd);
                map_ = p;
                size_ = size;
                span_ = span;
                return true;
            }
            ::munmap(room, span);
        }
    }
    // Not a mapped regular file: read from the same opening (a pipe opened
    // twice would lose what its writer wrote in between), as ReadWholeFile
    // reads, which also gives the reason when it cannot be read.
    auto data = ReadOpenedFile(fd, file, error);
    if (!data) return false;
    // size_ and map_ stay empty here; the text lives in copy_ alone, and GiveBack does nothing for
    // it.
    copy_ = std::move(*data);
    return true;
}

}  // namespace plat
