// The i386 executor: raw speed on a loop-heavy code unit and the cost of a
// short process activation (enter, ~58 instructions, a gate that
// suspends).  The same benchmarks chose the interpreter over a resident
// Unicorn (kernel/engine/x86/README.md).
//
//   build/default/bench/x86/x86_bench [--benchmark_filter=...]
//
// The code units are bytes checked with `as --32` / `objdump -M intel`
// (disassembly beside each).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "arena.h"
#include "kernel/words.h"
#include "x86/executor.h"

namespace {

using namespace kpe::x86;

// 10 instructions a round; EBX data, ECX rounds.
const uint8_t kLoopUnit[] = {
    0x8b, 0x04, 0xb3,        // mov eax, [ebx+esi*4]
    0x01, 0xd0,              // add eax, edx
    0x31, 0xc2,              // xor edx, eax
    0x89, 0x04, 0xb3,        // mov [ebx+esi*4], eax
    0x46,                    // inc esi
    0x83, 0xe6, 0x0f,        // and esi, 15
    0xd1, 0xe2,              // shl edx, 1
    0x83, 0xd2, 0x00,        // adc edx, 0
    0x49,                    // dec ecx
    0x75, 0xea,              // jnz loop
    0xe8, 0,    0,    0, 0,  // call STOP
};
constexpr int kLoopInsns = 10;

// A process body: 58 instructions from its entry to the wait, then back to
// the entry when resumed.  EBX is the data area.
const uint8_t kActivationUnit[] = {
    0xb9, 0x08, 0x00, 0x00, 0x00,              // entry: mov ecx, 8
    0x8b, 0x04, 0x8b,                          // l: mov eax, [ebx+ecx*4]
    0x03, 0x44, 0x8b, 0x40,                    // add eax, [ebx+ecx*4+0x40]
    0x89, 0x84, 0x8b, 0x80, 0x00, 0x00, 0x00,  // mov [ebx+ecx*4+0x80], eax
    0x39, 0xd0,                                // cmp eax, edx
    0x0f, 0x9f, 0xc0,                          // setg al
    0x49,                                      // dec ecx
    0x75, 0xea,                                // jnz l
    0xe8, 0,    0,    0,    0,                 // call WAIT
    0xeb, 0xde,                                // jmp entry
};
constexpr int kActivationInsns = 1 + 8 * 7 + 1;
constexpr uint32_t kCallOffset = 27;

// call GATE; dec ecx; jnz back: a gate round trip and two instructions.
const uint8_t kGateLoopUnit[] = {
    0xe8, 0,    0, 0, 0,  // l: call NOTHING
    0x49,                 // dec ecx
    0x75, 0xf8,           // jnz l
    0xe8, 0,    0, 0, 0,  // call STOP
};

using Factory = std::unique_ptr<Executor> (*)(const kpe::Arena&);

constexpr int kProcesses = 64;

struct Machine {
    kpe::Arena arena{64 << 20};
    std::unique_ptr<Executor> x;
    uint32_t code = 0, stackTop = 0, gates = 0, data = 0;
    int gateCount = 0;

    explicit Machine(Factory make) {
        code = kpe::WordOf(arena.Allocate(4096));
        stackTop = kpe::WordOf(arena.Allocate(65536)) + 65536 - 64;
        gates = kpe::WordOf(arena.Allocate(256));
        data = kpe::WordOf(arena.Allocate(256 * kProcesses));
        x = make(arena);
    }
    uint32_t Gate(GateFn fn, void* ctx) {
        uint32_t a = gates + 4 * gateCount++;
        x->AddGate(a, GateSpec{fn, ctx, 0, "bench"});
        return a;
    }
    // Copies a unit to the code block, pointing its call at `offset` to `target`.
    void Load(const uint8_t* bytes, size_t n, std::initializer_list<std::pair<uint32_t, uint32_t>> calls) {
        std::memcpy(kpe::Ptr<uint8_t>(code), bytes, n);
        for (auto [offset, target] : calls) {
            uint32_t rel = target - (code + offset + 5);
            std::memcpy(kpe::Ptr<uint8_t>(code + offset + 1), &rel, 4);
        }
        x->CodeChanged(code, uint32_t(n));
    }
};

void Stop(void*, GateCall& g) { g.Stop(); }
void Nothing(void*, GateCall&) {}
void Suspend(void*, GateCall& g) { g.ReturnAndStop(); }

void Loop(benchmark::State& state, Factory make) {
    Machine m(make);
    uint32_t stop = m.Gate(&Stop, nullptr);
    m.Load(kLoopUnit, sizeof kLoopUnit, {{22, stop}});
    const uint32_t rounds = 1000000;
    for (auto _ : state) {
        m.x->Set(kEbx, m.data);
        m.x->Set(kEcx, rounds);
        m.x->Set(kEsi, 0);
        m.x->Set(kEsp, m.stackTop);
        m.x->SetEip(m.code);
        RunResult r = m.x->Run(0);
        if (r.kind != StopKind::kGate) state.SkipWithError("the loop did not reach its end");
    }
    state.counters["insn/s"] =
        benchmark::Counter(double(state.iterations()) * rounds * kLoopInsns, benchmark::Counter::kIsRate);
}

// One Run per activation: the executor entered and left every time.
void Activation(benchmark::State& state, Factory make) {
    Machine m(make);
    uint32_t wait = m.Gate(&Suspend, nullptr);
    m.Load(kActivationUnit, sizeof kActivationUnit, {{kCallOffset, wait}});
    int p = 0;
    for (auto _ : state) {
        m.x->Set(kEbx, m.data + 256 * p);
        m.x->Set(kEsp, m.stackTop);
        m.x->SetEip(m.code);
        RunResult r = m.x->Run(0);
        if (r.kind != StopKind::kGate) state.SkipWithError("no suspension");
        p = (p + 1) % kProcesses;
    }
    state.counters["activations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["insn/s"] =
        benchmark::Counter(double(state.iterations()) * kActivationInsns, benchmark::Counter::kIsRate);
}

// The suspending gate switches to the next process itself: one Run for
// many activations (how a resident emulator would be used).
struct Switcher {
    Machine* m;
    int process = 0;
    int left = 0;
    static void Gate(void* self, GateCall& g) {
        auto* s = static_cast<Switcher*>(self);
        if (--s->left == 0) {
            g.Stop();
            return;
        }
        s->process = (s->process + 1) % kProcesses;
        g.Set(kEbx, s->m->data + 256 * s->process);
        g.Set(kEsp, s->m->stackTop);
        g.Jump(s->m->code);
    }
};

void ResidentActivation(benchmark::State& state, Factory make) {
    Machine m(make);
    Switcher sw{&m};
    uint32_t wait = m.Gate(&Switcher::Gate, &sw);
    m.Load(kActivationUnit, sizeof kActivationUnit, {{kCallOffset, wait}});
    const int batch = 10000;
    for (auto _ : state) {
        sw.left = batch;
        m.x->Set(kEbx, m.data);
        m.x->Set(kEsp, m.stackTop);
        m.x->SetEip(m.code);
        RunResult r = m.x->Run(0);
        if (r.kind != StopKind::kGate) state.SkipWithError("no stop");
    }
    state.counters["activations/s"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
    state.counters["ns/activation"] = benchmark::Counter(double(state.iterations()) * batch,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void GateRoundTrip(benchmark::State& state, Factory make) {
    Machine m(make);
    uint32_t nothing = m.Gate(&Nothing, nullptr);
    uint32_t stop = m.Gate(&Stop, nullptr);
    m.Load(kGateLoopUnit, sizeof kGateLoopUnit, {{0, nothing}, {8, stop}});
    const uint32_t calls = 100000;
    for (auto _ : state) {
        m.x->Set(kEcx, calls);
        m.x->Set(kEsp, m.stackTop);
        m.x->SetEip(m.code);
        RunResult r = m.x->Run(0);
        if (r.kind != StopKind::kGate) state.SkipWithError("no stop");
    }
    state.counters["gates/s"] = benchmark::Counter(double(state.iterations()) * calls, benchmark::Counter::kIsRate);
    state.counters["ns/gate"] = benchmark::Counter(double(state.iterations()) * calls,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Loop, interpreter, &MakeInterpreter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Activation, interpreter, &MakeInterpreter);
BENCHMARK_CAPTURE(ResidentActivation, interpreter, &MakeInterpreter)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GateRoundTrip, interpreter, &MakeInterpreter)->Unit(benchmark::kMicrosecond);

}  // namespace
