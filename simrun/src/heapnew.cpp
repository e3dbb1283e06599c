// simrun's operator new: glibc's malloc, with the growth of the heap noted so
// that its new range asks for huge pages before it is written (see
// platform/heap.h).  operator delete stays the library's (free).  Under
// AddressSanitizer the sanitizer's own operators stay, with their checks.
#include <new>

#include "platform/heap.h"

#if !defined(__SANITIZE_ADDRESS__)

void* operator new(std::size_t bytes) {
    for (;;) {
        if (void* p = plat::HeapAllocate(bytes)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(bytes);
    } catch (...) {
        return nullptr;
    }
}

#endif
