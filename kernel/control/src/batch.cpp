// The batch entry: one simulation without a user interface, its results
// written as an event stream.
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "eventpipe/eventpipe.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "kernel/control/simulator.h"
#include "kernel/enginecontrol.h"
#include "state.h"

namespace {
std::string& BatchResultsFile() { return kpc::control.batchResultsFile; }

// Polls the status and yields between looks. It returns at once when Running is not set, and
// otherwise has no time limit of its own.
void WaitWhileRunning() {
    while (BSimul::GetStatus() & simstatus::Running) std::this_thread::yield();
}
}  // namespace

// A null or empty path selects the default name, so this setter never stores an empty path.
void KP_SetBatchResultsFile(const char* path) { BatchResultsFile() = path && *path ? path : "eventpipe.evs"; }
// The pointer leads into the stored string and may go stale once KP_SetBatchResultsFile assigns
// another path.
const char* KP_GetBatchResultsFile() { return BatchResultsFile().c_str(); }

// Returns 0 when preparation, the stream, the start, the run or the final Release fails; otherwise
// the result is runHealthy, which may itself be 0.
int KProbot(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5, const char* a6,
            int64_t time, SDFDATA* sdf, int sdfCount) {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    kpc::Elaboration* e = kpc::CurrentElaboration();
    bool prepared = e && e->PrepareProject(text(a3), text(a5), text(a4), text(a6));
    if (!prepared) {
        BSimul::WriteToLog("ELB initialization failed...");
        kpe::KP_ReleaseModel();
        return 0;
    }
    BSimul::WriteToLog("ELB initialization done...");
    const std::string& path = BatchResultsFile();
    eventpipe::IEventsStreamWrite* stream = eventpipe::CreateStreamWrite(path.c_str());
    if (!stream) {
        // No sink, no simulator: the kernel would have nowhere to report.
        std::string why = eventpipe::LastStreamError();
        Q27log_PrintFormattedString(
            1, "Kernel", "",
            fmt::format("Cannot create the results stream {}{}{}", path, why.empty() ? "" : ": ", why).c_str());
        if (e) e->Clear();
        return 0;
    }
    // The simulator's results file, created empty beside the stream (in the
    // working folder for the default stream).
    const std::string resultsFile = (std::filesystem::path(path).parent_path() / "SimHis.lst").string();
    int result;
    {
        BSimul sim(a1, a2, a3, a4, nullptr, a6, 0, 0, 0x100, resultsFile.c_str(), stream, 2, "", sdf, sdfCount,
                   0x7FFFFFFF);
        // Stopped is tested only after Running has cleared, because a start still in progress has
        // no final status yet.
        WaitWhileRunning();
        if (BSimul::GetStatus() & simstatus::Stopped) {
            stream->Release();
            return 0;
        }
        // Only -1 is translated to kNoTime; other values, 0 included, are passed on unchanged.
        sim.RunPeriod(time == -1 ? kNoTime : time);
        BSimul::WriteToLog("1");
        WaitWhileRunning();
        BSimul::WriteToLog("2");
        result = (BSimul::GetStatus() & simstatus::Stopped) ? 0 : kpc::control.sim.runHealthy.load();
        BSimul::WriteToLog("3");
    }
    BSimul::WriteToLog("4");
    BSimul::WriteToLog(std::to_string(result).c_str());
    // The block above has ended, so sim is already destroyed here. A failed Release turns even a
    // healthy run into 0.
    if (!stream->Release()) result = 0;
    return result;
}
