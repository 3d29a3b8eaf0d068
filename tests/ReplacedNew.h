#pragma once

// The global allocation functions, replaced for a test binary that counts allocations. Include
// this in exactly one source file of the binary; that file defines orlenza::test::noteAllocation(),
// which every allocation calls first, on the allocating thread. Exported, so that plug-ins the
// binary loads allocate through them too.

#include <cstdlib>
#include <new>

namespace orlenza::test
{
void noteAllocation() noexcept;

inline void* allocateOrThrow (std::size_t size)
{
    noteAllocation();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

inline void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    const auto a = (std::size_t) alignment;
    if (auto* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}

inline void* allocateOrNull (std::size_t size) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
} // namespace orlenza::test

#define ORLENZA_EXPORT_NEW __attribute__ ((visibility ("default")))

ORLENZA_EXPORT_NEW void* operator new (std::size_t size) { return orlenza::test::allocateOrThrow (size); }
ORLENZA_EXPORT_NEW void* operator new[] (std::size_t size) { return orlenza::test::allocateOrThrow (size); }
ORLENZA_EXPORT_NEW void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return orlenza::test::allocateOrNull (size); }
ORLENZA_EXPORT_NEW void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return orlenza::test::allocateOrNull (size); }
ORLENZA_EXPORT_NEW void* operator new (std::size_t size, std::align_val_t a) { return orlenza::test::allocateAlignedOrThrow (size, a); }
ORLENZA_EXPORT_NEW void* operator new[] (std::size_t size, std::align_val_t a) { return orlenza::test::allocateAlignedOrThrow (size, a); }
ORLENZA_EXPORT_NEW void operator delete (void* p) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete[] (void* p) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete (void* p, std::size_t) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
ORLENZA_EXPORT_NEW void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#undef ORLENZA_EXPORT_NEW
