#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "kernel/control/simulator.h"

namespace simrun {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];
std::atomic<int> g_pending{0};
std::atomic<bool> g_installed{false};

int Slot(int sig) {
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig) return i;
    return 0;
}

// Only async-signal-safe calls: an atomic exchange, sigaction and raise.
void OnSignal(int sig) {
    int none = 0;
    if (g_installed.load() && g_pending.compare_exchange_strong(none, sig)) return;
    // Again, or outside a run: the signal's earlier course.
    ::sigaction(sig, &g_previous[Slot(sig)], nullptr);
    ::raise(sig);
}

}  // namespace

RunInterrupts::RunInterrupts() {
    g_pending.store(0);
    for (int i = 0; i < 3; ++i) {
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
        // A signal ignored from the start (a background job's Ctrl-C, nohup)
        // stays ignored.
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, nullptr);
    }
    g_installed.store(true);
    watcher_ = std::thread([this] { Watch(); });
}

void RunInterrupts::Watch() {
    using namespace std::chrono;
    std::unique_lock lock(mutex_);
    steady_clock::time_point since{};
    bool broken = false;
    while (!wake_.wait_for(lock, milliseconds(50), [this] { return done_; })) {
        if (!Pending() || broken) continue;
        if (since == steady_clock::time_point{}) since = steady_clock::now();
        if (steady_clock::now() - since >= seconds(1)) {
            BSimul::SoftBreak();
            broken = true;
        }
    }
}

RunInterrupts::~RunInterrupts() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    watcher_.join();
    g_installed.store(false);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

int RunInterrupts::Pending() { return g_pending.load(std::memory_order_relaxed); }

void RunInterrupts::EndBy(int signal) {
    // The earlier handler (which removes temporaries) runs first where there
    // was one; it ends the process by the signal itself.
    ::sigaction(signal, &g_previous[Slot(signal)], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // A handler that returned: the default action.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace simrun
