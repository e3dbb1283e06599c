/*
 * Reads profile entries, environment variables and file times through fixed limits, reporting
 * absence as an empty or zero result instead of an error.
 */
#include <ukit40/environment.h>

#include <platform/profile.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace ukit {

std::string GetPrivateProfileStringA(const char* section, const char* key, const char* def, const char* file) {
    char buf[512];
    buf[0] = '\0';
    plat::GetPrivateProfileString(section, key, def ? def : "", buf, sizeof buf, file);
    return buf;
}

void UkitGetProfileKeys(const char* section, std::vector<std::string>& keys, const char* file) {
    keys.clear();
    std::vector<char> buf(20000, '\0');
    const uint32_t n =
        plat::GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<uint32_t>(buf.size()), file);
    size_t i = 0;
    // The names lie one after another, each ended by a zero: "a\0bc\0" yields "a" and "bc". An
    // empty name ends the list.
    while (i < n && buf[i]) {
        const size_t len = std::strlen(buf.data() + i);
        keys.emplace_back(buf.data() + i, len);
        i += len + 1;
    }
}

std::string GetEnvironmentVariableA(const char* name) {
    if (!name) return {};
    const char* v = std::getenv(name);
    if (!v) return {};
    const size_t len = std::strlen(v);
    // A value that is too long counts as unset rather than being cut.
    if (len > 511) return {};
    return std::string(v, len);
}

int32_t UkitLastModified(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    // The time is narrowed to 32 bits.
    return static_cast<int32_t>(st.st_mtime);
}

}  // namespace ukit
