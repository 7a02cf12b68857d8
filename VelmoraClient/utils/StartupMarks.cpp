/*
 * Each step's mark is an atomic steady-clock nanosecond count offset by one; Mark stores it once
 * per Restart, At converts it back.
 */
#include "StartupMarks.h"

#include <atomic>
#include <cstdint>

namespace velmora::StartupMarks {

namespace {

// Nanoseconds of the steady clock, plus one so that 0 means "not reached".
std::atomic<int64_t> g_startupMarks[size_t(TStartupStep::Count)];

}  // namespace

void Restart() {
  for (std::atomic<int64_t>& mark : g_startupMarks) mark.store(0, std::memory_order_relaxed);
}

void Mark(TStartupStep step) {
  std::atomic<int64_t>& mark = g_startupMarks[size_t(step)];
  if (mark.load(std::memory_order_relaxed) != 0) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() + 1;
  int64_t unset = 0;
  // Compare-exchange from 0 lets only the first of racing threads store its time.
  mark.compare_exchange_strong(unset, now, std::memory_order_relaxed);
}

std::optional<Clock::time_point> At(TStartupStep step) {
  const int64_t value = g_startupMarks[size_t(step)].load(std::memory_order_relaxed);
  if (value == 0) return std::nullopt;
  // The offset of one is removed: a stored 1001 gives 1000 ns.
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(value - 1)));
}

}  // namespace velmora::StartupMarks
