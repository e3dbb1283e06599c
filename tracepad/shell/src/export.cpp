/*
 * Writes a document's waveform out in the form the target's extension asks for. An SBW extension
 * goes straight to the document's own writer; other extensions go through a testbench generator,
 * which gets a temporary waveform file, a template chosen by extension, a filter number and a
 * signal list. The small functions above the export turn dialog entries into those filter numbers
 * and signal ids into a newline-separated list. Failures come back as a result code with a text in
 * message.
 */
#include "tracepad/shell/export.h"

#include <filesystem>

#include "benchmaker/benchmaker.h"
#include "platform/classes.h"
#include "tracepad/doc.h"
#include "ukit40/errorinfo.h"

namespace tpad {

namespace fs = std::filesystem;

// The order is tied to kFilters in ExportFilterOf, which is indexed by the same entry; reorder
// both together.
const char* const kExportRanges[kExportRangeCount] = {"All input ports", "All ports", "All signals",
                                                      "Selected signals"};

// Entries 0, 1, 2, 3 give filters 3, 2, 0, 1, so "Selected signals" (entry 3) is filter 1. An
// entry outside the table gives 0, the same as "All signals".
int ExportFilterOf(int entry) {
    static constexpr int kFilters[kExportRangeCount] = {3, 2, 0, 1};
    return entry >= 0 && entry < kExportRangeCount ? kFilters[entry] : 0;
}

int ExportEntryForType(int typeIndex, int current) { return typeIndex == 1 ? 0 : typeIndex == 2 ? 1 : current; }

// Ids the document doesn't know and copied signals are left out; each name kept ends in a newline,
// the last one too.
std::string ExportSignalList(KDoc& doc, const std::vector<int>& ids) {
    std::string list;
    for (int id : ids) {
        KSignalRecord* r = doc.GetSignal(id);
        if (!r || r->IsCopy()) continue;
        list += doc.GetSignalFullName(id) + "\n";
    }
    return list;
}

ExportResult ExportWaveform(KDoc& doc, const ExportRequest& request, std::string& message) {
    const fs::path path(request.path);
    std::string ext = path.extension().string();
    // The dot goes because the bare extension is both compared here and appended to "TEMPLATE."
    // below.
    if (!ext.empty()) ext.erase(0, 1);
    // Only the upper-case form is the document itself.
    if (ext == "SBW") {
        if (!doc.WriteWaveformFile(request.path, -1, &message)) return ExportResult::kFailed;
        return ExportResult::kDone;
    }
    const int filter = ExportFilterOf(request.entry);
    if (filter == 1 && request.signalList.empty()) {
        message = "There are no signals selected";
        return ExportResult::kNoSelection;
    }
    // The generator by its class; linked in, it is made directly when no
    // class object is registered.
    plat::com::ComPtr<bm::IWaveToVhdl> generator;
    if (FAILED(plat::com::CoCreateInstance(bm::CLSID_WaveToVhdl, nullptr, bm::IID_IWaveToVhdl,
                                           reinterpret_cast<void**>(generator.put()))) &&
        FAILED(bm::CreateWaveToVhdl(generator.put()))) {
        message = "The testbench generator is not installed";
        return ExportResult::kFailed;
    }
    const std::string temp = doc.NewTempFileName();
    if (temp.empty() || !doc.WriteWaveformFile(temp, -1)) return ExportResult::kDone;
    // TEMPLATE.E of the data folder, E as the user wrote it.
    std::string templ;
    if (const std::string data = doc.GetDataDirectory(); !data.empty()) templ = data + "/TEMPLATE." + ext;
    std::error_code ec;
    // The request's folder is tried only when the data folder yields no existing template.
    if ((templ.empty() || !fs::exists(templ, ec)) && !request.templateFolder.empty())
        templ = (fs::path(request.templateFolder) / ("TEMPLATE." + ext)).string();
    // Signals all below one top ("upcount/q") are named without it, so that
    // the generated VHDL declares plain names.
    std::string scope;
    // Stays true only while each root signal lies below the same top: "upcount/q" with
    // "upcount/clk" gives scope "upcount", but adding a plain "clk" clears it for good.
    bool one = true;
    for (const auto& [id, r] : doc.Signals()) {
        if (r->parentId != 0) continue;
        const std::string name = doc.GetSignalFullName(id);
        const size_t slash = name.find('/');
        const std::string top = slash == std::string::npos ? std::string() : name.substr(0, slash);
        if (top.empty() || (!scope.empty() && top != scope)) one = false;
        scope = top;
    }
    plat::com::ComPtr<bm::IWaveToVhdlOptions> options;
    // The options interface is optional: a generator without it still exports, just with no scope
    // set.
    if (one && !scope.empty() &&
        SUCCEEDED(generator->QueryInterface(bm::IID_IWaveToVhdlOptions, reinterpret_cast<void**>(options.put()))))
        options->SetScope(scope.c_str());
    const HRESULT hr = generator->ExportWaveform(temp.c_str(), request.path.c_str(), templ.c_str(), request.settings,
                                                 int16_t(filter), request.signalList.c_str());
    if (FAILED(hr)) {
        ukit::CErrorInfo info;
        message = info.GetErrorInfo(generator.get(), bm::IID_IWaveToVhdl) ? info.GetDescription()
                                                                          : "The waveform could not be exported";
        return ExportResult::kFailed;
    }
    return ExportResult::kDone;
}

}  // namespace tpad
