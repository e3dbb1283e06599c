/*
 * Runs Perl command lines inside this process through a library opened by name, of which the build
 * needs only the header. Ready opens the library, binds its entry points and starts Perl; Run goes
 * through it first, then makes an interpreter, connects its streams and idle call, runs the line
 * and hands on what output is left. The callbacks receive plain pointers to the caller's hooks and
 * to line buffers on Run's stack, so they hold only while Run is active. Built without the header,
 * the same class just reports that there is no script host.
 */
#include "scriptrun.h"

#include "platform/dynlib.h"

#if __has_include("scripthost/entries.h")
#include "scripthost/entries.h"
#define HDLWORKS_HAS_SCRIPTHOST 1
#endif

#include <fmt/format.h>

#include <cstdlib>

namespace hdlworks {

namespace {

constexpr const char* kScriptHostLibrary = "libscripthost.so";
// How often (in scripthost's polls: statements, loop turns, stream calls)
// the idle hook is asked; the hook itself keeps to a pace in time.
constexpr int kIdlePeriod = 200;

// Output of one stream, handed on line by line.
struct LineStream {
    // Borrowed from the caller of Run, which must keep the hooks alive until Run returns.
    const ScriptRunner::Hooks* hooks;
    bool error;
    std::string pending;

    static int Write(const char* text, int length, void* data) {
        auto* self = static_cast<LineStream*>(data);
        self->pending.append(text, size_t(length));
        // A write may end in mid-line or hold several lines: after "ab", the text "c\r\nd" hands
        // on "abc" and leaves "d" pending.
        for (size_t nl; (nl = self->pending.find('\n')) != std::string::npos;) {
            std::string line = self->pending.substr(0, nl);
            self->pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (self->hooks->line) self->hooks->line(self->error, line);
        }
        return length;
    }
    // Hands on a last line that had no newline. Run calls it after destroying the interpreter, so
    // text written during that step is included.
    void Flush() {
        if (!pending.empty() && hooks->line) hooks->line(error, pending);
        pending.clear();
    }
};

const char* NoInput(int* length, void*) {
    *length = 0;
    return "";
}

bool AskStop(void* data) {
    const auto* hooks = static_cast<const ScriptRunner::Hooks*>(data);
    return hooks->stop && hooks->stop();
}

}  // namespace

std::optional<std::string> ScriptCommandLine(const std::string& script, const std::string& arguments) {
    // Double quotes are preferred and single ones are used if the path holds a double: /a/my
    // run.pl with -v becomes "/a/my run.pl" -v. The arguments stay unquoted because scripthost
    // splits them itself.
    const char quote = script.find('"') == std::string::npos ? '"' : script.find('\'') == std::string::npos ? '\'' : 0;
    if (!quote) return std::nullopt;
    return fmt::format("{0}{1}{0} {2}", quote, script, arguments);
}

#ifdef HDLWORKS_HAS_SCRIPTHOST

struct ScriptRunner::Entries {
    std::unique_ptr<plat::DynLib> library;
    // Taking the types from the header by decltype checks each call against its declaration
    // without making a link-time reference to the function.
    decltype(&scripthost_initialize) initialize = nullptr;
    decltype(&scripthost_load_error) loadError = nullptr;
    decltype(&scripthost_create) create = nullptr;
    decltype(&scripthost_delete) destroy = nullptr;
    decltype(&scripthost_stdin) stdIn = nullptr;
    decltype(&scripthost_stdout) stdOut = nullptr;
    decltype(&scripthost_stderr) stdErr = nullptr;
    decltype(&scripthost_idle) idle = nullptr;
    decltype(&scripthost_splits) splits = nullptr;
    decltype(&scripthost_run) run = nullptr;
    // Kept apart from the bound pointers because the library can be loaded while Perl still failed
    // to start.
    bool initialized = false;
};

namespace {

template <class F>
bool BindEntry(const plat::DynLib& lib, const char* name, F& out, std::string* missing) {
    out = reinterpret_cast<F>(lib.Symbol(name));
    // Keeps the first name that was not found, which is the one the error message shows.
    if (!out && missing->empty()) *missing = name;
    return out != nullptr;
}

}  // namespace

ScriptRunner::ScriptRunner(Where where) : where_(std::move(where)) {}

// Defaulted here because the unique_ptr needs the complete Entries type to destroy it.
ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Ready(std::string* error) {
    if (entries_ && entries_->initialized) return true;
    if (!entries_) {
        std::string why;
        auto lib = plat::DynLib::LoadFrom(where_.scriptHostDir, kScriptHostLibrary, &why);
        if (!lib) {
            *error = fmt::format("the script host {} was not loaded: {}",
                                 (where_.scriptHostDir / kScriptHostLibrary).string(), why);
            return false;
        }
        auto e = std::make_unique<Entries>();
        std::string missing;
        BindEntry(*lib, "scripthost_initialize", e->initialize, &missing);
        BindEntry(*lib, "scripthost_load_error", e->loadError, &missing);
        BindEntry(*lib, "scripthost_create", e->create, &missing);
        BindEntry(*lib, "scripthost_delete", e->destroy, &missing);
        BindEntry(*lib, "scripthost_stdin", e->stdIn, &missing);
        BindEntry(*lib, "scripthost_stdout", e->stdOut, &missing);
        BindEntry(*lib, "scripthost_stderr", e->stdErr, &missing);
        BindEntry(*lib, "scripthost_idle", e->idle, &missing);
        BindEntry(*lib, "scripthost_splits", e->splits, &missing);
        BindEntry(*lib, "scripthost_run", e->run, &missing);
        // Returning here drops both the library and the half-filled table, so the next call starts
        // again from loading.
        if (!missing.empty()) {
            *error = fmt::format("the script host {} does not export {}", lib->Path().string(), missing);
            return false;
        }
        e->library = std::move(lib);
        entries_ = std::move(e);
    }
    // Perl is loaded now and kept, so a missing Perl is reported before any
    // run and extension modules (hostbridge) stay mapped between runs.
    std::string perl5lib = where_.perl5lib;
    if (const char* old = std::getenv("PERL5LIB"); old && *old) perl5lib += std::string(":") + old;
    // After a failure here entries_ stays set, so the next call skips the loading and only tries
    // to start Perl again.
    if (!entries_->initialize(where_.perlDir.empty() ? nullptr : where_.perlDir.c_str(), nullptr, perl5lib.c_str(),
                              1)) {
        const std::string why = entries_->loadError();
        *error = why.empty() ? std::string("Perl could not be loaded") : why;
        return false;
    }
    entries_->initialized = true;
    return true;
}

std::optional<int> ScriptRunner::Run(const std::string& commandLine, const Hooks& hooks) {
    std::string error;
    // The reason is dropped and only status 1 comes back; a caller that wants to show it calls
    // Ready first, as Host::RunScriptFile does.
    if (!Ready(&error)) return 1;
    // Checked before an interpreter exists, which keeps "cannot be split" apart from any status a
    // script returns.
    if (!entries_->splits(commandLine.c_str())) return std::nullopt;
    ScriptHostInstance* perl = entries_->create();
    if (!perl) return 1;
    LineStream out{&hooks, false, {}}, err{&hooks, true, {}};
    entries_->stdIn(perl, NoInput, nullptr);
    entries_->stdOut(perl, LineStream::Write, &out);
    entries_->stdErr(perl, LineStream::Write, &err);
    entries_->idle(perl, AskStop, const_cast<Hooks*>(&hooks), kIdlePeriod);
    const int status = entries_->run(perl, "perl", commandLine.c_str());
    entries_->destroy(perl);
    out.Flush();
    err.Flush();
    return status;
}

#else

struct ScriptRunner::Entries {};

ScriptRunner::ScriptRunner(Where where) : where_(std::move(where)) {}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Ready(std::string* error) {
    *error = "this build has no script host (Perl's development files were missing when it was built)";
    return false;
}

std::optional<int> ScriptRunner::Run(const std::string&, const Hooks&) { return 1; }

#endif

}  // namespace hdlworks
