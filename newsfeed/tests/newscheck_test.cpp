// The news check against an HTTP server of the test's own on 127.0.0.1:
// reachable, new and unchanged pages, and the failing answers (refused
// connection, timeout, 404, redirect loop, cancel), none of which hangs.
#include "newscheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace newsfeed;

// A one-thread HTTP server: each request's path goes to the answer
// function, which gives the whole response, or "" to keep the connection
// open without answering (until the server ends).
class Server {
public:
    // Port 0 lets the kernel pick a free port, and getsockname reads it back for Url. Listening
    // starts before the thread does, so a client may connect as soon as the constructor returns.
    // The pipe exists to wake Serve when the server ends.
    explicit Server(std::function<std::string(const std::string& request)> answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        ::pipe(stop_);
        thread_ = std::thread([this] { Serve(); });
    }
    // A byte in the pipe ends Serve's poll. Only after the join are the held connections and
    // descriptors closed, since Serve still uses them until then.
    ~Server() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> Requests() {
        // The server thread appends while the test reads, so a copy is made under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string request;
            char buf[1024];
            // A request may arrive in several pieces; the blank line ends its headers, and a HEAD
            // request has no body to wait for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            const std::string response = answer_(request);
            // Left open unanswered, the connection keeps the client waiting; closing it would show
            // up as a failure at once.
            if (response.empty()) {
                held_.push_back(c);
                continue;
            }
            (void)!::write(c, response.data(), response.size());
            ::close(c);
        }
    }

    std::function<std::string(const std::string&)> answer_;
    int fd_ = -1, stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

std::string Response(int status, const std::string& headers = "") {
    // "Connection: close" matches the server, which answers one request per connection.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kStored = 1700000000;
// One second before the stored time, exactly at it, and hours after it. The middle one pins down
// that an equal time counts as new.
const char* const kBefore = "Last-Modified: Tue, 14 Nov 2023 22:13:19 GMT\r\n";
const char* const kAt = "Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n";
const char* const kAfter = "Last-Modified: Wed, 15 Nov 2023 08:00:00 GMT\r\n";

std::string PathOf(const std::string& request) {
    // For "HEAD /old HTTP/1.1" a is 5 and the next space is at 9, which cuts out "/old".
    const size_t a = request.find(' ') + 1;
    return request.substr(a, request.find(' ', a) - a);
}

TEST(NewsCheck, AnswersOfTheServer) {
    Server server([](const std::string& request) {
        const std::string path = PathOf(request);
        if (path == "/old") return Response(200, kBefore);
        if (path == "/same") return Response(200, kAt);
        if (path == "/new") return Response(200, kAfter);
        if (path == "/plain") return Response(200);
        if (path == "/203") return Response(203, kBefore);
        if (path == "/missing") return Response(404);
        // The date decides even on a 404, so this gives kNewNews where /missing gives kNoNews.
        if (path == "/missing-new") return Response(404, kAfter);
        if (path == "/moved") return Response(301, "Location: /old\r\n");
        // Redirects to itself until the limit of 10 stops libcurl with an error.
        if (path == "/loop") return Response(302, "Location: /loop\r\n");
        if (path == "/error") return Response(500, kBefore);
        return Response(404);
    });
    const struct {
        const char* path;
        uint32_t result;
    } cases[] = {
        {"/old", kNewsAvailable},      {"/same", kNewNews},     {"/new", kNewNews},
        {"/plain", kNewsAvailable},    {"/203", kNewsAvailable}, {"/missing", kNoNews},
        {"/missing-new", kNewNews},    {"/moved", kNewsAvailable}, {"/loop", kNoNews},
        {"/error", kNoNews},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new checker per case, so no state carries over.
        NewsChecker checker(FileTimeFromUnix(kStored));
        ASSERT_TRUE(checker.Start(server.Url(c.path)));
        EXPECT_EQ(checker.Wait(), c.result) << checker.LastError();
        EXPECT_FALSE(checker.IsRunning());
    }
    // Requests keep their order of arrival, so the first belongs to /old; rfind from 0 tests for a
    // prefix.
    const std::string first = server.Requests().front();
    EXPECT_EQ(first.rfind("HEAD /old HTTP/1.1\r\n", 0), 0u) << first;
    EXPECT_NE(first.find("User-Agent: Veltrix Web News\r\n"), std::string::npos) << first;
}

TEST(NewsCheck, UnreachableServersAndBadAddressesGiveNoNews) {
    // A port nobody listens on: bound, then closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/news.html";
    ::close(fd);
    // Each address fails before any HTTP answer: a refused port, an empty and a malformed address,
    // a scheme outside the allowed http and https, and port 0.
    for (const std::string& address : {refused, std::string(), std::string("not a url"),
                                       std::string("file:///etc/passwd"), std::string("http://127.0.0.1:0/")}) {
        SCOPED_TRACE(address);
        NewsChecker checker(FileTimeFromUnix(kStored));
        ASSERT_TRUE(checker.Start(address));
        EXPECT_EQ(checker.Wait(), kNoNews);
        // A 404 would give kNoNews as well; the error text shows that the request itself failed.
        EXPECT_NE(checker.LastError(), "");
    }
}

TEST(NewsCheck, ServerThatNeverAnswersTimesOutOrIsCancelled) {
    Server server([](const std::string&) { return std::string(); });
    NewsChecker::Options quick;
    // The whole request may take one second instead of the default 60, so the test ends soon.
    quick.timeoutSeconds = 1;
    NewsChecker timed(FileTimeFromUnix(kStored), quick);
    ASSERT_TRUE(timed.Start(server.Url("/news.html")));
    EXPECT_EQ(timed.Wait(), kNoNews);

    NewsChecker cancelled(FileTimeFromUnix(kStored));
    ASSERT_TRUE(cancelled.Start(server.Url("/news.html")));
    EXPECT_FALSE(cancelled.Start(server.Url("/other")));  // one check at a time
    // The request is still hanging here, so Cancel finds it running; Wait returns once the
    // progress callback has seen the flag.
    EXPECT_TRUE(cancelled.Cancel());
    EXPECT_EQ(cancelled.Wait(), kCheckCancelled);
    EXPECT_FALSE(cancelled.Cancel());  // nothing runs any more

    // Deleting a checker whose request hangs ends it too.
    auto pending = std::make_unique<NewsChecker>(FileTimeFromUnix(kStored));
    ASSERT_TRUE(pending->Start(server.Url("/news.html")));
    // The destructor has to cancel as well as join; joining alone would last until the 60 second
    // timeout.
    pending.reset();
}

TEST(NewsCheck, TimesConvertBetweenUnixAndFileTime) {
    EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000LL);
    // Whole seconds survive the round trip, as each is 10000000 units.
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(kStored)), kStored);
    EXPECT_GT(FileTimeNow(), FileTimeFromUnix(kStored));
}

}  // namespace
