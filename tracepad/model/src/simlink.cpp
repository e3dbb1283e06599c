// The simulation link's sink.
#include "tracepad/simlink.h"

#include "tracepad/doc.h"

namespace tpad {

// Passes every callback of the simulation link straight on to the document in doc_, adding no
// logic here, so the document alone decides what a link, a time step or a changed signal leads to.
void KDocResultsSink::OnLink() { doc_.LinkSimulation(); }
void KDocResultsSink::OnTimeAdvanced() { doc_.OnSimulationAdvanced(); }
void KDocResultsSink::OnUnlink() { doc_.UnlinkSimulation(); }
void KDocResultsSink::OnBindHandles(const std::string& fullName, const std::string& handles) {
    doc_.BindSignalHandles(fullName, handles);
}
void KDocResultsSink::OnSignalChanged(const std::string& fullName) { doc_.OnSignalChanged(fullName); }
void KDocResultsSink::OnStimulatorChanged(const std::string& fullName) { doc_.UpdateStimulatorText(fullName); }

}  // namespace tpad
