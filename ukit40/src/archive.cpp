/*
 * Turns values into a flat byte string and back, and maps operating-system errors to exception
 * causes. An archive works in one direction, fixed at construction: storing appends to data_,
 * loading copies out of data_ and advances pos_. The typed operators all go through Write and
 * Read, which check the direction; only the string loader takes its characters from data_
 * directly. Loading keeps pos_ at or below data_.size(), so the subtraction giving the remaining
 * bytes cannot wrap. Nothing reaches the disk until SaveTo.
 */
#include <ukit40/archive.h>

#include <platform/files.h>

#include <cerrno>
#include <cstring>

namespace ukit {

namespace {
// The errno text alone describes the failure; the cause does not change the message.
std::string FileExceptionText(CFileException::Cause cause, int err, const std::string& file) {
    std::string text = file.empty() ? std::string("file error") : file;
    text += ": ";
    text += err ? std::strerror(err) : "file operation failed";
    (void)cause;
    return text;
}

const char* ArchiveCauseText(CArchiveException::Cause c) {
    switch (c) {
    case CArchiveException::endOfFile: return "unexpected end of data";
    case CArchiveException::badIndex: return "bad index";
    case CArchiveException::badClass: return "bad class";
    case CArchiveException::badSchema: return "unknown data format";
    case CArchiveException::readOnly: return "archive is for loading";
    case CArchiveException::writeOnly: return "archive is for storing";
    default: return "archive error";
    }
}
}  // namespace

// The base class is initialised first and copies the name into its message, so moving fileName
// into the member afterwards is harmless.
CFileException::CFileException(Cause cause, int osError, std::string fileName)
    : std::runtime_error(FileExceptionText(cause, osError, fileName)),
      m_cause(cause),
      m_lOsError(osError),
      m_strFileName(std::move(fileName)) {}

// Several errno values share one cause, so the original number is kept beside it in m_lOsError;
// unlisted values become genericException.
CFileException::Cause CFileException::ErrnoToCause(int err) {
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case ESPIPE:
    case EINVAL: return badSeek;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EIO: return hardIO;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    case EDEADLK:
    case ENOLCK: return lockViolation;
    default: return genericException;
    }
}

CFileException CFileException::FromErrno(int err, std::string fileName) {
    return CFileException(ErrnoToCause(err), err, std::move(fileName));
}

void CFileException::ThrowErrno(int err, std::string fileName) { throw FromErrno(err, std::move(fileName)); }

CArchiveException::CArchiveException(Cause cause, std::string fileName)
    : std::runtime_error((fileName.empty() ? std::string("archive") : fileName) + ": " + ArchiveCauseText(cause)),
      m_cause(cause),
      m_strFileName(std::move(fileName)) {}

CArchive::CArchive(Mode mode, std::string fileName) : mode_(mode), fileName_(std::move(fileName)) {}

// Wraps bytes already in memory, for loading only.
CArchive::CArchive(std::string data, std::string fileName)
    : mode_(load), fileName_(std::move(fileName)), data_(std::move(data)) {}

CArchive CArchive::LoadFrom(const std::filesystem::path& file) {
    std::string error;
    const int before = errno;
    // Cleared so that a nonzero errno after the read belongs to this read; when the read fails
    // without setting it, ENOENT stands in. The caller's errno is put back before the throw.
    errno = 0;
    auto data = plat::ReadWholeFile(file, &error);
    if (!data) {
        const int err = errno ? errno : ENOENT;
        errno = before;
        throw CFileException(CFileException::ErrnoToCause(err), err, file.string());
    }
    return CArchive(std::move(*data), file.string());
}

void CArchive::Write(const void* data, size_t size) {
    if (mode_ != store) throw CArchiveException(CArchiveException::readOnly, fileName_);
    data_.append(static_cast<const char*>(data), size);
}

void CArchive::Read(void* data, size_t size) {
    if (mode_ != load) throw CArchiveException(CArchiveException::writeOnly, fileName_);
    // All or nothing: a request for more than remains throws before anything is copied, and pos_
    // stays where it was.
    if (size > data_.size() - pos_) throw CArchiveException(CArchiveException::endOfFile, fileName_);
    std::memcpy(data, data_.data() + pos_, size);
    pos_ += size;
}

// Unlike Read, gives what is left when less than size remains; 0 means the end of the data.
size_t CArchive::ReadSome(void* data, size_t size) {
    if (mode_ != load) throw CArchiveException(CArchiveException::writeOnly, fileName_);
    const size_t n = size < data_.size() - pos_ ? size : data_.size() - pos_;
    std::memcpy(data, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

CArchive& CArchive::operator<<(uint8_t v) {
    Write(&v, 1);
    return *this;
}
CArchive& CArchive::operator<<(uint16_t v) {
    // Bytes are split by shifting, lowest first, so the format does not depend on the machine:
    // 0x1234 is stored as 34 12.
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
    return *this;
}
CArchive& CArchive::operator<<(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
    return *this;
}
CArchive& CArchive::operator<<(int32_t v) { return *this << static_cast<uint32_t>(v); }

CArchive& CArchive::operator>>(uint8_t& v) {
    Read(&v, 1);
    return *this;
}
CArchive& CArchive::operator>>(uint16_t& v) {
    uint8_t b[2];
    Read(b, 2);
    v = uint16_t(b[0] | (b[1] << 8));
    return *this;
}
CArchive& CArchive::operator>>(uint32_t& v) {
    uint8_t b[4];
    Read(b, 4);
    // Each byte is widened to unsigned before its shift; as a plain int, a high byte of 0x80 or
    // more would run into the sign bit.
    v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return *this;
}
CArchive& CArchive::operator>>(int32_t& v) {
    uint32_t u;
    *this >> u;
    v = static_cast<int32_t>(u);
    return *this;
}

// The length comes first, in the shortest of three forms: one byte below 255, 0xFF and 16 bits
// below 0xFFFE, else 0xFF, 0xFFFF and 32 bits. 300 characters begin with FF 2C 01. Length 0xFFFE
// itself takes the long form because the loader reads that 16-bit value as a marker.
CArchive& CArchive::operator<<(std::string_view s) {
    const size_t n = s.size();
    if (n > 0xFFFFFFFFu) throw CArchiveException(CArchiveException::genericException, fileName_);
    if (n < 255) {
        *this << uint8_t(n);
    } else if (n < 0xFFFE) {
        *this << uint8_t(0xFF) << uint16_t(n);
    } else {
        *this << uint8_t(0xFF) << uint16_t(0xFFFF) << uint32_t(n);
    }
    Write(s.data(), n);
    return *this;
}

CArchive& CArchive::operator>>(std::string& s) {
    uint8_t b;
    *this >> b;
    size_t n = b;
    // 0xFF is an escape rather than a length; a length of exactly 255 therefore arrives as FF FF
    // 00.
    if (b == 0xFF) {
        uint16_t w;
        *this >> w;
        n = w;
        if (w == 0xFFFE) {
            // Marks text of 16-bit characters, which these archives never hold.
            throw CArchiveException(CArchiveException::badSchema, fileName_);
        }
        if (w == 0xFFFF) {
            uint32_t d;
            *this >> d;
            n = d;
        }
    }
    // Checked before assigning, so a damaged length throws instead of asking for up to 4 GB of
    // memory.
    if (n > data_.size() - pos_) throw CArchiveException(CArchiveException::endOfFile, fileName_);
    s.assign(data_.data() + pos_, n);
    pos_ += n;
    return *this;
}

// Writes the whole buffer; failure is reported by the result and error text, not by an exception
// from this class.
bool CArchive::SaveTo(const std::filesystem::path& file, std::string* error) const {
    return plat::WriteFileAtomic(file, data_, error);
}

}  // namespace ukit
