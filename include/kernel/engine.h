// What the engine offers the parts built on it that keep out of its
// internals (elaboration): blocks of the model arena, the checked word of an
// arena address, and the hand-over of elaboration's hash maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/elabmaps.h"

namespace kpe {

// Zeroed memory of `bytes` in the model arena, 16-byte aligned; throws
// std::bad_alloc when the arena is exhausted.
void* ArenaAllocate(size_t bytes);
// Gives a block from ArenaAllocate back (null: nothing).
void ArenaFree(void* p);

// Pointer to word, checked: p must be null or inside the arena.  Address 0
// is the null word.  Ptr<T>() and WordOf() are in kernel/words.h.
uint32_t Word(const void* p);

// The hash maps elaboration lays out in the arena for the engine to read in
// place (kernel/elabmaps.h).  Null tables read as empty.
struct ElaborationMapTables {
    const kmaps::Table* levels = nullptr;        // ScalarsHierarchyLevels: KP_Info -> level
    const kmaps::Table* uncont = nullptr;        // UncontMap: KP_Info -> list of KP_Info
    const kmaps::Table* implicit = nullptr;      // ImplicitMap: KP_Info -> list of KP_Driver
    const kmaps::Table* implicitTime = nullptr;  // ImplicitTimeMap: KP_Signal -> time
};
// Makes `maps` the engine's (all null before elaboration frees the tables).
void SetElaborationMaps(const ElaborationMapTables& maps);

}  // namespace kpe
