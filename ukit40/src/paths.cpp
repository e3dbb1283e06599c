/*
 * Helpers for file names and folders: they fill in registry values, take paths apart and rebuild
 * them, and create folders and temporary files. The KFileName methods work on path_ and leave most
 * of the text handling to the platform functions. GetPath builds on GetFullPath, InPath compares
 * two GetPath results, and SameDirectory goes through InPath.
 */
#include <ukit40/paths.h>
#include <ukit40/registry.h>

#include <platform/filenames.h>
#include <platform/files.h>
#include <platform/text.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "internal.h"

namespace ukit {

namespace fs = std::filesystem;
using detail::ToSlash;

// Replaces each <name> by the registry string of that name, or by nothing if there is none. Values
// go straight to out and are not scanned again, so a '<' inside a value cannot start another
// round.
std::string SubstitutePathElements(const std::string& input, plat::HKEY key) {
    if (input.find('<') == std::string::npos) return input;
    std::string text = input, out;
    size_t lt;
    while ((lt = text.find('<')) != std::string::npos) {
        out += text.substr(0, lt);
        const size_t gt = text.find('>', lt + 1);
        // A '<' without a '>' is dropped and the text behind it kept: "a<b" becomes "ab".
        if (gt == std::string::npos) {
            text = text.substr(lt + 1);
            continue;
        }
        const std::string name = text.substr(lt + 1, gt - lt - 1);
        std::string value;
        if (GetRegistryString(key, name.c_str(), value, 0)) {
            out += value.c_str();
            // The pattern brings its own separator: with Root as "C:\tools\", "<Root>\lib" becomes
            // "C:\tools\lib" without a doubled backslash.
            if (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
        }
        text = text.substr(gt + 1);
    }
    return out + text;
}

namespace {
using plat::IsPathSeparator;
bool IsSep(char c) { return IsPathSeparator(c); }
}  // namespace

std::string KFileName::GetNameAndExtension() const { return plat::FileNameAndExtension(path_); }

std::string KFileName::GetName() const { return plat::FileNameWithoutExtension(path_); }

std::string KFileName::GetExtension() const { return plat::FileExtension(path_); }

std::string KFileName::GetFullPath() const {
    if (path_.empty()) return {};
    const std::optional<std::string> full = plat::AbsoluteFileName(path_);
    // A path that cannot be made absolute, or would not fit kMaxPath, comes back as it was given,
    // so callers cannot count on an absolute result.
    if (!full) return path_;
    std::string s = *full;
    // A folder named with a final separator keeps it.
    if (IsSep(path_.back()) && !s.empty() && s.back() != '/') s += '/';
    if (s.size() >= kMaxPath) return path_;
    return s;
}

std::string KFileName::GetPath() const {
    if (path_.empty()) return {};
    const std::string full = GetFullPath();
    // Only an absolute path that fits kMaxPath has a folder here.
    if (full.size() >= kMaxPath || full.empty() || full[0] != '/') return {};
    return plat::FolderPart(full);
}

std::string KFileName::GetRoot() const { return plat::FileRoot(path_); }

std::string KFileName::SetPath(const char* directory) {
    // The name must be read before path_ is overwritten below.
    const std::string name = GetNameAndExtension();
    std::string dir = directory ? directory : "";
    // A drive ("C:") takes the name as it is; a folder gets a '/'.
    if (!dir.empty() && !IsSep(dir.back()) && dir.back() != ':') dir += '/';
    path_ = dir + name;
    return path_;
}

std::string KFileName::SetExtension(const char* extension) {
    path_ = plat::ReplaceExtension(path_, extension ? extension : "");
    return path_;
}

int KFileName::InPath(const char* directory) const {
    std::string d = directory ? directory : "";
    if (d.empty() || !IsSep(d.back())) d += '/';
    // GetPath answers the folder of a file, so the directory is given a file name first. Both
    // sides then pass through the same steps before they are compared without regard to case. An
    // empty directory has become "/" by now and means the root.
    d += "tmp";
    const std::string a = KFileName(d).GetPath();
    const std::string b = GetPath();
    if (a.empty() || b.empty()) return 0;
    return plat::EqualNoCase(a, b);
}

std::string KFileName::Abbreviate(int maximum, int atLeastName) const {
    // The drive and first folder stay; the ellipsis takes the path's separator.
    return plat::AbbreviateFileName(path_, maximum, atLeastName != 0,
                                    {.keepFirstFolder = true, .ownSeparator = true, .bareEllipsis = false});
}

const char* NameWithExtension(const char* path) {
    // The result points into the caller's string and lives only as long as that does.
    return path ? path + plat::FileNameStart(path) : nullptr;
}

std::string ForceExtension(const char* path, const char* extension) {
    KFileName f(path);
    return f.SetExtension(extension);
}

int SameDirectory(const char* path, const char* other) {
    return KFileName(path).InPath(KFileName(other).GetPath().c_str());
}

std::string UkitGetCurrentDirectory() {
    char buf[kMaxPath];
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

// Works from the far end: what is already there ends the recursion, and missing folders are made
// on the way back. With only /a present, /a/b/c makes b, then c.
int CreateDirTree(const char* path) {
    if (!path || !*path) return 0;
    std::string p = ToSlash(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (access(p.c_str(), F_OK) == 0) return 1;
    const size_t sep = p.rfind('/');
    if (sep != std::string::npos && sep > 0) {
        if (!CreateDirTree(p.substr(0, sep).c_str())) return 0;
    }
    if (mkdir(p.c_str(), 0777) == 0) return 1;
    struct stat st;
    // Someone else may have made the folder since the check above. That counts as success only if
    // it really is a folder.
    return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The buffer must hold kMaxPath characters. Only the first three characters of the prefix are
// used.
int CreateTempPath(char* buffer, const char* prefix) {
    if (!buffer) return 0;
    std::string pre = prefix ? prefix : "";
    if (pre.size() > 3) pre.resize(3);
    auto file = plat::CreateTempFile(plat::TempDirectory(), pre, ".tmp");
    if (!file) return 0;
    const std::string s = file->string();
    // The file exists by now, so it is removed again when its name and the final zero do not fit.
    if (s.size() >= kMaxPath) {
        std::error_code ec;
        fs::remove(*file, ec);
        return 0;
    }
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 1;
}

}  // namespace ukit
