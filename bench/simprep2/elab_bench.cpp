// Elaboration of generated flat designs: one root unit with N std_logic
// signals, N built-in processes in a ring (process i drives s(i) and waits
// on s(i-1)) and N/2 netlist connections joining the signals of a second
// ring.  Reports the time of E2_SimInit alone (the design is read before it
// is timed), the model arena in use afterwards, and the figures per process.
#include <benchmark/benchmark.h>

#include <elbfetch/elbfetch.h>
#include <fmt/format.h>
#include <journal/journal.h>
#include <librarian/librarian.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "simprep2/simprep2.h"

namespace {

namespace fs = std::filesystem;

// Writes the library "work" with the unit "ring" into `dir`; answers the
// library list.
fs::path Generate(const fs::path& dir, int n) {
    fs::create_directories(dir / "work");
    // The text is put together in memory and written in one go below. The n signals s0, s1 and so
    // on are declared before the n signals w0, w1 and so on, and the processes and connections
    // refer to both by name.
    std::string t = "(_unit VHDL 1.0 (ring 0 1 (rtl 0 1))\n\t(_source(\\ring.vhd\\))\n";
    t += "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n";
    t += "\t\t(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))\n";
    for (int i = 0; i < n; ++i)
        t += fmt::format("\t\t(_signal (_internal s{} ~std_logic 0 {} (_architecture (_uni))))\n", i, 10 + i);
    for (int i = 0; i < n; ++i)
        t += fmt::format("\t\t(_signal (_internal w{} ~std_logic 0 {} (_architecture (_uni))))\n", i, 10 + i);
    t += "\t\t(_process\n";
    // Adding n before taking the remainder closes the ring without a negative index: with n =
    // 1000, p0 drives s0 and waits on s999, and p1 drives s1 and waits on s0.
    for (int i = 0; i < n; ++i)
        t += fmt::format("\t\t\t(p{} (_architecture {} 0 {} (_process (_target (s{})) (_sensitivity (s{})))))\n", i, i,
                         10 + i, i, (i + n - 1) % n);
    // Each connection joins one separate pair, w0 with w1, w2 with w3 and so on, so n = 1000 gives
    // 500 of them. With an odd n the last w stays unjoined, as the test on i + 1 keeps the name
    // within the declared signals.
    for (int i = 0; i + 1 < n; i += 2)
        t += fmt::format("\t\t\t(c{} (_architecture -1 0 {} (_assignment (_alias((w{}) (w{}))))))\n", i, 10 + i, i,
                         i + 1);
    t += "\t\t)\n\t)\n";
    t += fmt::format("\t(_model work ring {} -1)\n)\n", n);
    std::ofstream(dir / "work" / "ring.elb") << t;
    // The binary file holds n single words followed by n records of nine words, 40 * n bytes in
    // all, or 40,000 bytes for n = 1000. The records differ only in their sixth word, 10 + i, the
    // same number that the text gives for process i.
    std::vector<uint32_t> words;
    for (int i = 0; i < n; ++i) words.push_back(3);
    for (int i = 0; i < n; ++i) {
        uint32_t w[9] = {0xF4D5, 3, 0, 0xF9D5, 0, uint32_t(10 + i), 0x130D5, 100, 0};
        words.insert(words.end(), w, w + 9);
    }
    // The words go out as they lie in memory, in the byte order of the host. Each of these streams
    // is a temporary that closes at the end of its statement, so the files are complete before the
    // caller reads them.
    std::ofstream(dir / "work" / "ring.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    std::ofstream(dir / "work" / "work.mod") << "ring \"ring.elb\" \"ring.itf\" \"ring.bin\"\n";
    std::ofstream(dir / "libraries.lst") << "work = work\n";
    return dir / "libraries.lst";
}

// Drops each message it is given, so that printing does not weigh on the measured time.
class QuietSink : public journal::Sink {
public:
    void Write(const journal::Entry&) override {}
};

// Only E2_SimInit runs with the clock on; clearing the model, reading the design and taking the
// arena figures happen while it is paused. The process id and n in the folder name keep parallel
// runs and different sizes apart.
void BM_ElaborateRing(benchmark::State& state) {
    int n = int(state.range(0));
    fs::path dir = fs::temp_directory_path() / fmt::format("simprep2_bench_{}_{}", getpid(), n);
    fs::path list = Generate(dir, n);
    QuietSink quiet;
    journal::ScopedSink scoped(&quiet);
    librarian::Librarian libs;
    std::string error;
    if (!libs.LoadStandardLibraries(&error) || !libs.LoadListFile(list, &error) || !InitLIBRARIAN(list.c_str())) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The model's own block comes from the same arena that is measured. It is taken before the
    // loop, so it is already part of `before` and does not count as elaboration's use.
    auto* model = static_cast<KP_MemoryStructure*>(kpe::ModelArena().Allocate(sizeof(KP_MemoryStructure)));
    KP_ConstructMemoryStructure(model);
    KP_ObjectTotal totals;
    size_t arena = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The model of the round before is cleared first and the design is then read anew, so each
        // round elaborates a fresh design into an empty model.
        E2_Clear();
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, "work", "ring"));
        // Taken after the clearing and the read, so that the difference below covers elaboration
        // alone.
        size_t before = kpe::ModelArena().Used();
        state.ResumeTiming();
        if (!E2_SimInit(model, &totals)) {
            state.SkipWithError("elaboration failed");
            break;
        }
        state.PauseTiming();
        // Later rounds reuse the blocks the first one gave back.
        arena = std::max(arena, kpe::ModelArena().Used() - before);
        state.ResumeTiming();
    }
    // The counts are those of the last round, whereas the arena figure is the largest of all
    // rounds.
    state.counters["processes"] = double(totals.w[3]);
    state.counters["scalars"] = double(totals.w[14]);
    state.counters["drivers"] = double(totals.w[15]);
    state.counters["arena_MB"] = double(arena) / (1 << 20);
    state.counters["bytes_per_process"] = double(arena) / n;
    // Teardown goes in reverse: the model is emptied, then destroyed, and only then is its block
    // given back to the arena. The files are removed last, after the librarian has been closed.
    E2_Clear();
    KP_DestroyMemoryStructure(model);
    kpe::ModelArena().Free(model);
    elbfetch::SetCurrentDesign(nullptr);
    CloseLIBRARIAN();
    fs::remove_all(dir);
}

// A netlist of N built-in cells in one root: cell i is an X_AND2 of nets
// i-1 and i-2 (an X_FF clocked by clk every eighth cell), driving net i; the
// nets are the elements of one bus, so every port shares its element.
fs::path GenerateNetlist(const fs::path& dir, int n) {
    fs::create_directories(dir / "work");
    std::string t = "(_unit EDIF 1.0 (net 0 1 (net 0 1))\n\t(_source(\\net.edf\\))\n";
    t += "\t(_use (std(standard)) (ieee(std_logic_1164)))\n\t(_object\n";
    t += "\t\t(_type (_external ~std_logic (ieee std_logic_1164 std_logic)))\n";
    // The bus runs from n - 1 down to 0, so it has exactly one element for each cell's output.
    t += fmt::format("\t\t(_type (_internal bus 0 1 (_array ~std_logic ((_downto (i {}) (i 0))))))\n", n - 1);
    t += "\t\t(_port (_internal clk ~std_logic 0 2 (_architecture (_in))))\n";
    t += "\t\t(_signal (_internal n bus 0 3 (_architecture (_uni))))\n\t)\n";
    for (int i = 0; i < n; ++i) {
        // The inputs wrap round at the start: with n = 1000, cell 0 reads nets 999 and 998, and
        // cell 1 reads nets 0 and 999.
        int a = (i + n - 1) % n, b = (i + n - 2) % n;
        // Cells 7, 15, 23 and so on are the X_FF ones, 125 of 1000; they use only net i-1, so b
        // plays no part in them.
        if (i % 8 == 7)
            t += fmt::format(
                "\t(_instantiation c{} 0 4 (_entity simprim X_FF)\n\t\t(_port ((CLK) (clk)) ((I) (n({}))) "
                "((O) (n({})))))\n",
                i, a, i);
        else
            t += fmt::format(
                "\t(_instantiation c{} 0 4 (_entity simprim X_AND2)\n\t\t(_port ((I0) (n({}))) ((I1) "
                "(n({}))) ((O) (n({})))))\n",
                i, a, b, i);
    }
    t += ")\n";
    std::ofstream(dir / "work" / "net.elb") << t;
    // The entry names no .bin file, unlike that of the ring, because this unit is written without
    // one.
    std::ofstream(dir / "work" / "work.mod") << "net \"net.elb\" \"net.itf\"\n";
    std::ofstream(dir / "libraries.lst") << "work = work\n";
    return dir / "libraries.lst";
}

// Goes through the same steps as BM_ElaborateRing, with the same split between paused and timed
// work, but relates the arena to the number of cells. The different folder prefix keeps its files
// apart from a ring of the same size.
void BM_ElaborateNetlist(benchmark::State& state) {
    int n = int(state.range(0));
    fs::path dir = fs::temp_directory_path() / fmt::format("simprep2_netbench_{}_{}", getpid(), n);
    fs::path list = GenerateNetlist(dir, n);
    QuietSink quiet;
    journal::ScopedSink scoped(&quiet);
    librarian::Librarian libs;
    std::string error;
    if (!libs.LoadStandardLibraries(&error) || !libs.LoadListFile(list, &error) || !InitLIBRARIAN(list.c_str())) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* model = static_cast<KP_MemoryStructure*>(kpe::ModelArena().Allocate(sizeof(KP_MemoryStructure)));
    KP_ConstructMemoryStructure(model);
    KP_ObjectTotal totals;
    size_t arena = 0;
    for (auto _ : state) {
        state.PauseTiming();
        E2_Clear();
        elbfetch::SetCurrentDesign(elbfetch::LoadDesign(libs, "work", "net"));
        size_t before = kpe::ModelArena().Used();
        state.ResumeTiming();
        if (!E2_SimInit(model, &totals)) {
            state.SkipWithError("elaboration failed");
            break;
        }
        state.PauseTiming();
        arena = std::max(arena, kpe::ModelArena().Used() - before);
        state.ResumeTiming();
    }
    state.counters["cells"] = double(n);
    state.counters["processes"] = double(totals.w[3]);
    state.counters["signals"] = double(totals.w[0]);
    state.counters["arena_MB"] = double(arena) / (1 << 20);
    state.counters["bytes_per_cell"] = double(arena) / n;
    E2_Clear();
    KP_DestroyMemoryStructure(model);
    kpe::ModelArena().Free(model);
    elbfetch::SetCurrentDesign(nullptr);
    CloseLIBRARIAN();
    fs::remove_all(dir);
}

// The number of rounds is fixed because the library would otherwise choose it from the timed part
// alone and could repeat the untimed reading of a large design many times.
BENCHMARK(BM_ElaborateNetlist)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The sizes are ten times apart, so time that grows in proportion to n rises about tenfold from
// one to the next, while bytes_per_process stays level.
BENCHMARK(BM_ElaborateRing)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
