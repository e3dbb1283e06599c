// Between scripthost and its Perl module (libscripthost_perl.so).  The
// module holds all code that uses Perl's interface; it is loaded after
// libperl (which makes Perl's symbols global), so scripthost itself never
// needs libperl to load.
#pragma once

namespace scripthost::detail {

// What an interpreter asks of the run it belongs to.
class RunServices {
public:
    // Streams: 0 input, 1 output, 2 error.  Routed: the stream goes through
    // these services (a callback or a redirection file), not the process's.
    virtual bool Routed(int stream) const = 0;
    // Up to `size` bytes of input; 0 at the end, -1 on failure.
    virtual int ReadInput(char* buffer, int size) = 0;
    // Bytes taken, 0 or less on failure.
    virtual int WriteOutput(int stream, const char* text, int length) = 0;
    // The idle poll: true when the script is to be interrupted now.
    virtual bool Poll() = 0;
    // Win32::MsgBox: the answer of a message box.
    virtual int MessageBox(const char* text, const char* title, unsigned type) = 0;

protected:
    ~RunServices() = default;
};

// The module's one export, "scripthost_interpreter".
struct InterpreterApi {
    // Allocates and constructs an interpreter; null when that fails.
    void* (*create)(RunServices* services);
    // Perl's parse and run statuses.
    int (*parse)(void* instance, int argc, char** argv);
    int (*run)(void* instance);
    // Destructs and frees.
    void (*destroy)(void* instance);
};

}  // namespace scripthost::detail
