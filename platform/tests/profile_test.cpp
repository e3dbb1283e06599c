/*
 * Pins down how INI files are read and written. The reading tests share one text, kIni, and reach
 * it both through calls that return strings and through the GetPrivateProfile forms that fill a
 * caller's buffer. The writing test edits one small file step by step and compares its whole text,
 * so the order of its calls matters.
 */
#include "platform/profile.h"

#include "testsupport/testsupport.h"

using namespace plat;

namespace {

// The lines cover blanks around names and values, matched and unmatched quotes, an empty value, a
// bare line, and sections or keys repeated in another case. The expected results depend on their
// order.
const char* kIni =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name  =  Value with spaces  \r\n"
    "Quoted=\"  kept inside  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Number= -42abc\r\n"
    "Hex=0x10\r\n"
    "; comment=not a key\r\n"
    "bare line\r\n"
    "\r\n"
    "[general]\r\n"
    "Name=second section is shadowed\r\n"
    "[Other]\r\n"
    "name=first\r\n"
    "NAME=duplicate\r\n";

TEST(Profile, Lookups) {
    testsupport::ScratchDir dir;
    auto f = dir / "a.ini";
    testsupport::WriteFile(f, kIni);
    struct {
        const char* section;
        const char* key;
        const char* expect;
    } cases[] = {
        {"general", "name", "Value with spaces"},
        {"GENERAL", "Quoted", "  kept inside  "},
        {"General", "Single", "x"},
        {"General", "Half", "\"open"},
        {"General", "Empty", ""},
        {"Other", "Name", "first"},
        {"General", "; comment", "dflt"},
        {"General", "Missing", "dflt"},
        {"Missing", "Name", "dflt"},
    };
    // The default carries two trailing blanks and is expected back as dflt, so trailing blanks are
    // cut from defaults too.
    for (const auto& c : cases)
        EXPECT_EQ(GetProfileString(f, c.section, c.key, "dflt  "), c.expect) << c.section << "/" << c.key;
    EXPECT_EQ(GetProfileString(dir / "none.ini", "General", "Name", "d"), "d");
    EXPECT_FALSE(FindProfileString(f, "General", "Missing").has_value());
    EXPECT_EQ(FindProfileString(f, "General", "Empty"), std::optional<std::string>(""));

    // Only a leading number counts: -42abc gives -42, 0x10 stops at x and gives 0, and plain text
    // gives 0. The default 7 is for an absent or empty value.
    EXPECT_EQ(GetProfileInt(f, "General", "Number", 7), -42);
    EXPECT_EQ(GetProfileInt(f, "General", "Hex", 7), 0);
    EXPECT_EQ(GetProfileInt(f, "General", "Empty", 7), 7);
    EXPECT_EQ(GetProfileInt(f, "General", "Name", 7), 0);
    EXPECT_EQ(GetProfileInt(f, "General", "Missing", 7), 7);

    // The listing keeps quotes and bare lines, drops comments and the blanks around the equals
    // sign, and stops at the second [general].
    EXPECT_EQ(GetProfileSection(f, "General"),
              (std::vector<std::string>{"Name=Value with spaces", "Quoted=\"  kept inside  \"", "Single='x'",
                                        "Half=\"open", "Empty=", "Number=-42abc", "Hex=0x10", "bare line"}));
    EXPECT_EQ(GetProfileSectionNames(f), (std::vector<std::string>{"General", "general", "Other"}));
    EXPECT_EQ(GetProfileKeys(f, "other"), (std::vector<std::string>{"name", "NAME"}));
}

TEST(Profile, BufferFormTruncates) {
    testsupport::ScratchDir dir;
    auto f = (dir / "a.ini").string();
    testsupport::WriteFile(f, kIni);
    char buf[8];
    // Eight bytes leave room for seven characters and the terminating zero, which the return value
    // does not count.
    EXPECT_EQ(GetPrivateProfileString("General", "Name", "", buf, sizeof buf, f.c_str()), 7u);
    EXPECT_STREQ(buf, "Value w");
    // Section list: "General\0general\0Other\0\0" cut to size - 2.
    char list[12];
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, f.c_str()), 10u);
    EXPECT_EQ(std::string(list, 10), std::string("General\0ge", 10));
    EXPECT_EQ(list[10], '\0');
    EXPECT_EQ(list[11], '\0');
    char big[64];
    uint32_t n = GetPrivateProfileString("Other", nullptr, "", big, sizeof big, f.c_str());
    EXPECT_EQ(std::string(big, n), std::string("name\0NAME\0", 10));
    EXPECT_EQ(big[n], '\0');
    EXPECT_EQ(GetPrivateProfileInt("General", "Number", 3, f.c_str()), static_cast<uint32_t>(-42));
}

TEST(Profile, WritesKeepOtherLines) {
    testsupport::ScratchDir dir;
    auto f = dir / "w.ini";
    testsupport::WriteFile(f, "; top\n[A]\nx=1\n\n[B]\ny=2\n");
    // Replacing x rewrites its line in place with the caller's spelling, X=10. The new z goes in
    // before the blank line that ends section A, and C is added at the end of the file.
    ASSERT_TRUE(WriteProfileString(f, "a", "X", "10"));
    ASSERT_TRUE(WriteProfileString(f, "A", "z", "3"));
    ASSERT_TRUE(WriteProfileString(f, "C", "k", "v"));
    ASSERT_TRUE(WriteProfileString(f, "B", "y", nullptr));
    EXPECT_EQ(testsupport::ReadFile(f), "; top\n[A]\nX=10\nz=3\n\n[B]\n[C]\nk=v\n");
    // A null key removes the whole section, header included; the null value above removed one key.
    ASSERT_TRUE(WriteProfileString(f, "B", nullptr, nullptr));
    ASSERT_TRUE(WriteProfileSection(f, "A", {"p=1", "q=2"}));
    EXPECT_EQ(testsupport::ReadFile(f), "; top\n[A]\np=1\nq=2\n[C]\nk=v\n");

    auto fresh = dir / "new.ini";
    ASSERT_TRUE(WriteProfileString(fresh, "S", "k", "v"));
    // A new file gets CRLF line ends, while the LF file above kept its own.
    EXPECT_EQ(testsupport::ReadFile(fresh), "[S]\r\nk=v\r\n");

    std::string err;
    EXPECT_FALSE(WriteProfileString(dir / "no" / "such" / "dir.ini", "S", "k", "v", &err));
    EXPECT_NE(err.find("dir.ini"), std::string::npos) << err;
}

}  // namespace
