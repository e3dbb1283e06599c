// The standard controls as models: buttons, one-line edits, static texts,
// up-down (spin) buttons, tool tips, a tree view, and dialogs built from
// templates in dialog units.  Each answers the messages and sends the
// notifications that their parents expect, and paints itself.
#pragma once

#include "platform_window/window.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat::win {

class Button : public Wnd {
public:
    bool Create(const std::string& text, uint32_t style, const Rect& rect, HWND parent, uint32_t id) {
        return Wnd::Create("BUTTON", text, style, rect, parent, id);
    }
    int GetCheck() const { return int(state_ & 3); }
    void SetCheck(int check);
    uint32_t GetState() const { return state_; }
    void SetState(bool pushed);
    // The face of an owner-drawn button whose parent does not draw it.
    virtual void DrawItem(DRAWITEMSTRUCT* dis) {}
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

protected:
    void PaintButton(draw::DC& dc);
    uint32_t state_ = 0;
    bool tracking_ = false;
};

class Edit : public Wnd {
public:
    bool Create(uint32_t style, const Rect& rect, HWND parent, uint32_t id) {
        return Wnd::Create("EDIT", "", style, rect, parent, id);
    }
    void SetSel(int start, int end);
    void GetSel(int* start, int* end) const;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;
    // The formatting rectangle (EM_GETRECT).
    Rect GetRect() const;

protected:
    void Replace(const std::string& with);
    int HitChar(int x) const;
    int CharX(int index) const;
    void UpdateCaret();
    void Changed();
    int selStart_ = 0, selEnd_ = 0, anchor_ = 0, scroll_ = 0;
    bool dragging_ = false;
};

// ---- Combo box (drop-down with an edit field) ----

inline constexpr uint32_t CBS_DROPDOWN = 0x2;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_FINDSTRING = 0x014C;
inline constexpr uint32_t CB_SELECTSTRING = 0x014D;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t CBN_EDITCHANGE = 5;
inline constexpr uint32_t CBN_DROPDOWN = 7;
inline constexpr uint32_t CBN_CLOSEUP = 8;

// Its list is kept as items and a current selection; whether it is dropped
// down is a state (the list is not drawn).  The edit field is child 1001:
// Up and Down choose the previous or next item, F4 or Alt+Down drops the
// list down or closes it, Enter and Escape close it (CBN_CLOSEUP).  Typing
// into the field leaves no item selected.  Strings go in and out through
// the methods (CB_ADDSTRING and the look-ups take a `const char*`).
class ComboBox : public Wnd {
public:
    static constexpr uint32_t kEditId = 1001;
    ComboBox();
    ~ComboBox() override;
    int AddString(const std::string& text);
    int GetCount() const { return int(items_.size()); }
    int GetCurSel() const { return sel_; }
    // -1 clears the selection; the edit shows the item's text.
    bool SetCurSel(int index);
    std::string GetLBText(int index) const;
    // The first item from `start + 1` on (wrapping) that begins with
    // `prefix` in any letter case, or CB_ERR.  SelectString also selects it.
    int FindString(int start, const std::string& prefix) const;
    int SelectString(int start, const std::string& prefix);
    void ShowDropDown(bool show);
    bool GetDroppedState() const { return dropped_; }
    HWND GetEditWindow() const;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

private:
    class Field;
    std::unique_ptr<Field> edit_;
    std::vector<std::string> items_;
    int sel_ = -1;
    bool dropped_ = false;
    bool settingText_ = false;
};

class Static : public Wnd {
public:
    bool Create(const std::string& text, uint32_t style, const Rect& rect, HWND parent, uint32_t id) {
        return Wnd::Create("STATIC", text, style, rect, parent, id);
    }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;
};

class UpDown : public Wnd {
public:
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Pos() const { return pos_; }

private:
    void Step(int delta);
    int lower_ = 100, upper_ = 0, pos_ = 0;
    int pushed_ = 0;  // 1 up, -1 down
};

// A tool tip as a model: the tools registered, whether it is active and the
// messages relayed to it (nothing pops up).
struct TOOLINFO {
    uint32_t uFlags = 0;
    HWND hwnd = 0;
    uint64_t uId = 0;
    Rect rect;
    const char* lpszText = nullptr;  // or LPSTR_TEXTCALLBACK
};
class ToolTip : public Wnd {
public:
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;
    bool Active() const { return active_; }
    struct Tool {
        HWND hwnd;
        uint64_t id;
        Rect rect;
        std::string text;
        bool callback;
    };
    const std::vector<Tool>& Tools() const { return tools_; }
    int Relayed() const { return relayed_; }
    uint32_t LastRelayed() const { return lastRelayed_; }

private:
    bool active_ = true;
    std::vector<Tool> tools_;
    int relayed_ = 0;
    uint32_t lastRelayed_ = 0;
};

// ---- Tree view ----

inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
inline constexpr uint32_t TVGN_ROOT = 0x0;
inline constexpr uint32_t TVGN_NEXT = 0x1;
inline constexpr uint32_t TVGN_PREVIOUS = 0x2;
inline constexpr uint32_t TVGN_PARENT = 0x3;
inline constexpr uint32_t TVGN_CHILD = 0x4;
inline constexpr uint32_t TVGN_FIRSTVISIBLE = 0x5;
inline constexpr uint32_t TVGN_NEXTVISIBLE = 0x6;
inline constexpr uint32_t TVGN_PREVIOUSVISIBLE = 0x7;
inline constexpr uint32_t TVGN_CARET = 0x9;
inline constexpr uint32_t TVE_COLLAPSE = 0x1;
inline constexpr uint32_t TVE_EXPAND = 0x2;
inline constexpr uint32_t TVE_TOGGLE = 0x3;
inline constexpr uint32_t TVC_UNKNOWN = 0x0;
inline constexpr uint32_t TVC_BYMOUSE = 0x1;
inline constexpr uint32_t TVC_BYKEYBOARD = 0x2;
inline constexpr uint32_t TVHT_NOWHERE = 0x1;
inline constexpr uint32_t TVHT_ONITEMICON = 0x2;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x4;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x8;
inline constexpr uint32_t TVHT_ONITEMBUTTON = 0x10;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x20;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x40;
inline constexpr uint32_t TVHT_ONITEM = 0x46;
inline constexpr int32_t TVN_SELCHANGING = -401;
inline constexpr int32_t TVN_SELCHANGED = -402;
inline constexpr int32_t TVN_ITEMEXPANDED = -406;
inline constexpr HTREEITEM TVI_ROOT = 0xFFFF0000u;
inline constexpr HTREEITEM TVI_FIRST = 0xFFFF0001u;
inline constexpr HTREEITEM TVI_LAST = 0xFFFF0002u;

struct TVITEM {
    HTREEITEM hItem = 0;
    uint32_t state = 0;
    uint64_t lParam = 0;
};
struct NMTREEVIEW {
    NMHDR hdr;
    uint32_t action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
};

class TreeView : public Wnd {
public:
    bool Create(uint32_t style, const Rect& rect, HWND parent, uint32_t id) {
        return Wnd::Create("SysTreeView32", "", style, rect, parent, id);
    }
    HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();
    HTREEITEM GetNextItem(HTREEITEM item, uint32_t code) const;
    HTREEITEM GetRootItem() const { return GetNextItem(0, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return caret_; }
    bool ItemHasChildren(HTREEITEM item) const;
    uint32_t GetItemState(HTREEITEM item, uint32_t mask) const;
    bool SetItemState(HTREEITEM item, uint32_t state, uint32_t mask);
    std::string GetItemText(HTREEITEM item) const;
    bool Expand(HTREEITEM item, uint32_t code);
    // Makes the item the caret item, as the control does (the old caret
    // item loses its selected state, the new one gains it).
    bool SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    bool Select(HTREEITEM item, uint32_t code, uint32_t action = TVC_UNKNOWN);
    HTREEITEM HitTest(Point client, uint32_t* flags = nullptr) const;
    bool GetItemRect(HTREEITEM item, Rect* rect, bool textOnly) const;
    int RowHeight() const;
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

private:
    struct Item {
        HTREEITEM parent = 0;
        std::vector<HTREEITEM> children;
        std::string text;
        uint32_t state = 0;
    };
    std::vector<HTREEITEM> Visible() const;
    int Level(HTREEITEM item) const;
    const std::vector<HTREEITEM>& Siblings(HTREEITEM item) const;
    void Paint(draw::DC& dc);

    std::map<HTREEITEM, Item> items_;
    std::vector<HTREEITEM> roots_;
    HTREEITEM caret_ = 0;
    HTREEITEM next_ = 1;
    int top_ = 0;
};

// ---- Dialogs ----

struct DialogItem {
    std::string className;
    std::string text;
    uint32_t id = 0;
    Rect dlu;  // left, top, right, bottom in dialog units
    uint32_t style = WS_CHILD | WS_VISIBLE;
    uint32_t exStyle = 0;
};

struct DialogTemplate {
    uint32_t style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    uint32_t exStyle = 0;
    Rect dlu;  // position and size in dialog units
    std::string caption;
    std::string faceName = "MS Sans Serif";
    int pointSize = 8;
    std::vector<DialogItem> items;
};

class Dialog : public Wnd {
public:
    // A modeless dialog (or a control's child dialog, with WS_CHILD).
    bool CreateIndirect(const DialogTemplate& tmpl, HWND parent);
    // Shows the dialog, lets `user` act on it (type, click, press keys), and
    // returns what EndDialog was given (IDCANCEL when the user left it open).
    int DoModal(const DialogTemplate& tmpl, HWND parent, const std::function<void(Dialog&)>& user);
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    Rect MapDialogRect(const Rect& dlu) const;
    // Dialog base units of the dialog's font.
    Size BaseUnits() const { return base_; }
    std::string GetDlgItemText(uint32_t id) const;
    void SetDlgItemText(uint32_t id, const std::string& text);

    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    LRESULT WindowProc(uint32_t msg, WPARAM wp, LPARAM lp) override;

protected:
    Size base_{6, 13};
    draw::Font font_;
    int result_ = IDCANCEL;
    bool ended_ = false;
};

// Base units (average letter width, cell height) of a font on the screen.
Size DialogBaseUnitsOf(const draw::Font& font);

}  // namespace plat::win
