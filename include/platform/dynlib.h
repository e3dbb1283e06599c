// Loading shared libraries at run time.  Libraries are never looked up
// through the search path: a caller names an absolute path, or a bare file
// name that is looked for only in one given folder (normally the folder of
// the program or of the library that asks), so a file planted in the
// current folder or on LD_LIBRARY_PATH cannot stand in for it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace plat {

class DynLib {
public:
    ~DynLib();
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // Loads the library at an absolute path.  On failure returns null and
    // sets `error` to a text naming the file and the reason.
    [[nodiscard]] static std::unique_ptr<DynLib> Load(const std::filesystem::path& absolutePath,
                                                      std::string* error = nullptr);
    // Loads `fileName` (no folder part allowed) from `folder`.
    [[nodiscard]] static std::unique_ptr<DynLib> LoadFrom(const std::filesystem::path& folder,
                                                          const std::string& fileName, std::string* error = nullptr);

    // The address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;
    template <class F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    DynLib(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::filesystem::path path_;
};

// Folder of the running program.
std::filesystem::path ProgramDirectory();
// Folder of the program or shared library that contains `address` (pass the
// address of one of the caller's own functions).
std::filesystem::path ModuleDirectoryOf(const void* address);

}  // namespace plat
