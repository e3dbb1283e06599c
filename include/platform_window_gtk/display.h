// The window model on a real display through GTK 3: every visible top-level
// window of a Desktop becomes a real window showing the model's own pixels
// (its client area), and the display's mouse, keyboard, focus, resize,
// clipboard and passing time are fed back into the model.  The headless
// model stays the default; a program chooses this back end at start.
#pragma once

#include "platform_window/window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat::win::gtk {

// Opens the display; false with the reason when there is none.
bool OpenDisplay(int* argc, char*** argv, std::string* error);
// The size of the display's primary monitor (1024x768 when unknown).
Size MonitorSize();

class Display {
public:
    // Shows `desktop`'s windows; sets the desktop's clock to follow real
    // time and answers message boxes and file dialogs with real ones.
    explicit Display(Desktop& desktop);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Sees every key press first (virtual key, HOTKEYF-style modifiers:
    // 1 shift, 2 control, 4 alt); true keeps it from the model.
    void SetKeyFilter(std::function<bool(uint32_t vk, uint32_t modifiers)> filter);
    // Runs the display's event loop until Quit.
    void Run();
    void Quit();
    // Brings the real windows in line with the model now.
    void Sync();
    // Handles the display's pending events and returns: long work on the
    // display's thread calls it now and then so the windows stay alive.
    void Pump();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::win::gtk
