// A text output file that counts lines and columns, a token file reader
// that splits records into typed tokens, and dynamic libraries whose entry
// points are looked up with a chosen reaction when something is missing.
#pragma once

#include <ukit40/archive.h>
#include <ukit40/geometry.h>

#include <platform/dynlib.h>
#include <platform/files.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ukit {

// Writes text to a file or an archive, counting columns and lines.  A file
// is written through a temporary beside it that replaces the target when
// the object is closed (by Close or by the destructor outside of exception
// unwinding); a failing write, flush or close throws CFileException naming
// the file, and the old file then stays as it was.
class KOutFile {
public:
    struct _KMakeIndent {};
    struct _KIndentMarker {};

    KOutFile(const char* path, int autoFlush);
    explicit KOutFile(CArchive& archive);
    ~KOutFile() noexcept(false);
    KOutFile(const KOutFile&) = delete;
    KOutFile& operator=(const KOutFile&) = delete;

    KOutFile& operator<<(const char* text);
    KOutFile& operator<<(const std::string& text) { return *this << text.c_str(); }
    KOutFile& operator<<(int32_t number);  // "%ld" of a 32-bit long
    KOutFile& operator<<(const CPoint& point);
    // A line feed and one blank per indent level.
    KOutFile& operator<<(const _KMakeIndent&);
    // Sets the indent level to the current column.
    KOutFile& operator<<(const _KIndentMarker&);

    int Column() const { return column_; }
    int Line() const { return line_; }
    int Indent() const { return indent_; }
    void SetIndent(int level) { indent_ = level < 0 ? 0 : level; }
    void IncIndent(int by = 1) { SetIndent(indent_ + by); }
    void DecIndent(int by = 1) { SetIndent(indent_ - by); }

    // Finishes the file (renames the temporary into place); throws
    // CFileException on failure.  Nothing to do for an archive.
    void Close();
    // Drops what was written; the old file stays.
    void Abandon();

private:
    std::unique_ptr<plat::AtomicFile> file_;
    CArchive* archive_ = nullptr;
    std::string path_;
    int column_ = 0;
    int indent_ = 0;
    bool autoFlush_ = false;
    int line_ = 1;
};

extern const KOutFile::_KMakeIndent indent;
extern const KOutFile::_KIndentMarker mark_indent;

struct KToken {
    enum Kind { kNone = 0, kInt = 1, kString = 2, kColor = 3, kPoint = 4 };
    int kind = kNone;
    int32_t intValue = 0;
    const char* str = nullptr;  // into the current record
    uint32_t color = 0;         // red in the low byte
    CPoint point;
};

// A record that cannot be read (over-long, unterminated string, malformed
// number, token of the wrong kind).
class KEBadLine : public std::runtime_error {
public:
    KEBadLine(const std::string& file, int line, const std::string& what);
    std::string file;
    int line;
};

inline uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

class KInTokenFile {
public:
    static constexpr size_t kBufferSize = 4096;
    // Longest record, line feed included.
    static constexpr size_t kRecordMax = 4094;

    // Throws CFileException when the file cannot be opened.
    explicit KInTokenFile(const char* path);
    explicit KInTokenFile(CArchive& archive);
    ~KInTokenFile();
    KInTokenFile(const KInTokenFile&) = delete;
    KInTokenFile& operator=(const KInTokenFile&) = delete;

    // Reads the next record (a line, continued onto the next one by a final
    // backslash); 0 at the end of the input.
    int NextRecord();
    int NextToken(KToken* token);
    int32_t ReadInt();
    std::string ReadString();
    uint32_t ReadColor();
    CPoint ReadPoint();

    const char* Record() const { return buffer_.data(); }
    int LineCount() const { return lines_; }
    const std::string& FileName() const { return name_; }

private:
    [[noreturn]] void Bad(const std::string& what) const;
    bool ReadPhysicalLine();  // false at the end of the input
    KToken Expect(int kind, const char* what);

    std::FILE* fp_ = nullptr;
    CArchive* archive_ = nullptr;
    std::vector<char> buffer_;
    size_t length_ = 0;
    size_t pos_ = 0;
    int lines_ = 0;
    std::string name_;
};

enum KDL_NOT_EXIST_ACTION { KDL_NOTHING = 0, KDL_MESSAGE = 1, KDL_THROW = 2 };

class KELibraryNotFound : public std::runtime_error {
public:
    explicit KELibraryNotFound(const std::string& library);
    std::string library;
};

class KEProcNotFound : public std::runtime_error {
public:
    KEProcNotFound(const std::string& library, const std::string& procedure);
    std::string library;
    std::string procedure;
};

using FARPROC = void (*)();

// A library loaded by absolute path, or by bare file name from the folder
// of the module that holds this library (never through the search path).
// A name with a relative folder part is refused.
class KDynamicLibrary {
public:
    KDynamicLibrary(const char* fileName, KDL_NOT_EXIST_ACTION action);
    // Loads `fileName` from the given folder.
    KDynamicLibrary(const std::filesystem::path& folder, const char* fileName, KDL_NOT_EXIST_ACTION action);
    KDynamicLibrary(const KDynamicLibrary&) = delete;
    KDynamicLibrary& operator=(const KDynamicLibrary&) = delete;

    bool IsLoaded() const { return lib_ != nullptr; }
    const std::string& FileName() const { return name_; }
    // Why loading failed ("" when loaded).
    const std::string& LoadError() const { return error_; }
    // The entry point, or nullptr (after the action's reaction).
    FARPROC GetProc(const char* name, KDL_NOT_EXIST_ACTION action) const;
    template <class F>
    F Get(const char* name, KDL_NOT_EXIST_ACTION action) const {
        return reinterpret_cast<F>(GetProc(name, action));
    }

private:
    void Loaded(KDL_NOT_EXIST_ACTION action);
    std::unique_ptr<plat::DynLib> lib_;
    std::string name_;
    std::string error_;
};

}  // namespace ukit
