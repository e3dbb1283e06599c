/*
 * Connects two processes through a block of shared memory and named semaphores used as events. One
 * side creates the objects and owns their names, the other opens them by name and only drops its
 * own handles. A side writes its data into the SharedBuffer and then sets an Event; the other
 * waits for that event, resets it and reads, so the events alone decide whose turn it is. The
 * parsers at the end turn the peer's arguments and the port text into checked values. Failures
 * come back as null or false, with the reason in an optional error string.
 */
#include "cosimlink/link.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

#include <fmt/format.h>

namespace cosimlink {

namespace {
// POSIX names start with a slash; the link's names are given without one.
std::string Posix(const std::string& name) { return name.empty() || name[0] != '/' ? "/" + name : name; }

void SetError(std::string* error, const std::string& what) {
    if (error) *error = what;
}

// sem_timedwait takes an absolute wall-clock time whose nanoseconds must stay below one second,
// hence the carry. For 1500 ms from a clock at 700000000 ns, ns is 1200000000, so 1 + 1 seconds
// are added and 200000000 ns remain.
timespec DeadlineAfter(std::chrono::milliseconds d) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ns = int64_t(ts.tv_nsec) + int64_t(d.count() % 1000) * 1000000;
    ts.tv_sec += time_t(d.count() / 1000 + ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    return ts;
}
}  // namespace

// Index 3 gives "buffer3", and with the tag "ab" it gives "buffer3.ab". Both sides must use the
// same names to meet.
Names LinkNames(uint32_t index, const std::string& tag) {
    const std::string suffix = tag.empty() ? std::to_string(index) : fmt::format("{}.{}", index, tag);
    return {"client_request" + suffix, "server_response" + suffix, "buffer" + suffix};
}

// ---------------------------------------------------------------------------
Event::Event(void* sem, std::string name, bool owner)
    : sem_(sem), name_(std::move(name)), owner_(owner), linked_(owner) {}

// Unlinking removes only the name; a process that already has the semaphore open can go on using
// it.
Event::~Event() {
    sem_close(static_cast<sem_t*>(sem_));
    if (owner_) Unlink();
}

std::unique_ptr<Event> Event::Create(const std::string& name, std::string* error) {
    // O_EXCL makes a name already in use an error, so two links cannot end up sharing a semaphore.
    // The count starts at 0, which is not signalled.
    sem_t* s = sem_open(Posix(name).c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (s == SEM_FAILED) {
        SetError(error, fmt::format("semaphore {}: {}", name, std::strerror(errno)));
        return nullptr;
    }
    return std::unique_ptr<Event>(new Event(s, name, true));
}

std::unique_ptr<Event> Event::Open(const std::string& name, std::string* error) {
    sem_t* s = sem_open(Posix(name).c_str(), 0);
    if (s == SEM_FAILED) {
        SetError(error, fmt::format("semaphore {}: {}", name, std::strerror(errno)));
        return nullptr;
    }
    return std::unique_ptr<Event>(new Event(s, name, false));
}

void Event::Set() {
    // Only one side sets an event, so reading the count and posting cannot
    // race with another setter: the event is signalled at most once.
    sem_t* s = static_cast<sem_t*>(sem_);
    int v = 0;
    if (sem_getvalue(s, &v) == 0 && v > 0) return;
    sem_post(s);
}

void Event::Reset() {
    sem_t* s = static_cast<sem_t*>(sem_);
    // Takes the count down to 0; sem_trywait fails, and the loop ends, once nothing is left to
    // take.
    while (sem_trywait(s) == 0) {
    }
}

Event::Wait Event::WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& alive) {
    sem_t* s = static_cast<sem_t*>(sem_);
    // The total is measured on the steady clock, so a change of the wall clock can upset one slice
    // at most, not the whole time-out.
    const auto end = std::chrono::steady_clock::now() + timeout;
    // In short slices, so that a side that died is noticed at once.
    const std::chrono::milliseconds slice(alive ? 20 : 1000);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // One last look without blocking, so a signal that came right at the end still counts. A
        // time-out of 0 therefore acts as a poll.
        if (left.count() <= 0) return sem_trywait(s) == 0 ? Wait::Signalled : Wait::TimedOut;
        const timespec ts = DeadlineAfter(std::min(left, slice));
        if (sem_timedwait(s, &ts) == 0) return Wait::Signalled;
        // A signal handler cut the wait short; going round again works out the time left, so
        // interruptions do not lengthen the time-out.
        if (errno == EINTR) continue;
        if (errno != ETIMEDOUT) return Wait::Failed;
        // The other side may have set the event just before it ended, so the semaphore is tried
        // once more before the wait is given up as Abandoned.
        if (alive && !alive()) return sem_trywait(s) == 0 ? Wait::Signalled : Wait::Abandoned;
    }
}

// The flag makes a second call do nothing, so the owner can remove the name early and the
// destructor will not remove a newer object of the same name.
void Event::Unlink() {
    if (linked_) sem_unlink(Posix(name_).c_str());
    linked_ = false;
}

// ---------------------------------------------------------------------------
SharedBuffer::SharedBuffer(uint8_t* data, uint32_t size, std::string name, bool owner)
    : data_(data), size_(size), name_(std::move(name)), owner_(owner), linked_(owner) {}

SharedBuffer::~SharedBuffer() {
    munmap(data_, size_);
    if (owner_) Unlink();
}

std::unique_ptr<SharedBuffer> SharedBuffer::Create(const std::string& name, uint32_t size, std::string* error) {
    const std::string n = Posix(name);
    int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        SetError(error, fmt::format("shared memory {}: {}", name, std::strerror(errno)));
        return nullptr;
    }
    // A new shared memory object has size 0 and must be given its length before it is used. From
    // here on each failure also removes the name, or the next Create would stumble over it.
    if (ftruncate(fd, off_t(size)) != 0) {
        SetError(error, fmt::format("shared memory {}: {}", name, std::strerror(errno)));
        close(fd);
        shm_unlink(n.c_str());
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved at once because close may change errno. The mapping stays valid without the
    // descriptor.
    const int err = errno;
    close(fd);
    if (p == MAP_FAILED) {
        SetError(error, fmt::format("shared memory {}: {}", name, std::strerror(err)));
        shm_unlink(n.c_str());
        return nullptr;
    }
    return std::unique_ptr<SharedBuffer>(new SharedBuffer(static_cast<uint8_t*>(p), size, name, true));
}

std::unique_ptr<SharedBuffer> SharedBuffer::Open(const std::string& name, uint32_t size, std::string* error) {
    int fd = shm_open(Posix(name).c_str(), O_RDWR, 0);
    if (fd < 0) {
        SetError(error, fmt::format("shared memory {}: {}", name, std::strerror(errno)));
        return nullptr;
    }
    struct stat st {};
    // Touching pages beyond the object's end would kill the process with SIGBUS, so a smaller
    // object is refused here; a larger one is accepted. The size must also reach the text area.
    if (fstat(fd, &st) != 0 || st.st_size < off_t(size) || size < kTextOffset) {
        SetError(error, fmt::format("shared memory {}: holds {} bytes, not {}", name, int64_t(st.st_size), size));
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int err = errno;
    close(fd);
    if (p == MAP_FAILED) {
        SetError(error, fmt::format("shared memory {}: {}", name, std::strerror(err)));
        return nullptr;
    }
    return std::unique_ptr<SharedBuffer>(new SharedBuffer(static_cast<uint8_t*>(p), size, name, false));
}

int32_t SharedBuffer::Word(uint32_t offset) const {
    // With a size of 100, offset 96 is the last that holds a whole word, and 97 reads as 0. The
    // caller cannot tell this from a stored 0.
    if (offset + 4 > size_) return 0;
    int32_t v;
    std::memcpy(&v, data_ + offset, 4);
    return v;
}

void SharedBuffer::SetWord(uint32_t offset, int32_t value) {
    if (offset + 4 <= size_) std::memcpy(data_ + offset, &value, 4);
}

std::string SharedBuffer::Text(uint32_t offset) const {
    if (offset >= size_) return {};
    const char* p = reinterpret_cast<const char*>(data_ + offset);
    // The search for the terminator stops at the end of the buffer, so text without one is cut
    // there and not read beyond it.
    return std::string(p, strnlen(p, size_ - offset));
}

bool SharedBuffer::SetText(uint32_t offset, const std::string& text) {
    // The terminator needs room too: with size 100 and offset 90, 9 characters fit and 10 do not.
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset >= size_ || text.size() + 1 > size_ - offset) return false;
    std::memcpy(data_ + offset, text.c_str(), text.size() + 1);
    return true;
}

void SharedBuffer::Unlink() {
    if (linked_) shm_unlink(Posix(name_).c_str());
    linked_ = false;
}

bool SemaphoreExists(const std::string& name) {
    // Opened without O_CREAT, so asking does not bring the semaphore into being.
    sem_t* s = sem_open(Posix(name).c_str(), 0);
    if (s == SEM_FAILED) return false;
    sem_close(s);
    return true;
}

bool SharedMemoryExists(const std::string& name) {
    int fd = shm_open(Posix(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// ---------------------------------------------------------------------------
bool ParsePeerArguments(int argc, char** argv, PeerArguments& out, std::string* error) {
    // Only the last four arguments are read, so options may stand before them; 5 counts the
    // program name as well.
    if (argc < 5) {
        SetError(error, "expected the buffer name, its size and the request and response event names");
        return false;
    }
    out.buffer = argv[argc - 4];
    const std::string size = argv[argc - 3];
    out.request = argv[argc - 2];
    out.response = argv[argc - 1];
    char* end = nullptr;
    // strtoul reports overflow through errno alone and does not clear it on success, so an old
    // value must be removed first.
    errno = 0;
    const unsigned long v = std::strtoul(size.c_str(), &end, 10);
    if (size.empty() || *end || errno || v < kMinBufferSize || v > 0x7FFFFFFF) {
        SetError(error, fmt::format("'{}' is not a buffer size (at least {} bytes)", size, kMinBufferSize));
        return false;
    }
    out.size = uint32_t(v);
    return true;
}

bool ParsePortText(const std::string& text, std::vector<PortLine>& ports, std::string* error) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) {
        SetError(error, "empty port text");
        return false;
    }
    char* end = nullptr;
    const long count = std::strtol(line.c_str(), &end, 10);
    // *end refuses anything after the number, so "2x" is an error and not 2.
    if (line.empty() || *end || count < 0) {
        SetError(error, fmt::format("port count '{}' is not a number", line));
        return false;
    }
    // Old entries go only once the count is valid. An error further down leaves the ports read so
    // far in the vector, so callers should use it only after true.
    ports.clear();
    for (long i = 0; i < count; ++i) {
        if (!std::getline(in, line)) {
            SetError(error, fmt::format("{} port lines expected, {} found", count, i));
            return false;
        }
        // "N. name, mode, type"
        const size_t dot = line.find(". ");
        // In "1. a, in, bit" dot is 1, c1 is 4 and c2 is 8, which gives "a", "in" and "bit".
        // Everything after the second comma belongs to the type, so a type may itself contain ",
        // ".
        const size_t c1 = line.find(", ", dot == std::string::npos ? 0 : dot);
        const size_t c2 = c1 == std::string::npos ? c1 : line.find(", ", c1 + 2);
        if (dot == std::string::npos || c1 == std::string::npos || c2 == std::string::npos) {
            SetError(error, fmt::format("port line '{}' is not 'N. name, mode, type'", line));
            return false;
        }
        PortLine p;
        p.number = std::atoi(line.substr(0, dot).c_str());
        p.name = line.substr(dot + 2, c1 - dot - 2);
        p.mode = line.substr(c1 + 2, c2 - c1 - 2);
        p.type = line.substr(c2 + 2);
        // Numbers must run 1, 2, 3 without gaps, because the peer finds a port's slot from its
        // position in the list.
        if (p.number != int(i + 1)) {
            SetError(error, fmt::format("port line '{}' should be number {}", line, i + 1));
            return false;
        }
        ports.push_back(std::move(p));
    }
    return true;
}

}  // namespace cosimlink
