// Starting programs from a command line.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ukit {

// Starts a program without a shell.  The command line is split into
// arguments as the original platform did (blanks separate, double quotes
// group, backslashes before quotes escape).  Without `application` the
// first argument names the program (looked up on PATH when it has no
// folder part).  `environment` is a block "A=1\0B=2\0\0" or null (inherit);
// `currentDirectory` may be null.  `showWindow` is accepted and ignored.
// Stores the process id in `process` (the caller waits for it); `thread`
// receives 0.  1 when the program was started.
[[nodiscard]] int UkitCreateProcess(const char* application, const char* commandLine, const char* environment,
                                    const char* currentDirectory, int showWindow, pid_t* process, pid_t* thread);
// The argument split used above.
std::vector<std::string> SplitCommandLine(const char* commandLine);

}  // namespace ukit
