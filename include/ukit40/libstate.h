// The process-wide state of the library.
#pragma once

namespace ukit {

// Forgets the process-wide state the library keeps: registered string
// tables, the message-box handler, pstrtok's saved position and the calling
// thread's error object.  For tests and for a host that reloads.
void ResetLibraryState();

}  // namespace ukit
