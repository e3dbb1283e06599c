/*
 * Turns the items of a menu into owner-drawn ones, so that a small picture can stand beside the
 * text. The Transform calls move the item texts into a map of records, and a converted item
 * carries its record's key as item data. The measure and draw messages that CMenuOwnerWnd passes
 * on look the record up by that key and do nothing when it is missing. Drawing also stores where
 * an item lies, which Relay needs to find the item under the mouse. Images may be mapped before or
 * after the transformation, since both steps meet in the same record.
 */
#include "winaids/enhancedmenu.h"

#include "osext/colors.h"
#include "platform_draw/raster.h"
#include "platform/text.h"
#include "platform_window/controls.h"
#include "platform_window/syscolors.h"

#include <cstring>
#include <utility>

namespace winaids {

namespace pw = plat::win;
using plat::draw::Bitmap;
using plat::draw::Brush;
using plat::draw::COLORREF;
using plat::draw::DC;
using plat::draw::Rect;

// ---- CMenu ----

CMenu::~CMenu() {
    // The handle is owned here, so a menu that must outlive this object has to be taken out with
    // Detach first.
    if (m_hMenu) pw::DestroyMenu(m_hMenu);
}
bool CMenu::LoadMenu(pw::HINSTANCE module, const pw::ResourceName& id) {
    const HMENU m = pw::LoadMenu(module, id);
    return m && Attach(m);
}
// A menu already held is not replaced: a second Attach fails and the first handle stays. Ownership
// passes only when this returns true.
bool CMenu::Attach(HMENU menu) {
    if (m_hMenu || !pw::IsMenu(menu)) return false;
    m_hMenu = menu;
    return true;
}
// Zero is left behind, so the destructor destroys nothing and another menu can be attached.
HMENU CMenu::Detach() { return std::exchange(m_hMenu, 0); }

// ---- Implementation ----

struct Record {
    // The stored text is what drawing, GetMenuStringA and HandleMenuChar work from, because an
    // owner-drawn item no longer keeps its string in the menu.
    std::string text;
    int image = MENUIMAGE_NONE;
    bool popup = false;
    // True for the items of m_hMenu itself. It changes the layout only while menuBar_ is set too.
    bool topLevel = false;
    // Where DrawItem last drew the item, in the coordinates of that draw message. Relay adds the
    // window's corner before comparing it with the cursor.
    Rect rect;
};

// State shared by the methods of CEnhancedMenu, which use the fields directly. The one size given
// at construction holds for the image list and for the layout of the items.
class CEnhancedMenuImpl {
public:
    explicit CEnhancedMenuImpl(const plat::draw::Size& size) : size_(size), images_(size, true) {
        font_ = plat::draw::StockFont(plat::draw::DEFAULT_GUI_FONT);
        // The one-pixel surface is there only to measure text. The width of '&' is taken once, as
        // the font stays the same for the life of the object.
        plat::draw::RasterDC dc(plat::draw::Size(1, 1));
        dc.SelectFont(font_);
        ampWidth_ = dc.GetTextExtent("&").cx;
    }
    ~CEnhancedMenuImpl() {
        if (tip_) pw::Desktop::Default().DestroyWindow(tip_);
    }
    // The key is the command id for an ordinary item and the submenu handle with its top bit set
    // for a popup, the same value the menu item holds as data.
    std::map<uint32_t, Record> records_;
    plat::draw::Font font_;
    plat::draw::Size size_;
    pw::ImageList images_;
    // Set by Clear and not reset, so every AddImage after it returns -1.
    bool imagesGone_ = false;
    // Not owned: it is never deleted here, so the callback must live as long as items are measured
    // or drawn, or be set back to null.
    IEnhancedMenuCallback* callback_ = nullptr;
    int defaultImage_ = MENUIMAGE_NONE;
    int ampWidth_ = 0;
    // Read when items are measured and drawn, so the last call of Transform or TransformMenuBar
    // decides the layout.
    bool menuBar_ = false;
    HWND tip_ = 0;
    HWND tipWindow_ = 0;
    int tipItem_ = -1;

    // The text shown: the record's, or what the callback makes of it.  One
    // blank alone shows as nothing.
    std::string DisplayText(uint32_t key, const Record& r) const {
        std::string t = r.text;
        if (callback_) {
            // The callback edits the text in place. It is handed at most 255 characters, so a
            // stored text of 300 is cut even if the callback changes nothing. The last byte is
            // zeroed again afterwards to keep the string ended.
            char buffer[256];
            const size_t n = std::min<size_t>(t.size(), 255);
            std::memcpy(buffer, t.data(), n);
            buffer[n] = 0;
            callback_->GetItemText(key, buffer, 256);
            buffer[255] = 0;
            t = buffer;
        }
        if (t == " ") t.clear();
        return t;
    }
};

CEnhancedMenu::CEnhancedMenu(const plat::draw::Size& imageSize)
    : impl_(std::make_unique<CEnhancedMenuImpl>(imageSize)) {}
CEnhancedMenu::~CEnhancedMenu() = default;

void CEnhancedMenu::SetCallback(IEnhancedMenuCallback* callback) { impl_->callback_ = callback; }

// Only "none" and "ask the callback" can be defaults, not an index. The value is used for records
// made later by TransformMenuItem; existing records keep their image.
bool CEnhancedMenu::SetDefaultImageMapping(int image) {
    if (image != MENUIMAGE_NONE && image != MENUIMAGE_CALLBACK) return false;
    impl_->defaultImage_ = image;
    return true;
}

int CEnhancedMenu::AddImage(const Bitmap& image, const Bitmap& mask) {
    if (impl_->imagesGone_) return -1;
    return impl_->images_.Add(image, mask);
}
int CEnhancedMenu::AddImage(const Bitmap& image, COLORREF maskColor) {
    if (impl_->imagesGone_) return -1;
    return impl_->images_.Add(image, maskColor);
}
int CEnhancedMenu::AddImage(const Bitmap& icon) {
    if (impl_->imagesGone_) return -1;
    return impl_->images_.Add(icon, Bitmap());
}
int CEnhancedMenu::AddImage(uint32_t bitmapId, pw::HINSTANCE instance) {
    if (impl_->imagesGone_) return -1;
    const Bitmap b = osext::LoadSysColorBitmap(bitmapId, instance);
    if (b.IsNull()) return -1;
    return impl_->images_.Add(b, pw::GetSysColor(pw::COLOR_BTNFACE));
}

bool CEnhancedMenu::AddToolbarImage(uint32_t toolbarId, pw::HINSTANCE instance) {
    if (!instance) instance = pw::FindResourceHandle(pw::RT_TOOLBAR, toolbarId);
    const std::vector<uint16_t>* words = instance ? instance->FindToolbar(toolbarId) : nullptr;
    if (!words || words->size() < 4) return false;
    // The grey that toolbar bitmaps use as background turns white in the mask, and DrawItem reads
    // white mask pixels as "no picture here".
    const osext::COLORMAP grey[] = {{plat::draw::RGB(192, 192, 192), plat::draw::RGB(255, 255, 255)}};
    const Bitmap mask = osext::LoadMappedBitmap(toolbarId, instance, grey, 1, plat::draw::RGB(0, 0, 0));
    const Bitmap image = osext::LoadSysColorBitmap(toolbarId, instance);
    if (mask.IsNull() || image.IsNull()) return false;
    const int first = AddImage(image, mask);
    if (first < 0) return false;
    // version, width, height, count, then the commands; the count is taken
    // only as far as the record holds commands.
    const size_t count = std::min<size_t>((*words)[3], words->size() - 4);
    // The pictures lie side by side in one bitmap, so command k gets index first + k: with first
    // 5, the third command gets 7. A stated count of 5 with only 3 commands stored comes down to
    // 3.
    for (size_t k = 0; k < count; ++k) MapImage((*words)[4 + k], first + int(k));
    return true;
}

// The command need not be in the menu yet: a record without text is made and TransformMenuItem
// fills in the rest. Popups keep having no image.
void CEnhancedMenu::MapImage(uint32_t id, int image) {
    auto it = impl_->records_.find(id);
    if (it != impl_->records_.end()) {
        if (!it->second.popup) it->second.image = image;
        return;
    }
    Record r;
    r.image = image;
    impl_->records_[id] = r;
}

void CEnhancedMenu::MapImages(const ImageMapping* list, int count) {
    for (int i = 0; list && i < count; ++i) MapImage(list[i].id, list[i].image);
}

// An id without a record and one mapped to no image give the same answer.
int CEnhancedMenu::GetImageMapping(uint32_t id) const {
    auto it = impl_->records_.find(id);
    return it == impl_->records_.end() ? MENUIMAGE_NONE : it->second.image;
}

// Converted items stay owner-drawn in the menu but lose their records, so MeasureItem and DrawItem
// then return without doing anything for them.
void CEnhancedMenu::Clear() {
    impl_->records_.clear();
    impl_->images_.Clear();
    impl_->imagesGone_ = true;
}

void CEnhancedMenu::TransformMenuItem(HMENU menu, uint32_t item, int byPosition) {
    pw::MENUITEMINFO info;
    if (!pw::GetMenuItemInfo(menu, item, byPosition != 0, &info)) return;
    // An item that is owner-drawn already has no string to read, so a repeated Transform leaves it
    // and its record as they are.
    if (info.fType & pw::MFT_OWNERDRAW) return;
    std::string text = info.text.substr(0, 1023);
    const bool popup = info.hSubMenu != 0;
    // The top bit keeps submenu handles apart from command ids, which share the map: handle 0x12
    // becomes key 0x80000012, while command 0x12 stays 0x12.
    const uint32_t key = popup ? (info.hSubMenu | 0x80000000u) : info.wID;
    auto it = impl_->records_.find(key);
    // An existing record keeps the image that MapImage gave it, even "none", so the default image
    // reaches only commands nobody mapped.
    if (it != impl_->records_.end()) {
        it->second.text = text;
        if (popup) it->second.image = MENUIMAGE_NONE;
        // A record made by MapImage learns where its item lies (it kept
        // "not top level" and so measured a menu-bar item as a pop-up one).
        it->second.popup = popup;
        it->second.topLevel = menu == m_hMenu;
    } else {
        Record r;
        r.text = text;
        r.image = popup ? MENUIMAGE_NONE : impl_->defaultImage_;
        r.popup = popup;
        r.topLevel = menu == m_hMenu;
        impl_->records_[key] = r;
    }
    pw::MENUITEMINFO set;
    // The key goes into the item data, and for a popup into the id as well. GetMenuStringA and
    // SetMenuString rely on the two being equal to recognise a converted item.
    set.fMask = pw::MIIM_TYPE | pw::MIIM_DATA | (popup ? pw::MIIM_ID : 0);
    set.fType = pw::MFT_OWNERDRAW;
    set.dwItemData = key;
    set.wID = key;
    pw::SetMenuItemInfo(menu, item, byPosition != 0, set);
}

void CEnhancedMenu::TransformMenu(HMENU menu, bool) {
    const int n = pw::GetMenuItemCount(menu);
    for (int pos = 0; pos < n; ++pos) {
        const uint32_t id = pw::GetMenuItemID(menu, pos);
        // A separator has id 0 and is left to the system. A popup reports 0xFFFFFFFF; it is
        // converted itself and then its submenu is walked.
        if (id == 0) continue;
        TransformMenuItem(menu, uint32_t(pos), 1);
        if (id == 0xFFFFFFFFu) TransformMenu(pw::GetSubMenu(menu, pos));
    }
}

void CEnhancedMenu::Transform() {
    TransformMenu(m_hMenu);
    impl_->menuBar_ = false;
}

// Converts the same items as Transform; only the flag differs. Calling one after the other
// switches the layout without touching items already converted.
void CEnhancedMenu::TransformMenuBar() {
    TransformMenu(m_hMenu);
    impl_->menuBar_ = true;
}

// Searches depth first through all levels below the parent. A menu does not count as its own
// submenu.
bool CEnhancedMenu::IsSubMenu(HMENU parent, HMENU candidate) {
    if (!parent || !candidate) return false;
    const int n = pw::GetMenuItemCount(parent);
    for (int i = 0; i < n; ++i) {
        const HMENU sub = pw::GetSubMenu(parent, i);
        if (sub && (sub == candidate || IsSubMenu(sub, candidate))) return true;
    }
    return false;
}

int CEnhancedMenu::GetMenuStringA(HMENU menu, uint32_t item, std::string* out, uint32_t flags) const {
    if (!out || !Ours(menu)) return 0;
    pw::MENUITEMINFO info;
    if (!pw::GetMenuItemInfo(menu, item, (flags & pw::MF_BYPOSITION) != 0, &info)) return 0;
    // Items not converted still hold their own string, of which at most 255 characters are given.
    // A record's text is returned at its full stored length.
    if (!(info.fType & pw::MFT_OWNERDRAW)) {
        *out = info.text.substr(0, 255);
        return int(out->size());
    }
    if (info.dwItemData != info.wID) return 0;
    auto it = impl_->records_.find(uint32_t(info.dwItemData));
    *out = it == impl_->records_.end() ? std::string() : it->second.text;
    return int(out->size());
}

bool CEnhancedMenu::SetMenuString(HMENU menu, uint32_t item, const char* text, uint32_t flags) {
    if (!Ours(menu)) return false;
    const bool byPos = flags & pw::MF_BYPOSITION;
    pw::MENUITEMINFO info;
    if (!pw::GetMenuItemInfo(menu, item, byPos, &info)) return false;
    if (!(info.fType & pw::MFT_OWNERDRAW)) {
        pw::MENUITEMINFO set;
        set.fMask = pw::MIIM_TYPE;
        set.fType = pw::MFT_STRING;
        set.text = text ? text : "";
        return pw::SetMenuItemInfo(menu, item, byPos, set);
    }
    if (info.dwItemData != info.wID) return false;
    // Only the record changes, not the menu item. If the record is gone, after Clear for instance,
    // a new one is made here without an image.
    Record& r = impl_->records_[uint32_t(info.dwItemData)];
    r.text = text ? text : "";
    r.popup = info.hSubMenu != 0;
    r.topLevel = menu == m_hMenu;
    if (r.popup) r.image = MENUIMAGE_NONE;
    return true;
}

void CEnhancedMenu::MeasureItem(pw::MEASUREITEMSTRUCT* m) {
    if (!m) return;
    auto it = impl_->records_.find(uint32_t(m->itemData));
    if (it == impl_->records_.end()) return;
    const std::string text = impl_->DisplayText(uint32_t(m->itemData), it->second);
    plat::draw::RasterDC dc(plat::draw::Size(1, 1));
    dc.SelectFont(impl_->font_);
    int w = dc.GetTextExtent(text).cx;
    const int cy = dc.GetTextExtent(text).cy;
    // DrawText swallows the '&' and underlines the next letter, so "&File" has to measure like
    // "File".
    if (text.find('&') != std::string::npos) w -= impl_->ampWidth_;
    const int cyMenu = pw::GetSystemMetrics(pw::SM_CYMENU);
    const plat::draw::Size img = impl_->size_;
    // With text 50 wide and 15 high, images 16 wide and a system menu height of 20, a bar item
    // with an image becomes 56 by 21, and a popup item 50 + 32 + 2 = 84 by 20.
    if (it->second.topLevel && impl_->menuBar_) {
        m->itemHeight = uint32_t(std::max(cy + 6, cyMenu));
        m->itemWidth = uint32_t(w + (it->second.image != MENUIMAGE_NONE ? 6 : 0));
    } else {
        m->itemHeight = uint32_t(std::max(cy + 3, cyMenu));
        m->itemWidth = uint32_t(w + 2 * img.cx + 2);
    }
}

namespace {

// Splits at the first tab, so "Open\tCtrl+O" puts the name at the left and the shortcut at the
// right. The right edge is drawn in by the image width plus one.
void DrawMenuText(DC& dc, const plat::draw::Font& font, const std::string& text, Rect r, int cx) {
    if (text.empty()) return;
    dc.SelectFont(font);
    r.right -= cx + 1;
    const size_t tab = text.find('\t');
    const uint32_t f = plat::draw::DT_SINGLELINE | plat::draw::DT_VCENTER;
    if (tab == std::string::npos) {
        dc.DrawText(text, &r, f | plat::draw::DT_LEFT);
    } else {
        dc.DrawText(text.substr(0, tab), &r, f | plat::draw::DT_LEFT);
        dc.DrawText(text.substr(tab + 1), &r, f | plat::draw::DT_RIGHT);
    }
}

}  // namespace

void CEnhancedMenu::DrawItem(pw::DRAWITEMSTRUCT* d) {
    if (!d || !d->hDC) return;
    DC& dc = *d->hDC;
    auto it = impl_->records_.find(uint32_t(d->itemData));
    if (it == impl_->records_.end()) return;
    Record& rec = it->second;
    const Rect R = d->rcItem;
    rec.rect = R;
    const COLORREF face = pw::GetSysColor(pw::COLOR_BTNFACE), light = pw::GetSysColor(pw::COLOR_BTNHIGHLIGHT),
                   dark = pw::GetSysColor(pw::COLOR_BTNSHADOW);
    const plat::draw::Size sz = impl_->size_;
    const int cx = sz.cx, cy = sz.cy;
    // Centres the image in height: in an item 20 high with images 16 high, (20 - 16 - 2) / 2 = 1
    // puts it two pixels below the top.
    const plat::draw::Point at(R.left + 2, R.top + 1 + (R.Height() - cy - 2) / 2);
    const bool selected = d->itemState & pw::ODS_SELECTED, checked = d->itemState & pw::ODS_CHECKED,
               grayed = d->itemState & pw::ODS_GRAYED;

    // The image: the list's, or one the callback gives for this drawing.
    pw::ImageList temp;
    const pw::ImageList* list = &impl_->images_;
    int index = rec.image;
    if (rec.image == MENUIMAGE_CALLBACK) {
        // A fresh list serves this one drawing. If the callback gives no image the list stays
        // empty, index 0 fails the range test below, and the item is drawn without a picture.
        temp = pw::ImageList(sz, true);
        list = &temp;
        index = 0;
        MenuImageInfo info;
        if (impl_->callback_ && impl_->callback_->GetItemImage(uint32_t(d->itemData), &sz, &info) && info.image) {
            if ((info.flags & 1) && info.mask)
                temp.Add(info.image, info.mask);
            else if (info.flags & 2)
                temp.Add(info.image, info.maskColor);
            else
                temp.Add(info.image, face);
        }
    }
    // A mask that is white all over means a blank picture, which is treated like no image, so
    // neither a box nor a frame appears for it.
    bool present = false;
    if (index >= 0 && index < list->Count()) {
        const Bitmap mask = list->Mask(index);
        for (int y = 0; y < mask.Height() && !present; ++y)
            for (int x = 0; x < mask.Width() && !present; ++x)
                if (mask.GetPixel(x, y) != plat::draw::RGB(255, 255, 255)) present = true;
    }

    const std::string text = impl_->DisplayText(uint32_t(d->itemData), rec);
    if (!rec.text.empty())
        dc.FillRect(Rect(R.left + 1, R.top, R.right, R.bottom),
                    Brush::Solid(selected ? pw::GetSysColor(pw::COLOR_HIGHLIGHT) : face));
    if (present || checked) {
        // The box is three pixels wider than the image: for a width of 16 it runs from left + 1 to
        // left + 20, and the image starts one pixel inside it.
        const Rect B(R.left + 1, R.top, R.left + cx + 4, R.bottom);
        dc.FillRect(B, Brush::Solid(face));
        if (!grayed) {
            // A selected item looks raised and a checked one sunken, checked winning when both
            // hold. The dither is left out under the selection.
            if (selected && !checked) {
                dc.Draw3dRect(B, light, dark);
            } else if (checked) {
                dc.Draw3dRect(B, dark, light);
                if (!selected) osext::DrawDitheredRectangle(dc, B.Inflate(-1, -1), face, light);
            }
        }
        if (present) {
            pw::ImageList& l = const_cast<pw::ImageList&>(*list);
            l.SetBkColor(face);
            if (grayed) {
                // Embossed: the picture's light and face parts are the
                // background; the rest is painted light one pixel down and
                // right, then dark in place.
                Bitmap img = Bitmap::Create(cx, cy);
                {
                    plat::draw::RasterDC idc(img);
                    idc.FillRect(Rect(0, 0, cx, cy), Brush::Solid(face));
                    l.Draw(idc, index, plat::draw::Point(0, 0), pw::ILD_NORMAL);
                }
                const COLORREF keep[] = {light, face};
                const Bitmap mask = osext::CreateMaskBitmap(img, keep, 2);
                const COLORREF oldText = dc.SetTextColor(plat::draw::RGB(0, 0, 0));
                const COLORREF oldBk = dc.SetBkColor(plat::draw::RGB(255, 255, 255));
                const Brush oldBrush = dc.SelectBrush(Brush::Solid(light));
                // This raster operation keeps the target where the mask is white and paints the
                // brush where it is black. The black text and white background colours set above
                // are needed for the mask to arrive in those two values.
                dc.DrawBitmap(at.x + 1, at.y + 1, cx, cy, mask, 0, 0, cx, cy, plat::draw::ROP_PSDPxax);
                dc.SelectBrush(Brush::Solid(dark));
                dc.DrawBitmap(at.x, at.y, cx, cy, mask, 0, 0, cx, cy, plat::draw::ROP_PSDPxax);
                dc.SelectBrush(oldBrush);
                dc.SetTextColor(oldText);
                dc.SetBkColor(oldBk);
            } else if (selected) {
                l.Draw(dc, index, at, pw::ILD_SELECTED);
            } else if (checked) {
                l.Draw(dc, index, at, pw::ILD_TRANSPARENT);
            } else {
                l.Draw(dc, index, at, pw::ILD_NORMAL);
            }
            // The list is shared by all items, so the background colour set for this drawing is
            // taken off again.
            l.SetBkColor(pw::CLR_NONE);
        } else {
            // The system's check mark, combined into the box.
            Bitmap mark = Bitmap::Create(B.Width(), B.Height());
            {
                plat::draw::RasterDC mdc(mark);
                pw::DrawFrameControl(mdc, Rect(0, 0, B.Width(), B.Height()), pw::DFC_MENU, pw::DFCS_MENUCHECK);
            }
            // Combining with AND lets the white around the mark leave the box, and its dither, as
            // they are; only the dark pixels of the mark show.
            dc.DrawBitmap(B.left + 3, B.top + 3, B.Width() - 3, B.Height() - 3, mark, 0, 0, B.Width() - 3,
                          B.Height() - 3, plat::draw::SRCAND);
        }
    }
    Rect t = R;
    t.left = (rec.topLevel && impl_->menuBar_) ? R.left + 6 : R.left + cx + 6;
    dc.SetBkMode(plat::draw::TRANSPARENT);
    if (d->itemState & (pw::ODS_GRAYED | pw::ODS_FOCUS)) {
        COLORREF chosen;
        // Unselected text is drawn twice, light and one pixel down and right first, then dark on
        // top, to match the embossed image. On a selection the single face-coloured text is
        // enough.
        if (!selected) {
            dc.SetTextColor(light);
            DrawMenuText(dc, impl_->font_, text, t.Offset(1, 1), cx);
            chosen = dark;
        } else {
            chosen = face;
        }
        dc.SetTextColor(chosen);
    } else {
        dc.SetTextColor(pw::GetSysColor(selected ? pw::COLOR_HIGHLIGHTTEXT : pw::COLOR_MENUTEXT));
    }
    DrawMenuText(dc, impl_->font_, text, t, cx);
}

// Answers a typed mnemonic from the stored texts, which the system cannot search in owner-drawn
// items. The position goes in the low word and MNC_EXECUTE in the high one: position 3 gives
// 0x20003. Zero means no match.
long CEnhancedMenu::HandleMenuChar(uint32_t character, uint32_t, HMENU menu) {
    if (!Ours(menu)) return 0;
    const int n = pw::GetMenuItemCount(menu);
    for (int pos = 0; pos < n; ++pos) {
        pw::MENUITEMINFO info;
        if (!pw::GetMenuItemInfo(menu, uint32_t(pos), true, &info)) continue;
        uint32_t key;
        if (info.hSubMenu)
            key = uint32_t(info.dwItemData);
        else if (info.wID == 0)
            continue;
        else
            key = info.wID;
        auto it = impl_->records_.find(key);
        if (it == impl_->records_.end()) continue;
        const std::string& t = it->second.text;
        // The first item with '&' before the letter wins, upper and lower case being equal.
        // Stopping one short of the end keeps t[i + 1] in range and skips texts of one character
        // or none.
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == '&' && plat::ToUpperAscii(t[i + 1]) == plat::ToUpperAscii(char(character)))
                return long(pos) | (long(pw::MNC_EXECUTE) << 16);
    }
    return 0;
}

// Shows the first submenu of the held menu, not that menu itself. Without a position it opens at
// the mouse cursor.
uint32_t CEnhancedMenu::TrackPopup(HWND owner, const plat::draw::Point* position) {
    const plat::draw::Point p = position ? *position : pw::Desktop::Default().GetCursorPos();
    return pw::TrackPopupMenu(pw::GetSubMenu(m_hMenu, 0), pw::TPM_LEFTALIGN | pw::TPM_LEFTBUTTON, p.x, p.y, owner);
}

HWND CEnhancedMenu::ToolTipWindow() const { return impl_->tip_; }
int CEnhancedMenu::ToolTipItem() const { return impl_->tipItem_; }

void CEnhancedMenu::Relay(pw::Wnd* window, uint32_t message, pw::WPARAM wp, pw::LPARAM lp) {
    if (!window) return;
    pw::Desktop& d = window->GetDesktop();
    const bool buttonDown =
        d.GetKeyState(pw::VK_LBUTTON) < 0 || d.GetKeyState(pw::VK_RBUTTON) < 0 || d.GetKeyState(pw::VK_MBUTTON) < 0;
    const bool move = message == pw::WM_MOUSEMOVE || message == pw::WM_NCMOUSEMOVE;
    const bool ncUp = message == pw::WM_NCLBUTTONUP || message == pw::WM_NCRBUTTONUP || message == pw::WM_NCMBUTTONUP;
    const bool ncDown =
        message == pw::WM_NCLBUTTONDOWN || message == pw::WM_NCRBUTTONDOWN || message == pw::WM_NCMBUTTONDOWN;
    // Only a press on the frame, or a move or frame release with no button held, matters here.
    // Other messages leave the tip as it is.
    if (!ncDown && !((move || ncUp) && !buttonDown)) return;
    CEnhancedMenuImpl& im = *impl_;
    // The tip belongs to one window at a time. When messages come from another, the old tip is
    // destroyed and the item forgotten, so that the tool is added anew.
    if (window->GetSafeHwnd() != im.tipWindow_) {
        if (im.tip_) d.DestroyWindow(im.tip_);
        im.tip_ = 0;
        im.tipItem_ = -1;
        im.tipWindow_ = window->GetSafeHwnd();
    }
    if (!im.tip_) {
        im.tip_ = d.CreateWindowEx(0, "tooltips_class32", "", pw::WS_POPUP | pw::TTS_ALWAYSTIP | pw::TTS_NOPREFIX,
                                   Rect(), window->GetSafeHwnd(), 0);
        if (!im.tip_) return;
        d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 0, 0);
    }
    const int msgId = int(message);
    if (ncDown) {
        d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 0, 0);
        return;
    }
    // For frame messages wp is the hit-test code, so anything outside the menu bar switches the
    // tip off.
    if (int(wp) != pw::HTMENU) {
        d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 0, 0);
        return;
    }
    (void)lp;
    const plat::draw::Point cursor = d.GetCursorPos();
    const plat::draw::Point corner = window->GetWindowRect().TopLeft();
    bool found = false;
    uint32_t hit = 0;
    Rect hitRect;
    const int n = pw::GetMenuItemCount(m_hMenu);
    for (int pos = 0; pos < n; ++pos) {
        const uint32_t id = pw::GetMenuItemID(m_hMenu, pos);
        pw::MENUITEMINFO info;
        pw::GetMenuItemInfo(m_hMenu, uint32_t(pos), true, &info);
        auto it = im.records_.find(info.wID ? info.wID : id);
        if (it == im.records_.end()) continue;
        // Item rectangles are relative to the window's corner and the cursor is in screen
        // coordinates, so the corner is added first. Only items already drawn have a useful
        // rectangle.
        const Rect r = it->second.rect.Offset(corner.x, corner.y);
        if (r.Contains(cursor)) {
            found = true;
            hit = info.wID ? info.wID : id;
            hitRect = r;
            break;
        }
    }
    if (!found) {
        d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 0, 0);
        d.SendMessage(im.tip_, pw::TTM_RELAYEVENT, msgId, 0);
        return;
    }
    // Still over the item whose tool is in place: it is switched on and gets the message, with
    // nothing added.
    if (im.tipItem_ != -1 && hit == uint32_t(im.tipItem_)) {
        d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 1, 0);
        d.SendMessage(im.tip_, pw::TTM_RELAYEVENT, msgId, 0);
        return;
    }
    // On a new item the tip stays off while its tool is added, so the old text does not show in
    // between.
    d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 0, 0);
    window->ScreenToClient(&hitRect);
    pw::TOOLINFO ti;
    ti.hwnd = window->GetSafeHwnd();
    ti.uId = uint64_t(hit);
    // The menu bar lies directly above the client area, so in client coordinates its tool runs
    // from minus the menu height up to 0.
    ti.rect = Rect(hitRect.left, -pw::GetSystemMetrics(pw::SM_CYMENU), hitRect.right, 0);
    // No text is stored: the tip asks the window for it when it is about to show.
    ti.lpszText = pw::LPSTR_TEXTCALLBACK;
    d.SendMessage(im.tip_, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
    d.SendMessage(im.tip_, pw::TTM_RELAYEVENT, msgId, 0);
    d.SendMessage(im.tip_, pw::TTM_ACTIVATE, 1, 0);
    if (im.tipItem_ >= 0) {
        pw::TOOLINFO old;
        old.hwnd = window->GetSafeHwnd();
        old.uId = uint64_t(im.tipItem_);
        d.SendMessage(im.tip_, pw::TTM_DELTOOL, 0, reinterpret_cast<pw::LPARAM>(&old));
    }
    im.tipItem_ = int(hit);
    d.SendMessage(im.tip_, pw::TTM_RELAYEVENT, msgId, 0);
}

// Passes the two owner-draw messages to the menu and answers 1 for handled. Without a menu they go
// to the base class like any other message.
plat::win::LRESULT CMenuOwnerWnd::WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) {
    if (menu_ && msg == plat::win::WM_MEASUREITEM) {
        menu_->MeasureItem(reinterpret_cast<plat::win::MEASUREITEMSTRUCT*>(lp));
        return 1;
    }
    if (menu_ && msg == plat::win::WM_DRAWITEM) {
        menu_->DrawItem(reinterpret_cast<plat::win::DRAWITEMSTRUCT*>(lp));
        return 1;
    }
    return Wnd::WindowProc(msg, wp, lp);
}

}  // namespace winaids
