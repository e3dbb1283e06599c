// Binary wave streams ("wavestr001"): value changes of small integer
// handles over time, with milestone records that repeat every handle's value
// so that reading can start in the middle.
//
// Layout (little-endian):
//   0   "wavestr001"            10 bytes
//   10  footer offset           4 bytes, 0 while the stream is being written
//   14  records                 the first is the milestone at time 0
//       F1 00*8                 end record
//   footer: last milestone offset (4), maximal time (8), then user data
// Records: F0 t(1) | F1 t(8) | F2 d(1) | F3 d(2) | FF t(8) prev(4) table
//          10/11 h v(1) | 20/21 h v(2) | 40/41 h v(4) | 80/81 h v(8)
//          90/91 h size(1) bytes      (x forms, odd op codes: 2-byte handle)
// Milestone table: count(2), then per handle: handle(2) length(2) bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tracetape {

// Receives the listing of Dump line by line.
class TextOut {
public:
    virtual ~TextOut() = default;
    virtual bool WriteString(const char* text) = 0;
};

// Operations answering bool report failure with false (a refused or failed
// read, write or seek).
class icTracetape {
public:
    virtual uint32_t AddRef() = 0;
    // At 0 the stream is closed (a written stream gets its end record and
    // footer) and the object destroyed.
    virtual uint32_t Release() = 0;
    virtual void SetMilestoneInterval(int records) = 0;
    virtual int GetLastMilestoneOffset() = 0;
    virtual const char* GetFileName(std::string& name) = 0;
    virtual int64_t GetTime() = 0;
    virtual int64_t GetMaxTime() = 0;
    virtual int GetDelta() = 0;
    [[nodiscard]] virtual bool AdvanceTime(uint8_t step) = 0;
    [[nodiscard]] virtual bool SetTime(int64_t time) = 0;
    [[nodiscard]] virtual bool SetDelta(int delta) = 0;
    [[nodiscard]] virtual bool SetByte(int handle, uint8_t value) = 0;
    [[nodiscard]] virtual bool SetWord(int handle, uint16_t value) = 0;
    [[nodiscard]] virtual bool SetDword(int handle, uint32_t value) = 0;
    [[nodiscard]] virtual bool SetQword(int handle, uint64_t value) = 0;
    [[nodiscard]] virtual bool SetRaw(int handle, uint8_t size, const void* bytes) = 0;
    [[nodiscard]] virtual bool SaveCopy(const char* path) = 0;
    [[nodiscard]] virtual bool IndexFrom(int offset) = 0;
    [[nodiscard]] virtual bool SeekMilestone(int64_t time) = 0;
    // The handle of the next value record (value receives up to 8 bytes),
    // or -1 at the end.
    virtual int NextEvent(void* value) = 0;
    virtual int NextEventSized(void* value, int* size) = 0;
    virtual int NextEventInStep(void* value, int* size) = 0;
    [[nodiscard]] virtual bool GetMilestoneRange(const int64_t range[2], int64_t out[2]) = 0;
    [[nodiscard]] virtual bool SeekUserData() = 0;
    virtual bool Reserved() = 0;
    [[nodiscard]] virtual bool PrepareSwitch() = 0;
    [[nodiscard]] virtual bool Truncate() = 0;
    [[nodiscard]] virtual bool ReadBytes(void* bytes, int count) = 0;
    [[nodiscard]] virtual bool WriteBytes(const void* bytes, int count) = 0;
    [[nodiscard]] virtual bool Flush() = 0;
    [[nodiscard]] virtual bool Restart() = 0;
    [[nodiscard]] virtual bool Dump(TextOut& out) = 0;
    [[nodiscard]] virtual bool GetValue(int handle, void* value) = 0;
    [[nodiscard]] virtual bool GetValueWithSize(int handle, void* value, int* size) = 0;
    virtual int64_t SkipTo(int64_t time) = 0;
    virtual bool AtEnd() = 0;

protected:
    virtual ~icTracetape() = default;
};

// Modes of CreateStream.
inline constexpr unsigned kModeRead = 1;
inline constexpr unsigned kModeWrite = 2;  // null path: a new temporary file "TT..."
inline constexpr unsigned kModeUpdate = 3;
inline constexpr unsigned kTemporary = 0x100;  // the file is deleted when closed

[[nodiscard]] icTracetape* CreateStream(unsigned mode, const char* path);
// Writes the listing of a stream into a new text file.
[[nodiscard]] bool DumpStream(const char* path, const char* textPath);

// Messages for the user ("Invalid file format (path)", write failures); by
// default they go to standard error.  Returns the previous handler.
using MessageHandler = std::function<void(const std::string& text, const std::string& caption)>;
MessageHandler SetMessageHandler(MessageHandler handler);

}  // namespace tracetape
