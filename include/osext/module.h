// osext's own module: its bitmaps (101: the browser control's buttons side by
// side, 102: stacked) and strings (1: "Cancel").  Loading the module
// registers its window classes.
#pragma once

#include "platform_window/resources.h"

namespace osext {

plat::win::HINSTANCE ModuleHandle();
// Registers "Veltrix_BrowserControl" and "Veltrix_NewStyleList" on the
// default desktop (existing classes of those names are kept).
void RegisterClasses();

}  // namespace osext
