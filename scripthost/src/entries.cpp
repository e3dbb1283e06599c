// The C entry points over the exported classes (scripthost/entries.h).
#include "scripthost/entries.h"

// Wraps KPerl in plain C functions, so that callers need no C++ types: the opaque
// ScriptHostInstance pointer is a KPerl pointer under another type, and bool results become 1 or
// 0. The expected order is initialize, create, the callbacks, run, and finally delete. With a null
// instance the setters and delete do nothing.
#define SCRIPTHOST_EXPORT __attribute__((visibility("default")))

namespace {

// Valid only for pointers that came from scripthost_create and have not been deleted.
scripthost::KPerl* AsPerl(ScriptHostInstance* perl) { return reinterpret_cast<scripthost::KPerl*>(perl); }

}  // namespace

extern "C" {

SCRIPTHOST_EXPORT int scripthost_initialize(const char* libraryFolder, const char* scriptFolder, const char* perl5lib,
                                            int preload) {
    return scripthost::Initialize(libraryFolder, scriptFolder, perl5lib, preload != 0) ? 1 : 0;
}

SCRIPTHOST_EXPORT const char* scripthost_load_error() { return scripthost::LoadError(); }

SCRIPTHOST_EXPORT ScriptHostInstance* scripthost_create() {
    return reinterpret_cast<ScriptHostInstance*>(scripthost::KPerl::Create());
}

SCRIPTHOST_EXPORT void scripthost_delete(ScriptHostInstance* perl) {
    if (perl) AsPerl(perl)->Delete();
}

SCRIPTHOST_EXPORT void scripthost_stdin(ScriptHostInstance* perl, scripthost::StdInCallback callback, void* data) {
    if (perl) AsPerl(perl)->StdIn(callback, data);
}

SCRIPTHOST_EXPORT void scripthost_stdout(ScriptHostInstance* perl, scripthost::StdOutCallback callback, void* data) {
    if (perl) AsPerl(perl)->StdOut(callback, data);
}

SCRIPTHOST_EXPORT void scripthost_stderr(ScriptHostInstance* perl, scripthost::StdOutCallback callback, void* data) {
    if (perl) AsPerl(perl)->StdErr(callback, data);
}

SCRIPTHOST_EXPORT void scripthost_idle(ScriptHostInstance* perl, scripthost::IdleCallback callback, void* data,
                                       int period) {
    if (perl) AsPerl(perl)->Idle(callback, data, period);
}

// Tests whether a command line can be split, without an instance or a loaded Perl.
SCRIPTHOST_EXPORT int scripthost_splits(const char* commandLine) {
    return scripthost::ParseCommandLine("", commandLine) ? 1 : 0;
}

SCRIPTHOST_EXPORT int scripthost_run(ScriptHostInstance* perl, const char* programName, const char* commandLine) {
    // A null instance gives 1, the same result Run gives when no Perl is loaded.
    return perl ? AsPerl(perl)->Run(programName, commandLine) : 1;
}
}
