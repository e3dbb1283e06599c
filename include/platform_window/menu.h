// Menus as models: items with identifiers, texts, states, sub-menus and
// owner data, the operations on them, pop-up menus answered by the user's
// script, and pictures of menus drawn the way the system shows them (owner-
// drawn items through WM_MEASUREITEM and WM_DRAWITEM to their owner).
#pragma once

#include "platform_draw/bitmap.h"
#include "platform_window/types.h"

#include <string>
#include <vector>

namespace plat::win {

inline constexpr uint32_t MF_STRING = 0x0;
inline constexpr uint32_t MF_ENABLED = 0x0;
inline constexpr uint32_t MF_UNCHECKED = 0x0;
inline constexpr uint32_t MF_BYCOMMAND = 0x0;
inline constexpr uint32_t MF_GRAYED = 0x1;
inline constexpr uint32_t MF_DISABLED = 0x2;
inline constexpr uint32_t MF_BITMAP = 0x4;
inline constexpr uint32_t MF_CHECKED = 0x8;
inline constexpr uint32_t MF_POPUP = 0x10;
inline constexpr uint32_t MF_MENUBARBREAK = 0x20;
inline constexpr uint32_t MF_MENUBREAK = 0x40;
inline constexpr uint32_t MF_HILITE = 0x80;
inline constexpr uint32_t MF_OWNERDRAW = 0x100;
inline constexpr uint32_t MF_BYPOSITION = 0x400;
inline constexpr uint32_t MF_SEPARATOR = 0x800;
inline constexpr uint32_t MIIM_STATE = 0x1;
inline constexpr uint32_t MIIM_ID = 0x2;
inline constexpr uint32_t MIIM_SUBMENU = 0x4;
inline constexpr uint32_t MIIM_DATA = 0x20;
inline constexpr uint32_t MIIM_TYPE = 0x10;
inline constexpr uint32_t MFT_STRING = 0x0;
inline constexpr uint32_t MFT_OWNERDRAW = 0x100;
inline constexpr uint32_t MFT_SEPARATOR = 0x800;
inline constexpr uint32_t MFS_GRAYED = 0x3;
inline constexpr uint32_t MFS_CHECKED = 0x8;
inline constexpr uint32_t MFS_HILITE = 0x80;
// The framework's standard Edit commands, as the context menus of text views
// send them.
inline constexpr uint32_t ID_EDIT_COPY = 57634;
inline constexpr uint32_t ID_EDIT_CUT = 57635;
inline constexpr uint32_t ID_EDIT_PASTE = 57637;
inline constexpr uint32_t TPM_LEFTALIGN = 0x0;
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
inline constexpr uint32_t TPM_RETURNCMD = 0x100;
inline constexpr uint32_t MNC_IGNORE = 0;
inline constexpr uint32_t MNC_CLOSE = 1;
inline constexpr uint32_t MNC_EXECUTE = 2;
inline constexpr uint32_t MNC_SELECT = 3;

struct MENUITEMINFO {
    uint32_t fMask = 0;
    uint32_t fType = 0;
    uint32_t fState = 0;
    uint32_t wID = 0;
    HMENU hSubMenu = 0;
    uint64_t dwItemData = 0;
    std::string text;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);  // with its sub-menus
bool IsMenu(HMENU menu);
// `idOrSub` is the command, or the sub-menu's handle with MF_POPUP.
bool AppendMenu(HMENU menu, uint32_t flags, uint64_t idOrSub, const std::string& text);
bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uint64_t idOrSub, const std::string& text);
bool ModifyMenu(HMENU menu, uint32_t item, uint32_t flags, uint64_t idOrSub, const std::string& text);
bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags);
bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags);
int GetMenuItemCount(HMENU menu);  // -1 for no menu
// 0xFFFFFFFF for an item that opens a sub-menu (and for no item).
uint32_t GetMenuItemID(HMENU menu, int position);
// The state flags; for a sub-menu item the high byte holds its item count.
// 0xFFFFFFFF for no item.
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);
// The text into `out`; returns its length (0 for no item).
int GetMenuString(HMENU menu, uint32_t item, std::string* out, uint32_t flags);
HMENU GetSubMenu(HMENU menu, int position);
uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags);
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
bool GetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFO* info);
bool SetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFO& info);

// A pop-up menu: the user's queued answer (UiScript) is the command chosen
// (0 for none).  Without TPM_RETURNCMD the command goes to the owner as
// WM_COMMAND and the result is whether one was chosen.
uint32_t TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, HWND owner);
// Where the last pop-up menu was asked to open (screen coordinates).
Point LastPopupPosition();

// A picture of a menu as shown: a drop-down column (or a bar), `selected`
// the highlighted position (-1 none).  Owner-drawn items are measured and
// drawn by `owner`.
draw::Bitmap RenderMenu(HMENU menu, HWND owner, int selected = -1, bool menuBar = false);

// A menu described in code, for resources.
struct MenuTemplateItem {
    std::string text;  // empty with id 0: a separator
    uint32_t id = 0;
    uint32_t flags = 0;
    std::vector<MenuTemplateItem> popup;  // non-empty: a sub-menu
};
HMENU MenuFromTemplate(const std::vector<MenuTemplateItem>& items, bool popup = false);

}  // namespace plat::win
