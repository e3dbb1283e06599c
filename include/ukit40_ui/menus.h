// Menu and folder helpers: copying menus (so that a pop-up from the
// resources can be appended to a menu built at run time) and choosing a
// folder with the shell's folder browser.
#pragma once

#include "platform_window/menu.h"
#include "platform_window/resources.h"

#include <string>

namespace ukit {

// Appends copies of all items of `source` to `destination`; sub-menus are
// copied into new pop-ups, whole texts kept.
void CopyMenuItems(plat::win::HMENU source, plat::win::HMENU destination);
// 1 when the first pop-up of the menu resource (found through the resource
// chain) was appended, else 0 (the menu unchanged).
int AppendPopup(plat::win::HMENU menu, uint32_t menuId);
// 1 when a folder was chosen (its path in `path`), 0 when cancelled; the
// folder starts at `start` when given.
int BrowseFolders(plat::win::HWND owner, std::string* path, const char* title, const char* start, uint32_t flags);

}  // namespace ukit
