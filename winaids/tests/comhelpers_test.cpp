// Registration lookups, file names and system strings.
#include "winaids/comhelpers.h"

#include "platform/classes.h"

#include <gtest/gtest.h>

namespace winaids {
namespace {

namespace com = plat::com;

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
        ASSERT_EQ(plat::RegSetValueEx(k, nullptr, plat::REG_SZ, reinterpret_cast<const uint8_t*>(v.c_str()),
                                      uint32_t(v.size() + 1)),
                  plat::ERROR_SUCCESS);
        plat::RegCloseKey(k);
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
    EXPECT_FALSE(GetOleServerModulePath("Nothing.At.All", out));
    EXPECT_EQ(out, "");
    std::string p = "before";
    EXPECT_TRUE(ProgIDFromCLSID(inproc, p));
    EXPECT_EQ(p, "Test.InProc.1");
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

TEST(CFileName, Parts) {
    EXPECT_EQ(CFileName("C:\\dir\\name.ext").GetNameAndExtension(), "name.ext");
    EXPECT_EQ(CFileName("C:name.ext").GetNameAndExtension(), "name.ext");
    EXPECT_EQ(CFileName("a.b.c").GetName(), "a.b");
    EXPECT_EQ(CFileName("name.").GetExtension(), "");
    EXPECT_EQ(CFileName("name").GetExtension(), "");
    EXPECT_EQ(CFileName("\\\\server\\share\\dir\\f").GetRoot(), "\\\\server\\share\\");
    EXPECT_EQ(CFileName("\\\\server").GetRoot(), "\\\\server");
    EXPECT_EQ(CFileName("C:\\dir\\f").GetRoot(), "C:\\");
    EXPECT_EQ(CFileName("file.txt").GetRoot(), "file.txt");
    EXPECT_EQ(CFileName("C:\\a\\\\srv\\sh\\x").GetRoot(), "C:\\a\\\\srv\\sh\\") << "a doubled separator starts a share";
    CFileName f("C:\\dir\\name.ext");
    EXPECT_EQ(f.SetExtension("txt"), "C:\\dir\\name.txt");
    EXPECT_EQ(f.SetExtension(""), "C:\\dir\\name");
    EXPECT_EQ(f.SetPath("D:\\other"), "D:\\other\\name");
    const std::string longName(400, 'n');
    CFileName l(("/tmp/" + longName + ".e").c_str());
    EXPECT_EQ(l.SetExtension("x"), "/tmp/" + longName + ".x") << "no 256-character parts";
}

TEST(CFileName, PathsAndInPath) {
    CFileName f("/usr/lib/libz.so");
    EXPECT_EQ(f.GetPath(), "/usr/lib/");
    EXPECT_EQ(f.GetFullPath(), "/usr/lib/libz.so");
    EXPECT_EQ(f.InPath("/usr/lib"), 1);
    EXPECT_EQ(f.InPath("/usr/lib/"), 1);
    EXPECT_EQ(f.InPath("/usr"), 0);
}

TEST(CFileName, Abbreviate) {
    const CFileName f("C:\\one\\two\\three\\file.txt");
    EXPECT_EQ(f.Abbreviate(100, 0), "C:\\one\\two\\three\\file.txt");
    EXPECT_EQ(f.Abbreviate(5, 1), "file.txt");
    EXPECT_EQ(f.Abbreviate(5, 0), "");
    EXPECT_EQ(f.Abbreviate(20, 0), "C:\\...\\file.txt") << "all three folders go";
    EXPECT_EQ(f.Abbreviate(22, 0), "C:\\...\\three\\file.txt");
}

TEST(CSysString, Ownership) {
    CSysString blanks;
    EXPECT_EQ(com::SysStringLen(blanks), 1024u);
    EXPECT_EQ(blanks.ToCString(), std::string(1024, ' '));
    CSysString a(com::SysAllocString(u"abc"));
    CSysString b(3);
    b = a;
    EXPECT_NE(static_cast<com::BSTR>(b), static_cast<com::BSTR>(a)) << "assignment copies the string";
    EXPECT_EQ(b.ToCString(), "abc");
    com::BSTR kept = a;
    EXPECT_EQ(a.Detach(), nullptr);
    EXPECT_EQ(static_cast<com::BSTR>(a), nullptr);
    com::SysFreeString(kept);
    a.Attach(com::SysAllocString(u"x"));
    EXPECT_EQ(a.ToCString(), "x");
}

}  // namespace
}  // namespace winaids
