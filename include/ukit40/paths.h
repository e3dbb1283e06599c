// Path names: names in angle brackets taken from the registry, taking paths
// apart, folders and temporary files.  Paths accept both '\\' and '/'; the
// separators that the helpers add are '/'.
#pragma once

#include <platform/registry.h>

#include <cstddef>
#include <string>

namespace ukit {

// Replaces every "<name>" by the string value `name` of `key` (a trailing
// '\\' or '/' of the value dropped); names that cannot be read vanish, a '<'
// without '>' is dropped.
std::string SubstitutePathElements(const std::string& text, plat::HKEY key);

// A path name held as one string.
class KFileName {
public:
    KFileName() = default;
    KFileName(const char* path) : path_(path ? path : "") {}
    KFileName(std::string path) : path_(std::move(path)) {}

    const std::string& str() const { return path_; }
    operator const std::string&() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

    // The part behind the last '/', ':' or '\\' (the whole path without one).
    std::string GetNameAndExtension() const;
    // The name and extension without the part from the last '.' on.
    std::string GetName() const;
    // Behind the last '.' of the name and extension; "" without a dot or
    // when the dot is last.
    std::string GetExtension() const;
    // The folder of the full path, ending in its separator ("" on failure).
    std::string GetPath() const;
    // "\\\\server\\share\\", "C:\\" or "/"; the whole path without a separator.
    std::string GetRoot() const;
    // The absolute path ('/' separators, "." and ".." resolved).
    std::string GetFullPath() const;
    // Replaces drive and folder (an empty folder leaves the bare name).
    std::string SetPath(const char* directory);
    // Replaces the extension (an empty one removes it).
    std::string SetExtension(const char* extension);
    // 1 when the path lies directly in the folder.
    int InPath(const char* directory) const;
    // A shortened form for display ("C:\\dir\\...\\sub\\name.ext").
    std::string Abbreviate(int maximum, int atLeastName) const;

private:
    std::string path_;
};

// Where the name and extension of `path` begin (a pointer into it).
const char* NameWithExtension(const char* path);
std::string ForceExtension(const char* path, const char* extension);
// 1 when `path` lies in the folder of `other`.
int SameDirectory(const char* path, const char* other);
std::string UkitGetCurrentDirectory();
// 1 when the folder exists or was created with its missing parents.
[[nodiscard]] int CreateDirTree(const char* path);
// Creates a new, empty, unique file in the temporary folder and stores its
// name in `buffer` (260 characters with the terminator).  0 when the file
// cannot be made or its name does not fit (nothing is then left behind).
[[nodiscard]] int CreateTempPath(char* buffer, const char* prefix);
inline constexpr size_t kMaxPath = 260;

}  // namespace ukit
