// Between the files that register service gates.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "x86/executor.h"

namespace kpe::detail {

class GateTable {
public:
    uint32_t Add(const char* name, const x86::GateSpec& spec);
    uint32_t Named(const std::string& name) const;

private:
    std::unordered_map<std::string, uint32_t> byName_;
};

void RegisterTrapGates(GateTable& table);
void RegisterServiceGates(GateTable& table);
// The negative-timeout trap, entered from a wait entry with R on the stack.
void NegativeWaitTime(x86::GateCall& g);

// The body of a service gate: reads the arguments through the GateCall and
// ends it (Return by default).
using ServiceBody = void (*)(x86::GateCall& g);
struct ServiceDef {
    const char* name;
    ServiceBody body;
    uint16_t popBytes;  // callee-pop bytes
};
// The GateFn of every service: records EntryStackPointer, runs the body, and
// turns a run-time error raised inside into the end of the process.
void ServiceEntry(void* def, x86::GateCall& g);

}  // namespace kpe::detail
