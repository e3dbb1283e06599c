// System colours and metrics, and the system's drawing of edges, frame
// controls and window frames.  The colours are the classic scheme until
// SetSysColors changes them (then Desktop::SysColorChange tells windows).
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/types.h"

namespace plat::win {

inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_DESKTOP = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
COLORREF GetSysColor(int index);
// Changes colours (no messages; see Desktop::SysColorChange).
void SetSysColors(int count, const int* indexes, const COLORREF* colors);
void ResetSysColors();

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
// Screen sizes from the default desktop.
int GetSystemMetrics(int index);

// Dialog base units of the system font (GetDialogBaseUnits).
Size GetDialogBaseUnits();

// Edges.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x1;
inline constexpr uint32_t BF_TOP = 0x2;
inline constexpr uint32_t BF_RIGHT = 0x4;
inline constexpr uint32_t BF_BOTTOM = 0x8;
inline constexpr uint32_t BF_RECT = 0xF;
inline constexpr uint32_t BF_MIDDLE = 0x800;
inline constexpr uint32_t BF_ADJUST = 0x2000;
bool DrawEdge(draw::DC& dc, Rect* rect, uint32_t edge, uint32_t flags);

// Frame controls.
inline constexpr uint32_t DFC_MENU = 2;
inline constexpr uint32_t DFC_SCROLL = 3;
inline constexpr uint32_t DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONCHECK = 0x0;
inline constexpr uint32_t DFCS_BUTTONRADIO = 0x4;
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x10;
inline constexpr uint32_t DFCS_SCROLLUP = 0x0;
inline constexpr uint32_t DFCS_SCROLLDOWN = 0x1;
inline constexpr uint32_t DFCS_SCROLLLEFT = 0x2;
inline constexpr uint32_t DFCS_SCROLLRIGHT = 0x3;
inline constexpr uint32_t DFCS_MENUCHECK = 0x1;
inline constexpr uint32_t DFCS_INACTIVE = 0x100;
inline constexpr uint32_t DFCS_PUSHED = 0x200;
inline constexpr uint32_t DFCS_CHECKED = 0x400;
inline constexpr uint32_t DFCS_FLAT = 0x4000;
bool DrawFrameControl(draw::DC& dc, const Rect& rect, uint32_t type, uint32_t state);

// The non-client frame of a window (borders, caption) in screen coordinates.
void DrawWindowFrame(draw::DC& dc, const Rect& window, uint32_t style, uint32_t exStyle, const std::string& caption);

class Desktop;
// Registers "BUTTON", "EDIT", "STATIC", "msctls_updown32", "tooltips_class32",
// "SysTreeView32" and the dialog class "#32770".
void RegisterStandardClasses(Desktop& desktop);

}  // namespace plat::win
