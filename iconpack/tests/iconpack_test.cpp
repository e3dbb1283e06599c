// The toolbox strips: sizes, 16 colours, a new bitmap per call, found
// through the resource chain, and their pictures against goldens.
#include "iconpack/iconpack.h"

#include "draw_testing.h"

#include <gtest/gtest.h>

#include <set>

namespace iconpack {
namespace {

const std::filesystem::path kGoldens = std::filesystem::path(HDL_TEST_SOURCE_DIR) / "goldens";

TEST(Iconpack, StripsOfSixteenColours) {
    const plat::draw::Bitmap vhdl = GetVhdlItemsBitmap();
    const plat::draw::Bitmap files = GetFileItemsBitmap();
    ASSERT_EQ(vhdl.GetSize(), plat::draw::Size(400, 16));
    ASSERT_EQ(files.GetSize(), plat::draw::Size(224, 16));
    EXPECT_EQ(vhdl.BitsPixel(), 4);
    EXPECT_EQ(files.BitsPixel(), 4);
    EXPECT_EQ(VhdlItemNames().size(), 25u);
    EXPECT_EQ(FileItemNames().size(), 14u);
    std::set<plat::draw::COLORREF> colours;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 400; ++x) colours.insert(vhdl.GetPixel(x, y));
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GT(colours.size(), 8u);
    // Each call gives a bitmap of its own.
    plat::draw::Bitmap again = GetVhdlItemsBitmap();
    again.SetPixel(0, 0, plat::draw::RGB(1, 2, 3));
    EXPECT_NE(GetVhdlItemsBitmap().GetPixel(0, 0), plat::draw::RGB(1, 2, 3));
    // Lookups through the resource chain find the library's pictures.
    EXPECT_EQ(plat::win::FindResourceHandle(plat::win::RT_BITMAP, kVhdlItemsBitmap), ModuleHandle());
    const auto* icon = ModuleHandle()->FindIcon(kIconId);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ((*icon)[0].Width(), 32);
    EXPECT_EQ((*icon)[1].Width(), 16);
    plat::draw::testing::ExpectPngGolden(kGoldens / "vhdlitems.png", vhdl, 0, 0);
    plat::draw::testing::ExpectPngGolden(kGoldens / "fileitems.png", files, 0, 0);
}

}  // namespace
}  // namespace iconpack
