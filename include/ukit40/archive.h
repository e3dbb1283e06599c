// The exceptions of ukit40's file classes and a byte archive in the form the
// serialisable objects use (little-endian integers; strings with a length
// prefix of one byte, 0xFF + 16 bits, or 0xFF 0xFFFF + 32 bits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ukit {

// A failing file operation, with its cause (errno value when known).
class CFileException : public std::runtime_error {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };
    CFileException(Cause cause, int osError, std::string fileName = {});
    // Made from an errno value (the cause chosen from it).
    static CFileException FromErrno(int err, std::string fileName = {});
    [[noreturn]] static void ThrowErrno(int err, std::string fileName = {});
    static Cause ErrnoToCause(int err);

    // Public fields under the class library's names, which the code that
    // catches these exceptions reads.
    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;
};

// A malformed or truncated archive.
class CArchiveException : public std::runtime_error {
public:
    enum Cause {
        none = 0,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
    };
    CArchiveException(Cause cause, std::string fileName = {});
    Cause m_cause;
    std::string m_strFileName;
};

// A sequence of bytes that objects store themselves into or load themselves
// from.  A storing archive collects bytes in memory; SaveTo writes them to a
// file through a temporary.  A loading archive reads from a given byte
// string or a file read whole; reading past its end throws
// CArchiveException(endOfFile).
class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    // A storing archive (optionally naming the file it is meant for).
    explicit CArchive(Mode mode = store, std::string fileName = {});
    // A loading archive over the given bytes.
    CArchive(std::string data, std::string fileName);
    // A loading archive over a whole file; throws CFileException when it
    // cannot be read.
    static CArchive LoadFrom(const std::filesystem::path& file);

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }
    // The name of the file behind the archive ("" when none).
    const std::string& FileName() const { return fileName_; }

    void Write(const void* data, size_t size);
    // Reads exactly size bytes or throws endOfFile.
    void Read(void* data, size_t size);
    // Reads up to size bytes; returns the number read.
    size_t ReadSome(void* data, size_t size);
    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Position() const { return pos_; }
    void Flush() { ++flushes_; }
    size_t FlushCount() const { return flushes_; }

    CArchive& operator<<(uint8_t v);
    CArchive& operator<<(uint16_t v);
    CArchive& operator<<(int32_t v);
    CArchive& operator<<(uint32_t v);
    CArchive& operator>>(uint8_t& v);
    CArchive& operator>>(uint16_t& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(uint32_t& v);
    // Strings with the length prefix described above.
    CArchive& operator<<(std::string_view s);
    CArchive& operator<<(const std::string& s) { return *this << std::string_view(s); }
    CArchive& operator<<(const char* s) { return *this << std::string_view(s ? s : ""); }
    CArchive& operator>>(std::string& s);

    // The bytes stored so far (or the bytes being loaded).
    const std::string& Data() const { return data_; }
    // Writes the stored bytes to a file through a temporary beside it;
    // false with `error` set on failure (the old file then stays).
    [[nodiscard]] bool SaveTo(const std::filesystem::path& file, std::string* error = nullptr) const;

private:
    Mode mode_;
    std::string fileName_;
    std::string data_;
    size_t pos_ = 0;
    size_t flushes_ = 0;
};

}  // namespace ukit
