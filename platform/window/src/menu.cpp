/*
 * Keeps menus in a process-wide table keyed by handle and offers Win32-style calls to build,
 * query, change and render them. Items name their sub-menus by handle, so going down a level means
 * another table lookup. Calls that address an item by position or command share one search, which
 * also reports the menu that holds it. Tracking a popup shows nothing: it takes the next scripted
 * answer, logs it and passes the command on. Rendering paints into a bitmap and sends the owner
 * measure and draw messages for owner-drawn items.
 */
#include "platform_window/menu.h"

#include "platform_draw/raster.h"
#include "platform_window/syscolors.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <fmt/format.h>

#include <map>

namespace plat::win {

namespace {

struct Item {
    uint32_t flags = 0;  // MF_ type and state bits
    // MakeItem fills either id or sub, depending on MF_POPUP, and leaves the other at zero.
    uint32_t id = 0;
    HMENU sub = 0;
    std::string text;
    uint64_t data = 0;
};
struct Menu {
    bool popup = false;
    std::vector<Item> items;
};

struct Menus {
    std::map<HMENU, Menu> menus;
    // Handles count up and are not handed out again after a destroy, so a stale handle fails the
    // lookup instead of naming a newer menu.
    HMENU next = 0x2000;
    Point lastPopup;
};
Menus& M() {
    static Menus m;
    return m;
}

// The pointer leads into a std::map, so it survives adding or erasing other menus and ends when
// this menu is erased.
Menu* Find(HMENU h) {
    auto it = M().menus.find(h);
    return it == M().menus.end() ? nullptr : &it->second;
}

// The item a call names: by position, or by command searched through the
// sub-menus too.
Item* Locate(HMENU h, uint32_t item, uint32_t flags, HMENU* owner = nullptr, size_t* index = nullptr) {
    Menu* m = Find(h);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        // The outputs are written only on success. The returned item lives in a vector, so
        // inserting into or erasing from its menu can invalidate the pointer.
        if (owner) *owner = h;
        if (index) *index = item;
        return &m->items[item];
    }
    // By command the search runs depth first in item order and stops at the first match, so a
    // later item with the same id can't be reached this way.
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        // Separators are skipped so that looking for command 0 doesn't hit one. Popup items are
        // found by position only.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = h;
            if (index) *index = i;
            return &it;
        }
        if (it.flags & MF_POPUP)
            if (Item* found = Locate(it.sub, item, flags, owner, index)) return found;
    }
    return nullptr;
}

Item MakeItem(uint32_t flags, uint64_t idOrSub, const std::string& text) {
    Item it;
    // MF_BYPOSITION says how the call names its place and isn't a property of the item, so it is
    // not stored.
    it.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP)
        it.sub = HMENU(idOrSub);
    else
        it.id = uint32_t(idOrSub);
    if (!(flags & MF_SEPARATOR)) it.text = text;
    return it;
}

}  // namespace

HMENU CreateMenu() {
    const HMENU h = M().next++;
    M().menus[h] = Menu{false, {}};
    return h;
}

HMENU CreatePopupMenu() {
    const HMENU h = M().next++;
    M().menus[h] = Menu{true, {}};
    return h;
}

bool DestroyMenu(HMENU menu) {
    Menu* m = Find(menu);
    if (!m) return false;
    // The sub-menu handles are copied first because the erase destroys the items. Erasing before
    // the recursion also ends it if a menu contains itself: the second visit finds nothing.
    std::vector<HMENU> subs;
    for (const Item& it : m->items)
        if (it.flags & MF_POPUP) subs.push_back(it.sub);
    M().menus.erase(menu);
    for (HMENU s : subs) DestroyMenu(s);
    return true;
}

bool IsMenu(HMENU menu) { return Find(menu) != nullptr; }

bool AppendMenu(HMENU menu, uint32_t flags, uint64_t idOrSub, const std::string& text) {
    Menu* m = Find(menu);
    // A sub-menu must exist before it can be attached, so menus are built from the inside out.
    if (!m || ((flags & MF_POPUP) && !Find(HMENU(idOrSub)))) return false;
    m->items.push_back(MakeItem(flags, idOrSub, text));
    return true;
}

bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uint64_t idOrSub, const std::string& text) {
    Menu* m = Find(menu);
    if (!m) return false;
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        // Positions past the end are clamped, so 0xFFFFFFFF appends.
        at = std::min<size_t>(position, m->items.size());
    } else {
        size_t idx = 0;
        HMENU owner = 0;
        // By command, the new item goes in front of the match. If the id is missing or sits in a
        // sub-menu, the item goes to the end of this menu.
        if (Locate(menu, position, 0, &owner, &idx) && owner == menu) at = idx;
    }
    m->items.insert(m->items.begin() + long(at), MakeItem(flags, idOrSub, text));
    return true;
}

bool ModifyMenu(HMENU menu, uint32_t item, uint32_t flags, uint64_t idOrSub, const std::string& text) {
    Item* it = Locate(menu, item, flags);
    if (!it) return false;
    // MakeItem starts with data at zero, so the owner's value is carried across the replacement.
    const uint64_t data = it->data;
    *it = MakeItem(flags, idOrSub, text);
    it->data = data;
    return true;
}

// Only detaches the item: a sub-menu it opened stays alive under its handle, whereas DeleteMenu
// destroys it too.
bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags) {
    HMENU owner = 0;
    size_t idx = 0;
    if (!Locate(menu, item, flags, &owner, &idx)) return false;
    Menu* m = Find(owner);
    m->items.erase(m->items.begin() + long(idx));
    return true;
}

bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags) {
    HMENU owner = 0;
    size_t idx = 0;
    Item* it = Locate(menu, item, flags, &owner, &idx);
    if (!it) return false;
    // Copied before the erase, after which the item pointer is no longer valid.
    const HMENU sub = (it->flags & MF_POPUP) ? it->sub : 0;
    Menu* m = Find(owner);
    m->items.erase(m->items.begin() + long(idx));
    if (sub) DestroyMenu(sub);
    return true;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = Find(menu);
    return m ? int(m->items.size()) : -1;
}

// Popups and bad positions give 0xFFFFFFFF, while a separator gives 0.
uint32_t GetMenuItemID(HMENU menu, int position) {
    Menu* m = Find(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return 0xFFFFFFFFu;
    const Item& it = m->items[size_t(position)];
    if (it.flags & MF_POPUP) return 0xFFFFFFFFu;
    if (it.flags & MF_SEPARATOR) return 0;
    return it.id;
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags) {
    Item* it = Locate(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    uint32_t s = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_HILITE | MF_SEPARATOR |
                              MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_BITMAP);
    if (it->flags & MF_POPUP) {
        // The count of a sub-menu's items stands in the high byte.
        s = (s & 0xFF) | (uint32_t(std::min(255, std::max(0, GetMenuItemCount(it->sub)))) << 8);
    }
    return s;
}

// The length is returned even when no output string is given, and a missing item clears the
// output.
int GetMenuString(HMENU menu, uint32_t item, std::string* out, uint32_t flags) {
    Item* it = Locate(menu, item, flags);
    if (!it) {
        if (out) out->clear();
        return 0;
    }
    if (out) *out = it->text;
    return int(it->text.size());
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = Find(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return 0;
    const Item& it = m->items[size_t(position)];
    return (it.flags & MF_POPUP) ? it.sub : 0;
}

// The flags carry both the way to look the item up and the new check state. The old state comes
// back, so 0 means it was unchecked and 0xFFFFFFFF that no item was found.
uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
    Item* it = Locate(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    const uint32_t old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
    Item* it = Locate(menu, item, flags);
    if (!it) return 0xFFFFFFFFu;
    const uint32_t old = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so passing neither enables the item.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

// Fills the fields without looking at fMask, unlike SetMenuItemInfo, which changes only the parts
// its mask names.
bool GetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFO* info) {
    Item* it = Locate(menu, item, byPosition ? MF_BYPOSITION : 0);
    if (!it || !info) return false;
    info->fType = it->flags & (MFT_OWNERDRAW | MFT_SEPARATOR);
    info->fState = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE);
    info->wID = it->id;
    info->hSubMenu = it->sub;
    info->dwItemData = it->data;
    info->text = it->text;
    return true;
}

bool SetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFO& info) {
    Item* it = Locate(menu, item, byPosition ? MF_BYPOSITION : 0);
    if (!it) return false;
    if (info.fMask & MIIM_TYPE) {
        it->flags = (it->flags & ~(MFT_OWNERDRAW | MFT_SEPARATOR)) | (info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR));
        // An owner-drawn item or separator keeps its former text, since the given one applies to
        // plain items only.
        if (!(info.fType & (MFT_OWNERDRAW | MFT_SEPARATOR))) it->text = info.text;
    }
    if (info.fMask & MIIM_STATE)
        it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE)) |
                    (info.fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE));
    if (info.fMask & MIIM_ID) it->id = info.wID;
    if (info.fMask & MIIM_SUBMENU) {
        it->sub = info.hSubMenu;
        // MF_POPUP has to follow the handle because the other calls decide by that flag: a zero
        // handle turns the item back into a command.
        it->flags = info.hSubMenu ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
    }
    if (info.fMask & MIIM_DATA) it->data = info.dwItemData;
    return true;
}

// With an answer of 105, TPM_RETURNCMD returns 105 and sends nothing; without it the owner gets
// WM_COMMAND for 105 and the result is 1. No queued answer counts as a dismissed menu and gives 0.
uint32_t TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, HWND owner) {
    if (!IsMenu(menu)) return 0;
    M().lastPopup = Point(x, y);
    UiScript& s = UiScript::Instance();
    uint32_t cmd = 0;
    if (!s.popupMenuAnswers.empty()) {
        cmd = s.popupMenuAnswers.front();
        s.popupMenuAnswers.pop_front();
    }
    s.log.push_back(fmt::format("TrackPopupMenu: {} items at {},{} -> {}", GetMenuItemCount(menu), x, y, cmd));
    if (flags & TPM_RETURNCMD) return cmd;
    if (cmd && owner) Desktop::Default().SendMessage(owner, WM_COMMAND, cmd, 0);
    return cmd ? 1 : 0;
}

Point LastPopupPosition() { return M().lastPopup; }

HMENU MenuFromTemplate(const std::vector<MenuTemplateItem>& items, bool popup) {
    const HMENU h = popup ? CreatePopupMenu() : CreateMenu();
    for (const MenuTemplateItem& it : items) {
        if (!it.popup.empty()) {
            // Built before the append, which refuses an unknown sub-menu handle.
            const HMENU sub = MenuFromTemplate(it.popup, true);
            AppendMenu(h, MF_POPUP | it.flags, sub, it.text);
        } else if (it.text.empty() && it.id == 0) {
            AppendMenu(h, MF_SEPARATOR, 0, "");
        } else {
            AppendMenu(h, MF_STRING | it.flags, it.id, it.text);
        }
    }
    return h;
}

// Works in two passes, measuring and then painting, with sizes matched to items by index. The
// owner must not add or remove items while it handles the measure and draw messages, since
// references into the item list are held across them. A selected index outside the list, such as
// -1, highlights nothing.
draw::Bitmap RenderMenu(HMENU menu, HWND owner, int selected, bool menuBar) {
    Menu* m = Find(menu);
    if (!m) return {};
    Desktop& d = Desktop::Default();
    draw::Font menuFont = draw::StockFont(draw::DEFAULT_GUI_FONT);
    draw::RasterDC measure(Size(1, 1));
    measure.SelectFont(menuFont);
    const int cyMenu = GetSystemMetrics(SM_CYMENU);
    // Measure each item.
    std::vector<Size> sizes;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        Size s;
        if (it.flags & MF_OWNERDRAW) {
            MEASUREITEMSTRUCT mis;
            mis.CtlType = ODT_MENU;
            mis.itemID = (it.flags & MF_POPUP) ? it.sub : it.id;
            // Stands as the height if the owner doesn't set one or there is no owner.
            mis.itemHeight = uint32_t(cyMenu);
            mis.itemData = it.data;
            if (owner) d.SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            // The system adds the width of a check mark less one to what the
            // owner measured.
            s = Size(int(mis.itemWidth) + 12, int(mis.itemHeight));
        } else if (it.flags & MF_SEPARATOR) {
            s = Size(8, 9);
        } else {
            std::string t = it.text;
            const size_t tab = t.find('\t');
            // The tab is measured as four spaces, which keeps a gap between the label and the
            // right-aligned part after it.
            if (tab != std::string::npos) t.replace(tab, 1, "    ");
            Rect r(0, 0, 1000, 100);
            measure.DrawText(t, &r, draw::DT_CALCRECT | draw::DT_SINGLELINE);
            // A bar's 12 is the 6 pixels left free on both sides of the text. A popup's 40 covers
            // 18 on the left for the check mark, 6 on the right and 16 spare.
            s = Size(r.Width() + (menuBar ? 12 : 40), std::max(cyMenu, r.Height() + 4));
        }
        sizes.push_back(s);
    }
    int width = 0, height = 0;
    for (const Size& s : sizes) {
        // Items of 50x20 and 70x24 make a bar of 120x24, or a popup of 70x44 that grows to 76x50
        // with its frame.
        if (menuBar)
            width += s.cx, height = std::max(height, s.cy);
        else
            width = std::max(width, s.cx), height += s.cy;
    }
    const int frame = menuBar ? 0 : 3;
    // The lower limit of 1 keeps an empty menu bar from asking for a bitmap without area.
    draw::Bitmap out = draw::Bitmap::Create(std::max(1, width + 2 * frame), std::max(1, height + 2 * frame));
    draw::RasterDC dc(out);
    dc.FillRect(Rect(0, 0, out.Width(), out.Height()), draw::Brush::Solid(GetSysColor(COLOR_MENU)));
    if (!menuBar) {
        Rect r(0, 0, out.Width(), out.Height());
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    int x = frame, y = frame;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        // Each item spans the full cross size, so a highlight reaches from edge to edge.
        const Rect r = menuBar ? Rect(x, y, x + sizes[i].cx, y + height) : Rect(x, y, x + width, y + sizes[i].cy);
        const bool sel = int(i) == selected;
        if (it.flags & MF_OWNERDRAW) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_MENU;
            dis.itemID = (it.flags & MF_POPUP) ? it.sub : it.id;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = (sel ? ODS_SELECTED : 0) | ((it.flags & MF_CHECKED) ? ODS_CHECKED : 0) |
                            ((it.flags & MF_GRAYED) == MF_GRAYED ? ODS_GRAYED : 0) |
                            ((it.flags & MF_DISABLED) ? ODS_DISABLED : 0);
            dis.hwndItem = menu;
            dis.hDC = &dc;
            dis.rcItem = r;
            dis.itemData = it.data;
            // Saving and restoring keeps fonts and colours the owner selects from leaking into the
            // items that follow.
            dc.SaveDC();
            dc.SelectFont(menuFont);
            if (owner) d.SendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
            dc.RestoreDC(-1);
        } else if (it.flags & MF_SEPARATOR) {
            Rect line(r.left + 1, r.top + 4, r.right - 1, r.top + 6);
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        } else {
            if (sel) dc.FillRect(r, draw::Brush::Solid(GetSysColor(COLOR_HIGHLIGHT)));
            dc.SelectFont(menuFont);
            dc.SetBkMode(draw::TRANSPARENT);
            const bool grey = (it.flags & MF_GRAYED) == MF_GRAYED;
            dc.SetTextColor(grey ? GetSysColor(COLOR_GRAYTEXT)
                                 : GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
            Rect t(r.left + (menuBar ? 6 : 18), r.top, r.right - 6, r.bottom);
            const size_t tab = it.text.find('\t');
            // Without a tab, find gives npos and substr returns the whole text.
            dc.DrawText(it.text.substr(0, tab), &t, draw::DT_LEFT | draw::DT_VCENTER | draw::DT_SINGLELINE);
            if (tab != std::string::npos)
                dc.DrawText(it.text.substr(tab + 1), &t, draw::DT_RIGHT | draw::DT_VCENTER | draw::DT_SINGLELINE);
            if (it.flags & MF_CHECKED)
                DrawFrameControl(dc, Rect(r.left + 2, r.top, r.left + 16, r.bottom), DFC_MENU, 1);
        }
        if (menuBar)
            x += sizes[i].cx;
        else
            y += sizes[i].cy;
    }
    return out;
}

}  // namespace plat::win
