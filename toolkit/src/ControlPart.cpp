/*
 * Gives `ControlPart` objects memory from one process-wide pair of allocate and release functions,
 * which default to the plain heap. `setControlPartStorage` can replace the pair only before the
 * first allocation, so each block is released by the pair that allocated it.
 */
#include "kyrn_toolkit/ControlPart.h"

#include <atomic>
#include <new>

namespace kyrn::ui {

namespace {

void* heapAllocate(std::size_t size)
{
    return ::operator new(size);
}

// The plain delete: the sized one is declared by clang only under -fsized-deallocation.
void heapRelease(void* block, std::size_t /*size*/) noexcept
{
    ::operator delete(block);
}

struct PartStorage {
    PartAllocate allocate = &heapAllocate;
    PartRelease release = &heapRelease;
    std::atomic<bool> used{false};
};

PartStorage& partStorage()
{
    static PartStorage storage;
    return storage;
}

} // namespace

void setControlPartStorage(PartAllocate allocate, PartRelease release)
{
    PartStorage& storage = partStorage();
    // The call is ignored once a part has been allocated, or when either function is null.
    if (storage.used.load() || !allocate || !release)
        return;
    storage.allocate = allocate;
    storage.release = release;
}

void* ControlPart::operator new(std::size_t size)
{
    PartStorage& storage = partStorage();
    // Marked before allocating, so a later swap is refused.
    storage.used.store(true);
    return storage.allocate(size);
}

void ControlPart::operator delete(void* block, std::size_t size) noexcept
{
    partStorage().release(block, size);
}

} // namespace kyrn::ui
