/*
 * Reads how much the heap holds, from malloc's statistics plus the registered objects' storage, or
 * from the sanitizer's count, and rations those readings per thread. The gap is shared by all
 * threads and may be changed by tests, while each thread keeps its own time for its next reading.
 */
#include "memory/KyrnMeasuredHeap.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

#include <kyrn_toolkit/TurnClock.h>

#include "base/KyrnAddressSanitizer.h"

#if KYRN_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

std::atomic<int64_t> g_readingGapNs{std::chrono::nanoseconds(kKyrnHeapReadingGap).count()};

// When this thread may read the heap next, in its processor time (TurnClock::threadNs).
thread_local uint64_t t_nextHeapReadingNs = 0;

int64_t MallocBytesInUse() {
#if KYRN_ADDRESS_SANITIZER
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  // Bytes in use in the arenas plus those in separately mapped large blocks.
  return int64_t(info.uordblks + info.hblkhd);
#endif
}

}  // namespace

int64_t KyrnHeapBytesInUse() { return MallocBytesInUse() + int64_t(KyrnLiveObjectStorageBytes()); }

// The tests' hold on the gap (declared in tests/KyrnEngineTestHooks.h).
void KyrnSetHeapReadingGap(std::chrono::nanoseconds gap) { g_readingGapNs = gap.count(); }
std::chrono::nanoseconds KyrnHeapReadingGap() { return std::chrono::nanoseconds(g_readingGapNs.load()); }

std::optional<int64_t> KyrnHeapBytesInUseIfDue() {
  using kyrn::ui::TurnClock;
  const uint64_t start = TurnClock::threadNs();
  // A thread starts at zero, so its first call always reads.
  if (start < t_nextHeapReadingNs) return std::nullopt;
  const int64_t bytes = KyrnHeapBytesInUse();
  const uint64_t end = TurnClock::threadNs();
  // A reading that took 1 ms waits max(5 ms, 15 × 1 ms) = 15 ms of thread time; one of 100 µs
  // waits the 5 ms gap.
  const uint64_t wait =
      std::max<uint64_t>(uint64_t(g_readingGapNs.load()), uint64_t(kKyrnHeapReadingCostRatio) * (end - start));
  t_nextHeapReadingNs = end + wait;
  return bytes;
}
