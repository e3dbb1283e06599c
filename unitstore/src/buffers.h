// The library stream's buffered writer and windowed reader, and the
// primitive values every record is built from.
#pragma once

#include <cstdint>
#include <string>

namespace ust {

inline constexpr int32_t kInvalidHandle = -1;
inline constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
inline constexpr size_t kOutputCapacity = 8196;  // not 8192: the stored format's batch size
inline constexpr size_t kBlockSize = 1024;
inline constexpr size_t kTokenSize = 1024;  // tokens and lines hold at most 1023 characters

class OutputBuffer {
public:
    explicit OutputBuffer(int32_t handle) : handle_(handle) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void Write(const char* text);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Write(const char* data, size_t size);
    void Write(char c);
    // Hands the pending bytes to the file in one write; a failed write is the
    // fatal error 15.
    void Flush();
    // Flushes, then moves the file pointer; `written` stays as it was.
    void Seek(uint32_t offset);
    uint32_t Tell() const { return written_ + static_cast<uint32_t>(pending_); }
    uint32_t Written() const { return written_; }
    void SetWritten(uint32_t w) { written_ = w; }
    size_t Pending() const { return pending_; }

    OutputBuffer& operator<<(const char* t) {
        Write(t);
        return *this;
    }
    OutputBuffer& operator<<(const std::string& t) {
        Write(t);
        return *this;
    }
    OutputBuffer& operator<<(char c) {
        Write(c);
        return *this;
    }
    OutputBuffer& operator<<(int32_t v);
    OutputBuffer& operator<<(uint32_t v);
    OutputBuffer& operator<<(int64_t v);
    // The interface file's escaping: each of : ; < = > [ ] twice.
    OutputBuffer& WriteEscaped(const char* text);

private:
    int32_t handle_;
    uint32_t written_ = 0;
    size_t pending_ = 0;
    char buffer_[kOutputCapacity];
};

// The 64-bit form of the stream: signed decimal of all 64 bits.
std::string Int64Text(int64_t v);
// A definition number: eight digits with leading zeros, more when needed.
std::string DefNumberText(uint32_t v);

class InputBuffer {
public:
    InputBuffer(int32_t handle, uint32_t base);
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    bool IsValid() const { return handle_ != kInvalidHandle; }
    int32_t Handle() const { return handle_; }
    // Whether a read met the end of the data.
    bool HitEnd() const { return hitEnd_; }
    void Close() { handle_ = kInvalidHandle; }
    void Seek(uint32_t offset);
    uint32_t Tell() const { return blockStart_ + static_cast<uint32_t>(position_); }
    bool Refill();
    bool NextBlock();
    const char* Block() const { return block_; }
    size_t Count() const { return count_; }
    bool GetChar(char* c);
    bool ReadLine(char* destination, size_t capacity, char delimiter = '\n');
    // One token into `destination` (kTokenSize bytes), or into the reader's
    // own area when none is given; returns the token.
    const char* ReadToken(char* destination = nullptr);
    // Number tokens: an optional sign and decimal digits; anything else is 0.
    int32_t ReadInt32();
    int64_t ReadInt64();
    uint32_t ReadUInt32() { return static_cast<uint32_t>(ReadInt64()); }
    uint8_t ReadByte() { return static_cast<uint8_t>(ReadInt32()); }
    int16_t ReadInt16() { return static_cast<int16_t>(ReadInt32()); }
    std::string ReadName() { return ReadToken(); }
    std::string ReadLineText();

private:
    bool Next(char* c);  // the next byte, refilling as needed
    int32_t handle_;
    uint32_t base_;
    bool hitEnd_ = false;
    uint32_t blockStart_ = 0;
    size_t position_ = 0;
    size_t count_ = 0;
    char block_[kBlockSize];
    char token_[kTokenSize];
};

int64_t ParseInt64(const char* token);

// The file behind a handle, for messages ("(unknown file)" when it has no name).
std::string FileOfHandle(int32_t handle);

}  // namespace ust
