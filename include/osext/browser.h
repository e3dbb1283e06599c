// The browser control, window class "Veltrix_BrowserControl": three push
// buttons across or down; the end buttons step backwards and forwards, the
// middle one drops down a palette of the control's entries (an identifier,
// an image and a text each).  The control reports to its parent by
// WM_NOTIFY and to any number of sinks; the window keeps its control object
// in its extra window word 0.
#pragma once

#include "osext/strings.h"
#include "platform_window/imagelist.h"
#include "platform_window/window.h"

#include <vector>

namespace osext {

inline constexpr uint32_t BCS_VERTICAL = 0x0001;
inline constexpr uint32_t BCS_HORIZONTAL = 0x0002;
inline constexpr uint32_t BCS_NONOTIFY = 0x0004;

struct NMBROWSERCONTROL {
    plat::win::NMHDR hdr;
    int32_t id = -1;
    uint8_t allow = 0;
};

class IBrowserControlSink {
public:
    virtual ~IBrowserControlSink() = default;
    virtual bool OnBrowse(int32_t id) = 0;
    virtual void OnPrevious(int32_t id) = 0;
    virtual void OnNext(int32_t id) = 0;
};

class IBrowserControl {
public:
    virtual ~IBrowserControl() = default;
    virtual const plat::win::ImageList* SetImageList(const plat::win::ImageList* images) = 0;
    virtual void SetCurrent(int32_t id) = 0;
    virtual void AddEntry(int32_t id, int32_t image, const char* text) = 0;
    virtual void GetIdealSize(plat::draw::Size* size) const = 0;
    virtual void AddSink(IBrowserControlSink* sink) = 0;
    virtual void RemoveSink(IBrowserControlSink* sink) = 0;
    virtual plat::win::HWND GetWindow() const = 0;
    virtual const plat::win::ImageList* GetImageList() const = 0;
    virtual int32_t GetCurrent() const = 0;

    // State for tests and hosts.
    virtual int32_t Browsed() const = 0;
    virtual int ButtonImage(int button) const = 0;
    virtual bool Pressed(int button) const = 0;
    virtual int HitTest(plat::win::Point client) const = 0;
    virtual plat::win::HWND Palette() const = 0;
};

void RegisterBrowserControlClass();
IBrowserControl* BrowserControlOf(plat::win::HWND window);

// The open entry palette's layout and hot entry (for tests).
struct PaletteState {
    int columns = 0, rows = 0, hot = -1;
    plat::draw::Size client;
};
PaletteState PaletteStateOf(plat::win::HWND palette);

}  // namespace osext
