/*
 * Drops what the library remembers between calls: resource tables, message box handler, pstrtok
 * position and error info.
 */
#include <ukit40/comlite.h>
#include <ukit40/libstate.h>
#include <ukit40/messages.h>

#include "internal.h"

namespace ukit {

void ResetLibraryState() {
    detail::ClearResourceTables();
    SetMessageBoxHandler(nullptr);
    detail::g_pstrtokSaved = nullptr;
    com::SetErrorInfo(0, nullptr);
}

}  // namespace ukit
