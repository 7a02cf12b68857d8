#pragma once
// The array add-on's allocator (KyrnScriptMemory.cpp) as the array unit sees it.
//
// The allocator refuses a buffer past one array's cap or past the running script's budget, and
// the add-on takes a refused (null) buffer only in some of its functions: Reserve and its own
// growth raise "Out of memory" and leave the array as it was, while the constructors that fill
// the buffer they asked for (a length and a value, an initialisation list) write through the
// null block. The array unit therefore makes room before it calls the add-on: it asks
// KyrnArrayRoomFor before a factory and runs the factory under a TKyrnArrayAllocationsGranted,
// and it grows an array through Reserve first, going no further when that was refused.

#include <cstddef>
#include <cstdint>

// The add-on's own header of a buffer, and the array object beside it, at most.
inline constexpr size_t kKyrnArrayBufferHeaderBytes = 16;
inline constexpr size_t kKyrnArrayObjectBytes = 256;

// Whether an array with `elementBytes` of elements may be made in the running script call:
// false, with the refusal logged and raised as a script exception on the active context, past
// one array's cap or past the script's budget once what the script no longer reaches is given
// back. Always true outside a script call.
bool KyrnArrayRoomFor(uint64_t elementBytes);

// How many buffers the array allocator has refused on this thread.
uint64_t KyrnArrayRefusals();

// While one lives on this thread the array allocator refuses nothing: what goes past the budget
// is charged all the same, as the engine's own allocations are, and the call ends at its next
// statement. Only around add-on code that cannot take a refusal, once KyrnArrayRoomFor said yes.
class TKyrnArrayAllocationsGranted {
 public:
  TKyrnArrayAllocationsGranted();
  ~TKyrnArrayAllocationsGranted();
  TKyrnArrayAllocationsGranted(const TKyrnArrayAllocationsGranted&) = delete;
  TKyrnArrayAllocationsGranted& operator=(const TKyrnArrayAllocationsGranted&) = delete;

 private:
  bool m_outer;
};
