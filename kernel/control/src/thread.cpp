/*
 * Runs a body on its own thread and lets another thread continue it after each stop. Both sides
 * share one suspend count under one mutex. The start gate, suspension and acknowledgement all wait
 * on the same condition variable, so wakeups use notify_all and each waiter rechecks its own
 * condition.
 */
#include "thread.h"

namespace kpc {

// thread_ is the last member declared, so the mutex, count and flags exist before Main can touch
// them.
SimThread::SimThread(std::function<int(SimThread&)> body) : thread_([this, b = std::move(body)] { Main(b); }) {}

SimThread::~SimThread() { Join(); }

void SimThread::Main(std::function<int(SimThread&)> body) {
    {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return suspendCount_ == 0; });
    }
    int code = body(*this);
    std::lock_guard lock(mu_);
    ended_ = true;
    exitCode_ = code;
    cv_.notify_all();
}

int SimThread::Resume() {
    std::lock_guard lock(mu_);
    if (ended_) return -1;
    int previous = suspendCount_;
    if (suspendCount_ > 0) --suspendCount_;
    cv_.notify_all();
    return previous;
}

void SimThread::Suspend(const std::function<void()>& beforeWait) {
    std::unique_lock lock(mu_);
    // Runs with mu_ held, so beforeWait must not call this object's locking methods: that would
    // deadlock.
    if (beforeWait) beforeWait();
    ++suspendCount_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return suspendCount_ == 0; });
}

void SimThread::WaitFor(const std::function<bool()>& acked) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return acked() || ended_; });
}

void SimThread::Notify() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
}

bool SimThread::Ended() const {
    std::lock_guard lock(mu_);
    return ended_;
}

int SimThread::ExitCode() const {
    std::lock_guard lock(mu_);
    return exitCode_;
}

void SimThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace kpc
