/*
 * Builds runtime errors, turns them into message text and stops the running process by throwing.
 * The small factory functions pack a message id with its arguments, and Text() later fits those
 * arguments to the stored format. KP_RaiseRuntimeError hands the error to the installed handler
 * or, without one, reports it and records the stop in the engine state; both ways end in a
 * ProcessTrap exception.
 */
#include "runtime/trap.h"

#include <fmt/printf.h>

#include "arena.h"
#include "context.h"
#include "kernel/enginemessages.h"
#include "kernel/designqueries.h"
#include "runtime/errors.h"

namespace kpe {

namespace {

// Returns a reference, so the fallback is a static string that outlives the call. A missing
// argument or one of another type gives empty text.
const std::string& TextArg(const RuntimeError& e, size_t i) {
    static const std::string empty;
    if (i < e.args.size())
        if (auto* s = std::get_if<std::string>(&e.args[i])) return *s;
    return empty;
}
// Accepts either number type; a double loses its fraction, so 2.9 becomes 2. A missing or text
// argument counts as 0.
int64_t IntArg(const RuntimeError& e, size_t i) {
    if (i < e.args.size()) {
        if (auto* v = std::get_if<int64_t>(&e.args[i])) return *v;
        if (auto* d = std::get_if<double>(&e.args[i])) return int64_t(*d);
    }
    return 0;
}
double RealArg(const RuntimeError& e, size_t i) {
    if (i < e.args.size()) {
        if (auto* d = std::get_if<double>(&e.args[i])) return *d;
        if (auto* v = std::get_if<int64_t>(&e.args[i])) return double(*v);
    }
    return 0;
}
// The stored texts use the Windows run time's "%I64d" for 64-bit numbers.
std::string PrintfFormat(const char* f) {
    std::string s = f;
    // Turns "%I64d" into "%lld". The replacement does not contain the searched text, so the loop
    // ends.
    for (size_t at; (at = s.find("%I64")) != std::string::npos;) s.replace(at, 4, "%ll");
    return s;
}
}  // namespace

std::string RuntimeError::Text() const {
    // A text supplied with the error takes precedence over the id and its arguments.
    if (!text.empty()) return text;
    const char* f = MessageText(id);
    switch (id) {
    case 43: return fmt::sprintf(f, int32_t(IntArg(*this, 0)), int32_t(IntArg(*this, 1)), int32_t(IntArg(*this, 2)));
    case 44: return fmt::sprintf(f, RealArg(*this, 0), RealArg(*this, 1), RealArg(*this, 2));
    case 45:
        return fmt::sprintf(PrintfFormat(f), static_cast<long long>(IntArg(*this, 0)),
                            static_cast<long long>(IntArg(*this, 1)), static_cast<long long>(IntArg(*this, 2)));
    case 46:
    case 62:
    case 66:
    case 67: return fmt::sprintf(f, TextArg(*this, 0), TextArg(*this, 1));
    case 47: return fmt::sprintf(f, int32_t(IntArg(*this, 0)), TextArg(*this, 1));
    case 48:
    case 49:
    case 50: return fmt::sprintf(f, TextArg(*this, 0));
    default: return f;
    }
}

RuntimeError IntegerRangeError(int64_t value, int64_t low, int64_t high) {
    return RuntimeError(43, {value, low, high});
}
RuntimeError RealRangeError(double value, double low, double high) { return RuntimeError(44, {value, low, high}); }
RuntimeError Integer64RangeError(int64_t value, int64_t low, int64_t high) {
    return RuntimeError(45, {value, low, high});
}
RuntimeError FileError(uint32_t id, const std::string& path) { return RuntimeError(id, {FileNamePart(path)}); }

// Returns the previous handler so that the caller can put it back.
TrapHandler* SetTrapHandler(TrapHandler* h) {
    TrapHandler* old = engine.neighbours.trapHandler;
    engine.neighbours.trapHandler = h;
    return old;
}

// Does not return to its caller. With a handler installed, engine.process.status and
// runtimeErrorFlag stay untouched here, and the status travels only in the exception.
void KP_RaiseRuntimeError(RuntimeError e) {
    uint32_t status = e.notice ? pstatus::TrapStop : pstatus::ErrorStop;
    if (TrapHandler* handler = engine.neighbours.trapHandler) {
        handler->OnRuntimeError(e);
    } else {
        // The calling statement: the return address into process code that
        // the service's entry stub recorded.
        uint32_t r = 0;
        // The recorded stack pointer is read only if it is nonzero and lies in the model arena;
        // otherwise the report gets address 0.
        if (engine.process.entryStackPointer && ModelArena().Contains(Ptr<void>(engine.process.entryStackPointer)))
            r = *Ptr<uint32_t>(engine.process.entryStackPointer);
        if (e.notice)
            KP_ReportRuntimeNotice(e, r);
        else
            KP_ReportRuntimeError(e, r);
        engine.process.status = status;
        // A stop after a notice is no error: the driving-value passes must
        // not fail after it.
        if (!e.notice) engine.run.runtimeErrorFlag = true;
    }
    // The error is moved only here, after its last use, and status was worked out before the move.
    throw ProcessTrap(std::move(e), status);
}

}  // namespace kpe
