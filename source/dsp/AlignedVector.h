/*
 * Sends a vector's heap requests through the aligned forms of operator new and delete; the
 * allocator itself holds no state.
 */
#pragma once

// std::vector storage on 64-byte boundaries, so that rows of 16 floats never straddle cache
// lines in the vector kernels.

#include <cstddef>
#include <new>
#include <vector>

namespace korvid
{

template <typename T, std::size_t Alignment = 64>
struct AlignedAllocator
{
    using value_type = T;

    // Needed because allocator_traits cannot by itself rebind a template that has a non-type
    // parameter such as Alignment.
    template <typename U>
    struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() noexcept = default;

    template <typename U>
    AlignedAllocator (const AlignedAllocator<U, Alignment>&) noexcept
    {}

    T* allocate (std::size_t n)
    {
        return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t (Alignment)));
    }

    // Has to name the same alignment as allocate, since a mismatched delete is undefined
    // behaviour.
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t (Alignment)); }

    template <typename U>
    bool operator== (const AlignedAllocator<U, Alignment>&) const noexcept
    {
        return true;
    }

    template <typename U>
    bool operator!= (const AlignedAllocator<U, Alignment>&) const noexcept
    {
        return false;
    }
};

using AlignedFloats = std::vector<float, AlignedAllocator<float>>;

} // namespace korvid
