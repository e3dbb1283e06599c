#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One row per path: every part the splitting gives.  ukit::KFileName and
// winaids::CFileName answer through these functions, so a change here shows
// in both.
TEST(FileNames, SplitsEveryPart) {
    struct Case {
        const char* path;
        size_t nameStart;
        const char* nameAndExtension;
        const char* name;
        const char* extension;
        const char* root;
        const char* folder;
    } cases[] = {
        {"", 0, "", "", "", "", ""},
        {"plain", 0, "plain", "plain", "", "plain", ""},
        {"name.ext", 0, "name.ext", "name", "ext", "name.ext", ""},
        {"archive.tar.gz", 0, "archive.tar.gz", "archive.tar", "gz", "archive.tar.gz", ""},
        {"name.", 0, "name.", "name", "", "name.", ""},  // a final dot: no extension, the dot dropped from the name
        {".profile", 0, ".profile", "", "profile", ".profile", ""},
        {"/usr/lib/x.so", 9, "x.so", "x", "so", "/", "/usr/lib/"},
        {"rel/dir/", 8, "", "", "", "rel/", "rel/dir/"},
        {"a.b/c", 4, "c", "c", "", "a.b/", "a.b/"},  // a dot in a folder is no extension
        {"C:\\dir\\name.ext", 7, "name.ext", "name", "ext", "C:\\", "C:\\dir\\"},
        {"C:name.vhd", 2, "name.vhd", "name", "vhd", "C:name.vhd", ""},  // a drive ends the folder for the name only
        {"mixed\\dir/file.v", 10, "file.v", "file", "v", "mixed\\", "mixed\\dir/"},
        {"\\\\server\\share\\dir\\f", 19, "f", "f", "", "\\\\server\\share\\", "\\\\server\\share\\dir\\"},
        {"//server/share/f.txt", 15, "f.txt", "f", "txt", "//server/share/", "//server/share/"},
        {"\\\\server", 2, "server", "server", "", "\\\\server", "\\\\"},
        {"//server/share", 9, "share", "share", "", "//server/share", "//server/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plat::FileNameStart(c.path), c.nameStart);
        EXPECT_EQ(plat::FileNameAndExtension(c.path), c.nameAndExtension);
        EXPECT_EQ(plat::FileNameWithoutExtension(c.path), c.name);
        EXPECT_EQ(plat::FileExtension(c.path), c.extension);
        EXPECT_EQ(plat::FileRoot(c.path), c.root);
        EXPECT_EQ(plat::FolderPart(c.path), c.folder);
    }
}

TEST(FileNames, ReplacesTheExtensionOfTheNameOnly) {
    struct Case {
        const char* path;
        const char* extension;
        const char* want;
    } cases[] = {
        {"a/b.txt", "vhd", "a/b.vhd"},
        {"a/b.txt", ".vhd", "a/b.vhd"},  // the dot is not doubled
        {"a/b.txt", "", "a/b"},          // an empty extension removes it
        {"a/b", "x", "a/b.x"},
        {"a.b/c", "x", "a.b/c.x"},  // the folder's dot stays
        {"C:x.y.z", "w", "C:x.y.w"},
        {"name.", "e", "name.e"},
        {"", "e", ".e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::ReplaceExtension(c.path, c.extension), c.want) << c.path << " + " << c.extension;
}

TEST(FileNames, AbsoluteFormIsLexicallyNormalWithSlashes) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* path;
        std::string want;
    } cases[] = {
        {"/a/b/../c/./d.v", "/a/c/d.v"},
        {"\\a\\b\\c.v", "/a/b/c.v"},  // backslashes read as folders
        {"x/y/../z", cwd + "/x/z"},
        {"/a/b/", "/a/b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::AbsoluteFileName(c.path), c.want) << c.path;
}

// Each rule of the abbreviation on its own: the same path and width under
// rules that differ in it alone.
TEST(FileNames, AbbreviationRulesEachChangeTheirPart) {
    using R = plat::AbbreviationRules;
    struct Row {
        const char* path;
        int maximum;
        R rules;
        const char* text;
    } rows[] = {
        // The head: the drive and first folder, or the drive alone.
        {"C:\\alpha\\beta\\name.txt", 21, R{.keepFirstFolder = true}, "C:\\alpha\\...\\name.txt"},
        {"C:\\alpha\\beta\\name.txt", 21, R{.keepFirstFolder = false}, "C:\\...\\beta\\name.txt"},
        {"\\\\srv\\share\\dir\\name.txt", 20, R{.keepFirstFolder = true}, "name.txt"},
        {"\\\\srv\\share\\dir\\name.txt", 20, R{.keepFirstFolder = false}, "\\\\srv\\...\\name.txt"},
        // The ellipsis's separator.
        {"C:/alpha/beta/name.txt", 21, R{.ownSeparator = true}, "C:/.../beta/name.txt"},
        {"C:/alpha/beta/name.txt", 21, R{.ownSeparator = false}, "C:\\.../beta/name.txt"},
        // A one-character name that does not fit behind the ellipsis.
        {"C:\\alpha\\beta\\x", 7, R{.bareEllipsis = true}, "C:\\..."},
        {"C:\\alpha\\beta\\x", 7, R{.bareEllipsis = false}, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(plat::AbbreviateFileName(r.path, r.maximum, true, r.rules), r.text) << r.path;
    // What every rule set shares: a path that fits, and a name too wide.
    EXPECT_EQ(plat::AbbreviateFileName("C:\\a\\b.txt", 10, false, R{}), "C:\\a\\b.txt");
    EXPECT_EQ(plat::AbbreviateFileName("C:\\a\\name.txt", 6, true, R{}), "name.txt");
    EXPECT_EQ(plat::AbbreviateFileName("C:\\a\\name.txt", 6, false, R{}), "");
}

}  // namespace
