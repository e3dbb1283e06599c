// Throughput of the assembler on machine-written code units.
#include <benchmark/benchmark.h>

#include <string>

#include "opcoder/opcoder.h"

namespace {

// Labels carry both the unit and the block number, so none repeats in the text: two units of 20
// blocks give skip0_0 to skip1_19. The digits after i_0x come from std::to_string and are
// therefore decimal, so the tenth unit uses i_0x10_3.
std::string MakeText(int units, int linesPerUnit) {
    std::string text = ";$i_0x100_1 4\n;$xi 64\n";
    for (int u = 0; u < units; ++u) {
        text += ";unit\n;$i_0x" + std::to_string(u + 1) + "_3 4\n";
        for (int k = 0; k < linesPerUnit; ++k) {
            text += ";src 1 " + std::to_string(k) + "\n";
            text += "  MOV EAX,(i_0x" + std::to_string(u + 1) + "_3)[EBP]\n";
            text += "  ADD EAX,(xi_8)[EBP][ESI*4]\n";
            text += "  CMP EAX,200\n";
            text += "  JE skip" + std::to_string(u) + "_" + std::to_string(k) + "\n";
            text += "  CALL c_1050837_VerilogProcessLoop\n";
            text += "skip" + std::to_string(u) + "_" + std::to_string(k) + ":\n";
        }
        text += "  RET\n";
    }
    return text;
}

// The text is built once before the loop, so only Assemble is measured. With 8 units it has 2 + 8
// * (2 + 20 * 6 + 1) = 986 lines.
void BM_Assemble(benchmark::State& state) {
    const std::string text = MakeText(static_cast<int>(state.range(0)), 20);
    for (auto _ : state) {
        opcoder::Assembly a = opcoder::Assemble(text);
        benchmark::DoNotOptimize(a.image.data());
        if (!a.ok()) state.SkipWithError("assembly failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Assemble)->Arg(1)->Arg(8)->Arg(16);

}  // namespace
