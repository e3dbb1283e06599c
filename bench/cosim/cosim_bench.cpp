// Simulate exchanges per second over the co-simulation link, as the kernel
// makes them (command word, reset the response, set the request, wait for
// the response): the link's own cost, without a model behind it.
//   BM_ExchangeThread/N   the other side a thread of this process
//   BM_ExchangePeer/N     the other side cosimpeer (--model copy), a process
// N is the number of ports (half inputs, half outputs).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "cosimlink/link.h"
#include "platform/process.h"

namespace {

using namespace cosimlink;

// One co-simulation link, owned here: a shared buffer and two events, created under names derived
// from the tag. Both benchmarks time the same Exchange and differ only in who answers, a thread
// using this object directly or a process that opens the link by the names kept here.
struct Link {
    std::unique_ptr<SharedBuffer> buffer;
    std::unique_ptr<Event> request, response;
    explicit Link(const std::string& tag) {
        const Names n = LinkNames(0, tag);
        std::string why;
        buffer = SharedBuffer::Create(n.buffer, kMinBufferSize, &why);
        request = Event::Create(n.request, &why);
        response = Event::Create(n.response, &why);
        if (!buffer || !request || !response) throw std::runtime_error(why);
        names = n;
    }
    bool Exchange(int32_t command) {
        buffer->SetWord(0, command);
        // Resetting after the request could wipe out a quick peer's answer, and the wait would
        // then run its full ten seconds. The command is written first so that the woken peer finds
        // it.
        response->Reset();
        request->Set();
        return response->WaitFor(std::chrono::seconds(10)) == Event::Wait::Signalled;
    }
    Names names;
};

std::string PortText(int ports) {
    std::string text = fmt::format("{}\n", ports);
    for (int i = 0; i < ports; ++i)
        text += fmt::format("{}. p{}, {}, STD_LOGIC\n", i + 1, i, i < ports / 2 ? "in" : "out");
    return text;
}

void BM_ExchangeThread(benchmark::State& state) {
    const int ports = int(state.range(0));
    Link link(fmt::format("bench{}", getpid()));
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (!stop) {
            // The timeout lets the thread look at the stop flag again when no request comes.
            if (link.request->WaitFor(std::chrono::milliseconds(100)) != Event::Wait::Signalled) continue;
            if (link.buffer->Word(0) == command::Terminate) return;
            // Copies each input slot to its output: with four ports, slot 0 to 2 and 1 to 3.
            for (int i = ports / 2; i < ports; ++i)
                link.buffer->SetWord(SlotOffset(uint32_t(i)), link.buffer->Word(SlotOffset(uint32_t(i - ports / 2))));
            link.response->Set();
        }
    });
    for (auto _ : state)
        if (!link.Exchange(command::Simulate)) state.SkipWithError("no answer");
    // Sent without Exchange, since the thread returns on Terminate without setting the response.
    // The join must come before the link, which the thread uses by reference, is destroyed.
    link.buffer->SetWord(0, command::Terminate);
    link.request->Set();
    stop = true;
    peer.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeThread)->Arg(4)->Arg(256)->UseRealTime();

void BM_ExchangePeer(benchmark::State& state) {
    const int ports = int(state.range(0));
    Link link(fmt::format("bench{}", getpid()));
    link.buffer->SetWord(0, command::Initialise);
    link.buffer->SetText(kTextOffset, PortText(ports));
    std::string why;
    const auto pid = plat::Spawn(COSIMPEER_EXE, {"cosimpeer", "--model", "copy", link.names.buffer,
                                                 std::to_string(kMinBufferSize), link.names.request,
                                                 link.names.response},
                                 {}, &why);
    if (!pid) {
        state.SkipWithError(why.c_str());
        return;
    }
    // An answer alone is not enough: the status in word 4 must also be Done before timing starts.
    if (!link.Exchange(command::Initialise) || link.buffer->Word(4) != status::Done) {
        state.SkipWithError("cosimpeer did not initialise");
    } else {
        for (auto _ : state)
            if (!link.Exchange(command::Simulate)) state.SkipWithError("no answer");
    }
    link.buffer->SetWord(0, command::Terminate);
    link.request->Set();
    plat::WaitProcess(*pid);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangePeer)->Arg(4)->Arg(256)->UseRealTime();

}  // namespace
