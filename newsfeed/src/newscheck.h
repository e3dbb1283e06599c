// The news check: one HTTP HEAD request for the news page on a thread of
// its own, telling whether the page is reachable and whether it changed
// since a stored time.  The thread touches only its checker; the owner
// asks for the result on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace newsfeed {

// The results as the plug-in's window receives them (timer identifiers).
inline constexpr uint32_t kNoNews = 100;
inline constexpr uint32_t kNewsAvailable = 101;
inline constexpr uint32_t kNewNews = 102;
inline constexpr uint32_t kCheckCancelled = 103;

// Windows FILETIME (100 ns since 1601, UTC) and Unix time.
int64_t FileTimeFromUnix(int64_t seconds);
int64_t UnixFromFileTime(int64_t fileTime);
int64_t FileTimeNow();

class NewsChecker {
public:
    struct Options {
        std::string agent = "Veltrix Web News";
        long connectTimeoutSeconds = 30;
        long timeoutSeconds = 60;  // the whole request
    };

    // storedTime: the "Checked" time of the plug-in's previous start.
    NewsChecker(int64_t storedTime, Options options);
    explicit NewsChecker(int64_t storedTime) : NewsChecker(storedTime, Options()) {}
    ~NewsChecker();  // cancels and waits for a running check
    NewsChecker(const NewsChecker&) = delete;
    NewsChecker& operator=(const NewsChecker&) = delete;

    // Starts the check of `address`; false when one is running already.
    bool Start(const std::string& address);
    // True while the check has not finished.
    bool IsRunning() const;
    // Asks a running check to stop; false when none runs.
    bool Cancel();
    // Waits for the check to end and gives its result (kNoNews ...
    // kCheckCancelled); 0 when none was started.
    uint32_t Wait();
    // The result once IsRunning() is false (0 before).
    uint32_t Result() const { return done_ ? message_.load() : 0; }
    // The library's error text of the last failing step ("" when none).
    const std::string& LastError() const { return lastError_; }
    long Status() const { return status_; }

private:
    void Run();

    int64_t storedTime_;
    Options options_;
    std::string address_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    std::atomic<uint32_t> message_{0};
    std::string lastError_;
    long status_ = 0;
};

}  // namespace newsfeed
