// Removing this process's temporaries when a signal ends it.
//
// The signal handler may only use async-signal-safe calls, so the list it
// walks is built for it: entries are linked once and never freed, each holds
// its path in a buffer of its own, and an entry is "active" only while its
// buffer holds a complete path.  Registering and releasing take a mutex (they
// run in normal context); the handler only reads.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files.h"

namespace plat {

class TemporaryEntry {
public:
    std::atomic<bool> active{false};
    char* path = nullptr;
    size_t capacity = 0;
    TemporaryEntry* next = nullptr;
};

namespace {

std::atomic<TemporaryEntry*> g_head{nullptr};
std::mutex g_lock;  // guards reuse of entries and the installation
bool g_installed = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaries(int sig) {
    for (TemporaryEntry* e = g_head.load(std::memory_order_acquire); e; e = e->next)
        if (e->active.load(std::memory_order_acquire)) ::unlink(e->path);
    // SA_RESETHAND restored the default action: the signal ends the process
    // once this handler returns, with the status a caller expects.
    ::raise(sig);
}

void InstallLocked() {
    if (g_installed) return;
    g_installed = true;
    for (int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;  // the program's own choice
        struct sigaction sa {};
        sa.sa_handler = RemoveTemporaries;
        sigemptyset(&sa.sa_mask);
        for (int other : kSignals) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

TemporaryEntry* TrackTemporary(const std::filesystem::path& path) {
    const std::string& p = path.native();
    std::lock_guard<std::mutex> guard(g_lock);
    InstallLocked();
    TemporaryEntry* e = nullptr;
    for (TemporaryEntry* c = g_head.load(std::memory_order_relaxed); c; c = c->next)
        if (!c->active.load(std::memory_order_relaxed) && c->capacity > p.size()) {
            e = c;
            break;
        }
    if (!e) {
        e = new TemporaryEntry;  // kept for the life of the process, reused
        e->capacity = p.size() + 1 < 256 ? 256 : p.size() + 1;
        e->path = new char[e->capacity];
        e->next = g_head.load(std::memory_order_relaxed);
        std::memcpy(e->path, p.c_str(), p.size() + 1);
        e->active.store(true, std::memory_order_relaxed);
        g_head.store(e, std::memory_order_release);
        return e;
    }
    std::memcpy(e->path, p.c_str(), p.size() + 1);
    e->active.store(true, std::memory_order_release);
    return e;
}

void UntrackTemporary(TemporaryEntry* entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> guard(g_lock);
    entry->active.store(false, std::memory_order_release);
}

}  // namespace plat
