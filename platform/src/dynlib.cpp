/*
 * Loads shared libraries by full path and finds the folders of the program and of loaded modules.
 * LoadFrom checks a plain file name, joins it to a folder and passes the result to Load, which
 * makes the DynLib that owns the handle. Failures return null and, if the caller gave a string, a
 * reason in it.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace plat {

namespace fs = std::filesystem;

// Pointers obtained through Symbol must not be used after this.
DynLib::~DynLib() {
    if (handle_) ::dlclose(handle_);
}

std::unique_ptr<DynLib> DynLib::Load(const fs::path& path, std::string* error) {
    // dlopen would look for a bare name along the system's library search path, so the result
    // would depend on the environment.
    if (!path.is_absolute()) {
        if (error) *error = "refusing to load library '" + path.string() + "': not an absolute path";
        return nullptr;
    }
    ::dlerror();
    // RTLD_NOW makes missing symbols fail here instead of at the first call. RTLD_LOCAL keeps this
    // library's symbols from resolving those of libraries loaded later.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        if (error) *error = "cannot load library " + path.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    return std::unique_ptr<DynLib>(new DynLib(h, path));
}

std::unique_ptr<DynLib> DynLib::LoadFrom(const fs::path& folder, const std::string& fileName, std::string* error) {
    // Backslashes are refused too, although Linux allows them in a file name.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos ||
        fileName == "." || fileName == "..") {
        if (error) *error = "refusing to load library '" + fileName + "': a plain file name is expected";
        return nullptr;
    }
    fs::path dir = folder;
    if (!dir.is_absolute()) {
        std::error_code ec;
        dir = fs::absolute(dir, ec);
        if (ec) {
            if (error) *error = "cannot resolve folder " + folder.string();
            return nullptr;
        }
    }
    return Load(dir / fileName, error);
}

void* DynLib::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

fs::path ProgramDirectory() {
    std::error_code ec;
    // The link names the running program whatever argv[0] or the current folder is. If it cannot
    // be read, the current folder is the answer.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

// Finds the module that contains the address, and falls back to the program's folder when there is
// none.
fs::path ModuleDirectoryOf(const void* address) {
    Dl_info info{};
    if (address && ::dladdr(address, &info) && info.dli_fname && info.dli_fname[0]) {
        fs::path p(info.dli_fname);
        std::error_code ec;
        if (!p.is_absolute()) p = fs::absolute(p, ec);
        // Resolves symbolic links, so the folder is where the file really lies; on failure the
        // unresolved path is used.
        fs::path canon = fs::weakly_canonical(p, ec);
        if (!ec) p = canon;
        // The main program reports its own name as given on the command line.
        return p.parent_path();
    }
    return ProgramDirectory();
}

}  // namespace plat
