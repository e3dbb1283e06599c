// The VITAL routines on the engine: outputs scheduled through the engine's
// by-process services, signal values read from its tables.  Private to
// kernel_builtins_vital.
#pragma once

#include "context.h"
#include "kernel/builtins/vital_delay.h"
#include "queues/assign.h"

namespace builtins::vital::eng {

// An output named by its KP_Info record (the package forms).
class InfoOutput final : public Output {
public:
    explicit InfoOutput(KP_Info* s) : s_(s) {}
    void Inertial(Word v, Time d) override { kpe::KP_InertialByProcess(s_, int32_t(v), d); }
    void Transport(Word v, Time d) override { kpe::KP_TransportByProcess(s_, int32_t(v), d); }
    void TwoStep(Word v1, Time d1, Word v2, Time d2) override {
        kpe::KP_ScheduleTwoStep(s_, int32_t(v1), d1, int32_t(v2), d2);
    }

private:
    KP_Info* s_;
};

// An output named by its scalar index (the cell-side forms).
class IndexOutput final : public Output {
public:
    explicit IndexOutput(uint32_t scalar) : scalar_(scalar) {}
    void Inertial(Word v, Time d) override { kpe::KP_InertialByProcessIndex(scalar_, int32_t(v), d); }
    void Transport(Word v, Time d) override { kpe::KP_TransportByProcessIndex(scalar_, int32_t(v), d); }
    void TwoStep(Word v1, Time d1, Word v2, Time d2) override {
        kpe::KP_ScheduleTwoStepIndex(scalar_, int32_t(v1), d1, int32_t(v2), d2);
    }

private:
    uint32_t scalar_;
};

inline Word Present(const KP_Info* s) { return kpe::engine.tables.curValues[s->valueIndex]; }
inline Word Last(const KP_Info* s) { return kpe::engine.tables.lastValues[s->valueIndex]; }
inline Time Now() { return kpe::engine.clock.now; }

}  // namespace builtins::vital::eng
