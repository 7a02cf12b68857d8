#pragma once

// The items a control keeps inside itself in its scene (the proxy of its widget, a viewport, a
// holder of its rows) take their storage next to the control.
//
// A view's scene keeps its items in one list ordered by address and takes an item out at the
// cost of the items above it (DeferredDeletion.h). Controls made by a script get their storage
// upward, each above the ones made before it, and go from the highest down: an item of a
// control at a heap address far below them would shift every control still there as it left.
// A program whose controls come from such storage hands it here once, before any part is made,
// so that the parts a control makes as it is built sit right above it; by default they come
// from the heap.

#include <cstddef>

namespace kyrn::ui {

using PartAllocate = void* (*)(std::size_t size);
using PartRelease = void (*)(void* block, std::size_t size) noexcept;

// Takes effect only while no part has been made yet (a later call changes nothing), so that
// every part goes back where it came from.
void setControlPartStorage(PartAllocate allocate, PartRelease release);

// The base of such an item: its class's new and delete use the storage set above.
class ControlPart {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};

} // namespace kyrn::ui
