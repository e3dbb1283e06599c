// The link between the kernel and an external simulator process: a shared
// buffer and two events (request and response), each a named POSIX object.
// Both sides use this header: the kernel creates the objects and is always
// the client; the external process opens them and serves.
//
// Buffer layout, 32-bit little-endian words:
//   word 0  command (kernel): 1 initialise, 2 simulate, 3 terminate; while
//           initialising also the answer to a value request (0 or -1)
//   word 1  status (external process, initialising): 0 done, 1 value
//           request, anything else an error code
//   from 8  command 1: the port text ("%d\n" count, then "%d. %s, %s, %s\n"
//           per port); a value request: the signal name, then its pin code;
//           command 2: one 8-byte slot per port, the pin code first
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cosimlink {

namespace command {
enum : int32_t { Initialise = 1, Simulate = 2, Terminate = 3, ValueSupplied = 0, ValueMissing = -1 };
}
namespace status {
enum : int32_t { Done = 0, ValueRequest = 1 };
}
// Pin codes.
namespace pin {
enum : uint32_t { Zero = 0, One = 1, Z = 2, X = 3 };
}

constexpr uint32_t kMinBufferSize = 0x10000;
constexpr uint32_t kTextOffset = 8;
constexpr uint32_t kSlotSize = 8;
inline uint32_t SlotOffset(uint32_t port) { return kTextOffset + kSlotSize * port; }
// The buffer size for an initialisation text of `textLength` bytes.
inline uint32_t BufferSizeFor(size_t textLength) {
    const size_t n = textLength + 16;
    return n < kMinBufferSize ? kMinBufferSize : uint32_t(n);
}

// The names of the link of the component at `index`: "client_request",
// "server_response" and "buffer" followed by the index.  `tag` (the kernel's
// process id) follows after a dot, so that two kernels on one machine never
// meet on the same objects; empty leaves the names bare.
struct Names {
    std::string request, response, buffer;
};
Names LinkNames(uint32_t index, const std::string& tag);

// A manual-reset event over a named semaphore: Set makes it signalled (once,
// however often it is set), Reset takes the signal back, Wait takes it.
class Event {
public:
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    // Creates a new event (fails when the name exists) or opens one.
    static std::unique_ptr<Event> Create(const std::string& name, std::string* error);
    static std::unique_ptr<Event> Open(const std::string& name, std::string* error);

    void Set();
    void Reset();
    enum class Wait { Signalled, TimedOut, Abandoned, Failed };
    // Waits at most `timeout`; `alive`, asked every few milliseconds, ends
    // the wait as Abandoned when it answers false (the other side died).
    Wait WaitFor(std::chrono::milliseconds timeout, const std::function<bool()>& alive = {});
    // Removes the name (the creator does, once both sides hold it or on
    // failure); the open handles keep working.
    void Unlink();
    const std::string& Name() const { return name_; }

private:
    Event(void* sem, std::string name, bool owner);
    void* sem_;
    std::string name_;
    bool owner_;
    bool linked_;
};

// A named shared memory buffer mapped whole, read-write.
class SharedBuffer {
public:
    ~SharedBuffer();
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    static std::unique_ptr<SharedBuffer> Create(const std::string& name, uint32_t size, std::string* error);
    // Opens an existing buffer; `size` must not exceed the object's size.
    static std::unique_ptr<SharedBuffer> Open(const std::string& name, uint32_t size, std::string* error);

    uint8_t* Data() { return data_; }
    uint32_t Size() const { return size_; }
    int32_t Word(uint32_t offset) const;
    void SetWord(uint32_t offset, int32_t value);
    // The NUL-terminated text at `offset`, bounded by the buffer's end.
    std::string Text(uint32_t offset) const;
    // Writes `text` and its NUL at `offset`; false when it does not fit.
    bool SetText(uint32_t offset, const std::string& text);
    void Unlink();
    const std::string& Name() const { return name_; }

private:
    SharedBuffer(uint8_t* data, uint32_t size, std::string name, bool owner);
    uint8_t* data_;
    uint32_t size_;
    std::string name_;
    bool owner_;
    bool linked_;
};

// Whether a name exists as a semaphore or a shared memory object (tests
// check that nothing is left behind).
bool SemaphoreExists(const std::string& name);
bool SharedMemoryExists(const std::string& name);

// The external side's arguments: the last four fields of its command line.
struct PeerArguments {
    std::string buffer;
    uint32_t size = 0;
    std::string request, response;
};
// From argv: false with `error` when the last four are not a buffer name, a
// size and two event names.
bool ParsePeerArguments(int argc, char** argv, PeerArguments& out, std::string* error);

// One port of the initialisation text.
struct PortLine {
    int number = 0;
    std::string name, mode, type;
    bool Input() const { return mode == "in"; }
};
// Parses the initialisation text; false with `error` on a malformed text.
bool ParsePortText(const std::string& text, std::vector<PortLine>& ports, std::string* error);

}  // namespace cosimlink
