#include "runtime/heap.h"

#include <new>
#include <stdexcept>

namespace kpe {

Arena& RuntimeHeap() {
    // An eighth of the model arena: access objects are lines of text and
    // allocator results, far below that in any design we run.
    static Arena heap = [] {
        Arena& model = ModelArena();
        size_t bytes = model.Reserved() / 8;
        void* range = model.CarveTop(bytes);
        if (!range) throw std::runtime_error("model arena: no room for the run-time services' heap");
        return Arena(range, bytes);
    }();
    return heap;
}

RuntimeCells& Cells() {
    static RuntimeCells* cells = [] {
        auto* c = new (RuntimeHeap().Allocate(sizeof(RuntimeCells))) RuntimeCells{};
        c->alwaysSet = 1;
        c->breakpointsEnabled = 1;
        return c;
    }();
    return *cells;
}

}  // namespace kpe
