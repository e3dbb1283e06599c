// scripthost: runs Perl scripts inside the host process.
//
// The interpreter is the system's Perl 5 (libperl), loaded by name at run
// time, so a host that never runs a script never loads it.  Each Run makes
// a fresh interpreter, connects the script's STDIN, STDOUT and STDERR to the
// host's callbacks or to files named on the command line (through a PerlIO
// layer of ours), runs the script and throws the interpreter away.  The
// process environment and the signal dispositions are put back as they were
// after every run, so a script's %ENV and %SIG never reach the host.
//
// Order of calls: Initialize once; then per instance Create, any of the
// setters, any number of Run calls, Delete.  Runs never overlap in time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scripthost {

// Returns a block of input and stores its length; a length of 0 is the end
// of input.  The block stays the callback's.
using StdInCallback = const char* (*)(int* length, void* data);
// Takes text; returns the number of bytes taken (0 or less: a failed write).
using StdOutCallback = int (*)(const char* text, int length, void* data);
// Asked every `period` polls while the script runs; true interrupts it.
using IdleCallback = bool (*)(void* data);

struct KPerlCallbacks {
    StdInCallback stdIn = nullptr;
    StdOutCallback stdOut = nullptr;
    StdOutCallback stdErr = nullptr;
    IdleCallback idle = nullptr;
    void* stdInData = nullptr;
    void* stdOutData = nullptr;
    void* stdErrData = nullptr;
    void* idleData = nullptr;
    int32_t idlePeriod = 0;
};

// libraryFolder: where the Perl library is (empty or null: the folder the
// build found it in).  scriptFolder: where a bare script name is looked for
// (null: unchanged).  perl5lib: the value PERL5LIB gets in the process
// environment.  preload: load the library now and keep it for the life of
// the process; false is then returned when it cannot be loaded.
bool Initialize(const char* libraryFolder, const char* scriptFolder, const char* perl5lib, bool preload);
// Why the last load of the Perl library (or of our module beside it)
// failed, naming the file; empty after a load that succeeded.
const char* LoadError();

class KPerl {
public:
    // A new instance, or null when the Perl library cannot be loaded.
    static KPerl* Create();
    void Delete();

    void StdIn(StdInCallback callback, void* data);
    void StdOut(StdOutCallback callback, void* data);
    void StdErr(StdOutCallback callback, void* data);
    void Idle(IdleCallback callback, void* data, int period);

    // Runs a script.  The command line is the script and its arguments,
    // split at blanks; a word in single or double quotes is one argument;
    // "<file", ">file" and "2>file" redirect the standard streams.  Returns
    // the script's exit status (a `die` gives Perl's failure status), -1 when
    // the command line cannot be split, 1 when no interpreter could be made.
    int Run(const char* programName, const char* commandLine);

private:
    KPerl();
    ~KPerl();
    KPerl(const KPerl&) = delete;
    KPerl& operator=(const KPerl&) = delete;
    KPerlCallbacks* callbacks_;
};

// The command line of a run, split.
struct KCommandLine {
    std::string stdInFile, stdOutFile, stdErrFile;
    std::vector<std::string> args;  // program name first
};

// Splits a command line into words as Run does (redirection prefixes kept
// on their words); nothing for an unbalanced quote or a redirection without
// a name.
std::optional<std::vector<std::string>> SplitWords(const char* text);
// The words classified into redirections and arguments, after the program
// name; nothing when the text cannot be split.
std::optional<KCommandLine> ParseCommandLine(const char* programName, const char* text);

}  // namespace scripthost
