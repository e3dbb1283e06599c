// The new-style list: a column of large items (an icon with a caption under
// it) with small scroll buttons at the right edge, in click mode (the
// clicked item stays pushed) or hover mode (the item under the mouse is
// raised).  Window class "Veltrix_NewStyleList"; the window keeps its list
// object in its extra window word 0.
#pragma once

#include "platform_window/imagelist.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"

#include <string>
#include <vector>

namespace osext {

using plat::win::HWND;
using plat::win::Point;

inline constexpr uint32_t NSLS_HOVER = 0x0001;
inline constexpr uint32_t NSLS_FIXEDHEIGHT = 0x0002;
inline constexpr uint32_t kScrollUpTimer = 1001;
inline constexpr uint32_t kScrollDownTimer = 1002;

class INewStyleListSink {
public:
    virtual ~INewStyleListSink() = default;
    virtual void OnSelect(int index) = 0;
    virtual void OnHotItem(int index) = 0;
};

class INewStyleList {
public:
    virtual ~INewStyleList() = default;
    virtual bool Attach(HWND window) = 0;
    virtual bool AddSink(INewStyleListSink* sink) = 0;
    virtual bool RemoveSink(INewStyleListSink* sink) = 0;
    virtual void Enable(bool enable) = 0;
    virtual int InsertItem(int index, const char* text, uint32_t value, int image) = 0;
    virtual int AddItem(const char* text, uint32_t value, int image) = 0;
    virtual uint32_t GetItemData(int index) const = 0;
    virtual int FindItem(int start, const char* text) const = 0;
    virtual bool DeleteItem(int index) = 0;
    virtual bool DeleteAllItems() = 0;
    virtual int HitTest(Point client) const = 0;
    virtual void ScrollUp() = 0;
    virtual void ScrollDown() = 0;
    virtual bool SetSelection(int index) = 0;
    virtual int GetSelection() const = 0;
    virtual void EnsureVisible(int index) = 0;
    virtual bool SetFont(const plat::draw::Font& font) = 0;
    virtual plat::draw::Font GetFont() const = 0;
    virtual bool SetBkBrush(const plat::draw::Brush& brush) = 0;
    virtual plat::draw::Brush GetBkBrush() const = 0;
    virtual bool SetImageList(const plat::win::ImageList* images) = 0;
    virtual const plat::win::ImageList& GetImageList() const = 0;

    // Layout figures, for tests and hosts.
    virtual int RowHeight() const = 0;
    virtual int VisibleRows() const = 0;
    virtual int TopItem() const = 0;
    virtual bool UpButtonVisible() const = 0;
    virtual bool DownButtonVisible() const = 0;
    virtual plat::draw::Rect UpButtonRect() const = 0;
    virtual plat::draw::Rect DownButtonRect() const = 0;
};

// Registers the window class on the default desktop (an existing class of
// that name is kept).
void RegisterNewStyleListClass();
// A child window of the class; null when it could not be created.
INewStyleList* CreateNewStyleList(HWND parent, plat::win::HINSTANCE instance, int x, int y, int width, int height,
                                  uint32_t style, uint32_t exStyle);
// The list object of a window of the class.
INewStyleList* NewStyleListOf(HWND window);

}  // namespace osext
