#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace fs = std::filesystem;

fs::path TempDirectory() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return fs::path(t);
    return fs::path("/tmp");
}

std::optional<fs::path> CreateTempFile(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                                       std::string* error) {
    fs::path dir = folder.empty() ? TempDirectory() : folder;
    std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(buf.data());
}

int OpenUnnamedTempFile(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                        std::string* error) {
    fs::path dir = folder.empty() ? TempDirectory() : folder;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: an exclusive name, unlinked at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return -1;
    }
    std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot create a temporary file in " + dir.string() + ": " + std::strerror(errno);
        return -1;
    }
    ::unlink(buf.data());
    return fd;
}

TempFile::TempFile(const std::string& prefix, const std::string& suffix, const fs::path& folder) {
    if (auto p = CreateTempFile(folder, prefix, suffix)) path_ = *p;
}

TempFile::~TempFile() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

fs::path TempFile::Release() {
    fs::path p = std::move(path_);
    path_.clear();
    return p;
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open() {
    Abandon();
    failed_ = false;
    error_.clear();
    fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    std::string name = "." + target_.filename().string() + ".";
    std::string err;
    auto tmp = CreateTempFile(dir, name, ".tmp", &err);
    if (!tmp) {
        error_ = "cannot create " + target_.string() + ": " + err;
        return false;
    }
    temp_ = *tmp;
    fp_ = std::fopen(temp_.c_str(), "wb");
    if (!fp_) {
        error_ = "cannot create " + target_.string() + ": " + std::strerror(errno);
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
        return false;
    }
    // Keep the permissions of a file we replace; new files get the usual
    // mode the process would have given them.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        ::fchmod(::fileno(fp_), st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(::fileno(fp_), 0666 & ~mask);
    }
    return true;
}

bool AtomicFile::Write(std::string_view data) {
    if (!fp_) {
        failed_ = true;
        return false;
    }
    if (data.empty()) return !failed_;
    if (std::fwrite(data.data(), 1, data.size(), fp_) != data.size()) {
        if (!failed_) error_ = "write error on " + target_.string() + ": " + std::strerror(errno);
        failed_ = true;
    }
    return !failed_;
}

bool AtomicFile::Printf(const char* fmt, ...) {
    if (!fp_) {
        failed_ = true;
        return false;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vfprintf(fp_, fmt, ap);
    va_end(ap);
    if (n < 0) {
        if (!failed_) error_ = "write error on " + target_.string() + ": " + std::strerror(errno);
        failed_ = true;
    }
    return !failed_;
}

bool AtomicFile::Commit() {
    if (!fp_) {
        if (error_.empty()) error_ = "cannot write " + target_.string() + ": not open";
        return false;
    }
    bool ok = !failed_;
    if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
        if (ok) error_ = "write error on " + target_.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (std::fclose(fp_) != 0 && ok) {
        error_ = "write error on " + target_.string() + ": " + std::strerror(errno);
        ok = false;
    }
    fp_ = nullptr;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = "cannot replace " + target_.string() + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    temp_.clear();
    return ok;
}

void AtomicFile::Abandon() {
    if (fp_) {
        std::fclose(fp_);
        fp_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

bool WriteFileAtomic(const fs::path& file, std::string_view data, std::string* error) {
    AtomicFile f(file);
    if (!f.Open() || !f.Write(data) || !f.Commit()) {
        if (error) *error = f.Error();
        return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const fs::path& file, std::string* error) {
    std::FILE* fp = std::fopen(file.c_str(), "rb");
    if (!fp) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) data.append(buf, n);
    bool bad = std::ferror(fp) != 0;
    std::fclose(fp);
    if (bad) {
        if (error) *error = "read error on " + file.string();
        return std::nullopt;
    }
    return data;
}

}  // namespace plat
