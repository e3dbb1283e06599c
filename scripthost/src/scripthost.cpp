// The interpreter host: loading Perl, splitting command lines, connecting a
// run's standard streams and keeping the host's environment and signal
// dispositions as they were.
#include "scripthost/scripthost.h"

#include "interpreter.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform_window/uiscript.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

// Runs Perl scripts inside the host process and puts the process back as it was afterwards.
// Initialize or KPerl::Create loads Perl and the module that drives it; Run then splits the
// command line, creates an interpreter through the module's function table and gives it a
// KPerlHost, through which routed streams, idle polls and message boxes pass. The library, the
// script folder and the current run are shared by the whole process, so runs must not overlap. The
// order of the clean-up at the end of Run matters.
extern char** environ;

namespace scripthost {
namespace {

namespace fs = std::filesystem;
using detail::InterpreterApi;
using detail::RunServices;

// ---- The Perl library ------------------------------------------------------

// The library and the module that drives it.  Both are opened with
// RTLD_NODELETE: a "free" drops our handle and the factory (so a later Run
// finds none, as the host expects) but never unmaps Perl, whose extension
// modules stay loaded for the life of the process.
struct KPerlLibrary {
    void* perl = nullptr;
    std::unique_ptr<plat::DynLib> module;
    // Points into the module. Null means there is nothing to run with, and Run then returns 1.
    const InterpreterApi* factory = nullptr;
    std::string folder;
    std::string error;  // why the last load failed

    // True when this load found Perl and our module.  A failed load keeps
    // what an earlier one loaded, so instances that have it still run.
    bool Load() {
        error.clear();
        const fs::path dir = folder.empty() ? fs::path(SCRIPTHOST_PERL_DIR) : fs::path(folder);
        const fs::path path = dir / SCRIPTHOST_PERL_LIBRARY;
        // Global, so that Perl's extension modules (and our module) find
        // Perl's symbols.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        if (!handle) {
            // dlerror may return null, which must not reach the formatter as a string.
            const char* why = ::dlerror();
            error = fmt::format("Perl ({}) was not loaded: {}", path.string(), why ? why : "unknown reason");
            return false;
        }
        // dlopen counts references, so the earlier handle is given back once the new one is open;
        // one reference is held however often Load is called.
        if (perl) ::dlclose(perl);
        perl = handle;
        if (!::dlsym(handle, "perl_alloc")) {
            error = fmt::format("{} holds no Perl interpreter (no perl_alloc)", path.string());
            return false;
        }
        std::string why;
        // The address of Initialize identifies the binary this code is in, so the module is looked
        // for beside it and not in the working directory.
        auto lib = plat::DynLib::LoadFrom(plat::ModuleDirectoryOf(reinterpret_cast<const void*>(&Initialize)),
                                          "libscripthost_perl.so", &why);
        if (!lib) {
            error = why;
            return false;
        }
        auto* api = static_cast<const InterpreterApi*>(lib->Symbol("scripthost_interpreter"));
        if (!api) {
            error = fmt::format("{} does not export scripthost_interpreter", lib->Path().string());
            return false;
        }
        // Replaced only after every check has passed; until here a failure drops the local lib and
        // leaves the earlier module and factory in use.
        module = std::move(lib);
        factory = api;
        return true;
    }
    // May be called again without harm, since each member is cleared. The library is shared, so
    // every instance's Run returns 1 until another Load succeeds.
    void Free() {
        if (perl) ::dlclose(perl);
        perl = nullptr;
        module.reset();
        factory = nullptr;
    }
};

// Made on first use, so it does not depend on the order in which static objects are constructed.
KPerlLibrary& Library() {
    static KPerlLibrary library;
    return library;
}

// Decides who loads Perl: Initialize once when true, otherwise each Create, with Delete freeing
// it.
bool g_preload = false;
std::string g_scriptFolder;

// ---- One run's services ----------------------------------------------------

class KPerlHost;
// Read by the SIGINT handler, hence atomic; null while no script is running.
std::atomic<KPerlHost*> g_currentRun{nullptr};

// Where a standard stream goes: the process's own, a host callback, or a file.
struct OutputStream {
    // ConnectOutput sets either the callback or the file. With neither set, which is also the case
    // after a file failed to open, output goes to the process's own stream.
    StdOutCallback callback = nullptr;
    void* data = nullptr;
    std::unique_ptr<plat::AtomicFile> file;
};

class KPerlHost final : public RunServices {
public:
    explicit KPerlHost(const KPerlCallbacks& callbacks) : callbacks_(callbacks) {}

    // Asked by the module while the script is being parsed, so Connect must have run by then.
    bool Routed(int stream) const override {
        if (stream == 0) return inputFile_ != nullptr || inputCallback_ != nullptr;
        const OutputStream& out = stream == 1 ? out_ : err_;
        return out.callback || out.file;
    }

    // Hands out a callback's block in pieces: a block of 10 bytes read with a size of 4 gives 4, 4
    // and 2, and only then is the callback asked again.
    int ReadInput(char* buffer, int size) override {
        if (size <= 0) return 0;
        if (inputFile_) {
            const size_t n = std::fread(buffer, 1, size_t(size), inputFile_);
            // Bytes read before an error are delivered first; -1 is returned only when nothing was
            // read.
            return n == 0 && std::ferror(inputFile_) ? -1 : int(n);
        }
        if (pending_.empty()) {
            if (end_ || !inputCallback_) return 0;
            int length = 0;
            const char* block = inputCallback_(&length, callbacks_.stdInData);
            if (!block || length <= 0) {
                // An empty block ends the input for the rest of the run; the callback is not asked
                // again.
                end_ = true;
                return 0;
            }
            // Copied, so the host's block need not stay valid after the callback returns.
            pending_.assign(block, size_t(length));
        }
        const size_t n = std::min(pending_.size(), size_t(size));
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(0, n);
        return int(n);
    }

    int WriteOutput(int stream, const char* text, int length) override {
        OutputStream& out = stream == 2 ? err_ : out_;
        if (out.callback) return out.callback(text, length, out.data);
        if (out.file) return out.file->Write(std::string_view(text, size_t(length))) ? length : -1;
        std::FILE* fp = stream == 2 ? stderr : stdout;
        const size_t n = std::fwrite(text, 1, size_t(length), fp);
        // Flushed on each write so that script output keeps its order with what else reaches the
        // same descriptor.
        std::fflush(fp);
        return n == 0 ? -1 : int(n);
    }

    bool Poll() override {
        if (idle_) {
            // With a period of 3 the callback is asked at the third poll, then at the sixth, as
            // long as it answers false.
            if (++idleCounter_ == idlePeriod_) {
                if (idle_(idleData_)) interrupt_ = true;
                else idleCounter_ = 0;
            }
        }
        if (interrupt_) {
            // Taking the request clears it, so one interrupt raises one Perl error; a script that
            // catches it in an eval carries on.
            interrupt_ = false;
            return true;
        }
        return false;
    }

    int MessageBox(const char* text, const char* title, unsigned type) override {
        return plat::win::MessageBox(plat::win::HWND{}, text, title, type);
    }

    // Follows the error stream wherever it currently goes; before Connect that is the process's
    // stderr.
    void Message(const std::string& text) { WriteOutput(2, text.data(), int(text.size())); }

    // Connects the streams, error first so that the others' complaints go
    // where the host wants errors.
    void Connect(const KCommandLine& line) {
        ConnectOutput(err_, line.stdErrFile, callbacks_.stdErr, callbacks_.stdErrData);
        if (!line.stdInFile.empty()) {
            // A named file takes the place of the host's input callback, which is then not used in
            // this run.
            inputFile_ = std::fopen(line.stdInFile.c_str(), "r");
            if (!inputFile_) Message(fmt::format("Error: Unable to open {}\n", line.stdInFile));
        } else {
            inputCallback_ = callbacks_.stdIn;
        }
        ConnectOutput(out_, line.stdOutFile, callbacks_.stdOut, callbacks_.stdOutData);
        if (callbacks_.idle) {
            idle_ = callbacks_.idle;
            idleData_ = callbacks_.idleData;
            idlePeriod_ = callbacks_.idlePeriod;
            idleCounter_ = 0;
        }
    }

    // Puts redirected output files in place; the input file is closed.
    void Close() {
        for (OutputStream* out : {&err_, &out_}) {
            if (out->file && !out->file->Commit()) {
                // The text is copied and the file dropped before the message is written; otherwise
                // a failed error file would be asked to hold the report of its own failure.
                const std::string error = out->file->Error();
                out->file.reset();
                Message(fmt::format("Error: {}\n", error));
            }
            out->file.reset();
        }
        if (inputFile_) std::fclose(inputFile_);
        inputFile_ = nullptr;
    }

    // Console interrupt: only the first SIGINT of a run counts.
    void Interrupt() {
        // Runs inside a signal handler, so it only sets flags. The script stops later, when Poll
        // sees the request.
        if (handled_.exchange(true)) return;
        interrupt_ = true;
    }

private:
    void ConnectOutput(OutputStream& out, const std::string& name, StdOutCallback callback, void* data) {
        if (!name.empty()) {
            // The output reaches its final name only when Close commits the file.
            auto file = std::make_unique<plat::AtomicFile>(name);
            if (file->Open()) {
                out.file = std::move(file);
                return;
            }
            Message(fmt::format("Error: Unable to open {}\n", name));
            return;
        }
        out.callback = callback;
        out.data = data;
    }

    // Owned by the KPerl, which must outlive this object; Run keeps the host as a local for that
    // reason.
    const KPerlCallbacks& callbacks_;
    OutputStream out_, err_;
    std::FILE* inputFile_ = nullptr;
    StdInCallback inputCallback_ = nullptr;
    std::string pending_;
    bool end_ = false;
    IdleCallback idle_ = nullptr;
    void* idleData_ = nullptr;
    int32_t idleCounter_ = 0;
    int32_t idlePeriod_ = -1;
    volatile sig_atomic_t interrupt_ = 0;
    std::atomic<bool> handled_{false};
};

void OnInterrupt(int) {
    if (KPerlHost* run = g_currentRun.load()) run->Interrupt();
}

// ---- What a script must not change in the host -----------------------------

std::vector<std::string> EnvironmentSnapshot() {
    std::vector<std::string> entries;
    // environ itself can be null after clearenv. The strings are copied because the script may
    // replace or free the originals.
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

void RestoreEnvironment(const std::vector<std::string>& saved) {
    // When nothing changed, the environment is left alone and pointers the host got from getenv
    // stay valid.
    if (EnvironmentSnapshot() == saved) return;
    ::clearenv();
    for (const std::string& entry : saved) {
        // The first '=' divides the entry, so "A=b=c" gives the name A and the value "b=c". An
        // entry without a name is dropped, as setenv would refuse it.
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
}

class SignalState {
public:
    SignalState() {
        pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
        // Signals the C library refuses to report stay marked unsaved, and Restore passes over
        // them.
        for (int s = 1; s < NSIG; ++s) saved_[s] = ::sigaction(s, nullptr, &actions_[s]) == 0;
    }
    void Restore() {
        for (int s = 1; s < NSIG; ++s)
            if (saved_[s] && s != SIGKILL && s != SIGSTOP) ::sigaction(s, &actions_[s], nullptr);
        // The mask comes last, so a signal that was blocked until now meets the host's handler and
        // not the script's.
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    sigset_t mask_;
    struct sigaction actions_[NSIG];
    bool saved_[NSIG] = {};
};

// isspace is undefined for negative values, which a plain char can have for bytes above 127.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// ---- Command lines ---------------------------------------------------------

std::optional<std::vector<std::string>> SplitWords(const char* text) {
    // Splits at blanks and joins a redirection sign to its target: the text a "b c" > out gives
    // the words a, b c and >out.
    std::vector<std::string> words;
    const char* p = text ? text : "";
    for (;;) {
        while (*p && IsBlank(*p)) ++p;
        if (!*p) return words;
        std::string prefix;
        if (*p == '<' || *p == '>') prefix = std::string(1, *p++);
        else if (p[0] == '2' && p[1] == '>') {
            prefix = "2>";
            p += 2;
        }
        while (*p && IsBlank(*p)) ++p;
        if (!*p) {
            if (!prefix.empty()) return std::nullopt;
            return words;
        }
        std::string word;
        if (*p == '"' || *p == '\'') {
            const char quote = *p++;
            // There are no escapes inside quotes, and the closing quote ends the word even without
            // a blank after it: "a"b gives two words. A quote in the middle of a word is an
            // ordinary character.
            const char* close = std::strchr(p, quote);
            if (!close) return std::nullopt;
            word.assign(p, close);
            p = close + 1;
        } else {
            const char* start = p;
            while (*p && !IsBlank(*p)) ++p;
            word.assign(start, p);
        }
        // A redirection needs a file name, so > "" is refused, while "" alone is a valid empty
        // argument.
        if (!prefix.empty() && word.empty()) return std::nullopt;
        words.push_back(prefix + word);
    }
}

std::optional<KCommandLine> ParseCommandLine(const char* programName, const char* text) {
    auto words = SplitWords(text);
    if (!words) return std::nullopt;
    KCommandLine line;
    line.args.emplace_back(programName ? programName : "");
    for (std::string& w : *words) {
        // When the same stream is redirected twice, the last name wins.
        if (w[0] == '>') line.stdOutFile = w.substr(1);
        else if (w[0] == '<') line.stdInFile = w.substr(1);
        else if (w.size() > 2 && w.compare(0, 2, "2>") == 0) line.stdErrFile = w.substr(2);
        else line.args.push_back(std::move(w));
    }
    return line;
}

// ---- The exported surface --------------------------------------------------

const char* LoadError() { return Library().error.c_str(); }

bool Initialize(const char* libraryFolder, const char* scriptFolder, const char* perl5lib, bool preload) {
    KPerlLibrary& library = Library();
    library.folder = libraryFolder ? libraryFolder : "";
    g_preload = preload;
    ::setenv("PERL5LIB", perl5lib ? perl5lib : "", 1);
    // A null script folder keeps the one set earlier, whereas a null library folder goes back to
    // the built-in directory.
    if (scriptFolder) g_scriptFolder = scriptFolder;
    // Without preload this succeeds before Perl has been looked for; a load problem shows up in
    // Create.
    return !preload || library.Load();
}

KPerl::KPerl() : callbacks_(new KPerlCallbacks{}) {}

KPerl::~KPerl() { delete callbacks_; }

KPerl* KPerl::Create() {
    // With preload, Create succeeds even if the load had failed, and Run then returns 1.
    if (!g_preload && !Library().Load()) return nullptr;
    return new KPerl();
}

void KPerl::Delete() {
    // The instance must come from Create. After this line only process-wide state may be touched.
    delete this;
    if (!g_preload) Library().Free();
}

void KPerl::StdIn(StdInCallback callback, void* data) {
    callbacks_->stdIn = callback;
    callbacks_->stdInData = data;
}

void KPerl::StdOut(StdOutCallback callback, void* data) {
    callbacks_->stdOut = callback;
    callbacks_->stdOutData = data;
}

void KPerl::StdErr(StdOutCallback callback, void* data) {
    callbacks_->stdErr = callback;
    callbacks_->stdErrData = data;
}

// Connect copies these values when a run starts, so a change made during a run counts from the
// next one.
void KPerl::Idle(IdleCallback callback, void* data, int period) {
    callbacks_->idle = callback;
    callbacks_->idleData = data;
    callbacks_->idlePeriod = period;
}

// Returns 1 when there is no Perl or no interpreter, -1 when the command line cannot be split, and
// otherwise Perl's own status.
int KPerl::Run(const char* programName, const char* commandLine) {
    const InterpreterApi* api = Library().factory;
    if (!api) return 1;
    KPerlHost host(*callbacks_);
    auto line = ParseCommandLine(programName, commandLine);
    if (!line) return -1;

    // A bare script name found in the script folder runs from there.
    if (line->args.size() > 1 && !g_scriptFolder.empty() && !line->args[1].empty() &&
        line->args[1].find_first_of("/\\") == std::string::npos) {
        // Only the first argument is tried, and only without a slash or backslash: report.pl may
        // be taken from the folder, sub/report.pl is left as it is.
        const fs::path candidate = fs::path(g_scriptFolder) / line->args[1];
        if (std::FILE* fp = std::fopen(candidate.c_str(), "r")) {
            std::fclose(fp);
            line->args[1] = candidate.string();
        }
    }

    // Taken before the interpreter exists, because changes to %ENV are made in the process's own
    // environment.
    const std::vector<std::string> environment = EnvironmentSnapshot();
    SignalState signals;
    void* instance = api->create(&host);
    if (!instance) {
        host.Message("Error: Unable to construct data structures\n");
        signals.Restore();
        RestoreEnvironment(environment);
        return 1;
    }
    // Must come before parse, which already routes the standard handles and runs the script's
    // BEGIN blocks.
    host.Connect(*line);

    std::vector<char*> argv;
    // These pointers lead into the strings of line->args, which must not change until the
    // interpreter is destroyed.
    for (std::string& a : line->args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = api->parse(instance, int(argv.size() - 1), argv.data());
    if (status == 0) {
        // Set before the handler is installed, so that even the first SIGINT finds its run.
        g_currentRun = &host;
        struct sigaction interrupt = {};
        interrupt.sa_handler = OnInterrupt;
        sigemptyset(&interrupt.sa_mask);
        ::sigaction(SIGINT, &interrupt, nullptr);
        status = api->run(instance);
    }
    // Perl's own signal handlers point into the interpreter: they go before
    // it does.
    signals.Restore();
    g_currentRun = nullptr;
    // END blocks run in here and may still write, so the host's streams have to be open.
    api->destroy(instance);
    // Code run during destruction can change signal handlers again, hence the second restore.
    signals.Restore();
    RestoreEnvironment(environment);
    // Comes last so that output written during destruction is in the files before they are
    // committed.
    host.Close();
    return status;
}

}  // namespace scripthost
