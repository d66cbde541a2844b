/*
 * Replaces global new and delete with malloc and free wrappers that record the largest single
 * request while an AllocationWatch is alive; its constructor resets the peak and starts recording,
 * its destructor stops it.
 */
#include "tests/scene/AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largestSize{0};

void* allocate(std::size_t size)
{
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largestSize.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop retries until the stored peak
        // is at least size.
        while (size > seen && !largestSize.compare_exchange_weak(seen, size)) {
        }
    }
    // A zero-byte request still gets one byte, so malloc is never asked for zero.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kelvane::scene {

AllocationWatch::AllocationWatch()
{
    // The peak is cleared before recording starts, so a new watch never reports an earlier watch's
    // peak.
    largestSize = 0;
    watching = true;
}

AllocationWatch::~AllocationWatch() { watching = false; }

std::size_t AllocationWatch::largest() const { return largestSize.load(); }

} // namespace kelvane::scene
