/*
 * Replaces the global operator new and delete so that every block comes from malloc and goes back
 * to free. The largest size requested is kept in one atomic, which resetLargestAllocation clears
 * and largestAllocation reads.
 */
#include "LargestAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) {
    // Compare-exchange loop that only ever raises the maximum. A failed exchange reloads seen, and
    // the loop ends once the stored value is at least size. Relaxed ordering suffices because only
    // the value itself matters.
    for (std::size_t seen = g_largest.load(std::memory_order_relaxed);
         size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed);) {
    }
    // A zero-byte request asks malloc for 1 byte, so a successful new(0) still yields a block to
    // free later.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

namespace fuzzing {

void resetLargestAllocation() {
    g_largest = 0;
}

std::size_t largestAllocation() {
    return g_largest;
}

} // namespace fuzzing

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms too (std::stable_sort's buffer uses them): all blocks must come from malloc, as the
// deletes below hand every block to free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow form turns allocate's bad_alloc into a null result.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
