// The open-addressing table taking N entries one by one, then giving them back one by one, for
// N = 100,000, 1,000,000 and 4,000,000 (the live-object registry of a large session), each run
// also doing the same with 100,000 as its baseline. Counters: nanoseconds of the thread's
// processor time per insertion and per removal (insert_ns, erase_ns, each call timed on its own,
// which costs more than the call), the longest single insertion and removal in microseconds
// (longest_insert_us, longest_erase_us: the shortest over the runs of each run's longest), and
// the ratio of each longest to the baseline's (insert_over_100000, erase_over_100000). The array grows and
// shrinks past each power of two on the way; a table that moved all its entries at once would
// make its longest call grow with N (about 60 ms at 4,000,000 insertions, 45 ms at removals).
// Here a table of up to 65,536 entries moves at once (the longest call at 100,000, a millisecond
// or two) and a larger one a few entries per call, so the longest insertion stays near that;
// the longest removal at millions is the system taking back an emptied array of tens of MiB
// (several milliseconds at 64 MiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "kyrn_open_table.hpp"

namespace {

struct BenchPolicy {
  struct Slot {
    uint64_t Key;  // 0: an empty slot
  };
  static bool IsEmpty(const Slot& slot) { return slot.Key == 0; }
  static uint64_t HashOf(const Slot& slot) { return slot.Key; }
  static constexpr size_t kMinimumSlots = 1024;
};

double ThreadNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

struct ChurnCost {
  double InsertNs = 0;
  double EraseNs = 0;
  double LongestInsertNs = 0;
  double LongestEraseNs = 0;
};

// `count` keys in, then out in the same order; each call timed on its own.
ChurnCost Churn(uint64_t count) {
  kyrn::OpenTable<BenchPolicy> table;
  ChurnCost cost;
  auto sameKey = [](uint64_t key) { return [key](const BenchPolicy::Slot& slot) { return slot.Key == key; }; };
  for (uint64_t key = 1; key <= count; ++key) {
    const double start = ThreadNs();
    table.Insert(key, sameKey(key), {key});
    const double spent = ThreadNs() - start;
    cost.InsertNs += spent;
    cost.LongestInsertNs = std::max(cost.LongestInsertNs, spent);
  }
  for (uint64_t key = 1; key <= count; ++key) {
    const double start = ThreadNs();
    table.Erase(key, sameKey(key));
    const double spent = ThreadNs() - start;
    cost.EraseNs += spent;
    cost.LongestEraseNs = std::max(cost.LongestEraseNs, spent);
  }
  cost.InsertNs /= double(count);
  cost.EraseNs /= double(count);
  return cost;
}

constexpr uint64_t kBaselineEntries = 100000;

void InsertThenErase(benchmark::State& state) {
  const uint64_t count = uint64_t(state.range(0));
  Churn(kBaselineEntries);  // warms the allocator up
  // The longest call of each run, the shortest of them over the runs: a call held up by the
  // machine once does not count, a call that moves the whole table does in every run.
  ChurnCost sum, baseline;
  sum.LongestInsertNs = sum.LongestEraseNs = baseline.LongestInsertNs = baseline.LongestEraseNs = 1e18;
  for (auto _ : state) {
    const ChurnCost base = Churn(kBaselineEntries);
    const ChurnCost run = Churn(count);
    baseline.LongestInsertNs = std::min(baseline.LongestInsertNs, base.LongestInsertNs);
    baseline.LongestEraseNs = std::min(baseline.LongestEraseNs, base.LongestEraseNs);
    sum.InsertNs += run.InsertNs;
    sum.EraseNs += run.EraseNs;
    sum.LongestInsertNs = std::min(sum.LongestInsertNs, run.LongestInsertNs);
    sum.LongestEraseNs = std::min(sum.LongestEraseNs, run.LongestEraseNs);
  }
  const double runs = double(state.iterations());
  state.counters["insert_ns"] = sum.InsertNs / runs;
  state.counters["erase_ns"] = sum.EraseNs / runs;
  state.counters["longest_insert_us"] = sum.LongestInsertNs / 1e3;
  state.counters["longest_erase_us"] = sum.LongestEraseNs / 1e3;
  state.counters["insert_over_100000"] = sum.LongestInsertNs / baseline.LongestInsertNs;
  state.counters["erase_over_100000"] = sum.LongestEraseNs / baseline.LongestEraseNs;
}

BENCHMARK(InsertThenErase)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
