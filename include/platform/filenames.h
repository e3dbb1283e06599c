// Splitting and shortening file names: the one rule behind the file-name
// classes of the class library (ukit::KFileName) and of the component
// helpers (winaids::CFileName).  A name may use '/' or '\\' between folders
// and may start with a drive ("C:"): the name and extension begin behind the
// last '/', '\\' or ':', the extension behind the last '.' of that part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Where the name and extension begin (0 when the path has no separator).
size_t FileNameStart(std::string_view path);
// "name.ext" of "C:\\dir\\name.ext"; the whole path without a separator.
std::string FileNameAndExtension(std::string_view path);
// The name and extension without the part from the last '.' on.
std::string FileNameWithoutExtension(std::string_view path);
// Behind the last '.' of the name and extension; "" without a dot or when
// the dot is last.
std::string FileExtension(std::string_view path);
// "\\\\server\\share\\" (a doubled separator anywhere starts a share),
// "C:\\" or "/": up to the first separator; the whole path without one.
std::string FileRoot(std::string_view path);
// The path with its extension replaced (an empty one removes it; a leading
// '.' of `extension` is not doubled).
std::string ReplaceExtension(std::string_view path, std::string_view extension);
// The absolute, lexically normal form of `path` with '/' separators ('\\'
// read as '/'); nothing when the current folder cannot be had.
std::optional<std::string> AbsoluteFileName(std::string_view path);
// The folder part of a path: up to and including its last separator; "" when
// it has none.
std::string FolderPart(std::string_view path);

// What the file-name classes differ in when they shorten a name.
struct AbbreviationRules {
    // The head kept before the ellipsis: the drive or a share's server and
    // the first folder behind it (a share's name) (true), or the drive or
    // server alone, up to the first separator (false).
    bool keepFirstFolder = false;
    // The separator written before "...": the path's own at that place
    // (true; '\\' when there is none there), or always '\\'.
    bool ownSeparator = false;
    // When no separator is left to cut at: a name of one character or none
    // goes with the folders and the text ends in the ellipsis (true), or the
    // text is empty (false).
    bool bareEllipsis = false;
};

// A shortened form of `path` for display in at most `maximum` characters:
// the path itself when it fits; else the head, an ellipsis ("\\...", four
// characters) and the folders behind it that fit, whole, then the name and
// extension; the name and extension alone when that form cannot keep them;
// an empty text when even the form without folders is too wide.  When the
// name is more than one character wider than `maximum` the text is the name
// (with `atLeastName`) or empty.
std::string AbbreviateFileName(std::string_view path, int maximum, bool atLeastName, const AbbreviationRules& rules);

}  // namespace plat
