// Pasted and dragged data from outside: the binary signals, the signal list
// and the waveform text, each read into a small document.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracepad/clipboard.h"
#include "tracepad/doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    tpad::KDoc doc;
    auto batch = doc.BeginAddSignals();
    doc.AddSignal({"top/a"}, *batch);
    doc.AddSignal({"top/b"}, *batch);
    doc.EndAddSignals(std::move(batch), 0, false);
    doc.ShowTopLevelRows();
    tpad::KMemoryClipboard clip;
    tpad::KDocClipboard c(doc, clip);
    c.PasteSignals(&block, tpad::kFormatWaveformSignal, size % 2 != 0);
    c.PasteSignalTypes(block, false);
    clip.Content()[tpad::kFormatWaveform] = block;
    int64_t from, to;
    std::vector<int> changed;
    c.PasteWaveform(100, doc.FindSignal("top/a"), from, to, changed);
    c.GetWaveformLength();
    return 0;
}
