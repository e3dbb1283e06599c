// The Perl side of scripthost: interpreter life, the standard handles'
// PerlIO layer, the idle poll between statements and the host's script
// functions (Win32::MsgBox, Win32::InputBox).  Built against Perl's headers
// but not linked with libperl: scripthost loads libperl (global) first.
#include "interpreter.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>
#include <perliol.h>

#include <climits>
#include <cerrno>

using scripthost::detail::InterpreterApi;
using scripthost::detail::RunServices;

EXTERN_C void boot_DynaLoader(pTHX_ CV* cv);

namespace {

// The run in progress (runs never overlap).
RunServices* g_services = nullptr;

void PollOrInterrupt(pTHX) {
    if (g_services && g_services->Poll()) Perl_croak(aTHX_ "%s", "^C");
}

// ---- The standard handles' layer ------------------------------------------

struct HostLayer {
    struct _PerlIO base;
    int stream;  // 0 input, 1 output, 2 error
};

SSize_t LayerRead(pTHX_ PerlIO* f, void* buffer, Size_t count) {
    if (!(PerlIOBase(f)->flags & PERLIO_F_CANREAD) || !g_services) {
        PerlIOBase(f)->flags |= PERLIO_F_ERROR;
        SETERRNO(EBADF, SS_IVCHAN);
        return -1;
    }
    if (PerlIOBase(f)->flags & PERLIO_F_EOF) return 0;
    PollOrInterrupt(aTHX);
    const int n = g_services->ReadInput(static_cast<char*>(buffer), count > INT_MAX ? INT_MAX : int(count));
    if (n == 0) PerlIOBase(f)->flags |= PERLIO_F_EOF;
    if (n < 0) {
        PerlIOBase(f)->flags |= PERLIO_F_ERROR;
        SETERRNO(EIO, SS_ACCVIO);
        return -1;
    }
    return n;
}

SSize_t LayerWrite(pTHX_ PerlIO* f, const void* data, Size_t count) {
    if (!(PerlIOBase(f)->flags & PERLIO_F_CANWRITE) || !g_services) {
        PerlIOBase(f)->flags |= PERLIO_F_ERROR;
        SETERRNO(EBADF, SS_IVCHAN);
        return -1;
    }
    PollOrInterrupt(aTHX);
    if (count == 0) return 0;
    const int taken = g_services->WriteOutput(PerlIOSelf(f, HostLayer)->stream, static_cast<const char*>(data),
                                              count > INT_MAX ? INT_MAX : int(count));
    if (taken <= 0) {
        PerlIOBase(f)->flags |= PERLIO_F_ERROR;
        SETERRNO(EIO, SS_ACCVIO);
        return -1;
    }
    return taken;
}

IV LayerFileno(pTHX_ PerlIO*) { return -1; }

IV LayerSeek(pTHX_ PerlIO*, Off_t, int) {
    SETERRNO(ESPIPE, LIB_INVARG);
    return -1;
}

Off_t LayerTell(pTHX_ PerlIO*) {
    SETERRNO(ESPIPE, LIB_INVARG);
    return -1;
}

// Closing a standard handle ends it for the script; the host's streams stay.
IV LayerClose(pTHX_ PerlIO* f) {
    PerlIOBase(f)->flags &= ~(PERLIO_F_CANREAD | PERLIO_F_CANWRITE | PERLIO_F_OPEN);
    return 0;
}

PerlIO* LayerDup(pTHX_ PerlIO* f, PerlIO* o, CLONE_PARAMS* param, int flags) {
    f = PerlIOBase_dup(aTHX_ f, o, param, flags);
    if (f) PerlIOSelf(f, HostLayer)->stream = PerlIOSelf(o, HostLayer)->stream;
    return f;
}

const PerlIO_funcs kHostLayer = {
    sizeof(PerlIO_funcs),
    "scripthost",
    sizeof(HostLayer),
    PERLIO_K_RAW,
    PerlIOBase_pushed,
    PerlIOBase_popped,
    nullptr,  // Open: made only by the host
    PerlIOBase_binmode,
    nullptr,  // Getarg
    LayerFileno,
    LayerDup,
    LayerRead,
    PerlIOBase_unread,
    LayerWrite,
    LayerSeek,
    LayerTell,
    LayerClose,
    PerlIOBase_noop_ok,    // Flush: nothing is held back
    PerlIOBase_noop_fail,  // Fill
    PerlIOBase_eof,
    PerlIOBase_error,
    PerlIOBase_clearerr,
    PerlIOBase_setlinebuf,
    nullptr,  // Get_base
    nullptr,  // Get_bufsiz
    nullptr,  // Get_ptr
    nullptr,  // Get_cnt
    nullptr,  // Set_ptrcnt
};

// Points a standard handle at a new stream of the layer.
void RouteHandle(pTHX_ GV* gv, int stream) {
    if (!gv) return;
    PerlIO* f = PerlIO_allocate(aTHX);
    if (!f) return;
    if (!PerlIO_push(aTHX_ f, &kHostLayer, stream == 0 ? "r" : "w", nullptr)) return;
    PerlIOSelf(f, HostLayer)->stream = stream;
    IO* io = GvIOn(gv);
    if (stream == 0) {
        IoIFP(io) = f;
        IoTYPE(io) = IoTYPE_RDONLY;
    } else {
        IoIFP(io) = IoOFP(io) = f;
        IoTYPE(io) = IoTYPE_WRONLY;
    }
}

// ---- The idle poll --------------------------------------------------------

// Perl's standard op loop, with the idle poll before every statement and
// every turn of a loop.
int RunOps(pTHX) {
    OP* op = PL_op;
    while ((PL_op = op = op->op_ppaddr(aTHX))) {
        if (op->op_type == OP_NEXTSTATE || op->op_type == OP_UNSTACK) {
            PollOrInterrupt(aTHX);
            op = PL_op;
        }
    }
    PERL_ASYNC_CHECK();
    TAINT_NOT;
    return 0;
}

// ---- Host script functions ------------------------------------------------

XS_INTERNAL(MsgBox) {
    dXSARGS;
    if (items < 1 || items > 3) Perl_croak(aTHX_ "%s", "usage: Win32::MsgBox($Message [, $Buttons [, $Title]]);\n");
    const char* message = SvPV_nolen(ST(0));
    const unsigned buttons = items > 1 ? unsigned(SvIV(ST(1))) : 48u;
    const char* title = items > 2 ? SvPV_nolen(ST(2)) : "Perl for Win32";
    const int answer = g_services ? g_services->MessageBox(message, title, buttons) : 0;
    ST(0) = sv_2mortal(newSViv(answer));
    XSRETURN(1);
}

XS_INTERNAL(InputBox) {
    dXSARGS;
    PERL_UNUSED_VAR(items);
    XSRETURN_EMPTY;
}

// Points the standard handles at the host; run before the script's first
// statement is compiled, once Perl has made its handles.
XS_INTERNAL(RouteStandardHandles) {
    dXSARGS;
    PERL_UNUSED_VAR(items);
    if (g_services) {
        if (g_services->Routed(0)) RouteHandle(aTHX_ PL_stdingv, 0);
        if (g_services->Routed(1)) RouteHandle(aTHX_ gv_fetchpvs("STDOUT", GV_ADD | GV_NOTQUAL, SVt_PVIO), 1);
        if (g_services->Routed(2)) RouteHandle(aTHX_ PL_stderrgv, 2);
    }
    PL_runops = RunOps;
    XSRETURN_EMPTY;
}

void InitExtensions(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
    newXS("Win32::MsgBox", MsgBox, ".\\xinit");
    newXS("Win32::InputBox", InputBox, ".\\xinit");
    newXS("scripthost::RouteStandardHandles", RouteStandardHandles, __FILE__);
    PerlIO_define_layer(aTHX_ const_cast<PerlIO_funcs*>(&kHostLayer));
    // Perl makes STDIN, STDOUT and STDERR after this; the preamble runs
    // before anything of the script.
    if (!PL_preambleav) PL_preambleav = newAV();
    av_unshift(PL_preambleav, 1);
    av_store(PL_preambleav, 0, newSVpvs("BEGIN { scripthost::RouteStandardHandles() }"));
}

// ---- Interpreter life -----------------------------------------------------

void* Create(RunServices* services) {
    static bool systemReady = false;
    if (!systemReady) {
        int argc = 0;
        char** argv = nullptr;
        char** env = nullptr;
        PERL_SYS_INIT3(&argc, &argv, &env);
        systemReady = true;
    }
    PerlInterpreter* my_perl = perl_alloc();
    if (!my_perl) return nullptr;
    PERL_SET_CONTEXT(my_perl);
    // Perl lets only the process's first interpreter install signal handlers
    // and change the process environment; the first one is long gone by the
    // second run, and runs never overlap, so each run's interpreter is made
    // the first.  Without this a later script's %SIG handlers are never
    // installed (its signals then kill the host) and its %ENV never reaches
    // the programs it starts.
    PERL_SET_INTERP(my_perl);
    perl_construct(my_perl);
    // Several interpreters live one after another in this process: each
    // cleans up after itself, END blocks included.
    PL_perl_destruct_level = 1;
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    // %ENV through the C library's putenv and unsetenv rather than an
    // environment array of Perl's own, which the host could not restore.
    PL_use_safe_putenv = TRUE;
    g_services = services;
    return my_perl;
}

int Parse(void* instance, int argc, char** argv) {
    auto* my_perl = static_cast<PerlInterpreter*>(instance);
    PERL_SET_CONTEXT(my_perl);
    // A null environment makes Perl read the process's own; any other list
    // would make it empty the process's environment first.
    return perl_parse(my_perl, InitExtensions, argc, argv, nullptr);
}

int Run(void* instance) {
    auto* my_perl = static_cast<PerlInterpreter*>(instance);
    PERL_SET_CONTEXT(my_perl);
    return perl_run(my_perl);
}

void Destroy(void* instance) {
    auto* my_perl = static_cast<PerlInterpreter*>(instance);
    PERL_SET_CONTEXT(my_perl);
    perl_destruct(my_perl);
    perl_free(my_perl);
    PERL_SET_CONTEXT(nullptr);
    g_services = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const InterpreterApi scripthost_interpreter = {Create, Parse, Run,
                                                                                                   Destroy};
