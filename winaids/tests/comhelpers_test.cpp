// Registration lookups, file names and system strings.
#include "winaids/comhelpers.h"

#include "platform/classes.h"

#include <gtest/gtest.h>

namespace winaids {
namespace {

namespace com = plat::com;

// Sets up one class through the registration helper and one by hand in the registry, then looks
// both up by name, by identifier and by path. The two differ in what they have registered, which
// decides the results below.
TEST(ComHelpers, ProgIdsIdentifiersAndServerPaths) {
    const plat::GUID local = *plat::GUID::Parse("{11111111-2222-3333-4444-555555555555}");
    const plat::GUID inproc = *plat::GUID::Parse("{11111111-2222-3333-4444-666666666666}");
    com::ClassEntry e;
    e.clsid = inproc;
    e.progId = "Test.InProc.1";
    e.typeName = "In";
    e.modulePath = "/lib/inproc.so";
    ASSERT_EQ(com::RegisterClassEntry(e), S_OK);
    // A class registered only as a local server.
    {
        plat::HKEY k = nullptr;
        ASSERT_EQ(
            plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, ("CLSID\\" + local.ToString() + "\\LocalServer32").c_str(),
                                 plat::KEY_ALL_ACCESS, &k),
            plat::ERROR_SUCCESS);
        const std::string v = "/bin/server";
        // The size counts the closing zero, as REG_SZ data should: "/bin/server" has 11 characters
        // and is stored as 12 bytes.
        ASSERT_EQ(plat::RegSetValueEx(k, nullptr, plat::REG_SZ, reinterpret_cast<const uint8_t*>(v.c_str()),
                                      uint32_t(v.size() + 1)),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(k);
        // The name points to the class, but nothing under the class points back to the name. That
        // is why the path is found from "Test.Local.1" while ProgIDFromCLSID fails for the same
        // class further down.
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CLASSES_ROOT, "Test.Local.1\\CLSID", plat::KEY_ALL_ACCESS, &k),
                  plat::ERROR_SUCCESS);
        const std::string id = local.ToString();
        ASSERT_EQ(plat::RegSetValueEx(k, nullptr, plat::REG_SZ, reinterpret_cast<const uint8_t*>(id.c_str()),
                                      uint32_t(id.size() + 1)),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(k);
    }
    std::string out = "unchanged";
    EXPECT_TRUE(GetOleServerModulePath("Test.Local.1", out));
    EXPECT_EQ(out, "/bin/server");
    EXPECT_TRUE(GetOleServerModulePath(inproc.ToString().c_str(), out)) << "an identifier in braces works too";
    EXPECT_EQ(out, "/lib/inproc.so");
    // A failed path lookup empties the output, which still held the previous path here, so a
    // caller cannot mistake an old result for a new one.
    EXPECT_FALSE(GetOleServerModulePath("Nothing.At.All", out));
    EXPECT_EQ(out, "");
    std::string p = "before";
    EXPECT_TRUE(ProgIDFromCLSID(inproc, p));
    EXPECT_EQ(p, "Test.InProc.1");
    // Set back to a known value, because a failing ProgIDFromCLSID leaves its output alone, unlike
    // the path lookup above.
    p = "before";
    EXPECT_FALSE(ProgIDFromCLSID(local, p));
    EXPECT_EQ(p, "before");
    plat::GUID g;
    EXPECT_TRUE(CLSIDFromProgID("Test.InProc.1", &g));
    EXPECT_EQ(g, inproc);
    EXPECT_TRUE(CLSIDFromString("{11111111-2222-3333-4444-555555555555}", &g));
    EXPECT_FALSE(CLSIDFromString("not a guid", &g));
    std::string s;
    StringFromCLSID(local, s);
    EXPECT_EQ(s, "{11111111-2222-3333-4444-555555555555}");
}

// The last separator, or a drive's colon, ends the folder part, and the last dot starts the
// extension. The root is a drive with its backslash, or a server with its share.
TEST(CFileName, Parts) {
    EXPECT_EQ(CFileName("C:\\dir\\name.ext").GetNameAndExtension(), "name.ext");
    EXPECT_EQ(CFileName("C:name.ext").GetNameAndExtension(), "name.ext");
    // Only the last dot counts, so the name keeps the earlier one.
    EXPECT_EQ(CFileName("a.b.c").GetName(), "a.b");
    EXPECT_EQ(CFileName("name.").GetExtension(), "");
    EXPECT_EQ(CFileName("name").GetExtension(), "");
    EXPECT_EQ(CFileName("\\\\server\\share\\dir\\f").GetRoot(), "\\\\server\\share\\");
    // With no share after the server there is nothing to cut, and the whole text comes back; the
    // same goes for a plain file name.
    EXPECT_EQ(CFileName("\\\\server").GetRoot(), "\\\\server");
    EXPECT_EQ(CFileName("C:\\dir\\f").GetRoot(), "C:\\");
    EXPECT_EQ(CFileName("file.txt").GetRoot(), "file.txt");
    EXPECT_EQ(CFileName("C:\\a\\\\srv\\sh\\x").GetRoot(), "C:\\a\\\\srv\\sh\\") << "a doubled separator starts a share";
    // The setters change the object, so each line builds on the one before. An empty extension
    // takes the dot away too, and SetPath adds the separator missing after "other".
    CFileName f("C:\\dir\\name.ext");
    EXPECT_EQ(f.SetExtension("txt"), "C:\\dir\\name.txt");
    EXPECT_EQ(f.SetExtension(""), "C:\\dir\\name");
    EXPECT_EQ(f.SetPath("D:\\other"), "D:\\other\\name");
    const std::string longName(400, 'n');
    CFileName l(("/tmp/" + longName + ".e").c_str());
    EXPECT_EQ(l.SetExtension("x"), "/tmp/" + longName + ".x") << "no 256-character parts";
}

// The path keeps its closing separator, and forward slashes are accepted as separators.
TEST(CFileName, PathsAndInPath) {
    CFileName f("/usr/lib/libz.so");
    EXPECT_EQ(f.GetPath(), "/usr/lib/");
    EXPECT_EQ(f.GetFullPath(), "/usr/lib/libz.so");
    EXPECT_EQ(f.InPath("/usr/lib"), 1);
    // A closing separator on the folder makes no difference, but only the folder that holds the
    // file matches: a folder further up gives 0.
    EXPECT_EQ(f.InPath("/usr/lib/"), 1);
    EXPECT_EQ(f.InPath("/usr"), 0);
}

// The full text has 25 characters. Folders are dropped from the left and replaced by an ellipsis
// until the rest fits the width.
TEST(CFileName, Abbreviate) {
    const CFileName f("C:\\one\\two\\three\\file.txt");
    EXPECT_EQ(f.Abbreviate(100, 0), "C:\\one\\two\\three\\file.txt");
    // The name has 8 characters and is too long for 5, so it is returned only when the second
    // argument asks for at least the name.
    EXPECT_EQ(f.Abbreviate(5, 1), "file.txt");
    EXPECT_EQ(f.Abbreviate(5, 0), "");
    EXPECT_EQ(f.Abbreviate(20, 0), "C:\\...\\file.txt") << "all three folders go";
    // Keeping "three" takes 21 characters, which fits 22 but not the 20 of the line above.
    EXPECT_EQ(f.Abbreviate(22, 0), "C:\\...\\three\\file.txt");
}

// The text at every width where it changes and just above: the name
// alone, the ellipsis form, and nothing, with and without atLeastName.
// The component helpers keep the drive or server alone and write the
// ellipsis with '\\'; a name of one character or none may go with the
// folders, the text ending in the ellipsis.
TEST(CFileName, AbbreviatedAtEachWidthThatChangesTheText) {
    // The rows of a path go from wide to narrow. For the first path, 28 holds all of it, 26 the
    // form without "alpha", 21 the one without "beta" and 15 the shortest. One less, 14, gives
    // nothing, and from 13 down the name stands alone.
    struct Row {
        const char* path;
        int maximum;
        const char* withName;  // atLeastName 1
        // The name may be one character longer than the maximum: "name.txt" has 8 and is still
        // given at 7, but at 6 only with atLeastName. By the same rule a name of one character is
        // given at 0 and refused at -1.
        const char* without;   // atLeastName 0
    } rows[] = {
        {"C:\\alpha\\beta\\gamma\\name.txt", 28, "C:\\alpha\\beta\\gamma\\name.txt", "C:\\alpha\\beta\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 27, "C:\\...\\beta\\gamma\\name.txt", "C:\\...\\beta\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 26, "C:\\...\\beta\\gamma\\name.txt", "C:\\...\\beta\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 25, "C:\\...\\gamma\\name.txt", "C:\\...\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 21, "C:\\...\\gamma\\name.txt", "C:\\...\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 20, "C:\\...\\name.txt", "C:\\...\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 15, "C:\\...\\name.txt", "C:\\...\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 14, "", ""},
        {"C:\\alpha\\beta\\gamma\\name.txt", 13, "name.txt", "name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 7, "name.txt", "name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 6, "name.txt", ""},
        {"/home/user/projects/deep/file.vhd", 33, "/home/user/projects/deep/file.vhd", "/home/user/projects/deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 32, "/home\\.../projects/deep/file.vhd", "/home\\.../projects/deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 31, "/home\\.../deep/file.vhd", "/home\\.../deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 23, "/home\\.../deep/file.vhd", "/home\\.../deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 22, "/home\\.../file.vhd", "/home\\.../file.vhd"},
        {"/home/user/projects/deep/file.vhd", 18, "/home\\.../file.vhd", "/home\\.../file.vhd"},
        {"/home/user/projects/deep/file.vhd", 17, "", ""},
        {"/home/user/projects/deep/file.vhd", 16, "file.vhd", "file.vhd"},
        {"/home/user/projects/deep/file.vhd", 7, "file.vhd", "file.vhd"},
        {"/home/user/projects/deep/file.vhd", 6, "file.vhd", ""},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 34, "\\\\server\\share\\folder\\sub\\file.vhd", "\\\\server\\share\\folder\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 33, "\\\\server\\...\\folder\\sub\\file.vhd", "\\\\server\\...\\folder\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 32, "\\\\server\\...\\folder\\sub\\file.vhd", "\\\\server\\...\\folder\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 31, "\\\\server\\...\\sub\\file.vhd", "\\\\server\\...\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 25, "\\\\server\\...\\sub\\file.vhd", "\\\\server\\...\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 24, "\\\\server\\...\\file.vhd", "\\\\server\\...\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 21, "\\\\server\\...\\file.vhd", "\\\\server\\...\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 20, "", ""},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 19, "file.vhd", "file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 7, "file.vhd", "file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 6, "file.vhd", ""},
        {"C:/work/lib/unit.elb", 20, "C:/work/lib/unit.elb", "C:/work/lib/unit.elb"},
        {"C:/work/lib/unit.elb", 19, "C:\\.../lib/unit.elb", "C:\\.../lib/unit.elb"},
        {"C:/work/lib/unit.elb", 18, "C:\\.../unit.elb", "C:\\.../unit.elb"},
        {"C:/work/lib/unit.elb", 15, "C:\\.../unit.elb", "C:\\.../unit.elb"},
        {"C:/work/lib/unit.elb", 14, "", ""},
        {"C:/work/lib/unit.elb", 13, "unit.elb", "unit.elb"},
        {"C:/work/lib/unit.elb", 7, "unit.elb", "unit.elb"},
        {"C:/work/lib/unit.elb", 6, "unit.elb", ""},
        {"ab\\cd\\ef\\gh\\x", 13, "ab\\cd\\ef\\gh\\x", "ab\\cd\\ef\\gh\\x"},
        {"ab\\cd\\ef\\gh\\x", 12, "ab\\...\\gh\\x", "ab\\...\\gh\\x"},
        {"ab\\cd\\ef\\gh\\x", 11, "ab\\...\\gh\\x", "ab\\...\\gh\\x"},
        {"ab\\cd\\ef\\gh\\x", 10, "ab\\...\\x", "ab\\...\\x"},
        {"ab\\cd\\ef\\gh\\x", 8, "ab\\...\\x", "ab\\...\\x"},
        {"ab\\cd\\ef\\gh\\x", 7, "ab\\...", "ab\\..."},
        {"ab\\cd\\ef\\gh\\x", 6, "x", "x"},
        {"ab\\cd\\ef\\gh\\x", 0, "x", "x"},
        {"ab\\cd\\ef\\gh\\x", -1, "x", ""},
        {"C:\\one\\two\\", 11, "C:\\one\\two\\", "C:\\one\\two\\"},
        {"C:\\one\\two\\", 10, "C:\\...\\", "C:\\...\\"},
        {"C:\\one\\two\\", 7, "C:\\...\\", "C:\\...\\"},
        {"C:\\one\\two\\", 6, "C:\\...", "C:\\..."},
        {"C:\\one\\two\\", 5, "", ""},
        {"relative/dir/file.v", 19, "relative/dir/file.v", "relative/dir/file.v"},
        {"relative/dir/file.v", 18, "", ""},
        {"relative/dir/file.v", 17, "file.v", "file.v"},
        {"relative/dir/file.v", 5, "file.v", "file.v"},
        {"relative/dir/file.v", 4, "file.v", ""},
        {"C:file.txt", 10, "C:file.txt", "C:file.txt"},
        {"C:file.txt", 9, "file.txt", "file.txt"},
        {"C:file.txt", 7, "file.txt", "file.txt"},
        {"C:file.txt", 6, "file.txt", ""},
        {"/a/b", 4, "/a/b", "/a/b"},
        {"/a/b", 3, "b", "b"},
        {"/a/b", 0, "b", "b"},
        {"/a/b", -1, "b", ""},
        {"", 0, "", ""},
    };
    // Each call gets a fresh object, so no row depends on another. The path and width are printed
    // because all rows share these two lines and a failure would not show which one it was.
    for (const Row& r : rows) {
        EXPECT_EQ(CFileName(r.path).Abbreviate(r.maximum, 1), r.withName) << r.path << " in " << r.maximum;
        EXPECT_EQ(CFileName(r.path).Abbreviate(r.maximum, 0), r.without) << r.path << " in " << r.maximum;
    }
}

// Covers who holds the string at each step: the constructor takes over the allocated one,
// assignment makes a second, and Attach and Detach move it without copying.
TEST(CSysString, Ownership) {
    // An object made without arguments holds 1024 blanks, not an empty string.
    CSysString blanks;
    EXPECT_EQ(com::SysStringLen(blanks), 1024u);
    EXPECT_EQ(blanks.ToCString(), std::string(1024, ' '));
    CSysString a(com::SysAllocString(u"abc"));
    // Starts with a string of its own, which the assignment has to replace.
    CSysString b(3);
    b = a;
    EXPECT_NE(static_cast<com::BSTR>(b), static_cast<com::BSTR>(a)) << "assignment copies the string";
    EXPECT_EQ(b.ToCString(), "abc");
    // Reading the pointer does not give it away. It is saved first because Detach returns null
    // here and leaves the object empty, so this copy is the only way left to free the string.
    com::BSTR kept = a;
    EXPECT_EQ(a.Detach(), nullptr);
    EXPECT_EQ(static_cast<com::BSTR>(a), nullptr);
    com::SysFreeString(kept);
    // An emptied object can take a new string, and from then on the object is responsible for it,
    // so nothing is freed by hand here.
    a.Attach(com::SysAllocString(u"x"));
    EXPECT_EQ(a.ToCString(), "x");
}

}  // namespace
}  // namespace winaids
