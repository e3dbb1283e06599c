// What elaboration hands the engine beside its tables: the hash maps the
// engine reads in place (hierarchy levels, value sharing of unconstrained
// ports, implicit signals and their times) and the lookups of the
// conversion records of port associations.
#pragma once

#include <cstdint>

#include "kernel/elabmaps.h"
#include "kernel/engine.h"
#include "kernel/model.h"

namespace kpe {

struct ElaborationMaps {
    const kmaps::Table* levels = nullptr;        // ScalarsHierarchyLevels: KP_Info -> level
    const kmaps::Table* uncont = nullptr;        // UncontMap: KP_Info -> list of KP_Info
    const kmaps::Table* implicit = nullptr;      // ImplicitMap: KP_Info -> list of KP_Driver
    const kmaps::Table* implicitTime = nullptr;  // ImplicitTimeMap: KP_Signal -> time
    ConversionLookup* conversions = nullptr;

    // A scalar without an entry has level -1.
    int32_t Level(const KP_Info* s) const {
        const kmaps::Node* n = kmaps::Find<kmaps::Node>(levels, WordOf(s));
        return n ? int32_t(n->value) : -1;
    }
    // Missing entries read as empty lists (elaboration inserts them on a
    // lookup; the engine only reads).
    const kmaps::List* UncontList(const KP_Info* s) const { return ListOf(uncont, s); }
    const kmaps::List* ImplicitDrivers(const KP_Info* s) const { return ListOf(implicit, s); }
    // A signal without an entry has time 0.
    int64_t ImplicitTime(const KP_Signal* sig) const {
        const kmaps::TimeNode* n = kmaps::Find<kmaps::TimeNode>(implicitTime, WordOf(sig));
        return n ? n->Time() : 0;
    }

private:
    static const kmaps::List* ListOf(const kmaps::Table* t, const KP_Info* s) {
        const kmaps::Node* n = kmaps::Find<kmaps::Node>(t, WordOf(s));
        if (!n || !n->value) return nullptr;
        const kmaps::List* l = Ptr<const kmaps::List>(n->value);
        return l->count ? l : nullptr;
    }
};

}  // namespace kpe
