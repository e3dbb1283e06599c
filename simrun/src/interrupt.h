// Ctrl-C, SIGTERM and SIGHUP while a run goes on.  The first such signal
// asks the run to stop where the current simulation time ends, so that the
// outputs end at the last complete time and can be kept; a second one, or
// one before or after the run, takes the course it had before (the
// program's temporaries are removed and it ends).  A run that does not
// reach the end of its current time within a second is stopped where it
// stands.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace simrun {

class RunInterrupts {
public:
    // Installs the handlers, in front of the ones there were.
    RunInterrupts();
    // Puts the earlier handlers back.
    ~RunInterrupts();
    RunInterrupts(const RunInterrupts&) = delete;
    RunInterrupts& operator=(const RunInterrupts&) = delete;

    // The signal that asked the run to stop, or 0.
    static int Pending();
    // Ends the process by `signal`, as the signal's usual action does, so
    // that whoever started it sees how it ended.
    [[noreturn]] static void EndBy(int signal);

private:
    // A run that reaches no next time (it waits long, or loops within one
    // time) is stopped where it stands a moment after the signal.
    void Watch();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace simrun
