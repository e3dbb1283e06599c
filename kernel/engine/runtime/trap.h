// The one way a run-time service gives up on the process that called it: a
// numbered run-time error of the kernel's string table with what its text is
// filled with (a value and bounds, or a file name).  Raising reports the
// error at the calling statement, sets the error stop and then throws
// ProcessTrap, which the gate between process code and the service catches
// to end the process as the run-time traps do.  Tests install a TrapHandler
// to observe errors instead of printing them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace kpe {

using RuntimeArg = std::variant<int64_t, double, std::string>;

struct RuntimeError {
    RuntimeError() = default;
    RuntimeError(uint32_t number, std::vector<RuntimeArg> arguments = {}, std::string ownText = {})
        : id(number), args(std::move(arguments)), text(std::move(ownText)) {}

    uint32_t id = 0;
    std::vector<RuntimeArg> args;
    bool notice = false;  // a stop after a notice (0x200900) rather than an error stop
    // A text of our own for numbers whose stored text says something else
    // (the table keeps other texts under some numbers the services use).
    std::string text;

    // The message text with its arguments filled in.
    std::string Text() const;
};

// Errors whose text names a value, bounds or a file.
RuntimeError IntegerRangeError(int64_t value, int64_t low, int64_t high);    // 43
RuntimeError RealRangeError(double value, double low, double high);          // 44
RuntimeError Integer64RangeError(int64_t value, int64_t low, int64_t high);  // 45
RuntimeError FileError(uint32_t id, const std::string& path);  // 48 to 50: the name after its last '\' or '/'

// Thrown by KP_RaiseRuntimeError once the error has been handled.
struct ProcessTrap : std::exception {
    RuntimeError error;
    uint32_t status = 0;  // 0x200B00, or 0x200900 for a notice
    explicit ProcessTrap(RuntimeError e, uint32_t s) : error(std::move(e)), status(s) {}
    const char* what() const noexcept override { return "run-time error of process code"; }
};

class TrapHandler {
public:
    virtual ~TrapHandler() = default;
    virtual void OnRuntimeError(const RuntimeError& e) = 0;
};

// Installs a handler (null: the kernel's own).  Returns the previous one.
TrapHandler* SetTrapHandler(TrapHandler* h);

// Keeps every error raised while it is installed (for its own life) instead
// of printing it: for hosts that show errors themselves, and for tests.
class RecordingTrapHandler : public TrapHandler {
public:
    RecordingTrapHandler() : previous_(SetTrapHandler(this)) {}
    ~RecordingTrapHandler() override { SetTrapHandler(previous_); }
    RecordingTrapHandler(const RecordingTrapHandler&) = delete;
    RecordingTrapHandler& operator=(const RecordingTrapHandler&) = delete;
    void OnRuntimeError(const RuntimeError& e) override { errors.push_back(e); }
    std::vector<RuntimeError> errors;

private:
    TrapHandler* previous_;
};

// Reports the error (through the installed handler, or at the calling
// statement's source position with the process status set to the stop) and
// throws ProcessTrap.
[[noreturn]] void KP_RaiseRuntimeError(RuntimeError e);
[[noreturn]] inline void KP_RaiseRuntimeError(uint32_t id) { KP_RaiseRuntimeError(RuntimeError(id)); }

}  // namespace kpe
