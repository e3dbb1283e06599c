/*
 * Takes file names apart and rebuilds them as text, with both slashes as separators, so Windows
 * paths work on other systems too. Most functions build on FileNameStart, which finds where the
 * last component begins. AbsoluteFileName alone asks the system, for the current folder.
 * AbbreviateFileName shortens a path to a given width by replacing folders in the middle with an
 * ellipsis.
 */
#include "platform/filenames.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace plat {

// A colon counts as well, so "C:a.v" gives 2. A path that ends in a separator gives its own
// length, meaning an empty name.
size_t FileNameStart(std::string_view path) {
    const size_t i = path.find_last_of("/:\\");
    return i == std::string_view::npos ? 0 : i + 1;
}

std::string FileNameAndExtension(std::string_view path) { return std::string(path.substr(FileNameStart(path))); }

std::string FileNameWithoutExtension(std::string_view path) {
    std::string_view n = path.substr(FileNameStart(path));
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".cfg" gives an empty string.
    const size_t dot = n.rfind('.');
    return std::string(dot == std::string_view::npos ? n : n.substr(0, dot));
}

// The result has no dot. "a." and "a" both give an empty string.
std::string FileExtension(std::string_view path) {
    std::string_view n = path.substr(FileNameStart(path));
    const size_t dot = n.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == n.size()) return {};
    return std::string(n.substr(dot + 1));
}

// A double separator starts a share, whose root runs through the separator after the share name:
// "\\srv\lib\a.v" gives "\\srv\lib\". Otherwise the root ends at the first separator, as in "C:\".
// A path too short for either is returned whole.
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
    // A dot before the name belongs to a folder and is left alone: "dir.x/file" with "v" gives
    // "dir.x/file.v". An empty extension just removes the old one.
    std::string out(dot != std::string_view::npos && dot >= start ? path.substr(0, dot) : path);
    if (!extension.empty()) {
        if (extension[0] != '.') out += '.';
        out += extension;
    }
    return out;
}

// Backslashes are turned first, since elsewhere than on Windows they would be ordinary characters.
// The dots are resolved as text, so the file need not exist and links are not followed.
std::optional<std::string> AbsoluteFileName(std::string_view path) {
    std::string slashes(path);
    for (char& c : slashes)
        if (c == '\\') c = '/';
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(slashes), ec);
    if (ec) return std::nullopt;
    return full.lexically_normal().string();
}

// Keeps the final separator. Unlike in FileNameStart a colon does not count, so "C:a.v" has no
// folder part.
std::string FolderPart(std::string_view path) {
    const size_t i = path.find_last_of("/\\");
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

// The result is head, separator, "..." and the tail from cut on. "C:\work\project\src\top.v" has
// 25 characters; at width 20 without keepFirstFolder the head is "C:", cut moves from 2 to 7 to
// 15, and the result is "C:\...\src\top.v" with 16.
std::string AbbreviateFileName(std::string_view path, int maximum, bool atLeastName, const AbbreviationRules& rules) {
    const int length = int(path.size());
    if (maximum >= length) return std::string(path);
    const int nameStart = int(FileNameStart(path));
    const std::string name(path.substr(size_t(nameStart)));
    // A name more than one character wider than the width ends here.
    const int nameRoom = int(name.size()) - 1;
    if (maximum < nameRoom) return atLeastName ? name : std::string();
    auto nextSeparator = [&](int from) {
        for (int i = from; i < length; ++i)
            if (IsPathSeparator(path[size_t(i)])) return i;
        return length;
    };
    // The head: a drive ("C:"), a share's server ("\\\\server"), then as the
    // rules say.
    int head = std::min(2, length);
    if (length >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) head = nextSeparator(2);
    // With this rule the head also takes the first folder, unless the name follows directly: the
    // same path then gives "C:\work\...\top.v".
    if (rules.keepFirstFolder) {
        if (nameStart > 3) {
            const int end = nextSeparator(head + 1);
            if (end < nameStart) head = end;
        }
    } else if (nameStart > 2) {
        head = nextSeparator(head);
    }
    // Too narrow for head, ellipsis and name together, so the bare name is returned whatever
    // atLeastName says.
    if (maximum < head + nameRoom + 5) return name;
    // Folders go from the head on, a whole one at a time, until the text fits.
    int cut = head;
    // The 4 stands for the separator and the three dots.
    while (head + 4 + (length - cut) > maximum) {
        if (cut == length) return {};  // the width holds the head and the ellipsis: not reached
        const int next = nextSeparator(cut + 1);
        // The next cut would drop the name itself, which is allowed only when the rules accept an
        // ellipsis with nothing after it.
        if (next == length && !rules.bareEllipsis) return {};
        cut = next;
        if (length - cut < nameRoom) return {};
    }
    const char own = path[size_t(head)];
    // Without ownSeparator a backslash goes before the dots, even in a path written with slashes.
    const char separator = rules.ownSeparator && IsPathSeparator(own) ? own : '\\';
    return std::string(path.substr(0, size_t(head))) + separator + "..." + std::string(path.substr(size_t(cut)));
}

}  // namespace plat
