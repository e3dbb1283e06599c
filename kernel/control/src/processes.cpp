// The process iterator, the process focus and the report of the kinds of
// compiled models a design holds.
#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "kernel/control/inspect.h"
#include "kernel/control/simulator.h"
#include "lookup.h"
#include "state.h"

namespace {
constexpr uint32_t kListedMark = kproc::InspectMark;  // 0x20
constexpr uint32_t kReported = 0x2;

uint32_t ProcessCount() { return kpe::BoundTables().Count(KP_ObjectTotal::Processes); }
KP_Process& Proc(int32_t p) { return kpe::BoundTables().processes[p]; }
}  // namespace

// Picks the first process and the listing order. Mode 0 becomes 0x14: Next() follows the links
// from the current process, then goes through the remaining processes by index. Mode 1 follows the
// links from process 0 and has no second pass, because 0x10 stays unset.
BProcessIterator::BProcessIterator(const char* prefix, int mode)
    : mode_(uint32_t(mode)), prefix_(prefix ? prefix : "") {
    if ((mode_ & 0x3) == 0x3) {
        mode_ = 0x4;
    } else if (mode_ & 0x3) {
        mode_ |= 0x4;
        state_ |= 0x4;
    } else if (!(mode_ & 0x4)) {
        mode_ |= 0x14;
        state_ = 0x4;
    }
    if (!kpe::KP_IsAnyProcessReady()) {
        next_ = -1;
    } else if (mode_ & 0x1) {
        state_ = 5;
        next_ = 0;
    } else {
        next_ = kpe::KP_GetCurrentProcessIndex();
        if (next_ == -1) {
            state_ = 6;
        } else if (mode_ & 0x2) {
            next_ = -1;
            mode_ &= ~0x14u;
        } else {
            state_ = 5;
        }
    }
}

BProcessIterator::~BProcessIterator() { Clear(); }

// The listed marks live in the process table and outlast the iterator. Marks left behind would
// hide their processes from the index pass of a later iterator.
void BProcessIterator::Clear() {
    kpc::control.sim.focusedProcess = -1;
    if (kpe::KP_IsAnyProcessReady()) kpe::KP_ClearProcessListedMarks();
}

// Returns the next process whose path has the prefix, or null at the end. The result points to
// info_, which the following call overwrites.
const BProcessInfo* BProcessIterator::Next() {
    // Goes from the linked list to the pass by index. Clearing 0x4 makes the test above fail from
    // then on, so the switch happens once at most.
    auto switchToPlain = [&]() {
        if ((mode_ & 0x14) != 0x14) return false;
        state_ = 0;
        mode_ &= ~0x4u;
        info_.flags = 0;
        next_ = ProcessCount() ? 0 : -1;
        return next_ != -1;
    };
    if (next_ == -1 && !switchToPlain()) return nullptr;
    uint32_t n = ProcessCount();
    int32_t current = kpe::KP_GetCurrentProcessIndex();
    for (;;) {
        int32_t cur = next_;
        info_.index = cur;
        state_ = (state_ & ~0x100u) | ((Proc(cur).flags & kReported) ? 0x100u : 0u);
        info_.path = kpc::KP_ProcessPath(uint32_t(cur));
        if (!(mode_ & 0x4)) {
            next_ = uint32_t(cur) + 1 < n ? cur + 1 : -1;
            if (!(Proc(cur).flags & kListedMark) && kpc::KP_IsPrefixOf(prefix_, info_.path)) return &info_;
            if (next_ == -1) return nullptr;
            continue;
        }
        if ((state_ & 0x2) && cur == current) {
            if (mode_ & 0x2) return nullptr;
            state_ = (state_ & ~0x2u) | 0x1u;
        }
        info_.flags = state_ | (cur == current ? 0x8u : 0u);
        // Marked before the prefix test, so that the index pass skips the processes of the list
        // whether they matched or not.
        Proc(cur).flags |= kListedMark;
        uint32_t link = Proc(cur).link;
        next_ = link ? int32_t(kpe::BoundTables().ProcessIndex(kpe::Ptr<KP_Process>(link))) : -1;
        if (kpc::KP_IsPrefixOf(prefix_, info_.path)) return &info_;
        if (next_ == -1 && !switchToPlain()) return nullptr;
    }
}

int BSimul::ProcessSetFocus(int process) {
    if (process < 0 || uint32_t(process) >= ProcessCount() || !kpe::KP_IsAnyProcessReady()) return 0;
    KP_Process** head = kpe::KP_GetCurrentProcessList();
    if (!head || !*head) return 0;
    KP_Process* target = &Proc(process);
    if (*head == target) {
        kpc::control.sim.focusedProcess = process;
        return 1;
    }
    // The walk looks for the predecessor, which has to be relinked; the head has none and is
    // handled above. With the list A, B, C and C as target, B becomes the end, C links to A and
    // the list reads C, A, B. A process that is not on the list leaves both list and focus
    // unchanged.
    for (KP_Process* p = *head; p->link; p = kpe::Ptr<KP_Process>(p->link)) {
        if (kpe::Ptr<KP_Process>(p->link) == target) {
            p->link = target->link;
            target->link = kpe::WordOf(*head);
            *head = target;
            kpc::control.sim.focusedProcess = process;
            return 1;
        }
    }
    return 0;
}

int32_t BSimul::FocusedProcess() { return kpc::control.sim.focusedProcess; }

namespace kpc {
void KP_ReportModelKinds() {
    Elaboration* e = CurrentElaboration();
    if (!e) return;
    // Indexed by the kind number that CompilerFound takes, so the order of the texts matters.
    static const char* const kNames[] = {"VHDL models", "Verilog models", "EDIF models", "Unknown models"};
    for (int k = 0; k < 4; ++k)
        if (e->CompilerFound(k)) Q27log_PrintFormattedString(7, "Kernel", "", kNames[k]);
}
}  // namespace kpc
