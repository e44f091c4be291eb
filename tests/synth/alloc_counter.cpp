// Global operator new/delete that count allocations while an
// AllocationCounter is alive (see alloc_counter.h).
#include "tests/synth/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> active{0};
std::atomic<int> allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (active.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The non-throwing form too: it is released through the operator delete
// below, so it must come from the same malloc (std::stable_sort's buffer).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (active.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace korvo::testing {

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    active.fetch_add(1);
}
AllocationCounter::~AllocationCounter()
{
    active.fetch_sub(1);
}
int AllocationCounter::count() const
{
    return allocations.load();
}

}  // namespace korvo::testing
