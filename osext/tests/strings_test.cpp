// Strings, GDI ownership, abbreviation, paths and the folder picker.
#include "osext/strings.h"

#include "platform_draw/raster.h"
#include "platform_window/uiscript.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace osext {
namespace {

TEST(CStr, BuffersAndConcatenation) {
    CStr s("abc");
    // Kept to show that the assignment below writes into the same memory.
    const char* buf = s.Buffer();
    s = "z";
    EXPECT_EQ(s.Buffer(), buf) << "a shorter text reuses the buffer";
    s += 'd';
    EXPECT_STREQ(s, "zd");
    CStr empty;
    EXPECT_EQ(empty.GetLen(), 0u);
    // An empty string allocates nothing and gives null, so a caller has to check. Appending null
    // changes nothing, and the string still reads as "".
    EXPECT_EQ(empty.AllocChar(), nullptr);
    empty += nullptr;
    EXPECT_STREQ(empty, "");
    CStr n(static_cast<const char*>(nullptr));
    EXPECT_EQ(n.Buffer(), nullptr);
    const CStr joined = CStr("a") + "bc";
    EXPECT_STREQ(joined, "abc");
    // The byte 0xE9 becomes a single UTF-16 unit, so the length stays 5.
    plat::com::BSTR b = CStr("h\xe9llo").AllocBSTR();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::com::SysStringLen(b), 5u);
    EXPECT_STREQ(CStr(b), "h\xe9llo");
    plat::com::SysFreeString(b);
    // The caller owns the returned buffer and releases it with FreeChars; the BSTR above goes back
    // through SysFreeString.
    char16_t* w = CStr("x").AllocWChar();
    EXPECT_EQ(w[0], u'x');
    FreeChars(w);
}

TEST(CGDIObj, CopiesMoveTheOwnership) {
    // Created outside the scopes, so the value can still be looked up after each owner has gone.
    const HGDIOBJ h = CreateGdiObject(plat::draw::Brush::Solid(1));
    {
        CGDIObj b;
        {
            CGDIObj a(h);
            // Assignment hands over the duty to delete. Two owners would delete the same handle
            // twice.
            b = a;
            EXPECT_FALSE(a.Owns());
            EXPECT_EQ(a.GetHandle(), h) << "the source keeps the handle value";
        }
        EXPECT_NE(GetGdiObject(h), nullptr) << "the old owner did not delete it";
        EXPECT_TRUE(b.Owns());
    }
    EXPECT_EQ(GetGdiObject(h), nullptr) << "the new owner did";
    const HGDIOBJ pen = CreateGdiObject(plat::draw::Pen{plat::draw::PS_DOT, 0, 5});
    CGDIObj p(pen);
    plat::draw::RasterDC dc(plat::draw::Size(2, 2));
    // Select returns a handle for the pen that was in the DC before, and the test deletes it
    // itself.
    const HGDIOBJ old = p.Select(dc);
    EXPECT_EQ(dc.CurrentPen().style, plat::draw::PS_DOT);
    EXPECT_NE(old, 0u);
    DeleteGdiObject(old);
    EXPECT_EQ(CGDIObj().Select(dc), 0u);
    // After this the test owns the pen again, as the last line shows by deleting it.
    p.Detach();
    EXPECT_FALSE(p.DeleteObject()) << "a detached object deletes nothing";
    EXPECT_TRUE(DeleteGdiObject(pen));
}

TEST(Abbreviate, CutsWithAnEllipsis) {
    plat::draw::RasterDC dc(plat::draw::Size(4, 4));
    plat::draw::Font f;
    // With a fixed-pitch font each width is a multiple of w, so the limits can be given in
    // characters.
    f.faceName = "Courier New";
    f.height = -12;
    dc.SelectFont(f);
    const int w = dc.GetTextExtent("x").cx;
    EXPECT_EQ(AbbreviateDisplayString(dc, "Hello World", 11 * w), "Hello World");
    // Ten places hold seven characters and three dots. As the width shrinks the dots go first,
    // then the letter, and with no room for one character a single space remains.
    EXPECT_EQ(AbbreviateDisplayString(dc, "Hello World", 10 * w), "Hello W...");
    EXPECT_EQ(AbbreviateDisplayString(dc, "Xylophone", 3 * w), "X..");
    EXPECT_EQ(AbbreviateDisplayString(dc, "Xylophone", 2 * w), "X.");
    EXPECT_EQ(AbbreviateDisplayString(dc, "Xylophone", w), "X");
    EXPECT_EQ(AbbreviateDisplayString(dc, "Xylophone", w - 1), " ");
}

TEST(Paths, TreesAndTemporaryFiles) {
    ::testsupport::ScratchDir dir;
    const std::string base = dir.path().string();
    // Backslashes and a trailing separator are accepted, and the missing levels are created
    // together.
    EXPECT_EQ(CreatePath(base + "\\a\\b\\c\\"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    ::testsupport::WriteFile(dir / "a/file", "x");
    EXPECT_EQ(CreatePath(base + "/a/file"), 1) << "an existing name counts";
    EXPECT_EQ(CreatePath(""), 0);
    std::string temp;
    ASSERT_EQ(CreateTempFile(&temp, "hdl"), 1);
    EXPECT_TRUE(std::filesystem::exists(temp));
    std::filesystem::remove(temp);
    const auto cwd = std::filesystem::current_path();
    // Makes the directory to be removed the current one, to test that case.
    std::filesystem::current_path(dir / "a/b");
    EXPECT_EQ(RemoveDirTree(base + "/a/b"), 1);
    // The canonical form is compared because the scratch path may contain symbolic links.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "a")) << "moved to the parent first";
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b"));
    EXPECT_EQ(RemoveDirTree(base + "/missing"), 0);
}

TEST(BrowseFolder, CancelLeavesThePath) {
    auto& s = plat::win::UiScript::Instance();
    s.Clear();
    std::string path = "before";
    // With no answer queued the picker acts as cancelled: it returns 1 and leaves the path alone.
    // A queued answer gives 0.
    EXPECT_EQ(CBrowseFolder::Browse(0, &path, "Pick", nullptr, 0), 1);
    EXPECT_EQ(path, "before");
    s.folderAnswers.push_back(std::string("/chosen"));
    EXPECT_EQ(CBrowseFolder::Browse(0, &path, nullptr, "/start", 0), 0);
    EXPECT_EQ(path, "/chosen");
    // The script is a shared instance, so it is emptied for the tests that follow.
    s.Clear();
}

}  // namespace
}  // namespace osext
