// The toolbox pictures of design items and file items, and the library's
// icon.  Each call gives a new bitmap; the library's module joins the
// resource chain when it is first used, so that lookups through the chain
// find its pictures too.
#pragma once

#include "platform_draw/bitmap.h"
#include "platform_window/resources.h"

#include <string>
#include <vector>

namespace iconpack {

// 400 by 16: 25 pictures of VHDL design items, 16 colours.
plat::draw::Bitmap GetVhdlItemsBitmap();
// 224 by 16: 14 pictures of file items, 16 colours.
plat::draw::Bitmap GetFileItemsBitmap();

// The resource names, and what each picture of the strips shows.
inline constexpr const char* kVhdlItemsBitmap = "VHDLITEMSBITMAP";
inline constexpr const char* kFileItemsBitmap = "FILEITEMSBITMAP";
inline constexpr uint32_t kIconId = 132;
const std::vector<std::string>& VhdlItemNames();
const std::vector<std::string>& FileItemNames();

plat::win::HINSTANCE ModuleHandle();

}  // namespace iconpack
