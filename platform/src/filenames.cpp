#include "platform/filenames.h"

#include <filesystem>
#include <system_error>

namespace plat {

size_t FileNameStart(std::string_view path) {
    const size_t i = path.find_last_of("/:\\");
    return i == std::string_view::npos ? 0 : i + 1;
}

std::string FileNameAndExtension(std::string_view path) { return std::string(path.substr(FileNameStart(path))); }

std::string FileNameWithoutExtension(std::string_view path) {
    std::string_view n = path.substr(FileNameStart(path));
    const size_t dot = n.rfind('.');
    return std::string(dot == std::string_view::npos ? n : n.substr(0, dot));
}

std::string FileExtension(std::string_view path) {
    std::string_view n = path.substr(FileNameStart(path));
    const size_t dot = n.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == n.size()) return {};
    return std::string(n.substr(dot + 1));
}

std::string FileRoot(std::string_view path) {
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (IsPathSeparator(path[i]) && IsPathSeparator(path[i + 1])) {
            size_t j = i + 2;
            while (j < path.size() && !IsPathSeparator(path[j])) ++j;  // server
            if (j >= path.size()) return std::string(path);
            size_t k = j + 1;
            while (k < path.size() && !IsPathSeparator(path[k])) ++k;  // share
            if (k >= path.size()) return std::string(path);
            return std::string(path.substr(0, k + 1));
        }
    }
    const size_t first = path.find_first_of("/\\");
    return std::string(first == std::string_view::npos ? path : path.substr(0, first + 1));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
    const size_t start = FileNameStart(path);
    const size_t dot = path.rfind('.');
    std::string out(dot != std::string_view::npos && dot >= start ? path.substr(0, dot) : path);
    if (!extension.empty()) {
        if (extension[0] != '.') out += '.';
        out += extension;
    }
    return out;
}

std::optional<std::string> AbsoluteFileName(std::string_view path) {
    std::string slashes(path);
    for (char& c : slashes)
        if (c == '\\') c = '/';
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(slashes), ec);
    if (ec) return std::nullopt;
    return full.lexically_normal().string();
}

std::string FolderPart(std::string_view path) {
    const size_t i = path.find_last_of("/\\");
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

}  // namespace plat
