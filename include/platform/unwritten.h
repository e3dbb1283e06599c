// A vector's allocator whose new elements are default-initialised instead of
// value-initialised: for plain records, `resize(n)` then writes nothing, and
// a table sized for the worst case costs the pages its owner writes, not its
// whole room.  For tables whose entries are always written before they are
// read (a queue's heap, a list with a count); the elements added without a
// value hold whatever the memory held.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

template <class T, class Base = std::allocator<T>>
class UnwrittenAllocator : public Base {
    using Traits = std::allocator_traits<Base>;

public:
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U, typename Traits::template rebind_alloc<U>>;
    };

    using Base::Base;
    UnwrittenAllocator() = default;
    template <class U, class B>
    UnwrittenAllocator(const UnwrittenAllocator<U, B>& o) noexcept : Base(static_cast<const B&>(o)) {}

    // Without a value: default-initialised (a plain record is not written).
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        Traits::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
    }
};

}  // namespace plat
