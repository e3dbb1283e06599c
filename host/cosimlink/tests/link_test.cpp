// The link's objects on their own: names, sizes, the event semantics both
// sides rely on, bounded buffer access and the texts each side parses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "cosimlink/link.h"

namespace {

using namespace cosimlink;

std::string Tag() { return "t" + std::to_string(getpid()); }

TEST(CosimLink, NamesAndSizes) {
    const Names bare = LinkNames(0, "");
    EXPECT_EQ(bare.request, "client_request0");
    EXPECT_EQ(bare.response, "server_response0");
    EXPECT_EQ(bare.buffer, "buffer0");
    EXPECT_EQ(LinkNames(12, "77").buffer, "buffer12.77");
    EXPECT_EQ(BufferSizeFor(10), 65536u);
    EXPECT_EQ(BufferSizeFor(65520), 65536u);
    EXPECT_EQ(BufferSizeFor(70000), 70016u);
    EXPECT_EQ(SlotOffset(0), 8u);
    EXPECT_EQ(SlotOffset(3), 32u);
}

TEST(CosimLink, EventIsManualResetAndWaitsEnd) {
    std::string why;
    auto e = Event::Create("cosim_event." + Tag(), &why);
    ASSERT_TRUE(e) << why;
    // Created twice: refused, so two kernels never share a link.
    EXPECT_FALSE(Event::Create("cosim_event." + Tag(), &why));
    EXPECT_NE(why.find("cosim_event"), std::string::npos);
    auto other = Event::Open("cosim_event." + Tag(), &why);
    ASSERT_TRUE(other) << why;
    // Set twice is signalled once.
    e->Set();
    e->Set();
    EXPECT_EQ(other->WaitFor(std::chrono::milliseconds(0)), Event::Wait::Signalled);
    EXPECT_EQ(other->WaitFor(std::chrono::milliseconds(0)), Event::Wait::TimedOut);
    e->Set();
    e->Reset();
    EXPECT_EQ(other->WaitFor(std::chrono::milliseconds(0)), Event::Wait::TimedOut);
    // A side that died ends the wait at once, whatever the time-out.
    EXPECT_EQ(other->WaitFor(std::chrono::hours(1), [] { return false; }), Event::Wait::Abandoned);
    // Set from another thread while waiting.
    std::thread t([&] { e->Set(); });
    EXPECT_EQ(other->WaitFor(std::chrono::seconds(30), [] { return true; }), Event::Wait::Signalled);
    t.join();
    // The creator's end removes the name; an opened handle does not.
    other.reset();
    EXPECT_TRUE(SemaphoreExists("cosim_event." + Tag()));
    e.reset();
    EXPECT_FALSE(SemaphoreExists("cosim_event." + Tag()));
}

TEST(CosimLink, BufferAccessIsBounded) {
    std::string why;
    const std::string name = "cosim_buffer." + Tag();
    auto b = SharedBuffer::Create(name, kMinBufferSize, &why);
    ASSERT_TRUE(b) << why;
    EXPECT_FALSE(SharedBuffer::Create(name, kMinBufferSize, &why));
    // Opening asks for no more than the object holds.
    EXPECT_FALSE(SharedBuffer::Open(name, kMinBufferSize * 2, &why));
    EXPECT_NE(why.find("holds"), std::string::npos);
    auto peer = SharedBuffer::Open(name, kMinBufferSize, &why);
    ASSERT_TRUE(peer) << why;
    b->SetWord(0, -1);
    EXPECT_EQ(peer->Word(0), -1);
    EXPECT_TRUE(b->SetText(8, "top/u1/a"));
    EXPECT_EQ(peer->Text(8), "top/u1/a");
    // Past the end: nothing written, nothing read.
    EXPECT_FALSE(b->SetText(kMinBufferSize - 3, "abc"));
    b->SetWord(kMinBufferSize - 2, 7);
    EXPECT_EQ(b->Word(kMinBufferSize - 2), 0);
    // A text without its NUL ends at the buffer's end.
    std::memset(b->Data() + kMinBufferSize - 4, 'x', 4);
    EXPECT_EQ(peer->Text(kMinBufferSize - 4), "xxxx");
    b.reset();
    EXPECT_FALSE(SharedMemoryExists(name));
    EXPECT_EQ(peer->Text(8), "top/u1/a");  // the peer's mapping stays
}

TEST(CosimLink, PeerTexts) {
    std::vector<PortLine> ports;
    std::string why;
    ASSERT_TRUE(ParsePortText("3\n1. d(1), in, STD_LOGIC\n2. q, out, BIT\n3. x, buffer, STD_LOGIC\n", ports, &why))
        << why;
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "d(1)");
    EXPECT_TRUE(ports[0].Input());
    EXPECT_EQ(ports[1].type, "BIT");
    EXPECT_FALSE(ports[2].Input());
    EXPECT_TRUE(ParsePortText("0\n", ports, &why));
    EXPECT_TRUE(ports.empty());
    for (const char* bad : {"", "x\n", "2\n1. a, in, BIT\n", "1\n2. a, in, BIT\n", "1\n1. a in BIT\n"})
        EXPECT_FALSE(ParsePortText(bad, ports, &why)) << bad;

    PeerArguments a;
    std::vector<std::string> argv{"peer", "--model", "x", "buffer0.1", "65536", "client_request0.1",
                                  "server_response0.1"};
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    ASSERT_TRUE(ParsePeerArguments(int(args.size()), args.data(), a, &why)) << why;
    EXPECT_EQ(a.buffer, "buffer0.1");
    EXPECT_EQ(a.size, 65536u);
    EXPECT_EQ(a.response, "server_response0.1");
    argv[4] = "100";  // below the smallest buffer
    args.clear();
    for (auto& s : argv) args.push_back(s.data());
    EXPECT_FALSE(ParsePeerArguments(int(args.size()), args.data(), a, &why));
    EXPECT_FALSE(ParsePeerArguments(3, args.data(), a, &why));
}

}  // namespace
