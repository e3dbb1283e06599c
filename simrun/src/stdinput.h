// Standard input of the simulated design (TEXTIO's standard_input): each
// line a process reads is a line of simrun's own standard input, typed or
// piped.
#pragma once

#include <cstdio>

#include "kernel/builtins/vhdlfiles.h"

namespace simrun {

// An empty line is answered as the request's cancel (READLINE makes it an
// empty line), the end of the input as an empty confirmed text (READLINE
// reports the end of the file).  On a terminal a prompt goes to standard
// error first.
class TerminalInput : public builtins::files::StdInputProvider {
public:
    explicit TerminalInput(std::FILE* in = stdin, std::FILE* prompt = stderr);
    builtins::files::StdInputAnswer RequestLine() override;

private:
    std::FILE* in_;
    std::FILE* prompt_;
};

// Installs a provider for its lifetime, the previous one again afterwards.
class ScopedStdInput {
public:
    explicit ScopedStdInput(builtins::files::StdInputProvider* p) : old_(builtins::files::SetStdInputProvider(p)) {}
    ~ScopedStdInput() { builtins::files::SetStdInputProvider(old_); }
    ScopedStdInput(const ScopedStdInput&) = delete;
    ScopedStdInput& operator=(const ScopedStdInput&) = delete;

private:
    builtins::files::StdInputProvider* old_;
};

}  // namespace simrun
