// The simulation thread: started suspended, it suspends itself between runs
// and a command resumes it.  Suspending and resuming go through one gate (a
// mutex and a condition variable), so a resume never finds the thread half
// way between clearing its running bit and waiting.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kpc {

class SimThread {
public:
    // Starts `body` on a new thread that waits at the gate until the first
    // Resume.
    explicit SimThread(std::function<int(SimThread&)> body);
    ~SimThread();
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    // From the host: the suspend count before this call (1 when the thread
    // was waiting at the gate; 0 when it was running; -1 once it ended).
    int Resume();
    // From the thread: runs `beforeWait` under the gate's lock, then waits
    // until resumed.
    void Suspend(const std::function<void()>& beforeWait);
    // Waits until the acknowledgement `acked` holds (checked under the
    // gate's lock); the thread calls Notify after it made it true.
    void WaitFor(const std::function<bool()>& acked);
    void Notify();

    bool Ended() const;
    int ExitCode() const;
    // Waits for the thread's end.
    void Join();

private:
    void Main(std::function<int(SimThread&)> body);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    int suspendCount_ = 1;
    bool ended_ = false;
    int exitCode_ = 0;
    std::thread thread_;
};

}  // namespace kpc
