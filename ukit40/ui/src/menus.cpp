/*
 * Copies menus item by item, appends the first pop-up of a menu resource to an existing menu, and
 * wraps the folder chooser.
 */
#include "ukit40_ui/menus.h"

#include "platform_window/uiscript.h"

namespace ukit {

namespace pw = plat::win;

void CopyMenuItems(pw::HMENU source, pw::HMENU destination) {
    const int n = pw::GetMenuItemCount(source);
    for (int pos = 0; pos < n; ++pos) {
        uint32_t id = pw::GetMenuItemID(source, pos);
        uint32_t flags = pw::GetMenuState(source, uint32_t(pos), pw::MF_BYPOSITION);
        std::string text;
        pw::GetMenuString(source, uint32_t(pos), &text, pw::MF_BYPOSITION);
        uint64_t idOrSub = id;
        // This id marks an item that opens a pop-up, so its contents are copied recursively into a
        // new menu.
        if (id == 0xFFFFFFFFu) {
            const pw::HMENU copy = pw::CreatePopupMenu();
            CopyMenuItems(pw::GetSubMenu(source, pos), copy);
            flags &= 0xFF;  // the high byte of a pop-up's state is its item count
            idOrSub = copy;
        }
        pw::AppendMenu(destination, flags, idOrSub, text);
    }
}

int AppendPopup(pw::HMENU menu, uint32_t menuId) {
    const pw::HMENU loaded = pw::LoadMenu(nullptr, menuId);
    if (!loaded) return 0;
    const pw::HMENU first = pw::GetSubMenu(loaded, 0);
    int result = 0;
    if (first) {
        CopyMenuItems(first, menu);
        result = 1;
    }
    // The items were copied, pop-ups included, so the target menu holds no handle from the loaded
    // one.
    pw::DestroyMenu(loaded);
    return result;
}

// Returns 1 when a folder was chosen, 0 when none was, and -1 without a path to fill; *path
// changes only on 1.
int BrowseFolders(pw::HWND owner, std::string* path, const char* title, const char* start, uint32_t flags) {
    if (!path) return -1;
    auto chosen = pw::BrowseForFolder(owner, title ? title : "", start ? start : "", flags);
    if (!chosen) return 0;
    *path = *chosen;
    return 1;
}

}  // namespace ukit
