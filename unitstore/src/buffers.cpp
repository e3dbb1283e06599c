/*
 * Buffers text and numbers on their way to a file handle, and reads them back through a window of
 * one block. Writing collects in a fixed buffer that Flush hands over in a single write. On the
 * reading side, characters, lines and tokens all come through Next, which refills the window when
 * it runs out, and number reads parse a token. The reader uses pread relative to its base, so it
 * leaves the file pointer alone, while the writer's Seek moves it.
 */
#include "buffers.h"

#include <platform/files.h>
#include <unistd.h>

#include <cstring>

#include "messages.h"

namespace ust {

void OutputBuffer::Write(const char* data, size_t size) {
    // A text longer than the buffer goes out in pieces rather than overrunning it.
    while (size > 0) {
        // A text that would fit an empty buffer is not split: with 8190 bytes pending and 10 to
        // add, the buffer is flushed first. A longer text fills what is left and continues after
        // the flush.
        if (pending_ == kOutputCapacity || (pending_ + size > kOutputCapacity && size <= kOutputCapacity)) Flush();
        size_t n = std::min(size, kOutputCapacity - pending_);
        std::memcpy(buffer_ + pending_, data, n);
        pending_ += n;
        data += n;
        size -= n;
    }
}
void OutputBuffer::Write(const char* text) {
    if (text) Write(text, std::strlen(text));
}
void OutputBuffer::Write(char c) { Write(&c, 1); }

void OutputBuffer::Flush() {
    if (pending_ == 0) return;
    ssize_t n = plat::WriteDescriptor(handle_, buffer_, pending_);
    size_t asked = pending_;
    // Cleared before the error is raised, so that a later Flush does not send the same bytes
    // again.
    pending_ = 0;
    if (n > 0) written_ += static_cast<uint32_t>(n);
    // A short write loses the rest of the unit as surely as a failed one.
    if (n < 0 || static_cast<size_t>(n) != asked) UST_MSG(kFatal, 15);
}

void OutputBuffer::Seek(uint32_t offset) {
    Flush();
    ::lseek(handle_, static_cast<off_t>(offset), SEEK_SET);
}

OutputBuffer& OutputBuffer::operator<<(int32_t v) {
    Write(std::to_string(v));
    return *this;
}
OutputBuffer& OutputBuffer::operator<<(uint32_t v) {
    Write(std::to_string(v));
    return *this;
}
OutputBuffer& OutputBuffer::operator<<(int64_t v) {
    Write(Int64Text(v));
    return *this;
}

OutputBuffer& OutputBuffer::WriteEscaped(const char* text) {
    if (!text) return *this;
    for (const char* p = text; *p; ++p) {
        Write(*p);
        // Doubles the special characters, so "a[1]" becomes "a[[1]]".
        if (std::strchr(":;<=>[]", *p)) Write(*p);
    }
    return *this;
}

std::string Int64Text(int64_t v) {
    if (v == 0) return "0";
    std::string s;
    if (v < 0) s += '-';
    // Digits by dividing by the powers of ten, so the smallest value needs no
    // negation.
    int64_t p = 1000000000000000000LL;
    bool started = false;
    // For -305 the quotients at 100, 10 and 1 are -3, 0 and -5, giving "-305". Zeros before the
    // first digit are dropped, those after it kept.
    while (p > 0) {
        int64_t q = v / p;
        int digit = static_cast<int>(q < 0 ? -q : q);
        if (digit || started) {
            s += static_cast<char>('0' + digit);
            started = true;
        }
        v -= q * p;
        p /= 10;
    }
    return s;
}

std::string DefNumberText(uint32_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%08u", v);
    return b;
}

// A base of kNoRecord makes the reader invalid, so each later refill fails.
InputBuffer::InputBuffer(int32_t handle, uint32_t base) : handle_(base == kNoRecord ? kInvalidHandle : handle), base_(base) {}

// Only moves the window; the block is fetched by the next read. The offset counts from the base.
void InputBuffer::Seek(uint32_t offset) {
    blockStart_ = offset;
    count_ = 0;
    position_ = 0;
}

bool InputBuffer::Refill() {
    position_ = 0;
    count_ = 0;
    if (!IsValid()) return false;
    ssize_t n = ::pread(handle_, block_, kBlockSize, static_cast<off_t>(base_) + blockStart_);
    if (n <= 0) return false;
    count_ = static_cast<size_t>(n);
    return true;
}

// A block for a byte-wise comparison: the start moves past it at once.
bool InputBuffer::NextBlock() {
    if (!Refill()) return false;
    // Successive calls walk the file back to back: full blocks from 300 start at 300, 1324, 2348.
    blockStart_ += static_cast<uint32_t>(count_);
    position_ = count_;
    return true;
}

bool InputBuffer::Next(char* c) {
    if (position_ >= count_) {
        // After a Seek the count is 0, so the start stays where Seek put it.
        blockStart_ += static_cast<uint32_t>(count_);
        if (!Refill()) {
            hitEnd_ = true;
            return false;
        }
    }
    *c = block_[position_++];
    return true;
}

bool InputBuffer::GetChar(char* c) { return Next(c); }

// Drops the delimiter and a carriage return before it. At the end of the data it returns false but
// leaves the partial text, terminated. It also returns false when the area fills up, and the rest
// of the line is left for the next read.
bool InputBuffer::ReadLine(char* destination, size_t capacity, char delimiter) {
    size_t n = 0;
    char c;
    while (n < capacity) {
        if (!Next(&c)) {
            destination[n < capacity ? n : capacity - 1] = 0;
            return false;
        }
        if (c == delimiter) {
            if (n > 0 && destination[n - 1] == '\r') --n;
            destination[n] = 0;
            return true;
        }
        destination[n++] = c;
    }
    destination[capacity - 1] = 0;
    return false;
}

std::string InputBuffer::ReadLineText() {
    char line[kTokenSize];
    ReadLine(line, sizeof line);
    return line;
}

const char* InputBuffer::ReadToken(char* destination) {
    char* out = destination ? destination : token_;
    size_t n = 0;
    char c;
    bool started = false, extended = false, inside = false;
    while (Next(&c)) {
        if (c == '\r') continue;
        bool blank = c == ' ' || c == '\t' || c == '\n';
        if (!started) {
            if (blank) continue;
            started = true;
            if (c == '\\') extended = inside = true;
        } else if (c == '\\' && extended) {
            inside = !inside;
        } else if (blank && !inside) {
            break;
        }
        // Characters beyond the area's size are read and dropped.
        if (n < kTokenSize - 1) out[n++] = c;
    }
    out[n] = 0;
    return out;
}

std::string FileOfHandle(int32_t handle) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "(unknown file)";
    target[n] = 0;
    return target;
}

int64_t ParseInt64(const char* t) {
    bool neg = false;
    if (*t == '-' || *t == '+') neg = *t++ == '-';
    // Unsigned arithmetic lets the smallest 64-bit value through, whose magnitude has no signed
    // form.
    uint64_t v = 0;
    while (*t >= '0' && *t <= '9') v = v * 10 + static_cast<uint64_t>(*t++ - '0');
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int32_t InputBuffer::ReadInt32() { return static_cast<int32_t>(ParseInt64(ReadToken())); }
int64_t InputBuffer::ReadInt64() { return ParseInt64(ReadToken()); }

}  // namespace ust
