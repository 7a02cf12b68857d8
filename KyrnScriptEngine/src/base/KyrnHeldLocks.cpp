/*
 * Counts the package locks held on each thread: Took raises the count and Left lowers it.
 * ExpectNone stops the process when code that must run lock-free finds one held.
 */
#include "KyrnHeldLocks.h"

#include <cstdio>
#include <cstdlib>

namespace {

int& HeldOnThisThread() noexcept {
  thread_local int held = 0;
  return held;
}

}  // namespace

void TKyrnHeldLocks::Took() noexcept { ++HeldOnThisThread(); }

void TKyrnHeldLocks::Left() noexcept { --HeldOnThisThread(); }

int TKyrnHeldLocks::Count() noexcept { return HeldOnThisThread(); }

void TKyrnHeldLocks::ExpectNone(const char* where) noexcept {
  // When kKyrnCountHeldLocks is false, this check is compiled away and nothing is tested.
  if constexpr (kKyrnCountHeldLocks) {
    const int held = HeldOnThisThread();
    if (held == 0) return;
    std::fprintf(stderr, "KyrnScriptEngine: %s with %d package lock(s) held on this thread\n", where, held);
    std::abort();
  }
}
