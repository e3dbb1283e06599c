// Export of a document's waveforms into another format: a ".SBW" name gets
// the waveform document itself; any other extension E goes through the
// testbench generator (benchmaker's WaveToVhdl) with the template
// "TEMPLATE.E" of the data folder: ".VHS" a VHDL process that drives the
// signals, ".VEC" test vectors.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace tpad {

class KDoc;

// The export dialog's "Range:" list: a sorted list, so an entry's index is
// its alphabetical place; each maps to the generator's filter code.
inline constexpr int kExportRangeCount = 4;
extern const char* const kExportRanges[kExportRangeCount];  // "All input ports", "All ports", ...
int ExportFilterOf(int entry);                             // 3, 2, 0, 1
inline constexpr int kExportSelected = 3;                   // "Selected signals"
// The file types, and the entry choosing a type selects (1 .VHS: "All input
// ports", 2 .VEC: "All ports"; others keep `current`).
inline constexpr const char* kExportFilter = "VHDL Process (*.VHS)|*.VHS|Waves vectors (*.VEC)|*.VEC";
int ExportEntryForType(int typeIndex, int current);

// One line a signal: its hierarchy text and full name; signals without
// their events in the document (read-only copies) are left out.
std::string ExportSignalList(KDoc& doc, const std::vector<int>& ids);

enum class ExportResult { kDone, kNoSelection, kFailed };

struct ExportRequest {
    std::string path;        // the chosen file
    int entry = 0;           // the "Range:" entry
    std::string signalList;  // for "Selected signals"
    // Where TEMPLATE.E is looked for when the data folder has none.
    std::string templateFolder;
    plat::HKEY settings = nullptr;  // the system's shared key (named stimulators)
};

// kNoSelection: "There are no signals selected" is in `message`; kFailed:
// the generator's description (the dialog comes back).  A document that
// cannot be written into a temporary file ends the export with kDone and
// no file, as the dialog does.
ExportResult ExportWaveform(KDoc& doc, const ExportRequest& request, std::string& message);

}  // namespace tpad
