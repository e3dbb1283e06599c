// scripthost's C entry points, for a host that loads libscripthost.so by
// name at run time instead of linking it (the desktop does: a program that
// never runs a script never loads Perl).  Each mirrors the function of
// scripthost.h it names; an instance is a KPerl.
#pragma once

#include "scripthost/scripthost.h"

extern "C" {

struct ScriptHostInstance;

// Initialize; preload as a number (0 or 1).
int scripthost_initialize(const char* libraryFolder, const char* scriptFolder, const char* perl5lib, int preload);
// LoadError.
const char* scripthost_load_error();
// KPerl::Create (null when Perl cannot be loaded) and KPerl::Delete.
ScriptHostInstance* scripthost_create();
void scripthost_delete(ScriptHostInstance* perl);
// The setters.
void scripthost_stdin(ScriptHostInstance* perl, scripthost::StdInCallback callback, void* data);
void scripthost_stdout(ScriptHostInstance* perl, scripthost::StdOutCallback callback, void* data);
void scripthost_stderr(ScriptHostInstance* perl, scripthost::StdOutCallback callback, void* data);
void scripthost_idle(ScriptHostInstance* perl, scripthost::IdleCallback callback, void* data, int period);
// 1 when ParseCommandLine splits the text, else 0.
int scripthost_splits(const char* commandLine);
// KPerl::Run.
int scripthost_run(ScriptHostInstance* perl, const char* programName, const char* commandLine);
}
