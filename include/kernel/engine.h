// What the engine offers the parts built on it that keep out of its
// internals (elaboration): blocks of the model arena, the checked word of an
// arena address, and the hand-over of elaboration's hash maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/elabmaps.h"
#include "kernel/model.h"

namespace kpe {

// The bytes each block of the model arena spends on its header: a block of
// up to a commit step takes `bytes` and the header, rounded up to a power of
// two.
inline constexpr size_t kArenaBlockHeaderBytes = 16;

// Zeroed memory of `bytes` in the model arena, 16-byte aligned; throws
// std::bad_alloc when the arena is exhausted.
void* ArenaAllocate(size_t bytes);
// ArenaAllocate for a table that may fill only part of its room: a large
// block ends on a huge page boundary, so that the block after it never
// shares a huge page with the unused room (and never makes it resident).
void* ArenaAllocateRoom(size_t bytes);
// Gives a block from ArenaAllocate back (null: nothing).
void ArenaFree(void* p);
// Gives the pages of a block from ArenaAllocate beyond its first `bytes`
// back to the system (they read as zero again); the block keeps its size
// (null: nothing).
void ArenaReleaseTail(void* p, size_t bytes);
// The room of a block from ArenaAllocateRoom, from the huge page holding its
// byte `bytes` on, comes in small pages when first written (null: nothing).
void ArenaSmallPagesBeyond(void* p, size_t bytes);
// Gives back the resident pages above the arena's highest block (the rest
// of the huge page the last blocks began), once a structure is built.
void ArenaReleaseAboveTop();
// Blocks freed from now on keep their pages (see Arena::KeepPages): for a
// model taken apart as the process ends.
void ArenaKeepPages();

// Pointer to word, checked: p must be null or inside the arena.  Address 0
// is the null word.  Ptr<T>() and WordOf() are in kernel/words.h.
uint32_t Word(const void* p);

// Elaboration's C_DrivingFunctionConversion::Get and
// C_UpdatingFunctionConversion::Get.  Each finds the entry whose key (the
// first scalar it covers) is the greatest not above `p`; `element` is p's
// position among the scalars the entry covers.
class ConversionLookup {
public:
    virtual ~ConversionLookup() = default;
    // The driving-side conversion of `p`, the first driver that receives its
    // result, the source and target types.
    virtual const KP_FunctionConversion* Driving(const KP_Info* p, KP_Driver** firstDriver, const S_Type** source,
                                                 const S_Type** target, int32_t* element) = 0;
    // The updating-side associations of `p`: `*count` entries.
    virtual const FunctionConversionInfo* Updating(const KP_Info* p, int32_t* count, int32_t* element) = 0;
};

// The hash maps elaboration lays out in the arena for the engine to read in
// place (kernel/elabmaps.h).  Null tables read as empty.
struct ElaborationMapTables {
    const kmaps::Table* levels = nullptr;        // ScalarsHierarchyLevels: KP_Info -> level
    const kmaps::Table* uncont = nullptr;        // UncontMap: KP_Info -> list of KP_Info
    const kmaps::Table* implicit = nullptr;      // ImplicitMap: KP_Info -> list of KP_Driver
    const kmaps::Table* implicitTime = nullptr;  // ImplicitTimeMap: KP_Signal -> time
    ConversionLookup* conversions = nullptr;     // port associations' conversions
};
// Makes `maps` the engine's (all null before elaboration frees the tables).
void SetElaborationMaps(const ElaborationMapTables& maps);

}  // namespace kpe
