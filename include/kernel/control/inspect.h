// Inspection between runs: the processes of the design (ready ones first),
// the signal breakpoints that matched in the last run, and the processes
// related to a signal.  Each iterator's Next answers a pointer to an info
// the iterator owns, overwritten by the next call; null at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct BProcessInfo {
    int32_t index = -1;
    uint32_t flags = 0;
    std::string path;
};

// Walks the processes: mode 0 lists the current ready list first (flags
// 0xD for its head, 0x5 for the others, plus 0x100 where the process has
// flag 0x2), then every other process in index order (flags 0); only paths
// that begin with the prefix (without regard to case).  Mode bit 0x1 starts
// the ready walk at process 0, 0x2 walks nothing, 0x4 the ready list only.
class BProcessIterator {
public:
    BProcessIterator(const char* prefix, int mode);
    ~BProcessIterator();
    // Not copied: its destruction clears the marks of the walk, which a
    // copy's destruction would do under the original's feet.
    BProcessIterator(const BProcessIterator&) = delete;
    BProcessIterator& operator=(const BProcessIterator&) = delete;
    const BProcessInfo* Next();

private:
    void Clear();
    int32_t next_ = -1;
    uint32_t state_ = 0;
    uint32_t mode_ = 0;
    std::string prefix_;
    BProcessInfo info_;
};

struct BMatchedSignalBreakpointInfo {
    int32_t number = -1;
    uint32_t line = 0;     // source line of the assignment, 0 when unknown
    std::string file;      // its source file, empty when unknown
    int32_t process = -1;  // the process that owns the driver, -1 when none
    std::string processPath;
};

class BMatchedSignalBreakpointIterator {
public:
    BMatchedSignalBreakpointIterator();
    const BMatchedSignalBreakpointInfo* Next();

private:
    std::vector<BMatchedSignalBreakpointInfo> items_;
    size_t at_ = 0;
    BMatchedSignalBreakpointInfo info_;
};

// The processes related to a signal: 0x80 drives it, 0x40 waits on it,
// 0x20 is statically sensitive to it (several may be set).
struct BSSPIElements {
    std::map<uint32_t, uint32_t> flags;  // process -> flags, in index order
};

class BSignalSensitiveProcessesIterator {
public:
    explicit BSignalSensitiveProcessesIterator(const char* path);
    const BProcessInfo* Next();
    static void AddStaticSensitivityList(int scalar, BSSPIElements* collection);

private:
    BSSPIElements elements_;
    // How many elements were handed out: a copy goes on where the original
    // stands without reaching into the original's map.
    size_t handedOut_ = 0;
    BProcessInfo info_;
};

// More than a value of a signal or variable, between runs: its type as
// type-information text, its value in the model, and for a signal the value
// just before its last event and the time of that event.
struct BSignalInfo {
    uint32_t reserved[2] = {0, 0};
    std::string typeText;
    // The object's value in the model (a file: its description, "MODE NAME"
    // while it is open, else empty, in a buffer of `size` bytes).
    const void* value = nullptr;
    // A signal: each scalar's value before the latest event of the signal
    // (its current value when it changed earlier, else its last value).
    std::vector<uint8_t> lastValue;
    uint32_t size = 0;          // bytes of the value (272 for a file's description)
    int64_t lastEventTime = 0;  // a signal's latest event, 0 when none
    uint8_t event = 0;          // 0x08: some scalar of the signal has an event now
    // An access variable's value (not followed): designates nothing, or an
    // object that is gone.
    bool accessNull = false;
    bool accessInvalid = false;
};

