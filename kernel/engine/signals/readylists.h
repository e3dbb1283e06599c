// The ready lists: processes to resume in this cycle, linked through their
// records' link words, most recently listed first.  The cycle runs the guard
// list, then the run list, then the postponed list.
#pragma once

#include <cstdint>

#include "kernel/model.h"
#include "kernel/words.h"
#include "kernel/enginecontrol.h"

namespace kpe {

struct ReadyLists {
    KP_Process* run = nullptr;
    KP_Process* postponed = nullptr;
    KP_Process* guard = nullptr;

    bool Any() const { return guard || run || postponed; }
    // The list the cycle runs next; null when all are empty.
    KP_Process** Current() {
        if (guard) return &guard;
        if (run) return &run;
        if (postponed) return &postponed;
        return nullptr;
    }
    static void Push(KP_Process*& head, KP_Process* p) {
        p->link = WordOf(head);
        head = p;
    }
    void Reset() { run = postponed = guard = nullptr; }
};

// The queries on the default engine's lists are kernel/enginecontrol.h's.

}  // namespace kpe
