// Temporary files that belong to wiretools and are removed when the library
// is unloaded.  Only files handed over explicitly are listed: a file that a
// formula merely names (such as the event stream of a "/custom" stimulator)
// is the user's and is never removed.
#pragma once

namespace wtools {

// Lists a temporary file (a copy made for wiretools) for removal at unload.
void AddTemporaryFile(const char* path);
// Removes every listed file now, in list order, ignoring failures (also done
// at unload).
void RemoveTemporaryFiles();

}  // namespace wtools
