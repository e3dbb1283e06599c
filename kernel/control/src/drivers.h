// The drivers report of a scalar, the fan-in listing, the direct kernel
// commands, and the co-simulation hooks (as interfaces: the link to an
// external simulator process installs itself through them).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kernel/control/simulator.h"
#include "kernel/model.h"
#include "typerecords.h"

namespace kpc {

// Appends the selector text of `scalar` within an object whose first
// scalar and type are given; its type goes to *scalarType.  False when the
// scalar does not belong to it.
bool KP_ScalarSuffix(uint32_t firstScalar, const TypeRef& type, uint32_t scalar, TypeRef* scalarType,
                     std::string& text);
// The report of one scalar of a signal object: its value, its stimulator
// and each driver with its pending transactions, to the log at level 6.
bool KP_ReportDrivers(int32_t object, uint32_t scalar);
int32_t KP_FindScalarByPath(const std::string& path);
bool KP_CollectFanIn(std::set<std::string>& set, const std::string& path, int depth);
bool KP_ListFanIn(const std::string& path);

void KP_ConnectionInfo(const char* a, const char* b);
void KP_ConnectionWarning(const char* a, const char* b);
void KP_ConnectionError(const char* a, const char* b, const char* c, const char* d);
// One direct kernel command line ("-f drivers -n top/s", ...).
bool KP_DirectCommand(const std::string& line);

// The co-simulation link: connects an external simulator to a region.
class CosimLink {
public:
    virtual ~CosimLink() = default;
    virtual bool ConnectExternalSimulator(const SDFDATA& request) = 0;
};
CosimLink* SetCosimLink(CosimLink* link);

// A co-simulated component: its inputs are encoded into its pins and its
// simulate exchange runs once per delta in which an input changed.
class CosimComponent {
public:
    virtual ~CosimComponent() = default;
    virtual void EncodeInputValue(uint32_t port, uint32_t value) = 0;
    virtual bool Simulate() = 0;
    bool pending = false;
};
struct CosimInput {
    CosimComponent* component;
    uint32_t port;
};
// A scalar that components read changed: each component is queued once.
void CBS_QueueInputChange(const KP_Info* signal, const std::vector<CosimInput>& inputs);
// Runs the queued components' exchanges, last queued first; false when one
// failed (the rest stay queued).
bool CBS_RunPendingComponents();
void KP_LogCBSInvocation(const char* commandLine);

}  // namespace kpc
