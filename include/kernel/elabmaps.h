// Elaboration's hash maps that the kernel reads in place: the hierarchy
// levels of scalars, the value-sharing lists of unconstrained ports, the
// implicit signals of a scalar and their time parameters.  Both sides share
// one layout, made of 32-bit words in the model arena:
//   table  {functor word, bucket array begin, end, capacity end, element count}
//   bucket  the address of the first node of its chain, 0 for none
//   node   {next, key, value} (time map: {next, key, time low, time high})
// A key goes into bucket (key modulo the number of buckets).
#pragma once

#include <cstdint>

#include "kernel/words.h"

namespace kmaps {

struct Table {
    uint32_t functor;
    uint32_t bucketsBegin, bucketsEnd, bucketsCapacity;
    uint32_t count;
    uint32_t Buckets() const { return (bucketsEnd - bucketsBegin) / 4; }
};
static_assert(sizeof(Table) == 20);

struct Node {
    uint32_t next;
    uint32_t key;
    uint32_t value;
};
static_assert(sizeof(Node) == 12);

struct TimeNode {
    uint32_t next;
    uint32_t key;
    uint32_t timeLo, timeHi;
    int64_t Time() const { return int64_t(uint64_t(timeLo) | (uint64_t(timeHi) << 32)); }
};
static_assert(sizeof(TimeNode) == 16);

// The node of `key`, null when the table has none (or there is no table).
template <class N>
const N* Find(const Table* t, uint32_t key) {
    if (!t || t->count == 0) return nullptr;
    uint32_t n = t->Buckets();
    if (n == 0) return nullptr;
    const uint32_t* buckets = kpe::Ptr<const uint32_t>(t->bucketsBegin);
    for (uint32_t a = buckets[key % n]; a;) {
        const N* node = kpe::Ptr<const N>(a);
        if (node->key == key) return node;
        a = node->next;
    }
    return nullptr;
}

// A list value of the scalar maps: {count, then that many addresses}.
struct List {
    uint32_t count;
    uint32_t items[1];  // `count` of them
};

}  // namespace kmaps
