#include "stdinput.h"

#include <unistd.h>

#include <string>

namespace simrun {

TerminalInput::TerminalInput(std::FILE* in, std::FILE* prompt) : in_(in), prompt_(prompt) {}

builtins::files::StdInputAnswer TerminalInput::RequestLine() {
    if (prompt_ && ::isatty(::fileno(in_))) {
        std::fputs("standard_input> ", prompt_);
        std::fflush(prompt_);
    }
    std::string line;
    bool any = false;
    for (int c; (c = std::fgetc(in_)) != EOF;) {
        any = true;
        if (c == '\n') break;
        // The request takes a line as long as its limit; the rest of a longer
        // line is read and dropped.
        if (line.size() < builtins::files::kStdInputLimit) line += char(c);
    }
    if (!any) return {true, ""};  // the end of the input
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return {false, ""};
    return {true, line};
}

}  // namespace simrun
