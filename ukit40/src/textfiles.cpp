/*
 * Writes and reads line-oriented text, in a file or through a CArchive, and loads shared libraries
 * at run time. KOutFile writes to an atomic file that is committed by Close or by normal
 * destruction and abandoned after a failed write. KInTokenFile needs NextRecord to load a logical
 * line before NextToken or the typed readers take tokens from it, and its format errors carry the
 * name and line number. KDynamicLibrary loads in its constructor, and GetProc then looks up
 * entries; the action argument selects a message, an exception or neither.
 */
#include <ukit40/messages.h>
#include <ukit40/paths.h>
#include <ukit40/textfiles.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include <unistd.h>

namespace ukit {

// Tag objects whose types select the operator<< overloads for starting an indented line and for
// recording the indent.
const KOutFile::_KMakeIndent indent{};
const KOutFile::_KIndentMarker mark_indent{};

// ---- KOutFile ---------------------------------------------------------------

KOutFile::KOutFile(const char* path, int autoFlush) : path_(path ? path : ""), autoFlush_(autoFlush != 0) {
    if (!path || !*path) CFileException::ThrowErrno(ENOENT, path_);
    file_ = std::make_unique<plat::AtomicFile>(path_);
    errno = 0;
    if (!file_->Open()) {
        // The file's own error comes first, then errno, which was cleared above so that no older
        // value shows up here. EIO makes sure that the code thrown is not zero.
        int err = file_->ErrorNumber() ? file_->ErrorNumber() : errno ? errno : EIO;
        // Name the cause from the folder the file goes to.
        std::filesystem::path p(path_);
        // A bare file name has an empty parent path, so the current folder is checked instead.
        const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec))
            err = ENOENT;
        else if (::access(dir.c_str(), W_OK) != 0)
            err = EACCES;
        file_.reset();
        CFileException::ThrowErrno(err, path_);
    }
}

KOutFile::KOutFile(CArchive& archive) : archive_(&archive), path_(archive.FileName()) {}

// Close may throw, and a destructor without noexcept(false) would then end the program. While
// another exception unwinds the stack, a second one would do the same, so the unfinished output is
// abandoned instead of committed.
KOutFile::~KOutFile() noexcept(false) {
    if (!file_) return;
    if (std::uncaught_exceptions() > 0) {
        Abandon();
        return;
    }
    Close();
}

void KOutFile::Close() {
    if (!file_) return;
    // Taking the file out first marks the object as closed even if Commit fails, so the destructor
    // does not try a second time.
    std::unique_ptr<plat::AtomicFile> f = std::move(file_);
    if (!f->Commit()) CFileException::ThrowErrno(f->ErrorNumber() ? f->ErrorNumber() : EIO, path_);
}

void KOutFile::Abandon() {
    if (!file_) return;
    file_->Abandon();
    file_.reset();
}

KOutFile& KOutFile::operator<<(const char* text) {
    if (!text) return *this;
    if (file_) {
        if (!file_->Write(text)) {
            // Read before Abandon, which destroys the file that holds the error number.
            const int err = file_->ErrorNumber() ? file_->ErrorNumber() : EIO;
            Abandon();
            CFileException::ThrowErrno(err, path_);
        }
        // The text has already been written whole; this pass keeps line_ and column_ in step and
        // flushes at each line feed if asked to.
        for (const char* p = text; *p; ++p) {
            if (*p == '\n') {
                column_ = 0;
                if (autoFlush_ && !file_->Flush()) {
                    const int err = file_->ErrorNumber() ? file_->ErrorNumber() : EIO;
                    Abandon();
                    CFileException::ThrowErrno(err, path_);
                }
                ++line_;
            } else {
                ++column_;
            }
        }
    } else if (archive_) {
        // An archive gets CR LF for each line feed, the line ending that KInTokenFile expects when
        // it reads from an archive.
        for (const char* p = text; *p; ++p) {
            if (*p == '\n') {
                if (autoFlush_) archive_->Flush();
                const char crlf[2] = {'\r', '\n'};
                archive_->Write(crlf, 2);
                column_ = 0;
                ++line_;
            } else {
                archive_->Write(p, 1);
                ++column_;
            }
        }
    } else {
        // Reached when a file-backed object is written to after Close or Abandon.
        CFileException::ThrowErrno(EBADF, path_);
    }
    return *this;
}

KOutFile& KOutFile::operator<<(int32_t number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", number);
    return *this << buf;
}

KOutFile& KOutFile::operator<<(const CPoint& p) {
    // Two numbers of up to 11 characters, the comma and the terminator need 24 bytes at most.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d,%d", p.x, p.y);
    return *this << buf;
}

// Starts a new line and pads it to the column that mark_indent recorded. After "call(" at the
// start of a line the mark is 5, so the next line begins with five blanks.
KOutFile& KOutFile::operator<<(const _KMakeIndent&) {
    std::string s = "\n";
    s.append(static_cast<size_t>(indent_), ' ');
    return *this << s.c_str();
}

KOutFile& KOutFile::operator<<(const _KIndentMarker&) {
    indent_ = column_;
    return *this;
}

// ---- KInTokenFile -------------------------------------------------------------------

KEBadLine::KEBadLine(const std::string& f, int l, const std::string& what)
    : std::runtime_error((f.empty() ? std::string("token file") : f) + "(" + std::to_string(l) + "): " + what),
      file(f),
      line(l) {}

KInTokenFile::KInTokenFile(const char* path) : buffer_(kBufferSize, '\0') {
    const std::string p = path ? path : "";
    errno = 0;
    fp_ = p.empty() ? nullptr : std::fopen(p.c_str(), "r");
    if (!fp_) CFileException::ThrowErrno(errno ? errno : ENOENT, p);
    name_ = NameWithExtension(p.c_str());
}

KInTokenFile::KInTokenFile(CArchive& archive) : archive_(&archive), buffer_(kBufferSize, '\0') {
    name_ = archive.FileName().empty() ? std::string() : NameWithExtension(archive.FileName().c_str());
}

// The archive belongs to the caller and is left alone.
KInTokenFile::~KInTokenFile() {
    if (fp_) std::fclose(fp_);
}

// lines_ counts physical lines, so for a record joined from several lines the message names the
// last one read.
void KInTokenFile::Bad(const std::string& what) const { throw KEBadLine(name_, lines_, what); }

// Appends at length_ instead of starting over, which lets NextRecord join continued lines. The
// limit kRecordMax therefore holds for the whole joined record. Returns false when there was
// nothing left to read.
bool KInTokenFile::ReadPhysicalLine() {
    size_t added = 0;
    if (fp_) {
        int c;
        while ((c = std::getc(fp_)) != EOF) {
            // Text files written with carriage returns read as the C
            // library's text mode reads them: CR LF is one line feed.
            if (c == '\r') {
                // A carriage return without a line feed stays in the text, and the character read
                // ahead is put back for the next round.
                const int n = std::getc(fp_);
                if (n == '\n')
                    c = '\n';
                else if (n != EOF)
                    std::ungetc(n, fp_);
            }
            // length_ may reach kRecordMax itself, so buffer_ needs at least one byte more for the
            // terminator.
            if (length_ + 1 > kRecordMax) {
                // Skip the rest of the line so that reading may go on.
                while (c != '\n' && c != EOF) c = std::getc(fp_);
                // Counted before the throw, so the message names the long line and not the one
                // before it.
                ++lines_;
                Bad("line too long (more than " + std::to_string(kRecordMax) + " characters)");
            }
            buffer_[length_++] = static_cast<char>(c);
            ++added;
            if (c == '\n') break;
        }
        buffer_[length_] = '\0';
        // A last line without a line feed has added characters and still counts as a line.
        if (added == 0) return false;
        ++lines_;
        return true;
    }
    // From an archive: lines end in a carriage return and a line feed.
    if (archive_->AtEnd()) return false;
    for (;;) {
        uint8_t c;
        *archive_ >> c;  // throws at an unexpected end
        // The carriage return is left out and the byte after it stored, so a line ends in '\n'
        // here just as it does from a file.
        if (c == '\r') {
            uint8_t lf;
            *archive_ >> lf;
            if (length_ + 1 > kRecordMax) {
                ++lines_;
                Bad("line too long (more than " + std::to_string(kRecordMax) + " characters)");
            }
            buffer_[length_++] = static_cast<char>(lf);
            break;
        }
        if (length_ + 1 > kRecordMax) {
            while (c != '\r') *archive_ >> c;
            uint8_t lf;
            *archive_ >> lf;
            ++lines_;
            Bad("line too long (more than " + std::to_string(kRecordMax) + " characters)");
        }
        buffer_[length_++] = static_cast<char>(c);
    }
    buffer_[length_] = '\0';
    ++lines_;
    return true;
}

// Loads the next logical line and returns 1, or 0 at the end. If a file ends right after a
// continued line, the text gathered so far is dropped; from an archive it is still returned as a
// record.
int KInTokenFile::NextRecord() {
    length_ = 0;
    pos_ = 0;
    buffer_[0] = '\0';
    for (;;) {
        if (!ReadPhysicalLine()) {
            if (fp_) {
                length_ = 0;
                buffer_[0] = '\0';
                return 0;
            }
            break;
        }
        if (length_ >= 2 && buffer_[length_ - 1] == '\n' && buffer_[length_ - 2] == '\\') {
            // The backslash must not show up as a token, so a blank replaces it. The line feed
            // stays and also separates: the lines "1 \" and "2" give the two tokens 1 and 2.
            buffer_[length_ - 2] = ' ';
            continue;
        }
        break;
    }
    // An empty line still holds its line feed and so counts as a record, one in which NextToken
    // finds nothing.
    return length_ > 0 ? 1 : 0;
}

// Cuts the token out of buffer_ in place, by writing a terminator over the closing quote or the
// blank after it. Returns 0 at the end of the record; a null token pointer skips a token.
int KInTokenFile::NextToken(KToken* token) {
    char* b = buffer_.data();
    while (pos_ < length_ && std::isspace(static_cast<unsigned char>(b[pos_]))) ++pos_;
    if (pos_ >= length_ || b[pos_] == '\0') return 0;
    KToken t;
    if (b[pos_] == '"') {
        const size_t start = ++pos_;
        while (pos_ < length_ && b[pos_] != '"') {
            // Steps over the escaped character so that \" does not end the string. The backslash
            // remains in the text.
            if (b[pos_] == '\\' && pos_ + 1 < length_) ++pos_;
            ++pos_;
        }
        if (pos_ >= length_) Bad("string without its closing quote");
        b[pos_++] = '\0';
        t.kind = KToken::kString;
        t.str = b + start;
    } else {
        const size_t start = pos_;
        while (pos_ < length_ && b[pos_] && !std::isspace(static_cast<unsigned char>(b[pos_]))) ++pos_;
        if (pos_ < length_) b[pos_++] = '\0';
        const char* s = b + start;
        // A leading digit or '-' commits the word to being a number, so an unquoted 3state is an
        // error and not a string. The count of values sets the kind: 5 is an integer, 10,20 a
        // point and 1,2,3 a colour.
        if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') {
            long long v[3];
            int n = 0;
            const char* p = s;
            for (;;) {
                char* end = nullptr;
                errno = 0;
                const long long x = std::strtoll(p, &end, 10);
                if (end == p || errno == ERANGE || x < INT32_MIN || x > INT32_MAX)
                    Bad(std::string("malformed number '") + s + "'");
                v[n++] = x;
                if (*end == '\0') break;
                // The test for n == 3 keeps a fourth value from being written past v. A trailing
                // comma, as in "1,", fails in the next round because strtoll finds no digits.
                if (*end != ',' || n == 3) Bad(std::string("malformed number '") + s + "'");
                p = end + 1;
            }
            if (n == 1) {
                t.kind = KToken::kInt;
                t.intValue = static_cast<int32_t>(v[0]);
            } else if (n == 2) {
                t.kind = KToken::kPoint;
                t.point = CPoint(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]));
            } else {
                t.kind = KToken::kColor;
                t.color = RGB(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]));
            }
        } else {
            t.kind = KToken::kString;
            t.str = s;
        }
    }
    if (token) *token = t;
    return 1;
}

// The token is used up even if its kind is wrong, so a caller that catches the error cannot read
// it again as another kind.
KToken KInTokenFile::Expect(int kind, const char* what) {
    KToken t;
    if (!NextToken(&t)) Bad(std::string("missing ") + what);
    if (t.kind != kind) Bad(std::string("expected ") + what);
    return t;
}

int32_t KInTokenFile::ReadInt() { return Expect(KToken::kInt, "an integer").intValue; }
std::string KInTokenFile::ReadString() { return Expect(KToken::kString, "a string").str; }
uint32_t KInTokenFile::ReadColor() { return Expect(KToken::kColor, "a colour").color; }
CPoint KInTokenFile::ReadPoint() { return Expect(KToken::kPoint, "a point").point; }

// ---- KDynamicLibrary ------------------------------------------------------------------

KELibraryNotFound::KELibraryNotFound(const std::string& lib)
    : std::runtime_error("Cannot find library file " + lib), library(lib) {}

KEProcNotFound::KEProcNotFound(const std::string& lib, const std::string& proc)
    : std::runtime_error("Cannot find procedure entry " + proc + " in " + lib), library(lib), procedure(proc) {}

namespace {
// Needed for its address alone, which tells ModuleDirectoryOf which module this code was linked
// into.
void OwnFunction() {}
}  // namespace

// An absolute path is loaded as given, and a bare name is looked for in the folder of the module
// that holds this code. A relative path with a separator is refused, as its meaning would change
// with the current directory.
KDynamicLibrary::KDynamicLibrary(const char* fileName, KDL_NOT_EXIST_ACTION action) : name_(fileName ? fileName : "") {
    std::filesystem::path p(name_);
    if (name_.empty()) {
        error_ = "no library name given";
    } else if (p.is_absolute()) {
        lib_ = plat::DynLib::Load(p, &error_);
    } else if (name_.find_first_of("/\\") != std::string::npos) {
        error_ = name_ + ": a library is loaded by absolute path or by bare name only";
    } else {
        lib_ = plat::DynLib::LoadFrom(plat::ModuleDirectoryOf(reinterpret_cast<const void*>(&OwnFunction)), name_,
                                      &error_);
    }
    Loaded(action);
}

KDynamicLibrary::KDynamicLibrary(const std::filesystem::path& folder, const char* fileName, KDL_NOT_EXIST_ACTION action)
    : name_(fileName ? fileName : "") {
    if (name_.empty() || name_.find_first_of("/\\") != std::string::npos)
        error_ = name_ + ": a bare file name is expected";
    else
        lib_ = plat::DynLib::LoadFrom(folder, name_, &error_);
    Loaded(action);
}

// Last step of both constructors. After a failure error_ is never empty, and with KDL_THROW no
// object comes into being; otherwise the object exists without a library and GetProc finds nothing
// in it.
void KDynamicLibrary::Loaded(KDL_NOT_EXIST_ACTION action) {
    if (lib_) {
        error_.clear();
        return;
    }
    if (error_.empty()) error_ = name_ + ": cannot be loaded";
    if (action == KDL_MESSAGE)
        UkitMessageBox("Cannot find library file " + name_);
    else if (action == KDL_THROW)
        throw KELibraryNotFound(name_);
}

// A null name or a library that did not load is handled like a missing entry. Unless the action is
// KDL_THROW, the caller must be ready for a null result.
FARPROC KDynamicLibrary::GetProc(const char* name, KDL_NOT_EXIST_ACTION action) const {
    void* sym = (lib_ && name) ? lib_->Symbol(name) : nullptr;
    if (sym) return reinterpret_cast<FARPROC>(sym);
    const std::string proc = name ? name : "";
    if (action == KDL_MESSAGE)
        UkitMessageBox("Cannot find procedure entry " + proc + " in " + name_);
    else if (action == KDL_THROW)
        throw KEProcNotFound(name_, proc);
    return nullptr;
}

}  // namespace ukit
