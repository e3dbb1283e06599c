// Small window helpers of panelkit: fly-by tracking (a registered window is
// told once, by WM_CANCELMODE, that the pointer has left it), a message box
// shown when it goes out of scope, plain window classes and keeping a
// rectangle on the screen.
#pragma once

#include "platform_draw/bitmap.h"
#include "platform_window/resources.h"
#include "platform_window/types.h"

#include <optional>
#include <string>

bool RegisterFlyBy(plat::win::HWND window);
bool UnregisterFlyBy(plat::win::HWND window);
// Windows registered now (the timer runs exactly while there are some).
int FlyByCount();

class CDelayedMessageBox {
public:
    explicit CDelayedMessageBox(const std::string& text) : message_(text) {}
    // The string resource found through the resource chain (empty if none).
    explicit CDelayedMessageBox(uint32_t stringId);
    CDelayedMessageBox(const CDelayedMessageBox&) = default;
    CDelayedMessageBox& operator=(const CDelayedMessageBox&) = default;
    ~CDelayedMessageBox();
    void SetMessage(const std::string& text) { message_ = text; }
    void SetMessage(uint32_t stringId);
    void Cancel() { show_ = false; }

private:
    std::string message_;
    bool show_ = true;
};

// A class answered by the default window procedure; an existing class of
// the name is replaced.  Returns the atom, or 0.
uint16_t RegisterWindowClass(plat::win::HINSTANCE instance, const std::string& name, uint32_t style,
                             const plat::draw::Bitmap& icon, uint32_t cursor,
                             std::optional<plat::draw::Brush> background);
// Does nothing; kept for callers.
int AddIconWindowClass(plat::win::HINSTANCE instance, const std::string& name, const plat::draw::Bitmap& icon);
// Moves a rectangle that starts beyond the right or bottom edge back to 20
// pixels from it, and trims one larger than the screen.
void EnsureRectOnScreen(plat::draw::Rect* rect);
