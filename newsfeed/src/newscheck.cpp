/*
 * Runs one HTTP HEAD request on a worker thread and reduces its outcome to a single result code.
 * Start clears the flags and launches Run, which drives libcurl while the progress callback
 * watches cancelled_. Run fills lastError_ and status_, then stores message_ and last of all
 * done_; those first two are plain fields, so read them only once the check has ended. Wait and
 * the destructor join the thread. The time functions turn Unix seconds into FILETIME units so that
 * Last-Modified can be compared with the stored time.
 */
#include "newscheck.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace newsfeed {

namespace {

constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 in FILETIME units

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A nonzero return makes libcurl abort the transfer, which is how Cancel reaches a request that is
// still waiting for the server.
int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(data)->load() ? 1 : 0;
}

}  // namespace

// For example 1700000000 gives 17000000000000000 + 116444736000000000 = 133444736000000000.
int64_t FileTimeFromUnix(int64_t seconds) { return seconds * 10000000LL + kFileTimeUnixEpoch; }
int64_t UnixFromFileTime(int64_t fileTime) { return (fileTime - kFileTimeUnixEpoch) / 10000000LL; }
int64_t FileTimeNow() {
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return since * 10 + kFileTimeUnixEpoch;
}

NewsChecker::NewsChecker(int64_t storedTime, Options options) : storedTime_(storedTime), options_(std::move(options)) {
    GlobalInit();
}

NewsChecker::~NewsChecker() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

bool NewsChecker::Start(const std::string& address) {
    if (IsRunning()) return false;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program.
    if (thread_.joinable()) thread_.join();
    address_ = address;
    cancelled_ = false;
    done_ = false;
    message_ = 0;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool NewsChecker::IsRunning() const { return thread_.joinable() && !done_; }

bool NewsChecker::Cancel() {
    if (!IsRunning()) return false;
    cancelled_ = true;
    return true;
}

uint32_t NewsChecker::Wait() {
    if (thread_.joinable()) thread_.join();
    return done_ ? message_.load() : 0;
}

// One HEAD request: status 200 or 203 makes the page reachable; a
// Last-Modified time at or after the stored time makes it new (whatever
// the status).  Every failure leaves "no news".
void NewsChecker::Run() {
    int result = 1;
    lastError_.clear();
    status_ = 0;
    if (CURL* curl = curl_easy_init()) {
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, address_.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.agent.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, options_.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled_);
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            lastError_ = error[0] ? error : curl_easy_strerror(code);
        } else {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status_);
            if (status_ == 200 || status_ == 203) result = 0;
            // libcurl reports -1 when the answer carries no usable time, so such a page cannot
            // count as new.
            curl_off_t modified = -1;
            if (curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &modified) == CURLE_OK && modified >= 0 &&
                FileTimeFromUnix(int64_t(modified)) >= storedTime_)
                result = 2;
        }
        curl_easy_cleanup(curl);
    } else {
        lastError_ = "cannot start an HTTP request";
    }
    // Cancellation wins over whatever the request brought.
    message_ = cancelled_ ? kCheckCancelled : result == 0 ? kNewsAvailable : result == 2 ? kNewNews : kNoNews;
    // Set last, so that whoever sees done_ also finds the final message_, lastError_ and status_.
    done_ = true;
}

}  // namespace newsfeed
