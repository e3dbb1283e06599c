// The co-simulation link (external simulator processes) and the CBS
// components that connect themselves once their inputs are stable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cosimlink/link.h"
#include "drivers.h"
#include "kernel/control/cosim.h"
#include "kernel/model.h"
#include "typerecords.h"

namespace kpc {

class Elaboration;

// One scalar port of a co-simulated component (a vector port gives one per
// element).
struct CosimPort {
    std::string line;  // "%d. %s, %s, %s\n"
    std::string name;
    uint32_t mode = 0;  // 1 in, 2 out, 4 inout, 0 other (an output)
    uint32_t scalar = 0;
    uint32_t slot = 0;  // byte offset of its pin slot
    KP_Driver* driver = nullptr;
    TypeRef type;
    bool isBit = false, isStdLogic = false;
    bool Input() const { return mode & 1; }
};

// The pin code of a value of a std_logic-like or bit-like scalar.
uint32_t PinCodeOf(const CosimPort& port, uint32_t value);

class ExternalSimulator : public CosimComponent {
public:
    ~ExternalSimulator() override = default;
    bool Connect() { return PrepareLink() && StartProcess() && Initialize(); }
    virtual bool PrepareLink() { return false; }
    virtual bool StartProcess() { return false; }
    virtual bool Initialize() { return false; }
    bool HostHideProcesses();
    bool Attach() { return Connect() && HostHideProcesses() && HostAttachInputs() && HostAttachOutputs(); }
    bool HostAttachInputs();
    bool HostAttachOutputs();
    // Sends terminate and lets the link go.
    virtual void Terminate() {}

    void EncodeInputValue(uint32_t port, uint32_t value) override;
    bool Simulate() override;

    std::string name;
    uint32_t index = 0;
    cosimlink::Names names;
    std::vector<CosimPort> ports;
    std::vector<uint32_t> hidden;

protected:
    // The exchange itself: false when the other side failed (said why).
    virtual bool Exchange() = 0;
    virtual uint8_t* Pins() = 0;
    bool ApplyOutputValue(CosimPort& port);
};

// Port discovery of a region: false when a port cannot cross the link (said
// why through the connection messages).
bool CheckComponentPorts(const std::string& path, std::vector<CosimPort>& ports, std::vector<uint32_t>& hidden,
                         size_t& textLength);

// Connects a region (the direct command's request).
bool ConnectExternalSimulator(const SDFDATA& request);
// The cycle's co-simulation step and the co-simulation feature bit.
void KP_InstallCosimHooks();
// After a restart put every process back in the run list: the regions'
// processes are hidden again, their inputs linked and sent again, and every
// component exchanges once.  The external simulators keep their state.
void KP_RestartCosimulation();
// The simulator object goes: every external simulator is terminated, every
// link freed, the CBS state cleared.
void KP_ReleaseCosimulation();

// CBS components.
void CBS_ReportComponents(const std::vector<CBSComponent>& components, const std::string& command);
// Kernel initialisation: asks the elaboration for CBS components; true
// (and the co-simulation feature bit) when there are some.
bool KP_DiscoverCBSComponents(Elaboration* e);
void CBS_TrackStableInputs(KP_Info* s);
bool CBS_ConnectComponents();
int CBS_IsInsideComponent(const std::string& path);
uint32_t CBS_UnstableInputCount();
bool CBS_ConnectPending();
void CBS_Release();

}  // namespace kpc
