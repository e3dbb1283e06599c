// Handles, messages, styles and the records that windows send each other.
// Numbers keep their customary values: controls and their parents compare
// them, and some are stored (window styles in templates, colour indexes).
#pragma once

#include "platform_draw/types.h"

#include <cstdint>

namespace plat::draw {
// A forward declaration is enough because DRAWITEMSTRUCT holds a pointer to the context; code that
// draws through that pointer must include platform_draw/dc.h itself.
class DC;
}

namespace plat::win {

using draw::COLORREF;
using draw::Point;
using draw::Rect;
using draw::RGB;
using draw::Size;

// Window, menu and tree-item handles: small numbers, 0 for none.  A handle
// is never reused while the desktop lives, so a stale one names nothing.
using HWND = uint32_t;
using HMENU = uint32_t;
using HTREEITEM = uint32_t;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

// Gives an unsigned half: 0x00010064 yields 100. A negative LPARAM converts modulo 2^64, which
// leaves its low bits as they were.
constexpr uint16_t LOWORD(uint64_t v) { return uint16_t(v & 0xFFFF); }
// Takes bits 16 to 31 and drops bits 32 to 63, so a value wider than 32 bits loses its upper half
// here.
constexpr uint16_t HIWORD(uint64_t v) { return uint16_t((v >> 16) & 0xFFFF); }
// The cast to int16_t restores the sign, as points left of the origin are negative: 0xFFF6 gives
// -10, where LOWORD would give 65526.
constexpr int16_t GET_X_LPARAM(LPARAM v) { return int16_t(v & 0xFFFF); }
constexpr int16_t GET_Y_LPARAM(LPARAM v) { return int16_t((v >> 16) & 0xFFFF); }
// Each half is cut to 16 bits first, so a negative `lo` cannot spill into `hi`: (-1, 2) packs to
// 0x0002FFFF. The shift is done unsigned, and widening from uint32_t keeps the result
// non-negative: (-1, -1) gives 4294967295, not -1.
constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return WPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }
// Undoes LParamFromPoint for coordinates from -32768 to 32767.
inline Point PointFromLParam(LPARAM lp) { return {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }
// Coordinates beyond 16 bits wrap without notice: x = 40000 comes back from PointFromLParam as
// -25536.
inline LPARAM LParamFromPoint(Point p) { return MAKELPARAM(p.x, p.y); }

// Messages.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETREDRAW = 0x000B;
// Desktop::SetTextRaw stores text without messages, so the default handling of this message can
// use it without sending the message again.
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
// SetSysColors sends nothing by itself; windows hear of new colours when Desktop::SysColorChange
// is called afterwards.
inline constexpr uint32_t WM_SYSCOLORCHANGE = 0x0015;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_CANCELMODE = 0x001F;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_HELP = 0x0053;
// By the Win32 convention this precedes WM_CREATE, and WM_NCDESTROY follows WM_DESTROY; the
// numbers say nothing about the order of arrival.
inline constexpr uint32_t WM_NCCREATE = 0x0081;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
// The non-client mouse messages lie 0x160 below their client counterparts: WM_NCLBUTTONDOWN 0x00A1
// + 0x160 is WM_LBUTTONDOWN 0x0201. Renumbering one of them would break that pairing.
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
inline constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_MENUCHAR = 0x0120;
inline constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
inline constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
inline constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
// Numbers from here up belong to the window class, so they mean something only together with the
// receiver's class. The up-down and tool-tip messages below are offsets from it, such as
// TTM_ADDTOOL = 0x0404.
inline constexpr uint32_t WM_USER = 0x0400;

// Mouse key flags.
inline constexpr uint32_t MK_LBUTTON = 0x1;
inline constexpr uint32_t MK_RBUTTON = 0x2;
inline constexpr uint32_t MK_SHIFT = 0x4;
inline constexpr uint32_t MK_CONTROL = 0x8;
// These are bits to combine, not virtual keys: 0x10 is also VK_SHIFT, and MK_SHIFT 0x4 is also
// VK_MBUTTON, so mixing the two sets compiles but names another key.
inline constexpr uint32_t MK_MBUTTON = 0x10;

// Virtual keys.
inline constexpr uint32_t VK_LBUTTON = 0x01;
// Desktop's synthetic mouse calls take the button as one of these VK_ numbers, not as an MK_ flag.
inline constexpr uint32_t VK_RBUTTON = 0x02;
inline constexpr uint32_t VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
// The Alt key; it has nothing to do with HMENU.
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
// Virtual keys and WM_CHAR characters are different number spaces: 0x2E is also the character '.',
// and VK_F1 0x70 is 'p'. Compare these with key messages, not with typed characters.
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_F1 = 0x70;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// The generic styles start at bit 16. The BS_, ES_, SS_, UDS_, DS_, TVS_ and TTS_ values below
// stay under 0x10000, so one style word can hold both kinds.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
// Equals WS_BORDER | WS_DLGFRAME, so test it with (style & WS_CAPTION) == WS_CAPTION; a merely
// bordered window already gives a nonzero result.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
// The top bit of the word: held in a signed 32-bit integer it would turn the style negative, so
// styles stay uint32_t.
inline constexpr uint32_t WS_POPUP = 0x80000000;
// Extended styles live in a word of their own and reuse the same bits: WS_EX_CONTROLPARENT equals
// WS_TABSTOP. Both words are uint32_t, so the compiler does not notice swapped arguments to
// CreateEx.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;

// Class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
inline constexpr uint32_t CS_SAVEBITS = 0x0800;
inline constexpr uint32_t CS_GLOBALCLASS = 0x4000;

// Control styles.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
// The button kinds are numbers, not flags: BS_AUTOCHECKBOX 0x3 contains the bits of BS_CHECKBOX
// 0x2. Mask first, then compare: 0x50014009 & 0xF is 0x9, BS_AUTORADIOBUTTON.
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t BS_NOTIFY = 0x4000;
inline constexpr uint32_t ES_LEFT = 0x0;
// Left alignment is 0, so it cannot be tested as a bit; it is the absence of ES_CENTER and
// ES_RIGHT.
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
// A kind number, not a flag: 0xD also has the bit of SS_CENTER set, so compare the whole low field
// before looking at the alignment.
inline constexpr uint32_t SS_OWNERDRAW = 0xD;
inline constexpr uint32_t SS_NOTIFY = 0x100;
// Each control class gives the low bits its own meaning: 0x1 is also TVS_HASBUTTONS and
// TTS_ALWAYSTIP. Know the class before reading them.
inline constexpr uint32_t UDS_WRAP = 0x1;
inline constexpr uint32_t UDS_ARROWKEYS = 0x20;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_3DLOOK = 0x4;
inline constexpr uint32_t DS_CONTROL = 0x400;
inline constexpr uint32_t TVS_HASBUTTONS = 0x1;
inline constexpr uint32_t TVS_HASLINES = 0x2;
inline constexpr uint32_t TVS_LINESATROOT = 0x4;
inline constexpr uint32_t TTS_ALWAYSTIP = 0x1;
inline constexpr uint32_t TTS_NOPREFIX = 0x2;

// Button messages, notifications and states.
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_CLICK = 0x00F5;
// The code travels in the high word of WM_COMMAND's wParam, so a click from control 100 arrives as
// plain 100, while BN_SETFOCUS arrives as 6 * 65536 + 100 = 393316.
inline constexpr uint32_t BN_CLICKED = 0;
inline constexpr uint32_t BN_SETFOCUS = 6;
inline constexpr uint32_t BN_KILLFOCUS = 7;
inline constexpr uint32_t BST_UNCHECKED = 0x0;
inline constexpr uint32_t BST_CHECKED = 0x1;
// State bits that combine: a checked button with the focus reads 0x1 | 0x8 = 0x9, so mask before
// comparing with BST_CHECKED.
inline constexpr uint32_t BST_PUSHED = 0x4;
inline constexpr uint32_t BST_FOCUS = 0x8;

// Edit messages and notifications.
inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_GETRECT = 0x00B2;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
// Must fit in 16 bits to survive HIWORD. Button and edit codes are separate sets, told apart by
// the control that sent them.
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr uint32_t EN_CHANGE = 0x0300;
inline constexpr uint32_t EN_UPDATE = 0x0400;

// Dialog codes.
inline constexpr uint32_t DLGC_WANTARROWS = 0x0001;
// The codes are bits of one answer to WM_GETDLGCODE, so a control may return several joined with
// |.
inline constexpr uint32_t DLGC_WANTTAB = 0x0002;
inline constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr uint32_t DLGC_HASSETSEL = 0x0008;
inline constexpr uint32_t DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr uint32_t DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr uint32_t DLGC_WANTCHARS = 0x0080;
inline constexpr uint32_t DLGC_STATIC = 0x0100;
inline constexpr uint32_t DLGC_BUTTON = 0x2000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Hit-test codes and activation states.
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTBORDER = 18;
inline constexpr int HTMENU = 5;
// Negative, so keep hit-test results signed; LOWORD would turn it into 65535.
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int WA_INACTIVE = 0;
inline constexpr int WA_ACTIVE = 1;
// Both activating values are nonzero, so a test for gaining activation should compare with
// WA_INACTIVE rather than with WA_ACTIVE.
inline constexpr int WA_CLICKACTIVE = 2;

// SetWindowPos.
inline constexpr HWND HWND_TOP = 0;
// A marker in the handle type. It cannot be mistaken for a window because Desktop's handle counter
// starts at 0x100.
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
// Needed whenever the order should stay as it is: passing 0 as `after` means HWND_TOP, not "leave
// alone". A pure move is SWP_NOSIZE | SWP_NOZORDER = 0x5.
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int GW_HWNDFIRST = 0;
inline constexpr int GW_HWNDLAST = 1;
// Next means lower in the Z order, matching Desktop::Children, which lists the topmost window
// first.
inline constexpr int GW_HWNDNEXT = 2;
inline constexpr int GW_HWNDPREV = 3;
inline constexpr int GW_OWNER = 4;
inline constexpr int GW_CHILD = 5;

// Scroll bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
// From here the values are scroll requests, not bar selectors, though the numbers overlap:
// SB_LINEUP and SB_HORZ are both 0. Horizontal bars use the same requests, with up standing for
// left.
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr uint32_t SIF_RANGE = 0x1;
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_TRACKPOS = 0x10;
// The four flags above together: 0x1 + 0x2 + 0x4 + 0x10. Bit 0x8 is not among them.
inline constexpr uint32_t SIF_ALL = 0x17;
// `fMask` names the fields that count. It defaults to all of them, so a caller who wants to set
// just the position must put SIF_POS there, or the default range 0 to 0 goes along with it.
struct SCROLLINFO {
    uint32_t fMask = SIF_ALL;
    int32_t nMin = 0;
    int32_t nMax = 0;
    // The range is inclusive, so by convention the last reachable position is nMax - nPage + 1: 0
    // to 99 with a page of 10 ends at 90. The field is unsigned; with nMax 5 and nPage 10 that sum
    // wraps to 4294967292 unless cast to int first.
    uint32_t nPage = 0;
    int32_t nPos = 0;
    int32_t nTrackPos = 0;
};

// Cursors (the standard resource numbers).
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_NO = 32648;

// Owner drawing.
inline constexpr uint32_t ODT_MENU = 1;
inline constexpr uint32_t ODT_LISTBOX = 2;
inline constexpr uint32_t ODT_COMBOBOX = 3;
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_STATIC = 5;
inline constexpr uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr uint32_t ODA_SELECT = 0x2;
inline constexpr uint32_t ODA_FOCUS = 0x4;
// States describe how the item looks now, while ODA_ values say why drawing was asked for. The
// bits overlap: 0x2 is ODA_SELECT in `itemAction` but ODS_GRAYED in `itemState`.
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_GRAYED = 0x0002;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_CHECKED = 0x0008;
inline constexpr uint32_t ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
    uint32_t CtlType = 0;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    HWND hwndItem = 0;  // for menus: the menu handle
    // A borrowed context, null until the sender sets it; the record neither creates nor frees it.
    draw::DC* hDC = nullptr;
    Rect rcItem;
    uint64_t itemData = 0;
};

struct MEASUREITEMSTRUCT {
    uint32_t CtlType = 0;
    uint32_t CtlID = 0;
    uint32_t itemID = 0;
    // Width and height are the answer, filled in by the receiver of WM_MEASUREITEM; left untouched
    // they stay 0.
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uint64_t itemData = 0;
};

// Notifications: every record begins with the header.
struct NMHDR {
    HWND hwndFrom = 0;
    uint64_t idFrom = 0;
    // Signed, because codes such as UDN_DELTAPOS and TTN_NEEDTEXTA are negative.
    int32_t code = 0;
};
struct NMUPDOWN {
    // Must stay the first member: receivers get an NMHDR pointer, look at `code`, and then cast it
    // to the full record.
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};
inline constexpr int32_t UDN_DELTAPOS = -722;
inline constexpr uint32_t UDM_SETRANGE = WM_USER + 101;
inline constexpr uint32_t UDM_GETRANGE = WM_USER + 102;
inline constexpr uint32_t UDM_SETPOS = WM_USER + 103;
inline constexpr uint32_t UDM_GETPOS = WM_USER + 104;

// Tool tips.
inline constexpr uint32_t TTM_ACTIVATE = WM_USER + 1;
inline constexpr uint32_t TTM_ADDTOOL = WM_USER + 4;
inline constexpr uint32_t TTM_DELTOOL = WM_USER + 5;
inline constexpr uint32_t TTM_RELAYEVENT = WM_USER + 7;
inline constexpr uint32_t TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr int32_t TTN_NEEDTEXTA = -520;
inline constexpr int32_t TTN_NEEDTEXTW = -530;
// A marker, not text: the address has all bits set. Compare the pointer with it before reading,
// since treating it as a string would touch invalid memory. It is const rather than constexpr
// because reinterpret_cast is not allowed in a constant expression.
inline const char* const LPSTR_TEXTCALLBACK = reinterpret_cast<const char*>(intptr_t(-1));

// Help.
struct HELPINFO {
    uint32_t cbSize = sizeof(HELPINFO);
    int iContextType = 1;
    int iCtrlId = 0;
    HWND hItemHandle = 0;
    uint64_t dwContextId = 0;
    Point MousePos;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HMENU hMenu = 0;
    HWND hwndParent = 0;
    // Height comes before width and y before x, so positional initialisation is easy to get
    // backwards: the values 10, 20 here mean 10 high and 20 wide.
    int cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    // Plain pointers the record does not own; a receiver that needs the text after the message
    // should copy it.
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    uint32_t dwExStyle = 0;
};

}  // namespace plat::win
